#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Finding and ending leftover processes by reading /proc: by command line
// and by listening TCP port. Nothing here runs a shell or a system program.
// Processes of other users are seen only as far as /proc lets us read them;
// this process itself is never listed.
namespace ProcessTools {

// The arguments of a process (from /proc/<pid>/cmdline); empty when the
// process is gone or unreadable (kernel threads included).
QStringList arguments(qint64 pid);
// The arguments joined by single blanks, as `pgrep -f` matches them.
QString commandLine(qint64 pid);

// Pids whose command line contains `text` (plain, case-sensitive), ascending.
QList<qint64> findByCommandLine(const QString &text);
// Pids whose command line matches `pattern`, ascending.
QList<qint64> findByCommandLine(const QRegularExpression &pattern);

// Pids that hold a TCP socket listening on `port` (IPv4 or IPv6). With
// loopbackOnly, only sockets bound to 127.0.0.1, ::1 or the wildcard count.
QList<qint64> listeningOnPort(quint16 port, bool loopbackOnly = false);

// Whether the process exists (and is not a zombie).
bool isRunning(qint64 pid);

// Sends `signal` (SIGTERM by default) to the process, but only when its
// command line, read right before, satisfies `accept`. Returns true when the
// signal was sent.
using CommandLineCheck = std::function<bool(const QString &commandLine)>;
bool endProcess(qint64 pid, const CommandLineCheck &accept, int signal = 15);

// Ends every process whose command line contains `text` (checked again
// right before each signal). Returns the pids that were signalled.
QList<qint64> endMatching(const QString &text, int signal = 15);

// Ends every process listening on `port` whose command line satisfies
// `accept`; a listener that fails the check is left alone. Returns the pids
// that were signalled.
QList<qint64> endListening(quint16 port, const CommandLineCheck &accept, bool loopbackOnly = false,
                           int signal = 15);

// Waits (polling, at most timeoutMs) until none of the pids runs any more.
// Returns true when all are gone.
bool waitForExit(const QList<qint64> &pids, int timeoutMs);

// This user's processes that run the program at `path`: one of their arguments
// is exactly the path (followed by the argument `next`, when given), or, with
// `appImageChildren`, their environment holds APPIMAGE=<path> (what an AppImage
// starts). Ascending pids.
QList<qint64> findProgram(const QString &path, const std::optional<QString> &next = std::nullopt,
                          bool appImageChildren = false);
// Sends SIGTERM to each process findProgram lists, checked again right before
// its signal. Returns the pids that were signalled.
QList<qint64> endProgram(const QString &path, const std::optional<QString> &next = std::nullopt,
                         bool appImageChildren = false);

// Whether a command line is one of ours for `pattern` (the check above).
bool isOwnEngineCommandLine(const QString &commandLine, const QString &pattern);

} // namespace ProcessTools
