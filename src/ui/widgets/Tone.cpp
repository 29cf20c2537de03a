/*
 * Maps each Tone to a colour for a palette. The text tones are the palette's window text at lower
 * opacity. The signal tones are fixed colours with a dark and a light variant. Accent and blue
 * both give the brand colour.
 */
#include "ui/widgets/Tone.h"

#include "ui/app/BrandColors.h"

namespace Tones {

QColor faded(QColor color, qreal opacity)
{
    // The existing alpha is multiplied, so fading a colour at 0.6 by 0.5 gives 0.3.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QColor color(Tone tone, const QPalette &palette)
{
    const bool dark = BrandColors::isDark(palette);
    const QColor text = palette.color(QPalette::WindowText);
    switch (tone) {
    case Tone::primary: return text;
    case Tone::secondary: return faded(text, 0.6);
    case Tone::tertiary: return faded(text, 0.35);
    case Tone::accent:
    case Tone::blue: return BrandColors::brand(dark);
    case Tone::green: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case Tone::orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case Tone::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case Tone::gray: return QColor(142, 142, 147);
    case Tone::grayHalf: return faded(QColor(142, 142, 147), 0.5);
    }
    // Reached only for a value outside the listed enumerators; such a value gets the text colour.
    return text;
}

} // namespace Tones
