#pragma once

#include "ui/pages/audio/ChoiceMenu.h"

// The tempo: eight factors from 0,75× to 1,35×.
class SpeedMenu : public ChoiceMenu {
    Q_OBJECT
public:
    SpeedMenu(double speed, bool changed, QWidget *parent = nullptr);
    void setSpeed(double speed);
signals:
    void speedChosen(double speed);
};
