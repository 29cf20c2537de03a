/*
 * Each paint applies the stored fill to the current palette and draws an antialiased, outline-free
 * rounded rectangle over the whole widget.
 */
#include "ui/pages/admin/FilledBox.h"

#include <QPainter>

FilledBox::FilledBox(Fill fill, qreal radius, QWidget *parent)
    : QWidget(parent), m_fill(std::move(fill)), m_radius(radius)
{
}

void FilledBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill(palette()));
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}
