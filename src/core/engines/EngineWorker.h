#pragma once

#include "core/engines/EngineProcess.h"
#include "core/engines/EngineProcesses.h"
#include "core/engines/EngineStart.h"
#include "core/engines/WorkerError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// What the three local engine workers (audio service, FLUX program, ACE-Step
// server) share: the one child process and the one start under way (both
// used on the main thread only); a start shared by every caller that comes meanwhile; a
// launch with its log file and a health loop; and the rule for a running
// program that stops answering its health route.
//
// A busy program answers late: while a request of ours is under way at the
// worker's own running process, a missed health check is asked again every
// interval instead of starting a second copy. Only after `busyGraceMs`
// without an answer and with no request of ours under way is it replaced:
// the own process is terminated and waited for (SIGKILL after
// `terminateGraceMs`), so the new copy can take the port.
class EngineWorker : public QObject {
    Q_OBJECT
public:
    using StartTask = EngineStartTask;

    // How long starts and restarts wait; tests shorten them.
    struct Timing {
        int healthChecks = 120;       // checks after a launch before it counts as failed
        int healthIntervalMs = 500;   // pause after each unanswered check
        int busyGraceMs = 30000;      // a running program that stops answering is replaced only after this
        int terminateGraceMs = 5000;  // before SIGKILL when our own silent program is replaced
    };

    ~EngineWorker() override;

    QProcess *process() const { return m_process; }
    std::shared_ptr<StartTask> starting() const { return m_starting; }
    // Takes over a started process (the worker owns it from now on).
    void setProcess(QProcess *process);
    void setStarting(std::shared_ptr<StartTask> task) { m_starting = std::move(task); }

    void setTiming(Timing timing) { m_timing = timing; }
    Timing timing() const { return m_timing; }

    // Cancels the start under way, sends SIGTERM to the process when it runs
    // and forgets it; does not wait.
    void stop();
    // Whether the worker has a process and it runs.
    bool isRunning();
    // The pid of the worker's running process; none when it does not run.
    std::optional<qint64> runningPid() const;
    // Requests of ours under way at the running process.
    int requestsUnderWay() const { return m_requests; }

    // One HTTP exchange with a local program: the status (none when no HTTP
    // answer came) and the body, or the transport error's text.
    struct Answer {
        std::optional<int> status;
        QByteArray body;
        QString error;
    };
    static QCoro::Task<Answer> exchange(QByteArray method, QUrl url, int timeoutMs,
                                        std::optional<QByteArray> jsonBody = std::nullopt);
    // GET answers 200 within the time-out.
    static QCoro::Task<bool> answers200(QUrl url, int timeoutMs);

signals:
    // The worker took a process, let it go, or its process ended: isRunning may differ now.
    void runningChanged();

protected:
    EngineWorker(Timing timing, QObject *parent);

    // Whether the running program answers its health route.
    virtual QCoro::Task<bool> isHealthy() = 0;

    // Returns once the program answers its health route; `launch` runs only
    // when a new start is needed, and callers during a start share it.
    // Throws WorkerError (the start's failure text) or WorkerCancelled.
    using Launcher = std::function<QCoro::Task<void>(std::shared_ptr<StartTask>)>;
    QCoro::Task<void> ensureRunningWith(Launcher launch);

    using Launch = EngineProcesses::Launch;
    // Launches the program (EngineProcesses::launch) and keeps it as
    // `process`. Throws WorkerError (log or launch failure) or WorkerCancelled.
    QCoro::Task<QPointer<QProcess>> startProcess(Launch launch, std::shared_ptr<StartTask> task);
    // The health loop after a launch: at most `healthChecks` checks with a
    // pause after each unanswered one. A process that ended fails with
    // `exited(status)`; one that never answered is terminated and fails with
    // `silent`.
    QCoro::Task<void> awaitHealth(QPointer<QProcess> child, std::shared_ptr<StartTask> task,
                                  std::function<QString(int)> exited, QString silent);

    // Counts one request of ours under way at the running process for as long
    // as it lives.
    class RequestUnderWay {
    public:
        explicit RequestUnderWay(EngineWorker *worker);
        ~RequestUnderWay();
        RequestUnderWay(const RequestUnderWay &) = delete;
        RequestUnderWay &operator=(const RequestUnderWay &) = delete;

    private:
        QPointer<EngineWorker> m_worker;
    };

    static QCoro::Task<void> pause(int ms);

private:
    // Tells runningChanged now and again when the process ends.
    void watch(QProcess *process);
    static QCoro::Task<void> runStart(Launcher launch, std::shared_ptr<EngineStart> start,
                                      std::shared_ptr<StartTask> task);
    static QCoro::Task<bool> answersWhileBusy(QPointer<EngineWorker> self);
    static QCoro::Task<void> endOwnProcess(QPointer<EngineWorker> self);

    QProcess *m_process = nullptr;
    std::shared_ptr<StartTask> m_starting;
    std::shared_ptr<EngineStart> m_start;
    Timing m_timing;
    int m_requests = 0;
};
