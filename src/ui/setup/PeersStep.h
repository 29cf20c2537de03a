#pragma once

#include <QWidget>

class EngineControl;
class PeerPairingView;

// The wizard's step for other computers running Tessro: the step's heading
// over the pairing view. The step is optional; a pairing here changes nothing
// else in the wizard.
class PeersStep : public QWidget {
    Q_OBJECT
public:
    explicit PeersStep(EngineControl *control, QWidget *parent = nullptr);

    PeerPairingView *pairing() const { return m_pairing; }

private:
    PeerPairingView *m_pairing;
};
