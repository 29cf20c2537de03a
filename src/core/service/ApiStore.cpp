/*
 * Routes the request log's entries from the API routes to a JobStore. Each call does nothing when
 * the store pointer is null, and logRequest then returns a null QUuid. logMetaOf copies the fields
 * that the log keeps from the context's ApiMeta into a LogMeta.
 */
#include "core/service/ApiStore.h"

#include "core/service/JobStore.h"

namespace ApiStore {

std::optional<LogMeta> logMetaOf(const RequestContext &context)
{
    // A context without ApiMeta gives no metadata. The forwarded headers and the maximum wait are
    // not copied into the log entry.
    const ApiMeta *meta = context.apiMeta();
    if (!meta)
        return std::nullopt;
    LogMeta out;
    out.requestID = meta->requestID;
    out.address = meta->address;
    out.purpose = meta->purpose;
    out.label = meta->label;
    out.priority = meta->priority;
    out.userAgent = meta->userAgent;
    out.allowsContent = meta->allowsContent;
    return out;
}

void logRejection(JobStore *store, const QString &client, const QString &reason, const QString &detail,
                  const std::optional<QString> &userAgent)
{
    if (store)
        store->logRejection(client, reason, detail, userAgent);
}

QUuid logRequest(JobStore *store, const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context)
{
    // The returned id is the handle that finishRequest later takes for this entry.
    return store ? store->logRequest(client, kind, detail, status, logMetaOf(context)) : QUuid();
}

void finishRequest(JobStore *store, const QUuid &entry, int status, const std::optional<QString> &note)
{
    if (store)
        store->finishRequest(entry, status, note);
}

void recordErrorText(JobStore *store, const QString &requestID, const HttpResponse &answer)
{
    if (store)
        store->recordErrorText(requestID, answer);
}

} // namespace ApiStore
