#pragma once

#include <QStringList>
#include <QWidget>

class ChangedDot;
class ClampedLabel;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The collapsible group of less frequent settings ("Optionen"): a header
// that opens and closes every options group at once ("ui.recipeOptions"),
// a summary line while collapsed, and the sections while open.
class RecipeOptions : public QWidget {
    Q_OBJECT
public:
    RecipeOptions(const QString &title, const QStringList &summary, bool changed, QWidget *parent = nullptr);

    void addContent(QWidget *widget);
    bool expanded() const;
    void toggle();
    QToolButton *header() const { return m_header; }
    ClampedLabel *summaryLabel() const { return m_summary; }
    QWidget *content() const { return m_content; }
    // Reads the shared setting again (another group changed it).
    void refresh();
    QStringList summary() const { return m_summaryEntries; }
    bool changed() const { return m_changed; }
    void setSummary(const QStringList &summary);
    void setChanged(bool changed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_summaryEntries;
    bool m_changed;
    QToolButton *m_header;
    ChangedDot *m_dot;
    ClampedLabel *m_summary;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
};
