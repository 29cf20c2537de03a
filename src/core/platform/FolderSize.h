#pragma once

#include <QString>

// How much room the files below a folder take on disk.
namespace FolderSize {

// The allocated bytes (blocks × 512) of every file below `folder`, hidden ones
// included, links not followed; 0 for a folder that is not there.
qint64 allocated(const QString &folder);

} // namespace FolderSize
