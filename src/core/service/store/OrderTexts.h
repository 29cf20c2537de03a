#pragma once

#include <QString>

// Small texts of the order views.
namespace OrderTexts {

// Seconds as "4,2 s" under a minute, else "2 min 05 s"; "–" for a value
// that is not finite or is negative.
QString durationText(double seconds);

} // namespace OrderTexts
