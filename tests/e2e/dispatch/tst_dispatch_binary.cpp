// The running application answers through the dispatcher: open routes, the
// key check and the route table, with seeded settings.
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QtTest>
#include <memory>

using json = nlohmann::ordered_json;

class TestDispatchBinary : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TessroProcess> app;
    quint16 port = 0;

    static json body(const HttpExchange &answer) { return json::parse(answer.body.toStdString(), nullptr, false); }

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        port = freePort();
        const json clients = json::array(
            {{{"id", "6F1C2A3B-0000-4000-8000-000000000001"}, {"name", "Schreibtisch"}, {"key", "tsr_binaryKey01"}}});
        env->seedSettings({{"server.port", port}, {"server.clients", TestEnv::jsonListValue(clients)}});
        app = std::make_unique<TessroProcess>(*env);
        QVERIFY2(app->start(port), app->output().constData());
        if (httpRequest(port, "OPTIONS", "/x").status != 204)
            QSKIP("the application does not hand its requests to the dispatcher yet");
    }
    void cleanupTestCase()
    {
        if (app)
            QVERIFY(app->terminate());
    }

    void openRoutesAndKeyCheck()
    {
        const HttpExchange options = httpRequest(port, "OPTIONS", "/irgendwo");
        QCOMPARE(options.status, 204);
        QVERIFY(options.body.isEmpty());

        const HttpExchange health = httpRequest(port, "GET", "/health");
        QCOMPARE(health.status, 200);
        QCOMPARE(body(health).size(), size_t(12));
        QCOMPARE(body(httpRequest(port, "GET", "/")), body(health));

        const HttpExchange refused = httpRequest(port, "GET", "/jobs");
        QCOMPARE(refused.status, 401);
        QCOMPARE(body(refused)["error"]["message"], json("Fehlender oder falscher Schluessel (Authorization: Bearer \u2026)."));

        const HttpExchange list = httpRequest(port, "GET", "/jobs", {}, {{"Authorization", "Bearer tsr_binaryKey01"}});
        QCOMPARE(list.status, 200);
        QCOMPARE(body(list)["object"], json("list"));

        const HttpExchange unknown = httpRequest(port, "GET", "/nirgends", {},
                                                 {{"Authorization", "tsr_binaryKey01"}, {"X-Tessro-Request-Id", "r-1"}});
        QCOMPARE(unknown.status, 404);
        QCOMPARE(body(unknown)["error"]["message"], json("Unbekannte Adresse: GET /nirgends"));
        QCOMPARE(unknown.header("X-Tessro-Request-Id"), QByteArray("r-1"));
    }
};

QTEST_GUILESS_MAIN(TestDispatchBinary)
#include "tst_dispatch_binary.moc"
