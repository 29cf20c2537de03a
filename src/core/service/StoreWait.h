#pragma once

// A caller suspended in a store piece until a value arrives, shared by the
// job waits of the store and the text slot waits.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace StoreWait {

// Resumed exactly once, on the next turn of the event loop (never inside the
// piece's own call).
template <typename T>
struct Waiting {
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
struct Awaiter {
    std::shared_ptr<Waiting<T>> waiting;
    bool await_ready() const noexcept { return waiting->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { waiting->handle = h; }
    T await_resume() { return std::move(*waiting->value); }
};

} // namespace StoreWait
