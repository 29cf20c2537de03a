// The package download with progress and cancel, and the package digest.
#include "core/kit/UpdateManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

namespace {

// What the download's signal handlers learn while the body arrives.
struct DownloadProgress {
    QFile file;
    // limit is the most bytes accepted; received counts the bytes of a 200 answer, including the
    // chunk that first passes the limit.
    qint64 limit = 0;
    qint64 received = 0;
    bool tooLarge = false;
    // Set once an abort is queued; from then on stop() does nothing and no further chunk is
    // written.
    bool stopped = false;
    std::function<void(double)> progress;
    bool writeFailed = false;
    QString writeError;
};

} // namespace

QCoro::Task<std::optional<KitFailure>> UpdateManager::download(const QUrl &source, const QString &destination,
                                                                qint64 limit)
{
    // The coroutine owns the shared state; the signal handlers keep only a weak_ptr, so a signal
    // arriving after the coroutine ended finds nothing and returns.
    auto progress = std::make_shared<DownloadProgress>();
    progress->limit = limit;
    progress->progress = [self = QPointer<UpdateManager>(this)](double f) {
        if (self)
            self->applyProgress(f);
    };
    progress->file.setFileName(destination);
    // NewOnly makes an existing file at destination fail the download instead of being
    // overwritten.
    if (!progress->file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        co_return KitFailure::platform(progress->file.errorString());

    QNetworkRequest request(source);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QPointer<UpdateManager> self(this);
    QPointer<QNetworkReply> reply = m_network->get(request);
    // Remembered so that cancelDownload() can abort this reply; it is cleared afterwards only if
    // it still points to this reply.
    m_downloadReply = reply;
    QNetworkReply *r = reply.data();
    const std::weak_ptr<DownloadProgress> weak = progress;
    // Aborting from inside the reply's own signal handlers confuses it: the
    // abort is queued, and nothing more is written once it is decided.
    auto stop = [r, weak](bool tooLarge) {
        auto p = weak.lock();
        if (!p || p->stopped)
            return;
        p->stopped = true;
        p->tooLarge = tooLarge;
        QTimer::singleShot(0, r, [r] { r->abort(); });
    };
    // A 200 answer that announces a Content-Length above the limit is stopped before any body is
    // written, and ends as damaged.
    connect(r, &QNetworkReply::metaDataChanged, r, [r, weak, stop] {
        auto p = weak.lock();
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (p && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 && length.isValid()
            && length.toLongLong() > p->limit)
            stop(true);
    });
    connect(r, &QNetworkReply::readyRead, r, [r, weak, stop] {
        auto p = weak.lock();
        if (!p)
            return;
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200 || p->stopped) {
            r->readAll(); // an error page is not the package
            return;
        }
        const QByteArray chunk = r->readAll();
        p->received += chunk.size();
        // The limit applies to the running total before writing. With limit 1000, after 900 bytes
        // a 200-byte chunk makes 1100 and stops the download, so only the 900 bytes stay in the
        // file.
        if (p->received > p->limit) {
            stop(true);
            return;
        }
        if (p->file.write(chunk) != chunk.size()) {
            p->writeFailed = true;
            p->writeError = p->file.errorString();
            stop(false);
            return;
        }
        // The reply's own progress signal is throttled and may stay silent
        // while a body stalls: the fraction follows every arrival instead.
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        // Without a usable Content-Length, the limit serves as the whole: with limit 1000 and 250
        // bytes received, the fraction is 0.25. It is clamped to 0..1.
        const qint64 whole = length.isValid() && length.toLongLong() > 0 ? length.toLongLong() : p->limit;
        if (whole > 0 && p->progress)
            p->progress(std::clamp(double(p->received) / double(whole), 0.0, 1.0));
    });
    co_await qCoro(r).waitForFinished();
    if (!self || !reply)
        co_return KitFailure::platform(QStringLiteral("cancelled"));
    if (m_downloadReply == reply)
        m_downloadReply.clear();
    reply->deleteLater();
    if (!progress->stopped && reply->bytesAvailable() > 0) {
        // Bytes that came with the finish signal.
        const QByteArray rest = reply->readAll();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            progress->received += rest.size();
            if (progress->received > limit)
                progress->tooLarge = true;
            else if (progress->file.write(rest) != rest.size()) {
                progress->writeFailed = true;
                progress->writeError = progress->file.errorString();
            }
        }
    }
    // Outcomes are taken in order: too large, write error, HTTP status, transport error, missing
    // status, flush. After stop() queues an abort, the result is therefore damaged or the write
    // error, not the abort's cancellation. A cancelDownload() abort surfaces as a transport error.
    const bool flushed = progress->file.flush();
    progress->file.close();
    if (progress->tooLarge)
        co_return KitFailure(UpdateError::damaged());
    if (progress->writeFailed)
        co_return KitFailure::platform(progress->writeError);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        co_return KitFailure(UpdateError::server(QStringLiteral("HTTP ") + QString::number(status.toInt())));
    if (reply->error() != QNetworkReply::NoError)
        co_return KitFailure::platform(reply->errorString());
    if (!status.isValid())
        co_return KitFailure(UpdateError::server(QStringLiteral("HTTP 0")));
    if (!flushed)
        co_return KitFailure::platform(progress->file.errorString());
    co_return std::nullopt;
}

void UpdateManager::cancelDownload()
{
    if (m_downloadReply)
        m_downloadReply->abort();
}

void UpdateManager::applyProgress(double fraction)
{
    // A report that arrives once the download has ended, for example after installing began, is
    // ignored, so it cannot pull the state back to downloading.
    if (m_state.kind != State::downloading)
        return;
    setState(State::downloadingAt(fraction));
}

std::optional<QString> UpdateManager::verifyDownload(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        // An empty read ends the loop; the file's error state then tells a read failure apart from
        // the end of the file.
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                if (error)
                    *error = file.errorString();
                return std::nullopt;
            }
            break;
        }
        hash.addData(chunk);
    }
    // toHex gives lower-case digits, which install() compares with the manifest's digest after
    // lowering it.
    return QString::fromLatin1(hash.result().toHex());
}
