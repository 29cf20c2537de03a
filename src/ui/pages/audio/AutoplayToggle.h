#pragma once

#include "ui/widgets/RecipeCheck.h"

// "Danach abspielen": the new version plays once it is done ("ui.autoplay").
class AutoplayToggle : public RecipeCheck {
    Q_OBJECT
public:
    explicit AutoplayToggle(QWidget *parent = nullptr);
};
