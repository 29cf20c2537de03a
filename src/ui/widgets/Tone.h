#pragma once

#include <QColor>
#include <QPalette>

// The colours the pages use by role: green for success and a running engine,
// orange for a warning or a call that waits, red for a refusal or failure,
// the accent for highlights and a computing call, gray for an idle state,
// and the secondary and tertiary text colours for figures without alarm.
enum class Tone { primary, secondary, tertiary, accent, blue, green, orange, red, gray, grayHalf };

namespace Tones {

QColor color(Tone tone, const QPalette &palette);
// A colour at an opacity (0 to 1).
QColor faded(QColor color, qreal opacity);

} // namespace Tones
