#include "ui/setup/PeersStep.h"

#include "ui/widgets/WizardBlocks.h"

#include <QVBoxLayout>

PeersStep::PeersStep(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Wizard::StepHeader(QStringLiteral("Andere Macs"), QString(), this));
    layout->addStretch(1);
}
