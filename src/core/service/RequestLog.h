#pragma once

#include "core/net/HttpResponse.h"
#include "core/service/JobStoreClock.h"
#include "core/service/LogEntry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// The request log of the service, bound to the main thread: one line per
// request, merged refusals, the caps on every text, content logging, the
// delayed save and the one serial writer of api-log.json. Every change to the
// log goes through this object.
class RequestLog : public QObject {
    Q_OBJECT
public:
    // Served requests keep the newest 1000 lines; refusals keep their own
    // newest 100 beside them, so refused requests never push out served ones.
    static constexpr int logLimit = 1000;
    static constexpr int refusalLimit = 100;

    // Loads api-log.json (an unreadable file is set aside; the log starts empty).
    explicit RequestLog(std::shared_ptr<StoreClock> clock = {}, QObject *parent = nullptr);
    ~RequestLog() override;

    static QString logFilePath();
    StoreClock &clock() const { return *m_clock; }

    const QList<LogEntry> &log() const { return m_log; }
    // When each caller was last seen, by the log's lines.
    const QHash<QString, QDateTime> &lastSeen() const { return m_lastSeen; }

    // Appends a line; `meta` is the request's metadata (none for the window's own requests).
    QUuid logRequest(const QString &client, const QString &kind, const QString &detail, int status,
                     const std::optional<LogMeta> &meta = std::nullopt);
    // Appends a line a route filled as a value (client, kind, detail, metadata,
    // role and model, texts): the one "started" change the live panel sees. The
    // line gets a fresh id and the log's time; its texts stay only while
    // `log.content` is on and `allowsContent`.
    QUuid beginRequest(LogEntry line, bool allowsContent = true);
    // Ends a line in one change: status, duration, the note after its detail,
    // the answer (under the content rule) and the error text.
    void commitRequest(const QUuid &id, int status, const std::optional<QString> &note,
                       const std::optional<QString> &answer, const std::optional<QString> &error,
                       bool allowsContent = true);
    // commitRequest with the status and note only.
    void finishRequest(const QUuid &id, int status, const std::optional<QString> &note = std::nullopt);
    void recordErrorText(const QString &requestID, const HttpResponse &response);
    // The error answer `response` of the request whose lines are `lines`: a
    // line it left open ends with the answer's status, and a failed line
    // without an error text gets the answer's. Other requests' lines, even of
    // the same request id, are left alone. Nothing for a success or a stream.
    void endLines(const QList<QUuid> &lines, const HttpResponse &response);
    // Appends the line of a request that was answered `response` before it
    // began one (a refusal on its way to its route): begun and ended in one
    // change, with the answer's status and error text.
    QUuid logAnswered(LogEntry line, const HttpResponse &response);
    void markRequestStarted(const QUuid &id);
    // Marks a waiting request's line as held back by its caller's pause.
    void markThrottled(const QUuid &id);
    // A request refused before any route did its work (a key missing, a head
    // that breaks the rules, a body too large, an unknown path, a full
    // service): a refusal line of `status` with the answer's `error` text, its
    // detail the reason and the request's method and path (either may be
    // empty). The same refusal again (client, detail, status and error) within
    // a minute of the newest such line counts on that line instead of adding
    // one, and refusals keep their own bound, so they never push served lines out.
    void logRejection(const QString &client, const QString &reason, const QString &requestText,
                      const std::optional<QString> &userAgent, int status = 401,
                      const std::optional<QString> &error = std::nullopt);
    void clearLog();
    void scheduleLogSave();
    bool isLogSavePending() const { return bool(m_logSaveTask); }
    void saveLog(bool sync);
    // Blocks until background writes of the log have ended (quit, tests).
    void waitForLogWrites();
    int logWriteCount() const;
    void loadLog();

Q_SIGNALS:
    void logChanged();
    void lastSeenChanged();

private:
    class LogWriter;

    static bool isRefusal(const LogEntry &entry);
    // Drops the oldest lines of the kinds that are over their bound.
    static void trimLines(QList<LogEntry> &lines);
    LogEntry *findLogEntry(const QUuid &id);
    // Appends a line and drops the oldest of its kind when that kind is over its bound.
    void appendLogEntry(LogEntry entry);
    // Takes a line out of the index of lines in progress.
    void closeLine(const LogEntry &line) { m_inProgress.remove(line.id); }
    // Numbers the lines anew, in their order (after a load).
    void renumberLines();
    void countRefusals();
    bool contentLoggingAllowed(bool metaAllowsContent) const;

    std::shared_ptr<StoreClock> m_clock;
    QList<LogEntry> m_log;
    // The number each line got as it came in, rising along m_log (one per line).
    QList<quint64> m_numbers;
    quint64 m_nextNumber = 0;
    // The numbers of the lines begun here and not yet ended: a line a request
    // looks up again is found without a scan of the log.
    QHash<QUuid, quint64> m_inProgress;
    qsizetype m_refusalLines = 0;  // the lines of m_log that are refusals
    QHash<QString, QDateTime> m_lastSeen;
    StoreClock::TimerHandle m_logSaveTask;
    std::shared_ptr<LogWriter> m_logWriter;
};
