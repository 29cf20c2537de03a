#include "core/gateway/RequestContext.h"

void RequestContext::authorise(const QString &caller, ApiMeta metadata)
{
    log.client = caller;
    log.requestID = metadata.requestID;
    log.address = metadata.address;
    log.purpose = metadata.purpose;
    log.label = metadata.label;
    log.priority = metadata.priority;
    log.userAgent = metadata.userAgent;
    meta = std::move(metadata);
}
