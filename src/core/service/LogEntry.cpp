/*
 * Builds what the request log shows and stores: an entry's title and work time, and its JSON form
 * both ways. It also holds the helpers that shorten texts for the log. cutErrorText,
 * capLogCharacters and shortErrorLine count characters (grapheme clusters), while capLogText
 * counts UTF-16 units; each marks a cut with an ellipsis. withoutKeys masks the tail of key-like
 * tokens so they do not reach the log.
 */
#include "core/service/LogEntry.h"

#include "core/net/ApiText.h"
#include "core/platform/JsonForms.h"

#include <QStringList>
#include <QTextBoundaryFinder>

using json = nlohmann::ordered_json;
using namespace JsonForms;

// Counts grapheme boundaries up to 4000: a text of 4100 characters keeps its first 4000 plus " …".
QString cutErrorText(const QString &text)
{
    constexpr int limit = 4000;
    if (text.size() <= limit)  // UTF-16 units are never fewer than characters
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype end = 0;
    while (characters < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;  // 4000 characters or fewer
        end = next;
        ++characters;
    }
    // When the 4000th boundary is the end of the text, nothing is cut.
    if (end >= text.size())
        return text;
    return text.left(end) + QStringLiteral(" …");
}

QString LogEntry::title() const
{
    // Rejected requests are titled with their repeat count, e.g. "Abgewiesen × 3".
    if (status == 401) {
        QString title = QStringLiteral("Abgewiesen");
        if (count)
            title += QStringLiteral(" × ") + QString::number(*count);
        return title;
    }
    // Otherwise the first present of label, purpose and first system line, then the kind.
    if (label)
        return *label;
    if (purpose)
        return *purpose;
    if (auto line = shortErrorLine(system))
        return *line;
    return kind;
}

std::optional<double> LogEntry::workSeconds(const QDateTime &now) const
{
    if (!startedAt)
        return std::nullopt;
    // A finished entry ends at time plus duration; one still running ends now.
    const double end = duration ? referenceSeconds(time) + *duration : referenceSeconds(now);
    return end - referenceSeconds(*startedAt);
}

json LogEntry::toJson() const
{
    json j = json::object();
    j["id"] = uuidText(id).toStdString();
    j["time"] = referenceSeconds(time);
    j["client"] = client.toStdString();
    j["kind"] = kind.toStdString();
    j["detail"] = detail.toStdString();
    j["status"] = status;
    putOptional(j, "duration", duration);
    putOptional(j, "requestID", requestID);
    putOptional(j, "address", address);
    putOptional(j, "purpose", purpose);
    putOptional(j, "label", label);
    putOptional(j, "priority", priority);
    putOptional(j, "occasion", occasion);
    putOptional(j, "model", model);
    putOptional(j, "startedAt", startedAt);
    putOptional(j, "throttled", throttled);
    putOptional(j, "system", system);
    putOptional(j, "input", input);
    putOptional(j, "answer", answer);
    putOptional(j, "error", error);
    putOptional(j, "userAgent", userAgent);
    putOptional(j, "count", count);
    putOptional(j, "lastTime", lastTime);
    return j;
}

std::optional<LogEntry> LogEntry::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    LogEntry e;
    auto id = optUuid(object, "id");
    auto time = optDate(object, "time");
    auto client = optString(object, "client");
    auto kind = optString(object, "kind");
    auto detail = optString(object, "detail");
    auto status = optInt(object, "status");
    // These six fields are required; each other one is optional, and status is narrowed to int.
    if (!id || !time || !client || !kind || !detail || !status)
        return std::nullopt;
    e.id = *id;
    e.time = *time;
    e.client = *client;
    e.kind = *kind;
    e.detail = *detail;
    e.status = int(*status);
    e.duration = optDouble(object, "duration");
    e.requestID = optString(object, "requestID");
    e.address = optString(object, "address");
    e.purpose = optString(object, "purpose");
    e.label = optString(object, "label");
    e.priority = optInt(object, "priority");
    e.occasion = optString(object, "occasion");
    e.model = optString(object, "model");
    e.startedAt = optDate(object, "startedAt");
    e.throttled = optBool(object, "throttled");
    e.system = optString(object, "system");
    e.input = optString(object, "input");
    e.answer = optString(object, "answer");
    e.error = optString(object, "error");
    e.userAgent = optString(object, "userAgent");
    e.count = optInt(object, "count");
    e.lastTime = optDate(object, "lastTime");
    return e;
}

QString capLogCharacters(const QString &text, qsizetype limit)
{
    // Cheap exit: a text of at most `limit` UTF-16 units has at most that many characters.
    const std::optional<qsizetype> cut = ApiText::graphemeCut(text, limit);
    // graphemeCut gives nothing when the text fits the limit.
    if (!cut)
        return text;
    return text.left(*cut) + QStringLiteral(" …");
}

QString loggedClientName(const QString &name) { return capLogText(name, LogCaps::purpose); }

QString capLogText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    // Counts UTF-16 units; a cut inside a surrogate pair moves back one unit, so with limit 5 and
    // an emoji in units 4 and 5, four units are kept.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral(" …");
}

// Each "tsr_", in any case, followed by at least 8 ASCII letters or digits keeps the prefix and
// replaces the rest with "…": "tsr_abcdefgh12" becomes "tsr_…", "tsr_abc" stays.
QString withoutKeys(const QString &text)
{
    static const QString prefix = QStringLiteral("tsr_");
    constexpr qsizetype shortest = 8;  // a shorter tail is a hint, not a key
    const auto isKeyCharacter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    };
    qsizetype found = text.indexOf(prefix, 0, Qt::CaseInsensitive);
    if (found < 0)
        return text;
    QString result;
    qsizetype copied = 0;
    while (found >= 0) {
        qsizetype end = found + prefix.size();
        while (end < text.size() && isKeyCharacter(text.at(end)))
            ++end;
        if (end - found - prefix.size() >= shortest) {
            result += QStringView(text).mid(copied, found + prefix.size() - copied);
            result += QChar(0x2026);
            copied = end;
        }
        // The search resumes after the scanned run, so copied pieces stay in order.
        found = text.indexOf(prefix, end, Qt::CaseInsensitive);
    }
    result += QStringView(text).mid(copied);
    return result;
}

std::optional<QString> shortErrorLine(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QStringList pieces = ApiText::splitAtLineBreaks(*text, -1, true);
    if (pieces.isEmpty())
        return std::nullopt;
    // Spaces (every Unicode space separator) and tabs go at both ends, the
    // same rule as for keys and header values.
    const QString line = ApiText::trimSpaces(pieces.first());
    if (line.isEmpty())
        return std::nullopt;
    if (ApiText::graphemeCount(line) <= LogCaps::errorLine)
        return line;
    // A longer line keeps errorLine − 1 characters plus the ellipsis, so it ends up exactly
    // errorLine characters long.
    return ApiText::graphemePrefix(line, LogCaps::errorLine - 1) + QChar(0x2026);
}
