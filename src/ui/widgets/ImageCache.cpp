/*
 * Keeps decoded pictures in one function-local static QCache keyed by absolute file path, and each
 * entry remembers the file's size, modification time and metadata-change time from when it was
 * read. image returns the entry while all three still match, and otherwise decodes the file again
 * and replaces the entry.
 */
#include "ui/widgets/ImageCache.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>

namespace {

struct Entry {
    QImage image;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
};

// Cost in KiB; a budget of 1 GiB of decoded pixels.
QCache<QString, Entry> &entries()
{
    static QCache<QString, Entry> cache(1024 * 1024);
    return cache;
}

} // namespace

namespace ImageCache {

QImage image(const QUrl &file)
{
    if (!file.isLocalFile())
        return {};
    const QFileInfo info(file.toLocalFile());
    const QString path = info.absoluteFilePath();
    Entry *cached = entries().object(path);
    // For a missing file the stamps are not compared; any kept picture is returned as it is.
    if (!info.isFile())
        return cached ? cached->image : QImage();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    const qint64 changed = info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch();
    if (cached && cached->size == info.size() && cached->modified == modified && cached->changed == changed)
        return cached->image;
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the cached picture is already upright.
    reader.setAutoTransform(true);
    const QImage read = reader.read();
    if (read.isNull()) {
        // A failed decode also drops any older entry for the path.
        entries().remove(path);
        return {};
    }
    // At least 1 so a tiny picture still counts; a 1000×1000 32-bit picture is 4 000 000 bytes, a
    // cost of 3906.
    const qsizetype cost = std::max<qsizetype>(1, read.sizeInBytes() / 1024);
    entries().insert(path, new Entry{read, info.size(), modified, changed}, cost);
    return read;
}

int count() { return int(entries().count()); }

void clear() { entries().clear(); }

} // namespace ImageCache
