// Outside tools: runs, detached programs, pauses, quitting the user's engine
// programs, and moves to the Trash.
#include "core/engines/control/EngineControl.h"

#include "core/engines/EngineProcesses.h"
#include "core/installs/LMStudioInstall.h"

#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/ProcessTools.h"
#include "core/platform/UserPrograms.h"
#include "core/platform/Waker.h"
#include "core/platform/FileChecks.h"

#include <QCoroSignal>
#include <QDir>
#include <QProcessEnvironment>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cmath>

using SetupTools::SetupError;

namespace {


// The program file of a found user program: the file itself, or inside a
// found folder bin/<command> or <command>.
std::optional<QString> programFile(const std::optional<QString> &found, const QStringList &commands)
{
    // No found program gives nothing, with no further checks.
    if (!found)
        return std::nullopt;
    // A found path that is already an executable file is taken as it stands, so a found program
    // file needs no folder search.
    if (FileChecks::isExecutable(*found))
        return *found;
    // Otherwise the found path is treated as a folder. Each command is tried first under bin/,
    // then directly inside. For example, found "~/Applications/Ollama" with command "ollama" tries
    // "~/Applications/Ollama/bin/ollama", then "~/Applications/Ollama/ollama". The first
    // executable one wins.
    for (const QString &command : commands)
        for (const QString &inside : {QStringLiteral("/bin/"), QStringLiteral("/")})
            if (FileChecks::isExecutable(*found + inside + command))
                return *found + inside + command;
    // Neither the path itself nor any candidate inside it is executable.
    return std::nullopt;
}

} // namespace

// ---- Programs ----

QString EngineControl::lmsPath() { return LMStudioInstall::lmsPath(); }

QString EngineControl::lmStudioDownloadURL()
{
    // A non-empty TESSRO_LMSTUDIO_DOWNLOAD_URL replaces the built-in address. An empty or unset
    // variable falls through to it.
    const QString injected = qEnvironmentVariable("TESSRO_LMSTUDIO_DOWNLOAD_URL");
    if (!injected.isEmpty())
        return injected;
    // The Linux build for this machine's processor.
    return QStringLiteral("https://lmstudio.ai/download/latest/linux/")
        + (QSysInfo::currentCpuArchitecture() == QLatin1String("arm64") ? QStringLiteral("arm64") : QStringLiteral("x64"));
}

QString EngineControl::ollamaDownloadURL()
{
    // The same override rule as for LM Studio, through TESSRO_OLLAMA_DOWNLOAD_URL.
    const QString injected = qEnvironmentVariable("TESSRO_OLLAMA_DOWNLOAD_URL");
    if (!injected.isEmpty())
        return injected;
    // "arm64" gets the arm64 archive; any other architecture gets the amd64 one.
    return QSysInfo::currentCpuArchitecture() == QLatin1String("arm64")
        ? QStringLiteral("https://ollama.com/download/ollama-linux-arm64.tgz")
        : QStringLiteral("https://ollama.com/download/ollama-linux-amd64.tgz");
}

QString EngineControl::applicationsFolder() { return QDir::homePath() + QStringLiteral("/Applications"); }

std::optional<QString> EngineControl::lmStudioApplication() { return LMStudioInstall::application(); }

std::optional<QString> EngineControl::lmStudioProgram() { return LMStudioInstall::program(); }

std::optional<QString> EngineControl::ollamaApplication()
{
    return UserPrograms::find({QStringLiteral("Ollama")}, {QStringLiteral("ollama")});
}

QString EngineControl::userLocalFolder() { return QDir::homePath() + QStringLiteral("/.local"); }

QString EngineControl::ollamaInstallPath() { return userLocalFolder() + QStringLiteral("/bin/ollama"); }

std::optional<QString> EngineControl::ollamaProgram()
{
    // Where Tessro installs it first, then where it did before and where users put it.
    if (FileChecks::isExecutable(ollamaInstallPath()))
        return ollamaInstallPath();
    // Without an executable at the install path, the found user program is searched for its ollama
    // command, in the file itself, in bin/ or directly inside.
    return programFile(ollamaApplication(), {QStringLiteral("ollama")});
}

// When no program is found, this still gives the install path, whether or not a file is there yet,
// so callers always get a path.
QString EngineControl::ollamaToolPath() { return ollamaProgram().value_or(ollamaInstallPath()); }

std::optional<QString> EngineControl::omlxApplication()
{
    return UserPrograms::find({QStringLiteral("oMLX")}, {QStringLiteral("omlx")});
}

std::optional<QString> EngineControl::omlxTool()
{
    // Tessro's own location in ~/.omlx is preferred over any found user program.
    const QString own = QDir::homePath() + QStringLiteral("/.omlx/bin/omlx");
    if (FileChecks::isExecutable(own))
        return own;
    return programFile(omlxApplication(), {QStringLiteral("omlx")});
}

// ---- Runs ----

QCoro::Task<EngineControl::RunResult> EngineControl::runTool(QString path, QStringList arguments,
                                                             QMap<QString, QString> environment, bool check,
                                                             std::function<void(QString)> line, Token token)
{
    // This only forwards to SetupTools::run. Token and arguments are moved in, so the coroutine
    // keeps its own copies across suspension.
    co_return co_await SetupTools::run(std::move(token), std::move(path), std::move(arguments), std::move(environment),
                                       check, std::move(line));
}

void EngineControl::launch(const QString &program, const QStringList &arguments, const QString &logName,
                           const QMap<QString, QString> &environment)
{
    EngineProcesses::Launch start;
    start.program = program;
    start.arguments = arguments;
    // The environment is set only when there are overrides. They are laid over the full system
    // environment, so the program keeps PATH and the rest. Without overrides, start.environment is
    // left as constructed.
    if (!environment.isEmpty()) {
        start.environment = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.begin(); it != environment.end(); ++it)
            start.environment.insert(it.key(), it.value());
    }
    // The log is named after logName. For example, "ollama" gives <logs folder>/ollama.log.
    start.logPath = DataFolder::logs() + u'/' + logName + QStringLiteral(".log");
    start.workingFolder = QDir::homePath();
    // launchDetached reports failure by returning a message, which becomes a SetupError naming
    // only the program's file name.
    if (const std::optional<QString> failure = EngineProcesses::launchDetached(start))
        throw SetupError(QFileInfo(program).fileName() + QStringLiteral(" ließ sich nicht starten: ") + *failure);
}

QMap<QString, QString> EngineControl::ollamaEnvironment(const Engine &engine)
{
    // Only the host and port of the engine's base URL are passed to Ollama. An invalid URL or one
    // without a host gives no variables.
    const QUrl url(engine.trimmedBaseURL());
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return {{QStringLiteral("OLLAMA_HOST"), url.host() + u':' + QString::number(url.port(11434))}};
}

QCoro::Task<void> EngineControl::pause(double seconds, Token token)
{
    // A token cancelled before the pause throws here, and no timer is started.
    token->check();
    Waker waker;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &waker, &Waker::woken);
    // The wait ends on whichever comes first, the timer or a cancellation. The subscription is
    // kept in a named local so it lasts across the co_await below.
    const CancelToken::Subscription wakes = token->onCancel(&waker, [&waker] { emit waker.woken(); });
    // Seconds are scaled by m_secondMs and rounded to the nearest whole number, with halves
    // rounded away from zero.
    timer.start(int(std::lround(seconds * m_secondMs)));
    co_await qCoro(&waker, &Waker::woken);
    // A cancellation is what woke the waker is turned into an exception here. A normal timeout
    // passes.
    token->check();
}

QCoro::Task<void> EngineControl::startOMLX(Token token)
{
    const std::optional<QString> tool = omlxTool();
    // Without a tool nothing is run; the error tells the user where the tool is looked for.
    if (!tool)
        throw SetupError(QStringLiteral("Das Werkzeug „omlx“ fehlt (~/.omlx/bin/omlx oder im PATH). "
                                        "oMLX installieren, dann erneut versuchen."));
    const QStringList toolArguments{QStringLiteral("start"), QStringLiteral("--timeout"), QStringLiteral("90")};
    // check is true here, unlike in the quit methods, which pass false and ignore the outcome.
    co_await runTool(*tool, toolArguments, {}, true, {},
                     token);
}

QCoro::Task<void> EngineControl::quitOllama(Token token)
{
    token->check();
    // Only the program's serve process is ended; with no Ollama program found, nothing is ended
    // but the pause still runs.
    if (const std::optional<QString> program = ollamaProgram())
        ProcessTools::endProgram(*program, QStringLiteral("serve"));
    // The two-second pause gives the ended program time to go before callers continue.
    co_await pause(2, token);
}

QCoro::Task<void> EngineControl::quitLMStudio(Token token)
{
    if (FileChecks::isExecutable(lmsPath())) {
        // The lms server stop runs first, and only when lms is executable. Its result and any
        // exception are dropped, so a failed stop still leads to ending the program.
        try {
            const QStringList toolArguments{QStringLiteral("server"), QStringLiteral("stop")};
            co_await runTool(lmsPath(), toolArguments, {}, false, {}, token);
        } catch (...) {
            // The polite stop may fail in every way, a cancellation included.
        }
    }
    // A cancellation swallowed by the catch above is raised again here, before any program is
    // ended.
    token->check();
    if (const std::optional<QString> program = lmStudioProgram())
        ProcessTools::endProgram(*program, std::nullopt, true);
    co_await pause(2, token);
}

QCoro::Task<void> EngineControl::quitOMLX(Token token)
{
    const std::optional<QString> tool = omlxTool();
    // The polite stop is tried only when a tool is found; all its failures are dropped.
    if (tool) {
        try {
            const QStringList toolArguments{QStringLiteral("stop")};
            co_await runTool(*tool, toolArguments, {}, false, {}, token);
        } catch (...) {
        }
    }
    token->check();
    // The tool itself is ended, then the omlx program inside the found application. The second is
    // skipped when it is the same path, so one program is never ended twice.
    if (tool)
        ProcessTools::endProgram(*tool);
    if (const std::optional<QString> program = programFile(omlxApplication(), {QStringLiteral("omlx")});
        program && program != tool)
        ProcessTools::endProgram(*program);
    co_await pause(2, token);
}

// ---- Trash ----

namespace {

// The absolute, clean path with the links of its folder resolved (the entry
// itself stays: a link goes to the Trash as a link).
QString placeOf(const QString &path)
{
    // The entry is made absolute and cleaned first. For example, "a/../b/link" from /home/u gives
    // /home/u/b/link, and only its folder is resolved further.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    // canonicalFilePath is empty when the folder does not exist; then the cleaned absolute path is
    // used unresolved.
    if (folder.isEmpty())
        return info.absoluteFilePath();
    return QDir::cleanPath(folder + u'/' + info.fileName());
}

QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Existing paths get every link resolved. Paths that don't exist fall back to a cleaned
    // absolute path, so comparisons still work for them.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool holds(const QString &folder, const QString &path)
{
    // The slash keeps sibling names apart. holds("/home/u", "/home/u2") is false, while
    // holds("/home/u", "/home/u/x") is true. Root "/" already ends in a slash and so holds every
    // absolute path.
    return path == folder || path.startsWith(folder == u"/" ? folder : folder + u'/');
}

} // namespace

void EngineControl::checkTrashTarget(const QString &path, const QString &root)
{
    const QString target = placeOf(path);
    const QString inside = canonicalOrClean(root);
    const QString home = canonicalOrClean(QDir::homePath());
    const QString data = canonicalOrClean(DataFolder::root());
    // The target must lie below root and may not be root itself.
    const bool strictlyInside = target != inside && holds(inside, target);
    // For example, "/" and "/opt" count one slash and are refused, while "/opt/x" counts two and
    // passes this test.
    const bool system = target.count(u'/') <= 1;  // "/" or a folder directly below it
    // A target that contains or equals the home folder or Tessro's data root is refused too. For
    // example, target "/home" with home "/home/u" is refused, since moving it would take the home
    // folder with it.
    if (!strictlyInside || system || holds(target, home) || holds(target, data))
        throw SetupError(path + QStringLiteral(" wird nicht in den Papierkorb gelegt (persönlicher Ordner, "
                                               "Systemordner oder Ordner mit den Daten von Tessro)."));
}

void EngineControl::replaceWith(const QString &fresh, const QString &target, const QString &aside)
{
    // A dangling link counts as an old entry too: exists() follows links, so isSymLink is checked
    // as well.
    const bool hadOld = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    // The old entry is moved aside first, so a failed swap can put it back.
    if (hadOld && !QDir().rename(target, aside))
        throw SetupError(target + QStringLiteral(" lässt sich nicht ersetzen."));
    // If the fresh entry cannot take its place, the old one is renamed back before the error. The
    // result of that restore is not checked.
    if (!QDir().rename(fresh, target)) {
        if (hadOld)
            QDir().rename(aside, target);
        throw SetupError(target + QStringLiteral(" lässt sich nicht ersetzen."));
    }
    // The aside copy is removed only after the swap succeeded. QFile::remove is tried when the
    // recursive removal reports failure.
    if (hadOld && !QDir(aside).removeRecursively())
        QFile::remove(aside);
}

void EngineControl::moveToTrashIfExists(const QString &path, const QString &root)
{
    const QFileInfo info(path);
    // A missing path that is not a dangling link is nothing to do and gives no error.
    if (!info.exists() && !info.isSymLink())
        return;
    // The target check runs before the move; a refused path throws and nothing is moved.
    checkTrashTarget(path, root);
    if (!QFile::moveToTrash(path))
        throw SetupError(path + QStringLiteral(" lässt sich nicht in den Papierkorb legen."));
}

