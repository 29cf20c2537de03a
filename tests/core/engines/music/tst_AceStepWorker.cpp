// The ACE-Step worker: the server's start against the recording fake program,
// the submit body, the polling and the result file against a scripted server.
#include "FakeEngineServer.h"
#include "FakeEngines.h"
#include "TaskFailure.h"
#include "TestFiles.h"
#include "TestEnv.h"
#include "core/engines/EngineProcesses.h"
#include "core/engines/music/AceStepWorker.h"
#include "core/installs/MusicInstall.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_AceStepWorker {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;

namespace {

// Stops the worker and blocks until the music server program has ended, so no process carries over
// into the next test.
void stop(AceStepWorker &worker)
{
    worker.stop();
    QCoro::waitFor(EngineProcesses::end(EngineProcesses::Program::musicServer));
}

// A server whose process only sleeps; its routes are answered by `server`.
struct Scripted {
    TestEnv env;
    FakeEngineServer server;
    AceStepWorker worker;
    QString output = env.root() + QStringLiteral("/Musik/Version 1.mp3");
    // Counts /query_result calls; the handler uses it to pick the answer.
    int queries = 0;
    QList<Answer> results;  // answers of /query_result in turn; the last one repeats

    Scripted()
    {
        // A python that exits at once and an acestep-api that sleeps 30 s give the worker a
        // process to run, while `server` answers every route on the port set below.
        const QString bin = MusicInstall::aceStepFolder() + QStringLiteral("/.venv/bin/");
        writeExecutable(bin + QStringLiteral("python"), "#!/bin/sh\nexit 0\n");
        writeExecutable(bin + QStringLiteral("acestep-api"), "#!/bin/sh\nexec sleep 30\n");
        // QVERIFY returns on failure, here only from the lambda, so construction goes on either
        // way.
        [&] { QVERIFY(server.listen()); }();
        worker.setPort(server.port());
        // Polling every 20 ms keeps the cases that poll several times quick.
        worker.setPollIntervalMs(20);
        server.setAnswer("GET", "/health", Answer::json(json::object()));
        server.setAnswer("POST", "/release_task", Answer::json({{"data", {{"task_id", "t-7"}}}}));
        // Picks results[min(queries, size) - 1]: with two answers, queries 1, 2 and 3 get answers
        // 0, 1 and 1, so the last repeats. results must hold at least one answer before the first
        // query.
        server.setHandler("POST", "/query_result", [this](const FakeEngineServer::Request &) {
            ++queries;
            return results.at(std::min<qsizetype>(queries, results.size()) - 1);
        });
        // The body the result file is expected to hold when fetched.
        server.setAnswer("GET", "/v1/audio", Answer::text(200, "ID3 musik", "audio/mpeg"));
    }
    ~Scripted() { stop(worker); }

    // Builds {"data":[task]} with the given status; a null resultText leaves out the "result" key,
    // as in the "result missing" case.
    static Answer result(const json &status, const json &resultText)
    {
        json task{{"status", status}};
        if (!resultText.is_null())
            task["result"] = resultText;
        return Answer::json({{"data", {task}}});
    }
    // The result is a JSON text inside a string, [{"file": ...}], not a nested array.
    static json fileList(const std::string &file) { return json::array({json{{"file", file}}}).dump(); }

    QString run()
    {
        // Prompt Jazz, no lyrics, 30 s, 8 steps, seed 0, mp3. An empty failure text means success,
        // as the cases below expect.
        return failureOf(worker.generate(QStringLiteral("Jazz"), QString(), 30, 8, 0, QStringLiteral("mp3"),
                                         QUrl::fromLocalFile(output)));
    }
};

} // namespace

class TestAceStepWorker : public QObject {
    Q_OBJECT

private slots:
    void submitBody_data()
    {
        QTest::addColumn<QString>("lyrics");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("steps");
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("sentLyrics");
        QTest::addColumn<double>("sentSeconds");
        QTest::addColumn<qint64>("sentSteps");
        QTest::addColumn<quint64>("sentSeed");
        QTest::addColumn<QString>("sentFormat");
        // Blank lyrics become [Instrumental]; 5 s rises to 10; 0 steps become 1; uppercase MP3 is
        // sent as wav. The seeds fit seed modulo 2147483647: 2147483647 gives 0.
        QTest::newRow("blank lyrics, short") << " \n \t" << 5.0 << qint64(0) << quint64(2147483647) << "MP3"
                                             << "[Instrumental]" << 10.0 << qint64(1) << quint64(0) << "wav";
        // Lyrics keep their whitespace; 900 s drops to 600 and 25 steps to 20; 2147483648 gives 1.
        QTest::newRow("lyrics kept, long") << "\n La la \n" << 900.0 << qint64(25) << quint64(2147483648ULL) << "opus"
                                           << "\n La la \n" << 600.0 << qint64(20) << quint64(1) << "opus";
        // Values already inside the ranges go out unchanged.
        QTest::newRow("one step") << "x" << 60.0 << qint64(1) << quint64(5) << "flac" << "x" << 60.0 << qint64(1)
                                  << quint64(5) << "flac";
    }
    void submitBody()
    {
        QFETCH(QString, lyrics);
        QFETCH(double, seconds);
        QFETCH(qint64, steps);
        QFETCH(quint64, seed);
        QFETCH(QString, format);
        QFETCH(QString, sentLyrics);
        QFETCH(double, sentSeconds);
        QFETCH(qint64, sentSteps);
        QFETCH(quint64, sentSeed);
        QFETCH(QString, sentFormat);
        // Besides the mapped values, batch_size 1 and use_random_seed false are always expected.
        QCOMPARE(AceStepWorker::submitBody(QStringLiteral("Jazz"), lyrics, seconds, steps, seed, format),
                 (json{{"prompt", "Jazz"},
                       {"lyrics", sentLyrics.toStdString()},
                       {"audio_duration", sentSeconds},
                       {"inference_steps", sentSteps},
                       {"batch_size", 1},
                       {"audio_format", sentFormat.toStdString()},
                       {"use_random_seed", false},
                       {"seed", sentSeed}}));
    }

    void serverStartsFromItsFolder()
    {
        TestEnv env;
        FakeEngines fakes(env);
        fakes.installAceStep();
        QDir().mkpath(QFileInfo(AceStepWorker::logPath()).path());
        QFile old(AceStepWorker::logPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("vom letzten Start\n");
        old.close();
        AceStepWorker worker;
        worker.setTiming({600, 100, 30000, 2000});
        // Two concurrent calls must share one start, as the event count below shows.
        auto first = worker.ensureRunning();
        auto second = worker.ensureRunning();
        QCOMPARE(failureOf(std::move(first)), QString());
        QCOMPARE(failureOf(std::move(second)), QString());
        QCOMPARE(fakes.events(QStringLiteral("ace"), QStringLiteral("start")).size(), 1);
        const json start = fakes.events(QStringLiteral("ace"), QStringLiteral("start")).first();
        QCOMPARE(start["argv"], (json{"--host", "127.0.0.1", "--port", std::to_string(fakes.acePort)}));
        // The server is started in its own folder.
        QCOMPARE(start["cwd"], json(MusicInstall::aceStepFolder().toStdString()));
        const json expected{{"HF_HOME", (env.dataFolder() + "/Models/hf").toStdString()},
                            {"HF_HUB_OFFLINE", "1"},
                            {"HF_HUB_DISABLE_XET", "1"},
                            {"TOKENIZERS_PARALLELISM", "false"},
                            {"ACESTEP_LM_BACKEND", "pt"},  // PyTorch: no MLX on Linux
                            {"ACESTEP_INIT_LLM", "auto"},
                            {"PATH", qgetenv("PATH").toStdString()}};
        // Only the listed keys are checked; PATH must be passed through from the test's
        // environment.
        for (const auto &[key, value] : expected.items())
            QCOMPARE(start["env"][key], json(value));
        QFile log(AceStepWorker::logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("vom letzten Start"));  // emptied at each start

        // A generation with the real protocol: one pending query, then the file.
        const QString output = env.root() + QStringLiteral("/Musik/lied.mp3");
        worker.setPollIntervalMs(50);
        // Resolves to the requested length, 30 s.
        const double seconds = QCoro::waitFor(worker.generate(QStringLiteral("Jazz"), QStringLiteral("La"), 30, 8, 9,
                                                              QStringLiteral("mp3"), QUrl::fromLocalFile(output)));
        QCOMPARE(seconds, 30.0);
        QFile written(output);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The content the fake server delivers for the result file.
        QCOMPARE(written.readAll(), QByteArray("ID3 fake music"));
        QCOMPARE(fakes.requests(QStringLiteral("ace"), QStringLiteral("/query_result")).size(), 2);
        // The task id comes from the fake's /release_task answer.
        QCOMPARE(fakes.requests(QStringLiteral("ace"), QStringLiteral("/query_result")).first()["body"],
                 (json{{"task_id_list", {"task-1"}}}));
        stop(worker);
        // Stopping the worker must send SIGTERM to the server program.
        QVERIFY(fakes.waitForEvents(QStringLiteral("ace"), QStringLiteral("sigterm"), 1));
    }

    void startFailures()
    {
        TestEnv env;
        FakeEngines fakes(env);
        AceStepWorker worker;
        worker.setTiming({3, 50, 30000, 1000});
        // Nothing is installed yet, so ensureRunning fails without starting anything.
        QCOMPARE(failureOf(worker.ensureRunning()), QStringLiteral("ACE-Step ist nicht installiert (Seite „Engines“)."));
        fakes.installAceStep();
        fakes.setBehaviour({{"ace.exit", 1}});
        // Checks enough to see the program end even when it starts slowly on a loaded machine.
        worker.setTiming({6000, 50, 30000, 1000});
        // The failure points to the log file.
        QCOMPARE(failureOf(worker.ensureRunning()), QStringLiteral("ACE-Step startet nicht. Siehe ") + AceStepWorker::logPath());
        // The silent program is given up on only once it runs far enough to note the SIGTERM:
        // one while the interpreter still loads would end it unrecorded.
        fakes.setBehaviour({{"ace.silent", true}});
        worker.setTiming({6000, 50, 30000, 1000});
        auto silent = worker.ensureRunning();
        // Waits for the second start event; the first came from the exit-1 run above.
        QVERIFY(fakes.waitForEvents(QStringLiteral("ace"), QStringLiteral("start"), 2, 60000));
        worker.setTiming({3, 50, 30000, 1000});
        // The text names 2 minutes even though the timing was shortened.
        QCOMPARE(failureOf(std::move(silent)), QStringLiteral("ACE-Step antwortet nach 2 Minuten nicht."));
        QVERIFY(fakes.waitForEvents(QStringLiteral("ace"), QStringLiteral("sigterm"), 1));
    }

    void results()
    {
        const QString noFile = QStringLiteral("ACE-Step hat keine Datei geliefert.");
        const QString longError(1000, u'x');
        // Per case: the /query_result answers in turn, the failure expected and how many queries
        // were made. A status given as text, a non-JSON body, empty data and status 0 all keep
        // polling; status 1 finishes, 2 and 3 fail. A raw tab and carriage return inside the JSON
        // still parse. An error text of 1000 characters is cut to 299 plus an ellipsis. Finished
        // results without a file the worker fetches end as noFile.
        const struct {
            const char *name;
            QList<Answer> answers;
            QString failure;
            int queries;
        } cases[] = {
            {"status as text keeps polling",
             {Scripted::result("1", Scripted::fileList("/v1/audio?a")), Scripted::result(1, Scripted::fileList("/v1/audio?a"))},
             QString(), 2},
            {"no usable data keeps polling",
             {Answer::text(200, "kaputt"), Answer::json({{"data", json::array()}}), Scripted::result(0, "[]"),
              Scripted::result(1, Scripted::fileList("/v1/audio?a"))},
             QString(), 4},
            {"raw tab and carriage return in the answer",
             {Answer::text(200, "{\"data\":[{\"status\":1,\"result\":\"[{\\\"file\\\":\\\"/v1/audio?\ta\r\\\"}]\"}]}")},
             QString(), 1},
            {"finished without a file", {Scripted::result(1, "[]")}, noFile, 1},
            {"finished, result missing", {Scripted::result(1, nullptr)}, noFile, 1},
            {"failed with a long text", {Scripted::result(2, json::array({json{{"error", longError.toStdString()}}}).dump())},
             QStringLiteral("ACE-Step: ") + longError.left(299) + QChar(0x2026), 1},
            {"failed without a text", {Scripted::result(3, "[]")}, QStringLiteral("ACE-Step: unbekannter Fehler"), 1},
            {"a file elsewhere", {Scripted::result(1, Scripted::fileList("@example.org/x.mp3"))}, noFile, 1},
            {"a file on another port", {Scripted::result(1, Scripted::fileList(":1/x.mp3"))}, noFile, 1},
            {"the file is missing", {Scripted::result(1, Scripted::fileList("/fehlt"))}, noFile, 1},
        };
        for (const auto &c : cases) {
            // A fresh Scripted for each case, so queries, output and the server's answers start
            // anew.
            Scripted s;
            s.results = c.answers;
            QCOMPARE(s.run(), c.failure);
            QCOMPARE(s.queries, c.queries);
            // The output file must exist exactly when the run succeeds.
            QCOMPARE(QFile::exists(s.output), c.failure.isEmpty());
        }

        Scripted s;
        // An answer with "id" but no "task_id" counts as not accepted.
        s.server.setAnswer("POST", "/release_task", Answer::json({{"data", {{"id", "t-7"}}}}));
        QCOMPARE(s.run(), QStringLiteral("ACE-Step hat den Auftrag nicht angenommen."));
        s.server.setAnswer("POST", "/release_task", Answer::json({{"data", {{"task_id", "t-7"}}}}));
        s.results = {Scripted::result(1, Scripted::fileList("/v1/audio?a"))};
        // An empty body at the file address is treated as no file.
        s.server.setAnswer("GET", "/v1/audio", Answer::text(200, ""));
        QCOMPARE(s.run(), noFile);  // an empty answer is no file
        // The submitted body still carries the prompt.
        QCOMPARE(s.server.requestsTo("/release_task").last().json()["prompt"], json("Jazz"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestAceStepWorker)
} // namespace tst_AceStepWorker
#include "tst_AceStepWorker.moc"
