#pragma once

#include <QColor>

class QWidget;

// The application's brand colour, following the window's appearance.
namespace BrandColor {

// sRGB (0, 122, 255) in a light appearance, (10, 132, 255) in a dark one.
QColor color(bool dark);
// The colour for a widget's current palette (dark when its window colour is dark).
QColor forWidget(const QWidget *widget);
bool isDark(const QWidget *widget);

}  // namespace BrandColor
