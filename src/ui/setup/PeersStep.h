#pragma once


#include <QWidget>



// The wizard's step for other computers running Tessro: a frame around the pairing view.
class PeersStep : public QWidget {
    Q_OBJECT
public:
    explicit PeersStep(QWidget *parent = nullptr);
};
