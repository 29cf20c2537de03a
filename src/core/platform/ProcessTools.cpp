/*
 * Finds and ends processes by reading Linux's /proc. Pids come from its numeric folders and
 * command lines from cmdline, and listening sockets come from net/tcp and net/tcp6, matched to
 * each process's fd links. Every signal goes through endProcess, which pins the process where the
 * kernel offers pidfds and tests its command line again just before sending. The calling process
 * is never signalled, and waitForExit polls the stat state until the pids are gone or time runs
 * out.
 */
#include "core/platform/ProcessTools.h"

#include "core/platform/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace ProcessTools {

namespace {

// Folder names that are not positive numbers, such as "self", are skipped, as is the calling
// process; the list is sorted in ascending order.
QList<qint64> allPids()
{
    QList<qint64> pids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const qint64 self = qint64(::getpid());
    for (const QString &name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && pid > 0 && pid != self)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Socket inodes listening on the port, from one /proc/net/tcp{,6} table.
void collectListeningInodes(const QString &table, quint16 port, bool loopbackOnly, QSet<QByteArray> &inodes)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The loop starts at 1 to skip the table's header. Column 1 is the local "address:port" in
    // hex, column 3 is the state and column 9 is the socket inode.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].simplified().split(' ');
        if (cols.size() < 10 || cols[3] != "0A")  // 0A = LISTEN
            continue;
        const QList<QByteArray> local = cols[1].split(':');
        if (local.size() != 2)
            continue;
        bool ok = false;
        // The table writes the port in hex, so 8080 appears as "1F90".
        if (local[1].toUInt(&ok, 16) != port || !ok)
            continue;
        if (loopbackOnly) {
            const QByteArray addr = local[0].toUpper();
            static const QSet<QByteArray> loopback = {
                "0100007F", "00000000",  // 127.0.0.1, 0.0.0.0
                "00000000000000000000000001000000",  // ::1
                "00000000000000000000000000000000",  // ::
                "0000000000000000FFFF00000100007F",  // ::ffff:127.0.0.1
            };
            if (!loopback.contains(addr))
                continue;
        }
        inodes.insert(cols[9]);
    }
}

} // namespace

QStringList arguments(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Arguments are separated by NUL bytes; dropping the last NUL keeps split from adding an empty
    // argument at the end. An empty file gives no arguments.
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return {};
    QStringList args;
    for (const QByteArray &part : bytes.split('\0'))
        args.append(QString::fromLocal8Bit(part));
    return args;
}

QString commandLine(qint64 pid) { return arguments(pid).join(u' '); }

QList<qint64> findByCommandLine(const QString &text)
{
    QList<qint64> found;
    // An empty text is in every command line, so it matches nothing rather than everything.
    if (text.isEmpty())
        return found;
    for (qint64 pid : allPids()) {
        if (commandLine(pid).contains(text))
            found.append(pid);
    }
    return found;
}

QList<qint64> findByCommandLine(const QRegularExpression &pattern)
{
    QList<qint64> found;
    if (!pattern.isValid())
        return found;
    for (qint64 pid : allPids()) {
        const QString line = commandLine(pid);
        if (!line.isEmpty() && pattern.match(line).hasMatch())
            found.append(pid);
    }
    return found;
}

QList<qint64> listeningOnPort(quint16 port, bool loopbackOnly)
{
    QSet<QByteArray> inodes;
    collectListeningInodes(QStringLiteral("/proc/net/tcp"), port, loopbackOnly, inodes);
    collectListeningInodes(QStringLiteral("/proc/net/tcp6"), port, loopbackOnly, inodes);
    QList<qint64> found;
    if (inodes.isEmpty())
        return found;
    const qint64 self = qint64(::getpid());
    QList<qint64> candidates = allPids();
    candidates.append(self);  // our own listeners count as holders too, but are never ended
    for (qint64 pid : candidates) {
        const QDir fdDir(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList fds = fdDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            const QString target = QFile::symLinkTarget(fdDir.filePath(fd));
            // "socket:[12345]" (symLinkTarget may prefix the folder)
            const qsizetype at = target.lastIndexOf(QStringLiteral("socket:["));
            if (at < 0)
                continue;
            // From "socket:[12345]", dropping the 8 characters of "socket:[" and the closing
            // bracket leaves "12345".
            const QString inode = target.mid(at + 8).chopped(1);
            // The first fd linked to one of the inodes counts the process once, and the search
            // moves on to the next pid.
            if (inodes.contains(inode.toLatin1())) {
                if (pid != self)
                    found.append(pid);
                break;
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool isRunning(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // The stat line is "pid (name) state ...", and the name may itself hold ")", so the last one
    // is taken. The state letter is two bytes after it, and "Z" (zombie) or "X" (dead) count as
    // ended.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    return state != 'Z' && state != 'X';
}

bool endProcess(qint64 pid, const CommandLineCheck &accept, int signal)
{
    // A pid that does not fit would wrap (to -1: every process of this user).
    if (pid <= 1 || pid > std::numeric_limits<pid_t>::max() || pid == qint64(::getpid()))
        return false;
    // The process is pinned before its command line is checked: when it ends
    // and its pid goes to another program meanwhile, the signal reaches
    // nobody instead of that program.
    int pinned = -1;
#ifdef SYS_pidfd_open
    pinned = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    // Other failures, such as a kernel without this call, leave pinned at -1 and fall back to
    // kill.
    if (pinned < 0 && (errno == ESRCH || errno == EINVAL))
        return false;  // gone, or not a process of its own
#endif
    bool sent = false;
    const QString line = commandLine(pid);
    // Nothing is sent when the command line cannot be read or no check is given.
    if (!line.isEmpty() && accept && accept(line)) {
#ifdef SYS_pidfd_send_signal
        if (pinned >= 0)
            sent = ::syscall(SYS_pidfd_send_signal, pinned, signal, nullptr, 0) == 0;
        else
#endif
            sent = ::kill(pid_t(pid), signal) == 0;  // a kernel without pidfds
    }
    if (pinned >= 0)
        ::close(pinned);
    return sent;
}

QList<qint64> endMatching(const QString &text, int signal)
{
    QList<qint64> ended;
    // The text is tested again at signal time, so a pid that another program took over after the
    // search is left alone.
    const auto check = [text](const QString &line) { return line.contains(text); };
    for (qint64 pid : findByCommandLine(text)) {
        if (endProcess(pid, check, signal))
            ended.append(pid);
    }
    return ended;
}

QList<qint64> endListening(quint16 port, const CommandLineCheck &accept, bool loopbackOnly, int signal)
{
    QList<qint64> ended;
    for (qint64 pid : listeningOnPort(port, loopbackOnly)) {
        if (endProcess(pid, accept, signal))
            ended.append(pid);
    }
    return ended;
}

bool waitForExit(const QList<qint64> &pids, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms. An empty list returns true at once, and a timeout of 0 still checks once.
    for (;;) {
        bool any = false;
        for (qint64 pid : pids) {
            if (isRunning(pid)) {
                any = true;
                break;
            }
        }
        if (!any)
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}

namespace {

// Compares the owner of the process's /proc folder with the real user id.
bool isMine(qint64 pid) { return QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() == ::getuid(); }

bool environmentHolds(qint64 pid, const QByteArray &entry)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> entries = file.readAll().split('\0');
    // Only a whole entry counts, so "APPIMAGE=/a/b" does not match "APPIMAGE=/a/bc".
    return entries.contains(entry);
}

bool runsProgram(qint64 pid, const QString &path, const std::optional<QString> &next, bool appImageChildren)
{
    if (path.isEmpty() || !isMine(pid))
        return false;
    const QStringList args = arguments(pid);
    // The path may stand anywhere among the arguments. With `next`, the argument after it must
    // equal that too, so path "/opt/x" and next "--engine" match ["sh", "/opt/x", "--engine"].
    for (qsizetype i = 0; i < args.size(); ++i)
        if (args[i] == path && (!next || (i + 1 < args.size() && args[i + 1] == *next)))
            return true;
    return appImageChildren && environmentHolds(pid, QByteArrayLiteral("APPIMAGE=") + path.toLocal8Bit());
}

} // namespace

QList<qint64> findProgram(const QString &path, const std::optional<QString> &next, bool appImageChildren)
{
    QList<qint64> found;
    for (qint64 pid : allPids())
        if (runsProgram(pid, path, next, appImageChildren))
            found.append(pid);
    return found;
}

QList<qint64> endProgram(const QString &path, const std::optional<QString> &next, bool appImageChildren)
{
    QList<qint64> ended;
    for (qint64 pid : findProgram(path, next, appImageChildren)) {
        // Ignores the command line that endProcess passes in and checks owner, arguments and
        // environment again just before the signal.
        const auto stillIt = [=](const QString &) { return runsProgram(pid, path, next, appImageChildren); };
        if (endProcess(pid, stillIt, SIGTERM))
            ended.append(pid);
    }
    return ended;
}

bool isOwnEngineCommandLine(const QString &commandLine, const QString &pattern)
{
    bool holdsPattern = false;
    // Each occurrence is tried until one ends at a space or at the end of the line, so pattern
    // "--port 9000" is not found in "--port 90001".
    for (qsizetype at = commandLine.indexOf(pattern); at >= 0; at = commandLine.indexOf(pattern, at + 1)) {
        const qsizetype end = at + pattern.size();
        if (end == commandLine.size() || commandLine.at(end) == u' ') {
            holdsPattern = true;
            break;
        }
    }
    // The line must also name a path under the data folder.
    return holdsPattern && commandLine.contains(DataFolder::root() + u'/');
}

} // namespace ProcessTools
