/*
 * Reads a port that a user typed. read does the strict integer parse, accepted narrows its result
 * to the allowed port range, and refusal gives the German message shown when a text is rejected.
 */
#include "core/config/PortText.h"

#include "core/config/Settings.h"

#include <charconv>

namespace PortText {

std::optional<qint64> read(const QString &text)
{
    const QString trimmed = Settings::trimBlanks(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The character check runs first because from_chars would stop quietly at the first non-digit,
    // and the ptr check alone would not reject spaces inside the text.
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        const bool sign = i == 0 && (c == u'+' || c == u'-');
        if (!sign && (c < u'0' || c > u'9'))
            return std::nullopt;
    }
    const QByteArray latin = trimmed.toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    // from_chars takes a leading "-" but not a "+", so the plus is skipped here; a lone "+" leaves
    // an empty range that from_chars rejects.
    if (*begin == '+')
        ++begin;
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<int> accepted(const QString &text)
{
    const std::optional<qint64> value = read(text);
    // Example: "  8080 " gives 8080, while "80" and "70000" give nullopt.
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return int(*value);
}

QString refusal() { return QStringLiteral("Der Port muss eine Zahl zwischen 1024 und 65535 sein."); }

} // namespace PortText
