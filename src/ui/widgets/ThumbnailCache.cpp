/*
 * Keeps decoded thumbnails in one static hash. The key holds the absolute path, file size,
 * modification time and metadata change time, so any change to the file makes the lookup miss. On
 * a miss the image is decoded with its orientation applied and scaled down to maxSide while it is
 * read. A successful read replaces any older entry for the same path. Failed reads are never
 * stored.
 */
#include "ui/widgets/ThumbnailCache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace {

struct Key {
    QString path;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;  // a file renamed into place changes this
    // The defaulted equality compares all four fields, and qHash below combines the same four.
    bool operator==(const Key &) const = default;
};

size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.path, key.size, key.modified, key.changed); }

QHash<Key, QImage> &entries()
{
    // This is a function-local static, created on first use and shared by every caller in the
    // process.
    static QHash<Key, QImage> cache;
    return cache;
}

} // namespace

namespace ThumbnailCache {

QImage image(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    // The absolute path makes relative and absolute spellings of one file share an entry.
    const Key key{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch(),
                  info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch()};
    if (auto found = entries().constFind(key); found != entries().cend())
        return *found;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A 2048×1024 file is read as 512×256. When the reader cannot tell the size, the image is read
    // at full size.
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    const QImage read = reader.read();
    if (read.isNull())
        return {};
    // An older entry of the same file is no longer wanted.
    entries().removeIf([&key](const QHash<Key, QImage>::iterator &it) { return it.key().path == key.path; });
    entries().insert(key, read);
    return read;
}

int count() { return int(entries().size()); }

void clear() { entries().clear(); }

} // namespace ThumbnailCache
