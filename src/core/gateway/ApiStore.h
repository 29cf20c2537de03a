#pragma once

#include "core/gateway/RequestContext.h"
#include "core/net/HttpResponse.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

class RequestLog;

// The request log as the routes write it: one line per request, refusals merged.
// The routes write to the context's log; the dispatcher logs a refused key to
// the log it holds.
namespace ApiStore {

// Appends the request's line (the context's, with client, kind, detail and
// status) to the context's request log; a null id without one.
QUuid logRequest(const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context);

// A refused request's merged refusal line (RequestLog::logRejection), with
// the answer's status and error text.
void logRejection(RequestLog *log, const QString &client, const QString &reason, const QString &detail,
                  const std::optional<QString> &userAgent, const HttpResponse &answer);
// Ends the line `entry` of the context's request log.
void finishRequest(const RequestContext &context, const QUuid &entry, int status, const std::optional<QString> &note);

} // namespace ApiStore
