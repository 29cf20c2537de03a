#pragma once

#include "ui/widgets/SymbolButton.h"

// "Endlos wiederholen": a switch with the repeat symbol on the setting "ui.loop".
class LoopToggle : public SymbolButton {
    Q_OBJECT
public:
    explicit LoopToggle(QWidget *parent = nullptr);
    void refresh();
signals:
    void loopChanged(bool on);
};
