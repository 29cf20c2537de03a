#pragma once

#include <QDateTime>
#include <QString>

// A stored file that could not be read is kept aside before anything writes
// over it: renamed to "<path>.unreadable-<yyyyMMdd-HHmmss>" (UTC, "-2", "-3" …
// when taken), with a warning in the log.
namespace UnreadableFile {

// The new path, or empty when the file could not be renamed.
QString setAside(const QString &path, const QDateTime &now, const QString &why);

} // namespace UnreadableFile
