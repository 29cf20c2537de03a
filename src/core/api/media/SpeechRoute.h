#pragma once

#include "core/api/media/MediaDispatch.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/gateway/RequestContext.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

class JobStore;

// POST /speech/generate and /v1/audio/speech: checks the body, resolves role
// and engine (or forwards the request along the role's fallbacks), queues one
// speech job and answers with the audio file and its length.
namespace SpeechRoute {

// Throws ApiError for a refused request; the dispatcher makes it the answer.
QCoro::Task<HttpResponse> runSpeechRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                         RequestContext context, MediaDispatch::Walk walk);

// The language of a text to be read aloud: the recognizer's confident guess,
// else the setting "speech.language", else "de".
QString speechLanguageCode(const QString &text);

// Waits for a queued speech or music job, closes its log line and answers
// with the file ("X-Audio-Seconds", and "X-Seed" for music). Throws ApiError:
// 500 when the job failed (499 when its ticket was cancelled meanwhile), 503
// when the store went.
QCoro::Task<HttpResponse> awaitJobAnswer(QUuid job, QUuid entry, QPointer<JobStore> store, RequestContext context);

}  // namespace SpeechRoute
