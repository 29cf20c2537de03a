/*
 * Reads a client's request metadata from its headers into an ApiMeta. The ApiText helpers clean
 * each header value: they drop control characters, trim spaces and tabs, and cut the value to a
 * grapheme limit with an ellipsis. They also parse integers and seconds without the C locale.
 * fromRequest fills in the request id, purpose, user agent, label, a priority clamped to the
 * caller's ceiling, the maximum wait and the content-logging choice, and copies the tessro headers
 * through. init looks up the caller's ceiling in the configured clients first.
 */
#include "core/service/ApiMeta.h"

#include "core/config/Settings.h"
#include "core/platform/JsonForms.h"

#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ApiText {

// Counts the boundaries after the start, and the end of the text is one of them. So "ab" gives 2,
// and "e", a combining accent, then "x" also gives 2.
qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Returns the text up to the count-th boundary, or the whole text when it has fewer graphemes.
QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

QString stripControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Drops C0 and C1 controls, DEL and the line and paragraph separators. It works on UTF-16
        // units, so surrogate halves pass unchanged.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            continue;
        out.append(c);
    }
    return out;
}

static bool isSpaceOrTab(QChar c)
{
    // Separator_Space also covers no-break and other Unicode spaces. Line breaks are not included.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString cut(const QString &text, qsizetype n)
{
    // Cheap exit: a value of at most n UTF-16 units has at most n graphemes.
    if (text.size() <= n || graphemeCount(text) <= n)
        return text;
    // The ellipsis takes the place of one grapheme, so the result has n graphemes. For n = 10 and
    // a 12-grapheme value, the result is 9 graphemes plus the ellipsis.
    return graphemePrefix(text, n - 1) + QChar(0x2026);
}

std::optional<QString> headerValue(const QString &name, qsizetype n, const HttpRequest &request)
{
    // Header names are looked up lowercased. A value that is empty after cleaning counts as
    // absent.
    const QString key = name.toLower();
    if (!request.headers.contains(key))
        return std::nullopt;
    const QString value = trimSpaces(stripControls(request.headers.value(key)));
    if (value.isEmpty())
        return std::nullopt;
    return cut(value, n);
}

// Accepts one optional sign followed only by ASCII digits. Spaces, a lone sign and any other
// character give nullopt.
std::optional<qint64> parseInteger(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulate negatively so that the most negative value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        const int digit = u - '0';
        // Checks before multiplying, so a value that would pass the minimum is rejected instead of
        // wrapping.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "+9223372036854775808" reaches the minimum but has no positive counterpart.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace ApiText

// A decimal floating-point number as a client writes it: optional sign,
// digits with an optional fraction, optional exponent; also "nan" and
// "inf"/"infinity" in any case. Read without the C library's locale (a German
// one would want a decimal comma). A value beyond the range of a double is
// read as what it stands for: infinity, or 0 for one too small to show.
static std::optional<double> parseSeconds(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    const char *begin = latin.constData();
    const char *const end = begin + latin.size();
    if (text.isEmpty() || text.size() != latin.size())
        return std::nullopt;
    // from_chars does not accept a leading '+', so it is skipped here. "+" alone and "+-5" are
    // rejected.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    double value = 0;
    // Trailing text leaves ptr short of the end and is rejected. Hexadecimal is not accepted.
    const auto [ptr, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ptr != end)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // A negative exponent marks underflow. "1e-400" gives 0, "1e400" gives infinity and
        // "-1e400" gives minus infinity.
        const bool tiny = latin.contains("e-") || latin.contains("E-");
        const bool negative = *begin == '-';
        if (tiny)
            return 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc())
        return std::nullopt;
    return value;
}

ApiMeta ApiMeta::fromRequest(const HttpRequest &request, std::optional<qint64> ceiling)
{
    using namespace ApiText;
    ApiMeta meta;
    // Without a usable id header, the id is a new lowercase UUID without braces.
    if (auto id = headerValue(QStringLiteral("X-Tessro-Request-Id"), 100, request))
        meta.requestID = *id;
    else
        meta.requestID = JsonForms::newUuid().toString(QUuid::WithoutBraces).toLower();
    meta.address = request.client;
    meta.purpose = headerValue(QStringLiteral("X-Tessro-Purpose"), 80, request);
    meta.userAgent = headerValue(QStringLiteral("User-Agent"), 160, request);
    meta.label = headerValue(QStringLiteral("X-Tessro-Label"), 200, request);

    const qint64 ceilingValue = ceiling.value_or(100);
    qint64 asked = 100;
    if (auto text = headerValue(QStringLiteral("X-Tessro-Priority"), 10, request))
        asked = parseInteger(*text).value_or(100);
    // An absent or unparsable header asks for 100. The result lies between 1 and the smaller of
    // the ceiling and 100. For example, asked 250 with ceiling 40 gives 40, and asked -3 gives 1.
    meta.priority = int(std::min({std::max<qint64>(asked, 1), std::max<qint64>(ceilingValue, 1), qint64(100)}));

    if (auto text = headerValue(QStringLiteral("X-Tessro-Max-Wait"), 10, request)) {
        if (auto seconds = parseSeconds(*text)) {
            // NaN, zero and negative values, including minus infinity, all mean no waiting at all.
            // Text that does not parse leaves the field unset.
            if (std::isnan(*seconds) || *seconds <= 0)
                meta.maxWait = 0.0;
            else if (std::isfinite(*seconds))
                meta.maxWait = *seconds;
            // An infinite wait is no limit at all: left unset.
        }
    }

    if (auto text = headerValue(QStringLiteral("X-Tessro-Log"), 10, request))
        meta.allowsContent = text->toLower() != QLatin1String("meta");

    // These are forwarded under their canonical spelling, with control characters removed but
    // without trimming or cutting.
    static const char *const forwarded[] = {"X-Tessro-Purpose", "X-Tessro-Label", "X-Tessro-Request-Id",
                                            "X-Tessro-Priority", "X-Tessro-Max-Wait", "X-Tessro-Log"};
    for (const char *name : forwarded) {
        const QString key = QString::fromLatin1(name).toLower();
        if (request.headers.contains(key))
            meta.headers.append({QString::fromLatin1(name), stripControls(request.headers.value(key))});
    }
    return meta;
}

std::optional<qint64> ApiMeta::ceilingFor(const QString &callerName)
{
    // The first client with the caller's name decides. No match, or a match without maxPriority,
    // leaves fromRequest at its ceiling of 100.
    for (const AppClient &client : Settings::clients()) {
        if (client.name == callerName)
            return client.maxPriority ? std::optional<qint64>(*client.maxPriority) : std::nullopt;
    }
    return std::nullopt;
}

ApiMeta ApiMeta::init(const HttpRequest &request, const QString &callerName)
{
    return fromRequest(request, ceilingFor(callerName));
}
