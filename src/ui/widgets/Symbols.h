#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The window's symbols: SVG files in the resource ":/symbols/<name>.svg",
// drawn in the colour of the place that shows them.
namespace Symbols {

QString resourcePath(const QString &name);
bool exists(const QString &name);
// The symbol at `side` points, tinted; an empty pixmap for an unknown name.
QPixmap pixmap(const QString &name, int side, const QColor &color, qreal devicePixelRatio = 1);
QIcon icon(const QString &name, const QColor &color);

} // namespace Symbols
