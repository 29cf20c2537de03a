/*
 * Turns named SVG resources into pixmaps and icons of one colour. pixmap renders the SVG
 * antialiased into a transparent square sized in device pixels. It then recolours every drawn
 * pixel with the given colour, so only the shape remains. icon gathers such pixmaps at several
 * fixed sides into one QIcon.
 */
#include "ui/widgets/Symbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace Symbols {

QString resourcePath(const QString &name) { return QStringLiteral(":/symbols/%1.svg").arg(name); }

bool exists(const QString &name) { return QFile::exists(resourcePath(name)); }

QPixmap pixmap(const QString &name, int side, const QColor &color, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid())
        return {};
    // The side is scaled to device pixels and rounded: side 16 at ratio 1.5 gives 24. A zero or
    // negative result is raised to one pixel.
    const int px = qMax(1, qRound(side * devicePixelRatio));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
        // Only the shape counts: fill it with the colour of its place.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
    }
    // Tagging the ratio makes the 24-pixel image paint as 16 logical points again.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon icon(const QString &name, const QColor &color)
{
    QIcon result;
    // These pixmaps are made at ratio 1, and QIcon chooses among them by the requested size.
    for (int side : {14, 16, 20, 24, 32})
        result.addPixmap(pixmap(name, side, color));
    return result;
}

} // namespace Symbols
