#pragma once

#include "core/gateway/RequestContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <string_view>
#include <qcoro/qcorotask.h>

class JobStore;
struct Engine;
struct HttpRequest;
struct HttpResponse;

// Small helpers the routes share.

// The answer of a GET on an engine: status 0 and `error` set when nothing
// came back (a bad address, a refused connection, a time-out).
struct EngineFetch {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QString> error;
    bool badURL = false;
    bool tooLarge = false;  // the body passed the limit; reading stopped, body empty
};
// GET on the engine's trimmed base address followed by `path` (beginning with
// "/"), with the engine's own headers and a 30 s time-out; only http and https.
// The body is read up to `maxBytes`; a redirect is not followed. `headers`
// holds the answer headers of the names asked for that were sent.
QCoro::Task<EngineFetch> fetchFromEngine(QString path, Engine engine, qint64 maxBytes,
                                         QList<QByteArray> headerNames = {});

// The download link of a result file: "http://" + the request's host (else
// "localhost:" + the port) + "/files/" + the file's path below the image
// folder, else below the audio folder, else its bare name, percent-encoded.
QString fileDownloadURL(const QString &filePath, const HttpRequest &request);

// " · " + the engine's name (its id when no engine has it) + ": " + the model.
QString engineModelSuffix(const QString &engineID, const std::optional<QString> &model);

// Removes the file or folder at the path; the file system's error text when
// that fails (a missing file counts as a failure), nullopt on success.
std::optional<QString> removeTemporaryFile(const QString &path);

// True when the UTF-8 bytes of `text` stand in `bytes` at `offset` (a
// negative offset never matches).
bool bytesMatch(const QString &text, qsizetype offset, const QByteArray &bytes);

// Whether a job's status, as a Tessro's ticket routes give it, says the job
// has ended and its answer is there: "finished", "failed" or "cancelled".
inline bool isEndedJobStatus(std::string_view status)
{
    return status == "finished" || status == "failed" || status == "cancelled";
}

// 508: the role points at another Tessro, but the request came from one (it
// would run in a circle).
HttpResponse loopGuardResponse(const QString &roleName, const Engine &engine);
