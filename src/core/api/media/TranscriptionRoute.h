#pragma once

#include "core/api/media/MediaDispatch.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/gateway/RequestContext.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class JobStore;

// POST /speech/recognize and /v1/audio/transcriptions: a recording sent as a
// multipart file "file" or as Base64 JSON "audio" goes to the local audio
// service through a private temporary file, and comes back as text or JSON.
namespace TranscriptionRoute {

// Throws ApiError for a refused request; the dispatcher makes it the answer.
QCoro::Task<HttpResponse> runTranscriptionRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                                RequestContext context, MediaDispatch::Walk walk);

// The extension of a recording by its first bytes: "wav", "flac", "ogg", "m4a", else "mp3".
QString sniffAudioFormat(const QByteArray &data);

// The client's filename as the temporary file may carry it: its last path
// component without "/", "\" and control characters, cut to 100 characters
// (and to what a file name can hold) keeping the extension; "audio" when
// nothing is left.
QString safeFileName(const QString &filename);

}  // namespace TranscriptionRoute
