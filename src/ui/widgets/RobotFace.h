#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// The product's robot face, drawn in code: a head with ears and an antenna,
// the eyes and the mouth cut out (even-odd), and pupils while busy. It takes
// whatever colour the place that shows it gives.
namespace RobotFace {

// The face's outline in `rect` (even-odd fill), antenna at the top.
QPainterPath path(const QRectF &rect);
// The two pupils, each 0.09 of the side, centred in the eyes.
QPainterPath pupils(const QRectF &rect);
void paint(QPainter &painter, const QRectF &rect, const QColor &color, bool busy);
// A square image of `size` points at the device pixel ratio, transparent around the face.
QImage image(qreal size, const QColor &color, bool busy, qreal devicePixelRatio = 1);

} // namespace RobotFace
