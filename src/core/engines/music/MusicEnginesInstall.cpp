// Installing the music engines and their model files.
#include "core/engines/music/MusicEngines.h"

#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/FolderSize.h"
#include "core/platform/SetupTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

#include <QCoroTimer>

namespace MusicEngines {

namespace {

QString &repositoryHost()
{
    static QString host;
    return host;
}

// Git binary named by tests; while empty, git() uses /usr/bin/git.
QString &gitProgram()
{
    static QString program;
    return program;
}

// Pause between folder-size reports in ms; zero or less makes watchFolderSize wait 1000 ms.
int &watchInterval()
{
    static int ms = 0;
    return ms;
}

// Decremented by each watch's scope guard on every way out, so runningFolderWatches drops back to
// zero once all watches have ended.
int watches = 0;  // folder watches under way (main thread)

// The size that counts as 100 % for the ACE-Step checkpoint watch; the byte text shows it as "8,4
// GB".
constexpr double aceStepDownloadBytes = 8.4e9;

// Environment for every uv and download command: the Hugging Face cache goes below the data
// folder's models folder.
QMap<QString, QString> musicEnvironment()
{
    return {{QStringLiteral("HF_HOME"), DataFolder::models() + QStringLiteral("/hf")},
            {QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1")},
            {QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false")}};
}

QString repositoryURL(const QString &path)
{
    return (repositoryHost().isEmpty() ? QStringLiteral("https://github.com") : repositoryHost()) + path;
}

// Progress is optional; calling an empty std::function would throw std::bad_function_call, so
// every report goes through this check.
void report(const Progress &progress, std::optional<double> fraction, const QString &text)
{
    if (progress)
        progress(fraction, text);
}

// One command of an installation with the exit-status check; a command ended
// by a cancellation counts as cancelled, whatever it said.
QCoro::Task<void> step(std::shared_ptr<CancelToken> cancellation, QString program, QStringList arguments,
                       QMap<QString, QString> environment)
{
    co_await SetupTools::run(std::move(cancellation), std::move(program), std::move(arguments), std::move(environment),
                             true);
}

// Argument lists are built outside the coroutines: see "Named awaits" in docs/decisions/runtime.md.
QStringList cloneArguments(const QString &path, const QString &folder)
{
    // Shallow, quiet clone of only the newest commit into `folder`, which git creates.
    return {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--depth"), QStringLiteral("1"),
            repositoryURL(path), folder};
}

QStringList syncArguments(const QString &folder)
{
    // uv builds ACE-Step's environment from the project in its own folder.
    return {QStringLiteral("sync"), QStringLiteral("--project"), folder, QStringLiteral("-q")};
}

QStringList venvArguments(const QString &work)
{
    // Creates the work folder's .venv with Python 3.11; packageArguments relies on its bin/python.
    return {QStringLiteral("venv"), QStringLiteral("--seed"), QStringLiteral("--python"), QStringLiteral("3.11"),
            work + QStringLiteral("/.venv")};
}

QStringList packageArguments(const QString &work)
{
    return {QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("-q"), QStringLiteral("--python"),
            work + QStringLiteral("/.venv/bin/python"), QStringLiteral("-r"), work + QStringLiteral("/requirements.txt")};
}

QStringList downloadArguments(const QString &work, const QString &variant)
{
    // The repository's install script in download mode for one variant; downloadCheckpoints
    // supplies the venv's Python as the program.
    return {work + QStringLiteral("/scripts/install.py"), QStringLiteral("--download"), variant};
}

QString git() { return gitProgram().isEmpty() ? QStringLiteral("/usr/bin/git") : gitProgram(); }

QCoro::Task<void> clone(std::shared_ptr<CancelToken> cancellation, QString path, QString folder,
                        Progress progress)
{
    // Fraction 0.05 while cloning; installEngine's next report jumps to 0.3.
    report(progress, 0.05, QStringLiteral("wird von GitHub geholt …"));
    co_await step(cancellation, git(), cloneArguments(path, folder), {});
}

} // namespace

void setRepositoryHostForTesting(const QString &host) { repositoryHost() = host; }
void setGitProgramForTesting(const QString &program) { gitProgram() = program; }
void setWatchIntervalForTesting(int ms) { watchInterval() = ms; }
int runningFolderWatches() { return watches; }

QCoro::Task<void> installEngine(EngineKind kind, Progress progress,
                                std::shared_ptr<CancelToken> cancellation, SetupTools::UVReporter uvReport)
{
    // Other kinds return before uv is looked for or any folder is made.
    if (kind != EngineKind::aceStep && kind != EngineKind::stableAudio)
        co_return;
    // The cancellation token is not passed here; it only reaches the git and uv steps that follow.
    const QString uv = co_await SetupTools::ensureUV({}, std::move(uvReport));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(DataFolder::engines()))
        throw SetupTools::SetupError(QStringLiteral("Der Ordner ") + DataFolder::engines()
                                     + QStringLiteral(" ließ sich nicht anlegen."));
    if (kind == EngineKind::aceStep) {
        const QString folder = MusicInstall::aceStepFolder();
        // Only a missing folder is cloned, so an existing folder is kept as it is, while the sync
        // below runs on every install.
        if (!QFileInfo::exists(folder))
            co_await clone(cancellation, QStringLiteral("/ace-step/ACE-Step-1.5.git"), folder, progress);
        report(progress, 0.3, QStringLiteral("Python-Umgebung wird eingerichtet (einige GB) …"));
        co_await step(cancellation, uv, syncArguments(folder), musicEnvironment());
        co_return;
    }
    const QString folder = MusicInstall::stableAudioFolder();
    const QString work = MusicInstall::stableAudioWorkFolder();
    if (!QFileInfo::exists(folder))
        co_await clone(cancellation, QStringLiteral("/Stability-AI/stable-audio-3.git"), folder, progress);
    report(progress, 0.3, QStringLiteral("Python-Umgebung wird eingerichtet …"));
    // The venv is made once; the package install runs on every call.
    if (!QFileInfo::exists(work + QStringLiteral("/.venv")))
        co_await step(cancellation, uv, venvArguments(work), musicEnvironment());
    co_await step(cancellation, uv, packageArguments(work), musicEnvironment());
}

QCoro::Task<void> watchFolderSize(QString folder, Progress progress, double expectedBytes, std::function<bool()> stop)
{
    ++watches;
    const auto ended = qScopeGuard([] { --watches; });
    for (;;) {
        // Stop is only looked at after each pause, so a watch can outlive its download by up to
        // one interval.
        if (stop && stop())
            co_return;
        const double size = double(FolderSize::allocated(folder));
        // Example: 4.2e9 of 8.4e9 bytes gives 0.5. The cap keeps the bar short of full until the
        // download ends, and an expected size of zero or less reports 0.
        const double fraction = expectedBytes > 0 ? std::min(size / expectedBytes, 0.99) : 0.0;
        report(progress, fraction,
               SetupTools::byteSizeText(size) + QStringLiteral(" von ") + SetupTools::byteSizeText(expectedBytes));
        // A new single-shot timer each round; awaiting it resumes the loop when it fires.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(watchInterval() > 0 ? watchInterval() : 1000);
        co_await timer;
    }
}

QCoro::Task<void> downloadCheckpoints(QString modelID, Progress progress,
                                      std::shared_ptr<CancelToken> cancellation)
{
    if (modelID == u"acestep-v15-turbo") {
        const QString checkpoints = MusicInstall::aceStepFolder() + QStringLiteral("/checkpoints");
        for (const QString &file : MusicInstall::aceStepCheckpointFiles()) {
            const QString path = checkpoints + u'/' + file;
            // A checkpoint file that exists but fails the safetensors check is deleted before the
            // download tool runs.
            if (QFileInfo::exists(path) && !MusicInstall::looksLikeSafetensors(path))
                QFile::remove(path);
        }
        // removeRecursively does nothing and reports failure when the .cache folder is missing.
        QDir(checkpoints + QStringLiteral("/.cache")).removeRecursively();
        // The watch reports beside the download and ends with it, however it ends.
        auto finished = std::make_shared<bool>(false);
        // Not awaited: the watch runs alongside the step below. The lambda holds the flag through
        // a shared_ptr, so the flag outlives this frame.
        watchFolderSize(checkpoints, progress, aceStepDownloadBytes, [finished] { return *finished; });
        try {
            co_await step(cancellation, MusicInstall::aceStepFolder() + QStringLiteral("/.venv/bin/acestep-download"),
                          QStringList(), musicEnvironment());
        } catch (...) {
            *finished = true;
            throw;
        }
        *finished = true;
        co_return;
    }
    // "sa3-sm-music" maps to "sm-music" and "sa3-medium" to "medium"; any other id gives an empty
    // variant and returns.
    const QString variant = modelID == u"sa3-sm-music" ? QStringLiteral("sm-music")
                          : modelID == u"sa3-medium"   ? QStringLiteral("medium")
                                                       : QString();
    if (variant.isEmpty())
        co_return;
    report(progress, std::nullopt, QStringLiteral("wird geladen …"));
    const QString work = MusicInstall::stableAudioWorkFolder();
    QMap<QString, QString> environment = musicEnvironment();
    // Added only for this download, on top of the shared music environment.
    environment.insert(QStringLiteral("INSTALL_SKIP_PIP"), QStringLiteral("1"));
    // Uses the venv Python that installEngine set up, so the engine must be installed first.
    co_await step(cancellation, work + QStringLiteral("/.venv/bin/python"), downloadArguments(work, variant),
                  environment);
}

} // namespace MusicEngines
