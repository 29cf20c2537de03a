#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// A window-modal confirmation with a destructive action and "Abbrechen"
// (the default). `answer` gets true when the action was chosen; the dialog
// deletes itself when it closes.
namespace ConfirmDialog {

QMessageBox *open(QWidget *parent, const QString &title, const QString &message, const QString &action,
                  std::function<void(bool confirmed)> answer);

} // namespace ConfirmDialog
