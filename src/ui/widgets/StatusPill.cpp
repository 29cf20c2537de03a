/*
 * A capsule label sized to its text. sizeHint measures the text in a 10-pixel semibold copy of the
 * widget's font and adds 16 in width and 4 in height, and the fixed size policy holds it to that
 * size. paintEvent fills the capsule with the colour at 13 % and draws the centred text in the
 * full colour.
 */
#include "ui/widgets/StatusPill.h"

#include <QPainter>
#include <QPainterPath>

StatusPill::StatusPill(const QString &text, const QColor &color, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color.isValid() ? color : QColor(0, 122, 255))
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // updateGeometry is needed because the text decides sizeHint; setColor skips it because the
    // colour does not change the size.
    updateGeometry();
    update();
}

void StatusPill::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QFont StatusPill::pillFont() const
{
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics fm(pillFont());
    // Example: text 40 pixels wide in a font 12 high gives 56×16.
    return {fm.horizontalAdvance(m_text) + 16, fm.height() + 4};
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QColor fill = m_color;
    fill.setAlphaF(0.13);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, fill);
    p.setFont(pillFont());
    p.setPen(m_color);
    p.drawText(r, Qt::AlignCenter, m_text);
}
