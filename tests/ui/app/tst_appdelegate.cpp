/*
 * Tests the application delegate's status-item menu, its quit wording, the "window at launch" flag
 * and the login autostart entry, each in a fresh TestEnv. The helpers item() and titles() read a
 * menu from statusMenu(). Each check builds a new menu so it sees the state at that moment.
 * Settings go through UserDefaults, and the login entry is a desktop file that Autostart places
 * under the test environment's config home. Failures are caught by spying on the delegate's
 * errorRaised signal. The escaping of the entry's Exec line and the effect of a Hidden key are
 * checked against Autostart directly.
 */
#include "TestEnv.h"
#include "ui/app/AppDelegate.h"
#include "core/platform/Autostart.h"
#include "core/platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_appdelegate {

namespace {

// Returns the first action whose text matches exactly, or nullptr when none does; separators and
// submenus are matched only by their text like any other action.
QAction *item(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Flattens a menu in display order, writing "-" for each separator, so a whole layout can be
// compared with a single string list.
QStringList titles(QMenu *menu)
{
    QStringList list;
    for (QAction *action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

} // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT
private slots:
    void quitTitle_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << 0 << QStringLiteral("Tessro beenden");
        // Rows cover zero, one and three open jobs; one uses the same plural wording as three, so
        // only zero gives the plain title.
        QTest::newRow("one keeps the plural") << 1 << QStringLiteral("Beenden (1 offene Aufträge verwerfen)");
        QTest::newRow("three") << 3 << QStringLiteral("Beenden (3 offene Aufträge verwerfen)");
    }
    void quitTitle()
    {
        QFETCH(int, open);
        QFETCH(QString, title);
        QCOMPARE(AppDelegate::quitTitle(open), title);
    }

    void statusMenuItemsInOrder()
    {
        TestEnv env;
        AppDelegate delegate;
        // The test takes ownership of the returned menu, so it is deleted when the test returns.
        std::unique_ptr<QMenu> menu(delegate.statusMenu());
        QCOMPARE(titles(menu.get()), QStringList({"Tessro öffnen", "-", "Beim Anmelden starten", "Fenster beim Start", "-",
                                                  "Tessro beenden"}));
        // The last entry, the quit action, carries the platform's standard Quit key sequence.
        QCOMPARE(menu->actions().last()->shortcut(), QKeySequence(QKeySequence::Quit));
    }

    void statusItemWaitsForTheTray()
    {
        // The offscreen platform has no tray, like a login start before the panel is up.
        TestEnv env;
        AppDelegate delegate;
        // The offscreen platform reports no system tray, yet the item must still be made with its
        // tooltip and context menu.
        delegate.setupStatusItem();
        QSystemTrayIcon *item = delegate.statusItem();
        QVERIFY(item);
        QCOMPARE(item->toolTip(), QStringLiteral("Tessro – Klick öffnet das Fenster, Rechtsklick das Menü"));
        QVERIFY(item->contextMenu());
        // Visible, so that Qt adds it to a tray that appears later.
        QVERIFY(item->isVisible());
    }

    void windowAtLaunchFlips()
    {
        TestEnv env;
        AppDelegate delegate;
        // Builds a new menu on every call, so the checkbox reflects the stored value now rather
        // than a menu made before a flip.
        auto checked = [&] {
            std::unique_ptr<QMenu> menu(delegate.statusMenu());
            return item(menu.get(), QStringLiteral("Fenster beim Start"))->isChecked();
        };
        QVERIFY(checked()); // missing key counts as on
        delegate.flipWindowAtLaunch();
        // The first flip from the implicit "on" writes an explicit false instead of removing the
        // key, and the next flip writes true.
        QCOMPARE(UserDefaults::boolValue("ui.openWindowAtLaunch"), std::optional<bool>(false));
        QVERIFY(!checked());
        delegate.flipWindowAtLaunch();
        QCOMPARE(UserDefaults::boolValue("ui.openWindowAtLaunch"), std::optional<bool>(true));
        // A value of another type counts as on: the flip writes false.
        UserDefaults::set("ui.openWindowAtLaunch", QStringLiteral("ja"));
        QVERIFY(checked());
        delegate.flipWindowAtLaunch();
        QCOMPARE(UserDefaults::boolValue("ui.openWindowAtLaunch"), std::optional<bool>(false));
    }

    void loginItemAppearsAndDisappears()
    {
        TestEnv env;
        AppDelegate delegate;
        const QString entry = env.configHome() + QStringLiteral("/autostart/tessro.desktop");
        // Autostart resolves its entry under the test environment's config home, so the test never
        // touches the user's own autostart folder.
        QCOMPARE(Autostart::entryPath(), entry);
        QVERIFY(!QFile::exists(entry));

        std::unique_ptr<QMenu> menu(delegate.statusMenu());
        // Triggering the menu action, not calling flipLoginItem, also checks that the action is
        // connected to the delegate.
        item(menu.get(), QStringLiteral("Beim Anmelden starten"))->trigger();
        QVERIFY(QFile::exists(entry));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // The Exec line quotes the running test binary's own path, as applicationFilePath()
        // reports it, and ends with a newline.
        QVERIFY(text.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
        // reset() deletes the old menu before taking the new one, so only one menu is alive at a
        // time.
        menu.reset(delegate.statusMenu());
        QVERIFY(item(menu.get(), QStringLiteral("Beim Anmelden starten"))->isChecked());

        // The second flip, called on the delegate directly, deletes the entry file and the
        // checkbox clears.
        delegate.flipLoginItem();
        QVERIFY(!QFile::exists(entry));
        menu.reset(delegate.statusMenu());
        QVERIFY(!item(menu.get(), QStringLiteral("Beim Anmelden starten"))->isChecked());
    }

    void failedLoginChangeReportsAndKeepsState()
    {
        TestEnv env;
        AppDelegate delegate;
        // A file where the autostart folder belongs makes the entry impossible to write.
        QFile blocker(env.configHome() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy errors(&delegate, &AppDelegate::errorRaised);
        delegate.flipLoginItem();
        // Exactly one error per failed flip; the message names the folder that could not be made.
        QCOMPARE(errors.count(), 1);
        const QString message = errors.first().first().toString();
        QVERIFY2(message.startsWith(QStringLiteral("Login-Eintrag fehlgeschlagen: Der Ordner ")), qPrintable(message));
        QVERIFY(!Autostart::isEnabled());
        // Nothing is written and nothing is removed: the entry stays off and the blocking file is
        // still a plain file.
        QVERIFY(QFileInfo(blocker.fileName()).isFile());
    }

    void failedRemovalKeepsTheEntry()
    {
        TestEnv env;
        QVERIFY(Autostart::enable(QStringLiteral("/opt/Tessro/tessro")));
        const QString folder = QFileInfo(Autostart::entryPath()).absolutePath();
        // Removing write permission on the autostart folder keeps the entry file from being
        // deleted. Permissions are restored right after the flip, before any check, because a
        // failing QCOMPARE returns early and the folders must stay removable.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        AppDelegate delegate;
        QSignalSpy errors(&delegate, &AppDelegate::errorRaised);
        delegate.flipLoginItem();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A process whose rights ignore folder permissions removes the file without an error; the
        // test is skipped then instead of failing.
        if (errors.isEmpty() && !QFile::exists(Autostart::entryPath()))
            QSKIP("running with rights that ignore folder permissions");
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.first().first().toString().startsWith(QStringLiteral("Login-Eintrag fehlgeschlagen: ")));
        // The entry still counts as enabled after the failed removal.
        QVERIFY(Autostart::isEnabled());
    }

    void autostartExecLine_data()
    {
        // The value is unescaped as a string first, then as a quoted argument,
        // and a lone % would be a field code.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("blank") << "/opt/Tessro Neu/tessro" << QByteArray("Exec=\"/opt/Tessro Neu/tessro\"");
        // Expected bytes are C++ literals. Dollar row: the file holds \\$, the string pass leaves
        // \$ and the argument pass leaves $. Backslash row: four backslashes in the file become
        // two, then one. Quote row: \\" becomes \" and then ". Percent row: % is written as %%.
        QTest::newRow("dollar") << "/opt/a$b/tessro" << QByteArray("Exec=\"/opt/a\\\\$b/tessro\"");
        QTest::newRow("percent") << "/opt/100%/tessro" << QByteArray("Exec=\"/opt/100%%/tessro\"");
        QTest::newRow("backslash") << "/opt/a\\b/tessro" << QByteArray("Exec=\"/opt/a\\\\\\\\b/tessro\"");
        QTest::newRow("quote") << "/opt/a\"b/tessro" << QByteArray("Exec=\"/opt/a\\\\\"b/tessro\"");
    }
    void autostartExecLine()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        TestEnv env;
        QVERIFY(Autostart::enable(program));
        QFile file(Autostart::entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each line of the file is compared whole, so the Exec line must match exactly, with
        // nothing before or after it.
        QVERIFY2(file.readAll().split('\n').contains(exec), exec.constData());
    }

    void hiddenEntryCountsAsOff()
    {
        TestEnv env;
        // A path with spaces shows that isEnabled reads the entry itself and does not depend on
        // the program path.
        QVERIFY(Autostart::enable(QStringLiteral("/usr/bin/tessro with space")));
        QVERIFY(Autostart::isEnabled());
        QFile file(Autostart::entryPath());
        QVERIFY(file.open(QIODevice::Append));
        // Appending Hidden=true after a valid entry makes isEnabled report off, though the file
        // still exists.
        file.write("Hidden=true\n");
        file.close();
        QVERIFY(!Autostart::isEnabled());
    }
};

TESSRO_TEST_MAIN(TestAppDelegate)
} // namespace tst_appdelegate
#include "tst_appdelegate.moc"
