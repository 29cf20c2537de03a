#pragma once

#include "ui/widgets/ViewStyle.h"

#include <QWidget>

// A filled circle in a tone, resolved from the palette when it is drawn.
class TintDot : public QWidget {
public:
    TintDot(ViewStyle::Tint tone, int side, QWidget *parent);
    ViewStyle::Tint tone() const { return m_tone; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ViewStyle::Tint m_tone;
};
