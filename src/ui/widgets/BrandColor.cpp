/*
 * Picks the brand blue for a light or dark look, judging darkness from a widget's palette, or the
 * application's when the widget is null.
 */
#include "ui/widgets/BrandColor.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace BrandColor {

QColor color(bool dark) { return dark ? QColor(10, 132, 255) : QColor(0, 122, 255); }

bool isDark(const QWidget *widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    // A window colour with lightness below 128 counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor forWidget(const QWidget *widget) { return color(isDark(widget)); }

}  // namespace BrandColor
