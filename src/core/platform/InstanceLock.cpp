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
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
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

} // namespace

InstanceLock::InstanceLock(const QString &dataFolder, const QByteArray &activationToken, Patience patience)
    : m_dataFolder(dataFolder)
{
    const QByteArray request = showRequest(activationToken);
    const qint64 start = nowMs();
    for (;;) {
        const int locked = tryLock();
        if (locked != 0) {
            m_outcome = locked > 0 ? Outcome::held : Outcome::unguarded;
            return;
        }
        // Another Tessro holds the folder: it shows its window and this launch ends.
        if (handOver(request, nowMs() + patience.answerMs) >= 0) {
            m_outcome = Outcome::handedOver;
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
        const QByteArray path = QFile::encodeName(lockPath(m_dataFolder));
        const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
        m_fd = ::open(path.constData(), flags, 0600);
        // The first start: the data folder is made (private from the start) with its lock.
        if (m_fd < 0 && errno == ENOENT) {
            const mode_t before = ::umask(077);
            QDir().mkpath(m_dataFolder);
            ::umask(before);
            m_fd = ::open(path.constData(), flags, 0600);
        }
        struct stat info {};
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
            errno = EINVAL;
        }
        if (m_fd < 0) {
            const int error = errno;
            m_problem = QStringLiteral("Sperre ") + QString::fromLocal8Bit(path) + QStringLiteral(" nicht zu öffnen: ")
                + systemText(error);
            return -1;
        }
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        // Who holds it, for a person who looks (nothing reads it back).
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
            // Only a note: the lock is the system's, not the file's content.
        }
        return 1;
    }
    const int error = errno;
    if (error == EWOULDBLOCK || error == EINTR)
        return 0;
    m_problem = QStringLiteral("Sperre ") + lockPath(m_dataFolder) + QStringLiteral(" nicht zu setzen: ") + systemText(error);
    return -1;
}

int InstanceLock::handOver(const QByteArray &request, qint64 deadlineMs) const
{
    for (const QString &path : socketPaths(m_dataFolder)) {
        const int fd = sendTo(path, request);
        if (fd < 0)
            continue;
        const int answered = answerOn(fd, deadlineMs);
        ::close(fd);
        // Sent and not yet answered: a holder whose thread is busy takes it when it gets to it.
        return answered;
    }
    return -1;
}

QString InstanceLock::lockPath(const QString &dataFolder) { return dataFolder + QStringLiteral("/instance.lock"); }

QStringList InstanceLock::socketPaths(const QString &dataFolder)
{
    QStringList paths{dataFolder + QStringLiteral("/instance.socket")};
    // Elsewhere the name tells the folders apart: the same folder, however reached, gives the same name.
    QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    const QString name = QStringLiteral("/tessro-")
        + QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(16))
        + QStringLiteral(".socket");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/'))
        paths << QDir::cleanPath(runtime) + name;
    paths << QDir::cleanPath(QDir::tempPath()) + name;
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
