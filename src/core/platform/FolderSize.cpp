/*
 * Walks every entry below the folder with lstat and adds up the allocated blocks of everything
 * that is not a directory.
 */
#include "core/platform/FolderSize.h"

#include <QDirIterator>
#include <QFile>
#include <sys/stat.h>

namespace FolderSize {

qint64 allocated(const QString &folder)
{
    qint64 total = 0;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QByteArray path = QFile::encodeName(walk.next());
        struct stat info = {};
        // Directories themselves are not counted. A symbolic link counts its own blocks, not those
        // of its target.
        if (::lstat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
            total += qint64(info.st_blocks) * 512;
    }
    return total;
}

} // namespace FolderSize
