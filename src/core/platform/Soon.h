#pragma once

// A result that is usually there at once: either the value itself, or a task
// that gives it later. A step that waits only now and then (a large body read
// on a worker thread, a slot that is taken) returns one from a plain function
// and starts a coroutine only for the wait; awaiting a ready one costs no
// coroutine frame and no suspension. Await it like a task, by name ("Named
// awaits", docs/decisions/runtime.md):
//
//     Soon<bool> scan = Offload::ifLarge(body, work);
//     if (co_await std::move(scan)) …
//
// A plain function that returns one may throw at once, where the task would
// have thrown at the await: the caller's try covers both.

#include <coroutine>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

template <typename T>
class Soon {
public:
    Soon(T value) : m_value(std::move(value)) {}
    Soon(QCoro::Task<T> task) : m_task(std::move(task)) {}

    bool isReady() const noexcept { return m_value.has_value() || m_task.isReady(); }
    // The value of a ready one (rethrows what its task threw).
    T result() { return await_resume(); }

    bool await_ready() const noexcept { return isReady(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { m_task.operator co_await().await_suspend(waiting); }
    T await_resume()
    {
        if (m_value)
            return std::move(*m_value);
        return m_task.operator co_await().await_resume();
    }

private:
    std::optional<T> m_value;
    QCoro::Task<T> m_task;
};

template <>
class Soon<void> {
public:
    Soon() = default;
    Soon(QCoro::Task<void> task) : m_task(std::move(task)), m_hasTask(true) {}

    bool await_ready() const noexcept { return m_task.isReady(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { m_task.operator co_await().await_suspend(waiting); }
    void await_resume()
    {
        if (m_hasTask)
            m_task.operator co_await().await_resume();  // rethrows what the task threw
    }

private:
    QCoro::Task<void> m_task;
    bool m_hasTask = false;
};

// The same as a task, for what takes only tasks (QCoro::waitFor).
template <typename T>
QCoro::Task<T> asTask(Soon<T> soon)
{
    co_return co_await std::move(soon);
}

// A task that throws `error` when awaited: for a call that threw before its
// task began, so that it fails the same way as one that throws later.
template <typename T>
QCoro::Task<T> failedTask(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return T();
}
