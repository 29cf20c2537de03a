// The real binary driven through its window by the test switch
// TESSRO_UI_SCRIPT. With fresh settings the welcome view comes first; the
// guided setup's "Einrichten und laden" and a retry write their lines to the
// setup log, the done step stores fitting occasions, and "Fertig" marks
// onboarding done and leaves the window on the Text page. Started again on
// the page Einrichtungsassistent, typing a name stores it and restarts the
// server once per new name. Every download goes to a local server that has
// nothing, so the installs fail at once. Engines that cannot run on this
// system are never offered, so a first run with Ollama needs no setup page.
// From fresh folders a person gets a first answer without the Anlässe page:
// through an Ollama found running, one the wizard installs and loads the
// model into, or a remote service added after skipping the wizard.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QtConcurrent>
#include <QProcess>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>
#include <csignal>
#include <sys/types.h>
#include <QTest>
#include "TestPrograms.h"

namespace tst_setup_e2e {

using json = nlohmann::ordered_json;

namespace {

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

json settings(const TestEnv &env)
{
    QFile file(env.settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return json::object();
    const json stored = json::parse(file.readAll().toStdString(), nullptr, false);
    return stored.is_object() ? stored : json::object();
}

// Writes `page` as the stored page, as a user who left the window there.
void seedPage(const TestEnv &env, const char *page)
{
    json stored = settings(env);
    stored["ui.page"] = page;
    QFile file(env.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(stored.dump()));
}

// What no text of the first run may name: engines and steps that cannot exist here.
const QString notHere = QStringLiteral("nowhere Tessro Text|oMLX|\\bMLX\\b|mlx-audio|FLUX|Stable Audio|"
                                       "gibt es für dieses System nicht|\\bMacs?\\b");

// The role of the stored occasion `name`, as engine and model.
std::pair<std::string, std::string> storedRole(const TestEnv &env, const std::string &name)
{
    const json stored = settings(env);
    if (!stored.contains("roles") || !stored["roles"].contains("$data"))
        return {};
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(stored["roles"]["$data"].get<std::string>()));
    const json roles = json::parse(bytes.toStdString(), nullptr, false);
    if (!roles.is_array())
        return {};
    for (const json &role : roles)
        if (role.value("name", std::string()) == name)
            return {role.value("engine", std::string()), role.value("model", std::string())};
    return {};
}

void writeWithMode(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// The Ollama archive a person downloads, with the fake in place of its program.
QByteArray ollamaArchive(const TestEnv &env, const QString &models, const QString &record)
{
    const QString folder = env.root() + QStringLiteral("/ollama-linux");
    QDir().mkpath(folder + QStringLiteral("/bin"));
    writeWithMode(folder + QStringLiteral("/bin/ollama"),
              "#!/bin/sh\nFAKE_OLLAMA_MODELS='" + models.toUtf8() + "' FAKE_OLLAMA_RECORD='" + record.toUtf8()
                  + "' exec /usr/bin/python3 '" TESSRO_FAKE_OLLAMA "' \"$@\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString archive = env.root() + QStringLiteral("/ollama.tgz");
    QProcess tar;
    tar.start(QStringLiteral("/usr/bin/tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder, QStringLiteral(".")});
    if (!tar.waitForFinished(10000) || tar.exitCode() != 0)
        return {};
    QFile file(archive);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ends the fake Ollama servers that Tessro started (by the ids they recorded).
void stopOllamaServe(const QString &record)
{
    for (const QString &line : lines(record)) {
        const json event = json::parse(line.toStdString(), nullptr, false);
        if (event.is_object() && event.contains("start") && event["start"] == json::array({"serve"}))
            ::kill(pid_t(event.value("pid", 0)), SIGTERM);
    }
}

// A remote service with one text model that answers chats with its model's name.
void serveChats(FakeEngineServer &service)
{
    service.setModels(json::array({{{"id", "gpt-4o-mini"}}}));
    service.setHandler("POST", "/v1/chat/completions", [](const FakeEngineServer::Request &request) {
        const std::string model = request.json().value("model", std::string());
        const std::string text = "Hallo vom Dienst (" + model + ").";
        if (request.json().value("stream", false)) {
            const json chunk = {{"choices", json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}};
            return FakeEngineServer::Answer::eventStream({{QByteArray::fromStdString(chunk.dump()), 0}, {"[DONE]", 0}});
        }
        return FakeEngineServer::Answer::json(
            {{"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}})}});
    });
}

// A chat through the API with a client's key, sent from another thread so
// that fakes living on this one keep answering.
HttpExchange askText(quint16 port, const QByteArray &key)
{
    const json body = {{"model", "text-generate"}, {"messages", json::array({{{"role", "user"}, {"content", "Hallo"}}})}};
    QFuture<HttpExchange> future = QtConcurrent::run(clientThreads(), [port, key, body] {
        return httpRequest(port, "POST", "/v1/chat/completions", QByteArray::fromStdString(body.dump()),
                           {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}}, 30000);
    });
    (void)QTest::qWaitFor([&future] { return future.isFinished(); }, 40000);
    return future.isFinished() ? future.result() : HttpExchange{};
}

const QByteArray clientKey = "tsr_ErsteAntwort0123456789abcdef";

json clientList()
{
    return TestEnv::jsonListValue(json::array(
        {{{"id", "7A1C2A3B-0000-4000-8000-0000000000AB"}, {"name", "Skript"}, {"key", clientKey.toStdString()}}}));
}

QStringList serverStarts(const TestEnv &env, quint16 port)
{
    return lines(env.dataFolder() + QStringLiteral("/Logs/network.log"))
        .filter(QStringLiteral("Dienst: bereit auf Port %1").arg(port));
}

} // namespace

class TestSetupE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_nothing.listen());  // every route answers 404
        for (const char *name : UiScriptRun::outsideSwitches)
            qputenv(name, m_nothing.baseUrl().toUtf8());
    }
    void cleanupTestCase()
    {
        for (const char *name : UiScriptRun::outsideSwitches)
            qunsetenv(name);
    }

    void firstLaunchThenTheSetupPage()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});

        // First launch: the welcome view, found by its buttons' names, then the guided setup.
        UiScriptRun::run(env, port,
                  {"find Einrichtung starten", "find Sicherung laden …", "find Selbst einrichten",
                   "click Einrichtung starten", "find Abbrechen – selbst einrichten", "click Weiter",
                   // The engines step: what cannot run here is not offered; ACE-Step can and is ticked.
                   "find Ollama", "nowhere gibt es für dieses System nicht", "click ACE-Step", "click Weiter", "click Weiter",
                   "click Weiter", "click Einrichten und laden", "click Erneut versuchen", "click Fertig"});
        if (QTest::currentTestFailed())
            return;
        json stored = settings(env);
        QCOMPARE(stored.value("onboarding.done", false), true);
        QCOMPARE(stored.value("ui.page", std::string()), std::string("text"));
        QVERIFY(stored.contains("roles"));  // none existed: the done step stored the fitting ones
        QVERIFY(!stored.contains("instance.name"));

        // The setup log: the summary line, then the retry.
        const QStringList setupLog = lines(env.dataFolder() + QStringLiteral("/Logs/setup.log"));
        // Engines ["A", "B"], the text model or "–", the model ids, no extras.
        const QString item = QStringLiteral("\"[^\"\\n]*\"");
        const QRegularExpression summary(QStringLiteral("Einrichten und laden: Engines \\[(%1(, %1)*)?\\], Textmodell [^,]+, "
                                                        "Modelle \\[(%1(, %1)*)?\\], weitere \\[\\]$")
                                             .arg(item));
        qsizetype summaryAt = -1, retryAt = -1;
        for (qsizetype i = 0; i < setupLog.size(); ++i) {
            if (summaryAt < 0 && summary.match(setupLog[i]).hasMatch())
                summaryAt = i;
            if (retryAt < 0 && setupLog[i].contains(QStringLiteral(" Erneut versucht: ")))
                retryAt = i;
        }
        QVERIFY2(summaryAt >= 0, qPrintable(setupLog.join(u'\n')));
        QVERIFY2(retryAt > summaryAt, qPrintable(setupLog.join(u'\n')));
        QCOMPARE(serverStarts(env, port).size(), 1);

        // Started again on the page Einrichtungsassistent, without onboarding.
        seedPage(env, "setup");
        UiScriptRun::run(env, port,
                  {"find Dieser Rechner", "missing Abbrechen – selbst einrichten", "missing Einrichtung starten",
                   "type Name=Büro"});
        if (QTest::currentTestFailed())
            return;
        stored = settings(env);
        QCOMPARE(QString::fromStdString(stored.value("instance.name", std::string())), QStringLiteral("Büro"));
        // One start per launch, one restart per new name: B, Bü, Bür, Büro.
        QCOMPARE(serverStarts(env, port).size(), 2 + 4);
        TessroProcess again(env);
        QVERIFY2(again.start(port), again.output().constData());
        const HttpExchange health = httpRequest(port, "GET", "/health");
        QCOMPARE(health.status, 200);
        QCOMPARE(QString::fromStdString(json::parse(health.body.toStdString(), nullptr, false).value("name", std::string())),
                 QStringLiteral("Büro"));
        QVERIFY(again.terminate());
    }

    // On this system the built-in engines cannot run: with a reachable
    // Ollama the wizard has nothing to install and ends with "Fertig", and
    // every later start opens the page the user left, the Auslastung page too.
    void firstRunWithOllamaThenTheStoredPage()
    {
        FakeEngineServer ollama;
        QVERIFY(ollama.listen());
        ollama.setAnswer("GET", "/v1/models", FakeEngineServer::Answer::json({{"data", json::array({{{"id", "llama3"}}})}}));
        ollama.setAnswer("GET", "/api/tags", FakeEngineServer::Answer::json({{"models", json::array({{{"name", "llama3"}}})}}));
        TestEnv env;
        const quint16 port = freePort();
        const json engines = json::array(
            {{{"id", "ollama"}, {"name", "Ollama"}, {"kind", "ollama"}, {"baseURL", ollama.baseUrl().toStdString()}}});
        env.seedSettings({{"server.port", port}, {"engines", TestEnv::jsonListValue(engines)}});

        UiScriptRun::run(env, port,
                  {"click Einrichtung starten", "click Weiter", "find gefunden – läuft", "click Weiter",
                   "click Weiter", "click Weiter", "missing Einrichten und laden", "click Fertig"});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(settings(env).value("onboarding.done", false), true);
        const QStringList setupLog = lines(env.dataFolder() + QStringLiteral("/Logs/setup.log"));
        QVERIFY2(setupLog.filter(QStringLiteral("Einrichten und laden")).isEmpty(), qPrintable(setupLog.join(u'\n')));

        for (const char *page : {"monitor", "engines"}) {
            seedPage(env, page);
            const QString shown = page == std::string("monitor") ? QStringLiteral("find Verlauf – letzte 5 Minuten")
                                                                 : QStringLiteral("find Alle prüfen");
            UiScriptRun::run(env, port, {shown, "missing Andere Rechner", "missing Einrichtung starten"});
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(settings(env).value("ui.page", std::string()), std::string(page));
        }
    }

    // From fresh folders to a first answer on the Text page and through the
    // API with a client's key, never opening the Anlässe page: with an Ollama
    // that runs at its usual address with one model, and with nothing running
    // (the wizard installs Ollama from its archive and pulls the model it
    // recommends). No text of the wizard's steps names what cannot be here.
    void firstAnswerThroughOllama_data()
    {
        QTest::addColumn<bool>("install");
        QTest::newRow("running with a model") << false;
        QTest::newRow("installed by the wizard") << true;
    }
    void firstAnswerThroughOllama()
    {
        QFETCH(bool, install);
        TestEnv env;
        const quint16 port = freePort();
        const quint16 ollamaPort = freePort();
        const QString models = env.root() + QStringLiteral("/ollama-models");
        const QString record = env.root() + QStringLiteral("/ollama-record");
        // Whatever the outcome, no fake Ollama that Tessro started outlives the test.
        const auto stopServers = qScopeGuard([record] { stopOllamaServe(record); });
        const QByteArray key = "tsr_ErsteAntwort0123456789abcdef";
        const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000AB"}, {"name", "Skript"},
                                           {"key", key.toStdString()}}});
        env.seedSettings({{"server.port", port}, {"server.clients", TestEnv::jsonListValue(clients)}});
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(ollamaPort));
        const QByteArray nothing = m_nothing.baseUrl().toUtf8();
        const auto restore = qScopeGuard([nothing] {
            qunsetenv("TESSRO_OLLAMA_PORT");
            qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", nothing);
        });

        QProcess running;
        FakeEngineServer download;
        QStringList steps{"click Einrichtung starten", notHere, "click Weiter", notHere};
        if (!install) {
            writeWithMode(models, "llama3.2:1b\n");
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("OLLAMA_HOST", QStringLiteral("127.0.0.1:%1").arg(ollamaPort));
            environment.insert("FAKE_OLLAMA_MODELS", models);
            environment.insert("FAKE_OLLAMA_RECORD", record);
            running.setProcessEnvironment(environment);
            running.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESSRO_FAKE_OLLAMA), QStringLiteral("serve")});
            QTRY_COMPARE_WITH_TIMEOUT(httpRequest(ollamaPort, "GET", "/", {}, {}, 1000).status, 200, 10000);
            // Found, not offered for install; its model answers, so nothing is to load.
            // The models step names the model Ollama has, which text will use.
            steps << "find gefunden – läuft" << "click Weiter" << notHere << "find llama3.2:1b" << "click Weiter" << notHere
                  << "click Weiter" << "missing Einrichten und laden";
        } else {
            const QByteArray archive = ollamaArchive(env, models, record);
            QVERIFY(!archive.isEmpty());
            QVERIFY(download.listen());
            download.setAnswer("GET", "/ollama.tgz", FakeEngineServer::Answer::text(200, archive, "application/gzip"));
            qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", (download.baseUrl() + QStringLiteral("/ollama.tgz")).toUtf8());
            // Ollama recommended and ticked; its model of the plan ticked.
            // The preview once the wizard's preselection is in, so that the
            // ready check below reads the finished setup, not the empty one.
            // The chooser offers the list's models by Ollama's names for them, nothing that cannot be here.
            steps << "find empfohlen" << "click Weiter" << notHere << "click Weitere Modelle …" << "find qwen3:4b"
                  << notHere << "click Fertig" << "click Weiter" << notHere << "click Weiter"
                  << "find Bereit zum Einrichten" << "click Einrichten und laden";
        }
        // Text works; what still lacks an engine is named with where to get it.
        steps << "find Noch nicht alles bereit";
        if (!install)  // Ollama found: text is not named missing
            steps << "nowhere ^Für Text gibt es";
        steps << notHere << "click Fertig"
              << "type Was soll das Sprachmodell tun?=Sag Hallo" << "click Erstellen" << "find Hallo von Ollama.";

        HttpExchange answer;
        const auto askTheService = [&] {
            // Once the occasion points at Ollama and Ollama holds its model.
            QTRY_VERIFY_WITH_TIMEOUT(storedRole(env, "text-generate").first == "ollama"
                                         && lines(models).contains(QString::fromStdString(storedRole(env, "text-generate").second)),
                                     120000);
            const json body = {{"model", "text-generate"}, {"messages", json::array({{{"role", "user"}, {"content", "Hallo"}}})}};
            answer = httpRequest(port, "POST", "/v1/chat/completions", QByteArray::fromStdString(body.dump()),
                                 {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}}, 30000);
        };
        UiScriptRun::run(env, port, steps, 200000, askTheService);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(answer.status, 200);
        const json reply = json::parse(answer.body.toStdString(), nullptr, false);
        QCOMPARE(reply["choices"][0]["message"].value("content", std::string()), std::string("Hallo von Ollama."));
        // The wizard loaded the plan's model into Ollama, and the occasion uses it.
        const auto [engine, model] = storedRole(env, "text-generate");
        QCOMPARE(engine, std::string("ollama"));
        QVERIFY2(lines(models).contains(QString::fromStdString(model)), model.c_str());
        if (install) {
            QCOMPARE(lines(models).size(), 1);
            QVERIFY2(lines(record).filter(QStringLiteral("\"pull\"")).size() == 1, qPrintable(lines(record).join(u'\n')));
        }
        QVERIFY(settings(env).value("ui.page", std::string()) != "roles");
        if (running.state() != QProcess::NotRunning) {
            running.terminate();
            running.waitForFinished(5000);
        }
        // The Ollama the wizard started listens where Tessro looks for it.
        if (install)
            QVERIFY2(lines(record).filter(QStringLiteral("127.0.0.1:%1").arg(ollamaPort)).size() + lines(record).filter(QStringLiteral("localhost:%1").arg(ollamaPort)).size() >= 1,
                     qPrintable(lines(record).join(u'\n')));
    }

    // "Selbst einrichten" opens the window where the user works: the Text
    // page, or the page stored before (a restored backup's).
    void skippingTheWelcomeOpensAnOrderPage_data()
    {
        QTest::addColumn<QString>("stored");  // empty: none
        QTest::addColumn<QString>("shown");   // a name on the page that opens
        QTest::addColumn<QString>("page");    // ui.page afterwards
        QTest::newRow("fresh") << "" << "Was soll das Sprachmodell tun?" << "text";
        QTest::newRow("a stored page") << "engines" << "Alle prüfen" << "engines";
    }
    void skippingTheWelcomeOpensAnOrderPage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, page);
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        if (!stored.isEmpty())
            seedPage(env, stored.toUtf8().constData());
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "find " + shown, "wait 1500", "find " + shown, "missing Dieser Rechner",
                          "missing Einrichtung starten"});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(settings(env).value("ui.page", std::string()), page.toStdString());
        QCOMPARE(settings(env).value("onboarding.done", false), true);
    }

    // A remote service with text models added on the Engines page gives the
    // first answer on the Text page and through the API, the Anlässe page
    // unseen: after the wizard was skipped, and after a wizard that stored
    // text on an Ollama that never came (the occasion follows the service).
    void remoteServiceAnswersWhateverTheRoad_data()
    {
        QTest::addColumn<bool>("wizardStoredOllama");
        QTest::newRow("wizard skipped") << false;
        QTest::newRow("wizard stored Ollama without Ollama") << true;
    }
    void remoteServiceAnswersWhateverTheRoad()
    {
        QFETCH(bool, wizardStoredOllama);
        FakeEngineServer service;
        QVERIFY(service.listen());
        serveChats(service);
        TestEnv env;
        const quint16 port = freePort();
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(freePort()));  // no Ollama answers
        const auto restore = qScopeGuard([] { qunsetenv("TESSRO_OLLAMA_PORT"); });
        const QByteArray key = "tsr_DienstAntwort0123456789abcdef";
        json seeded{{"server.port", port},
                      {"server.clients", TestEnv::jsonListValue(json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000EF"},
                                                                              {"name", "Skript"},
                                                                              {"key", key.toStdString()}}}))}};
        QStringList steps;
        if (wizardStoredOllama) {
            // What the done step stored with nothing installed: text on Ollama and its recommended model.
            json roles = json::array();
            for (const char *name : {"text-generate", "text-generate-fast", "image-recognize"})
                roles.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                                 {"name", name},
                                 {"occasion", name == std::string("image-recognize") ? "vision" : "text"},
                                 {"engine", "ollama"},
                                 {"model", "gemma3:12b"}});
            seeded["roles"] = TestEnv::jsonListValue(roles);
            seeded["roles.migrated.2"] = true;
            seeded["roles.migrated.3"] = true;
            seeded["onboarding.done"] = true;
            seeded["ui.page"] = "text";
            steps << "find Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.";
        } else {
            steps << "click Selbst einrichten";
        }
        env.seedSettings(seeded);
        steps << "choose Engines" << "find Engine hinzufügen"
              << "pick Engine hinzufügen=Dienst mit OpenAI-Schnittstelle (externer Anbieter oder anderer Rechner)"
              << "type Name=Dienst" << "type Adresse=" + service.baseUrl() + "/v1" << "click Prüfen" << "click Hinzufügen"
              << "choose Text" << "type Was soll das Sprachmodell tun?=Sag Hallo" << "click Erstellen"
              << "find Hallo vom Dienst (gpt-4o-mini).";
        // Asked without blocking: the service answers from this test's own event loop.
        QNetworkAccessManager network;
        QPointer<QNetworkReply> answer;
        const auto askTheService = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(storedRole(env, "text-generate").second == "gpt-4o-mini", 120000);
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(port)));
            request.setRawHeader("Authorization", "Bearer " + key);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            const json body = {{"model", "text-generate"}, {"messages", json::array({{{"role", "user"}, {"content", "Hallo"}}})}};
            answer = network.post(request, QByteArray::fromStdString(body.dump()));
            QTRY_VERIFY_WITH_TIMEOUT(answer->isFinished(), 30000);
        };
        UiScriptRun::run(env, port, steps, 200000, askTheService);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(answer);
        QCOMPARE(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const json reply = json::parse(answer->readAll().toStdString(), nullptr, false);
        QCOMPARE(reply["choices"][0]["message"].value("content", std::string()), std::string("Hallo vom Dienst (gpt-4o-mini)."));
        const auto [engine, model] = storedRole(env, "text-generate");
        QCOMPARE(engine, std::string("dienst"));
        QCOMPARE(model, std::string("gpt-4o-mini"));
        QVERIFY(settings(env).value("ui.page", std::string()) != "roles");
    }

    // The wizard walked with every engine unticked stores no engine that was
    // neither chosen nor found, names every kind of work still without one
    // (music too), and ends on the Text page; a service added on the Engines
    // page then answers there and through the API.
    void nothingTickedThenAServiceAdded()
    {
        FakeEngineServer service;
        QVERIFY(service.listen());
        serveChats(service);
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}, {"server.clients", clientList()}});
        // Each kind of work without an engine in its own paragraph, in the words the window uses for it.
        const QString missing = QStringLiteral(
            "Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem "
            "anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
        const QString noMusic = QStringLiteral(
            "Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder einem anderen "
            "Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
        UiScriptRun::run(env, port,
                         // Back to the engines once the search has ticked its choices, then Ollama unticked.
                         {"click Einrichtung starten", "click Weiter", "click Weiter", "click Zurück", "click Ollama",
                          "click Weiter", "find Ausgewählt: 0,0 GB", "click Weiter", "click Weiter", "find Noch nicht alles bereit",
                          "find " + missing, "find " + noMusic, "missing Einrichten und laden", notHere, "click Fertig",
                          "find Was soll das Sprachmodell tun?", "missing Dieser Rechner"});
        if (QTest::currentTestFailed())
            return;
        const QStringList setupLog = lines(env.dataFolder() + QStringLiteral("/Logs/setup.log"));
        QVERIFY2(setupLog.filter(QStringLiteral("Einrichten und laden")).isEmpty(), qPrintable(setupLog.join(u'\n')));
        // The text occasions name no engine: they follow the first text engine that appears.
        for (const char *name : {"text-generate", "text-generate-fast", "image-recognize"}) {
            const auto [engine, model] = storedRole(env, name);
            QVERIFY2(engine.empty() && !model.empty(), name);
        }
        QVERIFY(!storedRole(env, "music-generate").second.empty());

        UiScriptRun::run(env, port,
                         {"find Was soll das Sprachmodell tun?", "choose Engines", "find Engine hinzufügen",
                          "pick Engine hinzufügen=Dienst mit OpenAI-Schnittstelle (externer Anbieter oder anderer Rechner)",
                          "type Name=Dienst", "type Adresse=" + service.baseUrl() + "/v1", "click Prüfen",
                          "click Hinzufügen", "choose Text", "type Was soll das Sprachmodell tun?=Sag Hallo",
                          "click Erstellen", "find Hallo vom Dienst (gpt-4o-mini)."},
                         200000);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(storedRole(env, "text-generate").second, std::string("gpt-4o-mini"));
        TessroProcess again(env);
        QVERIFY2(again.start(port), again.output().constData());
        const HttpExchange answer = askText(port, clientKey);
        QCOMPARE(answer.status, 200);
        const json reply = json::parse(answer.body.toStdString(), nullptr, false);
        QCOMPARE(reply["choices"][0]["message"].value("content", std::string()), std::string("Hallo vom Dienst (gpt-4o-mini)."));
        QVERIFY(again.terminate());
    }

    // The wizard opened again where text runs on a service: nothing is ticked
    // or planned on text's behalf, and it ends ready without installing.
    void reopeningTheWizardWhereTextRunsOnAService()
    {
        FakeEngineServer service;
        QVERIFY(service.listen());
        serveChats(service);
        TestEnv env;
        const quint16 port = freePort();
        const json engines = json::array({{{"id", "dienst"}, {"name", "Dienst"}, {"kind", "cloud"},
                                           {"baseURL", (service.baseUrl() + "/v1").toStdString()}}});
        const json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000C1"}, {"name", "text-generate"},
                                         {"occasion", "text"}, {"model", "gpt-4o-mini"}, {"engine", "dienst"}}});
        env.seedSettings({{"server.port", port}, {"onboarding.done", true}, {"ui.page", "setup"},
                          {"engines", TestEnv::jsonListValue(engines)}, {"roles", TestEnv::jsonListValue(roles)}});
        UiScriptRun::run(env, port,
                         {"find Dieser Rechner", "click Weiter", "find Ollama", "click Weiter", "find Ausgewählt: 0,0 GB",
                          "missing Gemma 3 12B",
                          "find Text hat schon eine Engine; ein Textmodell für Ollama oder LM Studio brauchst du dafür "
                          "nicht. Die angehakten Modelle lädt Tessro am Ende mit „Einrichten und laden“ im Hintergrund.",
                          "missing Keine Engine gewählt für: Text generieren – im Schritt „Engines“ anhaken.", "click Weiter", "click Weiter", "find Tessro ist bereit",
                          "missing Einrichten und laden", "click Fertig", "find Was soll das Sprachmodell tun?"});
        if (QTest::currentTestFailed())
            return;
        const QStringList setupLog = lines(env.dataFolder() + QStringLiteral("/Logs/setup.log"));
        QVERIFY2(setupLog.filter(QStringLiteral("Einrichten und laden")).isEmpty(), qPrintable(setupLog.join(u'\n')));
        QCOMPARE(storedRole(env, "text-generate"), std::make_pair(std::string("dienst"), std::string("gpt-4o-mini")));
    }

    // The chooser opened outside the wizard names nothing that cannot be
    // here, on its list and on the hub tab.
    void theChooserNamesOnlyWhatRunsHere()
    {
        TestEnv env;
        const quint16 port = freePort();
        // Over the request log, a page that names no engine of its own.
        env.seedSettings({{"server.port", port}, {"onboarding.done", true}, {"ui.page", "log"},
                          {"roles", TestEnv::jsonListValue(json::array())}});
        qputenv("TESSRO_OPEN_MODEL_CHOOSER", "direct");
        const auto unset = qScopeGuard([] { qunsetenv("TESSRO_OPEN_MODEL_CHOOSER"); });
        UiScriptRun::run(env, port,
                         {"find qwen3:4b", "somewhere ^Text (und Bilder )?verstehen(, manche auch Bilder)? · Ollama$", notHere,
                          "click Hugging Face durchsuchen", "find GGUF", "wait 1000", notHere});
    }

    // Every page speaks of this computer as "Rechner" and of the tray as
    // "Systembereich": no shown or accessible text names the other platform.
    void noPageNamesTheOtherPlatform()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}, {"onboarding.done", true}});
        for (const char *page : {"text", "image", "speech", "music", "monitor", "setup", "engines", "roles", "generator",
                                 "apps", "log", "service"}) {
            seedPage(env, page);
            UiScriptRun::run(env, port, {"wait 1500", "nowhere \\bMacs?\\b|macOS|Menüleiste|Apple-Chip"});
            if (QTest::currentTestFailed())
                QFAIL(page);
        }
    }

    void returnInTheAddressFieldOnlyPairsTheTypedAddress()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        // To the step for other computers; Return in its address field with no
        // address shows the line about it and leaves the wizard where it is.
        const QString invalid = QStringLiteral("Das ist keine Adresse – etwa 192.168.1.20 oder studio.local.");
        UiScriptRun::run(env, port,
                  {"click Einrichtung starten", "click Weiter", "click Weiter", "click Weiter", "type Adresse=http://",
                   "key Adresse=Return", "find " + invalid, "missing Einrichten und laden", "find Adresse"});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!settings(env).contains("onboarding.done"));
    }

private:
    FakeEngineServer m_nothing;
};

TESSRO_TEST_GUILESS_MAIN(TestSetupE2E)
} // namespace tst_setup_e2e
#include "tst_setup_e2e.moc"
