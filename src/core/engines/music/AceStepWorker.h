#pragma once

#include "core/engines/EngineProcess.h"

#include <QMutex>
#include <QObject>
#include <QProcess>
#include <atomic>
#include <memory>

// The client of the local ACE-Step music server (127.0.0.1, port 1238). It owns
// at most one server process; `lock` guards `process` and `starting`.
//
// Stop sequence used by every caller:
//     { QMutexLocker held(&worker.lock); worker.stop(); }
//     AceStepWorker::killStale();
class AceStepWorker : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 port = 1238;

    using StartTask = EngineStartTask;

    explicit AceStepWorker(QObject *parent = nullptr);
    ~AceStepWorker() override;

    QMutex lock;

    // Fields guarded by `lock`.
    QProcess *process() const { return m_process; }
    std::shared_ptr<StartTask> starting() const { return m_starting; }
    void setProcess(QProcess *process);
    void setStarting(std::shared_ptr<StartTask> task) { m_starting = std::move(task); }

    // Cancels the start under way, sends SIGTERM to the server when it runs and
    // forgets it; does not wait. The caller holds `lock`.
    void stop();

    // Ends every ACE-Step server on our port that this user runs from the data
    // folder (command line checked) and waits until they are gone.
    static void killStale();

private:
    QProcess *m_process = nullptr;
    std::shared_ptr<StartTask> m_starting;
};
