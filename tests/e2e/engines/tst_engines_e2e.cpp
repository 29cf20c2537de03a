// The real binary with its window on the Engines page: showing the page asks
// every stored engine for its models, in stored order and one after the
// other, and the settings file it writes is readable by its owner only. From
// fresh folders the page lists what a Linux user can install or start here
// (Ollama, LM Studio, ACE-Step) and nothing else; neither the window nor the
// API names an engine that cannot be here, even when stored settings from
// another computer name them.
#include "CompleteSetup.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <QTest>
#include "TestPrograms.h"

namespace tst_engines_e2e {

using json = nlohmann::ordered_json;

namespace {

// The names of engines and models that cannot be here, as any text might hold them.
const QString notHere = QStringLiteral("Tessro Text|tessro-text|oMLX|omlx|FLUX|flux|mlx-audio|mlx-community|MiniMax|OmniVoice|"
                                       "Whisper|whisper|Stable Audio|stable-audio|gibt es für dieses System nicht");

// An Ollama at its usual address with one model.
void answerAsOllama(FakeEngineServer &ollama)
{
    ollama.setAnswer("GET", "/v1/models", FakeEngineServer::Answer::json({{"data", json::array({{{"id", "llama3.2:1b"}}})}}));
    ollama.setAnswer("GET", "/api/tags", FakeEngineServer::Answer::json({{"models", json::array({{{"name", "llama3.2:1b"}}})}}));
    ollama.setAnswer("GET", "/", FakeEngineServer::Answer::text(200, "Ollama is running", "text/plain"));
}

// Settings restored from another computer: every built-in engine that cannot
// be here stored, the occasions on them.
json anotherComputersSettings()
{
    json engines = json::array();
    for (const auto &[id, kind, address] : {std::tuple("tessro-text", "tessroText", "http://127.0.0.1:1239"),
                                            std::tuple("flux", "flux", ""), std::tuple("mlx-audio", "mlxAudio", ""),
                                            std::tuple("omlx", "omlx", "http://localhost:8000"),
                                            std::tuple("stable-audio", "stableAudio", "")})
        engines.push_back({{"id", id}, {"name", id}, {"kind", kind}, {"baseURL", address}});
    const auto role = [](const char *name, const char *occasion, const char *engine, const char *model) {
        return json{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                    {"name", name}, {"occasion", occasion}, {"engine", engine}, {"model", model}};
    };
    const json roles = json::array({role("text-generate", "text", "tessro-text", "mlx-community/Qwen3-4B-4bit"),
                                    role("image-generate", "image", "flux", "flux.2-klein-4b"),
                                    role("speech-generate", "speech", "mlx-audio", "mlx-community/OmniVoice-bfloat16"),
                                    role("music-generate", "music", "stable-audio", "sa3-medium")});
    return {{"engines", TestEnv::jsonListValue(engines)}, {"roles", TestEnv::jsonListValue(roles)},
            {"roles.migrated.2", true}, {"roles.migrated.3", true}, {"onboarding.done", true}};
}

} // namespace

class TestEnginesE2E : public QObject {
    Q_OBJECT

    static bool startedOnSetupPage(const TestEnv &env)
    {
        QFile file(env.settingsFile());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const json stored = json::parse(file.readAll().toStdString(), nullptr, false);
        return stored.is_object() && stored.value("ui.page", std::string()) == "setup";
    }

private slots:
    void showingThePageRefreshesInStoredOrder()
    {
        TestEnv env;
        const quint16 port = freePort();
        // Three engines, each answering after a pause: a refresh that did not
        // wait for the one before would overlap it.
        FakeEngineServer a, b, c;
        QVERIFY(a.listen() && b.listen() && c.listen());
        QList<std::pair<char, qint64>> seen;  // server, start of its request
        QElapsedTimer clock;
        clock.start();
        for (auto [server, name] : {std::pair(&a, 'a'), std::pair(&b, 'b'), std::pair(&c, 'c')}) {
            FakeEngineServer::Answer models = FakeEngineServer::Answer::json({{"data", json::array({{{"id", "m"}}})}});
            models.delayMs = 300;
            server->setAnswer("GET", "/v1/models", models);
            const char tag = name;
            connect(server, &FakeEngineServer::requestReceived, this, [&seen, &clock, tag] { seen.append({tag, clock.elapsed()}); });
        }
        // Stored order differs from name order.
        const json engines = json::array({
            {{"id", "zweiter"}, {"name", "B"}, {"kind", "cloud"}, {"baseURL", (b.baseUrl() + "/v1").toStdString()}, {"provider", false}},
            {{"id", "erster"}, {"name", "A"}, {"kind", "lmStudio"}, {"baseURL", a.baseUrl().toStdString()}},
            {{"id", "dritter"}, {"name", "C"}, {"kind", "ollama"}, {"baseURL", c.baseUrl().toStdString()}},
        });
        env.seedSettings({{"server.port", port},
                          {"ui.page", "engines"},
                          {"onboarding.done", true},
                          {"roles", TestEnv::jsonListValue(json::array())},
                          {"engines", TestEnv::jsonListValue(engines)}});
        // Nothing left to set up, so no setup page takes the window's place.
        CompleteSetup::lay();

        TessroProcess tessro(env);
        QVERIFY2(tessro.start(port), tessro.output().constData());
        // Each check asks its engine twice (answer, then models), each answer
        // after 300 ms: checks one after the other in stored order show as
        // blocks b…a…c…; checks side by side would interleave.
        auto order = [&] {
            QString tags;
            for (const auto &[tag, at] : seen)
                tags += QChar::fromLatin1(tag);
            return tags;
        };
        const QRegularExpression storedOrder(QStringLiteral("b{2,}a{2,}c{2,}"));
        QTRY_VERIFY_WITH_TIMEOUT(storedOrder.match(order()).hasMatch() || startedOnSetupPage(env), 20000);
        if (!storedOrder.match(order()).hasMatch() && startedOnSetupPage(env))
            QSKIP("The window starts on the setup page while setup items are missing here; the Engines page is not shown");
        QVERIFY2(storedOrder.match(order()).hasMatch(), qPrintable(order()));

        const QFile::Permissions mode = QFile(env.settingsFile()).permissions();
        QVERIFY(mode & QFile::ReadOwner);
        QVERIFY(!(mode & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));
        QVERIFY(tessro.terminate());
    }

    // A fresh install: three rows, in name order, with their state and
    // action; the add menu offers nothing that cannot be here. Without a
    // running Ollama the Text page's hint leads to its row, which installs it.
    void freshInstallListsWhatCanBeHere_data()
    {
        QTest::addColumn<bool>("ollamaRuns");
        QTest::addColumn<bool>("restored");
        QTest::newRow("Ollama runs at its address") << true << false;
        QTest::newRow("nothing runs") << false << false;
        QTest::newRow("settings of another computer") << false << true;
    }
    void freshInstallListsWhatCanBeHere()
    {
        QFETCH(bool, ollamaRuns);
        QFETCH(bool, restored);
        TestEnv env;
        const quint16 port = freePort();
        FakeEngineServer ollama;
        QVERIFY(ollama.listen());
        if (ollamaRuns)
            answerAsOllama(ollama);
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(ollamaRuns ? ollama.port() : freePort()));
        qputenv("TESSRO_LMSTUDIO_PORT", QByteArray::number(freePort()));
        const auto restore = qScopeGuard([] {
            qunsetenv("TESSRO_OLLAMA_PORT");
            qunsetenv("TESSRO_LMSTUDIO_PORT");
        });
        json seeded = restored ? anotherComputersSettings() : json::object();
        seeded["server.port"] = port;
        env.seedSettings(seeded);
        const QString ollamaRow = ollamaRuns ? QStringLiteral("läuft \\| Ollama \\|.*\\| 1 Modell \\| ")
                                             : QStringLiteral("nicht installiert \\| Ollama \\|.*");
        const QString rows = QStringLiteral("rows Engine-Tabelle=^nicht installiert \\| ACE-Step \\| Dieser Rechner \\|[^|]*\\| "
                                            "Musik generieren \\|[^|]*\\|[^|]*\\|  \\|\\| nicht installiert \\| LM Studio "
                                            "\\| Dieser Rechner \\|[^|]*\\| Text generieren, Bild erkennen \\|[^|]*\\|[^|]*\\|  "
                                            "\\|\\| ")
                             + ollamaRow + u'$';
        QStringList steps;
        if (restored || ollamaRuns)
            steps << (restored ? "choose Engines" : "click Selbst einrichten") << "choose Engines";
        else  // the composer's hint opens the page that installs Ollama
            steps << "click Selbst einrichten" << "choose Text" << "find Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen."
                  << "click Engines …";
        steps << rows << "find Installieren" << "nowhere " + notHere
              << "menu Engine hinzufügen=^(?!.*(" + notHere + ")).*Dienst mit OpenAI-Schnittstelle"
              // Ollama's detail describes the program it is here.
              << "dblclick Engine-Tabelle=2" << "find Adresse" << "nowhere " + notHere + "|Systembereich-App|Anmelden";
        UiScriptRun::run(env, port, steps, 60000);
    }

    // The API of a fresh install, and of one whose settings came from another
    // computer (every built-in engine stored, occasions on those that cannot
    // be here): the model list names none of them, an occasion without an
    // engine answers 503 with which work lacks one and how to add it.
    void apiNamesNoEngineThatCannotBeHere_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("fresh") << false;
        QTest::newRow("settings of another computer") << true;
    }
    void apiNamesNoEngineThatCannotBeHere()
    {
        QFETCH(bool, restored);
        TestEnv env;
        const quint16 port = freePort();
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(freePort()));
        const auto restore = qScopeGuard([] { qunsetenv("TESSRO_OLLAMA_PORT"); });
        const QByteArray key = "tsr_KeinEngineHier0123456789abcdef";
        json settings{{"server.port", port},
                      {"onboarding.done", true},
                      {"server.clients", TestEnv::jsonListValue(json::array(
                                             {{{"id", "7A1C2A3B-0000-4000-8000-0000000000CD"}, {"name", "Skript"},
                                               {"key", key.toStdString()}}}))}};
        if (restored)
            settings.update(anotherComputersSettings());
        env.seedSettings(settings);
        TessroProcess tessro(env);
        QVERIFY2(tessro.start(port), tessro.output().constData());
        const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + key},
                                                           {"Content-Type", "application/json"}};
        const HttpExchange models = httpRequest(port, "GET", "/v1/models", {}, headers);
        QCOMPARE(models.status, 200);
        const QRegularExpression named(notHere);
        QVERIFY2(!named.match(QString::fromUtf8(models.body)).hasMatch(), models.body.constData());
        QStringList engineIds;
        const json listed = json::parse(models.body.toStdString());
        for (const json &engine : listed["engines"])
            engineIds << QString::fromStdString(engine.value("id", std::string()));
        QCOMPARE(engineIds, (QStringList{"ace-step", "lmstudio", "ollama"}));

        const QString add = QStringLiteral("auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
        const QList<std::tuple<QByteArray, QByteArray, QString>> asks{
            {"/v1/chat/completions", R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})",
             "Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem "
             "anderen Rechner: " + add},
            {"/v1/images/generations", R"({"prompt":"Katze"})",
             QStringLiteral("Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem anderen "
                            "Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.")},
            {"/v1/audio/music", R"({"prompt":"Jazz"})",
             "Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder einem anderen "
             "Rechner: " + add},
        };
        for (const auto &[path, body, text] : asks) {
            const HttpExchange answer = httpRequest(port, "POST", path, body, headers);
            QCOMPARE(answer.status, 503);
            const json error = json::parse(answer.body.toStdString(), nullptr, false);
            QCOMPARE(QString::fromStdString(error["error"].value("message", std::string())), text);
        }
        QVERIFY(tessro.terminate());
    }
};

TESSRO_TEST_MAIN(TestEnginesE2E)
} // namespace tst_engines_e2e
#include "tst_engines_e2e.moc"
