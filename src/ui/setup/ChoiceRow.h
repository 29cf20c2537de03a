#pragma once

#include "ui/widgets/ViewStyle.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
namespace Wizard {
class Pill;
}

// A row of the engines and models steps: a leading mark (a green check mark
// for what is installed, else a checkbox without a visible label, named after
// the row's title), the title with optional pills over the subtitle, a spacer
// and a trailing part; inset 14 left and right, 10 top and bottom. Lines
// under it (activity, progress, an error) are inset 14 at the sides; a
// divider indented by 14 closes it when asked.
class ChoiceRow : public QWidget {
    Q_OBJECT
public:
    ChoiceRow(const QString &key, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setCheckMark();
    QCheckBox *setCheckBox(bool checked, bool enabled, std::function<void(bool)> toggled);
    Wizard::Pill *addPill(const QString &text, ViewStyle::Tint tint, const QString &help = {});
    // Puts `trailing` at the end of the line.
    void setTrailing(QWidget *trailing);
    // A line under the main one, inset 14 left and right and `bottom` below.
    void addLine(QWidget *line, int bottom);
    void addDivider();

    QString key() const { return m_key; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QCheckBox *checkBox() const { return m_check; }
    bool hasCheckMark() const { return m_mark != nullptr; }
    bool hasDivider() const { return m_divider != nullptr; }

private:
    QString m_key;
    QVBoxLayout *m_outer;
    QHBoxLayout *m_line;
    QHBoxLayout *m_leading;
    QHBoxLayout *m_titleLine;
    QLabel *m_title;
    QLabel *m_subtitle;
    QCheckBox *m_check = nullptr;
    QWidget *m_mark = nullptr;
    QWidget *m_divider = nullptr;
};
