/*
 * Writes doubles with std::to_chars, which ignores the locale; nonFinite names the values that are
 * not finite before to_chars is called.
 */
#include "core/platform/NumberText.h"

#include <charconv>
#include <cmath>

namespace {

QString nonFinite(double value)
{
    return std::isnan(value) ? QStringLiteral("nan") : (value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf"));
}

} // namespace

namespace NumberText {

QString fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    // The integer part of a finite double has at most 309 digits; with a sign and a point that
    // leaves room for 89 decimals, and beyond that to_chars reports an error and the text is "?".
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("?");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString general(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    if (result.ec != std::errc())
        return QStringLiteral("?");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace NumberText
