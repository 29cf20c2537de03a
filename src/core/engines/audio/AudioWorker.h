#pragma once

#include "core/engines/EngineProcess.h"
#include "core/installs/AudioInstall.h"

#include <QMutex>
#include <QProcess>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

// The worker of the Python audio service (speech, transcription, music) on
// 127.0.0.1, port 1236. It owns at most one service process; `lock` guards
// `process` and `starting`.
//
// Stop sequence used by every caller:
//     { QMutexLocker held(&worker.lock); worker.stop(); }
//     worker.killStrayServices();
class AudioWorker {
public:
    static constexpr quint16 port = 1236;

    using StartTask = EngineStartTask;

    AudioWorker() = default;
    ~AudioWorker();
    AudioWorker(const AudioWorker &) = delete;
    AudioWorker &operator=(const AudioWorker &) = delete;

    QMutex lock;

    // Fields guarded by `lock`.
    QProcess *process() const { return m_process; }
    std::shared_ptr<StartTask> starting() const { return m_starting; }
    // Takes over a started service process (the worker owns it from now on).
    void setProcess(QProcess *process) { m_process = process; }
    void setStarting(std::shared_ptr<StartTask> task) { m_starting = std::move(task); }

    // Cancels the start under way, sends SIGTERM to the service when it runs and
    // forgets it; does not wait and leaves the pid file. The caller holds `lock`.
    void stop();

    // Ends every other audio service of ours (command line checked; the worker's
    // own running service is spared) and removes the pid file "audio.pid". Takes
    // `lock` itself, so the caller must not hold it.
    void killStrayServices();

private:
    QProcess *m_process = nullptr;
    std::shared_ptr<StartTask> m_starting;
};
