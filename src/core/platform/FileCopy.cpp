/*
 * Copies one file over another through QSaveFile. Source and target are first compared as files,
 * then the source is read in 1 MiB chunks into a temporary file that `commit` renames over the
 * target. Every failure cancels the temporary file and returns a German message, with a reason
 * added for missing permission or space.
 */
#include "core/platform/FileCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace FileCopy {

namespace {

bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    // A path that does not exist has an empty canonical path, so the two are never taken to be the
    // same file.
    if (ca.isEmpty() || cb.isEmpty())
        return false;
    if (ca == cb)
        return true;
    struct stat sa {}, sb {};
    // Equal device and inode numbers catch hard links, which have different canonical paths.
    return ::stat(QFile::encodeName(ca).constData(), &sa) == 0 && ::stat(QFile::encodeName(cb).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString reason(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::PermissionsError: return QStringLiteral(" (keine Berechtigung)");
    case QFileDevice::ResourceError: return QStringLiteral(" (kein Platz mehr frei)");
    // Other errors get no added reason, and the message simply ends without one.
    default: return {};
    }
}

Result failed(const QString &message) { return {Result::Case::failed, message}; }

} // namespace

Result copyReplacing(const QString &source, const QString &destination)
{
    if (sameFile(source, destination))
        return {Result::Case::same, {}};
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("Die Datei „%1“ lässt sich nicht lesen.").arg(QFileInfo(source).fileName()));
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return failed(QStringLiteral("Am Ziel lässt sich keine Datei anlegen%1.").arg(reason(out.error())));
    constexpr qint64 chunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray bytes = in.read(chunk);
        // An empty read only counts as a failure when the file reports an error.
        if (bytes.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return failed(QStringLiteral("Die Datei „%1“ lässt sich nicht lesen.").arg(QFileInfo(source).fileName()));
        }
        // A short write cancels the temporary file, so the target is left as it was.
        if (out.write(bytes) != bytes.size()) {
            out.cancelWriting();
            return failed(QStringLiteral("Die Kopie ließ sich nicht vollständig schreiben%1.").arg(reason(out.error())));
        }
    }
    if (!out.commit())
        return failed(QStringLiteral("Die Kopie ließ sich nicht an ihren Platz legen%1.").arg(reason(out.error())));
    // An empty source never enters the loop, and `commit` then leaves an empty file at the target.
    return {};
}

} // namespace FileCopy
