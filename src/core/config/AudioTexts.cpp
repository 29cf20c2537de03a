/*
 * Turns tempos, positions and lengths into display text, with a dash for any value that is not
 * finite or is negative. The three time formats differ only in how they reduce seconds to whole
 * seconds before the shared m:ss helper runs.
 */
#include "core/config/AudioTexts.h"

#include <cmath>

namespace AudioTexts {

namespace {

const QString dash = QStringLiteral("–");

bool unusable(double value) { return !std::isfinite(value) || value < 0; }

// Whole seconds as "m:ss"; values beyond 64 bits do not occur for finite
// doubles below 9.2e18, larger ones read as the dash.
QString minutesSeconds(double whole)
{
    if (whole >= 9.0e18)
        return dash;
    const qint64 total = qint64(whole);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString tempoText(double factor)
{
    if (unusable(factor))
        return dash;
    // The dot that %.2f writes is swapped for a comma, so 1.5 gives "1,50×".
    return QString::asprintf("%.2f", factor).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral("×");
}

QString playTimeText(double seconds)
{
    if (unusable(seconds))
        return dash;
    return minutesSeconds(std::round(seconds));
}

QString clockText(double seconds)
{
    if (unusable(seconds))
        return dash;
    return minutesSeconds(std::floor(seconds));
}

QString lengthText(double seconds)
{
    if (unusable(seconds))
        return dash;
    // 59.9 still gives "59 s" because the fraction is cut off, while exactly 60 already goes
    // through m:ss and gives "1:00 min".
    if (seconds < 60)
        return QString::number(qint64(seconds)) + QStringLiteral(" s");
    const QString clock = minutesSeconds(std::floor(seconds));
    return clock == dash ? dash : clock + QStringLiteral(" min");
}

} // namespace AudioTexts
