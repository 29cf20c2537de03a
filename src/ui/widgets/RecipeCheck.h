#pragma once

#include <QCheckBox>

// A check box of the recipe, 12 points, one line, with a help text.
class RecipeCheck : public QCheckBox {
    Q_OBJECT
public:
    RecipeCheck(const QString &title, bool on, const QString &help, QWidget *parent = nullptr);
};
