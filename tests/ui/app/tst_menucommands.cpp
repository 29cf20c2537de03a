// Every menu command, triggered by its key sequence on the shown window:
// the window state, the stored keys and the window title follow.
#include "TestEnv.h"
#include "WindowFixture.h"
#include "ui/app/ContentView.h"
#include "ui/app/AboutDialog.h"
#include "ui/app/MainWindow.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"
#include "core/platform/UserDefaults.h"

#include <QLabel>
#include <QMenuBar>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_menucommands {

class TestMenuCommands : public QObject {
    Q_OBJECT
private slots:
    // page, panel and last seed ui.page, ui.panel and ui.panel.last. keys and menu locate the
    // item, and title is the item's text before the keys are pressed. The After columns give the
    // expected state and stored keys afterwards.
    void commands_data()
    {
        QTest::addColumn<QString>("page");     // before
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("pageAfter");
        QTest::addColumn<QString>("panelAfter");
        QTest::addColumn<QString>("lastAfter");
        // One call per row keeps the nine values in column order.
        auto row = [](const char *name, QString page, QString panel, QString last, QString keys, QString menu,
                      QString title, QString pageAfter, QString panelAfter, QString lastAfter) {
            QTest::newRow(name) << page << panel << last << keys << menu << title << pageAfter << panelAfter << lastAfter;
        };
        row("Text", "engines", "orders", "monitor", "Ctrl+1", "Ansicht", "Text", "text", "orders", "monitor");
        row("Bild", "text", "orders", "monitor", "Ctrl+2", "Ansicht", "Bild", "image", "orders", "monitor");
        row("Sprache", "image", "orders", "monitor", "Ctrl+3", "Ansicht", "Sprache", "speech", "orders", "monitor");
        row("Musik", "image", "orders", "monitor", "Ctrl+4", "Ansicht", "Musik", "music", "orders", "monitor");
        // Hiding stores the panel just hidden as last: api becomes none, and last becomes api. The
        // next row shows the stored last again.
        row("sidebar hides", "image", "api", "monitor", "Ctrl+Alt+S", "Ansicht", "Seitenleiste ausblenden", "image", "none", "api");
        row("sidebar shows last", "image", "none", "api", "Ctrl+Alt+S", "Ansicht", "Seitenleiste einblenden", "image", "api", "api");
        // On the engines page, where orders are not offered, the sidebar shows monitor instead of
        // the stored orders, and last stays orders.
        row("sidebar on a page without orders", "engines", "orders", "orders", "Ctrl+Alt+S", "Ansicht",
            "Seitenleiste einblenden", "engines", "monitor", "orders");
        row("parameter hides", "image", "orders", "monitor", "Ctrl+Alt+R", "Ansicht", "Parameter ausblenden", "image", "none", "orders");
        row("parameter shows", "image", "none", "api", "Ctrl+Alt+R", "Ansicht", "Parameter einblenden", "image", "orders", "api");
        // Showing a panel replaces the shown one and leaves last unchanged, here orders to api
        // with last still monitor.
        row("API shows", "image", "orders", "monitor", "Ctrl+Alt+P", "Ansicht", "API einblenden", "image", "api", "monitor");
        row("API hides", "image", "api", "monitor", "Ctrl+Alt+P", "Ansicht", "API ausblenden", "image", "none", "api");
        row("load shows", "text", "api", "orders", "Ctrl+Alt+A", "Ansicht", "Auslastung einblenden", "text", "monitor", "orders");
        row("load hides", "text", "monitor", "api", "Ctrl+Alt+A", "Ansicht", "Auslastung ausblenden", "text", "none", "monitor");
        row("service", "image", "orders", "monitor", "Ctrl+Alt+I", "Ansicht", "Dienst (Port, Adressen)", "service", "orders", "monitor");
        row("Engines", "image", "orders", "monitor", "Ctrl+Alt+1", "Einstellungen", "Engines", "engines", "orders", "monitor");
        row("Anlässe", "image", "orders", "monitor", "Ctrl+Alt+2", "Einstellungen", "Anlässe", "roles", "orders", "monitor");
        row("Generator", "image", "orders", "monitor", "Ctrl+Alt+3", "Einstellungen", "Generator", "generator", "orders", "monitor");
        row("Anwendungen", "image", "orders", "monitor", "Ctrl+Alt+4", "Einstellungen", "Anwendungen", "apps", "orders", "monitor");
        row("Protokoll", "image", "orders", "monitor", "Ctrl+Alt+5", "Einstellungen", "Protokoll", "log", "orders", "monitor");
        // From engines, a new order moves to the image page; from speech it stays on speech. Both
        // add the resulting page to the workspace's composing set.
        row("new order on Engines", "engines", "orders", "monitor", "Ctrl+N", "Datei", "Neuer Auftrag …", "image", "orders", "monitor");
        row("new order on Sprache", "speech", "orders", "monitor", "Ctrl+N", "Datei", "Neuer Auftrag …", "speech", "orders", "monitor");
    }
    void commands()
    {
        QFETCH(QString, page);
        QFETCH(QString, panel);
        QFETCH(QString, last);
        QFETCH(QString, keys);
        QFETCH(QString, menu);
        QFETCH(QString, title);
        QFETCH(QString, pageAfter);
        QFETCH(QString, panelAfter);
        QFETCH(QString, lastAfter);
        TestEnv env;
        UserDefaults::set("ui.page", page);
        UserDefaults::set("ui.panel", panel);
        UserDefaults::set("ui.panel.last", last);
        // The fixture owns the workspace, which is checked after Ctrl+N.
        WindowFixture own;
        MainWindow window(own.pieces());
        window.show();
        // The window must be active so the key sequence reaches its shortcuts.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The item stands in its menu with its title and its keys.
        QAction *item = nullptr;
        // Finds the item by menu title and shortcut; if several matched, the last one would win.
        // QVERIFY2 prints the keys when none is found.
        for (QAction *m : window.menuBar()->actions())
            if (m->text() == menu)
                for (QAction *a : m->menu()->actions())
                    if (a->shortcut() == QKeySequence(keys))
                        item = a;
        QVERIFY2(item, qPrintable(keys));
        QCOMPARE(item->text(), title);

        // State and stored keys are read right after the keys, with no waiting.
        QTest::keySequence(&window, QKeySequence(keys));
        const WindowState &state = window.state();
        QCOMPARE(Pages::rawValue(state.page()), pageAfter);
        QCOMPARE(SidePanels::rawValue(state.panel()), panelAfter);
        QCOMPARE(SidePanels::rawValue(state.lastPanel()), lastAfter);
        QCOMPARE(UserDefaults::string("ui.page"), std::optional<QString>(pageAfter));
        QCOMPARE(UserDefaults::string("ui.panel"), std::optional<QString>(panelAfter));
        QCOMPARE(UserDefaults::string("ui.panel.last"), std::optional<QString>(lastAfter));
        // The title always follows the page afterwards, even for panel commands that leave the
        // page as it was.
        QCOMPARE(window.windowTitle(), Pages::title(*Pages::fromRawValue(pageAfter)));
        if (keys == QStringLiteral("Ctrl+N"))
            QVERIFY(own.workspace.composing().contains(*Pages::fromRawValue(pageAfter)));
    }

    // With no stored keys, the sidebar and the parameter panel start shown (their items read
    // "ausblenden"), while the API and load panels start hidden.
    void freshMenuTitles()
    {
        TestEnv env;
        WindowFixture own;
        MainWindow window(own.pieces());
        QCOMPARE(window.command("panel.sidebar")->text(), QStringLiteral("Seitenleiste ausblenden"));
        QCOMPARE(window.command("panel.orders")->text(), QStringLiteral("Parameter ausblenden"));
        QCOMPARE(window.command("panel.api")->text(), QStringLiteral("API einblenden"));
        QCOMPARE(window.command("panel.monitor")->text(), QStringLiteral("Auslastung einblenden"));
        QStringList menus;
        for (QAction *m : window.menuBar()->actions())
            menus << m->text();
        QCOMPARE(menus, QStringList({"Datei", "Ansicht", "Einstellungen", "Hilfe"}));
        // "Über Tessro" opens one dialog with the version, however often it is chosen.
        QAction *about = nullptr;
        // The last menu is Hilfe; the loop keeps the last item titled "Über Tessro".
        for (QAction *a : window.menuBar()->actions().last()->menu()->actions())
            about = a->text() == QStringLiteral("Über Tessro") ? a : about;
        QVERIFY(about);
        // Triggered twice, and QTRY_COMPARE waits until exactly one AboutDialog child exists.
        about->trigger();
        about->trigger();
        QTRY_COMPARE(window.findChildren<AboutDialog *>().size(), 1);
        auto *dialog = window.findChild<AboutDialog *>();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Über Tessro"));
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        // One label must read "Version " followed by the application version; on failure, all
        // label texts are printed, joined by '|'.
        QVERIFY2(texts.contains(QStringLiteral("Version ") + QCoreApplication::applicationVersion()), qPrintable(texts.join(u'|')));
        dialog->close();
        // The page of the whole load is one menu item away.
        window.command("page.monitor")->trigger();
        QCOMPARE(window.state().page(), Page::monitor);
        QCOMPARE(window.command("page.monitor")->text(), QStringLiteral("Auslastung"));
        // The settings menu's wizard item changes the page only.
        window.command("settings.setup")->trigger();
        QCOMPARE(window.state().page(), Page::setup);
        QVERIFY(!window.isVisible());
    }

    // Combinations Linux desktops take for themselves (lock the screen, show
    // the desktop, open a terminal, delete dialog) never reach the window, so
    // no menu item may use one.
    void noCommandUsesADesktopCombination()
    {
        TestEnv env;
        WindowFixture own;
        MainWindow window(own.pieces());
        // The four combinations the desktops keep for themselves; any item that uses one fails the
        // test with its text and keys.
        const QList<QKeySequence> taken{QKeySequence(QStringLiteral("Ctrl+Alt+L")), QKeySequence(QStringLiteral("Ctrl+Alt+D")),
                                        QKeySequence(QStringLiteral("Ctrl+Alt+T")), QKeySequence(QStringLiteral("Ctrl+Alt+Del"))};
        int shortcuts = 0;
        for (QAction *m : window.menuBar()->actions())
            for (QAction *a : m->menu()->actions()) {
                QVERIFY2(!taken.contains(a->shortcut()), qPrintable(a->text() + QLatin1Char(' ') + a->shortcut().toString()));
                // Counts the items that have a shortcut; requiring at least 10 shows the loop
                // actually walked the menus that carry keys.
                shortcuts += a->shortcut().isEmpty() ? 0 : 1;
            }
        QVERIFY(shortcuts >= 10);
    }
};

TESSRO_TEST_MAIN(TestMenuCommands)
} // namespace tst_menucommands
#include "tst_menucommands.moc"
