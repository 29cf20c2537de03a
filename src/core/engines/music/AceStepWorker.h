#pragma once

#include "core/engines/EngineWorker.h"

#include <QString>
#include <QUrl>
#include <memory>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

// The client of the local ACE-Step music server (127.0.0.1, port 1238;
// TESSRO_ACESTEP_PORT replaces it for tests). It starts the server on demand
// from Engines/ACE-Step, hands it one generation at a time, polls its result
// and copies the produced file into place; it owns at most one server process
// (its stop ends it; EngineProcesses ends the leftovers).
class AceStepWorker : public EngineWorker {
    Q_OBJECT
public:
    using json = nlohmann::ordered_json;

    explicit AceStepWorker(QObject *parent = nullptr);

    static QString logPath();
    // "http://127.0.0.1:" followed by the port, no trailing slash.
    QString baseURL() const;
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    // The pause between two result queries (2 s; tests shorten it).
    void setPollIntervalMs(int ms) { m_pollMs = ms; }

    // Returns once the server runs and answers its health route, starting it
    // when needed; callers during a start share it. Throws WorkerError or
    // WorkerCancelled.
    QCoro::Task<void> ensureRunning();

    // Posts a JSON object; the answer object, empty when the answer is none
    // (control characters other than line feeds are dropped before parsing).
    // Transport errors are thrown; the status is not examined.
    QCoro::Task<json> postJSON(QString path, json body);

    // The submit body: lyrics "[Instrumental]" when they hold nothing, length
    // 10 … 600 s, steps 1 … 20, format mp3/wav/flac/opus (else wav), seed
    // modulo 2147483647.
    static json submitBody(const QString &caption, const QString &lyrics, double seconds, qint64 steps,
                           quint64 seed, const QString &format);

    // One generation into `output`: submits the task, polls it every 2 s and
    // fetches the file it names. Returns the length asked of the server in
    // seconds. Throws WorkerError with ACE-Step's texts or a transport error.
    QCoro::Task<double> generate(QString caption, QString lyrics, double seconds, qint64 steps, quint64 seed,
                                 QString format, QUrl output);

protected:
    QCoro::Task<bool> isHealthy() override;

private:
    QCoro::Task<void> start(std::shared_ptr<StartTask> task);

    quint16 m_port;
    int m_pollMs = 2000;
};
