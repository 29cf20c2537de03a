#include "TessroProcess.h"
#include "TestEnv.h"

#include <QtTest>

class TestE2EHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unknownPathsGetTheJson404();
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

    QVERIFY(tessro.terminate());
}

QTEST_GUILESS_MAIN(TestE2EHttp)
#include "tst_e2e_http.moc"
