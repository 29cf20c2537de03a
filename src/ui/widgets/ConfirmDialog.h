#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// The views' questions before deleting.
namespace ConfirmDialog {

// A window-modal warning without buttons, for the caller to add its own: the
// question (quoted, never laid out whole) is its text, `message` stands below
// it, both as plain text, and its window title is "Tessro". It deletes itself
// when closed and stays on the screen (DialogFit::keep).
QMessageBox *warningBox(QWidget *parent, const QString &objectName, const QString &question, const QString &message);

// Shows every text of `box` as plain text; setTextFormat leaves the
// informative line out. Call it once the box has its texts.
void plainLabels(QMessageBox *box);

// A window-modal question with one destructive action and "Abbrechen":
// `onConfirm` runs for the action only, `onDismiss` for any other way of
// closing it. The question `title` is the box's text (its window title is
// "Tessro"). It deletes itself when closed.
QMessageBox *open(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                  const QString &action, std::function<void()> onConfirm, std::function<void()> onDismiss = {});

} // namespace ConfirmDialog
