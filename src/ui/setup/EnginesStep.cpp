#include "ui/setup/EnginesStep.h"

#include "ui/widgets/WizardBlocks.h"

#include <QVBoxLayout>

EnginesStep::EnginesStep(SetupRunner *, EngineControl *, EngineUpdates *, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Wizard::StepHeader(QStringLiteral("Engines"), QString(), this));
    layout->addStretch(1);
}
