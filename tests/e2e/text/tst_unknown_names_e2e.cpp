// A text request that names no role goes to an engine that is there: a model
// name that is no role is sent to the engine as its model, a path under /v1/
// that Tessro does not serve itself is passed through, and the engine's
// answer, its 404 for a model or path it does not know among them, reaches
// the client. Only where no engine for text exists here is the answer
// Tessro's 503 "no engine yet". Here the text role runs on a service, while
// the computer's own default text engine is not installed.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_unknown_names_e2e {

using json = nlohmann::ordered_json;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

const QByteArray deskKey = "tsr_unknownNamesDesk1";

// The text role on a service ("dienst", its model "gpt-4o-mini") when
// `serviceUrl` is given; else the settings as shipped.
void seed(const TestEnv &env, quint16 port, const QString &serviceUrl)
{
    const json clients = json::array(
        {{{"id", "6F1C2A3B-0000-4000-8000-0000000000D1"}, {"name", "Schreibtisch"}, {"key", deskKey.toStdString()}}});
    json settings{{"server.port", port}, {"onboarding.done", true}, {"server.clients", TestEnv::jsonListValue(clients)}};
    if (!serviceUrl.isEmpty()) {
        const json engines = json::array({{{"id", "dienst"},
                                           {"name", "Dienst"},
                                           {"kind", "cloud"},
                                           {"key", "sk-test"},
                                           {"manualOccasions", {"text"}},
                                           {"baseURL", serviceUrl.toStdString()}}});
        settings["engines"] = TestEnv::jsonListValue(engines);
    }
    env.seedSettings(settings);
    if (serviceUrl.isEmpty())
        return;
    QList<Role> roles = Settings::roles();
    for (Role &role : roles) {
        if (role.name == u"text-generate") {
            role.engine = QStringLiteral("dienst");
            role.model = QStringLiteral("gpt-4o-mini");
        }
    }
    QVERIFY(Settings::saveRoles(roles));
}

// Sent from another thread: this one keeps the fake service answering.
HttpExchange send(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body)
{
    const Headers headers{{"Authorization", "Bearer " + deskKey}, {"Content-Type", "application/json"}};
    QFuture<HttpExchange> sent = QtConcurrent::run(clientThreads(), [port, method, path, body, headers] {
        return httpRequest(port, method, path, body, headers);
    });
    while (!sent.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return sent.result();
}

}  // namespace

class TestUnknownNamesE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeEngineServer> service;
    std::unique_ptr<TessroProcess> app;
    quint16 port = 0;

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        service = std::make_unique<FakeEngineServer>();
        QVERIFY(service->listen());
        // The service knows its own models only, and its own paths.
        service->setHandler("POST", "/v1/chat/completions", [](const FakeEngineServer::Request &request) {
            const std::string model = request.json().value("model", "");
            if (model == "rotleXX")
                return FakeEngineServer::Answer::json(
                    {{"error", {{"message", "The model `rotleXX` does not exist."}, {"type", "invalid_request_error"}}}},
                    404);
            return FakeEngineServer::Answer::json({{"model", model}, {"choices", json::array({{{"message", {{"content", "Hallo"}}}}})}});
        });
        service->setFallback(FakeEngineServer::Answer::json(
            {{"error", {{"message", "Unknown request URL: POST /v1/nothing-here."}, {"type", "invalid_request_error"}}}},
            404));
        port = freePort();
        seed(*env, port, service->baseUrl() + QStringLiteral("/v1"));
        app = std::make_unique<TessroProcess>(*env);
        QVERIFY2(app->start(port), app->output().constData());
    }
    void cleanupTestCase()
    {
        if (app)
            app->terminate();
    }

    void namesReachTheEngine_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");       // empty: served
        QTest::addColumn<QByteArray>("upstream");  // the path the service was asked
        QTest::addColumn<QString>("model");       // the model it was asked for
        const QByteArray hello = R"("messages":[{"role":"user","content":"Hallo"}])";
        QTest::newRow("unknown model") << QByteArray("/v1/chat/completions")
                                       << QByteArray(R"({"model":"rotleXX",)" + hello + "}") << 404
                                       << "The model `rotleXX` does not exist." << QByteArray("/v1/chat/completions")
                                       << "rotleXX";
        QTest::newRow("unknown model, task route") << QByteArray("/text/generate")
                                                   << QByteArray(R"({"model":"rotleXX","prompt":"Hallo"})") << 404
                                                   << "The model `rotleXX` does not exist."
                                                   << QByteArray("/v1/chat/completions") << "rotleXX";
        QTest::newRow("unknown path") << QByteArray("/v1/nothing-here") << QByteArray("{}") << 404
                                      << "Unknown request URL: POST /v1/nothing-here." << QByteArray("/v1/nothing-here")
                                      << QString();
        QTest::newRow("the service's model") << QByteArray("/v1/chat/completions")
                                             << QByteArray(R"({"model":"gpt-4o",)" + hello + "}") << 200 << QString()
                                             << QByteArray("/v1/chat/completions") << "gpt-4o";
        QTest::newRow("default") << QByteArray("/v1/chat/completions")
                                 << QByteArray(R"({"model":" Default ",)" + hello + "}") << 200 << QString()
                                 << QByteArray("/v1/chat/completions") << "gpt-4o-mini";
        QTest::newRow("no model") << QByteArray("/v1/chat/completions") << QByteArray("{" + hello + "}") << 200
                                  << QString() << QByteArray("/v1/chat/completions") << "gpt-4o-mini";
    }
    void namesReachTheEngine()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QByteArray, upstream);
        QFETCH(QString, model);
        service->clearRequests();
        const HttpExchange answer = send(port, "POST", path, body);
        QVERIFY2(answer.status == status, answer.raw.left(600).constData());
        if (!error.isEmpty())
            QCOMPARE(errorMessageOf(answer), error);
        const QList<FakeEngineServer::Request> asked = service->requestsTo(upstream);
        QCOMPARE(asked.size(), 1);
        if (!model.isEmpty())
            QCOMPARE(QString::fromStdString(asked.first().json().value("model", "")), model);
    }

    // Without any engine for text here, a name that is no role has nowhere to
    // go: the answer says that text has no engine here yet.
    void withoutATextEngineTheAnswerSaysSo()
    {
        TestEnv bare;
        const quint16 barePort = freePort();
        seed(bare, barePort, QString());
        TessroProcess plain(bare);
        QVERIFY2(plain.start(barePort), plain.output().constData());
        const QString noEngine =
            QStringLiteral("Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst "
                           "oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine "
                           "hinzufügen“ eintragen.");
        for (const QByteArray &path : {QByteArray("/v1/chat/completions"), QByteArray("/v1/nothing-here")}) {
            const HttpExchange answer = send(barePort, "POST", path,
                                             R"({"model":"rotleXX","messages":[{"role":"user","content":"Hallo"}]})");
            QCOMPARE(answer.status, 503);
            QCOMPARE(errorMessageOf(answer), noEngine);
        }
        plain.terminate();
    }
};

TESSRO_TEST_GUILESS_MAIN(TestUnknownNamesE2E)
}  // namespace tst_unknown_names_e2e
#include "tst_unknown_names_e2e.moc"
