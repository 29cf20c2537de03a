/*
 * Paints a card: a rounded fill of radius 12 in the palette's base colour, with an outline drawn
 * inside the widget's edge.
 */
#include "ui/widgets/CardBackground.h"

#include "ui/widgets/BrandColors.h"

#include <QPainter>
#include <QPainterPath>

CardBackground::CardBackground(QWidget *parent) : QWidget(parent) {}

void CardBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A highlighted card's outline is 1.5 pixels wide, any other 1.
    const qreal width = m_highlighted ? 1.5 : 1.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, palette().color(QPalette::Base));
    // The outline lies inside the edge: inset by half its width.
    QPainterPath outline;
    // A 1.5-wide pen is inset by 0.75, so its outer side meets the edge; the radius shrinks by the
    // same amount so the curve stays concentric with the fill.
    outline.addRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 12 - width / 2,
                           12 - width / 2);
    QPen pen(m_highlighted ? BrandColors::brand(palette()) : palette().color(QPalette::Mid), width);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(outline);
}
