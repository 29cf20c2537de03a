#include "core/gateway/ApiMeta.h"

#include "core/config/Settings.h"
#include "core/platform/InstanceMark.h"
#include "core/platform/JsonForms.h"

#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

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
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [ptr, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ptr != end)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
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
    // The id a client gave, at most 100 characters; the marks of the Tessros
    // it came through stand before it and are not counted, so an id near the
    // limit is still known by the Tessro that marked it when it comes back.
    constexpr qsizetype idCharacters = 100;
    constexpr qsizetype marksCharacters = InstanceMark::maxPassed * 17;
    if (auto id = headerValue("x-tessro-request-id", marksCharacters + idCharacters, request)) {
        const qsizetype marks = InstanceMark::marksLength(*id);
        meta.requestID = marks ? id->left(marks) + cut(id->sliced(marks), idCharacters) : cut(*id, idCharacters);
    } else
        meta.requestID = JsonForms::newUuid().toString(QUuid::WithoutBraces).toLower();
    meta.address = request.client;
    meta.purpose = headerValue("x-tessro-purpose", 80, request);
    meta.userAgent = headerValue("user-agent", 160, request);
    meta.label = headerValue("x-tessro-label", 200, request);

    const qint64 ceilingValue = ceiling.value_or(100);
    qint64 asked = 100;
    if (auto text = headerValue("x-tessro-priority", 10, request))
        asked = parseInteger(*text).value_or(100);
    meta.priority = int(std::min({std::max<qint64>(asked, 1), std::max<qint64>(ceilingValue, 1), qint64(100)}));

    if (auto text = headerValue("x-tessro-max-wait", 10, request)) {
        if (auto seconds = parseSeconds(*text)) {
            if (std::isnan(*seconds) || *seconds <= 0)
                meta.maxWait = 0.0;
            else if (std::isfinite(*seconds))
                meta.maxWait = *seconds;
            // An infinite wait is no limit at all: left unset.
        }
    }

    if (auto text = headerValue("x-tessro-log", 10, request))
        meta.allowsContent = text->toLower() != QLatin1String("meta");

    // The names as sent on, each with the lower-case name the request's headers are kept under.
    static const QList<QPair<QString, QString>> forwarded = [] {
        QList<QPair<QString, QString>> names;
        for (const char *name : {"X-Tessro-Purpose", "X-Tessro-Label", "X-Tessro-Request-Id", "X-Tessro-Priority",
                                 "X-Tessro-Max-Wait", "X-Tessro-Log"})
            names.append({QString::fromLatin1(name), QString::fromLatin1(name).toLower()});
        return names;
    }();
    for (const auto &[name, key] : forwarded) {
        if (const std::optional<QString> found = request.headers.textOrLatin1(key))
            meta.headers.append({name, stripControls(*found)});
    }
    return meta;
}

std::optional<qint64> ApiMeta::ceilingFor(const QString &callerName)
{
    for (const AppClient &client : Settings::clients()) {
        if (client.name == callerName)
            return client.maxPriority ? std::optional<qint64>(*client.maxPriority) : std::nullopt;
    }
    return std::nullopt;
}
