#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "core/net/HttpResponse.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

using json = nlohmann::ordered_json;

class TestE2EHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unknownPathsGetTheJson404();
    void preflightAllowsTheHeadersItAsksFor();
    void hostileEngineAnswersAndHeadsLeaveTheServiceStanding();
};

void TestE2EHttp::unknownPathsGetTheJson404()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}, {"server.allowWithoutKey", true}});
    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());

    const HttpExchange ex = httpRequest(port, "GET", "/nirgends?x=1");
    QCOMPARE(ex.statusLine, QByteArray("HTTP/1.1 404 Not Found"));
    QCOMPARE(ex.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(ex.header("Connection"), QByteArray("close"));
    QCOMPARE(ex.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(ex.body, QByteArray(R"({"error":{"message":"Unbekannte Adresse: GET \/nirgends","type":"tessro_error"}})"));

    // A long path is cut in the answer's text.
    const QByteArray longPath = "/x" + QByteArray(20000, 'a');
    const HttpExchange cut = httpRequest(port, "GET", longPath);
    QCOMPARE(cut.status, 404);
    const QString message = errorMessageFromJSON(cut.body).value_or(QString());
    QVERIFY2(message.size() < 600, qPrintable(QString::number(message.size())));
    QVERIFY(message.endsWith(QStringLiteral(" \u2026")));

    QVERIFY(tessro.terminate());
}

void TestE2EHttp::preflightAllowsTheHeadersItAsksFor()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());

    const QByteArray fixed = "Authorization, Content-Type, Prefer, X-Tessro-Purpose, X-Tessro-Label, X-Tessro-Request-Id, "
                             "X-Tessro-Priority, X-Tessro-Max-Wait, X-Tessro-Log";
    // Without a request for headers the list stays as it is.
    HttpExchange ex = httpRequest(port, "OPTIONS", "/v1/chat/completions");
    QCOMPARE(ex.status, 204);
    QCOMPARE(ex.header("Access-Control-Allow-Headers"), fixed);
    QCOMPARE(ex.header("Access-Control-Expose-Headers"),
             QByteArray("Retry-After, X-Tessro-Request-Id, X-Tessro-Queued-Ms, X-Tessro-Compute-Ms, X-Tessro-Occasion, "
                        "X-Tessro-Model, X-Tessro-Throttled, Location"));

    // Asked-for names are added once, names of the fixed list and invalid tokens are not.
    ex = httpRequest(port, "OPTIONS", "/v1/chat/completions", {},
                     {{"Access-Control-Request-Headers",
                       "authorization, x-stainless-os, X-Stainless-Lang, x-stainless-os, bad header, na:me, x-ok"}});
    QCOMPARE(ex.status, 204);
    QCOMPARE(ex.header("Access-Control-Allow-Headers"), fixed + ", x-stainless-os, X-Stainless-Lang, x-ok");
    // Other answers keep the fixed list.
    ex = httpRequest(port, "GET", "/health", {}, {{"Access-Control-Request-Headers", "x-stainless-os"}});
    QCOMPARE(ex.header("Access-Control-Allow-Headers"), fixed);

    QVERIFY(tessro.terminate());
}

void TestE2EHttp::hostileEngineAnswersAndHeadsLeaveTheServiceStanding()
{
    TestEnv env;
    FakeEngineServer engine;
    QVERIFY(engine.listen());
    // A model object nested 100,000 levels deep.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    engine.setAnswer("GET", "/v1/models",
                     FakeEngineServer::Answer::text(200, R"({"data":[{"id":"tief","x":)" + deep + "}]}",
                                                    "application/json"));
    const quint16 port = freePort();
    const json engines = json::array({{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", engine.baseUrl().toStdString()}}});
    env.seedSettings({{"server.port", port}, {"server.allowWithoutKey", true}, {"engines", TestEnv::jsonListValue(engines)},
                      {"ui.openWindowAtLaunch", false}});
    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());

    // Served while this thread answers the fake engine.
    auto served = [&](const QByteArray &method, const QByteArray &path) {
        QFuture<HttpExchange> future = QtConcurrent::run([=] { return httpRequest(port, method, path, {}, {}, 15000); });
        (void)QTest::qWaitFor([&] { return future.isFinished(); }, 20000);
        return future.result();
    };
    const HttpExchange models = served("GET", "/v1/models");
    QCOMPARE(models.status, 200);
    QVERIFY(!models.body.contains("tief"));  // an unreadable list lists nothing
    // An oversized head gets its 431, and the service still answers.
    const HttpExchange head = httpRaw(port, "GET /health HTTP/1.1\r\nX-Big: " + QByteArray(100 * 1024, 'a') + "\r\n\r\n");
    QCOMPARE(head.status, 431);
    QCOMPARE(served("GET", "/health").status, 200);
    QVERIFY(tessro.terminate());
}

QTEST_GUILESS_MAIN(TestE2EHttp)
#include "tst_e2e_http.moc"
