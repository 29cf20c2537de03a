#pragma once

// Work on large inputs off the main thread. Parsing, rewriting and freeing a
// request body of tens of MiB takes seconds; on the main thread it would hold
// every other request (and /health) for that long. Small inputs are handled
// at once: a thread hop costs more than the work.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <qcoro/qcorotask.h>

#include "core/platform/Soon.h"

#include <type_traits>

namespace Offload {

// Inputs from this size on go to a worker thread.
inline constexpr qsizetype largeBytes = 256 * 1024;

// Runs `work` (which must not throw, and owns everything it touches) on a
// worker thread.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work)
{
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    QFuture<std::invoke_result_t<Work>> future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}

// Runs `work` (which must not throw, and owns everything it touches) on a
// worker thread when `bytes` is large, else at once, and the result is ready
// (no coroutine, no wait); the caller resumes on its own thread with it.
template <typename Work>
Soon<std::invoke_result_t<Work>> ifLarge(qsizetype bytes, Work work)
{
    if (bytes < largeBytes)
        return work();
    return onWorker(std::move(work));
}

}  // namespace Offload
