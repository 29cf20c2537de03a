#pragma once

#include "core/installs/TextEngineInstall.h"
#include "core/platform/SetupTools.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CancelToken;

// The worker of the built-in text engine: its settings file and the one engine
// process, started on demand behind one shared start and ended with its
// leftovers. The store owns it (through its local engines); its files on disk
// are TextEngineInstall's.
class TextWorker : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(std::optional<double>, QString)>;

    explicit TextWorker(QObject *parent = nullptr);
    ~TextWorker() override;

    static QString logPath();
    // The machine's memory in GB from the text of /proc/meminfo (its total,
    // rounded up to whole GiB); 0 when it is not there.
    static int memoryGBOf(const QByteArray &meminfo);
    // --max-concurrent-requests for a machine with this much memory.
    static int maxConcurrentFor(int memoryGB);
    // The engine's command line after the program.
    static QStringList engineArguments(const QString &key, int maxConcurrent);
    // Writes Engines/Text/base/settings.json with the idle time-out (atomically).
    static void writeSettings();
    // True when GET /health answers 200 within a second.
    static QCoro::Task<bool> isHealthy();

    // Returns once the engine answers its health route; starts it when it does
    // not. Concurrent callers share one start. Throws SetupTools::SetupError.
    QCoro::Task<void> ensureRunning();
    // Cancels a start in progress and terminates the engine process (without
    // waiting; EngineProcesses ends what still listens).
    void stop();
    // The engine process launched last (for tests and the quit sequence).
    QProcess *process() const { return m_process; }

    // Installs or repairs the engine with uv. Throws SetupTools::SetupError;
    // SetupTools::Cancelled once `token` is cancelled (the uv run in progress is
    // terminated, later runs are refused). `uvReport` hears of a uv download it starts.
    static QCoro::Task<void> install(Progress progress, std::shared_ptr<CancelToken> token = {},
                                     SetupTools::UVReporter uvReport = {});
    // The package list handed to uv: TESSRO_TEXT_ENGINE_PACKAGES, else
    // text-engine.txt beside the program or in its share folder.
    static std::optional<QString> packageListURL();

private:
    struct Start;
    static QCoro::Task<void> runStart(QPointer<TextWorker> self, std::shared_ptr<Start> start);

    QPointer<QProcess> m_process;
    std::shared_ptr<Start> m_starting;
};
