#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Small helpers the routes share.

// Removes the file or folder at the path; the file system's error text when
// that fails (a missing file counts as a failure), nullopt on success.
std::optional<QString> removeTemporaryFile(const QString &path);

// True when the UTF-8 bytes of `text` stand in `bytes` at `offset` (a
// negative offset never matches).
bool bytesMatch(const QString &text, qsizetype offset, const QByteArray &bytes);
