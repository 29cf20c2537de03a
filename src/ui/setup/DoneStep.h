#pragma once

#include "ui/app/Page.h"

#include <functional>
#include <QWidget>

class EngineControl;
class JobStore;
class SetupManager;
class SetupRunner;

// The wizard's last step: a preview of what will be installed, then its live progress with cancel and retry.
class DoneStep : public QWidget {
    Q_OBJECT
public:
    explicit DoneStep(std::function<void(Page)> open, JobStore *store, SetupRunner *runner, EngineControl *control, SetupManager *manager, QWidget *parent = nullptr);
};
