// The built-in text engine's process: start on demand, health, stop, leftovers, install.
#include "core/config/EnginePlatform.h"
#include "core/engines/text/TextWorker.h"
#include "core/platform/JsonForms.h"

#include "core/engines/EngineProcesses.h"
#include "core/net/Network.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/config/Settings.h"
#include "core/platform/SetupTools.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTimer>
#include <cmath>
#include <coroutine>
#include <limits>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using SetupTools::SetupError;

namespace {

QString engineFolder() { return DataFolder::engines() + QStringLiteral("/Text"); }
QString baseFolder() { return engineFolder() + QStringLiteral("/base"); }
QString modelsFolder() { return DataFolder::models() + QStringLiteral("/Text"); }
// The engine runs from its own virtual environment, which install sets up.
QString programPath() { return engineFolder() + QStringLiteral("/.venv/bin/omlx"); }

// Returns 0 when /proc/meminfo cannot be read; maxConcurrentFor turns that into the smallest
// limit.
int memoryGB()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    return TextWorker::memoryGBOf(meminfo.readAll());
}

QString cancelledText() { return QStringLiteral("Der Start von Tessro Text wurde abgebrochen."); }

}  // namespace

// One start of the engine, shared by every caller that waits for it.
struct TextWorker::Start {
    // Set only by finish. Awaiter checks it before suspending.
    bool done = false;
    // Set by stop. runStart checks it after each await.
    bool cancelled = false;
    // nullopt after a healthy start.
    std::optional<QString> error;
    // Lets stop terminate a process launched by a start that is still in progress.
    QPointer<QProcess> process;
    QList<std::coroutine_handle<>> waiters;

    // Suspends a caller until finish runs, or continues at once if the start has already ended.
    // Holding the shared_ptr keeps the Start alive after stop or ensureRunning drops m_starting.
    struct Awaiter {
        std::shared_ptr<Start> start;
        bool await_ready() const { return start->done; }
        void await_suspend(std::coroutine_handle<> handle) { start->waiters << handle; }
        void await_resume() const {}
    };

    // Records only the first outcome; later calls change nothing. Waiters are resumed through the
    // event loop, so none of them runs inside the caller of finish. The list is swapped out before
    // resuming.
    void finish(std::optional<QString> failure)
    {
        if (done)
            return;
        done = true;
        error = std::move(failure);
        for (auto handle : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

TextWorker::TextWorker(QObject *parent) : QObject(parent) {}

TextWorker::~TextWorker() = default;

QString TextWorker::logPath() { return DataFolder::logs() + QStringLiteral("/text-engine.log"); }

// Reads the MemTotal value in kB. Example: 32734568 kB is about 31.2 GiB, which rounds up to 32. A
// missing or unparsable line gives 0.
int TextWorker::memoryGBOf(const QByteArray &meminfo)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith("MemTotal:"))
            continue;
        bool ok = false;
        const double kB = line.mid(9).trimmed().split(' ').value(0).toDouble(&ok);
        // The kernel keeps part of the memory for itself, so a 32 GB machine
        // shows about 31.2 GiB here: round up to the installed size.
        return ok && kB > 0 ? int(std::ceil(kB / (1024.0 * 1024.0))) : 0;
    }
    return 0;
}

// Example: 24 GB gives 4, 64 gives 16, and 0 (memory unknown) gives 2.
int TextWorker::maxConcurrentFor(int gb)
{
    if (gb >= 48)
        return 16;
    if (gb >= 32)
        return 8;
    if (gb >= 16)
        return 4;
    return 2;
}

// The engine listens on the loopback address and the configured port only, and requests must carry
// the given key.
QStringList TextWorker::engineArguments(const QString &key, int maxConcurrent)
{
    return {QStringLiteral("serve"), QStringLiteral("--base-path"), baseFolder(), QStringLiteral("--model-dir"),
            modelsFolder(), QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
            QString::number(TextEngineInstall::port()), QStringLiteral("--api-key"), key, QStringLiteral("--max-concurrent-requests"),
            QString::number(maxConcurrent), QStringLiteral("--paged-ssd-cache-max-size"), QStringLiteral("20GB"),
            QStringLiteral("--no-hf-cache"), QStringLiteral("--sse-keepalive-mode"), QStringLiteral("comment")};
}

// Merges into the existing settings.json, so other keys survive and only idle_timeout is replaced.
// A missing, unreadable or non-object file starts from an empty object.
void TextWorker::writeSettings()
{
    const QString path = baseFolder() + QStringLiteral("/settings.json");
    json settings = json::object();
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = in.readAll();
        json parsed = JsonForms::parseOrDiscarded(bytes);
        if (!parsed.is_discarded() && parsed.is_object())
            settings = std::move(parsed);
    }
    const qint64 minutes = Settings::modelIdleUnloadMinutes();
    // The limit keeps minutes times 60 from overflowing. Example: 15 minutes writes 900 seconds; 0
    // or less writes null.
    constexpr qint64 longest = std::numeric_limits<qint64>::max() / 60;
    settings["idle_timeout"] = minutes >= 1 ? json{{"idle_timeout_seconds", std::min(minutes, longest) * 60}}
                                            : json{{"idle_timeout_seconds", nullptr}};
    QDir().mkpath(baseFolder());
    QSaveFile out(path);  // whole or not at all
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QByteArray::fromStdString(settings.dump(2)));
        out.commit();
    }
}

// Any answer other than 200 within one second counts as unhealthy, including no answer. The check
// looks at the port, not at which program answers.
QCoro::Task<bool> TextWorker::isHealthy()
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(TextEngineInstall::port())));
    request.setTransferTimeout(1000);
    QNetworkReply *reply = Network::shared().get(request);
    co_await reply;
    const bool healthy = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->deleteLater();
    co_return healthy;
}

// Cancels a start in progress and terminates both its process and the current one. Waiters are not
// resumed here: runStart sees the cancel flag at its next check and finishes with the cancel
// message.
void TextWorker::stop()
{
    if (m_starting) {
        m_starting->cancelled = true;
        if (m_starting->process && m_starting->process->state() != QProcess::NotRunning)
            m_starting->process->terminate();
        m_starting.reset();
    }
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->terminate();
    m_process = nullptr;
}

// Returns at once when the engine already answers. Otherwise it joins the start in progress or
// begins a new one, so concurrent callers share one launch and see the same outcome.
QCoro::Task<void> TextWorker::ensureRunning()
{
    // The worker can be destroyed during any await; self then turns null.
    const QPointer<TextWorker> self(this);
    if (co_await isHealthy())
        co_return;
    if (!self)
        throw SetupError(cancelledText());
    std::shared_ptr<Start> start;
    bool launch = false;
    // A Start that has ended is replaced, so an old failure is not handed to new callers.
    if (!m_starting || m_starting->done) {
        m_starting = std::make_shared<Start>();
        launch = true;
    }
    start = m_starting;
    // runStart is not awaited here; it reports only through start.
    if (launch)
        runStart(self, start);
    Start::Awaiter awaiter{start};  // named: see "Named awaits" in docs/decisions/runtime.md
    co_await awaiter;
    // Clears m_starting only if it still holds this start, so a newer start is left alone.
    if (self && self->m_starting == start)
        self->m_starting.reset();
    // Every waiter throws the same error text.
    if (start->error)
        throw SetupError(*start->error);
}

// Ends a leftover engine of this data folder, prepares folders and settings, launches the program
// with a fresh log, then polls health. Each path out calls finish, and only a healthy answer
// finishes without an error.
QCoro::Task<void> TextWorker::runStart(QPointer<TextWorker> self, std::shared_ptr<Start> start)
{
    // Takes start by reference; it stays valid because the shared_ptr is a parameter and lives in
    // the coroutine frame.
    auto fail = [&](const QString &text) { start->finish(text); };
    if (!TextEngineInstall::isInstalled()) {
        fail(EngineKinds::builtInTextMissing());
        co_return;
    }
    // Only the engine of our data folder is ended; another program on the port stays.
    co_await EngineProcesses::end(EngineProcesses::Program::text);
    // Checked after the await, because stop or the worker's destruction may have happened
    // meanwhile.
    if (!self || start->cancelled) {
        fail(cancelledText());
        co_return;
    }
    for (const QString &folder : {modelsFolder(), baseFolder(), DataFolder::logs()})
        if (!QDir().mkpath(folder)) {
            fail(QStringLiteral("Der Ordner ") + folder + QStringLiteral(" ließ sich nicht anlegen."));
            co_return;
        }
    writeSettings();
    EngineProcesses::Launch launch;
    launch.program = programPath();
    launch.arguments = engineArguments(TextEngineInstall::apiKey(), maxConcurrentFor(memoryGB()));
    launch.environment = QProcessEnvironment::systemEnvironment();
    // HOME points at the base folder, so whatever the engine keeps under its home stays in the
    // engine's data.
    launch.environment.insert(QStringLiteral("HOME"), baseFolder());
    launch.environment.insert(QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1"));
    launch.logPath = logPath();
    // The log is rewritten on each start and holds only the latest run.
    launch.appendLog = false;
    launch.startTimeoutMs = 10000;
    launch.deleteWhenFinished = true;
    const EngineProcesses::Launched started = co_await EngineProcesses::launch(std::move(launch), self);
    if (started.failure == EngineProcesses::Launched::Failure::log) {
        fail(QStringLiteral("Das Protokoll ") + logPath() + QStringLiteral(" ließ sich nicht öffnen."));
        co_return;
    }
    if (started.failure == EngineProcesses::Launched::Failure::start) {
        fail(QStringLiteral("Tessro Text ließ sich nicht starten: ") + started.error);
        co_return;
    }
    // A guarded pointer turns null when the finished process deletes itself, instead of dangling.
    const QPointer<QProcess> launched = started.process;
    start->process = launched;
    if (self)
        self->m_process = launched;
    // The worker's destruction also counts as a cancel.
    auto cancelled = [&]() {
        if (!start->cancelled && self)
            return false;
        // A start cancelled after the launch ends the process it launched.
        if (launched && launched->state() != QProcess::NotRunning)
            launched->terminate();
        fail(cancelledText());
        return true;
    };
    if (cancelled())
        co_return;
    // Checks health before each wait. After 240 waits of 500 ms, two minutes, it terminates the
    // process and gives up. A process that exits earlier fails at once, pointing to the log.
    for (int counter = 0;;) {
        if (co_await isHealthy()) {
            start->finish(std::nullopt);
            co_return;
        }
        if (cancelled())
            co_return;
        if (!launched || launched->state() == QProcess::NotRunning) {
            fail(QStringLiteral("Tessro Text startet nicht. Siehe ") + logPath());
            co_return;
        }
        // Awaiting a timer keeps the event loop running between checks.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(500);
        co_await timer;
        if (++counter >= 240) {
            if (launched)
                launched->terminate();
            fail(QStringLiteral("Tessro Text antwortet nach 2 Minuten nicht."));
            co_return;
        }
        if (cancelled())
            co_return;
    }
}

// The environment variable comes first, then a file next to the executable, then the share folder
// of an installed layout. The first existing file is returned as an absolute path.
std::optional<QString> TextWorker::packageListURL()
{
    const QString fromEnvironment = qEnvironmentVariable("TESSRO_TEXT_ENGINE_PACKAGES");
    QStringList candidates;
    if (!fromEnvironment.isEmpty())
        candidates << fromEnvironment;
    const QString dir = QCoreApplication::applicationDirPath();
    candidates << dir + QStringLiteral("/text-engine.txt") << dir + QStringLiteral("/../share/tessro/text-engine.txt");
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).absoluteFilePath();
    return std::nullopt;
}

// Makes sure uv is there, creates the virtual environment unless its python is already executable,
// then syncs its packages to exactly the list. Each step throws SetupError on failure. The final
// check catches a sync that finished without leaving a usable engine.
QCoro::Task<void> TextWorker::install(Progress progress, std::shared_ptr<CancelToken> token, SetupTools::UVReporter uvReport)
{
    // A null token is replaced, so every run gets one.
    if (!token)
        token = CancelToken::make();
    const auto packages = packageListURL();
    if (!packages)
        throw SetupError(QStringLiteral("In Tessro fehlt die Paketliste von Tessro Text."));
    const QString uv = co_await SetupTools::ensureUV({}, std::move(uvReport));
    if (!QDir().mkpath(engineFolder()))
        throw SetupError(QStringLiteral("Der Ordner ") + engineFolder() + QStringLiteral(" ließ sich nicht anlegen."));
    const QString venv = engineFolder() + QStringLiteral("/.venv");
    const QFileInfo python(venv + QStringLiteral("/bin/python"));
    // An existing environment is kept, so a repeated install only syncs the packages.
    if (!(python.isFile() && python.isExecutable())) {
        if (progress)
            progress(0.1, QStringLiteral("Python 3.12.14 wird eingerichtet …"));
        const QStringList venvArguments{QStringLiteral("venv"), QStringLiteral("-q"), QStringLiteral("--python"),
                                        QStringLiteral("3.12.14"), venv};
        co_await SetupTools::run(token, uv, venvArguments);
    }
    if (progress)
        progress(0.3, QStringLiteral("oMLX 0.7.0 wird installiert (rund 1 GB) …"));
    const QStringList syncArguments{QStringLiteral("pip"), QStringLiteral("sync"), QStringLiteral("-q"),
                                    QStringLiteral("--python"), venv + QStringLiteral("/bin/python"), *packages};
    co_await SetupTools::run(token, uv, syncArguments);
    if (!TextEngineInstall::isInstalled())
        throw SetupError(QStringLiteral("oMLX ließ sich nicht installieren."));
}
