/*
 * Tests the German wording and thresholds of MonitorTexts on hand-built SystemMonitor::Readings.
 * It covers the advice lines built from memory pressure, swap and heat, the words for each level,
 * the percent and gigabyte figures, the core and GPU descriptions and the media queue line.
 * Several rows sit exactly on a bound to fix which side of it they fall on. Some checks run again
 * inside a CommaLocale and still expect a decimal point.
 */
#include "CommaLocale.h"

#include "core/monitor/MonitorTexts.h"

#include <QTest>
#include <limits>
#include "TestPrograms.h"

namespace tst_monitortexts {

using Level = SystemMonitor::Level;
using Thermal = SystemMonitor::Thermal;
using R = SystemMonitor::Readings;
namespace T = MonitorTexts;

namespace {

// Sets only pressure, swap and heat; every other field keeps its default.
R readings(int pressure, double swap, Thermal thermal = Thermal::nominal)
{
    R r;
    r.pressure = pressure;
    r.swapUsed = swap;
    r.thermal = thermal;
    return r;
}

}  // namespace

class TestMonitorTexts : public QObject {
    Q_OBJECT
private slots:
    void advice_data()
    {
        QTest::addColumn<int>("pressure");
        QTest::addColumn<double>("swap");
        QTest::addColumn<int>("thermal");
        QTest::addColumn<QStringList>("expected");
        const QString tight = QStringLiteral("Speicherdruck erhöht – der Arbeitsspeicher wird knapp.");
        const QString critical = QStringLiteral("Speicherdruck kritisch – Linux lagert stark aus, alles wird langsam.");
        // Swap alone, even 6e9 bytes, gives no advice while pressure is 1.
        QTest::newRow("calm with old swap") << 1 << 6e9 << int(Thermal::nominal) << QStringList{};
        // Exactly 4e9 bytes of swap is not enough for the swap advice, so only the pressure line
        // appears; 4.1e9 in the last row is enough.
        QTest::newRow("pressure 2, swap exactly 4e9") << 2 << 4e9 << int(Thermal::nominal) << QStringList{tight};
        QTest::newRow("pressure 4") << 4 << 0.0 << int(Thermal::nominal) << QStringList{critical};
        QTest::newRow("warm") << 1 << 0.0 << int(Thermal::fair)
                              << QStringList{QStringLiteral("Der Rechner ist heiß (warm) und drosselt womöglich.")};
        QTest::newRow("unknown thermal says nothing") << 1 << 0.0 << int(Thermal::unknown) << QStringList{};
        // Lines come in the order pressure, swap, heat. 4.1e9 bytes divided by 2^30 is 3.818,
        // shown as "3.8 GB".
        QTest::newRow("all three in order")
            << 3 << 4.1e9 << int(Thermal::critical)
            << QStringList{tight,
                           QStringLiteral("Es wird ausgelagert (3.8 GB). Ein kleineres Textmodell oder weniger gleichzeitig geladene Modelle helfen."),
                           QStringLiteral("Der Rechner ist heiß (kritisch) und drosselt womöglich.")};
    }
    void advice()
    {
        QFETCH(int, pressure);
        QFETCH(double, swap);
        QFETCH(int, thermal);
        QFETCH(QStringList, expected);
        QCOMPARE(T::advice(readings(pressure, swap, Thermal(thermal))), expected);
        CommaLocale comma;
        // The second check runs only when the comma locale could be set, and expects the same
        // point-formatted texts.
        if (comma.active())
            QCOMPARE(T::advice(readings(pressure, swap, Thermal(thermal))), expected);
    }

    void words()
    {
        QCOMPARE(T::pressureWord(readings(1, 0)), QStringLiteral("normal"));
        // Pressure 2 and 3 share the word "erhöht".
        QCOMPARE(T::pressureWord(readings(2, 0)), QStringLiteral("erhöht"));
        QCOMPARE(T::pressureWord(readings(3, 0)), QStringLiteral("erhöht"));
        QCOMPARE(T::pressureWord(readings(4, 0)), QStringLiteral("kritisch"));
        QCOMPARE(T::thermalWord(Thermal::nominal), QStringLiteral("normal"));
        QCOMPARE(T::thermalWord(Thermal::fair), QStringLiteral("warm"));
        QCOMPARE(T::thermalWord(Thermal::serious), QStringLiteral("heiß"));
        QCOMPARE(T::thermalWord(Thermal::critical), QStringLiteral("kritisch"));
        QCOMPARE(T::thermalWord(Thermal::unknown), QStringLiteral("?"));
    }

    void swapText_data()
    {
        QTest::addColumn<int>("pressure");
        QTest::addColumn<double>("swap");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("alarming");
        // Below 5e8 bytes the swap is "nothing worth noting" even at pressure 2.
        QTest::newRow("4.99e8") << 2 << 4.99e8 << QStringLiteral("nichts Nennenswertes") << false;
        QTest::newRow("exactly 5e8, calm") << 1 << 5e8 << QStringLiteral("Rest eines früheren Engpasses – schadet nicht, solange der Druck normal ist") << false;
        // At exactly 4e9 the text already speaks of swapping, but it becomes alarming only above
        // 4e9 together with raised pressure; 6e9 at pressure 1 is not alarming.
        QTest::newRow("pressure 2, exactly 4e9") << 2 << 4e9 << QStringLiteral("Der Speicher reicht gerade nicht – es wird ausgelagert") << false;
        QTest::newRow("pressure 2, 4.1e9") << 2 << 4.1e9 << QStringLiteral("Der Speicher reicht gerade nicht – es wird ausgelagert") << true;
        QTest::newRow("pressure 1, 6e9") << 1 << 6e9 << QStringLiteral("Rest eines früheren Engpasses – schadet nicht, solange der Druck normal ist") << false;
    }
    void swapText()
    {
        QFETCH(int, pressure);
        QFETCH(double, swap);
        QFETCH(QString, text);
        QFETCH(bool, alarming);
        QCOMPARE(T::swapText(readings(pressure, swap)), text);
        QCOMPARE(T::swapIsAlarming(readings(pressure, swap)), alarming);
    }

    void figures_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("rounded");
        QTest::addColumn<QString>("truncated");
        // Rounding goes half away from zero (12.5 to 13, -0.5 to -1), and truncating drops the
        // fraction toward zero (-0.5 to 0); values that are not finite show a dash.
        QTest::newRow("104.6") << 104.6 << "105" << "104";
        QTest::newRow("-0.4") << -0.4 << "0" << "0";
        QTest::newRow("12.5") << 12.5 << "13" << "12";
        QTest::newRow("99.5") << 99.5 << "100" << "99";
        QTest::newRow("37.9") << 37.9 << "38" << "37";
        QTest::newRow("-0.5") << -0.5 << "-1" << "0";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "–" << "–";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "–" << "–";
    }
    void figures()
    {
        QFETCH(double, value);
        QFETCH(QString, rounded);
        QFETCH(QString, truncated);
        QCOMPARE(T::roundedPercent(value), rounded);
        QCOMPARE(T::truncatedPercent(value), truncated);
    }

    void gigabytes()
    {
        CommaLocale comma;
        // 1610612736 is 1.5 × 2^30, so gigabytes here are binary: 4e9 gives 3.725, shown as "3.7
        // GB".
        QCOMPARE(T::gigabytes(1610612736), QStringLiteral("1.5 GB"));
        QCOMPARE(T::gigabytes(5e8), QStringLiteral("0.5 GB"));
        QCOMPARE(T::gigabytes(4e9), QStringLiteral("3.7 GB"));
        QCOMPARE(T::gigabytes(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("–"));
        R r;
        r.memoryUsed = 1610612736;
        r.memoryTotal = 17179869184.0;
        r.pressure = 3;
        // The total of 17179869184 bytes is exactly 16 GiB and still shows one decimal place:
        // "16.0 GB".
        QCOMPARE(T::memoryDetail(r), QStringLiteral("1.5 GB von 16.0 GB · Druck erhöht"));
    }

    void levels()
    {
        QCOMPARE(T::overallText(Level::ok), QStringLiteral("alles im grünen Bereich"));
        QCOMPARE(T::overallText(Level::tight), QStringLiteral("knapp"));
        QCOMPARE(T::overallText(Level::critical), QStringLiteral("überlastet"));
        QCOMPARE(T::levelWord(Level::ok), QStringLiteral("gut"));
        R r;
        r.thermal = Thermal::fair;
        // Heat alone sets the overall level: fair is tight, serious is critical, unknown is ok.
        QCOMPARE(T::overallLevel(r), Level::tight);
        r.thermal = Thermal::serious;
        QCOMPARE(T::overallLevel(r), Level::critical);
        r.thermal = Thermal::unknown;
        QCOMPARE(T::overallLevel(r), Level::ok);
        r.pressure = 2;
        r.memoryTotal = 100;
        r.memoryUsed = 50;
        // Pressure 2 with half of memory in use makes memory tight, and so the overall level is
        // tight.
        QCOMPARE(T::overallLevel(r), Level::tight);
        QCOMPARE(T::levelWord(r.memoryLevel()), QStringLiteral("knapp"));
        r.cpu = 95;
        // A CPU at 95 raises the overall level to critical over memory's tight.
        QCOMPARE(T::overallLevel(r), Level::critical);
    }

    void cores()
    {
        R r;
        // Ten cores at 50 % with no count of performance cores.
        r.cores = QList<double>(10, 50.0);
        // Where Linux does not name the performance cores no split is shown.
        QCOMPARE(T::coresHeading(r), QStringLiteral("10 Kerne"));
        QCOMPARE(T::cpuPageDetail(r), QStringLiteral("10 Kerne"));
        QCOMPARE(T::coreLetter(r, 0), QString());
        QCOMPARE(T::coresNote(r), QStringLiteral("Ein Balken je Kern, so hoch wie seine Auslastung."));
        // Core indexes count from 0 but are shown from 1, and 12.4 rounds to 12.
        QCOMPARE(T::panelCoreToolTip(r, 0, 12.4), QStringLiteral("Kern 1: 12 %"));
        r.performanceCores = 4;
        // Efficiency cores are all cores minus the performance cores: 10 − 4 = 6.
        QCOMPARE(T::efficiencyCores(r), 6);
        QCOMPARE(T::coresHeading(r), QStringLiteral("6 Effizienz · 4 Leistung"));
        QCOMPARE(T::coresNote(r),
                 QStringLiteral("Ein Balken je Kern, so hoch wie seine Auslastung. L = Leistungskern, E = Effizienzkern."));
        QCOMPARE(T::cpuPageDetail(r), QStringLiteral("10 Kerne (4 Leistung, 6 Effizienz)"));
        // The panel shows only the core count, while the page also shows the split.
        QCOMPARE(T::cpuPanelDetail(r), QStringLiteral("10 Kerne"));
        QStringList letters;
        for (int i = 0; i < 10; ++i)
            letters.append(T::coreLetter(r, i));
        // Efficiency cores come first: indexes 0 to 5 are E, 6 to 9 are L.
        QCOMPARE(letters.join(QString()), QStringLiteral("EEEEEELLLL"));
        QCOMPARE(T::panelCoreToolTip(r, 0, 12.4), QStringLiteral("Kern 1 (Effizienz): 12 %"));
        QCOMPARE(T::panelCoreToolTip(r, 5, 50), QStringLiteral("Kern 6 (Effizienz): 50 %"));
        // 99.6 rounds up to "100 %".
        QCOMPARE(T::panelCoreToolTip(r, 6, 99.6), QStringLiteral("Kern 7 (Leistung): 100 %"));
        // The page tooltip takes no readings, so it never names a core kind.
        QCOMPARE(T::pageCoreToolTip(9, 70), QStringLiteral("Kern 10: 70 %"));
        r.performanceCores = 12;
        // With more performance cores than cores, the efficiency count stops at 0 and every core
        // is an L.
        QCOMPARE(T::efficiencyCores(r), 0);
        QCOMPARE(T::coreLetter(r, 0), QStringLiteral("L"));
        QCOMPARE(T::panelCoreToolTip(r, 0, 1), QStringLiteral("Kern 1 (Leistung): 1 %"));
    }

    // A core's bar takes the colour of its level, by the processor's bounds;
    // the legend under the bars names each colour's word and bound.
    void coreLevels_data()
    {
        QTest::addColumn<double>("load");
        QTest::addColumn<Level>("level");
        // The bounds are 70 and 90, each counted as part of the higher level: 69.9 is ok, 70 is
        // tight, 89.9 is tight, 90 is critical.
        QTest::newRow("idle") << 0.0 << Level::ok;
        QTest::newRow("just under 70") << 69.9 << Level::ok;
        QTest::newRow("70") << 70.0 << Level::tight;
        QTest::newRow("just under 90") << 89.9 << Level::tight;
        QTest::newRow("90") << 90.0 << Level::critical;
        QTest::newRow("full") << 100.0 << Level::critical;
    }
    void coreLevels()
    {
        QFETCH(double, load);
        QFETCH(Level, level);
        QCOMPARE(T::coreLevel(load), level);
        R r;
        r.cpu = load;
        QCOMPARE(T::coreLevel(load), r.cpuLevel());  // a bar and the processor's dial agree
    }
    void coreLegend()
    {
        // Each band joins a level word with its bound, the same 70 and 90 that coreLevel uses.
        QCOMPARE(T::coreLegend(), (QList<T::LoadBand>{{Level::ok, QStringLiteral("gut (unter 70 %)")},
                                                      {Level::tight, QStringLiteral("knapp (ab 70 %)")},
                                                      {Level::critical, QStringLiteral("überlastet (ab 90 %)")}}));
    }

    void gpu()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        R r;
        // Without gpuAvailable the GPU reads as not available and has no detail line.
        QCOMPARE(T::gpuWord(r, now), QStringLiteral("nicht verfügbar"));
        QCOMPARE(T::gpuPageDetail(r), QStringLiteral("Linux meldet für diese Grafikeinheit keine Auslastung."));
        QCOMPARE(T::gpuPanelDetail(r), QStringLiteral("Linux meldet für diese Grafikeinheit keine Auslastung."));
        r.gpuAvailable = true;
        r.gpu = 42.9;
        r.gpuMemory = 1610612736;
        r.history = {{QUuid::createUuid(), now, 37.5, 0, 0}};
        QCOMPARE(T::gpuWord(r, now), QStringLiteral("arbeitet"));
        // The single history entry at now carries 37.5, and that minute average rounds to 38.
        QCOMPARE(T::roundedPercent(r.recentGPUAverage(now)), QStringLiteral("38"));
        // The current load of 42.9 is cut down to 42, not rounded as the average is.
        QCOMPARE(T::gpuPageDetail(r), QStringLiteral("gerade 42 % · 1.5 GB belegt"));
        QCOMPARE(T::gpuPanelDetail(r), QStringLiteral("Mittel der letzten Minute · gerade 42 % · 1.5 GB belegt"));
        r.gpuCores = 10;
        // A known core count is placed between the load and the memory figure.
        QCOMPARE(T::gpuPageDetail(r), QStringLiteral("gerade 42 % · 10 Kerne · 1.5 GB belegt"));
    }

    void mediaQueue()
    {
        Job running;
        QCOMPARE(T::mediaQueueText(running, 0), QStringLiteral("Bild läuft · 0 wartend"));  // no kind reads "Bild"
        running.kind = Job::Kind::speech;
        QCOMPARE(T::mediaQueueText(running, 2), QStringLiteral("Sprache läuft · 2 wartend"));
        running.kind = Job::Kind::music;
        QCOMPARE(T::mediaQueueText(running, 1), QStringLiteral("Musik läuft · 1 wartend"));
        QCOMPARE(T::mediaQueueText(std::nullopt, 3), QStringLiteral("3 wartend"));
        // With no running job and none waiting, the queue reads "leer".
        QCOMPARE(T::mediaQueueText(std::nullopt, 0), QStringLiteral("leer"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestMonitorTexts)
} // namespace tst_monitortexts
#include "tst_monitortexts.moc"
