/*
 * Builds the modal warning that guards a factory reset or an uninstall, and runs it from the
 * static confirm loop. The static text helpers choose each wording from the uninstall flag and the
 * folder sizes. The constructor lays out the icon, texts, three checkboxes, a note, a code field
 * and three buttons, and enables the destructive button only while the field matches the drawn
 * code. Each button records an Answer through finishWith and closes the dialog. confirm then reads
 * the answer, the code field and the two optional boxes and hands them to FactoryReset::perform;
 * after a save, it shows a new alert instead.
 */
#include "ui/setup/FactoryResetAlert.h"

#include "ui/setup/SettingsPanels.h"
#include "ui/widgets/DialogFit.h"

#include "core/platform/SetupTools.h"
#include "core/setup/FactoryReset.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The German locale is used whatever the system locale, with one decimal and SI units (powers of
// 1000), so sizes read with a decimal comma.
QString sizeText(qint64 bytes) { return QLocale(QLocale::German, QLocale::Germany).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

} // namespace

QString FactoryResetAlert::message(bool uninstall)
{
    return uninstall ? QStringLiteral("Tessro deinstallieren?") : QStringLiteral("Tessro auf Werkseinstellungen zurücksetzen?");
}

QString FactoryResetAlert::informativeText(bool uninstall)
{
    if (!uninstall)
        return QStringLiteral("Tessro startet danach neu und begrüßt dich wie nach der Installation. Am besten "
                              "vorher „Einstellungen sichern …“.");
    // What goes on Linux: the settings and the login entry are deleted, the ticked folders go to the
    // Trash, and the program file only where it is the user's own (below home, outside the data).
    const QString program = QCoreApplication::applicationFilePath();
    // mayTrashProgram decides which of the two sentences about the program file is shown; both
    // name the running executable's path.
    const QString programFate = FactoryReset::mayTrashProgram(program)
                                    ? QStringLiteral("Das Programm selbst (") + program + QStringLiteral(") kommt auch in den Papierkorb.")
                                    : QStringLiteral("Das Programm selbst (") + program
                                          + QStringLiteral(") bleibt – es liegt außerhalb deines persönlichen Ordners; entfernen mit "
                                                           "der Paketverwaltung.");
    return QStringLiteral("Tessro löscht seine Einstellungen und den Start beim Anmelden und legt die Ordner, die du unten "
                          "anhakst, in den Papierkorb. ")
        + programFate
        + QStringLiteral(" Am besten vorher „Einstellungen sichern …“ – dann lässt sich alles später wieder laden.");
}

// For example, present with 2 000 000 000 bytes shows sizeText of that count in the parentheses.
// The uninstall flag then chooses between the data-folder clause and the clause saying the wizard
// sets them up again.
QString FactoryResetAlert::enginesText(bool uninstall, qint64 bytes, bool present)
{
    // Nothing installed: no size of nothing, and nothing to set up again.
    if (!present)
        return QStringLiteral("Engines und Modelle (noch keine installiert)");
    // After a reset the wizard sets them up again; after uninstalling nothing does.
    return QStringLiteral("Engines und Modelle (") + sizeText(bytes)
        + (uninstall ? QStringLiteral(") – aus dem Datenordner von Tessro") : QStringLiteral(") – danach richtet der Assistent sie neu ein"));
}

QString FactoryResetAlert::userFilesText(qint64 bytes, bool present)
{
    // When present is false the size gives way to "noch keine", whatever the byte count.
    return QStringLiteral("Meine Bilder, Tondateien und Texte (") + (present ? sizeText(bytes) : QStringLiteral("noch keine"))
        + u')';
}

QString FactoryResetAlert::confirmTitle(bool uninstall)
{
    return uninstall ? QStringLiteral("Deinstallieren") : QStringLiteral("Zurücksetzen und neu starten");
}

FactoryResetAlert::FactoryResetAlert(bool uninstall, QString code, QWidget *parent)
    : QDialog(parent), m_uninstall(uninstall), m_code(std::move(code))
{
    setWindowTitle(QStringLiteral("Tessro"));
    setAccessibleName(message(uninstall));
    setModal(true);
    DialogFit::keep(this);
    auto *outer = new QHBoxLayout(this);
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    outer->addWidget(icon);
    auto *column = new QVBoxLayout;
    outer->addLayout(column);

    auto *title = new QLabel(message(uninstall), this);
    title->setObjectName(QStringLiteral("message"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto *info = new QLabel(informativeText(uninstall), this);
    info->setObjectName(QStringLiteral("informativeText"));
    info->setWordWrap(true);
    column->addWidget(info);
    column->addSpacing(8);

    // The accessory: what goes, what may go, and the code.
    auto *stack = new QVBoxLayout;
    stack->setSpacing(8);
    m_settings = new QCheckBox(
        QStringLiteral("Einstellungen: Anlässe, Engines, Schlüssel, gekoppelte Rechner, Verlauf, Hörproben"), this);
    // The settings always go, so this box is ticked and disabled; it only shows that.
    m_settings->setChecked(true);
    m_settings->setEnabled(false);
    stack->addWidget(m_settings);
    const QStringList engineFolders = FactoryReset::engineFolders();
    m_engines = new QCheckBox(
        enginesText(uninstall, FactoryReset::folderBytes(engineFolders), FactoryReset::holdsFiles(engineFolders)), this);
    // The engines box starts ticked only when uninstalling; a reset keeps the engines unless the
    // user ticks it.
    m_engines->setChecked(uninstall);
    stack->addWidget(m_engines);
    const QStringList userFolders = FactoryReset::userFolders();
    m_userFiles = new QCheckBox(
        userFilesText(FactoryReset::folderBytes(userFolders), FactoryReset::holdsFiles(userFolders)), this);
    // The user's files start unticked in both modes.
    m_userFiles->setChecked(false);
    stack->addWidget(m_userFiles);
    stack->addSpacing(14);
    auto *note = new QLabel(FactoryReset::programsStayNote(), this);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    // The wrapped texts take the column's whole width, as wide as its widest
    // box (at least 380), rather than a narrow strip of a wide dialog. A
    // dialog's layout asks its wrapped texts for their height at their width
    // only in part: the fixed-width texts hold the height of their lines.
    int width = 380;
    // For example, a widest box of 450 px gives both wrapped texts 450; if every box is under 380,
    // they get 380.
    for (const QCheckBox *box : {m_settings, m_engines, m_userFiles})
        width = std::max(width, box->sizeHint().width());
    for (QLabel *wrapped : {info, note}) {
        wrapped->setFixedWidth(width);
        wrapped->setMinimumHeight(wrapped->heightForWidth(width));
    }
    stack->addWidget(note);
    stack->addSpacing(14);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("code"));
    m_field->setPlaceholderText(QStringLiteral("Zur Bestätigung die Ziffer ") + m_code + QStringLiteral(" eingeben"));
    // The code field stays 380 wide whatever width the texts took.
    m_field->setFixedWidth(380);
    stack->addWidget(m_field);
    column->addLayout(stack);
    column->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    m_save = new QPushButton(QStringLiteral("Einstellungen sichern …"), this);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_confirm = new QPushButton(confirmTitle(uninstall), this);
    m_confirm->setObjectName(QStringLiteral("destructive"));
    // The destructive button starts disabled and never becomes default. Cancel is the default
    // instead, so Enter cancels rather than confirms.
    m_confirm->setEnabled(false);
    m_confirm->setAutoDefault(false);
    m_save->setAutoDefault(false);
    m_cancel->setDefault(true);
    buttons->addWidget(m_save);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // The code is checked on every edit, so removing a digit disables the button again.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_confirm->setEnabled(FactoryReset::codeMatches(text, m_code)); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { finishWith(Answer::confirm); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finishWith(Answer::cancel); });
    connect(m_save, &QPushButton::clicked, this, [this] { finishWith(Answer::save); });
    m_field->setFocus();
}

void FactoryResetAlert::finishWith(Answer answer)
{
    // The answer is stored before the dialog closes, so answer() holds it once exec returns. Only
    // confirm accepts; cancel and save both reject.
    m_answer = answer;
    if (answer == Answer::confirm)
        accept();
    else
        reject();
}

void FactoryResetAlert::confirm(EngineControl *control, bool uninstall, QWidget *parent, const std::function<void()> &end)
{
    // Each turn builds a fresh alert with a newly drawn code, so a code shown before a save no
    // longer applies.
    for (;;) {
        if (parent) {
            parent->raise();
            parent->activateWindow();
        }
        FactoryResetAlert alert(uninstall, FactoryReset::drawCode(), parent);
        alert.exec();
        switch (alert.answer()) {
        // After exporting, the loop shows the alert again rather than ending.
        case Answer::save: SettingsPanels::exportSettings(parent); continue;
        case Answer::confirm:
            // The code is checked again after exec, so perform runs only with a matching code and
            // receives both boxes' states.
            if (FactoryReset::codeMatches(alert.codeField()->text(), alert.code()))
                FactoryReset::perform(*control, uninstall, alert.enginesBox()->isChecked(), alert.userFilesBox()->isChecked(),
                                      end);
            return;
        // Cancel, and the none left by closing with Escape or the window button, both end the loop
        // with nothing done.
        default: return;
        }
    }
}
