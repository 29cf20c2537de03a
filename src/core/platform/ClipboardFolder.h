#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>
#include <optional>

// The folder that pasted image data is written to, so the rest of the
// application only ever sees files: "Tessro-Zwischenablage" in the user's
// runtime folder ($XDG_RUNTIME_DIR), else in $XDG_CACHE_HOME/Tessro. The folder
// is this user's alone (mode 0700, owner checked, never a symbolic link);
// its files are never deleted by the application.
namespace ClipboardFolder {

QString path();

// Writes the bytes to a new file "Eingefügt HH-mm-ss.<extension>" (" 2",
// " 3", … before the point when the name is taken), created exclusively and
// never through a symbolic link. The file's path, or none (with `error`) when
// the folder is not safe or the write failed; a failed write leaves no file.
std::optional<QString> write(const QByteArray &bytes, const QString &extension, const QTime &time,
                             QString *error = nullptr);

} // namespace ClipboardFolder
