#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// A titled group of the recipe: the title upper-cased in caption 2,
// semibold, secondary; then the content.
class RecipeSection : public QWidget {
    Q_OBJECT
public:
    explicit RecipeSection(const QString &title, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }
    void addContent(QWidget *widget);

private:
    QLabel *m_title;
    QVBoxLayout *m_layout;
};
