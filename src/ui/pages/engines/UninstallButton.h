#pragma once

#include "core/config/Engine.h"

#include <QPushButton>

class EngineControl;

// "Deinstallieren …": asks, naming what goes to the Trash and which roles
// need another engine afterwards, with two depths (only the engine, or with
// its models).
class UninstallButton : public QPushButton {
    Q_OBJECT
public:
    UninstallButton(const Engine &engine, EngineControl *control, QWidget *parent = nullptr);

private:
    void ask();
    void refresh();
    Engine m_engine;
    EngineControl *m_control;
};
