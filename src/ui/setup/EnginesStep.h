#pragma once


#include <QWidget>

class EngineControl;
class EngineUpdates;
class SetupRunner;

// The wizard's engines step: the engines to install, with recommendations, install state and updates.
class EnginesStep : public QWidget {
    Q_OBJECT
public:
    explicit EnginesStep(SetupRunner *runner, EngineControl *control, EngineUpdates *updates, QWidget *parent = nullptr);
};
