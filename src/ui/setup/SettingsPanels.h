#pragma once

#include <QVariantMap>
#include <functional>

class EngineControl;
class QAbstractButton;
class QFileDialog;
class QMessageBox;
class QWidget;

// The panels and alerts of saving and loading the settings: Qt's own file
// dialog with a property-list filter, and message boxes with the result.
namespace SettingsPanels {

// The save panel, proposing today's file name, with the keys warning as a label.
QFileDialog *saveDialog(QWidget *parent);
// The open panel for one property list.
QFileDialog *openDialog(QWidget *parent);
// The question before loading the backup `root`: "Laden und neu starten" (the
// default) and "Abbrechen".
QMessageBox *loadConfirmation(const QVariantMap &root, QWidget *parent);
// The confirmation's load button.
QAbstractButton *loadButton(QMessageBox *box);

// Save panel, then the backup and an alert with its result.
void exportSettings(QWidget *parent);
// Open panel, the backup read, the question, then the settings applied and
// Tessro started again once `control` stopped the engines (`end` ends this
// run; none: QCoreApplication::quit); a file that is no backup gives "Laden
// nicht möglich".
void importSettings(EngineControl *control, QWidget *parent, const std::function<void()> &end = {});

} // namespace SettingsPanels
