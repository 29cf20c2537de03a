/*
 * Qt Test cases for the main window and the application that hosts it: the page table's raw
 * values, titles and order, how the stored page and the launch setting are read back from
 * UserDefaults, and the window's frame and File menu. Each test constructs a TestEnv before it
 * touches any stored key. Window-only tests build a MainWindow from a WindowFixture's pieces.
 * Application tests build a TessroApp with quietStore() options and call launch() before reaching
 * its window, delegate, workspace or store. A screenshot is saved only when Screenshots::wanted()
 * is true.
 */
#include "Screenshots.h"
#include "TestEnv.h"
#include "WindowFixture.h"
#include "WaitForIdle.h"
#include "ui/app/AppDelegate.h"
#include "ui/app/ContentView.h"
#include "ui/app/MainWindow.h"
#include "ui/pages/image/ImageOccasion.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/Workspace.h"
#include "ui/app/TessroApp.h"
#include "core/config/Settings.h"
#include "core/engines/control/ModelChoices.h"
#include "core/platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_mainwindow {

namespace {
// A store that neither listens nor ends processes: widget tests run side by side.
AppCore::Options quietStore()
{
    AppCore::Options options;
    options.startServer = false;
    options.endLeftovers = false;
    return options;
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // The index column is the page's position in Pages::all(). pages() also uses it to require
    // that exactly positions 0 to 3 are order pages, so "roles" at 7 and "service" at 11 must not
    // be.
    void pages_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::newRow("text") << "text" << 0 << "Text";
        QTest::newRow("image") << "image" << 1 << "Bild";
        QTest::newRow("roles") << "roles" << 7 << "Anlässe";
        QTest::newRow("service") << "service" << 11 << "Dienst";
    }
    void pages()
    {
        QFETCH(QString, raw);
        QFETCH(int, index);
        QFETCH(QString, title);
        // fromRawValue yields an optional page, and QVERIFY fails the row before it is
        // dereferenced.
        const auto page = Pages::fromRawValue(raw);
        QVERIFY(page);
        QCOMPARE(Pages::all().indexOf(*page), index);
        QCOMPARE(Pages::title(*page), title);
        QCOMPARE(Pages::rawValue(*page), raw);
        QCOMPARE(Pages::isOrderPage(*page), index < 4);
    }

    // Pages::stored() falls back to Page::image both when ui.page is unset and when its text is
    // not an exact raw value. "Text" differs from the raw "text" only in case and still falls
    // back, while "log" is taken as it is.
    void storedPageFallsBackToImage()
    {
        TestEnv env;
        QCOMPARE(Pages::stored(), Page::image);
        UserDefaults::set("ui.page", QStringLiteral("Text")); // wrong case is no page
        QCOMPARE(Pages::stored(), Page::image);
        UserDefaults::set("ui.page", QStringLiteral("log"));
        QCOMPARE(Pages::stored(), Page::log);
    }

    void windowFrame()
    {
        TestEnv env;
        UserDefaults::set("ui.page", QStringLiteral("engines"));
        WindowFixture own;
        // The window opens on the page stored under ui.page, and its title follows that page.
        MainWindow window(own.pieces());
        QCOMPARE(window.objectName(), QStringLiteral("main"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Engines"));  // the page's title
        QCOMPARE(window.content()->page(), Page::engines);
        // 200 by 100 is below the content's size, and after exposure the content must still be at
        // least 980 by 600, so the window does not shrink it.
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.content()->width() >= 980);
        QVERIFY(window.content()->height() >= 600);

        // A page change writes its raw value back to ui.page at once, with no waiting.
        window.content()->setPage(Page::speech);
        QCOMPARE(UserDefaults::string("ui.page"), std::optional<QString>(QStringLiteral("speech")));

        QStringList items;
        // Walks the first menu's items, skipping separators and adding " (aus)" to disabled ones;
        // the expected list has no such suffix, so all seven items must be enabled.
        for (QAction *a : window.menuBar()->actions().first()->menu()->actions())
            if (!a->isSeparator())
                items << a->text() + (a->isEnabled() ? "" : " (aus)");
        QCOMPARE(items, QStringList({"Neuer Auftrag …", "Einrichtungsassistent …", "Einstellungen sichern …",
                                     "Einstellungen laden …", "Auf Werkseinstellungen zurücksetzen …",
                                     "Tessro deinstallieren …", "Beenden"}));

        // A fixed size gives every screenshot the same dimensions; waitForIdle lets pending work
        // run before the grab.
        window.resize(1100, 700);
        if (Screenshots::wanted()) {
            QVERIFY(waitForIdle());
            const QString shot = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("mainwindow.png"));
            QVERIFY(window.grab().save(shot));
            qInfo("Screenshot of the main window: %s", qPrintable(shot));
        }
    }

    // A missing key counts as true, and only a stored false keeps the window closed at launch.
    void windowAtLaunch_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("opens");
        QTest::newRow("missing") << QVariant() << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
    }
    void windowAtLaunch()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, opens);
        TestEnv env;
        // The "missing" row leaves the key unset instead of storing an invalid QVariant.
        if (stored.isValid())
            UserDefaults::set("ui.openWindowAtLaunch", stored);
        QCOMPARE(TessroApp::openWindowAtLaunch(), opens);
    }

    void statusItemOpensWindowAgainAfterClose()
    {
        TestEnv env;
        // The window is not opened at launch, and the tray wait is shortened to 150 ms.
        UserDefaults::set("ui.openWindowAtLaunch", false);
        TessroApp app(quietStore());
        app.setTrayWait(150);
        app.launch();
        // Offscreen there is no system tray. A tray may still come up (a login
        // start before the panel), so the window waits for it a moment ...
        QVERIFY(!app.mainWindow());
        QVERIFY(waitForIdle());  // the next turns open nothing: the wait's timer is not due
        QVERIFY(!app.mainWindow());
        // ... and then opens, as there is no other way to reach it.
        QTRY_VERIFY_WITH_TIMEOUT(app.mainWindow() && app.mainWindow()->isVisible(), 2000);
        // Closing only hides the window; mainWindow() still returns it, and a Trigger click on the
        // status item shows that same window again.
        app.mainWindow()->close();
        QVERIFY(!app.mainWindow()->isVisible());
        app.delegate()->handleStatusItemClick(QSystemTrayIcon::Trigger);
        QVERIFY(app.mainWindow()->isVisible());
    }

    void failedLoginChangeShowsAlert()
    {
        TestEnv env;
        TessroApp app(quietStore());
        app.launch();
        // A plain file where the autostart folder belongs makes creating that folder fail, so
        // flipLoginItem sets the store's error message, and the window's alert must show exactly
        // that text.
        QFile blocker(env.configHome() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        app.delegate()->flipLoginItem();
        const QString expected = QStringLiteral("Login-Eintrag fehlgeschlagen: Der Ordner %1 lässt sich nicht anlegen.")
                                     .arg(env.configHome() + QStringLiteral("/autostart"));
        QCOMPARE(app.store()->errorMessage(), std::optional<QString>(expected));
        QMessageBox *alert = app.mainWindow()->content()->errorAlert();
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(alert->windowTitle(), QStringLiteral("Fehler"));
        QCOMPARE(alert->text(), expected);
        // Clicking the alert's first button clears the store's error back to nullopt.
        alert->buttons().first()->click();
        QCOMPARE(app.store()->errorMessage(), std::nullopt);
    }

    void pageRequestSwitchesThePage()
    {
        TestEnv env;
        TessroApp app(quietStore());
        app.launch();
        // A request on the application's workspace must reach the window's content view.
        app.workspace()->requestPage(Page::log);
        QCOMPARE(app.mainWindow()->content()->page(), Page::log);
    }

    // A window made again works with the application's workspace, window
    // state and model lists: what the pages chose and fetched stays, and page
    // requests reach the new window.
    void windowMadeAgainKeepsTheWorkspace()
    {
        TestEnv env;
        Settings::setOnboardingDone();
        TessroApp app(quietStore());
        app.launch();
        app.workspace()->compose(Page::music);
        app.workspace()->requestPage(Page::image);
        auto *image = app.mainWindow()->findChild<ImageOccasion *>();
        QVERIFY(image && image->form());
        // The QPointer becomes null if the ModelChoices object is deleted, so checking it after
        // the window is deleted shows that the lists outlive the window.
        const QPointer<ModelChoices> lists(&image->form()->chip()->choices());
        const WindowState *state = &app.mainWindow()->state();
        // After the delete, mainWindow() reports no window, and openMainWindow() builds a new one
        // that uses the same WindowState object.
        delete app.mainWindow();
        QVERIFY(lists);
        QVERIFY(!app.mainWindow());
        app.openMainWindow();
        QVERIFY(app.mainWindow());
        QCOMPARE(&app.mainWindow()->state(), state);
        // The music order composed before the delete is still in the workspace.
        QVERIFY(app.workspace()->composing().contains(Page::music));
        app.workspace()->requestPage(Page::music);
        QCOMPARE(app.mainWindow()->content()->page(), Page::music);
        QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Musik"));
        app.workspace()->requestPage(Page::image);
        image = app.mainWindow()->findChild<ImageOccasion *>();
        QVERIFY(image && image->form());
        // The new window's image form uses the very same ModelChoices object as before.
        QCOMPARE(&image->form()->chip()->choices(), lists.data());
    }

    void setupItemShowsSetupPage()
    {
        TestEnv env;
        TessroApp app(quietStore());
        app.launch();
        // The window is closed first so the test shows that the setup action shows it again,
        // switches to the setup page and stores that page.
        app.mainWindow()->close();
        app.mainWindow()->setupAction()->trigger();
        QVERIFY(app.mainWindow()->isVisible());
        QCOMPARE(app.mainWindow()->content()->page(), Page::setup);
        QCOMPARE(Pages::stored(), Page::setup);
    }
};

TESSRO_TEST_MAIN(TestMainWindow)
} // namespace tst_mainwindow
#include "tst_mainwindow.moc"
