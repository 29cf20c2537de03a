/*
 * Saves a copy of a result file through a save dialog and puts a result picture on the clipboard.
 * The dialog is either a replaceable hook, held in one function-local static, or a QFileDialog
 * built here. saveFileCopy builds a type filter from the source's extension, asks whichever dialog
 * applies, and only then copies, reporting a failure into the store's error message.
 */
#include "ui/widgets/ResultFiles.h"

#include "core/platform/FileCopy.h"
#include "core/service/JobActions.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/ImageCache.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace ResultFiles {

namespace {

// The function-local static holds the hook for the whole run; while it is empty, saveFileCopy
// falls back to systemDialog.
SaveDialog &dialogHook()
{
    static SaveDialog dialog;
    return dialog;
}

// Runs a modal save dialog with `name` preselected; a rejected dialog and an accepted one with no
// selection both give no path.
std::optional<QString> systemDialog(QWidget *parent, const QString &name, const QString &filter)
{
    QFileDialog dialog(parent, QStringLiteral("Speichern"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(name);
    // With an empty filter no name filter is set, so the dialog lists every file.
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

// One filter for the file's own type; empty (every file) when the extension names none.
QString filterFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return {};
    // Matching by extension only means the file is not opened, so a missing or unreadable path
    // still gets a filter. An unknown suffix such as "x.qqq" falls back to "QQQ (*.qqq)".
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QString title = type.isValid() && !type.isDefault() ? type.comment() : suffix.toUpper();
    return title + QStringLiteral(" (*.") + suffix + u')';
}

} // namespace

void setSaveDialog(SaveDialog dialog) { dialogHook() = std::move(dialog); }

bool copyImageToPasteboard(const QUrl &file)
{
    const QImage picture = ImageCache::image(file);
    // A null image short-circuits, so the clipboard is touched only when there is a picture.
    return !picture.isNull() && Desktop::shared().copyImage(picture);
}

void saveFileCopy(const QUrl &source, const QString &suggestedName, JobActions *store, QWidget *parent)
{
    // A non-local URL gives an empty path, which makes filterFor return no filter.
    const QString path = source.isLocalFile() ? source.toLocalFile() : QString();
    const QString filter = filterFor(path);
    const std::optional<QString> destination
        = dialogHook() ? dialogHook()(parent, suggestedName, filter) : systemDialog(parent, suggestedName, filter);
    if (!destination || destination->isEmpty())
        return;
    // A non-local source still asks for a destination first and only then reports that it cannot
    // be copied.
    const FileCopy::Result result = path.isEmpty()
                                        ? FileCopy::Result{FileCopy::Result::Case::failed,
                                                           QStringLiteral("Die Datei liegt nicht auf diesem Rechner.")}
                                        : FileCopy::copyReplacing(path, *destination);
    // With a null store a failure passes silently; success never writes a message.
    if (!result.ok() && store)
        store->setErrorMessage(QStringLiteral("Das Bild ließ sich nicht speichern: ") + result.message);
}

} // namespace ResultFiles
