#include "core/platform/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

qint64 nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    timespec wait{0, long(ms) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A socket address of `path`; false when the path does not fit into one.
bool addressOf(const QString &path, sockaddr_un &address)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.size() > InstanceLock::maxSocketPath)
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return true;
}

// Reaches the socket at `path` and sends `request`: the connected socket, -1
// when nobody listens there (or its queue is full for now).
int sendTo(const QString &path, const QByteArray &request)
{
    sockaddr_un address{};
    if (!addressOf(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // A local socket connects at once or not at all: no listener, no file, a full queue.
    // Only a listener of this user's is a Tessro of this user's (a socket in
    // the shared temporary folder could be anyone's).
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()
        || ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The answer on `fd` until `deadlineMs`: 1 the holder took the request, 0 no
// answer in time, -1 it closed the connection without taking it.
int answerOn(int fd, qint64 deadlineMs)
{
    QByteArray answer;
    for (;;) {
        const qint64 left = deadlineMs - nowMs();
        if (left <= 0)
            return 0;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return 0;
        char bytes[64];
        const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return -1;
        answer.append(bytes, got);
        if (answer.contains('\n'))
            return answer.startsWith(InstanceLock::shownAnswer) ? 1 : -1;
        if (answer.size() > 256)
            return -1;
    }
}

// The name that tells data folders apart outside them: the same folder, however
// reached, gives the same name, made or not yet (the part that exists is taken
// as the system resolves it, the rest as written).
QString outsideName(const QString &dataFolder, const QString &suffix)
{
    const QString absolute = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    QString folder = absolute;
    QString head = absolute;
    QString tail;
    for (;;) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty()) {
            folder = tail.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + tail);
            break;
        }
        const qsizetype slash = head.lastIndexOf(u'/');
        if (slash < 0 || head == QStringLiteral("/"))
            break;
        tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + u'/' + tail;
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
    return QStringLiteral("/tessro-")
        + QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(16))
        + suffix;
}

// The folders outside the data folder that hold its lock or socket when it
// cannot: $XDG_RUNTIME_DIR (the user's own), then the temporary folder.
QStringList outsideFolders()
{
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/'))
        folders << QDir::cleanPath(runtime);
    folders << QDir::cleanPath(QDir::tempPath());
    return folders;
}

QString cannotOpen(const QString &path, const QString &why)
{
    return QStringLiteral("Sperre ") + path + QStringLiteral(" nicht zu öffnen: ") + why;
}

} // namespace

InstanceLock::InstanceLock(const QString &dataFolder, const QByteArray &activationToken, Patience patience)
    : m_dataFolder(dataFolder)
{
    const QByteArray request = showRequest(activationToken);
    const qint64 start = nowMs();
    for (;;) {
        const int locked = tryLock();
        if (locked != 0) {
            // Taken, or no lock to be had anywhere: a Tessro that answers on the
            // folder's socket runs over it all the same (it took its lock where
            // this launch found none, or in a place this one did not reach).
            const int answered = handOver(request, nowMs() + patience.answerMs);
            if (answered >= 0 || locked < 0) {
                if (m_fd >= 0)
                    ::close(m_fd);
                m_fd = -1;
                m_outcome = answered > 0 ? Outcome::handedOver : answered == 0 ? Outcome::unanswered : Outcome::refused;
                return;
            }
            // Who holds it, for a person who looks (nothing reads it back; a
            // lock file open for reading only keeps what it says).
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
                // Only a note: the lock is the system's, not the file's content.
            }
            m_outcome = Outcome::held;
            return;
        }
        // Another Tessro holds the folder: it shows its window and this launch ends.
        // Only its answer tells that it took the request: one that is stopped or
        // hangs takes a connection into its queue all the same.
        const int answered = handOver(request, nowMs() + patience.answerMs);
        if (answered >= 0) {
            m_outcome = answered > 0 ? Outcome::handedOver : Outcome::unanswered;
            return;
        }
        // It does not listen (yet, or any more): its lock frees once it has ended.
        if (nowMs() - start >= patience.silentMs) {
            m_outcome = Outcome::unanswered;
            return;
        }
        sleepMs(50);
    }
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int InstanceLock::tryLock()
{
    if (m_fd < 0) {
        QStringList problems;
        const QStringList paths = lockPaths(m_dataFolder);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QString why;
            const int fd = openLock(paths.at(i), i == 0, why);
            if (fd < 0) {
                problems << why;
                continue;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                m_fd = fd;
                m_path = paths.at(i);
                m_problem = problems.join(QStringLiteral("; "));
                return 1;
            }
            const int error = errno;
            if (error == EWOULDBLOCK || error == EINTR) {
                // Held: every launch over the folder comes to this same file first.
                m_fd = fd;
                m_path = paths.at(i);
                m_problem = problems.join(QStringLiteral("; "));
                return 0;
            }
            ::close(fd);
            problems << QStringLiteral("Sperre ") + paths.at(i) + QStringLiteral(" nicht zu setzen: ") + systemText(error);
        }
        m_problem = problems.join(QStringLiteral("; "));
        return -1;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return 1;
    const int error = errno;
    if (error == EWOULDBLOCK || error == EINTR)
        return 0;
    m_problem = QStringLiteral("Sperre ") + m_path + QStringLiteral(" nicht zu setzen: ") + systemText(error);
    return -1;
}

int InstanceLock::openLock(const QString &path, bool inDataFolder, QString &why) const
{
    const QByteArray native = QFile::encodeName(path);
    // Never through a link (O_NOFOLLOW), never waiting on a pipe put there (O_NONBLOCK).
    const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | common, 0600);
    // The first start: the data folder is made (private from the start) with its lock.
    if (fd < 0 && errno == ENOENT && inDataFolder) {
        const mode_t before = ::umask(077);
        QDir().mkpath(m_dataFolder);
        ::umask(before);
        fd = ::open(native.constData(), O_RDWR | O_CREAT | common, 0600);
    }
    // flock asks for no right to write: a file this user may only read holds the lock as well.
    const int writeError = errno;
    if (fd < 0 && (writeError == EACCES || writeError == EPERM || writeError == EROFS))
        fd = ::open(native.constData(), O_RDONLY | common);
    if (fd < 0) {
        // No file to read in a folder that refuses a new one: the folder's refusal says why.
        why = cannotOpen(path, systemText(errno == ENOENT ? writeError : errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = cannotOpen(path, QStringLiteral("keine gewöhnliche Datei"));
        return -1;
    }
    // Outside the data folder (a temporary folder others write into too) only
    // this user's own file: another's could be held to keep Tessro out.
    if (!inDataFolder && info.st_uid != ::geteuid()) {
        ::close(fd);
        why = cannotOpen(path, QStringLiteral("gehört einem anderen Benutzer"));
        return -1;
    }
    return fd;
}

int InstanceLock::handOver(const QByteArray &request, qint64 deadlineMs) const
{
    for (const QString &path : socketPaths(m_dataFolder)) {
        const int fd = sendTo(path, request);
        if (fd < 0)
            continue;
        const int answered = answerOn(fd, deadlineMs);
        ::close(fd);
        return answered;
    }
    return -1;
}

QString InstanceLock::lockPath(const QString &dataFolder) { return dataFolder + QStringLiteral("/instance.lock"); }

QStringList InstanceLock::lockPaths(const QString &dataFolder)
{
    QStringList paths{lockPath(dataFolder)};
    const QString name = outsideName(dataFolder, QStringLiteral(".lock"));
    for (const QString &folder : outsideFolders())
        paths << folder + name;
    return paths;
}

QStringList InstanceLock::socketPaths(const QString &dataFolder)
{
    QStringList paths{dataFolder + QStringLiteral("/instance.socket")};
    // Elsewhere the name tells the folders apart.
    const QString name = outsideName(dataFolder, QStringLiteral(".socket"));
    for (const QString &folder : outsideFolders())
        paths << folder + name;
    paths.removeIf([](const QString &path) { return QFile::encodeName(path).size() > maxSocketPath; });
    return paths;
}

QByteArray InstanceLock::showRequest(const QByteArray &activationToken)
{
    // A token is one word of printable ASCII; anything else is left out.
    bool plain = !activationToken.isEmpty() && activationToken.size() <= 256;
    for (const char c : activationToken)
        plain = plain && c > ' ' && c < 0x7f;
    return plain ? QByteArrayLiteral("show ") + activationToken + '\n' : QByteArrayLiteral("show\n");
}
