#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// The views' questions before deleting.
namespace ConfirmDialog {

// A window-modal question with one destructive action and "Abbrechen":
// `onConfirm` runs for the action only, `onDismiss` for any other way of
// closing it. The question `title` is the box's text (its window title is
// "Tessro"). It deletes itself when closed.
QMessageBox *open(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                  const QString &action, std::function<void()> onConfirm, std::function<void()> onDismiss = {});

} // namespace ConfirmDialog
