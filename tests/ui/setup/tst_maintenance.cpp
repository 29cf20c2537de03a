// The maintenance items of the application menu with their panels and
// alerts, driven in-process: saving and loading the settings, the factory
// reset's confirmation in both modes.
#include "Screenshots.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"
#include "core/setup/FactoryReset.h"
#include "core/config/Settings.h"
#include "core/setup/SettingsBackup.h"
#include "ui/app/MainWindow.h"
#include "ui/app/TessroApp.h"
#include "ui/setup/FactoryResetAlert.h"
#include "ui/setup/SettingsPanels.h"

#include "QuietStore.h"
#include "TestEnv.h"
#include "WaitForIdle.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>
#include <functional>
#include "TestPrograms.h"

namespace tst_maintenance {

namespace {

// Creates the screenshots folder beside the test program on every run, but writes the PNG only
// when Screenshots::wanted() is true; a failed save fails the calling test through QVERIFY.
void screenshot(QWidget *widget, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    // The widget is resized to its size hint in every run, whether or not a picture is taken, so a
    // test behaves the same with and without screenshots.
    widget->adjustSize();
    if (Screenshots::wanted())
        QVERIFY(widget->grab().save(folder + "/" + name + ".png"));
}

// Answers the modal windows that come up, one step each, in order.
class ModalScript : public QObject {
public:
    using Step = std::function<bool(QWidget *)>;  // false: not the window it waits for yet
    // Every 20 ms the timer hands the active modal widget to the first step still waiting. A step
    // that returns false is simply tried again on a later tick. A step that returns true is
    // dropped, and its window is remembered so later ticks skip it.
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // The matching steps queue their button click with a zero timer, so the window they
            // handled can still be the active modal on the next tick. Without the m_last check,
            // the next step would be tried on that closing window.
            if (!modal || m_steps.isEmpty() || modal == m_last)
                return;
            if (m_steps.first()(modal)) {
                m_steps.removeFirst();
                m_last = modal;
            }
        });
        m_timer.start(20);
    }
    // True once every step has matched a window; the tests wait on this with a timeout.
    bool done() const { return m_steps.isEmpty(); }

private:
    // Answered in order; only the first entry is ever tried.
    QList<Step> m_steps;
    // Owned by the script, so polling stops when the script is destroyed at the end of the scope
    // that made it.
    QTimer m_timer;
    // A QPointer becomes null when the remembered window is deleted, so a new window at the same
    // address is not mistaken for it.
    QPointer<QWidget> m_last;
};

// Returns the first push button under the window whose text matches exactly, or null if there is
// none.
QPushButton *buttonNamed(QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Matches only a QMessageBox whose main text is exactly text. The informative text is copied into
// details before the button is looked up, so it is written even on a tick where the button is not
// found yet.
ModalScript::Step messageBox(const QString &text, const QString &button, QString *details = nullptr)
{
    return [=](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (!box || box->text() != text)
            return false;
        if (details)
            *details = box->informativeText();
        // With no such button the step reports no match and is retried on the next tick.
        QPushButton *chosen = buttonNamed(box, button);
        if (!chosen)
            return false;
        // The click is queued so the step returns, and the window is recorded as handled, before
        // the box closes.
        QTimer::singleShot(0, chosen, &QPushButton::click);
        return true;
    };
}

// Matches a QFileDialog by window title. An empty path cancels the dialog; any other path is
// entered as a folder plus a typed file name.
ModalScript::Step fileDialog(const QString &title, const QString &path)
{
    return [=](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog || dialog->windowTitle() != title)
            return false;
        // Queued so the step returns before the dialog is changed and closed.
        QTimer::singleShot(0, dialog, [dialog, path] {
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            // As a person would: the folder, then the name typed into the field.
            dialog->setDirectory(QFileInfo(path).path());
            // The object name is that of the line edit in Qt's own widget-based file dialog, so
            // this works only when that dialog is used rather than a native one.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QFileInfo(path).fileName());
            // accept is called through the meta-object system, so it runs the dialog's own accept
            // handling.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        return true;
    };
}

// Matches any FactoryResetAlert and appends its code to *code. When each code is one character,
// the string's length counts how many alerts were seen.
ModalScript::Step resetAlert(QString *code, bool confirm, const QString &answer = {})
{
    return [=](QWidget *window) {
        auto *alert = qobject_cast<FactoryResetAlert *>(window);
        if (!alert)
            return false;
        *code += alert->code();
        // Without confirm it clicks the alert's save button. With confirm it types answer, or the
        // alert's own code when answer is empty. It then clicks confirm if that is enabled and
        // cancel otherwise, so a wrong answer closes the alert instead of leaving it open.
        QTimer::singleShot(0, alert, [alert, confirm, answer] {
            if (!confirm) {
                alert->saveButton()->click();
                return;
            }
            QTest::keyClicks(alert->codeField(), answer.isEmpty() ? alert->code() : answer);
            if (alert->confirmButton()->isEnabled())
                alert->confirmButton()->click();
            else
                alert->cancelButton()->click();
        });
        return true;
    };
}

} // namespace

class TestMaintenance : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh environment and a zeroed count of application endings.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_ended = 0;
        // The relaunch program variable is pointed at /bin/true for each test and removed again in
        // cleanup, so no later test inherits it.
        qputenv("TESSRO_RELAUNCH_PROGRAM", "/bin/true");
    }

    void cleanup()
    {
        qunsetenv("TESSRO_RELAUNCH_PROGRAM");
        m_env.reset();
    }

    void theResetAlertInBothModes_data()
    {
        QTest::addColumn<bool>("uninstall");
        // Each row holds the expected text that follows the size in the engines box label.
        QTest::addColumn<QString>("engines");  // what the engines box says after its size
        QTest::newRow("reset") << false << " – danach richtet der Assistent sie neu ein";
        QTest::newRow("uninstall") << true << " – aus dem Datenordner von Tessro";
    }

    void theResetAlertInBothModes()
    {
        QFETCH(bool, uninstall);
        QDir().mkpath(m_env->dataFolder() + "/Models");
        QFile weights(m_env->dataFolder() + "/Models/w.bin");
        QVERIFY(weights.open(QIODevice::WriteOnly));
        // 3,000,000 bytes must read "3,0 MB", a decimal megabyte written with a comma.
        weights.write(QByteArray(3'000'000, 'x'));
        weights.close();
        // The second argument is the code shown to the user; the placeholder text below expects
        // the digit 7.
        FactoryResetAlert alert(uninstall, "7");
        QCOMPARE(alert.findChild<QLabel *>("message")->text(),
                 uninstall ? QStringLiteral("Tessro deinstallieren?") : QStringLiteral("Tessro auf Werkseinstellungen zurücksetzen?"));
        QCOMPARE(alert.confirmButton()->text(), uninstall ? QStringLiteral("Deinstallieren") : QStringLiteral("Zurücksetzen und neu starten"));
        // The settings box is always checked and cannot be unchecked. The engines box is checked
        // only when uninstalling, and the user files box never starts checked.
        QVERIFY(alert.settingsBox()->isChecked() && !alert.settingsBox()->isEnabled());
        QCOMPARE(alert.enginesBox()->isChecked(), uninstall);
        QVERIFY(!alert.userFilesBox()->isChecked());
        QFETCH(QString, engines);
        QCOMPARE(alert.enginesBox()->text(), QStringLiteral("Engines und Modelle (3,0 MB)") + engines);
        // Uninstalling says what goes on Linux: this program file lies outside the home folder and stays.
        if (uninstall)
            QCOMPARE(alert.findChild<QLabel *>("informativeText")->text(),
                     QStringLiteral("Tessro löscht seine Einstellungen und den Start beim Anmelden und legt die Ordner, die du "
                                    "unten anhakst, in den Papierkorb. Das Programm selbst (")
                         + QCoreApplication::applicationFilePath()
                         + QStringLiteral(") bleibt – es liegt außerhalb deines persönlichen Ordners; entfernen mit der "
                                          "Paketverwaltung. Am besten vorher „Einstellungen sichern …“ – dann lässt sich "
                                          "alles später wieder laden."));
        QCOMPARE(alert.codeField()->placeholderText(), QStringLiteral("Zur Bestätigung die Ziffer 7 eingeben"));
        // Only the separate programs that exist for this system stay.
        QStringList labels;
        // Every label's text is collected, because the note is found by its text rather than by an
        // object name.
        for (const QLabel *label : alert.findChildren<QLabel *>())
            labels << label->text();
        QVERIFY(labels.contains(QStringLiteral("Die angehakten Ordner kommen in den Papierkorb. LM Studio und Ollama sind eigene "
                                               "Programme und bleiben – die entfernst du auf der Seite „Engines“.")));
        QVERIFY(!alert.confirmButton()->isEnabled());
        screenshot(&alert, uninstall ? "factory-reset-uninstall" : "factory-reset");
        // A leading blank and a trailing tab around the digit still enable confirm, so these are
        // ignored when the answer is compared with the code.
        QTest::keyClicks(alert.codeField(), " 7\t");
        QVERIFY(alert.confirmButton()->isEnabled());
        // A second 7 makes the answer "77", which no longer matches, so confirm turns off again.
        QTest::keyClick(alert.codeField(), Qt::Key_7);
        QVERIFY(!alert.confirmButton()->isEnabled());
        alert.codeField()->clear();
        QVERIFY(!alert.confirmButton()->isEnabled());
    }

    // With nothing installed and no pictures yet, the boxes say so rather
    // than "0 Bytes", and promise no set-up of what is not there; the
    // texts above and below them take the dialog's width, not a strip of it.
    void theResetAlertWithNothingInstalled_data()
    {
        QTest::addColumn<bool>("uninstall");
        QTest::newRow("reset") << false;
        QTest::newRow("uninstall") << true;
    }
    void theResetAlertWithNothingInstalled()
    {
        QFETCH(bool, uninstall);
        // Empty folders hold nothing to remove.
        QDir().mkpath(m_env->dataFolder() + "/Engines/ollama");
        QDir().mkpath(m_env->dataFolder() + "/Images");
        FactoryResetAlert alert(uninstall, "4");
        QCOMPARE(alert.enginesBox()->text(), QStringLiteral("Engines und Modelle (noch keine installiert)"));
        QCOMPARE(alert.userFilesBox()->text(), QStringLiteral("Meine Bilder, Tondateien und Texte (noch keine)"));
        QCOMPARE(alert.enginesBox()->isChecked(), uninstall);
        // The alert is shown and exposed first so the labels have real laid-out widths to compare.
        alert.show();
        QVERIFY(QTest::qWaitForWindowExposed(&alert));
        const QLabel *text = alert.findChild<QLabel *>("informativeText");
        QVERIFY2(text->width() >= alert.settingsBox()->width(),
                 qPrintable(QStringLiteral("%1 px above boxes of %2 px").arg(text->width()).arg(alert.settingsBox()->width())));
        screenshot(&alert, uninstall ? "factory-reset-uninstall-empty" : "factory-reset-empty");

        // A file of no size is something there: its size shows.
        QFile empty(m_env->dataFolder() + "/Images/leer.png");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // A freshly built alert is used to read the folder with the new file.
        FactoryResetAlert again(uninstall, "4");
        QCOMPARE(again.userFilesBox()->text(), QStringLiteral("Meine Bilder, Tondateien und Texte (0 Bytes)"));
    }

    void theRestoreConfirmation()
    {
        // The counts expected below come from this map: roles "[1,2]" gives 2, engines "[1]" gives
        // 1, no key entry gives 0, and one voice file gives 1.
        const QVariantMap root{{"computer", "Studio"},
                               {"appVersion", "1.4"},
                               {"created", QDateTime(QDate(2026, 12, 9), QTime(9, 15), Qt::UTC)},
                               {"settings", QVariantMap{{"roles", QByteArray("[1,2]")}, {"engines", QByteArray("[1]")}}},
                               {"voiceFiles", QVariantMap{{"a.wav", QByteArray("1")}}}};
        // Built with no parent; the unique_ptr owns and deletes the box.
        std::unique_ptr<QMessageBox> box(SettingsPanels::loadConfirmation(root, nullptr));
        QCOMPARE(box->text(), QStringLiteral("Einstellungen aus „Studio“ laden?"));
        QVERIFY(box->informativeText().contains(QStringLiteral(" mit Tessro 1.4: 2 Anlässe, 1 Engines, 0 Anwendungsschlüssel, 1 Hörproben.")));
        QCOMPARE(box->defaultButton(), SettingsPanels::loadButton(box.get()));
        // Exactly two buttons, with loading as the default.
        QCOMPARE(box->buttons().size(), 2);
        screenshot(box.get(), "restore-confirmation");
    }

    void theMenuSavesAndLoadsTheSettings()
    {
        TessroApp app(quietCore());
        app.setEndApplication([this] { ++m_ended; });
        app.openMainWindow();
        const QList<QAction *> items = app.mainWindow()->maintenanceActions();
        // The tests below use these items by index: 0 saves, 1 loads, and 2 and 3 open the reset
        // alert.
        QCOMPARE(items.size(), 4);
        for (QAction *item : items)
            QVERIFY(item->isEnabled());

        UserDefaults::set("server.port", qint64(1400));
        // Three roles here become the "3 Anlässe" in the message shown after saving.
        UserDefaults::set("roles", QByteArray("[1,2,3]"));
        const QString path = m_env->root() + "/sicherung.plist";
        QString saved;
        {
            // Each script lives only in its own block, so its timer stops before the next script
            // starts polling.
            ModalScript script({fileDialog("Einstellungen sichern", path),
                                messageBox("Einstellungen gesichert", "OK", &saved)});
            items[0]->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(script.done(), 10000);
        }
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(saved, QStringLiteral("3 Anlässe, 0 Engines, 0 Anwendungsschlüssel – in „sicherung.plist“.\n\nNach einer "
                                       "Neuinstallation lädst du sie mit „Einstellungen laden …“ (Menü „Tessro“ oder Begrüßung)."));

        // Changed after the backup: loading must bring back the saved port and remove the key that
        // the backup lacks.
        UserDefaults::set("server.port", qint64(1500));
        UserDefaults::set("ui.panel", QStringLiteral("monitor"));
        {
            ModalScript script({fileDialog("Einstellungen laden", path),
                                messageBox(QStringLiteral("Einstellungen aus „") + Settings::instanceName() + "“ laden?",
                                           "Laden und neu starten")});
            items[1]->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(script.done(), 10000);
            // Loading ends the application through the hook set above, exactly once.
            QTRY_COMPARE(m_ended, 1);
        }
        // Port 1400 is restored and ui.panel is gone, so loading replaces the settings rather than
        // merging them.
        QCOMPARE(UserDefaults::integer("server.port"), qint64(1400));
        QVERIFY(!UserDefaults::contains("ui.panel"));

        // A file that is no backup changes nothing.
        QFile other(m_env->root() + "/anders.plist");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("kein plist");
        other.close();
        QString refusal;
        {
            ModalScript script({fileDialog("Einstellungen laden", other.fileName()),
                                messageBox("Laden nicht möglich", "OK", &refusal)});
            items[1]->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(script.done(), 10000);
        }
        QCOMPARE(refusal, QStringLiteral("„anders.plist“ ist keine Sicherung von Tessro."));
        // The refused file does not end the application again.
        QCOMPARE(m_ended, 1);
    }

    void savingFromTheResetAlertShowsItAgainWithANewDraw()
    {
        TessroApp app(quietCore());
        app.setEndApplication([this] { ++m_ended; });
        app.openMainWindow();
        // An Engines folder is made before the alert opens.
        QDir().mkpath(m_env->dataFolder() + "/Engines");
        UserDefaults::set("server.port", qint64(1400));
        QString codes;
        // First alert: save. The file dialog is then cancelled through an empty path. Second
        // alert: answered with "0", after which resetAlert clicks cancel if confirm stays off.
        ModalScript script({resetAlert(&codes, false), fileDialog("Einstellungen sichern", {}),
                            resetAlert(&codes, true, "0"), });
        app.mainWindow()->maintenanceActions()[3]->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 10000);
        // Queued work is let finish before the test checks that nothing was reset.
        QVERIFY(waitForIdle());
        // A wrong code leaves the button off; cancelling changes nothing.
        QCOMPARE(codes.size(), 2);
        QCOMPARE(UserDefaults::integer("server.port"), qint64(1400));
        QCOMPARE(m_ended, 0);
    }

    void theResetWithTheCodeRemovesTheSettings()
    {
        TessroApp app(quietCore());
        app.setEndApplication([this] { ++m_ended; });
        app.openMainWindow();
        UserDefaults::set("server.port", qint64(1400));
        QString code;
        // The alert is answered with its own code, so confirm is enabled and clicked.
        ModalScript script({resetAlert(&code, true)});
        app.mainWindow()->maintenanceActions()[2]->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 10000);
        QTRY_COMPARE(m_ended, 1);
        // The reset both ends the application and marks a reset as in progress, and the stored
        // port is gone.
        QVERIFY(FactoryReset::inProgress());
        QVERIFY(!UserDefaults::contains("server.port"));
    }

private:
    std::unique_ptr<TestEnv> m_env;
    // Counts calls of the end-application hook that the tests install.
    int m_ended = 0;
};

TESSRO_TEST_MAIN(TestMaintenance)
} // namespace tst_maintenance
#include "tst_maintenance.moc"
