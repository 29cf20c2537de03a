// The window frame's rules without widgets: columns, panel toggles, texts,
// readiness, banner, start-up decision, the window state's stored values,
// the workspace and the setup run's summaries; and which event dispatcher
// the application runs on.
#include "QuietStore.h"
#include "StorePieces.h"
#include "ControlPieces.h"
#include "TestEnv.h"
#include "ui/app/EventLoopChoice.h"
#include "ui/widgets/FrameRules.h"
#include "ui/widgets/PopoverPlace.h"
#include "ui/app/Readiness.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/UserDefaults.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include <QStandardPaths>
#include <QtTest>
#include <cmath>
#include "TestPrograms.h"

namespace tst_framerules {

using namespace FrameRules;

// QtTest runs each private slot as one test; a slot named x_data fills a table of rows, and QtTest
// calls x once per row, where QFETCH reads each cell by the column name and type given in
// addColumn.
class TestFrameRules : public QObject {
    Q_OBJECT
private slots:
    // The rows keep the stored orders width where the window allows (1400 with api: 250 kept, side
    // 340). With a right panel on narrower windows the width falls to 180 (1100 with monitor and
    // 400 stored: orders 180, side 280). Without a right column the side is 0 and the stored width
    // comes back unchanged, even 100 on a wide window.
    void columns_data()
    {
        QTest::addColumn<double>("available");
        QTest::addColumn<Page>("page");
        QTest::addColumn<SidePanel>("panel");
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("ordersShown");
        QTest::addColumn<double>("orders");
        QTest::addColumn<double>("side");
        QTest::newRow("api 1400") << 1400.0 << Page::image << SidePanel::api << 250.0 << true << 250.0 << 340.0;
        QTest::newRow("monitor 1100 stored 400") << 1100.0 << Page::text << SidePanel::monitor << 400.0 << true << 180.0 << 280.0;
        QTest::newRow("none 1000 stored 300") << 1000.0 << Page::speech << SidePanel::none << 300.0 << true << 300.0 << 0.0;
        // The orders panel counts as no right column, so the side width is 0, the same as with no
        // panel at all.
        QTest::newRow("orders panel is no right column") << 1000.0 << Page::music << SidePanel::orders << 300.0 << true << 300.0 << 0.0;
        // The engines page hides the orders column (ordersShown false) while the layout still
        // reports the 180 minimum for it.
        QTest::newRow("engines monitor 900") << 900.0 << Page::engines << SidePanel::monitor << 250.0 << false << 180.0 << 320.0;
        // At 980 the same page gives orders 180 when a monitor or api panel takes the right, but
        // keeps the stored 250 when no panel is shown.
        QTest::newRow("980 with monitor") << 980.0 << Page::image << SidePanel::monitor << 250.0 << true << 180.0 << 280.0;
        QTest::newRow("980 with api") << 980.0 << Page::image << SidePanel::api << 250.0 << true << 180.0 << 280.0;
        QTest::newRow("980 without panel") << 980.0 << Page::image << SidePanel::none << 250.0 << true << 250.0 << 0.0;
        QTest::newRow("stored 100 on a wide window") << 1400.0 << Page::image << SidePanel::none << 100.0 << true << 100.0 << 0.0;
    }
    // The right column is checked against visiblePanel(panel), so whatever that mapping returns is
    // what the layout must place on the right.
    void columns()
    {
        QFETCH(double, available);
        QFETCH(Page, page);
        QFETCH(SidePanel, panel);
        QFETCH(double, stored);
        QFETCH(bool, ordersShown);
        QFETCH(double, orders);
        QFETCH(double, side);
        const ColumnLayout layout = columnLayout(available, page, panel, stored);
        QCOMPARE(layout.ordersShown, ordersShown);
        QCOMPARE(layout.orders, orders);
        QCOMPARE(layout.side, side);
        QCOMPARE(layout.right, visiblePanel(panel));
    }

    // The rows expect the dragged width clamped to 180..420: 250 + 37 gives 287, 250 + 300 would
    // be 550 and comes back as 420, and 250 − 100 would be 150 and comes back as 180.
    void drags_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("translation");
        QTest::addColumn<double>("width");
        QTest::newRow("500 left") << 250.0 << -500.0 << 180.0;
        QTest::newRow("500 right") << 250.0 << 500.0 << 420.0;
        QTest::newRow("300 right") << 250.0 << 300.0 << 420.0;
        QTest::newRow("100 left") << 250.0 << -100.0 << 180.0;
        QTest::newRow("within") << 250.0 << 37.0 << 287.0;
        // A start below the range is clamped too: 100 + 10 would be 110 but yields 180.
        QTest::newRow("from a stored 100") << 100.0 << 10.0 << 180.0;
        // A NaN translation gives the lower bound 180, not NaN.
        QTest::newRow("not finite") << 250.0 << qQNaN() << 180.0;
    }
    void drags()
    {
        QFETCH(double, start);
        QFETCH(double, translation);
        QFETCH(double, width);
        QCOMPARE(dragWidth(start, translation), width);
    }

    // A window's frame on a screen's free area: kept where it lies within,
    // moved in past an edge, shrunk where it is larger.
    void windowPlaces_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("free");
        QTest::addColumn<QRect>("place");
        // Every row but the second-screen ones uses this same free area.
        const QRect small(0, 0, 1024, 676);  // 1024 × 700 less a panel of 24
        QTest::newRow("within") << QRect(10, 20, 900, 600) << small << QRect(10, 20, 900, 600);
        // 1026 wide is 2 more than the free 1024, so the width shrinks to 1024; the frame is also
        // 20 above the top, so it moves to (0, 0).
        QTest::newRow("title bar above the top") << QRect(-1, -20, 1026, 600) << small << QRect(0, 0, 1024, 600);
        // Larger on both axes, so the place becomes the whole free area.
        QTest::newRow("taller than the free area") << QRect(0, 0, 1280, 825) << small << QRect(0, 0, 1024, 676);
        // The bottom edge at 300 + 500 = 800 lies past 676, so the frame moves up by 124 to y 176
        // and keeps its size.
        QTest::newRow("under the panel") << QRect(100, 300, 800, 500) << small << QRect(100, 176, 800, 500);
        // The right edge at 900 + 600 = 1500 lies past 1024, so x becomes 1024 − 600 = 424.
        QTest::newRow("past the right edge") << QRect(900, 10, 600, 400) << small << QRect(424, 10, 600, 400);
        // The free area runs from 1920 to 3360. The right edge at 3800 pulls x back to 3360 − 800
        // = 2560.
        QTest::newRow("on a second screen") << QRect(3000, 100, 800, 600) << QRect(1920, 0, 1440, 900)
                                             << QRect(2560, 100, 800, 600);
        // The left edge at 1800 lies before 1920, so x moves in to 1920.
        QTest::newRow("left of a second screen") << QRect(1800, 100, 800, 600) << QRect(1920, 0, 1440, 900)
                                                  << QRect(1920, 100, 800, 600);
        // With a null free area the frame is returned unchanged, even at negative coordinates.
        QTest::newRow("no free area known") << QRect(-50, -50, 800, 600) << QRect() << QRect(-50, -50, 800, 600);
    }
    void windowPlaces()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, free);
        QFETCH(QRect, place);
        QCOMPARE(windowPlace(frame, free), place);
    }

    // A new window opened over its owner: centred on it, within the free area,
    // shrunk where the free area is smaller than the window.
    void placesOver_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QRect>("place");
        // The owner's centre is (512, 338), so a 600 × 400 window starts at (512 − 300, 338 − 200)
        // = (212, 138).
        QTest::newRow("centred on its owner") << QSize(600, 400) << QRect(0, 0, 1024, 676) << QRect(212, 138, 600, 400);
        // 825 is taller than 676, so the height shrinks to 676 at y 0. x stays centred at (1024 −
        // 1002) / 2 = 11.
        QTest::newRow("taller than the screen") << QSize(1002, 825) << QRect(0, 0, 1024, 676) << QRect(11, 0, 1002, 676);
        // Centred on (800, 200), the window would start at (400, −100). Its right edge at 1200
        // moves x to 1024 − 800 = 224, and the top is raised to 0.
        QTest::newRow("owner near the right edge") << QSize(800, 600) << QRect(600, 50, 400, 300) << QRect(224, 0, 800, 600);
        // With a null owner the window is centred in the free area: ((1024 − 400) / 2, (676 − 300)
        // / 2) = (312, 188).
        QTest::newRow("no owner: the screen's middle") << QSize(400, 300) << QRect() << QRect(312, 188, 400, 300);
    }
    void placesOver()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, owner);
        QFETCH(QRect, place);
        // Every row uses the same 1024 × 676 free area, so the owner rows above are read against
        // it.
        QCOMPARE(placeOver(frame, owner, QRect(0, 0, 1024, 676)), place);
    }

    // A popover opened from a control: below it, else above, else on the
    // roomier side lower by what it lacks; never past the free area's edges.
    void popoverPlaces_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QRect>("place");
        const QRect small(0, 0, 1024, 676);
        const QSize settings(440, 520);
        // Centred under the anchor: x = 512 − 220 = 292, y = the anchor's bottom 124.
        QTest::newRow("room below") << settings << QRect(500, 100, 24, 24) << true << QRect(292, 124, 440, 520);
        // Centred x would be 772, with its right edge at 1212, so it moves to 1024 − 440 = 584.
        QTest::newRow("past the right edge") << settings << QRect(980, 100, 24, 24) << true << QRect(584, 124, 440, 520);
        // Centred x would be 22 − 150 = −128, so it moves to 0.
        QTest::newRow("past the left edge") << QSize(300, 200) << QRect(10, 100, 24, 24) << true << QRect(0, 124, 300, 200);
        // Uncentred rows start at the anchor's left. Below would end at 824, past 676, so the
        // popover goes above: y = 600 − 200 = 400.
        QTest::newRow("room only above") << QSize(300, 200) << QRect(100, 600, 80, 24) << false << QRect(100, 400, 300, 200);
        // Below has 676 − 189 = 487 and above only 165, so the popover stays below and its height
        // drops to 487.
        QTest::newRow("lower below") << settings << QRect(530, 165, 24, 24) << true << QRect(322, 189, 440, 487);
        // Below has 676 − 504 = 172 and above 480, so the popover sits above from y 0 with height
        // 480.
        QTest::newRow("lower above") << settings << QRect(530, 480, 24, 24) << true << QRect(322, 0, 440, 480);
        // With 230 above and 146 below the anchor, the row expects the full 520 placed from the
        // free area's top.
        QTest::newRow("little room either side") << settings << QRect(530, 230, 24, 300) << true << QRect(322, 0, 440, 520);
        // Uncentred at x 10, the width shrinks to 1024 from x 0. Below the anchor's bottom at 34
        // there are 642 left, which becomes the height.
        QTest::newRow("larger than the screen") << QSize(1200, 800) << QRect(10, 10, 24, 24) << false << QRect(0, 34, 1024, 642);
        // Centred x would be 3092, with its right edge at 3532, past the second screen's 3360, so
        // x = 3360 − 440 = 2920.
        QTest::newRow("second screen") << settings << QRect(3300, 100, 24, 24) << true << QRect(2920, 124, 440, 520);
    }
    void popoverPlaces()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, anchor);
        QFETCH(bool, centred);
        QFETCH(QRect, place);
        // Anchors from x 1920 on are read against a second screen's free area, and all others
        // against the small screen.
        const QRect free = anchor.left() >= 1920 ? QRect(1920, 0, 1440, 900) : QRect(0, 0, 1024, 676);
        QCOMPARE(PopoverPlace::place(size, anchor, free, centred), place);
    }

    // The window's place reads back as written; anything else stored reads as none.
    void storedWindowPlace_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<std::optional<QRect>>("place");
        // Builds the stored map with the x, y, width and height keys the reader expects.
        auto place = [](QVariant x, QVariant y, QVariant w, QVariant h) {
            return QVariant(QVariantMap{{"x", x}, {"y", y}, {"width", w}, {"height", h}});
        };
        const std::optional<QRect> none;
        QTest::newRow("nothing") << QVariant() << none;
        // Integers read back exactly, including a negative y.
        QTest::newRow("place") << place(qint64(40), qint64(-20), qint64(1100), qint64(720))
                               << std::optional<QRect>(QRect(40, -20, 1100, 720));
        // Doubles with no fraction are accepted as whole numbers.
        QTest::newRow("whole doubles") << place(40.0, 20.0, 1100.0, 720.0) << std::optional<QRect>(QRect(40, 20, 1100, 720));
        // Any fractional part rejects the whole place.
        QTest::newRow("fraction") << place(40.5, 20.0, 1100.0, 720.0) << none;
        // A number stored as text rejects the place.
        QTest::newRow("text") << place("40", qint64(20), qint64(1100), qint64(720)) << none;
        // A map missing one of the four keys reads as none.
        QTest::newRow("no height") << QVariant(QVariantMap{{"x", 1}, {"y", 2}, {"width", 3}}) << none;
        // A zero width reads as none.
        QTest::newRow("zero width") << place(qint64(0), qint64(0), qint64(0), qint64(720)) << none;
        // A coordinate as far off as 5000000 reads as none.
        QTest::newRow("far away") << place(qint64(5000000), qint64(0), qint64(1100), qint64(720)) << none;
        // An infinite coordinate reads as none.
        QTest::newRow("not infinite") << place(qInf(), qint64(0), qint64(1100), qint64(720)) << none;
        // A list of four numbers is no map and reads as none.
        QTest::newRow("a list") << QVariant(QVariantList{1, 2, 3, 4}) << none;
    }
    void storedWindowPlace()
    {
        QFETCH(QVariant, stored);
        QFETCH(std::optional<QRect>, place);
        TestEnv env;
        // The nothing row writes no key, so an absent value must read as none.
        if (stored.isValid())
            UserDefaults::set(QStringLiteral("ui.window"), stored);
        QCOMPARE(WindowState::storedWindowPlace(), place);
        // After any row, even one whose stored value was rejected, a written place must read back
        // unchanged.
        WindowState::storeWindowPlace(QRect(7, 8, 990, 640));
        QCOMPARE(WindowState::storedWindowPlace(), std::optional<QRect>(QRect(7, 8, 990, 640)));
    }

    // Each row gives the panel and last panel before a toggle, whether the orders panel can be
    // shown, and both values after the toggle.
    void toggle_data()
    {
        QTest::addColumn<SidePanel>("panel");
        QTest::addColumn<SidePanel>("last");
        QTest::addColumn<bool>("ordersAvailable");
        QTest::addColumn<SidePanel>("panelAfter");
        QTest::addColumn<SidePanel>("lastAfter");
        // Hiding a shown panel records it as the last one.
        QTest::newRow("api hides") << SidePanel::api << SidePanel::monitor << true << SidePanel::none << SidePanel::api;
        // From no panel, the toggle restores the last panel.
        QTest::newRow("none brings api back") << SidePanel::none << SidePanel::api << true << SidePanel::api << SidePanel::api;
        // With neither a panel nor a last panel, the toggle opens the monitor and leaves last as
        // none.
        QTest::newRow("none none opens monitor") << SidePanel::none << SidePanel::none << true << SidePanel::monitor << SidePanel::none;
        // Orders on a page without orders counts as hidden. Its last value is orders, which cannot
        // be shown there, so the monitor opens and last keeps orders.
        QTest::newRow("orders hidden on monitor page, last orders")
            << SidePanel::orders << SidePanel::orders << false << SidePanel::monitor << SidePanel::orders;
        // In the same state with api last, api opens.
        QTest::newRow("orders hidden on monitor page, last api")
            << SidePanel::orders << SidePanel::api << false << SidePanel::api << SidePanel::api;
        // Orders shown where they are available is hidden, and recorded as last.
        QTest::newRow("orders shown on image page") << SidePanel::orders << SidePanel::monitor << true << SidePanel::none << SidePanel::orders;
        QTest::newRow("none brings orders back on an order page")
            << SidePanel::none << SidePanel::orders << true << SidePanel::orders << SidePanel::orders;
    }
    // toggleSidePanel takes panel and last by reference; the test compares those same variables
    // afterwards.
    void toggle()
    {
        QFETCH(SidePanel, panel);
        QFETCH(SidePanel, last);
        QFETCH(bool, ordersAvailable);
        QFETCH(SidePanel, panelAfter);
        QFETCH(SidePanel, lastAfter);
        // Read before the toggle, because the toggle changes panel.
        const bool shownBefore = isPanelShown(panel, ordersAvailable);
        // The menu item reads what it does.
        QCOMPARE(sidebarMenuTitle(panel, ordersAvailable),
                 shownBefore ? QStringLiteral("Seitenleiste ausblenden") : QStringLiteral("Seitenleiste einblenden"));
        // The help text is the menu text plus the shortcut.
        QCOMPARE(sidebarToggleHelp(shownBefore), shownBefore ? QStringLiteral("Seitenleiste ausblenden (Strg+Alt+S)")
                                                             : QStringLiteral("Seitenleiste einblenden (Strg+Alt+S)"));
        toggleSidePanel(panel, last, ordersAvailable);
        QCOMPARE(panel, panelAfter);
        QCOMPARE(last, lastAfter);
    }

    void panelSwitch()
    {
        // The orders item leads the list only when orders are available.
        QCOMPARE(panelSwitchItems(true), (QList<SidePanel>{SidePanel::orders, SidePanel::api, SidePanel::monitor}));
        QCOMPARE(panelSwitchItems(false), (QList<SidePanel>{SidePanel::api, SidePanel::monitor}));
        // Orders that cannot be shown selects nothing, and so does no panel at all.
        QCOMPARE(panelSwitchSelection(SidePanel::orders, false), std::nullopt);
        QCOMPARE(panelSwitchSelection(SidePanel::none, true), std::nullopt);
        QCOMPARE(panelSwitchSelection(SidePanel::api, false), std::optional<SidePanel>(SidePanel::api));
        // Picking the selected panel again hides it; picking another switches to it.
        QCOMPARE(panelSwitchSelect(SidePanel::api, SidePanel::api), SidePanel::none);
        QCOMPARE(panelSwitchSelect(SidePanel::api, SidePanel::monitor), SidePanel::monitor);
        // A panel is remembered only when the new one is none. Switching between panels remembers
        // nothing.
        QCOMPARE(rememberPanel(SidePanel::api, SidePanel::none), std::optional<SidePanel>(SidePanel::api));
        QCOMPARE(rememberPanel(SidePanel::api, SidePanel::monitor), std::nullopt);
        QCOMPARE(rememberPanel(SidePanel::orders, SidePanel::none), std::optional<SidePanel>(SidePanel::orders));
        // The title hides the named panel when it is the current one, and shows it otherwise.
        QCOMPARE(panelMenuTitle(SidePanel::orders, SidePanel::orders), QStringLiteral("Parameter ausblenden"));
        QCOMPARE(panelMenuTitle(SidePanel::api, SidePanel::orders), QStringLiteral("API einblenden"));
        QCOMPARE(panelMenuTitle(SidePanel::monitor, SidePanel::monitor), QStringLiteral("Auslastung ausblenden"));
    }

    // The rows round the average to the nearest percent, with halves going up (37.5 to 38, 12.5 to
    // 13, 36.4 to 36, 12.49 to 12). Memory and the current GPU value are cut off instead: 52.9
    // becomes 52, 79.9 becomes 79 and 99.9 becomes 99.
    void gauge_data()
    {
        QTest::addColumn<double>("average");
        QTest::addColumn<double>("now");
        QTest::addColumn<bool>("available");
        QTest::addColumn<double>("memory");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("current");
        QTest::newRow("37.5 up") << 37.5 << 40.0 << true << 52.9 << "GPU Ø 38 % · Speicher 52 %" << "40";
        QTest::newRow("36.4 down") << 36.4 << 99.9 << true << 0.0 << "GPU Ø 36 % · Speicher 0 %" << "99";
        QTest::newRow("12.5 half up") << 12.5 << 0.0 << true << 79.9 << "GPU Ø 13 % · Speicher 79 %" << "0";
        QTest::newRow("12.49") << 12.49 << 12.49 << true << 80.0 << "GPU Ø 12 % · Speicher 80 %" << "12";
        // Without a graphics unit the text names only memory, and the help is only the toggle
        // hint.
        QTest::newRow("no graphics load on this computer") << 0.0 << 0.0 << false << 41.0 << "Speicher 41 %" << "";
        // NaN memory is shown as a dash instead of a number.
        QTest::newRow("not finite memory") << 5.0 << 5.0 << true << qQNaN() << "GPU Ø 5 % · Speicher – %" << "5";
    }
    // The expected help is the GPU sentence with the cut-off current value plus the toggle hint,
    // or the hint alone when current is empty.
    void gauge()
    {
        QFETCH(double, average);
        QFETCH(double, now);
        QFETCH(bool, available);
        QFETCH(double, memory);
        QFETCH(QString, text);
        QFETCH(QString, current);
        GaugeReadings r;
        r.recentGPUAverage = average;
        r.gpu = now;
        r.gpuAvailable = available;
        r.memoryPercent = memory;
        QCOMPARE(gaugeText(r), text);
        const QString toggle = QStringLiteral("Auslastung ein- und ausblenden (Strg+Alt+A)");
        QCOMPARE(gaugeHelp(r), current.isEmpty()
                                   ? toggle
                                   : QStringLiteral("Grafikeinheit im Mittel der letzten Minute (gerade: %1 %). ").arg(current)
                                         + toggle);
    }

    // The dot's colour is the level of the memory its text names, whatever the graphics load.
    void gaugeLevels()
    {
        using Level = SystemMonitor::Level;
        // The readings' default memory level must be ok, since the first compare sets no level.
        GaugeReadings r;
        // Both GPU values at 100 still leave the level at ok.
        r.gpu = r.recentGPUAverage = 100;
        QCOMPARE(gaugeLevel(r), Level::ok);
        r.memoryLevel = Level::tight;
        QCOMPARE(gaugeLevel(r), Level::tight);
        r.memoryLevel = Level::critical;
        QCOMPARE(gaugeLevel(r), Level::critical);
    }

    void badgeAndStatus()
    {
        QList<LogEntry> log;
        // An empty log gives an empty badge, not "0".
        QCOMPARE(apiBadgeText(openRequestCount(log)), QString());
        // Twelve entries with status 0 and one with 200 give a badge of 12, so status 0 counts as
        // open and 200 does not.
        for (int i = 0; i < 12; ++i) {
            LogEntry e;
            e.status = 0;
            log.append(e);
        }
        LogEntry done;
        done.status = 200;
        log.append(done);
        QCOMPARE(apiBadgeText(openRequestCount(log)), QStringLiteral("12"));
        QCOMPARE(apiHelp(), QStringLiteral("Anfragen von außen ein- und ausblenden (Strg+Alt+P)"));

        // The running help names the port passed in.
        QCOMPARE(serviceStatusHelp(ServiceHost::ServerState::running(1235)),
                 QStringLiteral("Dienst läuft auf Port 1235 – Port, Adressen, Adresse von außen"));
        // An empty failure message leaves nothing between the colon and the dash, hence the double
        // space.
        QCOMPARE(serviceStatusHelp(ServiceHost::ServerState::failed(QString())),
                 QStringLiteral("Dienst läuft nicht:  – Port, Adressen, Adresse von außen"));
        QCOMPARE(serviceStatusText(ServiceHost::ServerState::stopped()), QStringLiteral("Dienst angehalten"));
    }

    // The engines and wizard titles say "Updates" even for one, while the setup menu title uses
    // the singular for one. Zero adds no suffix to any of them.
    void settingsTexts_data()
    {
        QTest::addColumn<int>("updates");
        QTest::addColumn<QString>("engines");
        QTest::addColumn<QString>("wizard");
        QTest::addColumn<QString>("setup");
        QTest::newRow("none") << 0 << "Engines" << "Einrichtungsassistent …" << "Einrichtungsassistent …";
        QTest::newRow("one") << 1 << "Engines (1 Updates)" << "Einrichtungsassistent … (1 Updates)"
                             << "Einrichtungsassistent … (1 Update)";
        QTest::newRow("three") << 3 << "Engines (3 Updates)" << "Einrichtungsassistent … (3 Updates)"
                               << "Einrichtungsassistent … (3 Updates)";
    }
    void settingsTexts()
    {
        QFETCH(int, updates);
        QFETCH(QString, engines);
        QFETCH(QString, wizard);
        QFETCH(QString, setup);
        // The count only changes the engines entry. The roles page title stays plain.
        QCOMPARE(serviceMenuItemTitle(Page::engines, updates), engines);
        QCOMPARE(serviceMenuItemTitle(Page::roles, updates), QStringLiteral("Anlässe"));
        QCOMPARE(wizardItemTitle(updates), wizard);
        QCOMPARE(setupMenuTitle(updates), setup);
        // The label on the Engines page stays the plain title.
        QCOMPARE(serviceMenuLabel(Page::engines), QStringLiteral("Engines"));
    }

    // The text, monitor and service pages all share the general settings label; roles and setup
    // have their own.
    void menuLabel()
    {
        QCOMPARE(serviceMenuLabel(Page::text), QStringLiteral("Einstellungen"));
        QCOMPARE(serviceMenuLabel(Page::monitor), QStringLiteral("Einstellungen"));
        QCOMPARE(serviceMenuLabel(Page::service), QStringLiteral("Einstellungen"));
        QCOMPARE(serviceMenuLabel(Page::roles), QStringLiteral("Anlässe"));
        QCOMPARE(serviceMenuLabel(Page::setup), QStringLiteral("Einrichtungsassistent"));
    }

    void toolbarOverflow_data()
    {
        QTest::addColumn<double>("available");
        QTest::addColumn<QList<double>>("trailing");  // progress, status, menu, panels
        QTest::addColumn<int>("shown");
        // The leading group is 400 wide, the overflow button 30.
        QTest::newRow("everything fits exactly") << 1000.0 << QList<double>{100, 100, 100, 300} << 4;
        // At 999 the overflow button's 30 is reserved and items drop from the end. 400 + 30 + 300
        // = 730 fits, so three show.
        QTest::newRow("one short: the panels go, the button comes") << 999.0 << QList<double>{100, 100, 100, 300} << 3;
        // Three items would need 730, more than 700. 400 + 30 + 200 = 630 fits, so two show.
        QTest::newRow("the trailing end first") << 700.0 << QList<double>{100, 100, 100, 300} << 2;
        // A zero-width progress still counts as an item: 400 + 500 = 900 shows all four.
        QTest::newRow("no progress shown") << 900.0 << QList<double>{0, 100, 100, 300} << 4;
        QTest::newRow("no progress, one short") << 899.0 << QList<double>{0, 100, 100, 300} << 3;
        // The full set needs 720, more than 640. With the button, 430 + 100 = 530 fits but + 200 =
        // 730 does not, so counting stops at one even though the later 10s would fit.
        QTest::newRow("a later item never jumps a hidden one") << 640.0 << QList<double>{100, 200, 10, 10} << 1;
        // The full set needs 600. With the button, 430 already exceeds 420, so nothing trailing
        // shows.
        QTest::newRow("only the leading group") << 420.0 << QList<double>{50, 50, 50, 50} << 0;
        // The window is narrower than the leading group, so nothing trailing shows.
        QTest::newRow("narrower than the leading group") << 300.0 << QList<double>{0, 50, 50, 50} << 0;
    }
    void toolbarOverflow()
    {
        QFETCH(double, available);
        QFETCH(QList<double>, trailing);
        QFETCH(int, shown);
        // The leading group's 400 and the button's 30 are fixed for every row.
        QCOMPARE(toolbarItemsShown(available, 400, trailing, 30), shown);
    }

    // The rows cut the fraction off to a whole percent (0.4567 to 45, 0.4217 to 42), clamp it to
    // 0..100, and show 0 for NaN or infinity. One takes the singular "Modell"; zero and more take
    // "Modelle".
    void progress_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << 0.4567 << "Lädt 1 Modell · 45 %";
        QTest::newRow("zero done") << 0 << 1.0 << "Lädt 0 Modelle · 100 %";
        QTest::newRow("three") << 3 << 0.4217 << "Lädt 3 Modelle · 42 %";
        QTest::newRow("above one") << 2 << 1.7 << "Lädt 2 Modelle · 100 %";
        QTest::newRow("below zero") << 2 << -0.3 << "Lädt 2 Modelle · 0 %";
        QTest::newRow("not finite") << 2 << qQNaN() << "Lädt 2 Modelle · 0 %";
        QTest::newRow("infinite") << 2 << qInf() << "Lädt 2 Modelle · 0 %";
    }
    void progress()
    {
        QFETCH(int, open);
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QCOMPARE(progressText(open, fraction), text);
    }

    void readiness_data()
    {
        QTest::addColumn<int>("occasion");  // -1: none
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QVariant>("installed");  // invalid: cannot tell
        QTest::addColumn<bool>("modelReady");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("asked");  // whether the install state was asked
        // With no occasion the answer is ready, and the install state is never asked.
        QTest::newRow("no occasion") << -1 << "" << QVariant(false) << false << true << false;
        // The cloud rows never ask the install state; only the model decides readiness.
        QTest::newRow("remote engine") << int(Occasion::text) << "cloud" << QVariant(false) << true << true << false;
        QTest::newRow("remote engine without model") << int(Occasion::text) << "cloud" << QVariant(true) << false << false << false;
        // A local engine reported as not installed is not ready even with its model ready.
        QTest::newRow("local engine not installed") << int(Occasion::image) << "flux" << QVariant(false) << true << false << true;
        QTest::newRow("LM Studio installed") << int(Occasion::text) << "lmStudio" << QVariant(true) << true << true << true;
        QTest::newRow("Ollama installed") << int(Occasion::text) << "ollama" << QVariant(true) << true << true << true;
        QTest::newRow("oMLX installed") << int(Occasion::text) << "omlx" << QVariant(true) << true << true << true;
        // An unknown install state (no value) still counts as ready when the model is.
        QTest::newRow("install state unknown") << int(Occasion::music) << "aceStep" << QVariant() << true << true << true;
        // An installed engine whose model is missing is not ready.
        QTest::newRow("installed, model missing") << int(Occasion::image) << "flux" << QVariant(true) << false << false << true;
    }
    void readiness()
    {
        QFETCH(int, occasion);
        QFETCH(QString, engine);
        QFETCH(QVariant, installed);
        QFETCH(bool, modelReady);
        QFETCH(bool, ready);
        QFETCH(bool, asked);
        // Set by the installed callback, so the test can check whether readiness asked it at all.
        bool wasAsked = false;
        Readiness::Source source;
        source.target = [&](Occasion) {
            Engine e;
            e.id = engine;
            // The optional from fromRaw is dereferenced, so each row that reaches target must name
            // a kind fromRaw accepts.
            e.kind = *EngineKinds::fromRaw(engine);
            // The cloud row gets an https address and every other engine a loopback one.
            e.baseURL = engine == QStringLiteral("cloud") ? QStringLiteral("https://api.example.com/v1")
                                                          : QStringLiteral("http://127.0.0.1:1234");
            return Readiness::Target{e, QStringLiteral("some-model")};
        };
        source.installed = [&](const Engine &) -> std::optional<bool> {
            wasAsked = true;
            if (!installed.isValid())
                return std::nullopt;
            return installed.toBool();
        };
        // True only for the model name that target hands out, so readiness must pass that exact
        // name on.
        source.modelReady = [&](const Engine &, const QString &model) {
            return model == QStringLiteral("some-model") && modelReady;
        };
        // The column's −1 stands for no occasion.
        const std::optional<Occasion> which = occasion < 0 ? std::nullopt : std::optional<Occasion>(Occasion(occasion));
        QCOMPARE(Readiness::isOccasionReady(which, source), ready);
        QCOMPARE(wasAsked, asked);
    }

    // The system's source asks the engine control it was handed: an Ollama
    // that answered at its last check is there, wherever its program lies;
    // once that control is gone only the programs on disk count.
    void systemReadinessAsksTheHandedControl()
    {
        TestEnv env;
        // The last compare expects false with the control gone, which only holds when no ollama
        // program is found on the path.
        if (!QStandardPaths::findExecutable("ollama").isEmpty())
            QSKIP("this computer has Ollama installed");
        auto control = std::make_unique<ControlPieces>();
        // The source receives a pointer to the control that the unique_ptr still owns.
        const Readiness::Source source = Readiness::systemSource(&control->control);
        const Engine ollama = *Engine::find(QStringLiteral("ollama"));
        QCOMPARE(source.installed(ollama), std::optional<bool>(false));
        // Marks Ollama as reachable with one model, which the source then reports as installed.
        control->control.setReachability(ollama.id, true, {QStringLiteral("llama3.2:1b")});
        QCOMPARE(source.installed(ollama), std::optional<bool>(true));
        // The control is destroyed while the source is kept, so the next call must not rely on it
        // and falls back to false.
        control.reset();
        QCOMPARE(source.installed(ollama), std::optional<bool>(false));
    }

    void banner()
    {
        // The rows expect loading whenever the second argument is true, none when only the first
        // is true, and missing when both are false.
        QCOMPARE(bannerChoice(false, false), Banner::missing);
        QCOMPARE(bannerChoice(true, false), Banner::none);
        QCOMPARE(bannerChoice(true, true), Banner::loading);
        QCOMPARE(bannerChoice(false, true), Banner::loading);
        QCOMPARE(missingBannerText(Occasion::speech),
                 QStringLiteral("Für „Sprache generieren“ ist noch kein Modell eingerichtet."));
        // 0.4213 appears as 42 %.
        QCOMPARE(loadingBannerText(QStringLiteral("FLUX.2"), 0.4213, Occasion::image),
                 QStringLiteral("„FLUX.2“ lädt noch (42 %) – bis es da ist, geht „Bild generieren“ noch nicht."));
        // A pending row that has not begun shows 0.
        QCOMPARE(SetupRunner::ItemState::pending().share(), 0.0);
        QCOMPARE(loadingBannerText(QStringLiteral("Whisper"), SetupRunner::ItemState::pending().share(), Occasion::speech),
                 QStringLiteral("„Whisper“ lädt noch (0 %) – bis es da ist, geht „Sprache generieren“ noch nicht."));
        // share passes an in-range value through, turns NaN into 0 and caps 3.0 at 1.
        QCOMPARE(SetupRunner::ItemState::working(QString(), 0.4213).share(), 0.4213);
        QCOMPARE(SetupRunner::ItemState::working(QString(), qQNaN()).share(), 0.0);
        QCOMPARE(SetupRunner::ItemState::working(QString(), 3.0).share(), 1.0);
        // The monitor page has no occasion.
        QCOMPARE(occasionFor(Page::monitor), std::nullopt);
    }

    void startDecision_data()
    {
        QTest::addColumn<bool>("roles");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("needs");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<int>("face");
        // A first launch gives the wizard. When setup is done but no roles are saved, the setup
        // page opens, unless the wizard just closed; then the current face is kept.
        QTest::addColumn<bool>("left");  // the first-run wizard just closed
        QTest::newRow("first launch") << false << false << false << false << false << int(StartFace::wizard) << false;
        QTest::newRow("done, no roles") << false << true << false << false << false << int(StartFace::setupPage) << false;
        QTest::newRow("done, no roles, wizard just left") << false << true << false << false << false << int(StartFace::keep) << true;
        QTest::newRow("item missing, wizard just left") << true << true << false << true << false << int(StartFace::keep) << true;
        QTest::newRow("roles, item missing") << true << false << false << true << false << int(StartFace::setupPage) << false;
        QTest::newRow("roles, nothing missing") << true << false << false << false << false << int(StartFace::keep) << false;
        // Once the runner has started, the current face is kept even when something is missing.
        QTest::newRow("runner started") << false << true << true << true << false << int(StartFace::keep) << false;
        // A page the user chose meanwhile is kept.
        QTest::newRow("user chose a page meanwhile") << true << true << false << true << true << int(StartFace::keep) << false;
        // The wizard wins over a chosen page when setup was never done.
        QTest::newRow("wizard even when chosen") << false << false << false << false << true << int(StartFace::wizard) << false;
    }
    void startDecision()
    {
        QFETCH(bool, roles);
        QFETCH(bool, done);
        QFETCH(bool, started);
        QFETCH(bool, needs);
        QFETCH(bool, chosen);
        QFETCH(int, face);
        QFETCH(bool, left);
        // Aggregate initialisation fills the facts in this order, which must match the struct's
        // member order. face is the expected result, so it is not among the facts.
        QCOMPARE(int(FrameRules::startDecision({roles, done, started, needs, chosen, left})), face);
    }

    void newOrderTargets()
    {
        // Pages without orders of their own, such as engines and setup, send a new order to the
        // image page. Order pages keep their own.
        QCOMPARE(newOrderTarget(Page::engines), Page::image);
        QCOMPARE(newOrderTarget(Page::speech), Page::speech);
        QCOMPARE(newOrderTarget(Page::text), Page::text);
        QCOMPARE(newOrderTarget(Page::setup), Page::image);
    }

    void orderSideList()
    {
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), gone = QUuid::createUuid();
        // With no selection the first id is chosen, a known id is kept, an unknown one falls back
        // to the first, and an empty list chooses nothing.
        QCOMPARE(orderSelection({a, b}, std::nullopt), std::optional<QUuid>(a));
        QCOMPARE(orderSelection({a, b}, b), std::optional<QUuid>(b));
        QCOMPARE(orderSelection({a, b}, gone), std::optional<QUuid>(a));
        QCOMPARE(orderSelection({}, a), std::nullopt);
        TestEnv env;
        // Music and speech folders are built as subfolders of the stored audio folder. The monitor
        // page has none and gives an empty string.
        UserDefaults::set("audio.folder", env.root() + "/Audio");
        QCOMPARE(ordersFolder(Page::music), env.root() + "/Audio/Music");
        QCOMPARE(ordersFolder(Page::speech), env.root() + "/Audio/Speech");
        QCOMPARE(ordersFolder(Page::monitor), QString());
    }

    void storedState_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("last");
        QTest::addColumn<double>("width");
        // Each row writes one key; every other value keeps its default of image, orders, monitor
        // and 250.
        QTest::newRow("nothing stored") << "" << QVariant() << "image" << "orders" << "monitor" << 250.0;
        // Raw names are matched exactly, so "Text" with a capital letter is unknown and the
        // default page stays.
        QTest::newRow("unknown page") << "ui.page" << QVariant("Text") << "image" << "orders" << "monitor" << 250.0;
        // A page stored as a number is ignored.
        QTest::newRow("page not text") << "ui.page" << QVariant(3) << "image" << "orders" << "monitor" << 250.0;
        QTest::newRow("page") << "ui.page" << QVariant("log") << "log" << "orders" << "monitor" << 250.0;
        QTest::newRow("unknown panel") << "ui.panel" << QVariant("sidebar") << "image" << "orders" << "monitor" << 250.0;
        QTest::newRow("panel not text") << "ui.panel" << QVariant(true) << "image" << "orders" << "monitor" << 250.0;
        QTest::newRow("panel") << "ui.panel" << QVariant("api") << "image" << "api" << "monitor" << 250.0;
        QTest::newRow("unknown last") << "ui.panel.last" << QVariant("API") << "image" << "orders" << "monitor" << 250.0;
        QTest::newRow("last") << "ui.panel.last" << QVariant("none") << "image" << "orders" << "none" << 250.0;
        // A width stored as text, NaN or infinity falls back to 250.
        QTest::newRow("width text") << "ui.orders.width" << QVariant("300") << "image" << "orders" << "monitor" << 250.0;
        QTest::newRow("width NaN") << "ui.orders.width" << QVariant(qQNaN()) << "image" << "orders" << "monitor" << 250.0;
        QTest::newRow("width infinite") << "ui.orders.width" << QVariant(qInf()) << "image" << "orders" << "monitor" << 250.0;
        // A negative width becomes 0 rather than the default. 100 is kept, with no 180 floor
        // applied here.
        QTest::newRow("width negative") << "ui.orders.width" << QVariant(-40.0) << "image" << "orders" << "monitor" << 0.0;
        QTest::newRow("width 100") << "ui.orders.width" << QVariant(100.0) << "image" << "orders" << "monitor" << 100.0;
        // An integer width is read as a double.
        QTest::newRow("width integer") << "ui.orders.width" << QVariant(qint64(300)) << "image" << "orders" << "monitor" << 300.0;
    }
    void storedState()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, page);
        QFETCH(QString, panel);
        QFETCH(QString, last);
        QFETCH(double, width);
        TestEnv env;
        // The nothing stored row writes no key at all.
        if (!key.isEmpty())
            UserDefaults::set(key, stored);
        WindowState state;
        QCOMPARE(Pages::rawValue(state.page()), page);
        QCOMPARE(SidePanels::rawValue(state.panel()), panel);
        QCOMPARE(SidePanels::rawValue(state.lastPanel()), last);
        QCOMPARE(state.ordersWidth(), width);
    }

    void windowStateRemembersAndWrites()
    {
        TestEnv env;
        WindowState state;
        // Hiding api records it as last and writes that at once to ui.panel.last.
        state.setPanel(SidePanel::api);
        state.setPanel(SidePanel::none);
        QCOMPARE(state.lastPanel(), SidePanel::api);
        QCOMPARE(UserDefaults::string("ui.panel.last"), std::optional<QString>("api"));
        state.setPanel(SidePanel::monitor);
        state.setPanel(SidePanel::api);  // switching writes no last panel
        QCOMPARE(state.lastPanel(), SidePanel::api);
        // After the page change, toggling twice hides the panel and then restores api, and both
        // the panel and the page end up in the user defaults.
        state.setPage(Page::engines);
        state.toggleSidePanel();
        QCOMPARE(state.panel(), SidePanel::none);
        state.toggleSidePanel();
        QCOMPARE(state.panel(), SidePanel::api);
        QCOMPARE(UserDefaults::string("ui.panel"), std::optional<QString>("api"));
        QCOMPARE(UserDefaults::string("ui.page"), std::optional<QString>("engines"));
    }

    void widthWritesAreThrottled()
    {
        TestEnv env;
        WindowState state;
        // A drag of 40 moves within a few milliseconds: shown at once, written rarely.
        for (int i = 1; i <= 40; ++i)
            state.setOrdersWidthLive(250 + i);
        // The shown width is the last live value, 250 + 40.
        QCOMPARE(state.ordersWidth(), 290.0);
        // Forty live changes may cause at most two writes; the message prints the count on
        // failure.
        QVERIFY2(state.widthWrites() <= 2, qPrintable(QString::number(state.widthWrites())));
        // The pending value follows within the interval; the drag's end writes at once.
        QTRY_COMPARE_WITH_TIMEOUT(UserDefaults::doubleValue("ui.orders.width"), std::optional<double>(290.0), 1000);
        // The drag's end writes at once, so the next line compares without waiting.
        state.setOrdersWidth(300);
        QCOMPARE(UserDefaults::doubleValue("ui.orders.width"), std::optional<double>(300.0));
    }

    void workspace()
    {
        Workspace ws;
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), v = QUuid::createUuid(), old = QUuid::createUuid();
        // Composing while in the overview.
        ws.setOverview(Page::image, true);
        // Composing clears the page's overview flag and its selected order, and marks the page as
        // composing.
        ws.setOrder(Page::image, a);
        ws.compose(Page::image);
        QVERIFY(!ws.overview().contains(Page::image));
        QVERIFY(ws.composing().contains(Page::image));
        QVERIFY(!ws.order().contains(Page::image));
        // The form's field takes the keyboard once per request, on its page only.
        QVERIFY(!ws.takeFieldFocus(Page::text));
        // True the first time for the composing page, false on a repeated call.
        QVERIFY(ws.takeFieldFocus(Page::image));
        QVERIFY(!ws.takeFieldFocus(Page::image));
        // Selecting without a version keeps the version shown before.
        ws.setVersion(a, old);
        // Selecting ends composing and keeps the version already recorded for a.
        ws.select(Page::image, a);
        QVERIFY(!ws.composing().contains(Page::image));
        QCOMPARE(ws.order().value(Page::image), a);
        QCOMPARE(ws.version().value(a), old);
        // Selecting with a version on another page changes only that page.
        ws.select(Page::speech, b, v);
        QCOMPARE(ws.order().value(Page::speech), b);
        QCOMPARE(ws.version().value(b), v);
        QCOMPARE(ws.order().value(Page::image), a);

        // A new version of a job that regenerates in place keeps the shown one;
        // an id the store does not know (a text request) becomes the shown one.
        TestEnv env;
        // The job store is built from the test pieces with a quiet store.
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        Job job;
        // A job with replaces set regenerates an existing version in place.
        job.replaces = old;
        Job plain;
        store.setJobs({job, plain});
        // The shown version stays old, which the job replaces.
        ws.showNewVersion(job.id, a, &store);
        QCOMPARE(ws.version().value(a), old);
        const QUuid textRequest = QUuid::createUuid();
        // An id the store does not hold replaces the shown version.
        ws.showNewVersion(textRequest, a, &store);
        QCOMPARE(ws.version().value(a), textRequest);
        // A stored job without replaces becomes the shown version.
        ws.showNewVersion(plain.id, b, &store);
        QCOMPARE(ws.version().value(b), plain.id);
    }

    void updatesAndRoles()
    {
        TestEnv controlEnv;  // where the control's store lives
        ControlPieces core;
        EngineControl &control = core.control;
        EngineUpdates updates(nullptr, &control);
        QCOMPARE(updates.pendingCount(), 0);
        // Only a counts as an update: 1.10.0 is newer than 1.2.0 by numbers, not by text. 0.9 and
        // 0.9.0 are equal, 1.9 is older than 2.0, and d and e each appear in only one map.
        updates.setVersions({{"a", "1.2.0"}, {"b", "0.9"}, {"c", "2.0"}, {"d", "1.0"}},
                            {{"a", "1.10.0"}, {"b", "0.9.0"}, {"c", "1.9"}, {"e", "3.0"}});
        QCOMPARE(updates.pendingCount(), 1);
        TestEnv env;
        QVERIFY(!SetupManager::hasSavedRoles());
        // Even an empty JSON list under roles counts as saved roles.
        UserDefaults::set("roles", QByteArray("[]"));
        QVERIFY(SetupManager::hasSavedRoles());
    }

    // Qt's own dispatcher unless a GTK theme (which needs glib's loop for its
    // dialogs and menus) would be loaded, or the user keeps glib's loop.
    void eventLoopChoice_data()
    {
        QTest::addColumn<QString>("noGlib");
        QTest::addColumn<QString>("keepGlib");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("gtkInstalled");
        QTest::addColumn<bool>("qtDispatcher");
        // KDE keeps Qt's dispatcher.
        QTest::newRow("KDE") << "" << "" << "" << "KDE" << true << true;
        // The desktop value is a colon-separated list; GNOME in it, with GTK installed, picks
        // glib's loop.
        QTest::newRow("GNOME with the GTK theme") << "" << "" << "" << "ubuntu:GNOME" << true << false;
        // GNOME without GTK installed keeps Qt's dispatcher.
        QTest::newRow("GNOME without it") << "" << "" << "" << "GNOME" << false << true;
        // The desktop name is matched regardless of case.
        QTest::newRow("Cinnamon, lower case") << "" << "" << "" << "x-cinnamon" << true << false;
        // A GTK theme asked for picks glib's loop even on KDE.
        QTest::newRow("theme asked for") << "" << "" << "gtk3" << "KDE" << true << false;
        // Naming any other theme keeps Qt's dispatcher, even on GNOME with GTK.
        QTest::newRow("other theme on GNOME") << "" << "" << "xdgdesktopportal" << "GNOME" << true << true;
        QTest::newRow("no desktop") << "" << "" << "" << "" << true << true;
        // The keep flag picks glib's loop whatever the desktop.
        QTest::newRow("glib kept by the user") << "" << "1" << "" << "KDE" << false << false;
        // A set QT_NO_GLIB keeps Qt's dispatcher even on GNOME with GTK installed.
        QTest::newRow("QT_NO_GLIB set") << "1" << "" << "" << "GNOME" << true << true;
    }
    void eventLoopChoice()
    {
        QFETCH(QString, noGlib);
        QFETCH(QString, keepGlib);
        QFETCH(QString, theme);
        QFETCH(QString, desktop);
        QFETCH(bool, gtkInstalled);
        QFETCH(bool, qtDispatcher);
        // Aggregate initialisation in the Facts member order: noGlib, keepGlib, theme, desktop,
        // gtkInstalled.
        EventLoopChoice::Facts facts{noGlib, keepGlib, theme, desktop, gtkInstalled};
        QCOMPARE(EventLoopChoice::wantsQtDispatcher(facts), qtDispatcher);
    }
};

TESSRO_TEST_MAIN(TestFrameRules)
} // namespace tst_framerules
#include "tst_framerules.moc"
