#pragma once

// Work on large inputs off the main thread. Parsing, rewriting and freeing a
// request body of tens of MiB takes seconds; on the main thread it would hold
// every other request (and /health) for that long. Small inputs are handled
// at once: a thread hop costs more than the work.

#include <QByteArrayView>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <qcoro/qcorotask.h>

#include "core/platform/JsonTree.h"
#include "core/platform/Soon.h"

#include <type_traits>

namespace Offload {

// Inputs from this size on go to a worker thread.
inline constexpr qsizetype largeBytes = 256 * 1024;
// So do bodies whose parsed tree would take this much or more: parsing,
// copying and freeing a tree cost per value, so 100 KiB of short strings or
// empty arrays cost what megabytes of text do.
inline constexpr qint64 largeTreeBytes = 512 * 1024;

// Whether work on a request body goes to a worker thread: its bytes or its
// tree are large. A body too short to reach largeTreeBytes is not looked at;
// a longer one is counted only until it does.
inline bool isLarge(QByteArrayView body)
{
    if (body.size() >= largeBytes)
        return true;
    if (body.size() * JsonTree::mostPerByte < largeTreeBytes)
        return false;
    return JsonTree::treeBytes(body, largeTreeBytes) >= largeTreeBytes;
}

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
// worker thread when `worker` is true, else at once, and the result is ready
// (no coroutine, no wait); the caller resumes on its own thread with it.
template <typename Work>
Soon<std::invoke_result_t<Work>> onWorkerIf(bool worker, Work work)
{
    if (!worker)
        return work();
    return onWorker(std::move(work));
}

// The same on a worker thread when `bytes` is large.
template <typename Work>
Soon<std::invoke_result_t<Work>> ifLarge(qsizetype bytes, Work work)
{
    return onWorkerIf(bytes >= largeBytes, std::move(work));
}

// The same for work on a request body, by isLarge.
template <typename Work>
Soon<std::invoke_result_t<Work>> ifLarge(QByteArrayView body, Work work)
{
    return onWorkerIf(isLarge(body), std::move(work));
}

}  // namespace Offload
