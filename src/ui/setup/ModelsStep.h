#pragma once


#include <QWidget>

class EngineControl;
class JobStore;
class Recommendations;
class SetupManager;
class SetupRunner;

// The wizard's models step: the text model, the recommended models and extra models from the chooser.
class ModelsStep : public QWidget {
    Q_OBJECT
public:
    explicit ModelsStep(JobStore *store, SetupRunner *runner, EngineControl *control, SetupManager *manager, Recommendations *recommendations, QWidget *parent = nullptr);
};
