#pragma once

// Internals shared by the JobStore sources: suspended callers and the log writer.

#include "core/service/JobStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QThreadPool>

// A caller suspended in the store until a value arrives. Resumed exactly once,
// on the next turn of the event loop (never inside the store's own call).
template <typename T>
struct JobStore::Waiting {
    std::optional<T> value;
    std::coroutine_handle<> handle;

    void resume(T result)
    {
        if (value)
            return;
        value = std::move(result);
        if (handle) {
            const std::coroutine_handle<> h = std::exchange(handle, {});
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }
};

template <typename T>
struct JobStore::Awaiter {
    std::shared_ptr<Waiting<T>> waiting;
    bool await_ready() const noexcept { return waiting->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { waiting->handle = h; }
    T await_resume() { return std::move(*waiting->value); }
};

struct JobStore::SlotWaiter {
    TextWaiter info;
    std::shared_ptr<Waiting<TextSlot>> waiting = std::make_shared<Waiting<TextSlot>>();
};

// The one writer of api-log.json. Background writes run one at a time on a
// pool of one thread; every write carries a generation and a write older than
// the newest one already written is skipped, so the synchronous save at quit
// can never be overtaken by an older background write.
class JobStore::LogWriter {
public:
    LogWriter() { m_pool.setMaxThreadCount(1); }
    ~LogWriter() { m_pool.waitForDone(); }

    void write(QList<LogEntry> snapshot, bool sync);
    void waitForDone() { m_pool.waitForDone(); }
    int writes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_writes;
    }

private:
    void writeNow(const QList<LogEntry> &snapshot, quint64 generation);

    mutable QMutex m_mutex;
    quint64 m_generation = 0;  // guarded by m_mutex
    quint64 m_written = 0;     // newest generation on disk
    int m_writes = 0;
    QThreadPool m_pool;
};
