// The FLUX worker against the recording fake program: its start (command line,
// environment, one start for two callers, failures), the generation body and
// stream, the reference checks, and a busy program that is not started over.
#include "FakeEngines.h"
#include "TaskFailure.h"
#include "TestEnv.h"
#include "core/engines/EngineProcesses.h"
#include "core/config/ModelCatalog.h"
#include "core/engines/image/FluxWorker.h"
#include "core/service/Job.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_FluxWorker {

using json = nlohmann::ordered_json;

namespace {

// Base job for every generation here: prompt, 512 by 768, four steps, guidance 1.1. Tests copy it
// and vary seed, references and model. Without a model set here, the first generation's body still
// names flux.2-klein-4b.
Job imageJob()
{
    Job job;
    job.prompt = QStringLiteral("ein Leuchtturm im Nebel");
    job.width = 512;
    job.height = 768;
    job.steps = 4;
    job.guidance = 1.1f;
    return job;
}

// Members are built in declaration order, so env exists before fakes, models and output read
// env.root(); moving env below them would build those paths from an unbuilt TestEnv.
struct Flux {
    TestEnv env;
    FakeEngines fakes{env};
    FluxWorker worker;
    QString models = env.root() + QStringLiteral("/Modelle");
    // The space in "Version 1.png" runs through QUrl::fromLocalFile; the request body must still
    // carry the plain local path.
    QString output = env.root() + QStringLiteral("/Bilder/Version 1.png");
    // Each (step, total) pair the worker reports, in order of arrival; tests clear it between
    // runs.
    QList<std::pair<qint64, qint64>> progress;

    Flux()
    {
        // The fake program must be in place before any start; startFailures removes it again for
        // its "missing" row.
        fakes.installFlux();
        // Every fixture starts from this timing; startFailures and busyProgramIsNotStartedOver
        // change it.
        worker.setTiming({600, 100, 30000, 2000});
    }
    ~Flux()
    {
        // Blocks until the image program has ended, so no program started here outlives the
        // fixture into the next test.
        worker.stop();
        QCoro::waitFor(EngineProcesses::end(EngineProcesses::Program::image));
    }
    QCoro::Task<void> generate(const Job &job)
    {
        // Sends the job with the fixture's output and models folder; the callback only appends to
        // progress, so tests compare the whole list afterwards.
        return worker.generate(job, QUrl::fromLocalFile(output), models,
                               [this](qint64 step, qint64 total) { progress.append({step, total}); });
    }
};

} // namespace

class TestFluxWorker : public QObject {
    Q_OBJECT

private slots:
    // Both ensureRunning calls are made before either is awaited, so the second, with another
    // folder, joins the start already under way.
    void startsOnceAndGenerates()
    {
        Flux f;
        auto first = f.worker.ensureRunning(f.models);
        auto second = f.worker.ensureRunning(QStringLiteral("/anderer/Ordner"));
        QCOMPARE(failureOf(std::move(first)), QString());
        QCOMPARE(failureOf(std::move(second)), QString());
        const QList<json> starts = f.fakes.events(QStringLiteral("flux"), QStringLiteral("start"));
        // A single start, and its argv names f.models, so the second caller's folder is never
        // used.
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0]["program"], json(fluxExecutablePath().toStdString()));
        // The port is the one the fake listens on; the models folder is passed as given.
        QCOMPARE(starts[0]["argv"], (json{"--port", std::to_string(f.fakes.fluxPort), "--models", f.models.toStdString()}));
        QCOMPARE(starts[0]["env"]["HF_HUB_OFFLINE"], json("1"));
        // The log exists once the start has finished.
        QVERIFY(QFile::exists(FluxWorker::logPath()));

        Job job = imageJob();
        // A seed of 0 is still sent; only an empty optional drops the key (see the second
        // generation).
        job.seed = 0;
        // Three references is the most accepted; streamsAndRefusals sends four and is refused.
        job.references = QStringList{QStringLiteral("/v/1.png"), QStringLiteral("/v/2.jpg"), QStringLiteral("/v/3.png")};
        QCOMPARE(failureOf(f.generate(job)), QString());
        // Every step line of the fake's stream reaches the callback, in order.
        QCOMPARE(f.progress, (QList<std::pair<qint64, qint64>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
        QVERIFY(QFileInfo(f.output).size() > 0);
        const json body = f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/generate")).last()["body"];
        QCOMPARE(body, (json{{"prompt", "ein Leuchtturm im Nebel"},
                             {"width", 512},
                             {"height", 768},
                             {"steps", 4},
                             {"guidance", 1.1},
                             {"model", "flux.2-klein-4b"},
                             {"output", f.output.toStdString()},
                             {"seed", 0},
                             {"references", {"/v/1.png", "/v/2.jpg", "/v/3.png"}}}));
        // The generation reused the running program instead of starting another.
        QCOMPARE(f.fakes.events(QStringLiteral("flux"), QStringLiteral("start")).size(), 1);  // kept running

        // No seed, no references: neither key, and no features check.
        job.seed.reset();
        job.references = QStringList();
        job.model = QStringLiteral("flux.2-dev");
        const int healthChecks = f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/health")).size();
        QCOMPARE(failureOf(f.generate(job)), QString());
        const json plain = f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/generate")).last()["body"];
        QVERIFY(!plain.contains("seed") && !plain.contains("references"));
        QCOMPARE(plain["model"], json("flux.2-dev"));
        QCOMPARE(f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/health")).size(), healthChecks + 1);
        // The health values are those the fake program reports, passed through unchanged.
        QCOMPARE(QCoro::waitFor(f.worker.health()), (FluxWorker::Health{1200, 300, 4100}));
    }

    void streamsAndRefusals()
    {
        Flux f;
        QCOMPARE(failureOf(f.worker.ensureRunning(f.models)), QString());
        const QString endedText = QStringLiteral("FLUX.2 hat die Verbindung ohne Bild beendet. Siehe ") + FluxWorker::logPath();
        // Per case: the fake's stream or status, the progress expected and the failure text. A
        // non-JSON line is skipped; a step given as text is no progress; a stream that ends
        // without done true, or with done false, fails with endedText; an error field ends the run
        // with its text after that line's progress; an HTTP status fails before any progress.
        const struct {
            json behaviour;
            QList<std::pair<qint64, qint64>> progress;
            QString failure;
        } cases[] = {
            {{{"flux.lines", {R"({"step":3,"total":4})", "kein json", R"({"done":true})"}}}, {{3, 4}}, QString()},
            {{{"flux.lines", {R"({"step":"3","total":4})", R"({"done":false})"}}}, {}, endedText},
            {{{"flux.lines", {R"({"step":1,"total":2})", R"({"step":2,"total":2})"}}}, {{1, 2}, {2, 2}}, endedText},
            {{{"flux.lines", {R"({"step":1,"total":2,"error":"Speicher voll"})"}}}, {{1, 2}}, QStringLiteral("Speicher voll")},
            {{{"flux.status", 503}}, {}, QStringLiteral("FLUX.2 meldet Status 503.")},
        };
        for (const auto &c : cases) {
            f.fakes.setBehaviour(c.behaviour);
            f.progress.clear();
            QCOMPARE(failureOf(f.generate(imageJob())), c.failure);
            QCOMPARE(f.progress, c.progress);
        }

        const int sent = f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/generate")).size();
        Job job = imageJob();
        job.references = QStringList{"a", "b", "c", "d"};
        // The message names the limit, 3, and the count received, 4.
        QCOMPARE(failureOf(f.generate(job)), QStringLiteral("FLUX.2 nimmt höchstens 3 Vorlagen (erhalten: 4)."));
        // An empty features list means the running program takes no references, so even one
        // reference is refused.
        f.fakes.setBehaviour({{"flux.features", json::array()}});
        job.references = QStringList{"a"};
        QCOMPARE(failureOf(f.generate(job)),
                 QStringLiteral("Diese Fassung von Tessro FLUX nimmt keine Vorlagen an. Auf der Seite „Engines“ FLUX.2 "
                                "aktualisieren."));
        QCOMPARE(f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/generate")).size(), sent);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("behaviour");  // "missing": no program at all
        QTest::addColumn<QString>("expected");
        QTest::newRow("not installed")
            << "missing"
            << "Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem anderen Rechner: auf der "
               "Seite „Engines“ mit „Engine hinzufügen“ eintragen.";
        QTest::newRow("exits with 1") << R"({"flux.exit": 1})"
                                      << "FLUX.2 startet nicht: Prozess beendet (Status 1). Siehe %1";
        QTest::newRow("never answers") << R"({"flux.silent": true})" << "FLUX.2 startet nicht: keine Antwort nach 15 s";
    }
    void startFailures()
    {
        QFETCH(QString, behaviour);
        QFETCH(QString, expected);
        Flux f;
        if (behaviour == u"missing")
            QFile::remove(fluxExecutablePath());
        else
            f.fakes.setBehaviour(json::parse(behaviour.toStdString()));
        // Checks enough to see a program end (or get far enough to be ended) on a loaded machine.
        f.worker.setTiming({3000, 100, 30000, 2000});
        // generate is called without ensureRunning, so it must start the program itself and report
        // the start's failure.
        auto generating = f.generate(imageJob());
        const bool silent = behaviour.contains(u"silent");
        if (silent) {
            // The worker gives up on the silent program only once it runs far enough to note
            // the SIGTERM: a SIGTERM while the interpreter still loads would end it unrecorded.
            QVERIFY(f.fakes.waitForEvents(QStringLiteral("flux"), QStringLiteral("start"), 1, 60000));
            // Only after the fake has recorded its start is the first timing value cut to 5, so
            // the worker then gives up quickly.
            f.worker.setTiming({5, 100, 30000, 2000});
        }
        QCOMPARE(failureOf(std::move(generating)), expected.replace(QStringLiteral("%1"), FluxWorker::logPath()));
        // No failed start may lead to a /generate request.
        QVERIFY(f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/generate")).isEmpty());
        if (silent)  // the silent program was ended
            QVERIFY(f.fakes.waitForEvents(QStringLiteral("flux"), QStringLiteral("sigterm"), 1));
    }

    // While an image is under way the program may miss its health checks: it
    // is asked again, not started a second time. A program that stays silent
    // with nothing of ours under way is ended and replaced after the grace.
    void busyProgramIsNotStartedOver()
    {
        Flux f;
        // No grace at all: only the image under way keeps the silent program.
        f.worker.setTiming({600, 100, 0, 2000});
        QCOMPARE(failureOf(f.worker.ensureRunning(f.models)), QString());
        // Kept so the SIGTERM later can be matched to this first program.
        const qint64 pid = f.worker.process()->processId();
        // The fake holds the /generate request open until the behaviour no longer asks for it.
        f.fakes.setBehaviour({{"flux.hold", true}});  // the image stays under way until released
        auto generating = f.generate(imageJob());
        // Waits until the held request has reached the fake before the program turns sick.
        QTRY_COMPARE(f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/generate")).size(), 1);
        // The whole behaviour is replaced, so hold is repeated here; without it the image would be
        // released at once.
        f.fakes.setBehaviour({{"flux.hold", true}, {"flux.sickPid", pid}});
        const auto checks = [&] { return f.fakes.requests(QStringLiteral("flux"), QStringLiteral("/health")).size(); };
        const qsizetype before = checks();
        // A second caller asks for the program while the image is still under way.
        auto asked = f.worker.ensureRunning(f.models);
        QTRY_VERIFY(checks() >= before + 3);  // missed checks, each past the grace, asked again
        QCOMPARE(f.fakes.events(QStringLiteral("flux"), QStringLiteral("start")).size(), 1);
        // An empty behaviour releases the held image and lets health checks pass, so both tasks
        // finish.
        f.fakes.setBehaviour(json::object());
        QCOMPARE(failureOf(std::move(asked)), QString());
        QCOMPARE(failureOf(std::move(generating)), QString());
        QCOMPARE(f.fakes.events(QStringLiteral("flux"), QStringLiteral("start")).size(), 1);
        // Once the generation is done, no request is counted as under way, so the next sick
        // program is no longer kept.
        QCOMPARE(f.worker.requestsUnderWay(), 0);

        // Same sick program, nothing under way and no grace: it must be ended and started anew.
        f.fakes.setBehaviour({{"flux.sickPid", pid}});
        QCOMPARE(failureOf(f.worker.ensureRunning(f.models)), QString());
        const QList<json> terms = f.fakes.events(QStringLiteral("flux"), QStringLiteral("sigterm"));
        QCOMPARE(terms.size(), 1);
        QCOMPARE(terms[0]["pid"], json(pid));
        QCOMPARE(f.fakes.events(QStringLiteral("flux"), QStringLiteral("start")).size(), 2);
        QVERIFY(f.worker.process()->processId() != pid);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestFluxWorker)
} // namespace tst_FluxWorker
#include "tst_FluxWorker.moc"
