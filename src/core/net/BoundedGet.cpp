/*
 * Sends one GET through the shared manager, reads it with BoundedReply::read under a byte limit
 * and sorts the result into one of five outcomes. When a stopper is given, its destruction posts
 * an abort of the reply to the event loop. A shared flag records that the abort came from here, so
 * the outcome reads stopped instead of timedOut.
 */
#include "core/net/BoundedGet.h"

#include "core/net/BoundedReply.h"
#include "core/net/Network.h"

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
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(Network::shared().get(request),
                                                                     [](QNetworkReply *r) { r->deleteLater(); });

    auto stopped = std::make_shared<bool>(false);
    if (stopper) {
        // Queued: the awaiting code resumes after the stopper's owner has gone,
        // never inside its destructor.
        QPointer<QNetworkReply> weak(reply.get());
        QObject::connect(stopper, &QObject::destroyed, reply.get(), [weak, stopped] {
            // This check skips a reply that is already done. The queued lambda checks again,
            // because the reply may finish or be gone before it runs.
            if (!weak || weak->isFinished())
                return;
            QMetaObject::invokeMethod(
                weak.data(),
                [weak, stopped] {
                    if (weak && !weak->isFinished()) {
                        *stopped = true;
                        weak->abort();
                    }
                },
                Qt::QueuedConnection);
        });
    }

    BoundedReply read = co_await BoundedReply::read(reply.get(), maxBytes);
    // Both our own abort and the abort for size end in OperationCanceledError, so stopped and
    // tooLarge are tested before the time-out case.
    if (*stopped) {
        answer.outcome = Answer::Outcome::stopped;
    } else if (read.tooLarge) {
        answer.outcome = Answer::Outcome::tooLarge;
    } else if (read.error == QNetworkReply::OperationCanceledError || read.error == QNetworkReply::TimeoutError) {
        answer.outcome = Answer::Outcome::timedOut;
        answer.errorText = read.errorText;
    } else if (read.status != 0 && (read.error == QNetworkReply::NoError || int(read.error) >= 200)) {
        // HTTP-level errors (404, 500, …) still carry an answer.
        answer.outcome = Answer::Outcome::answered;
        // Qt's error codes from 200 up are content, protocol and server errors, which come with an
        // HTTP status. Transport errors below 200 fall through to failed.
        answer.status = read.status;
        answer.body = std::move(read.body);
    } else {
        answer.outcome = Answer::Outcome::failed;
        answer.errorText = read.errorText;
    }
    co_return answer;
}

} // namespace BoundedGet
