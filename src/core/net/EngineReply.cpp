#include "core/net/EngineReply.h"

#include <algorithm>

EngineReply::~EngineReply()
{
    // A reply deleted under a waiting coroutine resumes it once QObject's
    // destructor has set every QPointer to the reply to null. The notice is
    // connected only here: a reply that is not deleted under a waiter makes none.
    if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        connect(this, &QObject::destroyed, [waiter] { waiter.resume(); });
}

void EngineReply::resumeOnChange(std::coroutine_handle<> waiter, bool head)
{
    m_waiter = waiter;
    m_waitsForHead = head;
}

void EngineReply::resume(bool headEvent, bool dataEvent)
{
    if (!m_waiter)
        return;
    if ((m_waitsForHead && !headEvent) || (!m_waitsForHead && !dataEvent))
        return;
    std::exchange(m_waiter, {}).resume();
}

void EngineReply::notifyHead()
{
    emit headReady();
    resume(true, false);
}

void EngineReply::notifyData()
{
    emit readyRead();
    resume(false, true);
}

void EngineReply::notifyFinished()
{
    emit finished();
    resume(true, true);
}

QCoro::Task<bool> readBoundedBody(QPointer<EngineReply> reply, qint64 limit, QByteArray *out)
{
    bool lengthChecked = false;
    while (reply) {
        if (!lengthChecked && reply->hasStatus()) {
            lengthChecked = true;
            bool ok = false;
            const qint64 announced = reply->header("Content-Length").trimmed().toLongLong(&ok);
            if (ok && announced > limit) {
                reply->abort();
                co_return false;
            }
        }
        if (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->readAll();
            if (out->isEmpty()) {
                *out = piece;  // the first piece is shared, not copied (often the whole body)
            } else {
                // Grown by doubling: an append at the end copies the whole body each
                // time it outgrows its room (quadratic over a 64 MiB body).
                if (out->size() + piece.size() > out->capacity())
                    out->reserve(std::max(2 * out->capacity(), out->size() + piece.size()));
                out->append(piece);
            }
            if (out->size() > limit) {
                reply->abort();
                out->clear();
                out->squeeze();
                co_return false;
            }
            continue;
        }
        if (reply->isFinished())
            break;
        EngineReplyEvent event{reply, false};
        co_await event;
    }
    co_return true;
}
