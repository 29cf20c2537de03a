#pragma once

#include "ui/pages/audio/ChoiceMenu.h"

// The length of a music piece: 15 s to 4:00 min, and a stored length beside them.
class LengthMenu : public ChoiceMenu {
    Q_OBJECT
public:
    LengthMenu(double seconds, bool changed, QWidget *parent = nullptr);
    void setSeconds(double seconds);
signals:
    void secondsChosen(double seconds);
};
