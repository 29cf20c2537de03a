#include "core/net/BoundedGet.h"

#include "core/net/Network.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace BoundedGet {

QCoro::Task<Answer> get(QUrl url, int timeoutMs, qint64 maxBytes, QObject *stopper)
{
    Answer answer;
    if (!url.isValid()) {
        answer.errorText = QStringLiteral("ungültige Adresse");
        co_return answer;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = Network::shared().get(request);

    struct Reading {
        QByteArray body;
        bool tooLarge = false;
        bool stopped = false;
    };
    auto reading = std::make_shared<Reading>();
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, reading, maxBytes] {
        if (reading->tooLarge)
            return;
        reading->body += reply->readAll();
        if (reading->body.size() > maxBytes) {
            reading->tooLarge = true;
            reading->body.clear();
            reply->abort();
        }
    });
    if (stopper) {
        // Queued: the awaiting code resumes after the stopper's owner has gone,
        // never inside its destructor.
        QPointer<QNetworkReply> weak(reply);
        QObject::connect(stopper, &QObject::destroyed, reply, [weak, reading] {
            if (!weak || weak->isFinished())
                return;
            QMetaObject::invokeMethod(
                weak.data(),
                [weak, reading] {
                    if (weak && !weak->isFinished()) {
                        reading->stopped = true;
                        weak->abort();
                    }
                },
                Qt::QueuedConnection);
        });
    }

    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    if (!reading->tooLarge && !reading->stopped) {
        reading->body += reply->readAll();
        if (reading->body.size() > maxBytes)
            reading->tooLarge = true;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (reading->stopped) {
        answer.outcome = Answer::Outcome::stopped;
    } else if (reading->tooLarge) {
        answer.outcome = Answer::Outcome::tooLarge;
    } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        answer.outcome = Answer::Outcome::timedOut;
        answer.errorText = reply->errorString();
    } else if (status.isValid() && (error == QNetworkReply::NoError || int(error) >= 200)) {
        // HTTP-level errors (404, 500, …) still carry an answer.
        answer.outcome = Answer::Outcome::answered;
        answer.status = status.toInt();
        answer.body = std::move(reading->body);
    } else {
        answer.outcome = Answer::Outcome::failed;
        answer.errorText = reply->errorString();
    }
    co_return answer;
}

} // namespace BoundedGet
