#pragma once

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

// The one place that starts engine programs, and finds and ends engine
// processes of ours. "Ours" has one meaning for every program: a
// process of this user whose command line runs the program from our data
// folder (ProcessTools::isOwnEngineCommandLine), or, for the audio service,
// the pid we recorded in "audio.pid" while its command line is the service's.
// A program of the same name elsewhere, or another data folder's, is never
// touched; so the start-up clean-up of one data folder leaves every other
// one's engines alone.
//
// Waits are awaited (a timer polls /proc); only the quit work, which runs
// after the event loop has ended, waits blocking (endNow).
namespace EngineProcesses {

// The programs in the order the quit work stops them.
enum class Program { audio, image, musicServer, stableAudio, text };
inline constexpr Program allPrograms[] = {Program::audio, Program::image, Program::musicServer,
                                          Program::stableAudio, Program::text};

// Whether `pid` is one of ours running `program` (its command line read now).
bool isOurs(qint64 pid, Program program);
// Our running processes of `program`, ascending (the text engine: those
// listening on its port on the loopback).
QList<qint64> find(Program program);

// SIGTERM to each of ours except `spare`, awaits their end for `graceMs`, then
// SIGKILL for those still running and one more second. Each signal is sent only
// after the command line was checked again. The audio service's pid file goes.
QCoro::Task<void> end(Program program, std::optional<qint64> spare = std::nullopt, int graceMs = 3000);
// end() without a caller that waits: the signals go out now, the grace and the
// SIGKILL follow on the event loop.
void endSoon(Program program, std::optional<qint64> spare = std::nullopt);
// end() waiting blocking: for the quit work only.
void endNow(Program program, std::optional<qint64> spare = std::nullopt, int graceMs = 3000);
// The start-up clean-up: every program's leftovers of this data folder, in
// the quit work's order.
QCoro::Task<void> endLeftovers();

// One start of an engine program: its command, environment and working
// folder, and the log its output and errors are appended to. Its standard
// input is the null device.
struct Launch {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;  // empty: this application's
    QString workingFolder;        // empty: the application's own
    QString logPath;
    bool appendLog = true;        // false: the log is emptied at each start
    int startTimeoutMs = 30000;   // a program still starting after this failed to start
    bool deleteWhenFinished = false;  // the QProcess goes once the program has ended
};

// The outcome of launch(): the started program, or why it did not start.
struct Launched {
    enum class Failure { none, log, start };
    QPointer<QProcess> process;  // null when it failed, or when its owner went meanwhile
    Failure failure = Failure::none;
    // log: "Der Ordner <folder> ließ sich nicht anlegen." or "<log>: <system text>";
    // start: the system's text of the failed start.
    QString error;
};

// Prepares the log (its folder made, the file opened, emptied unless appended
// to), starts the program as a child of `owner` with its output into the log,
// and awaits its start on the event loop. A program that fails to start, or
// still starts after the time-out, is deleted.
QCoro::Task<Launched> launch(Launch launch, QObject *owner);
// Starts the program detached (it outlives this application) with its output
// appended to the log; the log's folder is made when missing. The system's
// text of a failed start; none when it started.
std::optional<QString> launchDetached(const Launch &launch);

// Awaits, polling on a timer, until none of the pids runs; true when all are gone.
QCoro::Task<bool> awaitExit(QList<qint64> pids, int timeoutMs);
// Awaits, polling on a timer, until a process just started left its starting
// state; true when it started (it may have ended since, and a process deleted
// meanwhile counts as one that ran: nothing deletes one that failed to start).
// False when it failed to start or still starts after `timeoutMs`.
QCoro::Task<bool> awaitStarted(QPointer<QProcess> process, int timeoutMs);

} // namespace EngineProcesses
