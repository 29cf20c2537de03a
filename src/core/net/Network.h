#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace Network {

// The one network access manager of the main thread: every https engine
// request, download and probe of the process goes through it, so connections
// and TLS sessions are shared.
QNetworkAccessManager &shared();

// The answer of one request whose body is read only up to a limit.
struct BoundedReply {
    int status = 0;         // 0 when no HTTP answer came
    QByteArray body;        // empty when tooLarge
    bool tooLarge = false;  // the announced or received body passed the limit; the transfer was ended
    QString error;          // the transport failure's text when status is 0
};

// GET (no post body) or POST through the shared manager. A body that is
// announced or arrives larger than `maxBytes` ends the transfer at once.
QCoro::Task<BoundedReply> sendBounded(QNetworkRequest request, std::optional<QByteArray> postBody, qint64 maxBytes);

} // namespace Network
