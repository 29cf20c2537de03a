/*
 * Draws the robot face from fractions of a rectangle, so it scales to any size. path puts the
 * head, ears, antenna and the eye and mouth holes into one even-odd path; the holes lie inside the
 * head and so stay unpainted. pupils adds two solid circles that paint draws on top only while
 * busy. image renders the face into a transparent square at the device pixel ratio.
 */
#include "ui/widgets/RobotFace.h"

#include <QPainter>
#include <QtMath>

namespace RobotFace {

namespace {
// A rectangle given in fractions with y growing upwards from the bottom edge.
QRectF part(const QRectF &r, qreal x, qreal y, qreal w, qreal h)
{
    // Example: r = (0, 0, 100, 100) and (0.14, 0.08, 0.72, 0.62) give a rectangle 72 × 62 at (14,
    // 30), ending 8 above the bottom edge.
    return QRectF(r.left() + x * r.width(), r.bottom() - (y + h) * r.height(), w * r.width(), h * r.height());
}
} // namespace

QPainterPath path(const QRectF &r)
{
    QPainterPath p;
    p.setFillRule(Qt::OddEvenFill);
    const qreal w = r.width(), h = r.height();
    // The eyes and mouth fall inside this head, so even-odd cuts them out. The ears (0.04–0.12 and
    // 0.88–0.96) and the antenna lie outside it and are filled.
    p.addRoundedRect(part(r, 0.14, 0.08, 0.72, 0.62), 0.16 * w, 0.16 * h);
    p.addEllipse(part(r, 0.28, 0.38, 0.15, 0.15));
    p.addEllipse(part(r, 0.57, 0.38, 0.15, 0.15));
    p.addRoundedRect(part(r, 0.33, 0.19, 0.34, 0.08), 0.04 * w, 0.04 * h);
    p.addRoundedRect(part(r, 0.04, 0.29, 0.08, 0.20), 0.03 * w, 0.03 * h);
    p.addRoundedRect(part(r, 0.88, 0.29, 0.08, 0.20), 0.03 * w, 0.03 * h);
    // The stem starts at 0.70, the head's top edge, so it touches the head without overlapping it;
    // an overlap would be cut out under even-odd.
    p.addRect(part(r, 0.475, 0.70, 0.05, 0.11));
    p.addEllipse(part(r, 0.42, 0.81, 0.16, 0.16));
    return p;
}

QPainterPath pupils(const QRectF &r)
{
    QPainterPath p;
    // Each eye's centre is 0.28 + 0.075 = 0.355, the same as 0.31 + 0.045, so the pupils sit
    // centred.
    p.addEllipse(part(r, 0.31, 0.41, 0.09, 0.09));
    p.addEllipse(part(r, 0.60, 0.41, 0.09, 0.09));
    return p;
}

void paint(QPainter &painter, const QRectF &rect, const QColor &color, bool busy)
{
    // save and restore leave the caller's pen, brush and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path(rect));
    if (busy)
        painter.drawPath(pupils(rect));
    painter.restore();
}

QImage image(qreal size, const QColor &color, bool busy, qreal devicePixelRatio)
{
    // Example: size 16 at ratio 2 gives 32 pixels; qMax keeps at least one pixel for a zero size.
    // Painting stays in points because the image carries the ratio.
    const int side = qMax(1, qCeil(size * devicePixelRatio));
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatio);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    paint(painter, QRectF(0, 0, size, size), color, busy);
    return img;
}

} // namespace RobotFace
