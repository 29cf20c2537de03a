/*
 * Widget tests for the monitor page and the narrow monitor panel. Both views are driven by a
 * SystemMonitor that reads a fake system tree written through MonitorFixture and sends its
 * audio-service health requests to a local FakeEngineServer. init builds this environment before
 * every test and cleanup removes it afterwards. The monitor's first refresh must finish before
 * readings are compared, and each later sample() adds one point to the histories. Small helpers
 * gather label texts, warning sentences and core tooltips from the widget tree, and drawsIn grabs
 * a widget to check which colours it really paints.
 */
#include "Screenshots.h"
#include "../../../core/monitor/MonitorFixture.h"
#include "FakeEngineServer.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "TestEnv.h"
#include "WaitForIdle.h"

#include "core/monitor/SystemMonitor.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"
#include "ui/pages/monitor/CoreBars.h"
#include "ui/pages/monitor/GaugeCard.h"
#include "ui/pages/monitor/HistoryChart.h"

#include <QtCharts/QDateTimeAxis>
#include "ui/pages/monitor/MonitorPage.h"
#include "ui/pages/monitor/MonitorPanel.h"
#include "ui/pages/monitor/MonitorStyle.h"
#include "ui/pages/monitor/Sparkline.h"
#include "ui/widgets/BrandColors.h"
#include "ui/widgets/SymbolLabel.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>
#include "TestPrograms.h"

namespace tst_monitorviews {

namespace {

// Collects the text of every QLabel below root, at any depth since findChildren searches
// recursively, optionally only those with the given object name; an empty name matches every
// label. The order follows the object tree, so comparisons with fixed lists depend on the order
// the views create their labels.
QStringList texts(const QWidget *root, const QString &objectName = {})
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>(objectName))
        out.append(label->text());
    return out;
}

// The texts of the labels that show (hidden rows left out).
QStringList shownTexts(const QWidget *root)
{
    QStringList out;
    // isHidden tests only the label's own hidden state, so a label that was shown inside a
    // container hidden later may still be listed.
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (!label->isHidden())
            out.append(label->text());
    return out;
}

// The warning lines: each sentence after the warning symbol.
QStringList warnings(const QWidget *box)
{
    QStringList out;
    for (const SymbolLabel *line : box->findChildren<SymbolLabel *>(QStringLiteral("warning"))) {
        // A warning line with any other symbol turns the whole result into a single "wrong
        // symbol:" entry, so the comparison fails and names that symbol instead of listing the
        // sentences.
        if (line->symbol() != QLatin1String("exclamation-triangle-fill"))
            return {QStringLiteral("wrong symbol: ") + line->symbol()};
        out.append(line->text());
    }
    return out;
}

QStringList columnTips(const QWidget *root)
{
    QStringList out;
    // Each core's figure is only in its column's tooltip; reading them in object-tree order gives
    // the cores as the views created them.
    for (const QWidget *w : root->findChildren<QWidget *>(QStringLiteral("coreColumn")))
        out.append(w->toolTip());
    return out;
}

// Whether the widget, as drawn, holds pixels of this colour (text strokes included).
bool drawsIn(QWidget *widget, const QColor &color)
{
    const QImage image = widget->grab().toImage();
    // Scans every pixel and stops at the first match; false comes only after the whole image held
    // none.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A summed channel difference under 40 counts as the colour, so anti-aliased text
            // strokes near it still match; alpha is ignored. Example: pixel (60, 190, 85) against
            // (52, 199, 89) differs by 8 + 9 + 4 = 21 and matches.
            if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue()) < 40)
                return true;
        }
    return false;
}

void save(QWidget *widget, const QString &name)
{
    // Screenshots are written only when wanted, so ordinary runs skip both the wait and the file
    // writes.
    if (!Screenshots::wanted())
        return;
    QVERIFY(waitForIdle());  // rows added to a shown layout appear after the next passes
    // The image is written next to the test binary.
    const QString path = QCoreApplication::applicationDirPath() + u'/' + name;
    // QVERIFY returns from save on failure, which also fails the running test.
    QVERIFY(widget->grab().save(path));
}

}  // namespace

// Each private slot is one test; init and cleanup run around every one of them.
class TestMonitorViews : public QObject {
    Q_OBJECT
private:
    // Created in init and deleted in cleanup, so each test gets fresh settings, a fresh fake
    // system tree and a fresh audio server.
    TestEnv *m_env = nullptr;
    MonitorFixture *m_fx = nullptr;
    // Receives the monitor's audio-service requests; unless a test sets an answer, every request
    // has its connection dropped.
    FakeEngineServer *m_audio = nullptr;

    // The fixture's options with the audio service URL pointed at m_audio, so health requests go
    // to the local server.
    SystemMonitor::Options options()
    {
        SystemMonitor::Options o = m_fx->options();
        o.audioServiceURL = m_audio->baseUrl();
        return o;
    }
    // Two samples so that the cores have loads, then the finished occupants refresh.
    void feed(SystemMonitor &monitor)
    {
        // /proc/stat-style counters, eight per core, the first being user and the fourth idle
        // ticks. An all-zero baseline makes the later values the deltas themselves: core 2 then
        // has 70 user and 30 idle ticks, a load of 70 %.
        m_fx->stat({{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}});
        monitor.start();
        // Waits until the first refresh is done, so the all-zero counters are the baseline the
        // monitor read.
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRefreshing(), 5000);
        // Moves the fixture clock two seconds so the next sample carries a later timestamp.
        m_fx->m_now = m_fx->m_now.addSecs(2);
        m_fx->stat({{10, 0, 0, 90, 0, 0, 0, 0}, {70, 0, 0, 30, 0, 0, 0, 0}, {90, 0, 0, 10, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0, 0, 0}});
        // This sample turns the counter differences into core loads of 10, 70, 90 and 100 %.
        monitor.sample();
    }

private slots:
    void init()
    {
        // Seeds one cloud engine into this test's settings before any view reads them.
        m_env = new TestEnv;
        m_env->seedSettings({{"engines", TestEnv::jsonListValue(nlohmann::ordered_json::array(
                                             {{{"id", "r"}, {"name", "R"}, {"kind", "cloud"}, {"baseURL", "https://example.invalid"}}}))}});
        m_fx = new MonitorFixture;
        // Lists logical CPUs 2 and 3 under cpu_core; the tests then expect the third and fourth
        // cores to read L and the first two E.
        m_fx->write(QStringLiteral("sys/devices/cpu_core/cpus"), "2-3\n");
        m_audio = new FakeEngineServer;
        QVERIFY(m_audio->listen());
        // Drops the connection by default, so the health request fails and no model counts as
        // loaded until a test sets a /health answer.
        FakeEngineServer::Answer silent;
        silent.dropConnection = true;
        m_audio->setFallback(silent);
    }
    void cleanup()
    {
        // Deleted in the reverse order of creation.
        delete m_audio;
        delete m_fx;
        delete m_env;
    }

    // The six time marks of the history never read the same: seconds while
    // the history is shorter than five minutes, minutes after that.
    void historyMarksDiffer_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("format");
        QTest::newRow("just started") << 8 << "HH:mm:ss";
        QTest::newRow("four minutes") << 240 << "HH:mm:ss";
        QTest::newRow("five minutes") << 300 << "HH:mm";
    }
    void historyMarksDiffer()
    {
        QFETCH(int, seconds);
        QFETCH(QString, format);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<SystemMonitor::Sample> history;
        // One sample every two seconds from `seconds` ago up to now; for 8 that is five samples at
        // −8, −6, −4, −2 and 0 s, a span of 8 s.
        for (int s = seconds; s >= 0; s -= 2)
            history.append({QUuid::createUuid(), now.addSecs(-s), 0, 40, 20});
        HistoryChart chart;
        chart.setHistory(history, false, now);
        // The label format follows the span: 240 s still shows seconds, 300 s switches to minutes.
        QCOMPARE(chart.timeAxis()->format(), format);
    }

    void calmComputerWithoutGpu()
    {
        // The first refresh is complete before the views are built, so they start from a monitor
        // that already has readings.
        SystemMonitor monitor(options());
        monitor.start();
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRefreshing(), 5000);
        // Only the monitor is handed here; loadedComputer also hands a store, text slots and
        // engines.
        MonitorPage page(WindowPieces{.monitor = &monitor});
        MonitorPanel panel(WindowPieces{.monitor = &monitor});
        // The panel's 320 px width is what the legend-wrapping check below measures against.
        page.resize(1400, 900);
        panel.resize(320, 900);
        page.show();
        panel.show();
        m_fx->stat({{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}});
        // The baseline sample is taken while both views are shown, so they receive the updates
        // live; with the start refresh this gives the processor history three points.
        monitor.sample();
        m_fx->stat({{10, 0, 0, 90, 0, 0, 0, 0}, {70, 0, 0, 30, 0, 0, 0, 0}, {90, 0, 0, 10, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0, 0, 0}});
        monitor.sample();

        QVERIFY(page.warningsBox()->isHidden());
        QVERIFY(panel.warningsBox()->isHidden());
        // Each load is the per-core delta of the two samples: 10/(10+90), 70/(70+30), 90/(90+10)
        // and 100/100.
        QCOMPARE(columnTips(page.coreBars()), (QStringList{"Kern 1: 10 %", "Kern 2: 70 %", "Kern 3: 90 %", "Kern 4: 100 %"}));
        // The cpu_core list names the third and fourth cores, which read L; the rest read E.
        QCOMPARE(texts(page.coreBars(), QStringLiteral("coreLetter")), (QStringList{"E", "E", "L", "L"}));
        QCOMPARE(page.coresNote()->text(),
                 QStringLiteral("Ein Balken je Kern, so hoch wie seine Auslastung. L = Leistungskern, E = Effizienzkern."));
        // The bars' green, orange and red each have their entry in the legend under them, in that colour.
        QList<QColor> legendColors;
        QStringList legendTexts;
        for (const SymbolLabel *entry : page.coreLegend()->findChildren<SymbolLabel *>(QStringLiteral("legendEntry"))) {
            QVERIFY(entry->isVisible());
            legendColors << entry->color();
            legendTexts << entry->text();
        }
        QCOMPARE(legendTexts, (QStringList{"gut (unter 70 %)", "knapp (ab 70 %)", "überlastet (ab 90 %)"}));
        // The legend colours are the load colours at each band's lower edge: 10 % for good, 70 %
        // and 90 % for the two higher bands.
        QCOMPARE(legendColors, (QList<QColor>{MonitorStyle::loadColor(10), MonitorStyle::loadColor(70), MonitorStyle::loadColor(90)}));
        QVERIFY(page.coresNote()->isVisible());
        // Memory and processor lines differ in hue, and the memory's has an area beneath it.
        const int hues = qAbs(HistoryChart::color(1).hue() - HistoryChart::color(2).hue());
        // Hues are compared around the colour circle, so a raw difference of 340 counts as 20 and
        // would fail.
        QVERIFY2(std::min(hues, 360 - hues) >= 45, qPrintable(QString::number(hues)));
        QVERIFY(page.historyChart()->memoryArea());
        // The area's upper edge is the memory line itself, series 1, so the shading follows that
        // line.
        QCOMPARE(page.historyChart()->memoryArea()->upperSeries(), page.historyChart()->series(1));
        QVERIFY(page.historyChart()->memoryArea()->brush().color().alpha() > 0);
        QCOMPARE(columnTips(panel.coreBars()), (QStringList{"Kern 1 (Effizienz): 10 %", "Kern 2 (Effizienz): 70 %",
                                                           "Kern 3 (Leistung): 90 %", "Kern 4 (Leistung): 100 %"}));
        // The panel heading counts cores of each kind: two efficiency and two performance.
        QCOMPARE(panel.coresHeading()->text(), QStringLiteral("2 Effizienz · 2 Leistung"));
        // The panel's bars take the page's colours by load, and its legend says what they mean.
        // (Once the panel's new content is laid out.)
        for (const double load : {10.0, 70.0, 90.0})
            QTRY_VERIFY2(drawsIn(panel.coreBars(), MonitorStyle::loadColor(load)), qPrintable(QString::number(load)));
        // No pixel may be in the brand colour: the panel's bars are painted in load colours only.
        QVERIFY(!drawsIn(panel.coreBars(), BrandColors::brand(panel.palette())));
        QVERIFY(panel.coreLegend() && panel.coreLegend()->isVisible());
        QStringList panelLegend;
        for (const SymbolLabel *entry : panel.coreLegend()->findChildren<SymbolLabel *>(QStringLiteral("legendEntry"))) {
            QVERIFY(entry->isVisible());
            // Within the panel's width: the legend wraps rather than reach past it.
            QVERIFY(entry->mapTo(&panel, QPoint(entry->width(), 0)).x() <= panel.viewport()->width());
            panelLegend << entry->text();
        }
        QCOMPARE(panelLegend, legendTexts);
        QCOMPARE(page.gauge(2)->detail(), QStringLiteral("4 Kerne (2 Leistung, 2 Effizienz)"));
        QCOMPARE(page.gauge(2)->valueText(), QStringLiteral("68 %"));  // mean 67.5, halves away from zero

        // The GPU gives no reading: no dial, no section, no line, no invented figures.
        QVERIFY(page.gauge(0)->isHidden());
        QVERIFY(!page.gauge(1)->isHidden());
        // Both the GPU section's box and its divider must hide, not the box alone.
        QVERIFY(panel.section(0).box->isHidden());
        QVERIFY(panel.section(0).divider->isHidden());
        QVERIFY(!panel.section(1).box->isHidden());
        // The GPU line exists as series 0 but stays hidden and empty, while the processor series
        // holds its three points.
        QVERIFY(!page.historyChart()->series(0)->isVisible());
        QCOMPARE(page.historyChart()->series(0)->count(), 0);
        QCOMPARE(page.historyChart()->series(2)->count(), 3);
        QCOMPARE(panel.section(0).sparkline->pointCount(), 0);
        QCOMPARE(panel.section(2).sparkline->pointCount(), 3);
        QCOMPARE(panel.section(1).sparkline->accessibleName(), QStringLiteral("Arbeitsspeicher, letzte 5 Minuten"));
        // The memory figures come from the fixture's default meminfo; 8.0 of 16.0 GB gives the 50
        // % figure below.
        QCOMPARE(panel.section(1).detail->text(), QStringLiteral("8.0 GB von 16.0 GB · Druck normal"));
        QCOMPARE(panel.section(1).figure->text(), QStringLiteral("50 %"));

        // With the health request failing, both views say that no model is loaded.
        QVERIFY(texts(&page).contains(QStringLiteral("Gerade ist kein Modell geladen.")));
        QVERIFY(texts(&panel).contains(QStringLiteral("Gerade ist kein Modell geladen.")));
        QCOMPARE(texts(&page, QStringLiteral("swapText")), QStringList{"nichts Nennenswertes"});
        QCOMPARE(texts(&panel, QStringLiteral("swapValue")), QStringList{"nichts Nennenswertes"});
        QCOMPARE(panel.badge()->text(), QStringLiteral("alles im grünen Bereich"));
        QCOMPARE(panel.badge()->symbol(), QStringLiteral("check-lg"));
        // The badge's green, matched within drawsIn's tolerance.
        QVERIFY(drawsIn(panel.badge(), QColor(52, 199, 89)));
        // No thermal zone nor sensor in the fixture: no temperature row, rather than "?".
        QVERIFY(page.queueValue(2)->isHidden());
        // The panel's temperature row sits at index 4, the page's at index 2.
        QVERIFY(panel.queueValue(4)->isHidden());
        QVERIFY(!shownTexts(&page).contains(QStringLiteral("Temperatur")));
        QVERIFY(!shownTexts(&panel).contains(QStringLiteral("Temperatur")));
    }

    void loadedComputer()
    {
        // Replaces the fixture's memory figures; with these the views report 6.0 GB swapped.
        m_fx->write(QStringLiteral("proc/meminfo"), MonitorFixture::meminfo(16ull << 30, 1ull << 30, 8ull << 30, 2ull << 30));
        // This test pairs the "full" line's 10-second average of 12 with the critical
        // memory-pressure warning.
        m_fx->write(QStringLiteral("proc/pressure/memory"), "some avg10=40.00 avg60=0 avg300=0 total=1\nfull avg10=12.00 avg60=0 avg300=0 total=1\n");
        // Thermal values are in millidegrees: 97 °C against a trip point of type hot at 95 °C, so
        // the zone is past its hot limit and the views show "heiß".
        m_fx->write(QStringLiteral("sys/class/thermal/thermal_zone0/temp"), "97000\n");
        m_fx->write(QStringLiteral("sys/class/thermal/thermal_zone0/trip_point_0_type"), "hot\n");
        m_fx->write(QStringLiteral("sys/class/thermal/thermal_zone0/trip_point_0_temp"), "95000\n");
        // GPU busy at 42 %; 1610612736 bytes of GTT memory is exactly 1.5 × 2^30, shown as 1.5 GB.
        m_fx->write(QStringLiteral("sys/class/drm/card0/device/gpu_busy_percent"), "42\n");
        m_fx->write(QStringLiteral("sys/class/drm/card0/device/mem_info_gtt_used"), "1610612736\n");
        // The health answer names one loaded model and 20480 MB active, shown in the occupant row
        // as 20.0 GB (20480 / 1024).
        m_audio->setAnswer("GET", "/health", FakeEngineServer::Answer::json(
                                                 {{"active_mb", 20480}, {"loaded", {{"tts", "mlx-community/OmniVoice-bfloat16"}}}}));
        // Text concurrency limits: 4 normally and 1 while a job is being computed; the page shows
        // whichever applies.
        UserDefaults::set(QStringLiteral("text.concurrency"), qint64(4));
        UserDefaults::set(QStringLiteral("text.concurrencyWhileBusy"), qint64(1));
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        Job speech;
        speech.kind = Job::Kind::speech;
        speech.state = Job::State::running(0, 0);
        Job waiting;
        waiting.state = Job::State::queued();
        // One running speech job and two queued jobs; the second queue row reads them as "Sprache
        // läuft · 2 wartend".
        store.setJobs({speech, waiting, waiting});
        SystemMonitor monitor(options());
        // Both views are handed the same store, text slots, engines and monitor, so their queue
        // rows agree.
        const WindowPieces handed{.store = &store, .textSlots = &pieces.textSlots, .engines = pieces.engines.get(), .monitor = &monitor};
        MonitorPage page(handed);
        MonitorPanel panel(handed);
        page.resize(1400, 900);
        panel.resize(320, 900);
        page.show();
        panel.show();
        feed(monitor);
        // Occupants come from the asynchronous health request, so the test waits until the monitor
        // holds them.
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.occupants().isEmpty(), 5000);

        // The warnings box shows because at least one warning applies.
        QVERIFY(!page.warningsBox()->isHidden());
        const QStringList sentences = warnings(page.warningsBox());
        QCOMPARE(sentences,
                 (QStringList{"Speicherdruck kritisch – Linux lagert stark aus, alles wird langsam.",
                              "Es wird ausgelagert (6.0 GB). Ein kleineres Textmodell oder weniger gleichzeitig geladene Modelle helfen.",
                              "Der Rechner ist heiß (heiß) und drosselt womöglich."}));
        QCOMPARE(warnings(panel.warningsBox()), sentences);
        QCOMPARE(panel.badge()->text(), QStringLiteral("überlastet"));
        QCOMPARE(panel.badge()->symbol(), QStringLiteral("exclamation-triangle-fill"));
        // The badge was green before the first sample; it is red now, text and all.
        QVERIFY(drawsIn(panel.badge(), QColor(255, 59, 48)));
        // No green may remain anywhere in the badge.
        QVERIFY(!drawsIn(panel.badge(), QColor(52, 199, 89)));

        QVERIFY(!texts(&page).contains(QStringLiteral("Gerade ist kein Modell geladen.")));
        // Exactly one occupant row in each view, for the single loaded model.
        QCOMPARE(page.findChildren<QWidget *>(QStringLiteral("occupantRow")).size(), 1);
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("occupantRow")).size(), 1);
        const QStringList row = texts(page.findChild<QWidget *>(QStringLiteral("occupantRow")));
        // The row shows the service, the short model name and its memory.
        QCOMPARE(row, (QStringList{"mlx-audio", "OmniVoice", "20.0 GB"}));
        // More than the installed memory: a full bar and its own figure.
        QCOMPARE(page.findChild<QProgressBar *>(QStringLiteral("occupantBar"))->value(), 1000);
        QCOMPARE(texts(&page, QStringLiteral("swapText")), QStringList{"Der Speicher reicht gerade nicht – es wird ausgelagert"});
        QCOMPARE(texts(&panel, QStringLiteral("swapValue")), QStringList{"6.0 GB"});

        QVERIFY(!page.gauge(0)->isHidden());
        QVERIFY(!panel.section(0).box->isHidden());
        QCOMPARE(page.gauge(0)->valueText(), QStringLiteral("42 %"));
        QCOMPARE(page.gauge(0)->detail(), QStringLiteral("gerade 42 % · 1.5 GB belegt"));
        QCOMPARE(page.gauge(1)->labelText(), QStringLiteral("überlastet"));
        QVERIFY(page.historyChart()->series(0)->isVisible());
        // Two GPU points: one from the start refresh and one from the sample in feed.
        QCOMPARE(page.historyChart()->series(0)->count(), 2);
        // The panel's GPU figure is an average, marked Ø; both readings are 42, so it stays 42 %.
        QCOMPARE(panel.section(0).figure->text(), QStringLiteral("Ø 42 %"));
        QCOMPARE(page.queueValue(2)->text(), QStringLiteral("heiß"));
        QVERIFY(!page.queueValue(2)->isHidden());
        QVERIFY(shownTexts(&page).contains(QStringLiteral("Temperatur")));
        QCOMPARE(page.gauge(2)->detail(), QStringLiteral("4 Kerne (2 Leistung, 2 Effizienz)"));

        // The queue rows read the store, and follow it when it changes.
        QCOMPARE(page.queueValue(1)->text(), QStringLiteral("Sprache läuft · 2 wartend"));
        QCOMPARE(panel.queueValue(1)->text(), QStringLiteral("Sprache läuft · 2 wartend"));
        QCOMPARE(panel.queueValue(0)->text(), QStringLiteral("0 aktiv · 0 wartend"));
        // Only the page adds the concurrency limit, here the 4 from text.concurrency.
        QCOMPARE(page.queueValue(0)->text(), QStringLiteral("0 aktiv · 0 wartend · höchstens 4"));
        // The views follow the store within their refresh interval.
        store.setWorking(true);  // while a job is computed, the busy limit holds
        // QTRY waits for the views' next refresh, since they pick up store changes on their
        // interval.
        QTRY_COMPARE(page.queueValue(0)->text(), QStringLiteral("0 aktiv · 0 wartend · höchstens 1"));
        // The image model and the audio service cannot run here: they have no rows.
        QVERIFY(panel.queueValue(2)->isHidden());
        QVERIFY(panel.queueValue(3)->isHidden());
        // With the store emptied, the second queue row reads "leer" after the next refresh.
        store.setJobs({});
        QTRY_COMPARE(page.queueValue(1)->text(), QStringLiteral("leer"));

        // The screenshots show the loaded state; save does nothing unless screenshots are wanted.
        save(&page, QStringLiteral("monitor-page.png"));
        save(&panel, QStringLiteral("monitor-panel.png"));
    }
};

TESSRO_TEST_MAIN(TestMonitorViews)
} // namespace tst_monitorviews
#include "tst_monitorviews.moc"
