#pragma once

#include "core/api/ApiStatus.h"
#include "core/api/tickets/AsyncJobs.h"
#include "core/service/RequestContext.h"
#include "core/net/HttpResponse.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;
struct LogMeta;

// What the dispatcher asks of the job store, in one place.
namespace ApiStore {

void logRejection(JobStore *store, const QString &client, const QString &reason, const QString &detail,
                  const std::optional<QString> &userAgent);
QUuid logRequest(JobStore *store, const QString &client, const QString &kind, const QString &detail, int status,
                 const RequestContext &context);
// The request's metadata as the log keeps it; none without metadata.
std::optional<LogMeta> logMetaOf(const RequestContext &context);
void finishRequest(JobStore *store, const QUuid &entry, int status, const std::optional<QString> &note);
void recordErrorText(JobStore *store, const QString &requestID, const HttpResponse &answer);

// The store's one ticket keeper, made on first use and owned by the store.
AsyncJobs *asyncJobs(JobStore *store);

// The figures of the status document (asks the image program for its memory).
QCoro::Task<ApiStatus::Figures> statusFigures(JobStore *store);

} // namespace ApiStore
