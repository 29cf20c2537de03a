// The official OpenAI package of the npm registry against the real binary, as
// a client application uses it: chat completion plain and streamed, and the
// model list. Installs the package itself; skips when the registry cannot be reached.
#include "FakeEngineServer.h"
#include "NodeClient.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include "TestPrograms.h"

namespace tst_openai_client_e2e {

using json = nlohmann::ordered_json;

namespace {

// Seeded as the only client's key in server.clients and given to the client script as TESSRO_KEY,
// so the package's requests authenticate with it.
const QByteArray clientKey = "tsr_openaiClientKey0001";

QString nodeFolder() { return qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/tests/e2e/text/node"); }

}  // namespace

class TestOpenAIClient : public QObject {
    Q_OBJECT
private slots:
    // Seeds one client, one engine and one role, starts the binary, runs the script and checks the
    // JSON object it prints on standard output, then sends a preflight straight to the server.
    void officialClientWorksAgainstTessro()
    {
        const NodeClient::Ready ready = NodeClient::prepare(nodeFolder(), QStringLiteral("openai"));
        // ready.skip holds a reason when preparation could not finish; the test is then skipped
        // with that text rather than failed.
        if (ready.skip)
            QSKIP(qPrintable(*ready.skip));

        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        engine.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::json(
            {{"id", "c1"}, {"object", "chat.completion"}, {"created", 1}, {"model", "m"},
             {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "Servus"}}}, {"finish_reason", "stop"}}})}}));
        // The handler branches on the request's stream flag: a streamed call gets two chunks whose
        // contents join to the same text as the plain reply, so both results compare to the same
        // word below.
        engine.setHandler("POST", "/v1/chat/completions", [](const FakeEngineServer::Request &request) {
            if (request.json().value("stream", false))
                return FakeEngineServer::Answer::eventStream(
                    {{R"({"id":"c2","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{"content":"Ser"}}]})", 10},
                     {R"({"id":"c2","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{"content":"vus"}}]})", 10},
                     {"[DONE]", 10}});
            return FakeEngineServer::Answer::json(
                {{"id", "c1"}, {"object", "chat.completion"}, {"created", 1}, {"model", "m"},
                 {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "Servus"}}}, {"finish_reason", "stop"}}})}});
        });
        // The engine's only model; the script's list and retrieve results must show it after the
        // role name.
        engine.setModels(json::array({{{"id", "m-lm"}, {"object", "model"}}}));
        const quint16 port = freePort();
        const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000BB"}, {"name", "Node"}, {"key", clientKey.toStdString()}}});
        // The engine's baseURL is the local engine server, so the role's chats reach the handler
        // above.
        const json engines = json::array({{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", engine.baseUrl().toStdString()}}});
        const json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000CC"}, {"name", "text-generate"},
                                         {"occasion", "text"}, {"model", "m-lm"}, {"engine", "lm"}}});
        // server.port is the free port reserved above; start receives the same port.
        env.seedSettings({{"server.port", port}, {"server.clients", TestEnv::jsonListValue(clients)},
                          {"engines", TestEnv::jsonListValue(engines)}, {"roles", TestEnv::jsonListValue(roles)},
                          {"roles.migrated.2", true}, {"roles.migrated.3", true}, {"ui.openWindowAtLaunch", false}});
        TessroProcess tessro(env);
        QVERIFY2(tessro.start(port), tessro.output().constData());

        QProcess client;
        client.setWorkingDirectory(nodeFolder());
        // Starts from the system environment and adds the port and key the script is given.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TESSRO_PORT"), QString::number(port));
        environment.insert(QStringLiteral("TESSRO_KEY"), QString::fromLatin1(clientKey));
        client.setProcessEnvironment(environment);
        client.start(ready.node, {QStringLiteral("client.mjs")});
        // The script must end with exit code 0 within the 30000 limit before its output is read.
        QCOMPARE(NodeClient::runServing(client, 30000), 0);
        const QByteArray output = client.readAllStandardOutput().trimmed();
        // Parsing without exceptions gives a discarded value for unparsable output, so the next
        // check fails with standard output and error as its message instead of throwing.
        const json seen = json::parse(output.toStdString(), nullptr, false);
        QVERIFY2(seen.is_object(), (output + client.readAllStandardError()).constData());
        QCOMPARE(QString::fromStdString(seen["plain"].get<std::string>()), QStringLiteral("Servus"));
        QCOMPARE(QString::fromStdString(seen["streamed"].get<std::string>()), QStringLiteral("Servus"));
        // The model list's ids: the role name first, then the engine's model.
        QCOMPARE(QString::fromStdString(seen["ids"].dump()), QStringLiteral(R"(["text-generate","m-lm"])"));
        QCOMPARE(QString::fromStdString(seen["retrieved"].dump()), QStringLiteral(R"(["text-generate","m-lm"])"));
        // An id nobody lists goes on to the default text engine, here the built-in one, not installed.
        QCOMPARE(seen["unknownStatus"].get<int>(), 503);

        // The preflight of a browser page using the package: its own headers are allowed.
        const HttpExchange preflight = httpRequest(
            port, "OPTIONS", "/v1/models", {},
            {{"Origin", "http://localhost:5173"},
             {"Access-Control-Request-Method", "GET"},
             {"Access-Control-Request-Headers",
              "authorization,x-stainless-arch,x-stainless-lang,x-stainless-os,x-stainless-package-version,"
              "x-stainless-retry-count,x-stainless-runtime,x-stainless-runtime-version,x-stainless-timeout"}});
        QCOMPARE(preflight.status, 204);
        const QByteArray allowed = preflight.header("Access-Control-Allow-Headers");
        // Each requested header but x-stainless-timeout is looked for in the allowed list, and the
        // exposed headers must end with Location.
        for (const char *name : {"x-stainless-arch", "x-stainless-lang", "x-stainless-os", "x-stainless-package-version",
                                 "x-stainless-retry-count", "x-stainless-runtime", "x-stainless-runtime-version"})
            QVERIFY2(allowed.contains(name), allowed.constData());
        QVERIFY(preflight.header("Access-Control-Expose-Headers").endsWith(", Location"));
    }
};

TESSRO_TEST_MAIN(TestOpenAIClient)
} // namespace tst_openai_client_e2e
#include "tst_openai_client_e2e.moc"
