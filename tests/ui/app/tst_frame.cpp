// The main window frame on screen: columns and their handle, toolbar
// controls, the loading banner, the start-up decision, the status item's face
// and screenshots of a busy fixture.
#include "Screenshots.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"
#include "FakeSetup.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "ControlPieces.h"
#include "TestEnv.h"
#include "WaitForIdle.h"
#include "ui/widgets/ColumnResizer.h"
#include "ui/app/ContentView.h"
#include "ui/app/LoadingBanner.h"
#include "ui/app/MainToolbar.h"
#include "ui/app/MainView.h"
#include "ui/app/MainWindow.h"
#include "ui/app/MenuBarLabel.h"
#include "ui/app/OrdersSidePanel.h"
#include "ui/pages/orders/OrdersPanel.h"
#include "ui/setup/WelcomeView.h"
#include "ui/app/Readiness.h"
#include "ui/pages/audio/AudioTextService.h"
#include "ui/pages/image/ImageTextService.h"
#include "ui/widgets/SegmentBar.h"
#include "ui/widgets/SidebarToggle.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/ModelChoices.h"
#include "core/platform/UserDefaults.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/monitor/SystemMonitor.h"
#include "core/api/text/TextTester.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_frame {

namespace {

// The window's engine control, setup manager, setup runner, version table, text tester, workspace, window state and model
// lists; made afresh for each test. Engine control and the tester work with a store of their own in folders of their
// own, below each test's.
TestEnv *controlEnv = nullptr;
ControlPieces *controlPieces = nullptr;
EngineControl *engineControl = nullptr;
SetupManager *setupManager = nullptr;
SetupRunner *setupRunner = nullptr;
EngineUpdates *engineUpdates = nullptr;
TextTester *textTester = nullptr;

// Replaced in resetShared before each test; windows reach them through ownPieces, and tests also
// read the workspace directly.
Workspace *workspace = nullptr;
WindowState *windowState = nullptr;
ModelChoiceLists *modelChoices = nullptr;

// Whether the windows made next find every occasion ready (a fixed readiness source).
bool occasionsReady = true;

// Every occasion's target is a default engine with an empty model, and it always reports as
// installed. Model readiness is the fixed flag, so a window sees either every occasion ready or
// none, whatever engines exist.
Readiness::Source fixedReadiness(bool ready)
{
    Readiness::Source s;
    s.target = [](Occasion) { return Readiness::Target{Engine{}, QString()}; };
    s.installed = [](const Engine &) { return std::optional<bool>(true); };
    s.modelReady = [ready](const Engine &, const QString &) { return ready; };
    return s;
}

// The window's pieces without the service's: the test's engine control, runner, version table,
// tester, workspace, window state, readiness, model lists and the roles' text services.
PagePieces ownPieces()
{
    PagePieces pieces;
    pieces.setup = setupManager;
    pieces.runner = setupRunner;
    pieces.control = engineControl;
    pieces.updates = engineUpdates;
    pieces.tester = textTester;
    pieces.workspace = workspace;
    pieces.windowState = windowState;
    // The readiness flag is captured when the pieces are built, so a test must set occasionsReady
    // before constructing the window.
    pieces.readiness = fixedReadiness(occasionsReady);
    pieces.modelChoices = modelChoices;
    // The role text services are bound to this test's engine control, like the rest of the pieces.
    pieces.audioText = AudioTextService::roleService(engineControl);
    pieces.imageText = ImageTextService::roleService(engineControl);
    return pieces;
}

// The window's pieces as the application core hands them.
PagePieces piecesOf(StorePieces &pieces, JobStore *store, ServiceHost *host = nullptr)
{
    // Adds the store, request log, text slots and engine list from the test's StorePieces to
    // ownPieces. The host stays null unless a test runs the service. These pointers refer into
    // `pieces`, which must outlive the window.
    PagePieces made = ownPieces();
    made.store = store;
    made.requestLog = &pieces.log;
    made.textSlots = &pieces.textSlots;
    made.engines = pieces.engines.get();
    made.host = host;
    return made;
}

// What the window's setup runner calls and reads; made afresh for each test.
FakeSetup *setupFake = nullptr;

// Starts the installation of catalogue models whose downloads stay open, each
// at its progress (none: not begun).
void startDownloads(const QList<std::pair<QString, std::optional<double>>> &models)
{
    // Each model is chosen on the runner. Only models with a progress get an entry in the fake's
    // activity table, which the runner reads as an open download labelled "lädt"; a model without
    // one counts as not begun.
    SetupRunner &runner = *setupRunner;
    for (const auto &[id, progress] : models) {
        runner.setModelChosen(id, true);
        if (progress)
            setupFake->activity.insert(id, {*progress, QStringLiteral("lädt")});
    }
    runner.setStarted(true);
    runner.start();
}

// The load gauge's readings of the next window's toolbar (none: its monitor's).
MainToolbar::Readings fixedReadings;

void resetShared()
{
    // Cleared, so a toolbar made next reads its monitor unless the test calls setReadings.
    fixedReadings = {};
    // Each shared object is deleted and made again, so no state from the previous test reaches the
    // next.
    delete workspace;
    workspace = new Workspace;
    delete windowState;
    windowState = new WindowState;  // the window reads the test's stored values when it is made
    delete modelChoices;
    modelChoices = new ModelChoiceLists;
    // The runner and update table hold the setup manager and the engine control, and the tester
    // holds controlPieces' store. All of them are deleted before controlPieces, which owns the
    // engine control. controlEnv goes last.
    delete setupRunner;
    delete engineUpdates;
    delete setupManager;
    delete textTester;
    delete controlPieces;
    delete controlEnv;
    // The environment comes first, so the control pieces made next work in its folders.
    controlEnv = new TestEnv;
    controlPieces = new ControlPieces;
    engineControl = &controlPieces->control;
    setupManager = new SetupManager(engineControl);
    setupRunner = new SetupRunner(setupManager, engineControl);
    engineUpdates = new EngineUpdates(setupManager, engineControl);
    TextTester::Options quiet;
    quiet.loadHistory = false;  // made before the test's folders: reads and writes no history here
    textTester = new TextTester(&controlPieces->store, controlPieces->pieces.service(), quiet);
    delete setupFake;
    setupFake = new FakeSetup;
    // The fake reports these three engines as installed to the runner.
    setupFake->installedEngines = {"flux", "mlx-audio", "tessro-text"};
    // The runner calls the fake's operations instead of real installs, so downloads stay open
    // until the test releases them.
    setupRunner->setOperations(setupFake->operations());
    // Empty installed and available tables: no updates are counted unless a test sets versions.
    engineUpdates->setVersions({}, {});
    // Tests that want an unready window set this to false after init.
    occasionsReady = true;
}

// The load gauge's readings, fixed for the test.
void setReadings(double average, double now, double memory, SystemMonitor::Level memoryLevel = SystemMonitor::Level::ok)
{
    // Stores a function that returns the same readings each time; a test hands fixedReadings to
    // the toolbar after making the window.
    fixedReadings = [=] {
        FrameRules::GaugeReadings r;
        r.recentGPUAverage = average;
        r.gpu = now;
        r.memoryPercent = memory;
        r.memoryLevel = memoryLevel;
        return r;
    };
}

// Shows the window with `content` of exactly this size below the toolbar.
void showWithColumns(MainWindow &window, QSize columns)
{
    // The window is shown first so the layout exists, and its size minus the columns area gives
    // the space taken by the toolbar and frame. Example: a 1200×700 window around 1100×620 columns
    // gives 100×80 extra, so asking for 980×600 resizes it to 1080×680. QTRY_COMPARE waits,
    // because the resize settles through the event loop.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *area = window.content()->mainView()->columns();
    const QSize extra = window.size() - area->size();
    window.resize(columns + extra);
    QTRY_COMPARE(area->size(), columns);
}

// A drag on the handle in screen coordinates; the handle moves under the pointer meanwhile.
void drag(QWidget *handle, int dx)
{
    // The local position stays at the handle's centre for every event while the global one moves,
    // because the handle moves under the pointer. The resizer therefore has to work from global
    // positions. With dx = -500 the moves go to -100, -200 … -500, and the release comes at -500.
    const QPointF local(handle->width() / 2.0, handle->height() / 2.0);
    const QPointF global = handle->mapToGlobal(local);
    auto send = [handle, local](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, at, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    // Several moves, as a real drag reports them.
    for (int step = 1; step <= 5; ++step)
        send(QEvent::MouseMove, global + QPointF(dx * step / 5.0, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, global + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton);
}
} // namespace

class TestFrame : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so each row starts from fresh shared
    // objects.
    void init() { resetShared(); }
    // Frees the control objects in the same order as resetShared; controlEnv goes last, after
    // everything that works in its folders.
    void cleanupTestCase()
    {
        delete setupRunner;
        delete engineUpdates;
        delete setupManager;
        delete textTester;
        delete controlPieces;
        delete controlEnv;  // its folders go with it
    }

    void drags_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<double>("afterFirst");
        QTest::addColumn<double>("afterSecond");
        // Each row holds a stored width, two drag distances (0 means no second drag) and the
        // expected stored width after each. Widths stay within 180 to 420: 250 − 500 gives 180,
        // and 250 + 500 gives 420. Row four shows that a drag starts from the stored 400 (giving
        // 410), not from the 180 on screen. Row five clamps 100 + 20 up to 180.
        QTest::newRow("500 left") << 250.0 << -500 << 0 << 180.0 << 180.0;
        QTest::newRow("500 right") << 250.0 << 500 << 0 << 420.0 << 420.0;
        QTest::newRow("second drag from where the first ended") << 250.0 << 60 << -30 << 310.0 << 280.0;
        QTest::newRow("stored 400 while the column shows 180") << 400.0 << 10 << 0 << 410.0 << 410.0;
        QTest::newRow("stored 100") << 100.0 << 20 << 0 << 180.0 << 180.0;
    }
    void drags()
    {
        QFETCH(double, stored);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(double, afterFirst);
        QFETCH(double, afterSecond);
        TestEnv env;
        // Both values are stored before the window is made, because the window reads them when it
        // is constructed.
        UserDefaults::set("ui.orders.width", stored);
        UserDefaults::set("ui.panel", QStringLiteral("monitor"));
        MainWindow window(ownPieces());
        // 1100 with the monitor panel: the column shows 180 whatever is stored above it.
        showWithColumns(window, QSize(1100, 600));
        MainView *view = window.content()->mainView();
        // The shown width is the smaller of 180 and the stored value: 250 shows as 180, and 100 as
        // 100.
        QCOMPARE(view->ordersPanel()->width(), qRound(std::min(180.0, stored)));
        // The handle carries its own horizontal resize cursor; no application-wide override cursor
        // is set while it is merely shown.
        QCOMPARE(view->resizer()->cursor().shape(), Qt::SizeHorCursor);
        QVERIFY(!QGuiApplication::overrideCursor());
        drag(view->resizer(), first);
        // After each drag the window state and UserDefaults hold the same new width.
        QCOMPARE(window.state().ordersWidth(), afterFirst);
        QCOMPARE(UserDefaults::doubleValue("ui.orders.width"), std::optional<double>(afterFirst));
        if (second) {
            drag(view->resizer(), second);
            QCOMPARE(window.state().ordersWidth(), afterSecond);
            QCOMPARE(UserDefaults::doubleValue("ui.orders.width"), std::optional<double>(afterSecond));
        }
        // No application-wide cursor is left behind when a page switch removes the handle.
        window.state().setPage(Page::engines);
        QVERIFY(!view->resizer()->isVisible());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void toolbarFollowsTheState()
    {
        TestEnv env;
        // The engines page is a settings page, which gives the toolbar its "no tab selected"
        // state.
        UserDefaults::set("ui.page", QStringLiteral("engines"));
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        // Twelve requests with status 0 and one with 200; the API badge reads "12", so only the
        // status-0 entries are counted.
        for (int i = 0; i < 12; ++i)
            pieces.log.logRequest("app", "Text generieren", "", 0);
        pieces.log.logRequest("app", "Text generieren", "", 200);
        // Two of the three engines have a different available version; "x" has the same one, so
        // the menus say "2 Updates".
        engineUpdates->setVersions({{"flux", "1.0"}, {"ollama", "0.5"}, {"x", "1"}},
                                            {{"flux", "1.1"}, {"ollama", "0.6"}, {"x", "1"}});
        // These readings show as "GPU Ø 38 %" (37.5 rounded) and "Speicher 52 %" (52.9 cut), and
        // the help text shows "gerade: 99 %" (99.9 cut). Tight memory gives dot level 1.
        setReadings(37.5, 99.9, 52.9, SystemMonitor::Level::tight);
        // The window reads the store it is given, not one made after it with an empty log.
        StorePieces laterPieces;
        JobStore later(laterPieces.storeOptions(quietStore()));
        MainWindow window(piecesOf(pieces, &store));
        // The readings are fixed on the toolbar after construction and before the window is shown.
        window.content()->mainView()->toolbar()->setReadings(fixedReadings);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MainToolbar *bar = window.content()->mainView()->toolbar();

        // On a settings page: no tab selected, only API and gauge segments, none selected.
        QCOMPARE(bar->occasionTabs()->selection(), std::nullopt);
        QStringList keys;
        for (const auto &s : bar->panelSwitch()->segments())
            keys << s.key;
        QCOMPARE(keys, QStringList({"api", "monitor"}));
        QCOMPARE(bar->panelSwitch()->selection(), std::nullopt);
        QVERIFY(!bar->sidebarToggle()->isPanelShown());
        QCOMPARE(bar->sidebarToggle()->toolTip(), QStringLiteral("Seitenleiste einblenden (Strg+Alt+S)"));
        QCOMPARE(bar->panelSwitch()->button("api")->segment().badge, QStringLiteral("12"));
        const auto gauge = bar->panelSwitch()->button("monitor")->segment();
        QCOMPARE(gauge.text, QStringLiteral("GPU Ø 38 % · Speicher 52 %"));
        QCOMPARE(gauge.dotLevel, std::optional<int>(1));
        QVERIFY(gauge.help.contains(QStringLiteral("(gerade: 99 %)")));
        QCOMPARE(bar->serviceMenuButton()->text(), QStringLiteral("Engines"));
        QCOMPARE(bar->serviceMenu()->actions().first()->text(), QStringLiteral("Engines (2 Updates)"));
        QCOMPARE(bar->serviceMenu()->actions().last()->text(), QStringLiteral("Einrichtungsassistent … (2 Updates)"));
        QCOMPARE(bar->serviceStatus()->toolTip(), QStringLiteral("Dienst angehalten – Port, Adressen, Adresse von außen"));
        QVERIFY(bar->setupProgress()->isHidden());

        // A click on the image tab, on the toggle (last panel monitor), on the open segment.
        bar->occasionTabs()->button("image")->click();
        QCOMPARE(window.state().page(), Page::image);
        QCOMPARE(bar->occasionTabs()->selection(), std::optional<QString>("image"));
        // On an occasion page the panel switch selects "orders". Clicking the selected segment
        // closes the panel and keeps it as the last panel.
        QCOMPARE(bar->panelSwitch()->selection(), std::optional<QString>("orders"));
        bar->panelSwitch()->button("orders")->click();
        QCOMPARE(window.state().panel(), SidePanel::none);
        QCOMPARE(window.state().lastPanel(), SidePanel::orders);
        bar->panelSwitch()->button("api")->click();
        QCOMPARE(window.state().panel(), SidePanel::api);
        // The toggle closes the open panel and, on the next click, reopens the last one it
        // remembered.
        bar->sidebarToggle()->click();
        QCOMPARE(window.state().panel(), SidePanel::none);
        QCOMPARE(window.state().lastPanel(), SidePanel::api);
        bar->sidebarToggle()->click();
        QCOMPARE(window.state().panel(), SidePanel::api);
        // The service status button opens the service page, marks itself as emphasised and sets
        // the window title.
        bar->serviceStatus()->click();
        QCOMPARE(window.state().page(), Page::service);
        QVERIFY(bar->serviceStatus()->emphasis());
        QCOMPARE(window.windowTitle(), QStringLiteral("Dienst"));

        // A busy setup run shows its progress; a click opens the setup page.
        startDownloads({{"flux.2-klein-4b", 0.4567}});
        QVERIFY(!bar->setupProgress()->isHidden());
        // A progress of 0.4567 shows as 45 %, so the percentage is cut, not rounded.
        QCOMPARE(bar->setupProgress()->text(), QStringLiteral("Lädt 1 Modell · 45 %"));
        bar->setupProgress()->click();
        QCOMPARE(window.state().page(), Page::setup);
        QCOMPARE(bar->serviceMenuButton()->text(), QStringLiteral("Einrichtungsassistent"));
        // Waits until the fake reports the download as open; releaseAll then finishes it, and the
        // progress button hides again.
        QTRY_VERIFY(setupFake->isOpen("flux.2-klein-4b"));
        setupFake->releaseAll();
        QTRY_VERIFY(bar->setupProgress()->isHidden());
    }

    // At the window's narrowest the trailing items that do not fit go into the
    // overflow menu, from the trailing end; nothing stands cut at the edge.
    void toolbarOverflows()
    {
        TestEnv env;
        UserDefaults::set("ui.page", QStringLiteral("setup"));
        UserDefaults::set("ui.panel", QStringLiteral("api"));
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        for (int i = 0; i < 12; ++i)
            pieces.log.logRequest("app", "Text generieren", "", 0);
        // Two open downloads, the api panel and full readings fill the trailing area as much as
        // these tests do.
        startDownloads({{"flux.2-klein-4b", 0.4567}, {"flux.2-klein-4b-bf16", 0.4567}});
        setReadings(100, 100, 100);
        MainWindow window(piecesOf(pieces, &store));
        window.content()->mainView()->toolbar()->setReadings(fixedReadings);
        MainToolbar *bar = window.content()->mainView()->toolbar();
        // The list runs from leading to trailing. Items at an index of trailingItemsShown or
        // higher must be hidden, and the rest must be visible and end inside the bar. Example:
        // with 2 shown, the menu button and the panel switch are hidden and the overflow button
        // appears. The overflow button shows exactly when fewer than all four items are shown.
        auto itemsInPlace = [bar] {
            const QList<QWidget *> trailing{bar->setupProgress(), bar->serviceStatus(), bar->serviceMenuButton(),
                                            bar->panelSwitch()->parentWidget()};
            for (int i = 0; i < trailing.size(); ++i) {
                QWidget *item = trailing[i];
                if (i >= bar->trailingItemsShown()) {
                    QVERIFY2(item->isHidden(), qPrintable(item->objectName()));
                } else {
                    QVERIFY2(item->isVisible(), qPrintable(item->objectName()));
                    QVERIFY(item->geometry().right() < bar->width());
                }
            }
            QCOMPARE(bar->overflowButton()->isVisible(), bar->trailingItemsShown() < 4);
            if (bar->overflowButton()->isVisible())
                QVERIFY(bar->overflowButton()->geometry().right() < bar->width());
        };

        showWithColumns(window, QSize(980, 600));
        QVERIFY(bar->trailingItemsShown() < 4);
        itemsInPlace();
        // The menu offers what is hidden, and its items work like the controls.
        emit bar->overflowMenu()->aboutToShow();
        QStringList names;
        for (QAction *a : bar->overflowMenu()->actions())
            if (!a->isSeparator())
                names << (a->menu() ? QStringLiteral("menu:") + a->text() : a->objectName());
        QCOMPARE(names.mid(names.size() - 3), QStringList({"overflow.panel.api", "overflow.panel.monitor", "overflow.sidebar"}));
        QAction *api = bar->overflowMenu()->findChild<QAction *>("overflow.panel.api");
        QCOMPARE(api->text(), QStringLiteral("API (12)"));
        QVERIFY(api->isChecked());
        QCOMPARE(bar->overflowMenu()->findChild<QAction *>("overflow.panel.monitor")->text(),
                 QStringLiteral("GPU Ø 100 % · Speicher 100 %"));
        QAction *sidebar = bar->overflowMenu()->findChild<QAction *>("overflow.sidebar");
        QCOMPARE(sidebar->text(), QStringLiteral("Seitenleiste ausblenden"));
        sidebar->trigger();
        QCOMPARE(window.state().panel(), SidePanel::none);
        QCOMPARE(window.state().lastPanel(), SidePanel::api);
        // The menu is refilled after the state change, so the monitor entry reflects the closed
        // panel.
        emit bar->overflowMenu()->aboutToShow();
        bar->overflowMenu()->findChild<QAction *>("overflow.panel.monitor")->trigger();
        QCOMPARE(window.state().panel(), SidePanel::monitor);
        // The service menu moves into the overflow only when two or fewer items are shown; its
        // first action then opens the engines page.
        if (bar->trailingItemsShown() < 3) {
            QVERIFY(names.contains(QStringLiteral("menu:Einrichtungsassistent")));
            bar->serviceMenu()->actions().first()->trigger();
            QCOMPARE(window.state().page(), Page::engines);
        }

        // A wide window shows everything again.
        showWithColumns(window, QSize(1600, 600));
        QCOMPARE(bar->trailingItemsShown(), 4);
        itemsInPlace();
    }

    void bannerLeadsWhereTheComposerDoes()
    {
        // The text occasion points at an Ollama that is not installed (a wizard whose
        // download failed): the banner leads to Engines, where it is installed, as the
        // composer's hint does, not to Anlässe, where nothing would fix it.
        TestEnv env;
        UserDefaults::set("ui.page", QStringLiteral("text"));
        // The text occasion is switched to an engine and model that the fake does not list as
        // installed.
        QList<Role> roles = Settings::roles();
        for (Role &role : roles)
            if (role.occasion == Occasion::text) {
                role.engine = QStringLiteral("ollama");
                role.model = QStringLiteral("gemma3:12b");
            }
        QVERIFY(Settings::saveRoles(roles));
        // With no occasion ready the window shows the banner from the start.
        occasionsReady = false;
        MainWindow window(ownPieces());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LoadingBanner *banner = window.content()->mainView()->banner();
        QCOMPARE(banner->choice(), FrameRules::Banner::missing);
        QCOMPARE(banner->linkText(), QStringLiteral("Engines …"));
        QTest::mouseClick(banner, Qt::LeftButton);
        QCOMPARE(window.state().page(), Page::engines);
    }

    void bannerAndReadiness()
    {
        TestEnv env;
        UserDefaults::set("ui.page", QStringLiteral("image"));
        occasionsReady = false;
        MainWindow window(ownPieces());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MainView *view = window.content()->mainView();
        LoadingBanner *banner = view->banner();
        QCOMPARE(banner->choice(), FrameRules::Banner::missing);
        // The composer's line, word for word: there is no engine for images here.
        QCOMPARE(banner->text(), QStringLiteral("Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst "
                                                "oder einem anderen Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ "
                                                "eintragen."));
        // The image engine cannot run on this system: the link leads to the
        // Engines page, never back into the wizard.
        QCOMPARE(banner->linkText(), QStringLiteral("Engine hinzufügen …"));
        QTest::mouseClick(banner, Qt::LeftButton);
        QCOMPARE(window.state().page(), Page::engines);
        window.state().setPage(Page::image);
        QCOMPARE(banner->choice(), FrameRules::Banner::missing);
        QVERIFY(!view->occasionReady());
        QCOMPARE(view->pageWidget(Page::image)->property("occasionReady"), QVariant(false));

        // A running download turns the banner to loading, and 0.4213 appears as 42 %.
        startDownloads({{"flux.2-klein-4b", 0.4213}});
        QCOMPARE(banner->choice(), FrameRules::Banner::loading);
        QCOMPARE(banner->text(), QStringLiteral("„FLUX.2 klein 4B (8 Bit)“ lädt noch (42 %) – bis es da ist, geht "
                                                "„Bild generieren“ noch nicht."));
        QCOMPARE(banner->linkText(), QStringLiteral("Übersicht …"));
        // The download's record goes; the banner follows the runner's change.
        setupFake->activity.clear();
        emit setupRunner->changed();
        // Without an activity record the banner's progress falls back to 0, and the text shows "(0
        // %)".
        QCOMPARE(banner->progress(), 0.0);
        QVERIFY(banner->text().contains(QStringLiteral("(0 %)")));
        QTest::mouseClick(banner, Qt::LeftButton);
        QCOMPARE(window.state().page(), Page::setup);
        // A page without occasion: no banner, ready.
        window.state().setPage(Page::monitor);
        // A page without an occasion clears the banner and counts as ready.
        QCOMPARE(banner->choice(), FrameRules::Banner::none);
        QVERIFY(view->occasionReady());
    }

    void pagesReadTheHandedMonitor()
    {
        TestEnv env;
        SystemMonitor monitor;
        PagePieces pieces = ownPieces();
        pieces.monitor = &monitor;
        MainWindow window(pieces);
        MainView *view = window.content()->mainView();
        QWidget *page = view->pageWidget(Page::monitor);
        QWidget *panel = view->panelWidget(SidePanel::monitor);
        // The page and the panel both read the monitor handed in the pieces, so one change signal
        // updates both labels.
        emit monitor.changed();
        for (QWidget *shown : {page, panel}) {
            auto *none = shown->findChild<QLabel *>(QStringLiteral("noModel"));
            QVERIFY2(none, qPrintable(shown->objectName()));
            QCOMPARE(none->text(), QStringLiteral("Gerade ist kein Modell geladen."));
        }
    }

    void startUpDecision_data()
    {
        QTest::addColumn<bool>("roles");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("needs");
        QTest::addColumn<bool>("chooseMeanwhile");
        QTest::addColumn<bool>("wizard");
        QTest::addColumn<QString>("page");
        // Columns: roles stored, onboarding done, setup check result, a page picked during the
        // check, then whether the wizard opens and the page that follows. For example, "roles,
        // item missing" lands on setup, and "done without roles" does too.
        QTest::newRow("first launch") << false << false << false << false << true << "log";
        QTest::newRow("done without roles") << false << true << false << false << false << "setup";
        QTest::newRow("roles, nothing missing") << true << false << false << false << false << "log";
        QTest::newRow("roles, item missing") << true << false << true << false << false << "setup";
        QTest::newRow("user chose a page while the check ran") << true << false << true << true << false << "text";
    }
    void startUpDecision()
    {
        QFETCH(bool, roles);
        QFETCH(bool, done);
        QFETCH(bool, needs);
        QFETCH(bool, chooseMeanwhile);
        QFETCH(bool, wizard);
        QFETCH(QString, page);
        TestEnv env;
        UserDefaults::set("ui.page", QStringLiteral("log"));
        // A stored roles value, here an empty list, counts as roles being present for the
        // decision.
        if (roles)
            UserDefaults::set("roles", QByteArray("[]"));
        if (done)
            UserDefaults::set("onboarding.done", true);
        // Fixes the setup check's answer for this row.
        setupManager->setNeedsSetupCheck([needs] { return needs; });
        MainWindow window(ownPieces());
        if (chooseMeanwhile) {
            // The check takes a moment; the user picks Text meanwhile.
            setupManager->setRefreshWork([]() -> QCoro::Task<void> {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(50);
                co_await qCoro(&timer, &QTimer::timeout);
            });
            QTimer::singleShot(10, &window, [&window] { window.state().setPage(Page::text); });
        }
        // waitFor runs the event loop until the start-up task completes, so the timers above fire
        // meanwhile.
        QCoro::waitFor(window.content()->startUp());
        setupManager->setRefreshWork(nullptr);
        QCOMPARE(window.content()->isOnboarding(), wizard);
        QCOMPARE(Pages::rawValue(window.state().page()), page);
        if (wizard) {
            QCOMPARE(window.windowTitle(), QStringLiteral("Tessro"));
            QWidget *face = window.content()->wizard();
            // The wizard's face needs at least 780 × 560.
            QVERIFY(face->minimumWidth() >= 780 && face->minimumHeight() >= 560);
            // The welcome's "Selbst einrichten" finishes the first run.
            QSignalSpy startedUp(window.content(), &ContentView::startUpFinished);
            face->findChild<WelcomeView *>()->skipButton()->click();
            QCOMPARE(UserDefaults::boolValue("onboarding.done"), std::optional<bool>(true));
            QVERIFY(!window.content()->isOnboarding());
            // Back in the frame, the start-up ran again and kept the page the wizard left (the
            // stored one), though no occasions are saved: only a later launch opens the setup page.
            QTRY_COMPARE_WITH_TIMEOUT(startedUp.count(), 1, 30000);
            QCOMPARE(window.state().page(), Page::log);
            QVERIFY(window.windowTitle() != QStringLiteral("Einrichtungsassistent"));
        }
    }

    void menuBarLabel()
    {
        TestEnv env;
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        // The label follows the store's working flag and signals each change.
        MenuBarLabel label(&store);
        QVERIFY(!label.busy());
        QSignalSpy changed(&label, &MenuBarLabel::changed);
        store.setWorking(true);
        QVERIFY(label.busy());  // at once, from the store's announcement
        QVERIFY(!label.icon().isNull());
        store.setWorking(false);
        QVERIFY(!label.busy());
        // One signal per change: on, then off.
        QCOMPARE(changed.count(), 2);
    }

    void orderSideList()
    {
        TestEnv env;
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        // The older job is 60 s older. The sample's client and the speech kind keep those two off
        // the image page's list, so only two titles show there, newest first.
        Job older, newer, sample, speech;
        older.prompt = QStringLiteral("Ein Leuchtturm");
        older.receivedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        newer.prompt = QStringLiteral("Eine Katze");
        sample.prompt = QStringLiteral("Probe");
        sample.client = QStringLiteral("Hörprobe");
        speech.kind = Job::Kind::speech;
        speech.prompt = QStringLiteral("Hallo");
        store.setJobs({older, newer, sample, speech});
        UserDefaults::set("ui.page", QStringLiteral("image"));
        MainWindow window(piecesOf(pieces, &store));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The page's own side list, titles only, newest first; the selected row has the trash button.
        auto titles = [](OrdersPanel *panel) {
            QStringList shown;
            for (const QString &line : panel->shownLines())
                if (!line.startsWith(QStringLiteral("# ")))
                    shown << line.section(QStringLiteral(" | "), 0, 0);
            return shown;
        };
        OrdersPanel *list = window.content()->mainView()->ordersPanel()->hostedPanel();
        QVERIFY(list);
        QTRY_COMPARE(titles(list), QStringList({"Eine Katze", "Ein Leuchtturm"}));
        const QList<QUuid> ids = list->shownIDs();
        // Clicking the second row stores its id as the image page's chosen order in the shared
        // workspace.
        QTest::mouseClick(list->rowWidget(ids.at(1)), Qt::LeftButton);
        QCOMPARE(workspace->order().value(Page::image), ids.at(1));
        // The speech page hosts a list of its own, holding only the speech job.
        window.state().setPage(Page::speech);
        OrdersPanel *speechList = window.content()->mainView()->ordersPanel()->hostedPanel();
        QVERIFY(speechList && speechList != list);
        QTRY_COMPARE(titles(speechList), QStringList({"Hallo"}));
    }

    void screenshots()
    {
        TestEnv env;
        UserDefaults::set("server.port", qint64(freePort()));
        UserDefaults::set("ui.page", QStringLiteral("image"));
        UserDefaults::set("ui.panel", QStringLiteral("monitor"));
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        // A real service host on a free port; the test waits until it reports running, so the
        // toolbar shows a live service.
        const std::unique_ptr<ServiceHost> host = quietHost(&store);
        QTRY_COMPARE(host->serverState().kind, ServiceHost::ServerState::Case::running);
        QList<Job> jobs;
        for (const char *prompt : {"Ein Leuchtturm im Sturm", "Katze auf dem Fensterbrett", "Bergsee am Morgen"}) {
            Job job;
            job.prompt = QString::fromUtf8(prompt);
            job.state = Job::State::finished();
            jobs << job;
        }
        store.setJobs(jobs);
        for (int i = 0; i < 3; ++i)
            pieces.log.logRequest("App", "Bild generieren", "", 0);
        engineUpdates->setVersions({{"flux", "1.0"}, {"ollama", "0.5"}}, {{"flux", "1.1"}, {"ollama", "0.6"}});
        setReadings(37.5, 41, 63.2);
        // One download with progress and one not begun; the banner shows loading in every shot.
        startDownloads({{"flux.2-klein-4b", 0.42}, {"mlx-community/whisper-large-v3-turbo-asr-fp16", std::nullopt}});

        MainWindow window(piecesOf(pieces, &store, host.get()));
        window.content()->mainView()->toolbar()->setReadings(fixedReadings);
        const QString dir = QCoreApplication::applicationDirPath();
        struct Shot {
            QSize size;
            bool dark;
            const char *file;
        };
        // Two sizes in the light palette, then the larger one with a dark palette set on the
        // window.
        for (const Shot &shot : {Shot{{980, 600}, false, "frame-980x600.png"}, Shot{{1400, 900}, false, "frame-1400x900.png"},
                                 Shot{{1400, 900}, true, "frame-1400x900-dark.png"}}) {
            if (shot.dark) {
                QPalette dark;
                dark.setColor(QPalette::Window, QColor(36, 36, 38));
                dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
                dark.setColor(QPalette::Base, QColor(28, 28, 30));
                dark.setColor(QPalette::Text, QColor(235, 235, 240));
                dark.setColor(QPalette::Button, QColor(58, 58, 60));
                dark.setColor(QPalette::ButtonText, QColor(235, 235, 240));
                window.setPalette(dark);
            }
            showWithColumns(window, shot.size);
            MainView *view = window.content()->mainView();
            // The expected columns come from FrameRules for this width, the image page, the
            // monitor panel and a stored width of 250; pixel positions are compared after
            // rounding.
            const auto expected = FrameRules::columnLayout(shot.size.width(), Page::image, SidePanel::monitor, 250);
            QCOMPARE(view->ordersPanel()->width(), qRound(expected.orders));
            QCOMPARE(view->resizer()->x(), qRound(expected.orders));
            QCOMPARE(view->sidePanel()->width(), qRound(expected.side));
            QCOMPARE(view->sidePanel()->geometry().right(), shot.size.width() - 1);
            // The page area starts 6 px right of the orders column and ends 1 px before the side
            // panel, and the side panel reaches the window's last column.
            QCOMPARE(view->pageArea()->x(), qRound(expected.orders) + 6);
            QCOMPARE(view->pageArea()->width(), shot.size.width() - qRound(expected.orders) - 6 - qRound(expected.side) - 1);
            QCOMPARE(view->ordersPanel()->x(), 0);
            QCOMPARE(view->banner()->choice(), FrameRules::Banner::loading);
            // The banner's sentence wraps rather than being cut, and the page starts below it.
            const QLabel *sentence = view->banner()->findChild<QLabel *>("bannerText");
            // Either the whole sentence fits on one line, or it wraps with enough height for its
            // wrapped text.
            const bool oneLine = sentence->width() >= sentence->fontMetrics().horizontalAdvance(sentence->text());
            QVERIFY(oneLine || (sentence->wordWrap() && sentence->height() >= sentence->heightForWidth(sentence->width())));
            QVERIFY(sentence->geometry().right() < view->banner()->width());
            // The image page starts exactly at the banner's bottom within the page area.
            QCOMPARE(view->pageWidget(Page::image)->mapTo(view->pageArea(), QPoint()).y(), view->banner()->height());
            QCOMPARE(window.content()->mainView()->toolbar()->panelSwitch()->button("api")->segment().badge,
                     QStringLiteral("3"));
            // Files are written only when screenshots are wanted, after pending work settles, next
            // to the test binary.
            if (Screenshots::wanted()) {
                QVERIFY(waitForIdle());
                const QString path = QDir(dir).absoluteFilePath(QString::fromLatin1(shot.file));
                QVERIFY(window.grab().save(path));
                qInfo("Screenshot: %s", qPrintable(path));
            }
        }
        // The window never shrinks below 980 × 600 of content under the toolbar.
        window.resize(200, 100);
        QVERIFY(waitForIdle());  // the layout follows through the event loop
        QVERIFY(window.content()->mainView()->columns()->width() >= 980);
        QVERIFY(window.content()->mainView()->columns()->height() >= 600);
    }
};

TESSRO_TEST_MAIN(TestFrame)
} // namespace tst_frame
#include "tst_frame.moc"
