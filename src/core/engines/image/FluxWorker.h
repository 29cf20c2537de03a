#pragma once

#include "core/engines/EngineWorker.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class Job;

// The client of the local FLUX image program (127.0.0.1, port 1237;
// TESSRO_FLUX_PORT replaces it for tests). It starts the program on demand
// with the model folder, sends generation requests and forwards their
// progress, and owns at most one program process. Its stop ends the own
// process; EngineProcesses ends the leftovers.
class FluxWorker : public EngineWorker {
    Q_OBJECT
public:
    static constexpr int mostReferences = 3;

    struct Health {
        qint64 activeMB = 0;
        qint64 cacheMB = 0;
        qint64 peakMB = 0;
        bool operator==(const Health &) const = default;
    };

    using Progress = std::function<void(qint64 step, qint64 total)>;

    explicit FluxWorker(QObject *parent = nullptr);

    static QString logPath();
    // "http://127.0.0.1:" followed by the port.
    QString serviceURL() const;
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

    // Returns once the program answers GET health with 200, starting it with
    // the model folder first when needed; a start under way is joined,
    // whatever model folder it began with. Throws WorkerError or WorkerCancelled.
    QCoro::Task<void> ensureRunning(QString modelFolder);

    // Active, cache and peak memory of the running program in MB; zeros when it does
    // not run, does not answer within 1 s or sends no such values. Never fails.
    QCoro::Task<Health> health();
    // Whether the program's health answer lists the feature "references".
    QCoro::Task<bool> supportsReferences();

    // Makes one image into `output`: starts the program when needed, sends the
    // job's prompt, size, steps, guidance, model, seed and references, hands
    // each progress line to `progress` and returns once the program said
    // "done". Throws WorkerError with the program's or the worker's text, or
    // the transport error's text.
    QCoro::Task<void> generate(Job job, QUrl output, QString modelFolder, Progress progress);

protected:
    QCoro::Task<bool> isHealthy() override;

private:
    QCoro::Task<void> launch(QString modelFolder, std::shared_ptr<StartTask> task);

    quint16 m_port;
};
