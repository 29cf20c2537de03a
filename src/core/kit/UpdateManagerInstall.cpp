// The update flow: package checks, unpacking, the swap script and the quit.
#include "core/kit/UpdateManager.h"

#include "core/kit/KitLanguage.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Compares paths as text: "/a/b" is inside "/a" but "/a/bc" is not, thanks to the added slash.
// Neither path is cleaned here.
bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// Every link in the AppDir is relative and stays inside it, read as written
// and as the file system resolves it.
bool linksStayInside(const QString &appDir)
{
    // The root is resolved once, so that targets resolved by the file system can be compared with
    // its real location even when appDir itself is reached through a link.
    const QString canonicalRoot = QFileInfo(appDir).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    QDirIterator it(appDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (!info.isSymLink())
            continue;
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
        // A failed readlink or an empty target rejects the whole AppDir. The n bytes read are
        // taken as they are, with no terminator needed.
        if (n <= 0)
            return false;
        const QString raw = QFile::decodeName(QByteArray(target, n));
        if (raw.startsWith(QLatin1Char('/')))
            return false;
        // The written target is checked first. From App.AppDir/usr/lib, "../x" gives
        // App.AppDir/usr/x and stays inside, while "../../../etc" leaves the AppDir.
        if (!isInside(QDir::cleanPath(info.path() + QLatin1Char('/') + raw), appDir))
            return false;
        const QString resolved = info.canonicalFilePath();
        // The resolved target catches chains of links. A dangling link has no canonical path and
        // passes once its written target stayed inside.
        if (!resolved.isEmpty() && !isInside(resolved, canonicalRoot))
            return false;
    }
    return true;
}

QString failedPrefix()
{
    return kitText(QStringLiteral("Update fehlgeschlagen: "), QStringLiteral("Update failed: "));
}

} // namespace

UpdateManager::ToolResult UpdateManager::runTool(const QString &path, const QStringList &arguments)
{
    QProcess process;
    // Output and error output share one channel, so the failure text holds whatever the tool
    // printed to either.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return {{}, KitFailure::platform(process.errorString())};
    QByteArray output;
    // Read while it runs, so that a tool writing more than a pipe holds never blocks.
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(-1);
        output += process.readAll();
    }
    process.waitForFinished(-1);
    output += process.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Output that is not valid UTF-8 becomes empty rather than being shown garbled.
    QString text = decoder.decode(output);
    if (decoder.hasError())
        text.clear();
    // A crash or any non-zero exit code is a tool failure that carries the tool's file name, such
    // as "tar", and its output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {text, UpdateError::tool(QFileInfo(path).fileName(), text)};
    return {text, std::nullopt};
}

UpdateManager::InstallResult UpdateManager::install(const QString &package, const UpdateManifest &manifest,
                                                    const QString &unpackFolder,
                                                    const std::optional<QString> &runningId,
                                                    const QString &tarPath)
{
    const QFileInfo info(package);
    // The checks run cheapest first: existence, size against the manifest, then the full SHA-256
    // digest. Nothing is unpacked from a package whose digest differs from the manifest's.
    if (!info.exists())
        return {{}, KitFailure::platform(kitText(QStringLiteral("Die geladene Datei fehlt."),
                                                 QStringLiteral("The downloaded file is missing.")))};
    if (info.size() != manifest.size)
        return {{}, UpdateError::damaged()};
    QString readError;
    const auto digest = verifyDownload(package, &readError);
    if (!digest)
        return {{}, KitFailure::platform(readError)};
    if (*digest != manifest.sha256.toLower())
        return {{}, UpdateError::damaged()};
    const QString name = info.fileName().toLower();
    // Only gzip-compressed tar packages are accepted, named .tar.gz or .tgz in any case.
    if (!name.endsWith(QLatin1String(".tar.gz")) && !name.endsWith(QLatin1String(".tgz")))
        return {{}, UpdateError::notAnApp()};
    if (!QDir().mkpath(unpackFolder))
        return {{}, KitFailure::platform(kitText(QStringLiteral("Der Ordner %1 lässt sich nicht anlegen."),
                                                 QStringLiteral("The folder %1 cannot be created."))
                                             .arg(unpackFolder))};
    // With --no-same-owner, the unpacked files belong to the user running the update, not to the
    // owners stored in the archive.
    const ToolResult unpacked =
        runTool(tarPath, {QStringLiteral("-xzf"), package, QStringLiteral("-C"), unpackFolder,
                          QStringLiteral("--no-same-owner")});
    if (unpacked.failure)
        return {{}, *unpacked.failure};

    QString bundlePath;
    const QFileInfoList entries = QDir(unpackFolder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The first top-level entry with the suffix AppDir is taken, in directory order. If that entry
    // is a link or not a folder, the package is rejected rather than searched further.
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() == QLatin1String("AppDir")) {
            if (entry.isSymLink() || !entry.isDir())
                return {{}, UpdateError::notAnApp()};
            bundlePath = QDir::cleanPath(entry.absoluteFilePath());
            break;
        }
    }
    if (bundlePath.isEmpty())
        return {{}, UpdateError::notAnApp()};
    const auto bundle = AppDir::read(bundlePath);
    if (!bundle)
        return {{}, UpdateError::notAnApp()};
    // The new AppDir must carry the same id as the running one, including both having none. Its
    // version must equal the manifest's, and so must its build when the manifest names one.
    if (bundle->id != runningId)
        return {{}, UpdateError::wrongApp()};
    if (!bundle->version || *bundle->version != manifest.version)
        return {{}, UpdateError::damaged()};
    if (!manifest.build.isEmpty() && bundle->build.value_or(QString()) != manifest.build)
        return {{}, UpdateError::damaged()};
    // AppRun must be a real executable file, since the swap script starts it from the swapped
    // folder.
    const QFileInfo appRun(bundlePath + QStringLiteral("/AppRun"));
    if (appRun.isSymLink() || !appRun.isFile() || !appRun.isExecutable())
        return {{}, UpdateError::notAnApp()};
    if (!linksStayInside(bundlePath))
        return {{}, UpdateError::notAnApp()};
    return {bundlePath, std::nullopt};
}

QString UpdateManager::backupPath(const QString &bundlePath)
{
    const QFileInfo info(bundlePath);
    // "/opt/Foo.AppDir" gives "/opt/.Foo.AppDir.vor-update", a hidden sibling in the same folder
    // as the AppDir.
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".vor-update");
}

QString UpdateManager::swapScript(const QString &productCode, const std::optional<UpdateManifest> &manifest)
{
    QString title = QStringLiteral("# VelmKit: ") + productCode + QStringLiteral("-Update auf ")
                    + (manifest ? manifest->versionText() : QStringLiteral("?"));
    // Control characters and line or paragraph separators in the title become spaces, so a version
    // text from the manifest cannot end the comment line and add lines to the script.
    for (QChar &c : title)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    // The script waits up to 3000 × 0.2 s for the application to exit. It then copies the new
    // AppDir beside the old one, moves the old one aside as the backup and the copy into its
    // place; if a step fails, the old folder stays or is moved back. Finally it starts AppRun at
    // the old path in a new session and deletes the work folder.
    const QStringList lines{
        QStringLiteral("#!/bin/sh"),
        title,
        QStringLiteral("PID=\"$1\"; OLD=\"$2\"; NEW=\"$3\"; BACKUP=\"$4\"; WORK=\"$5\""),
        QStringLiteral("i=0"),
        QStringLiteral("while kill -0 \"$PID\" 2>/dev/null; do"),
        QStringLiteral("  sleep 0.2; i=$((i+1))"),
        QStringLiteral("  [ $i -gt 3000 ] && exit 1      # nach 10 Minuten aufgeben, die alte Version bleibt"),
        QStringLiteral("done"),
        QStringLiteral("rm -rf \"$BACKUP\""),
        QStringLiteral("COPY=\"$(dirname \"$OLD\")/.$(basename \"$OLD\").nach-update\""),
        QStringLiteral("rm -rf \"$COPY\""),
        QStringLiteral("if cp -a \"$NEW\" \"$COPY\"; then"),
        QStringLiteral("  if mv \"$OLD\" \"$BACKUP\"; then"),
        QStringLiteral("    if mv \"$COPY\" \"$OLD\"; then"),
        QStringLiteral("      rm -rf \"$BACKUP\""),
        QStringLiteral("    else"),
        QStringLiteral("      [ -e \"$OLD\" ] || mv \"$BACKUP\" \"$OLD\""),
        QStringLiteral("      rm -rf \"$COPY\""),
        QStringLiteral("    fi"),
        QStringLiteral("  else"),
        QStringLiteral("    rm -rf \"$COPY\""),
        QStringLiteral("  fi"),
        QStringLiteral("else"),
        QStringLiteral("  rm -rf \"$COPY\""),
        QStringLiteral("fi"),
        QStringLiteral("setsid \"$OLD/AppRun\" </dev/null >/dev/null 2>&1 &"),
        QStringLiteral("rm -rf \"$WORK\""),
    };
    return lines.join(QLatin1Char('\n'));
}

std::optional<KitFailure> UpdateManager::launchSwapScript(const QString &bundlePath, const QString &newBundlePath,
                                                          const QString &workFolder)
{
    const QString scriptPath = workFolder + QStringLiteral("/tauschen.sh");
    // QSaveFile writes to a temporary file and renames it on commit, so the script is either
    // complete or absent.
    QSaveFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly))
        return KitFailure::platform(file.errorString());
    file.write(swapScript(m_configuration.productCode, m_available).toUtf8());
    if (!file.commit())
        return KitFailure::platform(file.errorString());

    // The arguments follow the script's $1 to $5: this process's id, the AppDir, the new AppDir,
    // the backup path and the work folder. The shell runs the script, so the script needs no
    // execute permission.
    const QList<QByteArray> args{QFile::encodeName(m_hooks.shellPath),
                                 QFile::encodeName(scriptPath),
                                 QByteArray::number(qint64(::getpid())),
                                 QFile::encodeName(bundlePath),
                                 QFile::encodeName(newBundlePath),
                                 QFile::encodeName(backupPath(bundlePath)),
                                 QFile::encodeName(workFolder)};
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // All three standard streams go to /dev/null, so the script holds none of the application's
    // terminal or pipes open.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // A session of its own: the script outlives the application and its
    // whole group can be ended at once.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // An empty signal mask and default handling for every signal keep the script from inheriting
    // blocked or ignored signals from the application.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0], the shell path, is used as given.
    const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number directly instead of setting errno.
    if (result != 0)
        return KitFailure::platform(QString::fromLocal8Bit(strerror(result)));
    m_scriptPid = pid;
    return std::nullopt;
}

void UpdateManager::endScript()
{
    // SETSID made the script a group leader, so the negative id ends its whole group, the script
    // included. The loop then polls waitpid up to 100 times at 10 ms, about one second, and stops
    // early once the script is reaped or waitpid fails.
    if (m_scriptPid <= 0)
        return;
    ::kill(-pid_t(m_scriptPid), SIGTERM);
    ::kill(pid_t(m_scriptPid), SIGTERM);
    for (int i = 0; i < 100; ++i) {
        const pid_t done = ::waitpid(pid_t(m_scriptPid), nullptr, WNOHANG);
        if (done != 0)
            break;
        ::usleep(10000);
    }
    m_scriptPid = 0;
}

void UpdateManager::fail(const QString &description)
{
    setState(State::failedWith(failedPrefix() + description));
}

QCoro::Task<> UpdateManager::installUpdate()
{
    if (!m_available)
        co_return;
    const UpdateManifest manifest = *m_available;
    // An update also waits for a running check to end, so the check cannot overwrite the update's
    // state.
    if (m_state.kind == State::installing || m_state.kind == State::downloading
        || m_state.kind == State::checking)
        co_return;
    // A false answer leaves the state and the available release untouched.
    if (shouldInstall && !shouldInstall())
        co_return;

    const QString bundlePath = m_bundle.path;
    const QString folder = QFileInfo(bundlePath).path();
    // When the AppDir lies on a read-only mount, or the AppDir or its folder cannot be written,
    // the package opens in the browser and the state becomes failed with a hint.
    const bool readOnly = m_hooks.readOnly(bundlePath);
    if (readOnly || !m_hooks.writable(folder) || !m_hooks.writable(bundlePath)) {
        m_hooks.openUrl(manifest.url);
        setState(State::failedWith(
            readOnly ? kitText(QStringLiteral("Bitte die App zuerst in den Ordner „Programme“ bewegen. "
                                              "Das Paket wird im Browser geladen."),
                               QStringLiteral("Please move the app to the Applications folder first. "
                                              "The package opens in your browser."))
                     : kitText(QStringLiteral("Die App darf sich an ihrem Ort nicht selbst ersetzen. Das Paket "
                                              "wird im Browser geladen – bitte von Hand installieren."),
                               QStringLiteral("The app is not allowed to replace itself where it is. The package "
                                              "opens in your browser – please install it by hand."))));
        co_return;
    }

    setState(State::downloadingAt(0.0));
    // Each update gets a fresh folder named by a UUID. It holds the package, the unpacked "neu"
    // folder and the script, and the script deletes it at the end.
    const QString temp = m_hooks.tempFolder.isEmpty() ? QDir::tempPath() : m_hooks.tempFolder;
    const QString work = temp + QStringLiteral("/VelmKit-Update-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(work)) {
        fail(kitText(QStringLiteral("Der Ordner %1 lässt sich nicht anlegen."),
                     QStringLiteral("The folder %1 cannot be created."))
                 .arg(work));
        co_return;
    }
    QPointer<UpdateManager> self(this);
    const QString package = work + QLatin1Char('/') + manifest.fileName;
    // The manifest's size serves as the download limit, so a body larger than the announced
    // package ends as damaged.
    const std::optional<KitFailure> downloadFailure = co_await download(manifest.url, package, manifest.size);
    if (!self)
        co_return;
    if (downloadFailure) {
        fail(downloadFailure->description());
        co_return;
    }

    setState({State::installing});
    // Everything install() needs is copied first; the static function runs on a pool thread and
    // touches no member of the manager.
    const std::optional<QString> runningId = m_bundle.id;
    const QString tarPath = m_hooks.tarPath;
    const QString unpack = work + QStringLiteral("/neu");
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    QFutureWatcher<InstallResult> job;
    job.setFuture(QtConcurrent::run(&UpdateManager::install, package, manifest, unpack, runningId, tarPath));
    if (!job.isFinished())
        co_await qCoro(&job, &QFutureWatcherBase::finished);
    const InstallResult installed = job.result();
    if (!self)
        co_return;
    if (installed.failure) {
        fail(installed.failure->description());
        co_return;
    }
    if (const auto failure = launchSwapScript(bundlePath, installed.bundlePath, work)) {
        fail(failure->description());
        co_return;
    }

    // wait and quit are copied into the coroutine, so quit can still be called if the manager is
    // destroyed during the first wait.
    const auto wait = m_hooks.wait;
    const auto quit = m_hooks.quit;
    co_await wait(600);
    quit();
    // Still here long after the quit request: the application would not quit.
    co_await wait(5000);
    if (!self)
        co_return;
    // The script is ended so that it does not swap the folder later, whenever the application
    // finally exits.
    endScript();
    setState(State::failedWith(kitText(
        QStringLiteral("Update fehlgeschlagen: Die App hat sich nicht beendet – bitte erneut versuchen."),
        QStringLiteral("Update failed: The app did not quit – please try again."))));
}
