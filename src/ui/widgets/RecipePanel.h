#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// The recipe column's frame: heading ("Neuer Auftrag" or "Nächste Version")
// with its caption, the scrolling content, and the footer on a faint ground.
class RecipePanel : public QWidget {
    Q_OBJECT
public:
    RecipePanel(const QString &title, const QString &caption, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *captionLabel() const { return m_caption; }
    // Adds a section, row or control to the scrolling content.
    void addContent(QWidget *widget);
    void setFooter(QWidget *footer);
    QWidget *footer() const { return m_footer; }

private:
    QLabel *m_title;
    QLabel *m_caption = nullptr;
    QVBoxLayout *m_content;
    QWidget *m_footerHolder;
    QWidget *m_footer = nullptr;
};
