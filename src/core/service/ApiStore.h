#pragma once

#include "core/service/RequestContext.h"
#include "core/net/HttpResponse.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;
struct LogMeta;

// The request log as the routes write it: one line per request, refusals merged.
namespace ApiStore {

void logRejection(JobStore *store, const QString &client, const QString &reason, const QString &detail,
                  const std::optional<QString> &userAgent);
QUuid logRequest(JobStore *store, const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context);
// The request's metadata as the log keeps it; none without metadata.
std::optional<LogMeta> logMetaOf(const RequestContext &context);
void finishRequest(JobStore *store, const QUuid &entry, int status, const std::optional<QString> &note);
void recordErrorText(JobStore *store, const QString &requestID, const HttpResponse &answer);

} // namespace ApiStore
