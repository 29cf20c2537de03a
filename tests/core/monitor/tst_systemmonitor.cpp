/*
 * Checks how SystemMonitor turns files written under a fake root by MonitorFixture into readings:
 * per-core and total CPU load from /proc/stat deltas, memory and swap from meminfo, memory
 * pressure, thermal state, performance cores, GPU load and a bounded sample history. Each test
 * makes its own fixture and monitor. Most values change only when sample() runs, but the memory
 * total is read at construction and the performance-core count at start(). The later tests fill
 * SystemMonitor::Readings by hand to check the level, GPU average and GPU word rules without any
 * files. init seeds one cloud engine, so occupant refreshes need no network.
 */
#include "MonitorFixture.h"
#include "TestEnv.h"

#include "core/monitor/LinuxReadings.h"
#include "core/monitor/SystemMonitor.h"

#include <QTest>
#include <QTimer>
#include "TestPrograms.h"

namespace tst_systemmonitor {

using Level = SystemMonitor::Level;
using Thermal = SystemMonitor::Thermal;

class TestSystemMonitor : public QObject {
    Q_OBJECT
private:
    TestEnv *m_env = nullptr;

    // No Ollama engine is configured: refreshes end at once.
    void seedNoOllama()
    {
        // A cloud-kind engine is never asked for occupants, so refreshes have no server to wait
        // on.
        nlohmann::ordered_json engine = {{"id", "remote"}, {"name", "Remote"}, {"kind", "cloud"},
                                         {"baseURL", "https://example.invalid"}};
        m_env->seedSettings({{"engines", TestEnv::jsonListValue(nlohmann::ordered_json::array({engine}))}});
    }

private slots:
    void init()
    {
        m_env = new TestEnv;
        seedNoOllama();
    }
    void cleanup()
    {
        delete m_env;
        // Reset to null after deletion, so a stale pointer cannot be deleted a second time.
        m_env = nullptr;
    }

    void procStatLines()
    {
        // The aggregate "cpu" line is ignored and only cpuN lines count, giving two cores here;
        // lines such as intr are skipped.
        const QByteArray text = "cpu  9 9 9 9 9 9 9 9 0 0\n"
                                "cpu0 10 2 30 400 5 6 7 8 0 0\n"
                                "cpu1 4294967301 0 4294967296 1 0 0 0 0 0 0\n"
                                "intr 1 2 3\n";
        const auto ticks = LinuxReadings::parseProcStat(text);
        QVERIFY(ticks);
        QCOMPARE(ticks->size(), 2);
        // [user, system + irq + softirq + steal, idle + iowait, nice]
        QCOMPARE((*ticks)[0], (std::array<quint32, 4>{10, 30 + 6 + 7 + 8, 405, 2}));
        // 4294967301 wraps to 4294967301 − 4294967296 = 5, and 4294967296 wraps to 0.
        QCOMPARE((*ticks)[1], (std::array<quint32, 4>{5, 0, 1, 0}));  // truncated to 32 bits
        // Text with no per-core line gives nullopt, and a single non-number field rejects the
        // whole text.
        QVERIFY(!LinuxReadings::parseProcStat("cpu 1 2 3 4\nintr 5\n"));
        QVERIFY(!LinuxReadings::parseProcStat("cpu0 1 2 x 4\n"));
    }

    void firstSampleLeavesCoresEmpty()
    {
        MonitorFixture fx;
        // Each inner list is one core's counters in /proc/stat order: user, nice, system, idle,
        // iowait, irq, softirq, steal.
        fx.stat({{100, 0, 100, 800, 0, 0, 0, 0}, {0, 0, 0, 1000, 0, 0, 0, 0}});
        SystemMonitor monitor(fx.options());
        // With no earlier counters there is nothing to take deltas from, so only a zero entry
        // enters the history.
        monitor.sample();
        QVERIFY(monitor.cores().isEmpty());
        QCOMPARE(monitor.cpu(), 0.0);
        QCOMPARE(monitor.history().size(), 1);
        QCOMPARE(monitor.history().first().cpu, 0.0);

        // user +30, nice +10, system +10 (+irq), idle +50 → 50 % busy; the second core idles.
        fx.stat({{130, 10, 105, 850, 0, 5, 0, 0}, {0, 0, 0, 1100, 0, 0, 0, 0}});
        monitor.sample();
        QCOMPARE(monitor.cores(), (QList<double>{50.0, 0.0}));
        // The total is the mean over cores: (50 + 0) / 2 = 25.
        QCOMPARE(monitor.cpu(), 25.0);
        QCOMPARE(monitor.history().last().cpu, 25.0);
    }

    void wrappedCounterAndZeroTotal()
    {
        MonitorFixture fx;
        // Core 0's user counter sits just below 2^32 so that the next reading wraps; core 1's
        // counters never change.
        fx.stat({{4294967290ull, 0, 0, 100, 0, 0, 0, 0}, {7, 7, 7, 7, 0, 0, 0, 0}});
        SystemMonitor monitor(fx.options());
        monitor.sample();
        // user 4294967290 → 5 (as 32 bits) is a delta of 11; idle +11.
        fx.stat({{4294967301ull, 0, 0, 111, 0, 0, 0, 0}, {7, 7, 7, 7, 0, 0, 0, 0}});
        // Core 0 moves 11 busy and 11 idle ticks, giving 11 / 22 = 50 %.
        monitor.sample();
        QCOMPARE(monitor.cores(), (QList<double>{50.0, 0.0}));  // no time passed on core 1: load 0
    }

    void changedCoreCountSkipsOneSample()
    {
        MonitorFixture fx;
        fx.stat({{0, 0, 0, 0, 0, 0, 0, 0}});
        SystemMonitor monitor(fx.options());
        monitor.sample();
        fx.stat({{50, 0, 0, 50, 0, 0, 0, 0}});
        // From all zeros: user +50 and idle +50 give 50 %.
        monitor.sample();
        QCOMPARE(monitor.cores(), QList<double>{50.0});
        // A second core appears, so no load is computed this time; the new counters become the
        // baseline.
        fx.stat({{60, 0, 0, 90, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}});
        monitor.sample();
        QCOMPARE(monitor.cores(), QList<double>{50.0});  // unchanged, new counters stored
        // Against that baseline, core 0 has user +100 and idle +0 for 100 %, and core 1 has idle
        // +100 for 0 %.
        fx.stat({{160, 0, 0, 90, 0, 0, 0, 0}, {0, 0, 0, 100, 0, 0, 0, 0}});
        monitor.sample();
        QCOMPARE(monitor.cores(), (QList<double>{100.0, 0.0}));
        // An unreadable stat leaves everything as it was.
        fx.write(QStringLiteral("proc/stat"), "garbage\n");
        monitor.sample();
        QCOMPARE(monitor.cores(), (QList<double>{100.0, 0.0}));
        // The earlier total (100 + 0) / 2 = 50 is also kept.
        QCOMPARE(monitor.cpu(), 50.0);
    }

    void memoryAndSwap()
    {
        MonitorFixture fx;
        // The arguments are read here as total 16 GiB, available 4 GiB, swap total 2 GiB and swap
        // free 1 GiB.
        fx.write(QStringLiteral("proc/meminfo"), MonitorFixture::meminfo(16ull << 30, 4ull << 30, 2ull << 30, 1ull << 30));
        SystemMonitor monitor(fx.options());
        QCOMPARE(monitor.memoryTotal(), double(16ull << 30));  // read at creation
        // Used memory stays 0 until the first sample.
        QCOMPARE(monitor.memoryUsed(), 0.0);
        monitor.sample();
        // Used is total minus available, 16 − 4 = 12 GiB, and 12 of 16 GiB gives the 75 % below;
        // swap used is 2 − 1 = 1 GiB.
        QCOMPARE(monitor.memoryUsed(), double(12ull << 30));
        QCOMPARE(monitor.swapUsed(), double(1ull << 30));
        QCOMPARE(monitor.memoryPercent(), 75.0);
        QCOMPARE(monitor.history().last().memory, 75.0);

        // Total stays as read at creation; a file without MemAvailable changes nothing.
        fx.write(QStringLiteral("proc/meminfo"), "MemTotal: 100 kB\nSwapTotal: 10 kB\n");
        monitor.sample();
        QCOMPARE(monitor.memoryTotal(), double(16ull << 30));
        QCOMPARE(monitor.memoryUsed(), double(12ull << 30));
        QCOMPARE(monitor.swapUsed(), double(1ull << 30));
    }

    void pressure_data()
    {
        QTest::addColumn<QByteArray>("psi");
        QTest::addColumn<int>("pressure");
        // Both avg10 values under 10 give level 1.
        QTest::newRow("calm") << QByteArray("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                                            "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n") << 1;
        QTest::newRow("some just below") << QByteArray("some avg10=9.99 avg60=0 avg300=0 total=1\nfull avg10=9.99 avg60=0 avg300=0 total=1\n") << 1;
        // A some avg10 of 10 gives 2 while full stays lower.
        QTest::newRow("some at 10") << QByteArray("some avg10=10.00 avg60=0 avg300=0 total=1\nfull avg10=2.00 avg60=0 avg300=0 total=1\n") << 2;
        // A full avg10 of 10 gives 4.
        QTest::newRow("full at 10") << QByteArray("some avg10=30.00 avg60=0 avg300=0 total=1\nfull avg10=10.00 avg60=0 avg300=0 total=1\n") << 4;
        QTest::newRow("no full line") << QByteArray("some avg10=12.5 avg60=0 avg300=0 total=1\n") << 2;
        QTest::newRow("unparsable keeps") << QByteArray("nonsense\n") << 4;
        QTest::newRow("missing file keeps") << QByteArray() << 4;
    }
    void pressure()
    {
        QFETCH(QByteArray, psi);
        QFETCH(int, pressure);
        MonitorFixture fx;
        // Both averages at 50 give level 4 after the first sample, so the rows can show that bad
        // or missing input keeps it.
        fx.write(QStringLiteral("proc/pressure/memory"), "some avg10=50 avg60=0 avg300=0 total=1\nfull avg10=50 avg60=0 avg300=0 total=1\n");
        SystemMonitor monitor(fx.options());
        QCOMPARE(monitor.pressure(), 1);
        monitor.sample();
        QCOMPARE(monitor.pressure(), 4);
        // A null row stands for a removed file, not an empty one.
        if (psi.isNull())
            fx.remove(QStringLiteral("proc/pressure/memory"));
        else
            fx.write(QStringLiteral("proc/pressure/memory"), psi);
        monitor.sample();
        QCOMPARE(monitor.pressure(), pressure);
    }

    void thermal_data()
    {
        QTest::addColumn<QList<QByteArray>>("zones");  // "temp|type:temp,type:temp"
        QTest::addColumn<int>("state");
        // With no zone and no sensor there is nothing to judge, so the state is unknown.
        QTest::newRow("no zones") << QList<QByteArray>{} << int(Thermal::unknown);
        QTest::newRow("unreadable temperature") << QList<QByteArray>{"x|critical:100000"} << int(Thermal::unknown);
        // Temperatures are sysfs millidegrees: 45000 is 45 °C, below the 80000 passive trip.
        QTest::newRow("below every trip") << QList<QByteArray>{"45000|passive:80000,hot:95000,critical:105000"} << int(Thermal::nominal);
        QTest::newRow("at passive") << QList<QByteArray>{"80000|passive:80000,hot:95000,critical:105000"} << int(Thermal::fair);
        QTest::newRow("at hot") << QList<QByteArray>{"95000|passive:80000,hot:95000,critical:105000"} << int(Thermal::serious);
        QTest::newRow("at critical") << QList<QByteArray>{"105000|passive:80000,hot:95000,critical:105000"} << int(Thermal::critical);
        QTest::newRow("active trips count for nothing") << QList<QByteArray>{"70000|active:50000"} << int(Thermal::nominal);
        // A trip temperature of 0 is ignored, so 40000 stays nominal.
        QTest::newRow("unused trip at 0") << QList<QByteArray>{"40000|critical:0"} << int(Thermal::nominal);
        // The worst zone decides: 96000 passes hot at 95000, so the result is serious although
        // another zone is only fair.
        QTest::newRow("worst zone wins") << QList<QByteArray>{"30000|critical:100000", "96000|hot:95000", "81000|passive:80000"} << int(Thermal::serious);
        // A hardware monitor's sensor where no thermal zone is named: its max is hot, its crit critical.
        QTest::newRow("sensor below its limits") << QList<QByteArray>{"hwmon 45000|max:80000,crit:100000"} << int(Thermal::nominal);
        QTest::newRow("sensor at its max") << QList<QByteArray>{"hwmon 82000|max:80000,crit:100000"} << int(Thermal::serious);
        QTest::newRow("sensor at crit") << QList<QByteArray>{"hwmon 100000|crit:100000"} << int(Thermal::critical);
        QTest::newRow("sensor without limits") << QList<QByteArray>{"hwmon 60000|"} << int(Thermal::nominal);
        QTest::newRow("unreadable sensor") << QList<QByteArray>{"hwmon x|crit:100000"} << int(Thermal::unknown);
        QTest::newRow("zone and sensor, worst wins") << QList<QByteArray>{"30000|critical:100000", "hwmon 101000|crit:100000"}
                                                     << int(Thermal::critical);
    }
    void thermal()
    {
        QFETCH(QList<QByteArray>, zones);
        QFETCH(int, state);
        MonitorFixture fx;
        fx.write(QStringLiteral("sys/class/thermal/cooling_device0/type"), "Processor\n");
        for (int z = 0; z < zones.size(); ++z) {
            QList<QByteArray> parts = zones[z].split('|');
            // Rows starting with "hwmon " become a sensor named coretemp: temp1_input plus one
            // temp1_<limit> file per limit, and an empty limit list writes none.
            if (parts[0].startsWith("hwmon ")) {
                const QString sensor = QStringLiteral("sys/class/hwmon/hwmon%1/temp1").arg(z);
                fx.write(QStringLiteral("sys/class/hwmon/hwmon%1/name").arg(z), "coretemp\n");
                // mid(6) drops the "hwmon " prefix, leaving the reading.
                fx.write(sensor + QStringLiteral("_input"), parts[0].mid(6) + '\n');
                for (const QByteArray &limit : parts[1].split(','))
                    if (!limit.isEmpty())
                        fx.write(sensor + u'_' + QString::fromLatin1(limit.split(':')[0]), limit.split(':')[1] + '\n');
                continue;
            }
            const QString zone = QStringLiteral("sys/class/thermal/thermal_zone%1/").arg(z);
            fx.write(zone + QStringLiteral("temp"), parts[0] + '\n');
            // Each trip becomes a trip_point_N_type and trip_point_N_temp pair, with N counting
            // from 0 within the zone.
            const QList<QByteArray> trips = parts[1].split(',');
            for (int t = 0; t < trips.size(); ++t) {
                const QList<QByteArray> trip = trips[t].split(':');
                fx.write(zone + QStringLiteral("trip_point_%1_type").arg(t), trip[0] + '\n');
                fx.write(zone + QStringLiteral("trip_point_%1_temp").arg(t), trip[1] + '\n');
            }
        }
        SystemMonitor monitor(fx.options());
        // Before the first sample the state is nominal, even in rows that end up unknown.
        QCOMPARE(monitor.thermal(), Thermal::nominal);
        monitor.sample();
        QCOMPARE(int(monitor.thermal()), state);
    }

    void performanceCores_data()
    {
        QTest::addColumn<QByteArray>("cpus");
        QTest::addColumn<int>("count");
        // A cpus list counts every CPU in its ranges: 0-7 is 8, and 16 adds one, for 9.
        QTest::newRow("range and single") << QByteArray("0-7,16\n") << 9;
        QTest::newRow("single") << QByteArray("3\n") << 1;
        QTest::newRow("two ranges") << QByteArray("0-3,8-11") << 8;
        // Any malformed part makes the whole count 0.
        QTest::newRow("malformed") << QByteArray("0-x\n") << 0;
        QTest::newRow("empty") << QByteArray("\n") << 0;
        QTest::newRow("no hybrid processor") << QByteArray() << 0;
    }
    void performanceCores()
    {
        QFETCH(QByteArray, cpus);
        QFETCH(int, count);
        MonitorFixture fx;
        if (!cpus.isNull())
            fx.write(QStringLiteral("sys/devices/cpu_core/cpus"), cpus);
        SystemMonitor monitor(fx.options());
        // The count is read at start(), not at construction.
        QCOMPARE(monitor.performanceCores(), 0);
        monitor.start();
        QCOMPARE(monitor.performanceCores(), count);
    }

    void gpu()
    {
        MonitorFixture fx;
        SystemMonitor monitor(fx.options());
        monitor.sample();
        QVERIFY(!monitor.gpuAvailable());
        QCOMPARE(monitor.gpu(), 0.0);

        // card0 has no load file; card1's is the source (connectors are no cards).
        fx.write(QStringLiteral("sys/class/drm/card0/device/vendor"), "0x8086\n");
        // This is a connector entry, so its 99 is never used.
        fx.write(QStringLiteral("sys/class/drm/card1-DP-1/device/gpu_busy_percent"), "99\n");
        fx.write(QStringLiteral("sys/class/drm/card1/device/gpu_busy_percent"), "37\n");
        fx.write(QStringLiteral("sys/class/drm/card1/device/mem_info_gtt_used"), "1610612736\n");
        // card10 also has a readable load, yet card1's 37 is the one taken.
        fx.write(QStringLiteral("sys/class/drm/card10/device/gpu_busy_percent"), "88\n");
        monitor.sample();
        QVERIFY(monitor.gpuAvailable());
        QCOMPARE(monitor.gpu(), 37.0);
        QCOMPARE(monitor.gpuMemory(), 1610612736.0);
        QCOMPARE(monitor.gpuCores(), 0);
        QCOMPARE(monitor.history().last().gpu, 37.0);

        // The source goes away: unavailable, the last figures are kept but never shown.
        fx.write(QStringLiteral("sys/class/drm/card1/device/gpu_busy_percent"), "busy\n");
        // With card1's load unreadable and card10's file gone, no card has a load.
        fx.remove(QStringLiteral("sys/class/drm/card10/device/gpu_busy_percent"));
        monitor.sample();
        QVERIFY(!monitor.gpuAvailable());
        QCOMPARE(monitor.gpu(), 37.0);
    }

    void historyTrimmedAt150()
    {
        MonitorFixture fx;
        SystemMonitor monitor(fx.options());
        QUuid first, second;
        for (int i = 0; i < 151; ++i) {
            monitor.sample();
            if (i == 0)
                first = monitor.history().last().id;
            if (i == 1)
                second = monitor.history().last().id;
            QVERIFY(monitor.history().size() <= 150);
            // The fixture's clock advances 2 s per sample, so each entry gets its own time.
            fx.m_now = fx.m_now.addSecs(2);
        }
        QCOMPARE(monitor.history().size(), 150);
        // The 151st sample drops the oldest entry, leaving the second sample first.
        QCOMPARE(monitor.history().first().id, second);
        QVERIFY(monitor.history().first().id != first);
        // The last entry carries the time of its own sample, which came before the final 2 s step.
        QCOMPARE(monitor.history().last().time, fx.m_now.addSecs(-2));
    }

    void occupantsRefreshedEveryFifthSample()
    {
        MonitorFixture fx;
        SystemMonitor monitor(fx.options());
        QList<int> refreshedAt;
        for (int tick = 0; tick < 12; ++tick) {
            const int before = monitor.refreshCount();
            monitor.sample();
            if (monitor.refreshCount() > before)
                refreshedAt.append(tick);
            // Waiting after each tick keeps a running refresh from swallowing a due one.
            QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRefreshing(), 5000);
        }
        // Every fifth sample refreshes, counting from the very first.
        QCOMPARE(refreshedAt, (QList<int>{0, 5, 10}));
        QVERIFY(monitor.occupants().isEmpty());
    }

    void startTwiceGivesOneTimer()
    {
        MonitorFixture fx;
        SystemMonitor::Options options = fx.options();
        options.intervalMs = 50;
        SystemMonitor monitor(options);
        monitor.start();
        QCOMPARE(monitor.history().size(), 1);  // the first sample is taken at once
        monitor.start();
        QCOMPARE(monitor.history().size(), 1);
        // The second start adds no timer and takes no extra sample.
        QCOMPARE(monitor.findChildren<QTimer *>().size(), 1);
        // With a 50 ms interval the single timer keeps adding samples by itself.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.history().size() >= 3, 5000);
        QVERIFY(monitor.isStarted());
    }

    void memoryLevel_data()
    {
        QTest::addColumn<int>("pressure");
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("level");
        // At pressure 1, 92 % gives critical, 80 % tight and 79.9 % ok.
        QTest::newRow("92 %") << 1 << 92.0 << int(Level::critical);
        QTest::newRow("80 %") << 1 << 80.0 << int(Level::tight);
        QTest::newRow("79.9 %") << 1 << 79.9 << int(Level::ok);
        // Pressure alone raises the level even at 10 %: 4 is critical, 2 and 3 tight.
        QTest::newRow("pressure 4 at 10 %") << 4 << 10.0 << int(Level::critical);
        QTest::newRow("pressure 3") << 3 << 10.0 << int(Level::tight);
        QTest::newRow("pressure 2") << 2 << 10.0 << int(Level::tight);
    }
    void memoryLevel()
    {
        QFETCH(int, pressure);
        QFETCH(double, percent);
        QFETCH(int, level);
        SystemMonitor::Readings r;
        r.memoryTotal = 1000;
        // With a total of 1000, used is percent × 10; for example, 79.9 % gives 799.
        r.memoryUsed = percent * 10;
        r.pressure = pressure;
        QCOMPARE(int(r.memoryLevel()), level);
    }

    void memoryTotalZero()
    {
        SystemMonitor::Readings r;
        r.memoryUsed = 5e9;
        // A zero total gives 0 % instead of a division by zero, so only pressure can raise the
        // level.
        QCOMPARE(r.memoryPercent(), 0.0);
        QCOMPARE(r.memoryLevel(), Level::ok);
        r.pressure = 2;
        QCOMPARE(r.memoryLevel(), Level::tight);
    }

    void cpuLevel_data()
    {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<int>("level");
        // 90 gives critical, 70 tight and 69.9 ok.
        QTest::newRow("90") << 90.0 << int(Level::critical);
        QTest::newRow("70") << 70.0 << int(Level::tight);
        QTest::newRow("69.9") << 69.9 << int(Level::ok);
    }
    void cpuLevel()
    {
        QFETCH(double, cpu);
        QFETCH(int, level);
        SystemMonitor::Readings r;
        r.cpu = cpu;
        QCOMPARE(int(r.cpuLevel()), level);
    }

    void levels()
    {
        // Raw 1 maps to tight; 3 and -1 are out of range and give nullopt.
        QCOMPARE(SystemMonitor::levelFromRaw(1), std::optional<Level>(Level::tight));
        QCOMPARE(SystemMonitor::levelFromRaw(3), std::nullopt);
        QCOMPARE(SystemMonitor::levelFromRaw(-1), std::nullopt);
        QCOMPARE(SystemMonitor::worst(Level::ok, Level::ok, Level::ok), Level::ok);
        QCOMPARE(SystemMonitor::worst(Level::ok, Level::critical, Level::tight), Level::critical);
        // A level passed in the optional fourth argument counts too.
        QCOMPARE(SystemMonitor::worst(Level::tight, Level::ok, Level::ok, {Level::critical}), Level::critical);
        QCOMPARE(SystemMonitor::thermalLevel(Thermal::fair), Level::tight);
        QCOMPARE(SystemMonitor::thermalLevel(Thermal::serious), Level::critical);
        // An unknown thermal state counts as ok, not as a warning.
        QCOMPARE(SystemMonitor::thermalLevel(Thermal::unknown), Level::ok);
    }

    void recentGPUAverage()
    {
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
        SystemMonitor::Readings r;
        r.gpu = 7;
        QCOMPARE(r.recentGPUAverage(now), 7.0);  // no samples: the current load
        r.history = {{QUuid::createUuid(), now.addSecs(-61), 100, 0, 0},
                     {QUuid::createUuid(), now.addSecs(-60), 20, 0, 0},
                     {QUuid::createUuid(), now.addSecs(-2), 40, 0, 0}};
        // Samples up to 60 s old are averaged: (20 + 40) / 2 = 30, and the one 61 s old is left
        // out.
        QCOMPARE(r.recentGPUAverage(now), 30.0);  // exactly 60 s old still counts
        // Seen 60 s later, the newest sample is 62 s old, so the current 7 is used.
        QCOMPARE(r.recentGPUAverage(now.addSecs(60)), 7.0);  // every sample older
    }

    void gpuWord_data()
    {
        QTest::addColumn<double>("average");
        QTest::addColumn<double>("current");
        QTest::addColumn<QString>("word");
        // The rows sit on each boundary: average 90, current 90 with a low average, average 5,
        // current 5, and below all of them.
        QTest::newRow("a 90") << 90.0 << 0.0 << QStringLiteral("voll ausgelastet");
        QTest::newRow("a 5, g 90") << 5.0 << 90.0 << QStringLiteral("arbeitet in Schüben");
        QTest::newRow("a 5, g 89.9") << 5.0 << 89.9 << QStringLiteral("arbeitet");
        QTest::newRow("a 4.9, g 5") << 4.9 << 5.0 << QStringLiteral("arbeitet kurz");
        QTest::newRow("a 4.9, g 4.9") << 4.9 << 4.9 << QStringLiteral("ruht");
    }
    void gpuWord()
    {
        QFETCH(double, average);
        QFETCH(double, current);
        QFETCH(QString, word);
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
        SystemMonitor::Readings r;
        r.gpu = current;
        // A single sample 10 s old makes the recent average equal to the row's average.
        r.history = {{QUuid::createUuid(), now.addSecs(-10), average, 0, 0}};
        QCOMPARE(r.gpuWord(now), word);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestSystemMonitor)
} // namespace tst_systemmonitor
#include "tst_systemmonitor.moc"
