/*
 * Tests how TextWorker starts and stops the text engine process, writes its settings file, keeps
 * its API key and picks concurrency from memory, and checks that EngineProcesses leaves other
 * programs alone. init gives each test a fresh TestEnv, a new worker and a free port, exported
 * through environment variables that the worker and the engine script read. Tests that need an
 * engine write a Python script where the worker looks for the engine program; the script appends
 * its pid to a launches file and can pause before serving HTTP. startOutcome turns ensureRunning
 * into a comparable string, and launches and running count launches and check liveness. cleanup
 * ends everything that was launched before the environment is removed.
 */
#include "tst_TextWorker.h"

#include "core/engines/EngineProcesses.h"
#include "core/engines/text/TextWorker.h"
#include "core/platform/ProcessTools.h"
#include "core/platform/SetupTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include "TestPrograms.h"

namespace tst_TextWorker {

using json = nlohmann::ordered_json;

namespace {

// Serves /health after an optional pause; records every launch.
const QByteArray healthyEngine = R"(#!/usr/bin/env python3
import http.server, os, sys, time
with open(os.environ["OMLX_LAUNCHES"], "a") as f: f.write(str(os.getpid()) + "\n")
time.sleep(float(os.environ.get("OMLX_DELAY", "0")))
port = int(sys.argv[sys.argv.index("--port") + 1])
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Length", "0"); self.end_headers()
http.server.HTTPServer(("127.0.0.1", port), H).serve_forever()
)";

// The worker under test (the store owns the application's).
TextWorker *worker = nullptr;

// Awaits ensureRunning and maps success to "ok" and a SetupError to its text, so each test can
// compare a single string; any other exception still propagates to the caller.
QCoro::Task<QString> startOutcome()
{
    try {
        co_await worker->ensureRunning();
        co_return QStringLiteral("ok");
    } catch (const SetupTools::SetupError &error) {
        co_return error.text();
    }
}

// Each line of the launches file holds one pid, appended by the engine script as it starts, so the
// list size counts launches. A missing file (nothing launched yet) gives an empty list.
QList<qint64> launches(const TestEnv &env)
{
    QFile f(env.root() + QStringLiteral("/launches"));
    QList<qint64> pids;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                pids << line.toLongLong();
    return pids;
}

// A pid counts as running only if /proc/<pid>/stat can be read and its state field is not Z, so a
// process that has exited but was not yet reaped by its parent counts as ended. This relies on the
// Linux /proc layout.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

// Stops the worker first, then waits until EngineProcesses has ended the text engine.
void endEngine()
{
    worker->stop();
    QCoro::waitFor(EngineProcesses::end(EngineProcesses::Program::text));
}

}  // namespace

// Runs before every test. A fresh port per test keeps a server left over from an earlier test from
// answering the worker's health check.
void TestTextWorker::init()
{
    m_env = std::make_unique<TestEnv>();
    worker = new TextWorker(this);
    m_port = freePort();
    qputenv("TESSRO_TEXT_ENGINE_PORT", QByteArray::number(m_port));
    // The engine script appends its pid to this file, which lives under the test root and is
    // removed with it.
    qputenv("OMLX_LAUNCHES", (m_env->root() + QStringLiteral("/launches")).toUtf8());
    // Cleared so that only tests that set a delay get one; otherwise the script starts serving at
    // once.
    qunsetenv("OMLX_DELAY");
}

// Runs after every test. The launches file is read before m_env.reset removes it, and any recorded
// process still alive is killed so that no engine outlives its test.
void TestTextWorker::cleanup()
{
    endEngine();
    for (qint64 pid : launches(*m_env))
        if (running(pid))
            ::kill(pid_t(pid), SIGKILL);
    delete worker;
    worker = nullptr;
    m_env.reset();
}

// Puts the script where the worker looks for the engine program, under the data folder's
// Engines/Text/.venv/bin, and makes it executable by its owner only.
void TestTextWorker::installFake(const QByteArray &script)
{
    const QString program = m_env->dataFolder() + QStringLiteral("/Engines/Text/.venv/bin/omlx");
    QVERIFY(QDir().mkpath(QFileInfo(program).path()));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// With no engine program in place, ensureRunning fails with the setup message, and the empty
// launches list shows that nothing was started.
void TestTextWorker::notInstalled()
{
    QCOMPARE(QCoro::waitFor(startOutcome()),
             QStringLiteral("Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst "
                            "oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ "
                            "eintragen."));
    QVERIFY(launches(*m_env).isEmpty());
}

// The 0.7 s pause keeps the first launch from becoming healthy, so the second call arrives while
// the first start is still pending; a single launch shows that both callers waited on the same
// start.
void TestTextWorker::twoCallersShareOneStart()
{
    installFake(healthyEngine);
    qputenv("OMLX_DELAY", "0.7");
    QString first, second;
    // Both tasks are created before either is waited on, so the two start requests overlap.
    QCoro::Task<QString> a = startOutcome();
    QCoro::Task<QString> b = startOutcome();
    first = QCoro::waitFor(std::move(a));
    second = QCoro::waitFor(std::move(b));
    QCOMPARE(first, QStringLiteral("ok"));
    QCOMPARE(second, QStringLiteral("ok"));
    QCOMPARE(launches(*m_env).size(), 1);
    // Running already: nothing more is launched.
    QCOMPARE(QCoro::waitFor(startOutcome()), QStringLiteral("ok"));
    QCOMPARE(launches(*m_env).size(), 1);
}

// With a 30 s pause the engine cannot answer its health check, so stop lands between launch and
// health. The start must end with the cancellation message, and the launched process must be gone
// within 5 s.
void TestTextWorker::stopBetweenLaunchAndHealthEndsTheProcess()
{
    installFake(healthyEngine);
    qputenv("OMLX_DELAY", "30");
    QCoro::Task<QString> start = startOutcome();
    QTRY_COMPARE_WITH_TIMEOUT(launches(*m_env).size(), 1, 20000);  // a loaded machine starts it late
    const qint64 pid = launches(*m_env).first();
    worker->stop();
    QCOMPARE(QCoro::waitFor(std::move(start)), QStringLiteral("Der Start von Tessro Text wurde abgebrochen."));
    QTRY_VERIFY_WITH_TIMEOUT(!running(pid), 5000);
}

// The script prints "kaputt" and exits with status 3 before serving. The error names the log path,
// and the log holds exactly that output, so the engine's output goes to TextWorker::logPath.
void TestTextWorker::processDyingEarlyNamesTheLog()
{
    installFake("#!/bin/sh\necho kaputt\nexit 3\n");
    QCOMPARE(QCoro::waitFor(startOutcome()), QStringLiteral("Tessro Text startet nicht. Siehe ") + TextWorker::logPath());
    QFile log(TextWorker::logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("kaputt\n"));
}

// Expected values are the stored minutes times 60: 5 gives 300. A missing setting or one that is
// not a whole number (the string "5" or 2.5) gives the 600 s default; 0 or a negative value gives
// null; 5.0 counts as whole. The largest 64-bit value gives 128849018820, which is 2147483647 ×
// 60, so minutes are capped at the 32-bit maximum before multiplying.
void TestTextWorker::settingsFile_data()
{
    QTest::addColumn<QByteArray>("minutes");  // the stored JSON value; empty: not set
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("missing") << QByteArray() << QByteArray(R"({"idle_timeout_seconds":600})");
    QTest::newRow("five") << QByteArray("5") << QByteArray(R"({"idle_timeout_seconds":300})");
    QTest::newRow("zero") << QByteArray("0") << QByteArray(R"({"idle_timeout_seconds":null})");
    QTest::newRow("negative") << QByteArray("-3") << QByteArray(R"({"idle_timeout_seconds":null})");
    QTest::newRow("whole number as double") << QByteArray("5.0") << QByteArray(R"({"idle_timeout_seconds":300})");
    QTest::newRow("not an integer: text") << QByteArray(R"("5")") << QByteArray(R"({"idle_timeout_seconds":600})");
    QTest::newRow("not an integer: fraction") << QByteArray("2.5") << QByteArray(R"({"idle_timeout_seconds":600})");
    QTest::newRow("huge, no overflow") << QByteArray("9223372036854775807")
                                       << QByteArray(R"({"idle_timeout_seconds":128849018820})");
}

// The setting is seeded only for rows that have a value, so the "missing" row reads the default.
void TestTextWorker::settingsFile()
{
    QFETCH(QByteArray, minutes);
    QFETCH(QByteArray, expected);
    if (!minutes.isEmpty())
        m_env->seedSettings({{"model.idleUnloadMinutes", json::parse(minutes.toStdString())}});
    const QString path = m_env->dataFolder() + QStringLiteral("/Engines/Text/base/settings.json");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Writes a settings file with extra content in both sections, so the test can see that
    // "idle_timeout" is replaced as a whole (its "x" key is gone) while "model" is left unchanged.
    file.write(R"({"model":{"a":1},"idle_timeout":{"x":2}})");
    file.close();
    TextWorker::writeSettings();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const json written = json::parse(file.readAll().toStdString());
    QCOMPARE(QByteArray::fromStdString(written["idle_timeout"].dump()), expected);
    QCOMPARE(QByteArray::fromStdString(written["model"].dump()), QByteArray(R"({"a":1})"));
}

// Even when the key cannot be stored, apiKey returns a key of 39 characters, "tessro-" plus 32
// more, and a second call returns the same key.
void TestTextWorker::keyStaysTheSameWhenItsFileCannotBeWritten()
{
    // Engines/Text is a file, so the key cannot be stored.
    QVERIFY(QDir().mkpath(m_env->dataFolder() + QStringLiteral("/Engines")));
    QFile blocker(m_env->dataFolder() + QStringLiteral("/Engines/Text"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString key = TextEngineInstall::apiKey();
    QVERIFY(key.startsWith(QLatin1String("tessro-")));
    QCOMPARE(key.size(), 39);
    QCOMPARE(TextEngineInstall::apiKey(), key);
}

// The first apiKey call creates the key file. Masking out the User bits leaves exactly owner read
// and write: no execute bit and no access for group or others.
void TestTextWorker::keyFileIsPrivate()
{
    const QString key = TextEngineInstall::apiKey();
    QFile file(m_env->dataFolder() + QStringLiteral("/Engines/Text/key"));
    QVERIFY(file.exists());
    QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Rewrites the file with the key and a trailing newline; apiKey must still return the same
    // key.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(key.toUtf8() + "\n");
    file.close();
    QCOMPARE(TextEngineInstall::apiKey(), key);
}

// The rows sit on each side of every boundary: below 16 GB gives 2, 16 to 31 gives 4, 32 to 47
// gives 8, and 48 gives 16.
void TestTextWorker::concurrencyByMemory_data()
{
    QTest::addColumn<int>("gb");
    QTest::addColumn<int>("n");
    QTest::newRow("15") << 15 << 2;
    QTest::newRow("16") << 16 << 4;
    QTest::newRow("31") << 31 << 4;
    QTest::newRow("32") << 32 << 8;
    QTest::newRow("47") << 47 << 8;
    QTest::newRow("48") << 48 << 16;
}

void TestTextWorker::concurrencyByMemory()
{
    QFETCH(int, gb);
    QFETCH(int, n);
    QCOMPARE(TextWorker::maxConcurrentFor(gb), n);
}

void TestTextWorker::memoryOfTheMachine_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<int>("gb");
    QTest::addColumn<int>("n");
    // What the kernel reports for machines of 16, 32 and 48 GB.
    QTest::newRow("16 GB") << QByteArray("MemTotal:       16303412 kB\nMemFree:  1 kB\n") << 16 << 4;
    QTest::newRow("32 GB") << QByteArray("MemTotal:       32734604 kB\n") << 32 << 8;
    QTest::newRow("48 GB") << QByteArray("MemFree: 5 kB\nMemTotal:       49288792 kB\n") << 48 << 16;
    QTest::newRow("8 GB") << QByteArray("MemTotal:        8039756 kB\n") << 8 << 2;
    QTest::newRow("unreadable") << QByteArray("MemTotal: viel\n") << 0 << 2;
}

void TestTextWorker::memoryOfTheMachine()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(int, gb);
    QFETCH(int, n);
    QCOMPARE(TextWorker::memoryGBOf(meminfo), gb);
    QCOMPARE(TextWorker::maxConcurrentFor(TextWorker::memoryGBOf(meminfo)), n);
}

// The script reads its port from sys.argv[3], which is the value after "--port" when it is run as
// "omlx serve --port N".
void TestTextWorker::staleCheckLeavesOtherProgramsAlone()
{
    // Another web server, and an engine server of the same program that the
    // user started from elsewhere: neither is ours, both keep running.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString program = elsewhere.filePath(QStringLiteral("omlx"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("import http.server, sys\n"
                 "http.server.HTTPServer(('127.0.0.1', int(sys.argv[3])), http.server.BaseHTTPRequestHandler).serve_forever()\n");
    script.close();
    const QList<QStringList> others{
        {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(m_port), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")},
        {program, QStringLiteral("serve"), QStringLiteral("--port"), QString::number(m_port)}};
    // Each listener must survive EngineProcesses::end for 300 ms. It is then killed, and the test
    // waits until the port is free so that the next listener can bind it.
    for (const QStringList &arguments : others) {
        QProcess other;
        other.start(QStringLiteral("python3"), arguments);
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTools::listeningOnPort(m_port, true).isEmpty(), 5000);
        QCoro::waitFor(EngineProcesses::end(EngineProcesses::Program::text));
        QVERIFY(!other.waitForFinished(300));
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(ProcessTools::listeningOnPort(m_port, true).isEmpty(), 5000);
    }
}

TESSRO_TEST_MAIN(TestTextWorker)
} // namespace tst_TextWorker
