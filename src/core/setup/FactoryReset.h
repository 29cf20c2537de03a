#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class EngineControl;

// Back to the state right after installing: the settings, the job list, the
// text history and the voice samples go at once; on request the engines and
// models, and the user's own pictures, sounds and texts go to the Trash. The
// uninstall mode removes the same and then Tessro itself instead of starting
// again. The confirmation alert lives with the setup's views.
namespace FactoryReset {

// Set once a reset has begun; the quit work then does not write the request log.
bool inProgress();

// Python, Engines, Models and Tools in the data folder.
QStringList engineFolders();
// Images, Audio and Text in the data folder, and the image and audio output
// folders when they lie strictly below the data folder (canonical paths);
// each folder once, only those that exist.
QStringList userFolders();
// The allocated bytes below the folders.
qint64 folderBytes(const QStringList &folders);
// Whether a file (hidden ones and links included) lies anywhere below the folders.
bool holdsFiles(const QStringList &folders);

// What goes to the Trash for the ticked boxes, in order (uninstall with both
// boxes: the data folder alone).
QStringList trashList(bool uninstall, bool engines, bool userFiles);

// The work of a reset without ending the application: marks the reset, stops
// every engine, removes the data (SetupManager::removeData), moves the
// folders of the boxes to the Trash and, when uninstalling, removes the login
// item and Tessro's program file (see uninstallProgram). Trash failures go
// to the setup log.
void performData(EngineControl &control, bool uninstall, bool engines, bool userFiles);
// performData, then starts Tessro again (reset) and ends the application through `end`.
void perform(EngineControl &control, bool uninstall, bool engines, bool userFiles,
             const std::function<void()> &end = {});

// Moves the program file `program` to the Trash when it lies below the home
// folder and outside the data folder; otherwise writes to the setup log that
// it stays. False when it stays or cannot be moved.
bool uninstallProgram(const QString &program);
// Whether the program file may go: below home, outside the data folder.
bool mayTrashProgram(const QString &program);
void logProgramStays(const QString &program);

// Moves what exists at `path` to the Trash; a failure is written to the setup log.
void trash(const QString &path);

// The line under the boxes: the programs of their own that stay (LM Studio,
// Ollama, oMLX – those of them that exist for this system).
QString programsStayNote();

// A confirmation code: one digit from 1 to 9.
QString drawCode();
// Whether the text typed holds the code (blanks and tabs around it ignored).
bool codeMatches(const QString &typed, const QString &code);

} // namespace FactoryReset
