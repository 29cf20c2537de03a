#include "core/net/BoundedReply.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

QCoro::Task<BoundedReply> BoundedReply::read(QNetworkReply *reply, qint64 limit)
{
    // Shared with the handlers, which end with the guard below.
    auto result = std::make_shared<BoundedReply>();
    QPointer<QNetworkReply> watched(reply);
    reply->setReadBufferSize(std::min<qint64>(limit + 1, 1024 * 1024));
    auto take = [result, watched, limit] {
        if (!watched || result->tooLarge)
            return;
        result->body += watched->readAll();
        if (result->body.size() > limit) {
            result->tooLarge = true;
            result->body.clear();
            watched->abort();
        }
    };
    auto checkLength = [result, watched, limit] {
        if (!watched || result->tooLarge)
            return;
        const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            result->tooLarge = true;
            watched->abort();
        }
    };
    {
        QObject guard;  // ends the connections with this scope
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &guard, checkLength);
        QObject::connect(reply, &QNetworkReply::readyRead, &guard, take);
        checkLength();
        take();
        if (watched && !watched->isFinished())
            co_await watched.data();
        take();
    }
    co_return *result;
}
