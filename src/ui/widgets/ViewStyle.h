#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

// Colours by role and the usual text styles of the window's views. Colours
// are resolved from the widget's palette when asked, so a switch between
// light and dark appearance only needs a repaint.
namespace ViewStyle {

// orange: a warning or a call that waits; gray: an idle state; grayHalf: the
// same at half strength (an engine never asked).
enum class Tint { primary, secondary, tertiary, brand, red, green, orange, gray, grayHalf };

QColor color(const QWidget *widget, Tint tint);
QColor color(const QPalette &palette, Tint tint);
QColor withAlpha(QColor color, double opacity);
bool isDark(const QWidget *widget);

QFont headline();
QFont caption(bool semibold = false);
QFont caption2(bool semibold = false);
QFont callout();
QFont system(double points, QFont::Weight weight = QFont::Normal);
QFont monospacedDigits(QFont font);

// A plain text label in a font and tint (the tint follows palette changes).
QLabel *label(const QString &text, const QFont &font, Tint tint = Tint::primary, QWidget *parent = nullptr);
// Gives an existing label a font and a tint that follows palette changes.
void styleLabel(QLabel *label, const QFont &font, Tint tint);
// Gives a label (made by label() or styleLabel()) another tint.
void setTint(QLabel *label, Tint tint);

} // namespace ViewStyle
