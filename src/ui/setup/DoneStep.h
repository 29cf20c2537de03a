#pragma once

#include "ui/widgets/Page.h"
#include "ui/setup/DoneStepModel.h"
#include "ui/setup/LiveStep.h"

#include <functional>

class EngineControl;
class JobActions;
class SetupManager;
class SetupRunner;

// The wizard's last step: a preview of what will be installed, then its live progress with cancel and retry.
// When it comes on screen and no occasions are stored, it stores those that fit this computer.
class DoneStep : public LiveStep {
    Q_OBJECT
public:
    explicit DoneStep(std::function<void(Page)> open, const WindowPieces &pieces, QWidget *parent = nullptr);

    const DoneStepModel &model() const { return m_model; }
    // Reads the runner's state from `source` instead (tests); rebuilds.
    void setSource(DoneStepModel::Source source);

protected:
    void build(QVBoxLayout *layout) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *header(const DoneStepModel::Header &header);
    // The header's further paragraphs, one label each.
    QWidget *notes(const QStringList &paragraphs);
    QWidget *row(const DoneStepModel::Row &row);

    DoneStepModel m_model;
};
