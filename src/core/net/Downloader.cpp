/*
 * Downloads one web address into a file through a QSaveFile, so the destination is replaced only
 * by QSaveFile::commit(). Reply data is written as it arrives. Progress is forwarded, and the
 * token's cancel aborts the reply. After the reply finishes, the outcome is checked in this order:
 * cancellation, write error, leftover bytes, HTTP status, transport error, length. Any failure
 * removes the destination before throwing.
 */
#include "core/net/Downloader.h"

#include "core/net/Network.h"
#include "core/platform/CancelToken.h"
#include "core/platform/SetupTools.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>

using SetupTools::SetupError;

namespace Downloader {

namespace {

QString failedText(const QUrl &source, const QString &reason)
{
    return QStringLiteral("Der Download von ") + source.toDisplayString() + QStringLiteral(" scheiterte: ") + reason;
}

} // namespace

QCoro::Task<QString> download(QUrl source, QString destination, Progress progress, std::shared_ptr<CancelToken> token,
                              std::optional<qint64> expectedSize)
{
    if (!token)
        token = CancelToken::make();
    token->check();
    if (!Network::isWebAddress(source)) {
        // The destination is removed even when it held a file before the call, so a rejected
        // address leaves no file there either.
        QFile::remove(destination);
        throw SetupError(failedText(source, QStringLiteral("keine Web-Adresse.")));
    }
    auto out = std::make_unique<QSaveFile>(destination);
    if (!out->open(QIODevice::WriteOnly)) {
        QFile::remove(destination);
        throw SetupError(destination + QStringLiteral(" lässt sich nicht schreiben: ") + out->errorString());
    }

    QNetworkRequest request(source);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);  // without progress for a minute
    QNetworkReply *reply = Network::shared().get(request);
    QPointer<QNetworkReply> guard(reply);
    qint64 written = 0;
    QString writeError;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
        const QByteArray data = reply->readAll();
        // After a failed write, incoming data is still read and dropped, so the reply does not
        // keep buffering it until the abort takes effect.
        if (!writeError.isEmpty())
            return;
        if (out->write(data) != data.size()) {
            writeError = destination + QStringLiteral(" lässt sich nicht schreiben: ") + out->errorString();
            reply->abort();
            return;
        }
        written += data.size();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [progress](qint64 received, qint64 total) {
        if (progress && total > 0)
            progress(double(received) / double(total));
    });
    // The subscription lives only while the reply runs; resetting it once the reply has finished
    // keeps a later cancel from reaching a reply that is about to be deleted.
    CancelToken::Subscription aborts = token->onCancel(reply, [reply] { reply->abort(); });
    if (!reply->isFinished())
        co_await reply;
    aborts.reset();
    // No lambda that captures this frame's locals by reference runs after the function moves on.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();

    auto fail = [&](const QString &text) {
        out->cancelWriting();
        out.reset();
        QFile::remove(destination);
        throw SetupError(text);
    };
    // Cancellation is checked first because aborting the reply also leaves a network error; the
    // caller gets Cancelled, not a SetupError.
    if (token->isCancelled()) {
        out->cancelWriting();
        out.reset();
        QFile::remove(destination);
        throw SetupTools::Cancelled();
    }
    if (!writeError.isEmpty())
        fail(writeError);
    // deleteLater only takes effect in the event loop, so the reply can still be read here.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) {
        if (out->write(rest) != rest.size())
            fail(destination + QStringLiteral(" lässt sich nicht schreiben: ") + out->errorString());
        written += rest.size();
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status at all means no HTTP answer arrived, so the transport error text is reported.
    if (!status.isValid())
        fail(failedText(source, reply->errorString()));
    if (status.toInt() < 200 || status.toInt() > 299)
        fail(failedText(source, QStringLiteral("HTTP ") + QString::number(status.toInt()) + u'.'));
    if (reply->error() != QNetworkReply::NoError)
        fail(failedText(source, reply->errorString()));
    // With expectedSize 1000 and 998 bytes written, this fails with "998 statt 1000 Bytes"; an
    // expectedSize of 0 or less turns the check off.
    if (expectedSize && *expectedSize > 0 && written != *expectedSize)
        fail(QStringLiteral("Der Download von ") + source.toDisplayString() + QStringLiteral(" ist unvollständig (")
             + QString::number(written) + QStringLiteral(" statt ") + QString::number(*expectedSize)
             + QStringLiteral(" Bytes)."));
    // Only commit replaces the destination with the received bytes.
    if (!out->commit()) {
        const QString reason = out->errorString();
        out.reset();
        QFile::remove(destination);
        throw SetupError(destination + QStringLiteral(" lässt sich nicht ablegen: ") + reason);
    }
    co_return destination;
}

} // namespace Downloader
