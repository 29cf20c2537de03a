#pragma once

#include <QString>

// Texts of tempos, lengths and playing positions on the speech and music pages.
// A value that is not finite or is negative reads "–".
namespace AudioTexts {

// "%.2f×" with a decimal comma: 1.0 gives "1,00×".
QString tempoText(double factor);
// Minutes and seconds of a position, rounded to whole seconds (halves away
// from zero): 65.4 gives "1:05", 4500 gives "75:00".
QString playTimeText(double seconds);
// Minutes and seconds, fractions cut off: 125.9 gives "2:05".
QString clockText(double seconds);
// Below a minute "45 s", else "1:30 min"; fractions cut off.
QString lengthText(double seconds);

} // namespace AudioTexts

using AudioTexts::tempoText;
