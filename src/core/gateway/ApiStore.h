#pragma once

#include "core/gateway/RequestContext.h"
#include "core/net/HttpResponse.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;

// The request log as the routes write it: one line per request, refusals merged.
// The routes write to the context's log; the forms with a store are the
// dispatcher's and the route table's, which reach the log through the store.
namespace ApiStore {

// Appends the request's line (the context's, with client, kind, detail and
// status) to the context's request log; a null id without one.
QUuid logRequest(const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context);

void logRejection(JobStore *store, const QString &client, const QString &reason, const QString &detail,
                  const std::optional<QString> &userAgent);
// Appends the request's line (the context's, with client, kind, detail and status).
QUuid logRequest(JobStore *store, const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context);
void finishRequest(JobStore *store, const QUuid &entry, int status, const std::optional<QString> &note);

} // namespace ApiStore
