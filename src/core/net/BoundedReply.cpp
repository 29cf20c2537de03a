/*
 * Reads a network reply into memory under a byte limit and aborts it once the announced length or
 * the received bytes pass that limit. Two handlers share one result: checkLength reacts to header
 * changes and take drains readyRead, and both stop once tooLarge is set. They are connected
 * through a local guard object, so they stop firing before status and error are copied out.
 */
#include "core/net/BoundedReply.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <memory>

QCoro::Task<BoundedReply> BoundedReply::read(QNetworkReply *reply, qint64 limit)
{
    // Shared with the handlers, which end with the guard below.
    auto result = std::make_shared<BoundedReply>();
    QPointer<QNetworkReply> watched(reply);
    // A buffer of limit + 1 bytes is enough to show that the limit was passed. Above 1 MiB it
    // stays at 1 MiB, so a large body is read in pieces.
    reply->setReadBufferSize(std::min<qint64>(limit + 1, 1024 * 1024));
    auto take = [result, watched, limit] {
        if (!watched || result->tooLarge)
            return;
        const QByteArray piece = watched->readAll();
        // Grown by doubling: an append outgrowing its room copies the whole body.
        if (result->body.size() + piece.size() > result->body.capacity())
            result->body.reserve(std::max(2 * result->body.capacity(), result->body.size() + piece.size()));
        result->body += piece;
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
        // Headers or data may have arrived before the connections were made, so both handlers run
        // once here by hand.
        checkLength();
        take();
        if (watched && !watched->isFinished())
            co_await watched.data();
        // A last drain after the reply finished takes whatever is still in its buffer.
        take();
    }
    if (watched) {
        const QVariant status = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result->status = status.isValid() ? status.toInt() : 0;
        result->error = watched->error();
        if (result->error != QNetworkReply::NoError)
            result->errorText = watched->errorString();
    }
    co_return *result;
}

QCoro::Task<BoundedReply> BoundedReply::send(QNetworkAccessManager &manager, QNetworkRequest request,
                                             std::optional<QByteArray> postBody, qint64 limit)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        postBody ? manager.post(request, *postBody) : manager.get(request), [](QNetworkReply *r) { r->deleteLater(); });
    co_return co_await read(reply.get(), limit);
}
