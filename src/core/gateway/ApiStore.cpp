/*
 * Thin writers to the request log; each does nothing when no log is present.
 */
#include "core/gateway/ApiStore.h"

#include "core/service/RequestLog.h"

namespace ApiStore {

void logRejection(RequestLog *log, const QString &client, const QString &reason, const QString &detail,
                  const std::optional<QString> &userAgent, const HttpResponse &answer)
{
    // A streamed answer's body is not read for an error text.
    if (log)
        log->logRejection(client, reason, detail, userAgent, answer.status,
                          answer.stream ? std::nullopt : errorMessageFromJSON(answer.body));
}

QUuid logRequest(const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context)
{
    if (!context.requestLog)
        return {};
    // Starts from the context's prepared line, so its metadata carries over; the id is what
    // beginLine gives back.
    LogEntry line = context.log;
    line.client = client;
    line.kind = kind;
    line.detail = detail;
    line.status = status;
    return context.beginLine(std::move(line));
}

void finishRequest(const RequestContext &context, const QUuid &entry, int status, const std::optional<QString> &note)
{
    // Without a log there is no line to finish, so the call is dropped.
    if (context.requestLog)
        context.requestLog->finishRequest(entry, status, note);
}

} // namespace ApiStore
