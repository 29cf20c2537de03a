#pragma once

#include "core/platform/JsonForms.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>

// One line of the request log: made when a request arrives (status 0, in
// progress), filled in while it runs and completed when it ends. Persisted
// in api-log.json with the field names below as keys.
struct LogEntry {
    QUuid id = JsonForms::newUuid();
    QDateTime time;
    QString client;
    QString kind;
    QString detail;
    int status = 0;
    std::optional<double> duration;
    std::optional<QString> requestID;
    std::optional<QString> address;
    std::optional<QString> purpose;
    std::optional<QString> label;
    std::optional<qint64> priority;
    std::optional<QString> occasion;
    std::optional<QString> model;
    std::optional<QDateTime> startedAt;
    std::optional<bool> throttled;
    std::optional<QString> system;
    std::optional<QString> input;
    std::optional<QString> answer;
    std::optional<QString> error;
    std::optional<QString> userAgent;
    std::optional<qint64> count;
    std::optional<QDateTime> lastTime;

    // "Abgewiesen" (with " × <count>") for refusals; otherwise label,
    // purpose, the first line of the system text (shortErrorLine),
    // or the kind.
    QString title() const;
    // Seconds of work after the slot was granted; none without startedAt.
    std::optional<double> workSeconds(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    nlohmann::ordered_json toJson() const;
    static std::optional<LogEntry> fromJson(const nlohmann::ordered_json &object);

    bool operator==(const LogEntry &) const = default;
};

// The request metadata that the log copies into a new line (taken by the
// dispatcher from the X-Tessro-* headers and the user agent).
struct LogMeta {
    QString requestID;
    QString address;
    std::optional<QString> purpose;
    std::optional<QString> label;
    qint64 priority = 100;
    std::optional<QString> userAgent;
    bool allowsContent = true;  // false when the client asked for metadata-only logging
};

// Caps of the texts a log line keeps, so no caller can grow the log file
// without bound: a longer text is cut and ends with " …".
namespace LogCaps {
inline constexpr qsizetype path = 512;       // a path, in detail texts of refusals and errors
inline constexpr qsizetype userAgent = 256;
inline constexpr qsizetype model = 256;      // model and role names (an inline role is a whole line)
inline constexpr qsizetype purpose = 128;    // address, client, kind
inline constexpr qsizetype detail = 2048;
// The request's metadata, in user-perceived characters: as much as its
// headers keep, never less.
inline constexpr qsizetype requestID = 100;
inline constexpr qsizetype purposeText = 80;
inline constexpr qsizetype label = 200;
inline constexpr qsizetype userAgentText = 160;
inline constexpr qsizetype errorLine = 70;  // a one-line error summary, user-perceived characters
}  // namespace LogCaps

// A client's name as the log holds it (cut as capLogText cuts it at
// LogCaps::purpose): what a configured client's name is compared with when
// its calls are counted or told apart from keyless callers.
QString loggedClientName(const QString &name);

// The text cut to `limit` user-perceived characters, " …" appended when it
// was longer.
QString capLogCharacters(const QString &text, qsizetype limit);
inline std::optional<QString> capLogCharacters(const std::optional<QString> &text, qsizetype limit)
{
    return text ? std::optional<QString>(capLogCharacters(*text, limit)) : std::nullopt;
}

// The text cut to `limit` characters, " …" appended when it was longer.
QString capLogText(const QString &text, qsizetype limit);
inline std::optional<QString> capLogText(const std::optional<QString> &text, qsizetype limit)
{
    return text ? std::optional<QString>(capLogText(*text, limit)) : std::nullopt;
}

// The text with every client key in it cut to its prefix: "tsr_" followed by
// eight or more letters and digits becomes "tsr_…", so a key sent as a path,
// a label or a header never reaches the log or its file.
QString withoutKeys(const QString &text);
inline std::optional<QString> withoutKeys(const std::optional<QString> &text)
{
    return text ? std::optional<QString>(withoutKeys(*text)) : std::nullopt;
}

// The first non-empty line, trimmed, at most 70 characters ("…" at the end when cut).
std::optional<QString> shortErrorLine(const std::optional<QString> &text);

// An error text of more than 4000 characters (user-perceived) becomes its
// first 4000 followed by " …".
QString cutErrorText(const QString &text);
