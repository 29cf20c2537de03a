/*
 * Runs one engine program as a child QProcess and checks its health over HTTP. ensureRunningWith
 * keeps a healthy process, gives a busy one time to answer, and otherwise ends it and runs a
 * Launcher. Callers that arrive meanwhile share one EngineStart, so only the first one launches
 * and all of them await the same outcome. startProcess and awaitHealth are the steps a Launcher
 * uses: start and record the child, then poll isHealthy until it answers, exits or runs out of
 * checks. After each await, a QPointer to the worker and the StartTask's cancelled flag, which
 * stop() sets, turn a deletion or a stop into WorkerCancelled.
 */
#include "core/engines/EngineWorker.h"

#include "core/engines/EngineProcesses.h"
#include "core/net/Network.h"

#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

EngineWorker::EngineWorker(Timing timing, QObject *parent) : QObject(parent), m_timing(timing) {}

EngineWorker::~EngineWorker() { stop(); }

void EngineWorker::setProcess(QProcess *process)
{
    if (process)
        process->setParent(this);
    m_process = process;
    watch(process);
}

void EngineWorker::watch(QProcess *process)
{
    if (process)
        connect(process, &QProcess::finished, this, &EngineWorker::runningChanged);
    emit runningChanged();
}

void EngineWorker::stop()
{
    // Only the worker's reference goes. runStart keeps its own reference and finishes the start
    // when its Launcher returns or throws.
    m_start.reset();
    // Read before stopEngineProcess sets m_process to null, so the signal is emitted only when
    // there was a process.
    const bool had = m_process;
    stopEngineProcess(m_process, m_starting);
    if (had)
        emit runningChanged();
}

bool EngineWorker::isRunning()
{
    // A program that is still starting counts as running here, while runningPid() needs the
    // Running state.
    return m_process && m_process->state() != QProcess::NotRunning;
}

std::optional<qint64> EngineWorker::runningPid() const
{
    if (!m_process || m_process->state() != QProcess::Running)
        return std::nullopt;
    return m_process->processId();
}

// Counts the requests under way; answersWhileBusy treats a nonzero count as a busy engine rather
// than a hung one.
EngineWorker::RequestUnderWay::RequestUnderWay(EngineWorker *worker) : m_worker(worker) { ++worker->m_requests; }

EngineWorker::RequestUnderWay::~RequestUnderWay()
{
    if (m_worker)
        --m_worker->m_requests;
}

QCoro::Task<void> EngineWorker::pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QCoro::Task<EngineWorker::Answer> EngineWorker::exchange(QByteArray method, QUrl url, int timeoutMs,
                                                         std::optional<QByteArray> jsonBody)
{
    QNetworkRequest request(url);
    // The transfer timeout aborts only when no data flows for timeoutMs; it is not a limit on the
    // whole exchange.
    request.setTransferTimeout(timeoutMs);
    if (jsonBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(
        Network::shared().sendCustomRequest(request, method, jsonBody.value_or(QByteArray())));
    // -1 waits with no limit of its own and relies on the transfer timeout to end a stalled reply.
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status means an HTTP answer arrived, even one such as 500. Without a status the transfer
    // failed, and the error text is filled instead. The body is read in both cases.
    if (status.isValid())
        answer.status = status.toInt();
    else
        answer.error = reply->errorString();
    answer.body = reply->readAll();
    co_return answer;
}

QCoro::Task<bool> EngineWorker::answers200(QUrl url, int timeoutMs)
{
    const Answer answer = co_await exchange(QByteArrayLiteral("GET"), std::move(url), timeoutMs);
    // Any failure, including a transfer error that has no status, gives false.
    co_return answer.status == 200;
}

QCoro::Task<void> EngineWorker::ensureRunningWith(Launcher launch)
{
    const QPointer<EngineWorker> self(this);
    if (isRunning()) {
        if (co_await isHealthy())
            co_return;
        if (!self)
            throw WorkerCancelled();
        // A running but unhealthy engine may be busy with a long request, so it gets time to
        // answer before it is ended.
        if (co_await answersWhileBusy(self))
            co_return;
        co_await endOwnProcess(self);
        if (!self)
            throw WorkerCancelled();
    }
    std::shared_ptr<EngineStart> start;
    std::shared_ptr<StartTask> task;
    bool begin = false;
    // A finished start is replaced and an unfinished one is joined. For example, with two calls
    // while the engine is stopped, the first creates the start and launches, and the second finds
    // it not done and only awaits.
    if (!m_start || m_start->done) {
        m_start = std::make_shared<EngineStart>();
        m_starting = std::make_shared<StartTask>();
        begin = true;
    }
    start = m_start;
    task = m_starting;
    if (begin)
        runStart(std::move(launch), start, task);
    EngineStart::Awaiter awaiter{start};
    co_await awaiter;
    // Only a caller whose start is still the current one clears it, so a newer start created
    // meanwhile is left alone.
    if (self && self->m_start == start) {
        self->m_start.reset();
        self->m_starting.reset();
    }
    if (start->cancelled)
        throw WorkerCancelled();
    if (start->error)
        throw WorkerError(*start->error);
}

// Turns every outcome of the Launcher into exactly one finish() call, so that all waiters resume.
// Exceptions not derived from std::exception are not caught.
QCoro::Task<void> EngineWorker::runStart(Launcher launch, std::shared_ptr<EngineStart> start,
                                         std::shared_ptr<StartTask> task)
{
    try {
        co_await launch(task);
        start->finish(std::nullopt);
    } catch (const WorkerCancelled &) {
        start->finish(std::nullopt, true);
    } catch (const WorkerError &error) {
        start->finish(error.text());
    } catch (const std::exception &error) {
        start->finish(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<bool> EngineWorker::answersWhileBusy(QPointer<EngineWorker> self)
{
    QElapsedTimer silent;
    silent.start();
    for (;;) {
        if (!self)
            throw WorkerCancelled();
        // Timing is copied only after self has been checked, so no member is read after the worker
        // is deleted.
        const Timing timing = self->m_timing;
        // Gives up only when no request is under way and at least busyGraceMs have passed.
        // Example: busyGraceMs 10000 and healthIntervalMs 1000 with no requests give about ten
        // failed checks, then false.
        if (self->m_requests == 0 && silent.elapsed() >= timing.busyGraceMs)
            co_return false;
        co_await pause(timing.healthIntervalMs);
        if (!self)
            throw WorkerCancelled();
        if (!self->isRunning())
            co_return false;  // it ended meanwhile: start anew
        if (co_await self->isHealthy())
            co_return true;
    }
}

QCoro::Task<void> EngineWorker::endOwnProcess(QPointer<EngineWorker> self)
{
    QPointer<QProcess> process;
    int grace = 5000;
    if (!self)
        co_return;
    process = self->m_process;
    // Detached first, so isRunning() is false at once and a stop() during the waits below does not
    // touch this process.
    self->m_process = nullptr;
    grace = self->m_timing.terminateGraceMs;
    if (process)
        emit self->runningChanged();
    if (!process)
        co_return;
    if (process->state() != QProcess::NotRunning) {
        // The new copy needs the port: ours goes first, by force when it will not.
        process->terminate();
        // The process may be deleted during the wait, so it is null-checked afterwards.
        co_await qCoro(process.data()).waitForFinished(std::chrono::milliseconds(grace));
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            co_await qCoro(process.data()).waitForFinished(std::chrono::milliseconds(1000));
        }
    }
    if (process)
        process->deleteLater();
}

QCoro::Task<QPointer<QProcess>> EngineWorker::startProcess(Launch launch, std::shared_ptr<StartTask> task)
{
    const QPointer<EngineWorker> self(this);
    const EngineProcesses::Launched launched = co_await EngineProcesses::launch(std::move(launch), this);
    if (launched.failure != EngineProcesses::Launched::Failure::none)
        throw WorkerError(launched.error);
    const QPointer<QProcess> child = launched.process;
    // If the worker was deleted or stop() ran during the launch, the new child is told to end and
    // is not recorded.
    if (!self || task->cancelled) {
        if (child)
            child->terminate();
        throw WorkerCancelled();
    }
    self->m_process = child.data();
    self->watch(child.data());
    co_return child;
}

QCoro::Task<void> EngineWorker::awaitHealth(QPointer<QProcess> child, std::shared_ptr<StartTask> task,
                                            std::function<QString(int)> exited, QString silent)
{
    const QPointer<EngineWorker> self(this);
    // healthChecks N allows N health checks, each followed by a pause. Example with N = 3: checks
    // 0, 1 and 2 each test health, and after the third pause 2 + 1 >= 3 ends the wait with the
    // silent error.
    for (int checks = 0;; ++checks) {
        if (!self || task->cancelled)
            throw WorkerCancelled();
        const Timing timing = self->m_timing;
        if (co_await self->isHealthy())
            co_return;
        // Health is tested before exit, so a program that answered and then ended still passes. A
        // deleted QProcess reports exit code -1.
        if (!child || child->state() == QProcess::NotRunning) {
            // Checked again because isHealthy was awaited, and the worker may have been deleted or
            // stopped meanwhile.
            if (!self || task->cancelled)
                throw WorkerCancelled();
            throw WorkerError(exited(child ? child->exitCode() : -1));
        }
        co_await pause(timing.healthIntervalMs);
        if (checks + 1 >= timing.healthChecks) {
            if (child)
                child->terminate();
            throw WorkerError(silent);
        }
    }
}
