#pragma once

#include "core/engines/EngineProcess.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <atomic>
#include <memory>

#include <qcoro/qcorotask.h>

// The client of the local FLUX image program (127.0.0.1, port 1237). It owns at
// most one program process; `lock` guards `process` and `starting`.
//
// Stop sequence used by every caller:
//     { QMutexLocker held(&worker.lock); worker.stop(); }
//     FluxWorker::killStrayWorkers();
class FluxWorker : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 1237;

    // The start under way; stop() cancels it and the start gives up at its next check.
    using StartTask = EngineStartTask;

    struct Health {
        qint64 activeMB = 0;
        qint64 cacheMB = 0;
        qint64 peakMB = 0;
        bool operator==(const Health &) const = default;
    };

    explicit FluxWorker(QObject *parent = nullptr);
    ~FluxWorker() override;

    QMutex lock;

    // Fields guarded by `lock`.
    QProcess *process() const { return m_process; }
    std::shared_ptr<StartTask> starting() const { return m_starting; }
    // Takes over a started program process (the worker owns it from now on).
    void setProcess(QProcess *process);
    void setStarting(std::shared_ptr<StartTask> task) { m_starting = std::move(task); }

    // Cancels the start under way, sends SIGTERM to the program when it runs and
    // forgets it; does not wait. The caller holds `lock`.
    void stop();

    // Ends every copy of the program that this user runs from the data folder
    // (command line checked), the worker's own included, and waits until they are gone.
    static void killStrayWorkers();

    // Active, cache and peak memory of the running program in MB; zeros when it does
    // not run, does not answer within 1 s or sends no such values. Never fails.
    QCoro::Task<Health> health();

    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

private:
    QProcess *m_process = nullptr;
    std::shared_ptr<StartTask> m_starting;
    quint16 m_port = defaultPort;
};
