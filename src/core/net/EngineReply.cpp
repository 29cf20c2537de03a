#include "core/net/EngineReply.h"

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
