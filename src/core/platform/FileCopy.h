#pragma once

#include <QString>

// Copies a file over another without ever losing the old one: the copy goes
// to a temporary file beside the target and is renamed over it only once it
// is complete.
namespace FileCopy {

struct Result {
    enum class Case { copied, same, failed };
    Case kind = Case::copied;
    QString message;  // German, only for failed

    bool ok() const { return kind != Case::failed; }
};

// Copies `source` to `destination`, replacing a file there. When both name
// the same file (canonical paths, hard links) nothing is done: `same`.
Result copyReplacing(const QString &source, const QString &destination);

} // namespace FileCopy
