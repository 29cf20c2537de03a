#pragma once

#include <QColor>
#include <QPalette>

// The product's brand colours in light and dark appearance. Callers resolve
// them at paint time from the palette they draw with, so a switch between
// light and dark changes them without rebuilding anything.
namespace BrandColors {

// A dark appearance: the window colour is darker than its text.
bool isDark(const QPalette &palette);
QColor brand(bool dark);   // #007AFF, dark #0A84FF
QColor gold(bool dark);    // #C9971F, dark #E6BE55
QColor brand(const QPalette &palette);
QColor gold(const QPalette &palette);
// Load levels: ok green, tight orange, critical red.
QColor levelColor(int level);
QColor orange();

} // namespace BrandColors
