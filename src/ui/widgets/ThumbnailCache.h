#pragma once

#include <QImage>
#include <QString>

// The process-wide cache of decoded thumbnails. An entry belongs to a file
// as it is now: its path, size, modification and change time, so a file replaced in
// place (a version generated again) is read anew. A file that cannot be read
// is not remembered; the next request tries again.
namespace ThumbnailCache {

// Longest side of a cached thumbnail.
constexpr int maxSide = 512;

// The thumbnail of the image file, read and cached on first use; a null
// image when the file is missing or no image.
QImage image(const QString &path);
int count();
// Empties the cache (tests).
void clear();

} // namespace ThumbnailCache
