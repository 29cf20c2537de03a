#include "core/service/store/OrderTexts.h"

#include <charconv>
#include <cmath>

namespace {

QString fixed(double value, int precision)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc())
        return QStringLiteral("–");
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

} // namespace

namespace OrderTexts {

QString durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("–");
    if (seconds < 60)
        return fixed(seconds, 1).replace(u'.', u',') + QStringLiteral(" s");
    const double minutes = std::floor(seconds / 60);
    const double rest = std::floor(seconds - minutes * 60);
    QString restText = fixed(std::clamp(rest, 0.0, 59.0), 0);
    if (restText.size() < 2)
        restText.prepend(u'0');
    return fixed(minutes, 0) + QStringLiteral(" min ") + restText + QStringLiteral(" s");
}

} // namespace OrderTexts
