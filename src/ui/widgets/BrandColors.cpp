/*
 * Brand and gold colours for light and dark looks, chosen from a palette, plus fixed load-level
 * colours.
 */
#include "ui/widgets/BrandColors.h"

namespace BrandColors {

bool isDark(const QPalette &palette)
{
    // Dark when the window is darker than its text, so no fixed threshold is needed.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor brand(bool dark) { return dark ? QColor(10, 132, 255) : QColor(0, 122, 255); }
QColor gold(bool dark) { return dark ? QColor(230, 190, 85) : QColor(201, 151, 31); }
QColor brand(const QPalette &palette) { return brand(isDark(palette)); }
QColor gold(const QPalette &palette) { return gold(isDark(palette)); }

QColor levelColor(int level)
{
    switch (level) {
    case 0: return QColor(52, 199, 89);
    case 1: return orange();
    // Every level other than 0 and 1, negatives included, gives red.
    default: return QColor(255, 59, 48);
    }
}

QColor orange() { return QColor(255, 149, 0); }

} // namespace BrandColors
