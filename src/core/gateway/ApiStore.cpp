#include "core/gateway/ApiStore.h"

#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"

namespace ApiStore {

void logRejection(JobStore *store, const QString &client, const QString &reason, const QString &detail,
                  const std::optional<QString> &userAgent)
{
    if (store)
        store->requestLog().logRejection(client, reason, detail, userAgent);
}

namespace {

QUuid beginLine(RequestLog *log, const QString &client, const QString &kind, const QString &detail, int status,
                const RequestContext &context)
{
    if (!log)
        return {};
    LogEntry line = context.log;
    line.client = client;
    line.kind = kind;
    line.detail = detail;
    line.status = status;
    return log->beginRequest(std::move(line));
}

} // namespace

QUuid logRequest(const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context)
{
    return beginLine(context.requestLog, client, kind, detail, status, context);
}

QUuid logRequest(JobStore *store, const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context)
{
    return beginLine(store ? &store->requestLog() : nullptr, client, kind, detail, status, context);
}

void finishRequest(JobStore *store, const QUuid &entry, int status, const std::optional<QString> &note)
{
    if (store)
        store->requestLog().finishRequest(entry, status, note);
}

} // namespace ApiStore
