/*
 * Fills in a request context once its caller is known, and hands its log lines and relay marks to
 * the request log and text slots, which are held through guarded pointers that may be null.
 */
#include "core/gateway/RequestContext.h"

#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"

void RequestContext::authorise(const QString &caller, ApiMeta metadata)
{
    log.client = caller;
    log.requestID = metadata.requestID;
    log.address = metadata.address;
    log.purpose = metadata.purpose;
    log.label = metadata.label;
    log.priority = metadata.priority;
    log.userAgent = metadata.userAgent;
    // The log fields are copied first, because the move leaves metadata unusable.
    meta = std::move(metadata);
    // An existing list is kept, so copies that already share it keep seeing the same lines.
    if (!lines)
        lines = std::make_shared<QList<QUuid>>();
}

QUuid RequestContext::beginLine(LogEntry line, bool allowsContent) const
{
    if (!requestLog)
        return {};
    const QUuid id = requestLog->beginRequest(std::move(line), allowsContent);
    if (lines)
        lines->append(id);
    return id;
}

std::shared_ptr<void> RequestContext::markRelaying() const
{
    if (!meta || !textSlots)
        return nullptr;
    return textSlots->noteRelaying(meta->requestID);
}
