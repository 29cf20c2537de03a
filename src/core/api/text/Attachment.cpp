/*
 * Turns files into in-memory attachments held as base64 data URLs. Every read goes through
 * readRegularFile, which sorts each path into ok, refused or unreadable; fromFile, restore and
 * loadNow differ only in how they treat those outcomes. build takes the type from a name that may
 * differ from the display name, so restore can show the name after the dash while the type follows
 * the stored file. load runs loadNow on a worker thread.
 */
#include "core/api/text/Attachment.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString dash = QStringLiteral(" – ");

// The text after the last dot, lowercased: "report.tar.GZ" gives "gz", while "README" and "name."
// both give an empty string.
QString extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

// Opening with O_NONBLOCK returns at once for a FIFO (which would otherwise
// wait for a writer), and the check on the open descriptor refuses anything
// that is no regular file or is larger than the limit.
enum class ReadOutcome { ok, refused, unreadable };

ReadOutcome readRegularFile(const QString &path, QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // When the open fails, a stat on the path decides: a missing path or one that is no regular
    // file is refused, and a regular file that cannot be opened is unreadable.
    if (fd < 0) {
        struct stat info {};
        if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return ReadOutcome::refused;  // missing, or no regular file
        return ReadOutcome::unreadable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return ReadOutcome::unreadable;
    }
    // The check uses the descriptor already opened, so it concerns the same file that is then
    // read.
    if (!S_ISREG(info.st_mode) || info.st_size > Attachment::maxBytes) {
        ::close(fd);
        return ReadOutcome::refused;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReadOutcome::unreadable;
    }
    // Reading one byte past the limit is what reveals a file that grew after fstat; only then can
    // the size exceed maxBytes.
    bytes = file.read(Attachment::maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return ReadOutcome::unreadable;
    if (bytes.size() > Attachment::maxBytes)  // grew while being read
        return ReadOutcome::refused;
    return ReadOutcome::ok;
}

} // namespace

bool Attachment::isPDFName(const QString &fileName) { return extensionOf(fileName) == u"pdf"; }

QString Attachment::mimeType(const QString &fileName)
{
    const QString extension = extensionOf(fileName);
    if (extension == u"pdf")
        return QStringLiteral("application/pdf");
    if (extension.isEmpty())
        return QStringLiteral("image/png");
    static const QMimeDatabase database;
    // The dummy base name lets the database judge by the extension alone.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || type.name().isEmpty())
        return QStringLiteral("image/png");
    return type.name();
}

namespace {

// The attachment with its type and PDF mark taken from `typeName`.
Attachment build(const QString &name, const QString &typeName, const QByteArray &bytes)
{
    Attachment attachment;
    attachment.name = name;
    attachment.isPDF = Attachment::isPDFName(typeName);
    attachment.dataURL = QStringLiteral("data:") + Attachment::mimeType(typeName) + QStringLiteral(";base64,")
        + QString::fromLatin1(bytes.toBase64());
    return attachment;
}

} // namespace

Attachment Attachment::fromBytes(const QString &name, const QByteArray &bytes) { return build(name, name, bytes); }

std::optional<Attachment> Attachment::fromFile(const QString &path)
{
    QByteArray bytes;
    if (readRegularFile(path, bytes) != ReadOutcome::ok)
        return std::nullopt;
    return fromBytes(QFileInfo(path).fileName(), bytes);
}

QString Attachment::restoredName(const QString &storedName)
{
    // Dropping the first piece keeps later dashes in the name: "Anhang 2 – a – b.pdf" gives "a –
    // b.pdf". Without a dash the only piece goes, the join is empty and the whole stored name is
    // returned.
    QStringList pieces = storedName.split(dash);
    pieces.removeFirst();
    const QString name = pieces.join(dash);
    return name.isEmpty() ? storedName : name;
}

std::optional<Attachment> Attachment::restore(const QString &storedName, const QString &folder)
{
    QByteArray bytes;
    if (readRegularFile(QDir(folder).filePath(storedName), bytes) != ReadOutcome::ok)
        return std::nullopt;
    // Type and PDF mark follow the stored file's extension.
    return build(restoredName(storedName), storedName, bytes);
}

Attachment::Loaded Attachment::loadNow(const QStringList &paths)
{
    Loaded loaded;
    for (const QString &path : paths) {
        QByteArray bytes;
        // Refused files are reported by file name only; unreadable ones leave no trace in the
        // result.
        switch (readRegularFile(path, bytes)) {
        case ReadOutcome::ok: loaded.attachments.append(fromBytes(QFileInfo(path).fileName(), bytes)); break;
        case ReadOutcome::refused: loaded.refused.append(QFileInfo(path).fileName()); break;
        case ReadOutcome::unreadable: break;
        }
    }
    return loaded;
}

QCoro::Task<Attachment::Loaded> Attachment::load(QStringList paths)
{
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    QFuture<Loaded> reading = QtConcurrent::run([paths] { return loadNow(paths); });
    Loaded loaded = co_await reading;
    co_return loaded;
}

QString Attachment::refusalText(const QStringList &refused)
{
    QStringList lines;
    // One line per refused name, joined without a trailing newline; an empty list gives an empty
    // string.
    for (const QString &name : refused)
        lines.append(QStringLiteral("„") + name + QStringLiteral("“ wird nicht angehängt (keine Datei oder größer als 64 MiB)."));
    return lines.join(u'\n');
}
