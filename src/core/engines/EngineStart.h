#pragma once

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// The one start of an engine program under way: every caller that comes while
// it runs awaits the same outcome. Main thread only.
struct EngineStart {
    bool done = false;
    bool cancelled = false;
    std::optional<QString> error;
    QList<std::coroutine_handle<>> waiters;

    // Await it as a named variable: see "Named awaits" in docs/decisions/runtime.md.
    struct Awaiter {
        std::shared_ptr<EngineStart> start;
        bool await_ready() const { return start->done; }
        void await_suspend(std::coroutine_handle<> handle) { start->waiters << handle; }
        void await_resume() const {}
    };

    // Ends the start (the first call counts) and resumes the waiters from the
    // event loop, never inside the caller.
    void finish(std::optional<QString> failure, bool wasCancelled = false)
    {
        if (done)
            return;
        done = true;
        cancelled = wasCancelled;
        error = std::move(failure);
        for (auto handle : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};
