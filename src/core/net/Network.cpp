#include "core/net/Network.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace Network {

QNetworkAccessManager &shared()
{
    // One per thread (a manager belongs to the thread that made it); replies
    // are deleted by their readers.
    static thread_local QNetworkAccessManager *manager = [] {
        auto *made = new QNetworkAccessManager();
        made->setAutoDeleteReplies(false);
        return made;
    }();
    return *manager;
}

QCoro::Task<BoundedReply> sendBounded(QNetworkRequest request, std::optional<QByteArray> postBody, qint64 maxBytes)
{
    QNetworkReply *reply = postBody ? shared().post(request, *postBody) : shared().get(request);
    // Shared with the handlers, which the reply may call after this frame moved on.
    const auto overflow = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, overflow, maxBytes](qint64 received, qint64 total) {
                         if (!*overflow && (received > maxBytes || total > maxBytes)) {
                             *overflow = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, overflow, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!*overflow && length.isValid() && length.toLongLong() > maxBytes) {
            *overflow = true;
            reply->abort();
        }
    });
    if (!reply->isFinished())
        co_await reply;
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();
    BoundedReply answer;
    if (*overflow) {
        answer.tooLarge = true;
        co_return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        answer.error = reply->errorString();
        co_return answer;
    }
    answer.status = status.toInt();
    answer.body = reply->readAll();
    if (answer.body.size() > maxBytes) {
        answer.body.clear();
        answer.tooLarge = true;
    }
    co_return answer;
}

} // namespace Network
