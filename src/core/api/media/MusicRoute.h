#pragma once

#include "core/api/media/MediaDispatch.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/gateway/RequestContext.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class JobStore;

// POST /music/generate and /v1/audio/music: checks the body, resolves the role
// (or forwards the request along its fallbacks), has the fast text role write
// an English caption, queues one music job and answers with the audio file,
// the caption and the notice.
namespace MusicRoute {

// Throws ApiError for a refused request; the dispatcher makes it the answer.
QCoro::Task<HttpResponse> runMusicRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                        RequestContext context, MediaDispatch::Walk walk);

// A text as a header value may carry it: Unicode scalars 32 to 126 only (no
// control character, tab included, no DEL, nothing beyond ASCII), in order,
// cut to 2048 characters.
QString asciiHeaderValue(const QString &text);

}  // namespace MusicRoute
