#pragma once

#include "core/api/media/MediaDispatch.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/gateway/RequestContext.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class JobStore;

// POST /image/generate and /v1/images/generations: checks the body, resolves
// role and engine (or forwards the request along the role's fallbacks), queues
// one image job per image with its reference images and answers with the
// pictures as Base64 or download links.
namespace ImageRoute {

// Throws ApiError for a refused request; the dispatcher makes it the answer.
QCoro::Task<HttpResponse> runImageRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                        RequestContext context, MediaDispatch::Walk walk);

// "BREITExHOEHE" (any case, empty pieces between "x" dropped, pieces that are
// no decimal integer dropped); nullopt unless exactly two numbers remain.
std::optional<std::pair<qint64, qint64>> parseSize(const QString &text);

// The file extension of an image by its first bytes: "jpg", "png" or "webp" ("png" when unknown).
QString referenceExtension(const QByteArray &bytes);

}  // namespace ImageRoute
