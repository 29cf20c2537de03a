/*
 * Pasted data goes into a private folder as files. `openFolder` creates that folder, checks it and
 * returns it as a directory descriptor. `write` then creates the file relative to that descriptor,
 * exclusively and under the first free numbered name, fills it, and removes it again if anything
 * fails.
 */
#include "core/platform/ClipboardFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ClipboardFolder {

namespace {

// This is the highest suffix tried before `write` reports that no name is free.
constexpr int maxNumber = 100000;

QString absoluteEnv(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // A relative value counts as unset, so the next choice is used.
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? value : QString();
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The folder opened as a directory descriptor after its checks; -1 with `error` otherwise.
int openFolder(QString *error)
{
    const QString folder = path();
    // Only the parents come from mkpath; the folder itself is made with mkdir so that it gets mode
    // 0700.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray native = QFile::encodeName(folder);
    // An existing folder is accepted here, and the checks that follow decide whether it may be
    // used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("Der Ordner „%1“ lässt sich nicht anlegen: %2").arg(folder, systemError(errno));
        return -1;
    }
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("Der Ordner „%1“ ist kein eigener Ordner: %2").arg(folder, systemError(errno));
        return -1;
    }
    struct stat info {};
    // The folder must belong to the effective user.
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        *error = QStringLiteral("Der Ordner „%1“ gehört nicht diesem Benutzer.").arg(folder);
        return -1;
    }
    // The comparison covers the setuid, setgid and sticky bits too. A folder with mode 0755, for
    // example, is changed to 0700.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        const int code = errno;
        ::close(fd);
        *error = QStringLiteral("Der Ordner „%1“ lässt sich nicht schützen: %2").arg(folder, systemError(code));
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take only part of the data; the loop goes on from where it stopped and
        // retries after an interruption by a signal.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

QString path()
{
    const QString runtime = absoluteEnv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/Tessro-Zwischenablage");
    QString cache = absoluteEnv("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Tessro/Tessro-Zwischenablage");
}

std::optional<QString> write(const QByteArray &bytes, const QString &extension, const QTime &time, QString *error)
{
    QString ignored;
    QString &message = error ? *error : ignored;
    const int folder = openFolder(&message);
    if (folder < 0)
        return std::nullopt;
    const QString stem = QStringLiteral("Eingefügt ") + time.toString(QStringLiteral("HH-mm-ss"));
    for (int number = 1; number <= maxNumber; ++number) {
        // For 14:05:09 and "png" this gives "Eingefügt 14-05-09.png", then "Eingefügt 14-05-09
        // 2.png", and so on.
        const QString name = stem + (number == 1 ? QString() : u' ' + QString::number(number)) + u'.' + extension;
        const QByteArray native = QFile::encodeName(name);
        // The file is opened relative to the checked descriptor, so it is created in that folder
        // and not at whatever the path names later.
        const int fd = ::openat(folder, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            message = QStringLiteral("Die Datei „%1“ lässt sich nicht anlegen: %2").arg(name, systemError(errno));
            ::close(folder);
            return std::nullopt;
        }
        const bool written = writeAll(fd, bytes);
        // The write's errno is saved before `close`, which may change errno.
        const int code = errno;
        if (::close(fd) != 0 || !written) {
            ::unlinkat(folder, native.constData(), 0);
            ::close(folder);
            // A failed write reports its own saved code; a failed `close` reports close's errno.
            message = QStringLiteral("Die Datei „%1“ ließ sich nicht schreiben: %2").arg(name, systemError(written ? errno : code));
            return std::nullopt;
        }
        ::close(folder);
        // The returned path is built again from the environment through `path()`.
        return path() + u'/' + name;
    }
    ::close(folder);
    message = QStringLiteral("Im Ordner „%1“ ist kein Name mehr frei.").arg(path());
    return std::nullopt;
}

} // namespace ClipboardFolder
