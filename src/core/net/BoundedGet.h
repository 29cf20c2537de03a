#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QObject;

// One GET through the thread's shared network access manager whose body is
// read only up to a limit. Used for small documents from outside (lists,
// search answers), where a larger body counts as a failed request.
namespace BoundedGet {

struct Answer {
    enum class Outcome {
        answered,  // an HTTP answer arrived whole (any status)
        failed,    // no answer: the transport failed
        timedOut,  // nothing moved for the time-out
        tooLarge,  // the body grew beyond the limit; reading stopped
        stopped,   // the stopper went away first
    };
    Outcome outcome = Outcome::failed;
    int status = 0;       // the HTTP status when answered
    QByteArray body;      // the whole body when answered
    QString errorText;    // the transport's description when failed
};

// GETs `url` with an inactivity time-out of `timeoutMs`, default cache policy,
// no extra headers, redirects followed while they stay as safe. Reading stops
// at more than `maxBytes`. The request is aborted once `stopper` (optional) is
// destroyed; the answer then comes back in a later pass of the event loop.
QCoro::Task<Answer> get(QUrl url, int timeoutMs, qint64 maxBytes, QObject *stopper = nullptr);

} // namespace BoundedGet
