/*
 * Paints the dot as a borderless, antialiased ellipse filling its fixed square, its color looked
 * up through Tones from the palette.
 */
#include "ui/pages/admin/ToneDot.h"

#include <QPainter>

ToneDot::ToneDot(Tone tone, int side, QWidget *parent) : QWidget(parent), m_tone(tone) { setFixedSize(side, side); }

void ToneDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Tones::color(m_tone, palette()));
    p.drawEllipse(rect());
}
