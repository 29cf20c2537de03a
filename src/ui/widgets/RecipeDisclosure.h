#pragma once

#include <QWidget>

class ChangedDot;
class QToolButton;

// A small disclosure for secondary recipe content: open while expanded or
// while its content differs from the base version (then a click only flips
// the remembered state).
class RecipeDisclosure : public QWidget {
    Q_OBJECT
public:
    RecipeDisclosure(const QString &title, bool changed, QWidget *content, QWidget *parent = nullptr);

    bool expanded() const { return m_expanded; }
    bool isOpen() const;
    void toggle();
    void setChanged(bool changed);
    QToolButton *label() const { return m_label; }
    QWidget *content() const { return m_content; }

private:
    void refresh();

    bool m_changed;
    bool m_expanded = false;
    QToolButton *m_label;
    ChangedDot *m_dot;
    QWidget *m_content;
};
