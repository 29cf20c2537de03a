// Reachability checks, the models of remote services and the key probe.
#include "ControlFixture.h"
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "core/config/Role.h"
#include "core/service/Job.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_engineprobes {

using json = nlohmann::ordered_json;
using Verdict = std::optional<std::pair<bool, QString>>;

// Tests of EngineControl's model refresh, probe-model choice, key probe, running checks,
// background watch and refreshAll. Each test builds its own ControlFixture and one or more
// FakeEngineServer instances, and drives the coroutines to completion with QCoro::waitFor.
class TestEngineProbes : public QObject {
    Q_OBJECT
private:
    // A remote service on a fake server whose model list names `models`.
    Engine cloudOn(FakeEngineServer &service, const json &models)
    {
        // The fake serves `models` as its model list. The engine points at the fake's "/v1/" path
        // and carries the key "sk-test", which probeVerdicts later expects back as a "Bearer
        // sk-test" authorization header.
        service.setModels(models);
        Engine cloud = ControlFixture::engine("remote", EngineKind::cloud, service.baseUrl() + "/v1/");
        cloud.key = "sk-test";
        return cloud;
    }

private slots:
    // Covers how one refresh classifies six listed models by model_type, output modalities and
    // name, within the engine's manual occasions. It also covers what a failed refresh keeps.
    void refreshStoresModelsAndTheirOccasions()
    {
        ControlFixture fixture;
        fixture.control.setRefresher({});
        FakeEngineServer service;
        // listen() reports whether the fake could bind a port, so a test stops here instead of
        // asking a dead address.
        QVERIFY(service.listen());
        // The last entry has no "id", so it must not show up among the stored models.
        Engine cloud = cloudOn(
            service, json::array({{{"id", "zeta-chat"}},
                                  {{"id", "pixel-mini"}, {"architecture", {{"output_modalities", {"image"}}}}},
                                  {{"id", "voice-tts"}, {"model_type", "tts"}},
                                  {{"id", "gpt-image-1"}},
                                  {{"id", "tts-1"}},
                                  {{"id", "whisper-1"}},
                                  {{"no-id", true}}}));
        // Only text, vision and image are allowed. This is why the speech-like models below end up
        // with empty occasion lists.
        cloud.manualOccasions = QList<Occasion>{Occasion::text, Occasion::vision, Occasion::image};
        QCoro::waitFor(fixture.control.refresh(cloud));
        QCOMPARE(fixture.control.reachable().value("remote"), true);
        // The stored names come back sorted alphabetically rather than in the server's order, and
        // the entry without "id" is dropped: seven entries yield six names.
        QCOMPARE(fixture.control.models().value("remote"),
                 QStringList({"gpt-image-1", "pixel-mini", "tts-1", "voice-tts", "whisper-1", "zeta-chat"}));
        const QMap<QString, QList<Occasion>> occasions = fixture.control.modelOccasions().value("remote");
        QCOMPARE(occasions.keys(), QStringList({"gpt-image-1", "pixel-mini", "tts-1", "voice-tts", "whisper-1", "zeta-chat"}));
        // Without a type and output modalities the name tells the kind, within the service's own occasions.
        QCOMPARE(occasions.value("zeta-chat"), QList<Occasion>({Occasion::text, Occasion::vision}));
        QCOMPARE(occasions.value("gpt-image-1"), QList<Occasion>({Occasion::image}));
        QCOMPARE(occasions.value("tts-1"), QList<Occasion>());  // speech is not served here
        QCOMPARE(occasions.value("whisper-1"), QList<Occasion>());
        // pixel-mini is classed as image through its architecture output_modalities, although its
        // name alone gives no hint.
        QCOMPARE(occasions.value("pixel-mini"), QList<Occasion>({Occasion::image}));
        // voice-tts declares model_type "tts", and speech is outside the manual occasions, so
        // nothing remains.
        QCOMPARE(occasions.value("voice-tts"), QList<Occasion>());

        // Not reachable: no models, the occasions of the last answer stay.
        service.setModels(json::array(), 503);
        QCoro::waitFor(fixture.control.refresh(cloud));
        QCOMPARE(fixture.control.reachable().value("remote"), false);
        QCOMPARE(fixture.control.models().value("remote"), QStringList());
        // The failed refresh clears the model list but leaves the occasions from the previous good
        // answer untouched.
        QCOMPARE(fixture.control.modelOccasions().value("remote"), occasions);
    }

    void probeModel_data()
    {
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QString>("roleModel");  // a text role bound to the engine, when not empty
        QTest::addColumn<QString>("expected");   // empty: none
        // Here gpt-4o-mini is chosen over gpt-4o, the model listed before it.
        QTest::newRow("a cheap variant after its model") << QStringList{"gpt-4o", "gpt-4o-mini"} << "" << "gpt-4o-mini";
        // The role's model wins although "role-model" is neither in the candidate list nor on the
        // server.
        QTest::newRow("a role's model, even when not listed") << QStringList{"big", "large"} << "role-model"
                                                              << "role-model";
        QTest::newRow("the first candidate") << QStringList{"big", "large"} << "" << "big";
        // pixel-mini is excluded because the refresh below recorded it as image_generation on this
        // server. The candidates then fall through to "big".
        QTest::newRow("an image model is no candidate") << QStringList{"pixel-mini", "big"} << "" << "big";
        QTest::newRow("nothing at all") << QStringList{} << "" << "";
    }
    void probeModel()
    {
        QFETCH(QStringList, models);
        QFETCH(QString, roleModel);
        QFETCH(QString, expected);
        ControlFixture fixture;
        fixture.control.setRefresher({});
        FakeEngineServer service;
        QVERIFY(service.listen());
        // The server list differs from the candidate column. It only feeds the occasions that
        // decide which candidates count as text models.
        const Engine cloud = cloudOn(service, json::array({{{"id", "pixel-mini"}, {"model_type", "image_generation"}},
                                                           {{"id", "big"}}}));
        QCoro::waitFor(fixture.control.refresh(cloud));
        if (!roleModel.isEmpty()) {
            // The first saved role serves as a template. It gets a fresh id, a text occasion and a
            // binding to this engine, and is then persisted so probeModel can find it through
            // Settings.
            QList<Role> roles = Settings::roles();
            Role role = roles.first();
            role.id = QUuid::createUuid();
            role.name = "probe-text";
            role.occasion = Occasion::text;
            role.engine = cloud.id;
            role.model = roleModel;
            roles.append(role);
            QVERIFY(Settings::saveRoles(roles));
        }
        // value_or maps "no probe model" to an empty string, so the "nothing at all" row compares
        // against "".
        QCOMPARE(fixture.control.probeModel(cloud, models).value_or(QString()), expected);
    }

    void probeVerdicts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<bool>("unreachable");  // the probe marked the engine not reachable
        // At 130 characters the message is over the limit. The expected text keeps 119 characters
        // plus the ellipsis, 120 in total.
        const QString longMessage(130, u'x');
        // Every verdict names gpt-mini, the second candidate. The request body checked below
        // confirms that the probe sent that model.
        QTest::newRow("works") << 200 << QByteArray("{}") << Verdict({true, "Schlüssel gilt (Probe mit gpt-mini)"}) << false;
        // A 200 counts as a working key even when the body carries an error message that mentions
        // a key.
        QTest::newRow("a success mentioning a key works")
            << 200 << QByteArray(R"({"error":{"message":"API key expires soon"}})")
            << Verdict({true, "Schlüssel gilt (Probe mit gpt-mini)"}) << false;
        // 401 and 403 both read as an invalid key and also mark the engine unreachable.
        QTest::newRow("401 without a message") << 401 << QByteArray() << Verdict({false, "Schlüssel ungültig"}) << true;
        QTest::newRow("403 with a message") << 403 << QByteArray(R"({"error":{"message":"Forbidden"}})")
                                            << Verdict({false, "Schlüssel ungültig: Forbidden"}) << true;
        // A 400 is read as an invalid key only when its message names the key. Here the message is
        // a plain "error" string, not an object.
        QTest::newRow("400 naming the key") << 400 << QByteArray(R"({"error":"Invalid API_KEY given"})")
                                            << Verdict({false, "Schlüssel ungültig: Invalid API_KEY given"}) << true;
        // A 400 for any other reason becomes a numbered error with the cut message, and
        // reachability is left alone.
        QTest::newRow("400 for another reason, cut to 120 with …")
            << 400 << QByteArray(R"({"detail":")" + longMessage.toUtf8() + R"("})")
            << Verdict({false, "Fehler 400 bei der Probe mit gpt-mini: " + longMessage.left(119) + u'…'}) << false;
        QTest::newRow("500 without a message") << 500 << QByteArray("oops")
                                               << Verdict({false, "Fehler 500 bei der Probe mit gpt-mini"}) << false;
        // A status of 0 makes the fake drop the connection (see below), which yields the no-answer
        // verdict.
        QTest::newRow("no answer") << 0 << QByteArray() << Verdict({false, "antwortet nicht auf eine Anfrage"}) << false;
    }
    void probeVerdicts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Verdict, verdict);
        QFETCH(bool, unreachable);
        ControlFixture fixture;
        FakeEngineServer service;
        QVERIFY(service.listen());
        FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(status, body, "application/json");
        answer.dropConnection = status == 0;
        service.setAnswer("POST", "/v1/chat/completions", answer);
        Engine cloud = cloudOn(service, json::array());
        // The engine starts out reachable, so the last column can show whether the probe turned it
        // unreachable.
        fixture.control.setReachability(cloud.id, true, {});
        const Verdict outcome = QCoro::waitFor(fixture.control.probe(cloud, QStringList{"gpt-4", "gpt-mini"}));
        QVERIFY(outcome);
        QCOMPARE(outcome->second, verdict->second);
        QCOMPARE(outcome->first, verdict->first);
        QCOMPARE(fixture.control.reachable().value(cloud.id), !unreachable);

        // value(0) yields a default Request if nothing arrived, so the header checks fail instead
        // of indexing an empty list.
        const FakeEngineServer::Request sent = service.requestsTo("/v1/chat/completions").value(0);
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer sk-test"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        // The probe is a single one-token chat completion carrying the user message "Hi".
        QCOMPARE(sent.json(), json({{"model", "gpt-mini"},
                                    {"max_tokens", 1},
                                    {"messages", json::array({{{"role", "user"}, {"content", "Hi"}}})}}));
    }

    // A missing key and a blank key behave alike. A 200 reports that the engine works without a
    // key, and a 401 reports a missing key rather than an invalid one.
    void probeWithoutKeyClaimsNoKey()
    {
        ControlFixture fixture;
        FakeEngineServer service;
        QVERIFY(service.listen());
        Engine cloud = cloudOn(service, json::array());
        for (const std::optional<QString> &key : {std::optional<QString>(), std::optional<QString>(QStringLiteral(" "))}) {
            cloud.key = key;
            // The answer is set again in each pass because the 401 set at the end of the previous
            // pass would otherwise remain.
            service.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::text(200, "{}", "application/json"));
            QCOMPARE(QCoro::waitFor(fixture.control.probe(cloud, QStringList{"gpt-mini"})),
                     Verdict({true, "geht ohne Schlüssel (Probe mit gpt-mini)"}));
            service.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::text(401, "", "application/json"));
            QCOMPARE(QCoro::waitFor(fixture.control.probe(cloud, QStringList{"gpt-mini"})), Verdict({false, "Schlüssel fehlt"}));
        }
    }

    // An LM Studio engine, or a cloud engine with no candidates, gets no verdict (nullopt).
    // Neither case sends a request.
    void noProbeWithoutRemoteServiceOrModel()
    {
        ControlFixture fixture;
        FakeEngineServer service;
        QVERIFY(service.listen());
        Engine local = ControlFixture::engine("lm", EngineKind::lmStudio, service.baseUrl());
        QCOMPARE(QCoro::waitFor(fixture.control.probe(local, QStringList{"m"})), Verdict());
        const Engine cloud = cloudOn(service, json::array());
        QCOMPARE(QCoro::waitFor(fixture.control.probe(cloud, QStringList{})), Verdict());
        // Nothing at all reached the fake, not even a model list request.
        QVERIFY(service.requests().isEmpty());
    }

    // Built-in engines get their running state from the fixture's engine flags, from the store,
    // from store jobs, or from the last reachability check, depending on the engine.
    void isRunningAsksTheProcessOrTheLastCheck()
    {
        ControlFixture fixture;
        EngineControl &control = fixture.control;
        QVERIFY(!control.isRunning(ControlFixture::builtIn("tessro-text")));
        fixture.engines->textRunning = true;
        fixture.engines->imageRunning = true;
        fixture.engines->musicRunning = true;
        QVERIFY(control.isRunning(ControlFixture::builtIn("tessro-text")));
        QVERIFY(control.isRunning(ControlFixture::builtIn("flux")));
        QVERIFY(control.isRunning(ControlFixture::builtIn("ace-step")));
        // The audio service as the store publishes it, the value every view shows.
        fixture.engines->audioRunning = true;
        // The audio flag is set but not yet published. isRunning reads the store's value, so the
        // engine stays off until refreshAudioRunning runs.
        QVERIFY(!control.isRunning(ControlFixture::builtIn("mlx-audio")));
        fixture.store->refreshAudioRunning();
        QVERIFY(control.isRunning(ControlFixture::builtIn("mlx-audio")));
        // Stable Audio while a job of one of its models runs.
        const Engine stable = ControlFixture::builtIn("stable-audio");
        QVERIFY(!control.isRunning(stable));
        Job job;
        job.kind = Job::Kind::music;
        job.model = "sa3-medium";
        job.state = Job::State::running(1, 10);
        fixture.store->setJobs({job});
        // A running music job for sa3-medium is enough to count stable-audio as running.
        QVERIFY(control.isRunning(stable));
        // A job for a model of another engine does not count for stable-audio.
        job.model = "acestep-v15-turbo";
        fixture.store->setJobs({job});
        QVERIFY(!control.isRunning(stable));
        // LM Studio by the last check.
        const Engine lm = ControlFixture::builtIn("lmstudio");
        control.setReachability(lm.id, true, {});
        QVERIFY(control.isRunning(lm));
        control.setReachability(lm.id, false, {});
        QVERIFY(!control.isRunning(lm));
        // Without a store nothing of the store runs.
        fixture.store.reset();
        QVERIFY(!control.isRunning(ControlFixture::builtIn("tessro-text")));
        QVERIFY(!control.isRunning(ControlFixture::builtIn("mlx-audio")));
    }

    // The watch finds an Ollama that starts answering, with its models and
    // what Ollama says each does (an answer without "capabilities" says
    // nothing), tells it once and keeps still while nothing changes, and
    // notices when it stops answering.
    void theWatchFindsAnOllamaThatStartsAnswering()
    {
        ControlFixture fixture;
        fixture.control.setRefresher({});
        // The port is reserved but nothing listens on it yet, so the first rounds of the watch
        // must find Ollama unreachable.
        const quint16 port = freePort();
        // LM Studio listed too, at an address where nothing answers (else its usual one is checked).
        Settings::saveEngines({ControlFixture::engine("ollama", EngineKind::ollama, QStringLiteral("http://127.0.0.1:%1").arg(port)),
                               ControlFixture::engine("lmstudio", EngineKind::lmStudio,
                                                      QStringLiteral("http://127.0.0.1:%1").arg(freePort()))});
        QSignalSpy changes(&fixture.control, &EngineControl::changed);
        fixture.control.startWatch(50);
        // The fallback true means this check passes only after the watch has actually stored
        // false.
        QTRY_COMPARE(fixture.control.reachable().value("ollama", true), false);

        FakeEngineServer ollama;
        ollama.setModels(json::array({{{"id", "llama3.2:3b"}}, {{"id", "gemma3:4b"}}, {{"id", "alt:1b"}}}));
        // The handler answers /api/show per model. alt:1b gets details but no capabilities, and
        // gemma3:4b adds vision to completion.
        ollama.setHandler("POST", "/api/show", [](const FakeEngineServer::Request &request) {
            const std::string model = request.json().value("model", std::string());
            if (model == "alt:1b")
                return FakeEngineServer::Answer::json({{"details", {{"format", "gguf"}}}});
            json said = json::array({"completion"});
            if (model == "gemma3:4b")
                said.push_back("vision");
            return FakeEngineServer::Answer::json({{"capabilities", said}});
        });
        // The fake takes the address saved for Ollama, so the running watch finds it with no new
        // settings.
        QVERIFY(ollama.listen(port));
        // Two entries rather than three: alt:1b's answer has no capabilities, so it never gets an
        // occasion entry.
        QTRY_COMPARE(fixture.control.modelOccasions().value("ollama").size(), 2);
        QCOMPARE(fixture.control.reachable().value("ollama"), true);
        // All three models are listed, alt:1b included, sorted by name.
        QCOMPARE(fixture.control.models().value("ollama"), QStringList({"alt:1b", "gemma3:4b", "llama3.2:3b"}));
        const QMap<QString, QList<Occasion>> occasions = fixture.control.modelOccasions().value("ollama");
        QCOMPARE(occasions.keys(), QStringList({"gemma3:4b", "llama3.2:3b"}));
        QCOMPARE(occasions.value("gemma3:4b"), QList<Occasion>({Occasion::text, Occasion::vision}));
        QCOMPARE(occasions.value("llama3.2:3b"), QList<Occasion>({Occasion::text}));

        // Rounds that find nothing new tell nobody.
        changes.clear();
        const qsizetype asked = ollama.requestsTo("/v1/models").size();
        // Waits through at least six further model list requests, meaning several rounds. During
        // them no changed signal may fire.
        QTRY_VERIFY(ollama.requestsTo("/v1/models").size() >= asked + 6);
        QCOMPARE(changes.count(), 0);
        // /api/show was asked once per model in total, not again in each of the repeated rounds.
        QCOMPARE(ollama.requestsTo("/api/show").size(), 3);

        // The fake now fails with 503, and the watch must flip Ollama to unreachable and emit
        // changes.
        ollama.setModels(json::array(), 503);
        QTRY_COMPARE(fixture.control.reachable().value("ollama"), false);
        QVERIFY(changes.count() > 0);
    }

    // The watch never asks beside a check of every engine: that check waits
    // for a round under way, and no round starts while it runs. Each answer
    // takes 150 ms, so side by side two questions would come closer together.
    void theWatchNeverAsksBesideACheckOfAll()
    {
        ControlFixture fixture;
        fixture.control.setRefresher({});
        QElapsedTimer clock;
        clock.start();
        // Times are taken from one QElapsedTimer, so gaps between entries measure how far apart
        // the model list requests arrived.
        QList<qint64> asked;  // when each model list was asked for
        FakeEngineServer ollama, lmStudio;
        QVERIFY(ollama.listen() && lmStudio.listen());
        for (FakeEngineServer *server : {&ollama, &lmStudio}) {
            FakeEngineServer::Answer slow = FakeEngineServer::Answer::json({{"data", json::array({{{"id", "m"}}})}});
            // With a delay of 150 ms, two requests that overlapped would arrive less than 140 ms
            // apart. This breaks the gap check at the end.
            slow.delayMs = 150;
            server->setAnswer("GET", "/v1/models", slow);
            connect(server, &FakeEngineServer::requestReceived, this, [&asked, &clock](const FakeEngineServer::Request &request) {
                if (request.path == "/v1/models")
                    asked << clock.elapsed();
            });
        }
        Settings::saveEngines({ControlFixture::engine("ollama", EngineKind::ollama, ollama.baseUrl()),
                               ControlFixture::engine("lmstudio", EngineKind::lmStudio, lmStudio.baseUrl())});
        fixture.control.startWatch(100);
        // Waiting for the first request ensures the refreshAll calls start while a watch round is
        // still under way.
        QTRY_VERIFY(!asked.isEmpty());  // a round under way
        QCoro::waitFor(fixture.control.refreshAll());
        QCoro::waitFor(fixture.control.refreshAll());
        QVERIFY(asked.size() >= 8);
        for (qsizetype i = 1; i < asked.size(); ++i)
            QVERIFY2(asked[i] - asked[i - 1] >= 140, qPrintable(QString::number(asked[i] - asked[i - 1])));
    }

    // refreshAll checks three engines that share one slow fake. The gaps between arrivals show the
    // checks never overlap.
    void refreshAllChecksOneAfterTheOther()
    {
        ControlFixture fixture;
        fixture.control.setRefresher({});
        FakeEngineServer service;
        QVERIFY(service.listen());
        FakeEngineServer::Answer slow = FakeEngineServer::Answer::json({{"data", json::array()}});
        slow.delayMs = 150;
        service.setAnswer("GET", "/v1/models", slow);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals;
        // Every request is timed, whatever its path. All three engines ask the same server.
        connect(&service, &FakeEngineServer::requestReceived, this, [&] { arrivals << clock.elapsed(); });
        QList<Engine> engines;
        for (const char *id : {"one", "two", "three"})
            engines << ControlFixture::engine(id, EngineKind::cloud, service.baseUrl() + "/v1");
        Settings::saveEngines(engines);
        QCoro::waitFor(fixture.control.refreshAll());
        // Each request comes once the one before it was answered.
        QVERIFY(arrivals.size() >= 3);
        for (qsizetype i = 1; i < arrivals.size(); ++i)
            QVERIFY2(arrivals[i] - arrivals[i - 1] >= 140, qPrintable(QString::number(arrivals[i] - arrivals[i - 1])));
        // An empty model list in a 200 answer still counts as reachable.
        for (const char *id : {"one", "two", "three"})
            QCOMPARE(fixture.control.reachable().value(id), true);
    }
};

TESSRO_TEST_MAIN(TestEngineProbes)
} // namespace tst_engineprobes
#include "tst_engineprobes.moc"
