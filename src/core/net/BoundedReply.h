#pragma once

#include <QByteArray>
#include <qcoro/qcorotask.h>

class QNetworkReply;

// The body of a reply read up to a limit. The reply's own buffer is kept
// small, so the network layer stops reading from the peer while the body
// waits for us, and a body beyond the limit is never read further: a peer
// cannot push more than the limit (and a socket's buffers) into memory.
struct BoundedReply {
    QByteArray body;
    bool tooLarge = false;  // the announced length or the bytes passed the limit; the reply is aborted

    // Reads the reply until it finished. The caller keeps the reply (its
    // status and error stay readable) and deletes it.
    static QCoro::Task<BoundedReply> read(QNetworkReply *reply, qint64 limit);
};
