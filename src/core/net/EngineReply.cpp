#include "core/net/EngineReply.h"

#include <algorithm>

void EngineReply::resumeOnChange(std::coroutine_handle<> waiter, bool head)
{
    if (!m_waiter) {
        m_waiter = std::make_shared<Waiter>();
        // A reply deleted under a waiting coroutine resumes it; by then
        // every QPointer to the reply reads null.
        connect(this, &QObject::destroyed, [waiter = m_waiter] {
            if (auto handle = std::exchange(waiter->handle, {}))
                handle.resume();
        });
    }
    m_waiter->handle = waiter;
    m_waiter->head = head;
}

void EngineReply::resume(bool headEvent, bool dataEvent)
{
    if (!m_waiter || !m_waiter->handle)
        return;
    if ((m_waiter->head && !headEvent) || (!m_waiter->head && !dataEvent))
        return;
    std::exchange(m_waiter->handle, {}).resume();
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
            // Grown by doubling: an append at the end copies the whole body each
            // time it outgrows its room (quadratic over a 64 MiB body).
            if (out->size() + piece.size() > out->capacity())
                out->reserve(std::max(2 * out->capacity(), out->size() + piece.size()));
            out->append(piece);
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
