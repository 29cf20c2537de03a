// Finding and ending engine processes of ours: by the data folder in their
// command line (or the pid the audio service's start recorded), each signal
// after a fresh check, the grace awaited, SIGKILL for what ignores SIGTERM.
#include "FakeProgram.h"
#include "TestEnv.h"
#include "core/engines/EngineProcesses.h"
#include "core/platform/DataFolder.h"

#include <QtTest>
#include <csignal>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_engineprocesses {

using EngineProcesses::Program;

namespace {

// Kills every pid still alive when a test ends.
struct Reaper {
    // Filled by each test once its fake programs have started; a pid of 0 from a failed start is
    // passed over by the pid > 0 check below.
    QList<qint64> pids;
    // Runs when the test's scope ends, even after a failed QVERIFY has returned early, so no
    // detached fake program outlives its test; pids that have already ended are not signalled.
    ~Reaper()
    {
        for (qint64 pid : pids)
            if (pid > 0 && FakeProgram::isAlive(pid))
                ::kill(pid, SIGKILL);
    }
};

} // namespace

// Runs real detached fake programs; FakeProgram::recorded reads back, from the record file, the
// names of those that noted their own end.
class TestEngineProcesses : public QObject {
    Q_OBJECT
private slots:
    // All four fake services share the file name tessro_audio.py and the port 1236, so only the
    // data folder in the command line or the pid in audio.pid can tell them apart.
    void endsOnlyOursAndAwaitsTheirEnd()
    {
        TestEnv env;
        Reaper reaper;
        const QString record = env.root() + QStringLiteral("/record");
        const QStringList port{QStringLiteral("--port"), QStringLiteral("1236")};
        // startDetached returns the pid, or 0 if the start failed, which the QVERIFY below checks.
        const qint64 ours = FakeProgram::startDetached("ours", record, DataFolder::path("Python/tessro_audio.py"), port);
        // The same program elsewhere, and another data folder's copy, are not ours.
        const qint64 elsewhere = FakeProgram::startDetached("elsewhere", record, env.root() + "/elsewhere/tessro_audio.py", port);
        // This path ends in the same share/Tessro/Python layout as a data folder, so matching only
        // the tail of the path would wrongly count it as ours.
        const qint64 otherFolder = FakeProgram::startDetached(
            "otherFolder", record, env.root() + "/other/share/Tessro/Python/tessro_audio.py", port);
        // A service outside the data folder whose pid our start recorded is ours.
        const qint64 recorded = FakeProgram::startDetached("recorded", record, env.root() + "/venv/tessro_audio.py", port);
        // Handed to the reaper before the QVERIFY, so a failed check still ends the programs that
        // did start.
        reaper.pids = {ours, elsewhere, otherFolder, recorded};
        QVERIFY(ours && elsewhere && otherFolder && recorded);
        // The fresh TestEnv may have no data folder yet; it must exist before audio.pid can be
        // written into it.
        QDir().mkpath(DataFolder::root());
        QFile pidFile(DataFolder::path("audio.pid"));
        QVERIFY(pidFile.open(QIODevice::WriteOnly));
        // The bare decimal pid, as the audio service's start records it; this makes the copy under
        // venv count as ours.
        pidFile.write(QByteArray::number(recorded));
        pidFile.close();

        // isOurs is checked per program: the pid that counts for audio must not count for image.
        QVERIFY(EngineProcesses::isOurs(ours, Program::audio));
        QVERIFY(!EngineProcesses::isOurs(ours, Program::image));
        QVERIFY(!EngineProcesses::isOurs(elsewhere, Program::audio));
        QVERIFY(!EngineProcesses::isOurs(otherFolder, Program::audio));
        QVERIFY(EngineProcesses::isOurs(recorded, Program::audio));
        // find returns the pids in ascending order, not in start order, hence qMin and qMax.
        QCOMPARE(EngineProcesses::find(Program::audio), (QList<qint64>{qMin(ours, recorded), qMax(ours, recorded)}));

        // Awaited: both have ended when the end returns.
        QCoro::waitFor(EngineProcesses::end(Program::audio));
        // Checked right after waitFor, with no polling, so end() must not return before the
        // processes are gone.
        QVERIFY(!FakeProgram::isAlive(ours) && !FakeProgram::isAlive(recorded));
        QVERIFY(FakeProgram::isAlive(elsewhere) && FakeProgram::isAlive(otherFolder));
        // Ending the recorded service also removes its pid file.
        QVERIFY(!pidFile.exists());
        // Sorted, because the two programs may write their names in either order.
        QStringList ended = FakeProgram::recorded(record);
        ended.sort();
        QCOMPARE(ended, (QStringList{"ours", "recorded"}));
    }

    // Both run the same program with the same arguments, so only the spared pid passed to end()
    // keeps one of them alive.
    void spareStaysAndStubbornOnesAreKilled()
    {
        TestEnv env;
        Reaper reaper;
        const QString record = env.root() + QStringLiteral("/record");
        const QString program = DataFolder::path("Engines/ACE-Step/.venv/bin/acestep-api");
        const QStringList arguments{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                    QStringLiteral("1238")};
        const qint64 spared = FakeProgram::startDetached("spared", record, program, arguments);
        // Obeys::nobody makes this one ignore SIGTERM; the 0 fills the slot where the text test
        // passes its port.
        const qint64 stubborn = FakeProgram::startDetached("stubborn", record, program, arguments, 0,
                                                           FakeProgram::Obeys::nobody);
        reaper.pids = {spared, stubborn};
        QVERIFY(spared && stubborn);
        // Timed to show that SIGKILL comes only after the grace has run out.
        QElapsedTimer took;
        took.start();
        // The third argument is the grace in milliseconds.
        QCoro::waitFor(EngineProcesses::end(Program::musicServer, spared, 300));
        QVERIFY(!FakeProgram::isAlive(stubborn));  // SIGKILL after the grace
        // At least 300 ms passed, so the stubborn program was not killed at once.
        QVERIFY(took.elapsed() >= 300);
        QVERIFY(FakeProgram::isAlive(spared));
        // The blocking form of the quit work does the same.
        EngineProcesses::endNow(Program::musicServer, std::nullopt, 300);
        QVERIFY(!FakeProgram::isAlive(spared));
    }

    // A process with the right port and arguments still counts only if its binary lies inside the
    // data folder.
    void textEngineIsFoundByItsPortAndCommandLine()
    {
        TestEnv env;
        Reaper reaper;
        const QString record = env.root() + QStringLiteral("/record");
        // A port that no other process holds, so only the fake programs here can match it.
        const quint16 port = freePort();
        // Points the text engine's lookup at that port; it is unset again at the end of the test.
        qputenv("TESSRO_TEXT_ENGINE_PORT", QByteArray::number(port));
        const QStringList serve{QStringLiteral("serve"), QStringLiteral("--port"), QString::number(port)};
        // A server the user started from elsewhere is never ended.
        const qint64 foreign = FakeProgram::startDetached("foreign", record, env.root() + "/bin/omlx", serve, port);
        reaper.pids << foreign;
        QVERIFY(foreign);
        QCOMPARE(EngineProcesses::find(Program::text), QList<qint64>{});
        QCoro::waitFor(EngineProcesses::end(Program::text));
        QVERIFY(FakeProgram::isAlive(foreign));
        ::kill(foreign, SIGKILL);
        QTRY_VERIFY(!FakeProgram::isAlive(foreign));

        const qint64 ours =
            FakeProgram::startDetached("ours", record, DataFolder::path("Engines/Text/.venv/bin/omlx"), serve, port);
        reaper.pids << ours;
        QVERIFY(ours);
        QCOMPARE(EngineProcesses::find(Program::text), QList<qint64>{ours});
        QCoro::waitFor(EngineProcesses::end(Program::text));
        QVERIFY(!FakeProgram::isAlive(ours));
        qunsetenv("TESSRO_TEXT_ENGINE_PORT");
    }

    // A program that ends at once still counts as started; only a program that cannot be run gives
    // false.
    void startIsAwaited_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("started");
        QTest::newRow("runs") << "sleep" << QStringList{"5"} << true;
        QTest::newRow("ended at once") << "true" << QStringList{} << true;
        QTest::newRow("missing program") << "/nonexistent/program" << QStringList{} << false;
    }
    void startIsAwaited()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, started);
        // Neither QProcess::kill nor waitForFinished is called before awaitStarted, which is
        // handed the process while its start may still be pending.
        QProcess process;
        process.start(program, arguments);
        // 5000 is the timeout in milliseconds.
        QCOMPARE(QCoro::waitFor(EngineProcesses::awaitStarted(&process, 5000)), started);
        // kill and waitForFinished keep the running sleep from outliving the QProcess that is
        // destroyed here.
        process.kill();
        process.waitForFinished();
    }

    // appendLog true keeps the old line "früher" in front of the new output; false empties the
    // file first.
    void launchWritesIntoTheLog_data()
    {
        QTest::addColumn<bool>("appendLog");
        QTest::addColumn<QByteArray>("log");
        QTest::newRow("appended") << true << QByteArray("früher\nout\nwert\nerr\n");
        QTest::newRow("emptied") << false << QByteArray("out\nwert\nerr\n");
    }
    void launchWritesIntoTheLog()
    {
        QFETCH(bool, appendLog);
        QFETCH(QByteArray, log);
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/logs/neu");
        QDir().mkpath(folder);
        // The old content that the appended row must keep.
        QFile old(folder + QStringLiteral("/x.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("früher\n");
        old.close();
        EngineProcesses::Launch launch;
        launch.program = QStringLiteral("/bin/sh");
        // `cat` ends at once only when its input is the null device.
        launch.arguments = {QStringLiteral("-c"), QStringLiteral("echo out; echo \"$TESSRO_PROBE\"; echo err >&2; cat")};
        launch.environment = QProcessEnvironment::systemEnvironment();
        // The expected "wert" line shows that this environment reached the child.
        launch.environment.insert(QStringLiteral("TESSRO_PROBE"), QStringLiteral("wert"));
        launch.logPath = old.fileName();
        launch.appendLog = appendLog;
        // With this set, launched.process becomes null once the finished process has been deleted,
        // and the wait below relies on that.
        launch.deleteWhenFinished = true;
        QObject owner;
        const EngineProcesses::Launched launched = QCoro::waitFor(EngineProcesses::launch(launch, &owner));
        QCOMPARE(launched.failure, EngineProcesses::Launched::Failure::none);
        // Once the pointer is null, the shell has ended and all its output is in the log, so
        // reading it now is complete.
        QTRY_VERIFY_WITH_TIMEOUT(!launched.process, 5000);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), log);
    }

    // A plain file named datei stands where the log folder datei/unter would have to be made, so
    // making that folder fails.
    void launchFailures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("logName");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("error");
        // %1 is replaced by the test root before comparing the error text.
        QTest::newRow("log folder") << "/bin/true" << "datei/unter/x.log" << int(EngineProcesses::Launched::Failure::log)
                                    << "Der Ordner %1/datei/unter ließ sich nicht anlegen.";
        // An empty expected error means only that some system text must be present.
        QTest::newRow("missing program") << "/nonexistent/program" << "x.log"
                                         << int(EngineProcesses::Launched::Failure::start) << "";
    }
    void launchFailures()
    {
        QFETCH(QString, program);
        QFETCH(QString, logName);
        QFETCH(int, failure);
        QFETCH(QString, error);
        TestEnv env;
        // Creates the plain file that blocks the log folder for the first row.
        QFile file(env.root() + QStringLiteral("/datei"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        EngineProcesses::Launch launch;
        launch.program = program;
        launch.logPath = env.root() + u'/' + logName;
        QObject owner;
        const EngineProcesses::Launched launched = QCoro::waitFor(EngineProcesses::launch(launch, &owner));
        QCOMPARE(int(launched.failure), failure);
        QVERIFY(!launched.process);
        if (error.isEmpty())
            QVERIFY(!launched.error.isEmpty());  // the system's text
        else
            QCOMPARE(launched.error, error.arg(env.root()));
        // A program that did not start leaves no process behind.
        QTRY_VERIFY(owner.findChildren<QProcess *>().isEmpty());
    }
};

TESSRO_TEST_MAIN(TestEngineProcesses)
} // namespace tst_engineprocesses
#include "tst_engineprocesses.moc"
