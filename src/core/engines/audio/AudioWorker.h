#pragma once

#include "core/config/Occasion.h"
#include "core/engines/EngineWorker.h"
#include "core/installs/AudioInstall.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

// The worker of the Python audio service (speech, transcription, music) on
// 127.0.0.1, port 1236 (TESSRO_AUDIO_PORT replaces it for tests). It copies the
// service script into place, starts the service when a request needs it, waits
// until it answers, and owns at most one service process. Its stop ends the
// own process; EngineProcesses ends the leftovers.
class AudioWorker : public EngineWorker {
    Q_OBJECT
public:
    using json = nlohmann::ordered_json;

    explicit AudioWorker(QObject *parent = nullptr);

    static int port();
    // "http://127.0.0.1:" followed by the port.
    static QString serviceURL();
    static QString scriptPath();
    static QString logPath();

    // Returns once the service answers its health route; starts it first when
    // needed. Two callers during one start share it. Throws WorkerError (texts
    // of the service's failures) or WorkerCancelled.
    QCoro::Task<void> ensureRunning();
    // GET health answers 200 within 2 s.
    QCoro::Task<bool> checkHealth();

    // ---- requests (each starts the service first) ----
    // POSTs a JSON object to the service; the answer object (an empty one when the
    // body is none). A status other than 200 throws WorkerError with the answer's
    // "error", or "Der Audiodienst meldet einen Fehler.".
    QCoro::Task<json> postJSON(QString path, json body, int timeoutSeconds);
    // Speaks a text into `output`; the seconds of audio (0 when the answer has none).
    QCoro::Task<double> speak(QString model, QString text, QString language, QString voice, QString instruct,
                              double speed, QString format, QString output,
                              std::optional<QString> referenceText = std::nullopt);
    // The transcript and the language the service names.
    QCoro::Task<std::pair<QString, std::optional<QString>>> transcribe(QString model, QString file,
                                                                        std::optional<QString> language);
    // Frees a model's memory ("music" before an image job); only while the service
    // runs, never starts it, never fails.
    QCoro::Task<void> unload(QString kind);

    // ---- on disk ----
    // Puts the service script of the application's resources in place when the
    // Python environment exists and the copy differs. Never fails visibly.
    static void installScript();
    // Throws WorkerError "mlx-audio gibt es für dieses System nicht. …" (with
    // what gives speech here instead) when the service's Python environment is
    // missing; the occasion names what gives that work here.
    static void requirePython(Occasion occasion = Occasion::speech);
    // Throws as requirePython (for the model's occasion in the catalogue), then "Das Modell <id> ist nicht geladen – …"
    // when the model is not in the service's model cache.
    static void requireModel(const QString &model);
    // The ids of the models in the cache, sorted.
    static QStringList downloadedModels();

protected:
    QCoro::Task<bool> isHealthy() override { return checkHealth(); }

private:
    QCoro::Task<void> launch(std::shared_ptr<StartTask> task);
};
