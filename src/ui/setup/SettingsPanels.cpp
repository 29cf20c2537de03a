/*
 * Shows Qt's own file dialogs and the message boxes for saving settings to a property list and
 * loading them back. The export and import functions run each dialog modally, delete it before
 * acting, and report a failed or successful write or read in an alert. A load needs an explicit
 * click on the confirmation's load button before the settings are applied and Tessro restarts.
 */
#include "ui/setup/SettingsPanels.h"

#include "core/platform/SetupTools.h"
#include "core/setup/SettingsBackup.h"
#include "ui/widgets/DialogFit.h"
#include "ui/widgets/Quote.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace SettingsPanels {

namespace {

const QString filter = QStringLiteral("Eigenschaftsliste (*.plist)");

// Makes sure the parent window is shown and in front before a modal dialog opens over it; a null
// parent is skipped.
void bringToFront(QWidget *parent)
{
    if (parent) {
        parent->show();
        parent->raise();
        parent->activateWindow();
    }
}

// Modal box on the stack with only OK; DialogFit::keep is applied before exec.
void alert(QWidget *parent, QMessageBox::Icon icon, const QString &message, const QString &details)
{
    QMessageBox box(icon, QStringLiteral("Tessro"), message, QMessageBox::Ok, parent);
    // The details name a file and what the system said about it.
    box.setInformativeText(Quote::block(details));
    DialogFit::keep(&box);
    box.exec();
}

} // namespace

QFileDialog *saveDialog(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Einstellungen sichern"));
    // Qt's own dialog is needed so that `layout()` is a QGridLayout the keys warning can be added
    // to.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(filter);
    dialog->setDefaultSuffix(QStringLiteral("plist"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(SettingsBackup::proposedFileName());
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        auto *message = new QLabel(
            QStringLiteral("Die Datei enthält auch die Schlüssel deiner Anwendungen und Dienste – bitte sicher aufbewahren."),
            dialog);
        message->setObjectName(QStringLiteral("backupMessage"));
        message->setWordWrap(true);
        // The warning goes into a new last row spanning every column; with any other layout the
        // dialog has no warning.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return dialog;
}

QFileDialog *openDialog(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Einstellungen laden"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(filter);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return dialog;
}

QMessageBox *loadConfirmation(const QVariantMap &root, QWidget *parent)
{
    // The computer's name and the version are read from the file: quoted, not whole.
    QVariantMap shown = root;
    for (const QString &key : {QStringLiteral("computer"), QStringLiteral("appVersion")})
        if (root.value(key).metaType().id() == QMetaType::QString)
            shown.insert(key, Quote::inLine(root.value(key).toString(), 80));
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tessro"), SettingsBackup::loadQuestion(shown),
                                QMessageBox::NoButton, parent);
    // Plain text, so text from the file is not read as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(SettingsBackup::loadDetails(shown));
    DialogFit::keep(box);
    // The object name "load" is what `loadButton` finds the button by.
    QPushButton *load = box->addButton(QStringLiteral("Laden und neu starten"), QMessageBox::AcceptRole);
    load->setObjectName(QStringLiteral("load"));
    box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box->setDefaultButton(load);
    return box;
}

QAbstractButton *loadButton(QMessageBox *box) { return box->findChild<QPushButton *>(QStringLiteral("load")); }

void exportSettings(QWidget *parent)
{
    bringToFront(parent);
    QFileDialog *dialog = saveDialog(parent);
    // A cancelled dialog or one without a selected file gives an empty path and ends here.
    const bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    const QString path = chosen ? dialog->selectedFiles().constFirst() : QString();
    delete dialog;
    if (path.isEmpty())
        return;
    // A failed write shows the system's text in a warning; the success alert is shown only when
    // `write` returns.
    try {
        SettingsBackup::write(path);
    } catch (const SetupTools::SetupError &error) {
        alert(parent, QMessageBox::Warning, QStringLiteral("Sichern fehlgeschlagen"), error.text());
        return;
    }
    alert(parent, QMessageBox::Information, QStringLiteral("Einstellungen gesichert"),
          SettingsBackup::savedText(SettingsBackup::currentSettings(), QFileInfo(path).fileName()));
}

void importSettings(EngineControl *control, QWidget *parent, const std::function<void()> &end)
{
    bringToFront(parent);
    QFileDialog *dialog = openDialog(parent);
    const bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    const QString path = chosen ? dialog->selectedFiles().constFirst() : QString();
    delete dialog;
    if (path.isEmpty())
        return;
    QVariantMap root;
    try {
        // A file that cannot be read as a backup throws SetupError and ends with "Laden nicht
        // möglich".
        root = SettingsBackup::read(path);
    } catch (const SetupTools::SetupError &error) {
        alert(parent, QMessageBox::Warning, QStringLiteral("Laden nicht möglich"), error.text());
        return;
    }
    QMessageBox *box = loadConfirmation(root, parent);
    box->exec();
    // Only a click on the load button loads; Abbrechen or closing the box does not.
    const bool load = box->clickedButton() == loadButton(box);
    delete box;
    if (!load)
        return;
    // Applies the file's "settings" map and its voice files, then relaunches through the engine
    // control.
    SettingsBackup::apply(root.value(QStringLiteral("settings")).toMap(), SettingsBackup::voiceFilesOf(root));
    SettingsBackup::relaunch(*control, end);
}

} // namespace SettingsPanels
