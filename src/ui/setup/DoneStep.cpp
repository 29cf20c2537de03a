#include "ui/setup/DoneStep.h"

#include "ui/widgets/WizardBlocks.h"

#include <QVBoxLayout>

DoneStep::DoneStep(std::function<void(Page)>, JobStore *, SetupRunner *, EngineControl *, SetupManager *, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Wizard::StepHeader(QStringLiteral("Fertig"), QString(), this));
    layout->addStretch(1);
}
