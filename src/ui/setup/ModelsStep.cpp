#include "ui/setup/ModelsStep.h"

#include "ui/widgets/WizardBlocks.h"

#include <QVBoxLayout>

ModelsStep::ModelsStep(JobStore *, SetupRunner *, EngineControl *, SetupManager *, Recommendations *, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Wizard::StepHeader(QStringLiteral("Modelle"), QString(), this));
    layout->addStretch(1);
}
