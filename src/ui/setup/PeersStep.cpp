/*
 * Builds the wizard's step for other computers: a margin-free column with the step header, then
 * the pairing view, then a stretch that pushes both to the top.
 */
#include "ui/setup/PeersStep.h"

#include "ui/widgets/PeerPairingView.h"
#include "ui/widgets/WizardBlocks.h"

#include <QVBoxLayout>

PeersStep::PeersStep(EngineControl *control, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new Wizard::StepHeader(
        QStringLiteral("Andere Rechner"),
        QStringLiteral("Läuft Tessro auch auf anderen Rechnern, kann dieser Rechner deren Engines mitbenutzen – etwa Bilder auf dem "
                       "einen, Text auf dem anderen. Optional: ohne Kopplung einfach weiter."),
        this));
    // The wizard has no list of engines to reload after a pairing.
    m_pairing = new PeerPairingView(control, [] {}, this);
    layout->addWidget(m_pairing);
    layout->addStretch(1);
}
