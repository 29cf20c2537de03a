#pragma once

#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

// The failure text of a task (what() of what it threw), empty when it
// succeeds. A task that throws cannot be waited for directly: the wait would
// never end.
template <typename T>
QCoro::Task<QString> failureText(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}

template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(failureText(std::move(task)));
}
