#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class JobActions;
class QWidget;

// What the order views and the viewer do with a finished result: put a
// picture on the clipboard, and save a copy of a result file where the user
// chooses.
namespace ResultFiles {

// The dialog that asks where to save: (parent, suggested name, filter) → the
// chosen path, none when cancelled.
using SaveDialog = std::function<std::optional<QString>(QWidget *parent, const QString &name, const QString &filter)>;

// Puts the file's picture (through ImageCache) on the clipboard; false when
// there is no picture or the clipboard refused it.
bool copyImageToPasteboard(const QUrl &file);

// Asks for a destination ("Speichern", the suggested name) and copies the
// file there. Nothing happens when cancelled or when the destination is the
// file itself; a failed copy keeps any file that was there and puts
// "Das Bild ließ sich nicht speichern: …" into the store's error message.
void saveFileCopy(const QUrl &source, const QString &suggestedName, JobActions *store, QWidget *parent = nullptr);

// Replaces the dialog (tests); null brings back the system's.
void setSaveDialog(SaveDialog dialog);

} // namespace ResultFiles
