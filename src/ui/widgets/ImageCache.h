#pragma once

#include <QImage>
#include <QUrl>

// The process-wide cache of decoded result pictures that the image order view
// and the viewer window share: a picture is decoded once per file. An entry
// belongs to the file as it was read (size, modification and change time), so
// a version replaced under the same name is read anew; a file that was
// removed still shows its last picture while the entry is kept. Undecodable
// files are not remembered. Large pictures give way first when the cache
// passes its budget.
namespace ImageCache {

// The picture of a local file; a null image for anything else, a missing
// file never read, or a file that is no picture.
QImage image(const QUrl &file);
int count();
// Empties the cache (tests).
void clear();

} // namespace ImageCache
