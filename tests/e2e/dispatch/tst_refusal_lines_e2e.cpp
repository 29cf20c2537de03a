// The running application gives every request it refuses one line in its
// request log, wherever it refuses it: the server for a head that breaks the
// rules of HTTP/1.1 (a bad Host among them), a body beyond its route's limit
// (the pairing's too) or a head too large; the dispatcher for a missing key,
// an unknown path, a wrong method, an unknown ticket or file; the pairing for
// a web page. Each line is a merged refusal line ("Abgewiesen") with the
// status and the error text the client got; the same refusal again counts on
// its line, and a served line stays beside them.
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QFile>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_refusal_lines_e2e {

using json = nlohmann::ordered_json;

namespace {

const QByteArray deskKey = "tsr_refusalLinesDesk1";

// What one refusal leaves in the saved log.
struct Expected {
    QString client;
    QString detail;
    int status = 0;
    QString error;
    int count = 1;
};

QByteArray head(const QByteArray &requestLine, const QByteArray &lines = {})
{
    return requestLine + "\r\n" + lines + "Connection: close\r\n\r\n";
}

}  // namespace

class TestRefusalLinesE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TessroProcess> app;
    quint16 port = 0;
    QList<Expected> expected;

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        port = freePort();
        const json clients = json::array(
            {{{"id", "6F1C2A3B-0000-4000-8000-0000000000C1"}, {"name", "Schreibtisch"}, {"key", deskKey.toStdString()}}});
        env->seedSettings({{"server.port", port},
                           {"onboarding.done", true},
                           {"server.clients", TestEnv::jsonListValue(clients)}});
        app = std::make_unique<TessroProcess>(*env);
        QVERIFY2(app->start(port), app->output().constData());
        // A served call, whose line the refusals leave alone.
        QCOMPARE(httpRequest(port, "GET", "/v1/models", {}, {{"Authorization", "Bearer " + deskKey}}).status, 200);
    }
    void cleanupTestCase()
    {
        if (app)
            app->terminate();
    }

    void everyRefusalIsAnswered_data()
    {
        const QByteArray key = "Authorization: Bearer " + deskKey + "\r\n";
        const QByteArray host = "Host: 127.0.0.1\r\n";
        QTest::addColumn<QByteArray>("request");  // as sent
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad Host") << head("GET /v1/models HTTP/1.1", "Host: zwei Worte\r\n" + key) << 400 << "lokal"
                                  << "GET /v1/models" << "Der Kopf der Anfrage ist fehlerhaft (ungueltiger Host).";
        QTest::newRow("no Host") << head("GET /v1/ohne-host?x=1 HTTP/1.1", key) << 400 << "lokal" << "GET /v1/ohne-host"
                                 << "Der Kopf der Anfrage ist fehlerhaft (Host fehlt).";
        QTest::newRow("no version") << QByteArray("GET /kaputt\r\n\r\n") << 400 << "lokal" << "ohne lesbaren Kopf"
                                    << "Der Kopf der Anfrage ist fehlerhaft (ohne HTTP-Version).";
        QTest::newRow("head too large") << head("GET /gross HTTP/1.1", host + "X-Fuell: " + QByteArray(70 * 1024, 'a') + "\r\n")
                                        << 431 << "lokal" << "ohne lesbaren Kopf" << "Der Kopf der Anfrage ist zu gross.";
        QTest::newRow("pairing body too large")
            << head("POST /pair HTTP/1.1", host + "Content-Type: application/json\r\nContent-Length: 9000\r\n") << 413
            << "lokal" << "POST /pair" << "Die Anfrage ist zu gross.";
        QTest::newRow("body beyond the largest")
            << head("POST /v1/chat/completions HTTP/1.1", host + key + "Content-Length: 70000000\r\n") << 413
            << "Schreibtisch" << "POST /v1/chat/completions" << "Die Anfrage ist zu gross.";
        QTest::newRow("wrong key") << head("GET /jobs HTTP/1.1", host + "Authorization: Bearer tsr_falsch\r\n") << 401
                                   << "lokal" << QStringLiteral("falscher Schlüssel „tsr_fals…“ (10 Zeichen) · GET /jobs")
                                   << QStringLiteral("Fehlender oder falscher Schluessel (Authorization: Bearer …).");
        QTest::newRow("unknown path") << head("GET /nirgends HTTP/1.1", host + key) << 404 << "Schreibtisch"
                                      << "GET /nirgends" << "Unbekannte Adresse: GET /nirgends";
        QTest::newRow("wrong method, open path") << head("DELETE /health HTTP/1.1", host) << 405 << "lokal"
                                                 << "DELETE /health" << "Methode DELETE wird hier nicht unterstuetzt.";
        QTest::newRow("wrong method, task path") << head("DELETE /text/generate HTTP/1.1", host + key) << 405
                                                 << "Schreibtisch" << "DELETE /text/generate"
                                                 << QStringLiteral("Methode DELETE wird hier nicht unterstuetzt – bitte POST.");
        QTest::newRow("unknown ticket") << head("GET /jobs/00000000-0000-4000-8000-00000000abcd HTTP/1.1", host + key)
                                        << 404 << "Schreibtisch" << "GET /jobs/00000000-0000-4000-8000-00000000abcd"
                                        << QStringLiteral("Auftrag unbekannt – oder älter als eine Stunde.");
        QTest::newRow("missing file") << head("GET /files/fehlt.png HTTP/1.1", host + key) << 404 << "Schreibtisch"
                                      << "GET /files/fehlt.png" << "Datei nicht gefunden.";
        const QByteArray page = R"({"name":"Seite"})";
        QTest::newRow("pairing from a web page")
            << head("POST /pair HTTP/1.1", host + "Origin: http://seite.example\r\nContent-Type: application/json\r\n"
                                               "Content-Length: " + QByteArray::number(page.size()) + "\r\n")
                   + page
            << 403 << "lokal" << "Kopplung von einer Webseite · POST /pair"
            << "Kopplungen nimmt Tessro nur von einem anderen Tessro an, nicht von einer Webseite (die Anfrage trug "
               "Origin, Sec-Fetch-Site oder keinen JSON-Inhalt).";
    }
    void everyRefusalIsAnswered()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QString, client);
        QFETCH(QString, detail);
        QFETCH(QString, error);
        const HttpExchange answer = httpRaw(port, request);
        QCOMPARE(answer.status, status);
        QCOMPARE(errorMessageOf(answer), error);
        expected.append({client, detail, status, error});
    }

    // The same refusal three times within a minute: one line that counts them.
    void repeatedRefusalCountsOnItsLine()
    {
        for (int i = 0; i < 3; ++i)
            QCOMPARE(httpRequest(port, "GET", "/noch-einmal", {}, {{"Authorization", "Bearer " + deskKey}}).status, 404);
        expected.append({QStringLiteral("Schreibtisch"), QStringLiteral("GET /noch-einmal"), 404,
                         QStringLiteral("Unbekannte Adresse: GET /noch-einmal"), 3});
    }

    // Last: ends the application, which writes its request log on the way out.
    void savedLogHasOneLinePerRefusal()
    {
        QVERIFY(app->terminate());
        app.reset();
        QFile saved(env->dataFolder() + QStringLiteral("/api-log.json"));
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
        const json log = json::parse(saved.readAll().toStdString(), nullptr, false);
        QVERIFY(log.is_array());
        int served = 0;
        for (const json &line : log)
            served += line.value("kind", "") == "Modelle abfragen" && line.value("status", 0) == 200 ? 1 : 0;
        QCOMPARE(served, 1);
        for (const Expected &refusal : std::as_const(expected)) {
            QList<json> lines;
            for (const json &line : log)
                if (line.value("detail", "") == refusal.detail.toStdString() && line.value("status", 0) == refusal.status)
                    lines.append(line);
            QVERIFY2(lines.size() == 1, qPrintable(refusal.detail + QStringLiteral(": ") + QString::number(lines.size())));
            const json &line = lines.first();
            const QByteArray what = refusal.detail.toUtf8() + ": " + QByteArray::fromStdString(line.dump());
            QVERIFY2(line.value("kind", "") == "Abgewiesen", what.constData());
            QVERIFY2(line.value("client", "") == refusal.client.toStdString(), what.constData());
            QVERIFY2(line.value("error", "") == refusal.error.toStdString(), what.constData());
            QVERIFY2(line.value("count", 1) == refusal.count, what.constData());
        }
        // Nothing else: each refusal has its one line.
        QCOMPARE(qsizetype(log.size()), expected.size() + 1);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestRefusalLinesE2E)
}  // namespace tst_refusal_lines_e2e
#include "tst_refusal_lines_e2e.moc"
