#pragma once

#include "ui/widgets/StageRules.h"

#include <QWidget>
#include <functional>
#include <optional>

class QGridLayout;
class ClampedLabel;
class QLabel;
class SymbolButton;

// The strip below a result stage: previous and next version, "Version N von
// M", a fact chip on the shown version, and the page's result actions. One
// row where it fits, else the actions on a line below at the trailing edge,
// and the chip on a line of its own where it does not fit beside the switcher.
class StageBar : public QWidget {
    Q_OBJECT
public:
    StageBar(const QList<StageRules::StageVersion> &versions, const QUuid &current,
             std::function<void(QUuid)> onSelect, const std::optional<QString> &meta = std::nullopt,
             const QString &metaSymbol = QStringLiteral("cpu"), QWidget *actions = nullptr, QWidget *parent = nullptr);

    SymbolButton *previousButton() const { return m_previous; }
    SymbolButton *nextButton() const { return m_next; }
    QLabel *positionLabel() const { return m_position; }
    QWidget *metaChip() const { return m_chip; }
    // The fact chip's text (a running time that ticks); nothing without a chip.
    QString meta() const;
    void setMeta(const QString &meta);
    QWidget *actions() const { return m_actions; }
    // Whether the bar takes more than one line: the actions below the
    // switcher, and the chip too where even it does not fit beside it.
    bool twoLines() const { return m_lines != Lines::one; }
    bool chipBelow() const { return m_lines == Lines::three; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Lines { one, two, three };
    void arrange(Lines lines);

    QList<StageRules::StageVersion> m_versions;
    QUuid m_current;
    std::function<void(QUuid)> m_onSelect;
    QWidget *m_switcher = nullptr;
    SymbolButton *m_previous = nullptr;
    SymbolButton *m_next = nullptr;
    QLabel *m_position = nullptr;
    QWidget *m_chip = nullptr;
    ClampedLabel *m_meta = nullptr;
    QWidget *m_actions = nullptr;
    QGridLayout *m_grid = nullptr;
    Lines m_lines = Lines::one;
};
