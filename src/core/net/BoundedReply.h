#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkRequest;

// The body of a reply read up to a limit. The reply's own buffer is kept
// small, so the network layer stops reading from the peer while the body
// waits for us, and a body beyond the limit is never read further: a peer
// cannot push more than the limit (and a socket's buffers) into memory.
struct BoundedReply {
    QByteArray body;
    bool tooLarge = false;  // the announced length or the bytes passed the limit; the reply is aborted; body is empty
    int status = 0;         // the HTTP status; 0 when no HTTP answer came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;  // how the transfer ended
    QString errorText;      // the reply's own text for `error`

    // Reads the reply until it finished. The caller keeps the reply and deletes it.
    static QCoro::Task<BoundedReply> read(QNetworkReply *reply, qint64 limit);

    // GET (no post body) or POST through `manager`, read as read() does; the
    // reply is deleted afterwards.
    static QCoro::Task<BoundedReply> send(QNetworkAccessManager &manager, QNetworkRequest request,
                                          std::optional<QByteArray> postBody, qint64 limit);
};
