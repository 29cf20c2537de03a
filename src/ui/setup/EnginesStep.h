#pragma once

#include "ui/setup/EnginesStepModel.h"
#include "ui/setup/LiveStep.h"

class EngineControl;
class EngineUpdates;
class SetupManager;
class SetupRunner;

// The wizard's engines step: the engines to install, with recommendations, install state and updates.
class EnginesStep : public LiveStep {
    Q_OBJECT
public:
    // The pieces' setup manager's plan decides the FLUX pill.
    explicit EnginesStep(const WindowPieces &pieces, QWidget *parent = nullptr);

    const EnginesStepModel &model() const { return m_model; }

protected:
    void build(QVBoxLayout *layout) override;

private:
    QWidget *section(const QString &title, const QList<EnginesStepModel::Entry> &entries);
    QWidget *row(const EnginesStepModel::Entry &entry, bool last);

    EnginesStepModel m_model;
    EngineControl *m_control;
};
