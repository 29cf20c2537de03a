/*
 * Finds, ends and starts engine programs. Finding gathers candidate pids, by command-line pattern
 * or, for the text engine, by listening port, and keeps those that pass isOursByLine. Ending sends
 * SIGTERM, polls until the processes are gone, then sends SIGKILL only to survivors that still
 * pass the check; end() awaits this and endNow() blocks, and both share terminateOurs and
 * signalOurs. launch() prepares the log, starts a child QProcess and polls until it leaves its
 * starting state.
 */
#include "core/engines/EngineProcesses.h"

#include "core/installs/AudioInstall.h"
#include "core/installs/FluxInstall.h"
#include "core/installs/MusicInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/ProcessTools.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace EngineProcesses {

namespace {

// Poll interval of awaitExit and awaitStarted. A wait may overrun its time-out by up to one
// interval.
constexpr int pollMs = 20;

// What a program's command line holds; none for the text engine, which is
// found by its port.
QString patternOf(Program program)
{
    switch (program) {
    case Program::audio: return AudioInstall::commandPattern();
    case Program::image: return FluxInstall::commandPattern();
    case Program::musicServer: return MusicInstall::aceStepCommandPattern();
    case Program::stableAudio: return MusicInstall::stableAudioCommandPattern();
    case Program::text: break;
    }
    // The text engine gets an empty pattern, but candidates() and isOursByLine() never use the
    // pattern for it.
    return {};
}

// The audio service's pid as we recorded it at its start; none without a readable file.
std::optional<qint64> recordedAudioPid()
{
    QFile file(AudioInstall::pidFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // Reads at most 32 bytes and trims the trailing newline. Text that is not a number, and any
    // pid of zero or below, gives nullopt.
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional(pid) : std::nullopt;
}

// The /proc/<pid> folder belongs to the process's user, so this compares that owner with our real
// user id.
bool isMine(qint64 pid) { return QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() == ::getuid(); }

bool isOursByLine(qint64 pid, Program program, const QString &line)
{
    // An empty command line means it could not be read, for example because the process has
    // already ended; such a process counts as not ours.
    if (line.isEmpty() || !isMine(pid))
        return false;
    if (program == Program::text)
        return TextEngineInstall::isEngineCommandLine(line);
    const QString pattern = patternOf(program);
    if (ProcessTools::isOwnEngineCommandLine(line, pattern))
        return true;
    // The audio fallback: a command line that holds the pattern but fails the own-folder check is
    // still ours when its pid matches the pid file. The file is read again on every call.
    return program == Program::audio && line.contains(pattern) && recordedAudioPid() == pid;
}

QList<qint64> candidates(Program program)
{
    if (program == Program::text)
        return ProcessTools::listeningOnPort(quint16(TextEngineInstall::port()), true);
    return ProcessTools::findByCommandLine(patternOf(program));
}

// Sends `signal` to each of `pids` that is still ours right before it; the pids signalled.
QList<qint64> signalOurs(const QList<qint64> &pids, Program program, int signal)
{
    QList<qint64> signalled;
    for (qint64 pid : pids) {
        // The check goes into endProcess so that each pid's command line is judged again just
        // before its signal.
        const auto ours = [pid, program](const QString &line) { return isOursByLine(pid, program, line); };
        if (ProcessTools::endProcess(pid, ours, signal))
            signalled.append(pid);
    }
    return signalled;
}

QList<qint64> stillRunning(const QList<qint64> &pids)
{
    QList<qint64> running;
    for (qint64 pid : pids)
        if (ProcessTools::isRunning(pid))
            running.append(pid);
    return running;
}

// SIGTERM to ours except `spare`; the pids signalled. The audio pid file goes
// afterwards (it named the pid until then).
QList<qint64> terminateOurs(Program program, std::optional<qint64> spare)
{
    QList<qint64> pids = candidates(program);
    // The spared pid is never signalled, so a caller can keep one process while the others end.
    if (spare)
        pids.removeAll(*spare);
    const QList<qint64> ended = signalOurs(pids, program, SIGTERM);
    // Removed only after signalling, because isOursByLine reads this file while signalOurs runs.
    // Removing it first would disable the audio fallback check.
    if (program == Program::audio)
        QFile::remove(AudioInstall::pidFilePath());
    return ended;
}

// The process of a launch, its output going to the log.
void configure(QProcess &process, const Launch &launch)
{
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    if (!launch.workingFolder.isEmpty())
        process.setWorkingDirectory(launch.workingFolder);
    if (!launch.environment.isEmpty())
        process.setProcessEnvironment(launch.environment);
    // With the null device as standard input, a program that reads input gets end of file instead
    // of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(launch.logPath, QIODevice::Append);
    process.setStandardErrorFile(launch.logPath, QIODevice::Append);
}

// Makes the log's folder and opens the log (emptied unless appended to); the failure's text.
std::optional<QString> prepareLog(const Launch &launch)
{
    const QString folder = QFileInfo(launch.logPath).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Der Ordner ") + folder + QStringLiteral(" ließ sich nicht anlegen.");
    QFile log(launch.logPath);
    // Opened only to create or empty the file and to see that it can be written. The file closes
    // on return, and the process later reopens the path for appending.
    if (!log.open(QIODevice::WriteOnly | (launch.appendLog ? QIODevice::Append : QIODevice::Truncate)))
        return log.fileName() + QStringLiteral(": ") + log.errorString();
    return std::nullopt;
}

QCoro::Task<void> pause(int ms)
{
    // The timer lives in the coroutine frame, so it stays alive across the co_await.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

bool isOurs(qint64 pid, Program program)
{
    return isOursByLine(pid, program, ProcessTools::commandLine(pid));
}

QList<qint64> find(Program program)
{
    QList<qint64> ours;
    for (qint64 pid : candidates(program))
        if (isOurs(pid, program))
            ours.append(pid);
    return ours;
}

QCoro::Task<void> end(Program program, std::optional<qint64> spare, int graceMs)
{
    const QList<qint64> ended = terminateOurs(program, spare);
    // No SIGKILL when nothing was signalled or when everything exited within the grace time.
    if (ended.isEmpty() || co_await awaitExit(ended, graceMs))
        co_return;
    // The SIGKILL goes only to what still passes the check (a pid taken over meanwhile is not ours).
    co_await awaitExit(signalOurs(stillRunning(ended), program, SIGKILL), 1000);
}

void endSoon(Program program, std::optional<qint64> spare)
{
    // The task is dropped without being awaited.
    [[maybe_unused]] auto task = end(program, spare);
}

void endNow(Program program, std::optional<qint64> spare, int graceMs)
{
    const QList<qint64> ended = terminateOurs(program, spare);
    // The same sequence as end(), but it waits blocking, since the quit work runs after the event
    // loop has ended.
    if (ended.isEmpty() || ProcessTools::waitForExit(ended, graceMs))
        return;
    ProcessTools::waitForExit(signalOurs(stillRunning(ended), program, SIGKILL), 1000);
}

QCoro::Task<void> endLeftovers()
{
    // Runs one program after another: each end(), including its grace wait, finishes before the
    // next one starts, so the wait times add up over the five programs.
    for (Program program : allPrograms)
        co_await end(program);
}

QCoro::Task<Launched> launch(Launch launch, QObject *owner)
{
    Launched launched;
    // A log failure returns before any QProcess exists.
    if (const std::optional<QString> failure = prepareLog(launch)) {
        launched.failure = Launched::Failure::log;
        launched.error = *failure;
        co_return launched;
    }
    // Parented to owner, so deleting owner deletes the process, and the QPointer child then reads
    // null.
    auto *process = new QProcess(owner);
    if (launch.deleteWhenFinished)
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    configure(*process, launch);
    const QPointer<QProcess> child(process);
    process->start();
    // awaitStarted also returns true when child was deleted meanwhile. Launched.process is then
    // null with failure none.
    if (!co_await awaitStarted(child, launch.startTimeoutMs)) {
        launched.failure = Launched::Failure::start;
        launched.error = child ? child->errorString() : QStringLiteral("abgebrochen");
        if (child)
            child->deleteLater();
        co_return launched;
    }
    launched.process = child;
    co_return launched;
}

std::optional<QString> launchDetached(const Launch &launch)
{
    // appendLog is not consulted here, and the log is not checked; output is always appended.
    QDir().mkpath(QFileInfo(launch.logPath).path());
    QProcess process;
    configure(process, launch);
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}

QCoro::Task<bool> awaitExit(QList<qint64> pids, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Checked before the first pause, so pids that are already gone return at once, even with
        // a time-out of 0.
        if (stillRunning(pids).isEmpty())
            co_return true;
        if (waited.elapsed() >= timeoutMs)
            co_return false;
        co_await pause(pollMs);
    }
}

QCoro::Task<bool> awaitStarted(QPointer<QProcess> process, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!process)
            co_return true;
        if (process->state() == QProcess::Running)
            co_return true;
        if (process->state() == QProcess::NotRunning)
            co_return process->error() != QProcess::FailedToStart;
        if (waited.elapsed() >= timeoutMs)
            co_return false;
        co_await pause(pollMs);
    }
}

} // namespace EngineProcesses
