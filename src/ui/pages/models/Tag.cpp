/*
 * Paints a fixed-size outlined capsule with centred text, in a font 85 % of the widget's size and
 * semibold, and sizes itself from that font.
 */
#include "ui/pages/models/Tag.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

Tag::Tag(const QString &text, const QColor &color, QWidget *parent) : QWidget(parent), m_text(text), m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    setObjectName(QStringLiteral("tag"));
}

QFont Tag::tagFont() const
{
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize Tag::sizeHint() const
{
    const QFontMetrics metrics(tagFont());
    // 16 is 8 points of inset on each side and 2 is the 1-point outline on each side; the height
    // adds 2 for the inset and 2 for the outline.
    return {metrics.horizontalAdvance(m_text) + 16 + 2, metrics.height() + 2 + 2};
}

void Tag::changeEvent(QEvent *event)
{
    // The size hint depends on the font, so layouts must ask for it again when the font changes.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void Tag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inset keeps the 1-pixel pen inside the widget and on whole pixels, so the
    // outline is not clipped or blurred.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(tagFont());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
