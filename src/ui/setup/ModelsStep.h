#pragma once

#include "ui/setup/LiveStep.h"
#include "ui/setup/ModelsStepModel.h"
#include "ui/pages/models/ModelChooserModel.h"

#include <QPointer>

class EngineControl;
class JobActions;
class ModelChooser;
class Recommendations;
class SetupManager;
class SetupRunner;

// The wizard's models step: the text model, the recommended models and extra models from the chooser.
class ModelsStep : public LiveStep {
    Q_OBJECT
public:
    explicit ModelsStep(const WindowPieces &pieces, QWidget *parent = nullptr);

    const ModelsStepModel &model() const { return m_model; }
    // The chooser sheet while it is open ("Weitere Modelle …").
    ModelChooser *chooser() const;
    bool choosing() const;
    void openChooser();

protected:
    void build(QVBoxLayout *layout) override;

private:
    QWidget *row(const ModelsStepModel::Row &row);

    ModelsStepModel m_model;
    ModelChooserModel::Sources m_chooserSources;
    QPointer<ModelChooser> m_chooser;
};
