/*
 * Makes job results whole on disk and turns disk failures into German problem texts. write puts
 * the bytes in a uniquely named staging file beside the target, checks each write, syncs and
 * closes it, then renames it onto the path, and unlinks the staging file if any step fails. settle
 * syncs a file that another program wrote. converted judges a converter's run from its printed
 * text and exit status, then from the output file, and ends with settle. Every errno failure goes
 * through writeProblem, which chooses the diskFull wording for a full disk or quota.
 */
#include "core/platform/WholeFile.h"

#include "core/platform/DataFolder.h"
#include "core/platform/SetupTools.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace WholeFile {

namespace {

QString folderShown(const QString &path)
{
    // Names the folder that holds `path`, not the file itself, in the form DataFolder shows to the
    // user.
    return DataFolder::shownPath(QFileInfo(path).absolutePath());
}

bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// close() that reports its failure; EINTR leaves the descriptor closed on Linux.
int closeChecked(int descriptor)
{
    // Gives 0 or an errno value, so callers can fold a failed close into their own error variable.
    return ::close(descriptor) == 0 || errno == EINTR ? 0 : errno;
}

} // namespace

QString diskFull(const QString &path, const QString &reason)
{
    return QStringLiteral("Kein freier Speicherplatz auf dem Datenträger: ") + folderShown(path) + QStringLiteral(" (")
        + reason + u')';
}

QString writeProblem(const QString &path, int error)
{
    if (isDiskFull(error))
        return diskFull(path, qt_error_string(error));
    return QStringLiteral("Die Datei ließ sich nicht in ") + folderShown(path) + QStringLiteral(" schreiben (")
        + qt_error_string(error) + QStringLiteral(").");
}

std::optional<QString> write(const QString &path, QByteArrayView bytes)
{
    // Beside the path and named after it: a rename within one folder, and a
    // crash leaves a name the path's owner recognises.
    const QString partial = path + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QByteArray partialName = QFile::encodeName(partial);
    // O_EXCL makes open fail rather than reuse a staging name that already exists. O_CLOEXEC keeps
    // the descriptor out of programs started later.
    const int descriptor = ::open(partialName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return writeProblem(path, errno);
    int error = 0;
    // A short write moves `at` forward and the loop asks for the rest. For example, 10 bytes taken
    // as 6 and then 4 end with at == 10. EINTR retries from the same offset.
    for (qsizetype at = 0; at < bytes.size() && !error;) {
        const ssize_t taken = ::write(descriptor, bytes.data() + at, size_t(bytes.size() - at));
        if (taken > 0)
            at += taken;
        else if (taken == 0)
            error = ENOSPC;  // a disk that takes nothing and says nothing is full
        else if (errno != EINTR)
            error = errno;
    }
    // The sync comes before the rename, so the path never names a file whose bytes are not yet on
    // disk.
    if (!error && ::fsync(descriptor) != 0)
        error = errno;
    // The descriptor is closed even after an earlier failure. The first error wins, and a close
    // error counts only when nothing failed before it.
    const int closed = closeChecked(descriptor);
    if (!error)
        error = closed;
    if (!error && ::rename(partialName.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(partialName.constData());
        return writeProblem(path, error);
    }
    return std::nullopt;
}

std::optional<QString> settle(const QString &path)
{
    // A missing or unreadable output is reported by writeProblem with the errno from open.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return writeProblem(path, errno);
    int error = ::fsync(descriptor) == 0 ? 0 : errno;
    const int closed = closeChecked(descriptor);
    if (!error)
        error = closed;
    if (error)
        return writeProblem(path, error);
    return std::nullopt;
}

std::optional<QString> converted(const QString &program, const QString &output, int exitStatus,
                                 const QString &printed)
{
    // Messages name the program by its file name only, without the folder.
    const QString name = QFileInfo(program).fileName();
    // The converter prints the C library's text, English or in the user's language.
    const std::pair<int, const char *> full[] = {{ENOSPC, "No space left on device"}, {EDQUOT, "Disk quota exceeded"}};
    // Runs before the exit status is checked, so a full disk is reported as such even when the
    // converter ended with 0.
    for (const auto &[error, english] : full)
        if (printed.contains(QLatin1String(english), Qt::CaseInsensitive)
            || printed.contains(qt_error_string(error), Qt::CaseInsensitive))
            return diskFull(output, qt_error_string(error));
    if (exitStatus != 0 || !printed.trimmed().isEmpty())
        return name + QStringLiteral(" scheiterte (") + QString::number(exitStatus) + QStringLiteral("): ")
            + SetupTools::lastOutputLines(printed);
    // QFileInfo::size gives 0 for a file that does not exist, so a missing output and an empty one
    // get the same text.
    if (QFileInfo(output).size() <= 0)
        return name + QStringLiteral(" hat keine Datei geliefert.");
    return settle(output);
}

} // namespace WholeFile
