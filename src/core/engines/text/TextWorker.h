#pragma once

#include "core/installs/TextEngineInstall.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The worker of the built-in text engine: its files (key, settings, models,
// version) and the one engine process, started on demand behind one shared
// start and ended with its leftovers.
namespace SetupTools {
class RunCancellation;
}

class TextWorker : public QObject {
    Q_OBJECT
public:
    // Downloads a model repository of the model hub (TESSRO_MODEL_HUB replaces
    // https://huggingface.co for tests) into Models/Text/<repository id>: its
    // files arrive under temporary names in Models/Text/.tessro-partial, at most
    // three at a time, and the finished folder replaces the old one as a whole.
    // Files already complete there from an earlier attempt are kept. Reports
    // (fraction up to 0.99 or none, "<received> von <total>"). Tells a running
    // engine to re-read its models afterwards. Throws SetupTools::SetupError.
    using Progress = std::function<void(std::optional<double>, QString)>;
    static QCoro::Task<void> downloadModel(QString repositoryID, Progress progress);
    // Moves the first installed model folder of this name to the trash.
    // Throws SetupTools::SetupError when there is none or the move fails.
    static void trashModel(const QString &name);
    // Asks the engine at `base` to re-read its models (login, then reload);
    // true when both answered 200.
    static QCoro::Task<bool> reloadEngine(QString base, QString key);

    // ---- process ----
    static TextWorker &shared();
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
    // Ends every process listening on the engine's port on 127.0.0.1 whose
    // command line is the engine's; others are left alone.
    static void killStale();
    static void killStale(quint16 onPort);

    // Returns once the engine answers its health route; starts it when it does
    // not. Concurrent callers share one start. Throws SetupTools::SetupError.
    QCoro::Task<void> ensureRunning();
    // The caller holds `lock`: cancels a start in progress and terminates the
    // engine process (without waiting).
    void stop();
    // The engine process launched last (for tests and the quit sequence).
    QProcess *process() const { return m_process; }

    // Installs or repairs the engine with uv. Throws SetupTools::SetupError;
    // SetupTools::Cancelled once `cancellation` is cancelled (the uv run in
    // progress is terminated).
    static QCoro::Task<void> install(Progress progress,
                                     std::shared_ptr<SetupTools::RunCancellation> cancellation = {});
    // The package list handed to uv: TESSRO_TEXT_ENGINE_PACKAGES, else
    // text-engine.txt beside the program or in its share folder.
    static std::optional<QString> packageListURL();

    QMutex lock;

private:
    struct Start;
    TextWorker() = default;
    static QCoro::Task<void> runStart(QPointer<TextWorker> self, std::shared_ptr<Start> start);

    QPointer<QProcess> m_process;
    std::shared_ptr<Start> m_starting;
};
