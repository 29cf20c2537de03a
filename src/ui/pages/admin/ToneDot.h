#pragma once

#include "ui/widgets/Tone.h"

#include <QWidget>

// A filled circle in a tone, resolved from the palette when it is drawn.
class ToneDot : public QWidget {
public:
    ToneDot(Tone tone, int side, QWidget *parent);
    Tone tone() const { return m_tone; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone m_tone;
};
