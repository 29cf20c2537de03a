/*
 * Paints the dot as a borderless, antialiased ellipse filling its fixed square, colored from the
 * current palette at each paint.
 */
#include "ui/pages/admin/TintDot.h"

#include <QPainter>

TintDot::TintDot(ViewStyle::Tint tone, int side, QWidget *parent) : QWidget(parent), m_tone(tone) { setFixedSize(side, side); }

void TintDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ViewStyle::color(palette(), m_tone));
    p.drawEllipse(rect());
}
