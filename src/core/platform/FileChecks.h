#pragma once

#include <QFileInfo>
#include <QString>

namespace FileChecks {

// True when `path` names a regular file this process may run.
inline bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace FileChecks
