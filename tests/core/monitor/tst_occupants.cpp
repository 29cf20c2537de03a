/*
 * Checks which loaded models SystemMonitor reports through gatherOccupants and sample. init builds
 * a fresh TestEnv, a MonitorFixture and a FakeEngineServer answering for the audio service, and
 * cleanup deletes them, so no settings or fake answers leak between tests. The engines setting
 * seeded in TestEnv decides which ps endpoints are asked. A shell script written at a fixed path
 * under the test root answers as `lms` and appends its pid and arguments to a record file, which
 * the tests read back to count calls. Results are compared as "engine|name|bytes" strings, in the
 * order gatherOccupants returns them.
 */
#include "FakeEngineServer.h"
#include "MonitorFixture.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "TestEnv.h"

#include "core/engines/image/FluxWorker.h"
#include "core/monitor/SystemMonitor.h"
#include "core/service/JobStore.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTest>
#include "TestPrograms.h"

namespace tst_occupants {

using json = nlohmann::ordered_json;
using Occupant = SystemMonitor::Occupant;

namespace {

// What a list of occupants reads as: "engine|name|bytes" per entry.
QStringList described(const QList<Occupant> &list)
{
    QStringList out;
    for (const Occupant &o : list)
        out.append(QStringLiteral("%1|%2|%3").arg(o.engine, o.name).arg(qint64(o.bytes)));
    return out;
}

json ollama(const QString &id, const QString &name, const QString &baseURL)
{
    // One engines-setting entry of kind "ollama"; baseURL is stored exactly as given, so tests can
    // append slashes or a folder to it.
    return {{"id", id.toStdString()}, {"name", name.toStdString()}, {"kind", "ollama"}, {"baseURL", baseURL.toStdString()}};
}

}  // namespace

class TestOccupants : public QObject {
    Q_OBJECT
private:
    // Created anew in init and deleted in cleanup, so each test starts from freshly seeded
    // settings and a fresh audio fake.
    TestEnv *m_env = nullptr;
    MonitorFixture *m_fx = nullptr;
    FakeEngineServer *m_audio = nullptr;

    // options() hands this path to the monitor as lmsPath, so the script written here is what gets
    // run.
    QString lmsPath() const { return m_env->root() + QStringLiteral("/home/.lmstudio/bin/lms"); }
    // Every run of the script appends one line here; lmsCalls reads it back.
    QString lmsRecord() const { return m_env->root() + QStringLiteral("/lms-calls"); }

    // A recording fake `lms`: appends its arguments and pid, then runs `body`.
    void writeLms(const QByteArray &body)
    {
        // The test root is new for each test, so the folder must be made before the script can be
        // written.
        QDir().mkpath(QFileInfo(lmsPath()).path());
        QFile file(lmsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first script line records "$$ $*", the shell's pid and then its arguments, so a call
        // reads like "1234 ps --json". body is appended as it stands, so any single quote it holds
        // must be balanced.
        file.write("#!/bin/sh\necho \"$$ $*\" >> '" + lmsRecord().toUtf8() + "'\n" + body + "\n");
        file.close();
        // Without the owner-execute bit the monitor could not run the script.
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    QStringList lmsCalls() const
    {
        QFile file(lmsRecord());
        // No record file means the script never ran, which reads as zero calls.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Whatever is stored here is the engine list gatherOccupants walks when it asks ps endpoints.
    void seedEngines(const json &engines) { m_env->seedSettings({{"engines", TestEnv::jsonListValue(engines)}}); }

    SystemMonitor::Options options() const
    {
        // Starts from the fixture's options and points lms and the audio service at this test's
        // fakes; tests that need a different bound copy the result and edit it.
        SystemMonitor::Options o = m_fx->options();
        o.lmsPath = lmsPath();
        o.audioServiceURL = m_audio->baseUrl();
        return o;
    }

    // QCoro::waitFor keeps the event loop running while it blocks, so the fake servers can answer
    // during the gather.
    QList<Occupant> gather(const SystemMonitor::Options &o) { return QCoro::waitFor(SystemMonitor::gatherOccupants(o)); }

private slots:
    void init()
    {
        m_env = new TestEnv;
        m_fx = new MonitorFixture;
        m_audio = new FakeEngineServer;
        QVERIFY(m_audio->listen());
        FakeEngineServer::Answer silent;
        silent.dropConnection = true;  // no audio service unless a test sets one
        m_audio->setFallback(silent);
        // Only a cloud engine is listed, so by default no ps endpoint is asked; tests that need
        // ollama engines reseed.
        seedEngines(json::array({{{"id", "remote"}, {"name", "Remote"}, {"kind", "cloud"}, {"baseURL", "https://example.invalid"}}}));
    }
    void cleanup()
    {
        delete m_audio;
        delete m_fx;
        delete m_env;
    }

    void nothingRunning()
    {
        // No lms script, no ollama engine and a dropped audio connection together leave nothing to
        // report.
        QCOMPARE(described(gather(options())), QStringList{});
    }

    void lmStudio_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("expected");
        // With only modelKey, the key becomes the name.
        QTest::newRow("model key only") << QByteArray("[{\"modelKey\":\"qwen3-8b\",\"sizeBytes\":3}]")
                                        << QStringList{"LM Studio|qwen3-8b|3"};
        // displayName is preferred over modelKey; an entry with neither gets "?", and a sizeBytes
        // that is not a number counts as 0.
        QTest::newRow("display name wins, nameless is ?")
            << QByteArray("[{\"displayName\":\"Qwen 3\",\"modelKey\":\"q\",\"sizeBytes\":5000000000},{\"sizeBytes\":\"big\"}]")
            << QStringList{"LM Studio|Qwen 3|5000000000", "LM Studio|?|0"};
        // A top-level object, or an array holding any non-object, yields no entries at all rather
        // than a partial list.
        QTest::newRow("object, not an array") << QByteArray("{}") << QStringList{};
        QTest::newRow("array with a non-object") << QByteArray("[{\"modelKey\":\"a\",\"sizeBytes\":1}, 3]") << QStringList{};
        QTest::newRow("not JSON") << QByteArray("No models are loaded") << QStringList{};
    }
    void lmStudio()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, expected);
        writeLms("printf '%s' '" + output + "'\nexit 1");  // any exit status is read
        QCOMPARE(described(gather(options())), expected);
        const QStringList calls = lmsCalls();
        QCOMPARE(calls.size(), 1);
        // The arguments follow the pid on the recorded line, so the ending alone identifies the
        // call.
        QVERIFY(calls.first().endsWith(QStringLiteral(" ps --json")));
    }

    void lmsRunsWithTheSystemFoldersFirstOnPath()
    {
        // Whatever PATH Tessro was given, the tool sees the system folders first.
        const QByteArray path = qgetenv("PATH");
        // The monitor puts /usr/bin:/bin:/usr/sbin:/sbin before the inherited PATH; a made-up PATH
        // makes the expected line exact.
        qputenv("PATH", "/nowhere/bin");
        writeLms("echo \"PATH=$PATH\" >> '" + lmsRecord().toUtf8() + "'\nprintf '[{\"modelKey\":\"m\",\"sizeBytes\":1}]'");
        const QStringList seen = described(gather(options()));
        // Restored before the checks, so a failing QCOMPARE cannot leave later tests running with
        // the made-up PATH.
        qputenv("PATH", path);
        QCOMPARE(seen, QStringList{"LM Studio|m|1"});
        QCOMPARE(lmsCalls().filter(QStringLiteral("PATH=")), QStringList{"PATH=/usr/bin:/bin:/usr/sbin:/sbin:/nowhere/bin"});
    }

    void hungLmsEndedAfterBound()
    {
        // lms never ends by itself: the gathering returns only by its bound.
        writeLms("printf '[{\"modelKey\":\"late\",\"sizeBytes\":1}]'\nexec sleep infinity");
        SystemMonitor::Options o = options();
        // A short bound keeps the test quick; gather must give up after it.
        o.lmsTimeoutMs = 300;
        QCOMPARE(described(gather(o)), QStringList{});  // its output so far counts for nothing
        const QStringList calls = lmsCalls();
        QCOMPARE(calls.size(), 1);
        // The pid is the first field the script recorded; exec keeps that pid for sleep, so it
        // names the process to watch.
        const qint64 pid = calls.first().section(u' ', 0, 0).toLongLong();
        // The process must be gone, or a zombie with an empty cmdline, within 3 s, which shows the
        // monitor ended it rather than leaving it running.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(pid))
                                     || QFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).size() == 0, 3000);
    }

    void ollamaEngines()
    {
        FakeEngineServer one, two;
        QVERIFY(one.listen());
        QVERIFY(two.listen());
        // A 500 with a body is read like any answer.
        one.setAnswer("GET", "/api/ps", FakeEngineServer::Answer::json({{"models", {{{"name", "llama3:8b"}, {"size", 6000000000}}}}}, 500));
        // Server two answers only at "//api/ps", the path that a base address ending in "//" leads
        // to.
        two.setAnswer("GET", "//api/ps", FakeEngineServer::Answer::json({{"models", {{{"size", 7000000000}}, {{"name", "tiny"}}}}}));
        // The lmStudio-kind entry shares server one's address but is not asked over HTTP, and the
        // address containing a space yields nothing without stopping the other engines.
        seedEngines(json::array({ollama("ollama", "Ollama", one.baseUrl() + "/"),
                                 json{{"id", "lms"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", one.baseUrl().toStdString()}},
                                 ollama("ollama-2", "Ollama im Keller", two.baseUrl() + "//"),
                                 ollama("broken", "Kaputt", "http://exa mple/")}));
        // Sorted by size, largest first: 7000000000, then 6000000000, then 0, although the
        // first-listed engine's model is not first. A nameless model becomes "?" and a missing
        // size 0.
        QCOMPARE(described(gather(options())),
                 (QStringList{"Ollama im Keller|?|7000000000", "Ollama|llama3:8b|6000000000", "Ollama im Keller|tiny|0"}));
        QCOMPARE(one.requestsTo("/api/ps").size(), 1);  // one trailing slash removed
        QCOMPARE(two.requestsTo("//api/ps").size(), 1);  // of two, only the last
        QCOMPARE(one.requests().size(), 1);
        // No authorization header goes to a ps endpoint.
        QVERIFY(!one.requests().first().hasHeader("authorization"));
    }

    // Of the stored address only one trailing slash goes, then "/api/ps"
    // follows, and the path is asked for as it stands.
    void ollamaAddress_data()
    {
        QTest::addColumn<QString>("tail");  // after the fake's "http://127.0.0.1:<port>"
        QTest::addColumn<QByteArray>("asked");
        QTest::newRow("none") << QString() << QByteArray("/api/ps");
        QTest::newRow("one slash") << QStringLiteral("/") << QByteArray("/api/ps");
        QTest::newRow("two slashes") << QStringLiteral("//") << QByteArray("//api/ps");
        QTest::newRow("three slashes") << QStringLiteral("///") << QByteArray("///api/ps");
        QTest::newRow("a folder") << QStringLiteral("/ollama") << QByteArray("/ollama/api/ps");
        QTest::newRow("a folder, two slashes") << QStringLiteral("/ollama//") << QByteArray("/ollama//api/ps");
    }
    void ollamaAddress()
    {
        QFETCH(QString, tail);
        QFETCH(QByteArray, asked);
        FakeEngineServer server;
        QVERIFY(server.listen());
        // Only the expected target is answered, so a wrongly built path would change both the
        // result and the recorded target.
        server.setAnswer("GET", asked, FakeEngineServer::Answer::json({{"models", {{{"name", "m"}, {"size", 9}}}}}));
        seedEngines(json::array({ollama("o", "O", server.baseUrl() + tail)}));
        QCOMPARE(described(gather(options())), QStringList{"O|m|9"});
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, asked);
        QVERIFY(!server.requests().first().hasHeader("authorization"));
        QVERIFY(!server.requests().first().hasHeader("x-tessro-via"));
    }

    void ollamaBadAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("no models") << QByteArray("{\"data\":[]}");
        QTest::newRow("models not objects") << QByteArray("{\"models\":[1]}");
        // The padding alone is maxAnswerBytes long, so the whole body is surely over the limit
        // even though it is valid JSON.
        QTest::newRow("oversized") << QByteArray("{\"models\":[{\"name\":\"x\",\"size\":1}],\"pad\":\"")
                                          + QByteArray(SystemMonitor::maxAnswerBytes, 'a') + QByteArray("\"}");
    }
    void ollamaBadAnswers()
    {
        QFETCH(QByteArray, body);
        FakeEngineServer bad, good;
        QVERIFY(bad.listen());
        QVERIFY(good.listen());
        bad.setAnswer("GET", "/api/ps", FakeEngineServer::Answer::text(200, body, "application/json"));
        good.setAnswer("GET", "/api/ps", FakeEngineServer::Answer::json({{"models", {{{"name", "m"}, {"size", 9}}}}}));
        // A bad answer from the first engine must not drop the models of the engine listed after
        // it.
        seedEngines(json::array({ollama("a", "A", bad.baseUrl()), ollama("b", "B", good.baseUrl())}));
        QCOMPARE(described(gather(options())), QStringList{"B|m|9"});
    }

    void fluxProgram_data()
    {
        QTest::addColumn<int>("activeMB");
        QTest::addColumn<QStringList>("expected");
        // 47 MiB is reported as nothing; 48 MiB is reported as 48 × 1048576 = 50331648 bytes.
        QTest::newRow("47 MiB holds nothing") << 47 << QStringList{};
        QTest::newRow("48 MiB") << 48 << QStringList{"FLUX.2|Bildmodell|50331648"};
    }
    void fluxProgram()
    {
        QFETCH(int, activeMB);
        QFETCH(QStringList, expected);
        FakeEngineServer program;
        QVERIFY(program.listen());
        program.setAnswer("GET", "/health", FakeEngineServer::Answer::json({{"active_mb", activeMB}, {"cache_mb", 1}, {"peak_mb", 2}}));
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        // The worker's port points at the fake /health endpoint, whose active_mb is what gets
        // reported.
        auto *flux = new FluxWorker(&store);
        flux->setPort(program.port());
        // A sleep child gives the worker a started process for the gather to see.
        auto *running = new QProcess;
        running->start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(running->waitForStarted());
        flux->setProcess(running);
        SystemMonitor::Options withFlux = options();
        withFlux.flux = flux;
        QCOMPARE(described(gather(withFlux)), expected);
        // Stopped before store, pieces and program leave scope at the end of the function.
        flux->stop();
    }

    void audioService_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        // Even at active_mb 0 the service is listed, named "Audiodienst" when nothing is loaded.
        QTest::newRow("idle") << QByteArray("{\"active_mb\":0}") << QStringList{"mlx-audio|Audiodienst|0"};
        // An empty loaded map keeps the default name; 2 MiB is 2 × 1048576 = 2097152 bytes.
        QTest::newRow("empty map") << QByteArray("{\"active_mb\":2,\"loaded\":{}}") << QStringList{"mlx-audio|Audiodienst|2097152"};
        // A known id is shortened to its label and an unknown one kept whole, joined with ", ";
        // 1024 MiB is 1073741824 bytes.
        QTest::newRow("labels and unknown id")
            << QByteArray("{\"active_mb\":1024,\"loaded\":{\"tts\":\"mlx-community/OmniVoice-bfloat16\",\"stt\":\"someone/unknown-asr\"}}")
            << QStringList{"mlx-audio|OmniVoice, someone/unknown-asr|1073741824"};
        // A non-string value in loaded falls back to the default name.
        QTest::newRow("map with a number") << QByteArray("{\"active_mb\":1,\"loaded\":{\"tts\":3}}") << QStringList{"mlx-audio|Audiodienst|1048576"};
        QTest::newRow("not an object") << QByteArray("[1]") << QStringList{};
        QTest::newRow("oversized") << QByteArray("{\"active_mb\":1,\"pad\":\"") + QByteArray(SystemMonitor::maxAnswerBytes, 'a') + "\"}"
                                   << QStringList{};
    }
    void audioService()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // A 503 status carrying a body is still read as an answer.
        m_audio->setAnswer("GET", "/health", FakeEngineServer::Answer::text(503, body, "application/json"));
        QCOMPARE(described(gather(options())), expected);
        QCOMPARE(m_audio->requestsTo("/health").size(), 1);
    }

    void tiesKeepGatheringOrder()
    {
        writeLms("printf '[{\"modelKey\":\"lm\",\"sizeBytes\":1000}]'");
        FakeEngineServer server;
        QVERIFY(server.listen());
        server.setAnswer("GET", "/api/ps", FakeEngineServer::Answer::json({{"models", {{{"name", "ol"}, {"size", 1000}}}}}));
        seedEngines(json::array({ollama("ollama", "Ollama", server.baseUrl())}));
        m_audio->setAnswer("GET", "/health", FakeEngineServer::Answer::json({{"active_mb", 0}}));
        const QList<Occupant> list = gather(options());
        // lm and ol both have 1000 bytes and audio has 0; the tie keeps gathering order, with lms
        // before the ollama engines.
        QCOMPARE(described(list), (QStringList{"LM Studio|lm|1000", "Ollama|ol|1000", "mlx-audio|Audiodienst|0"}));
        // Each occupant carries its own non-null id, even when the sizes tie.
        QVERIFY(list[0].id != list[1].id && !list[0].id.isNull());
    }

    void overdueRefreshSkipped()
    {
        // The script never returns, so the first refresh stays open until the 1500 ms bound.
        writeLms("exec sleep 60");
        SystemMonitor::Options o = options();
        o.lmsTimeoutMs = 1500;
        m_audio->setAnswer("GET", "/health", FakeEngineServer::Answer::json({{"active_mb", 0}}));
        SystemMonitor monitor(o);
        for (int i = 0; i < 6; ++i)
            monitor.sample();  // tick 5 falls due while the first refresh waits on lms
        // Tick 5 falls due while a refresh is running and is dropped rather than started alongside
        // it.
        QCOMPARE(monitor.refreshCount(), 1);
        QVERIFY(monitor.isRefreshing());
        // Nothing is published while the refresh is still running.
        QVERIFY(monitor.occupants().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRefreshing(), 8000);
        // Published once, complete.
        QCOMPARE(described(monitor.occupants()), QStringList{"mlx-audio|Audiodienst|0"});
        // The dropped tick did not start a second lms run.
        QCOMPARE(lmsCalls().size(), 1);
        for (int i = 6; i < 11; ++i)
            monitor.sample();
        QCOMPARE(monitor.refreshCount(), 2);  // tick 10 refreshes again
    }
};

TESSRO_TEST_GUILESS_MAIN(TestOccupants)
} // namespace tst_occupants
#include "tst_occupants.moc"
