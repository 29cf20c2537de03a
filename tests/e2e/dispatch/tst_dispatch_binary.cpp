// The running application answers through the dispatcher: open routes, the
// key check, the route table, request ids, background tickets, result files
// and the merged refusal line of the request log, with seeded settings.
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_dispatch_binary {

using json = nlohmann::ordered_json;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {
// Two client keys and the older shared key are seeded together in initTestCase. The keyForms rows
// show each of the three opens keyed routes, so the shared key is still honoured next to the
// per-client keys.
const QByteArray deskKey = "tsr_binaryKey01";
const QByteArray cameraKey = "tsr_binaryKey02";
const QByteArray sharedKey = "tsr_binaryShared";
}

// One built application process serves the whole case, and every test talks to it over real HTTP
// on the port chosen in initTestCase. Tickets and request-log lines carry over from one test to
// the next. refusalsMergeIntoOneSavedLogLine ends the process, so it has to stay the last slot
// declared.
class TestDispatchBinary : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // Reset in the last test after terminate(), so that cleanupTestCase, which checks for null,
    // does not terminate a second time.
    std::unique_ptr<TessroProcess> app;
    // Stays 0 until initTestCase picks a free port and seeds it as server.port.
    quint16 port = 0;

    // Parsing with exceptions off turns a non-JSON body into a discarded value instead of
    // throwing. Callers can then test is_object() or compare fields, and a bad body just fails the
    // comparison.
    static json body(const HttpExchange &answer) { return json::parse(answer.body.toStdString(), nullptr, false); }
    // Reads error.message from an error object. For any other body it returns the raw text, so a
    // failed QCOMPARE shows what actually came back.
    static QString errorMessage(const HttpExchange &answer)
    {
        // The parsed body is checked for shape before error/message is read.
        const json b = body(answer);
        if (!b.is_object() || !b.contains("error"))
            return QString::fromUtf8(answer.body);
        // Assumes error.message is a string whenever an error object is present.
        return QString::fromStdString(b["error"]["message"].get<std::string>());
    }
    // The default key is the desk client's. A null QByteArray() sends no Authorization header at
    // all. An empty but non-null key would still send "Bearer ". The header is prepended, so it
    // comes before any headers the caller passes.
    HttpExchange send(const QByteArray &method, const QByteArray &path, const QByteArray &key = deskKey,
                      Headers headers = {}, const QByteArray &payload = {})
    {
        // isNull, not isEmpty, is what separates "no header" from "a header with an empty key".
        if (!key.isNull())
            headers.prepend({"Authorization", "Bearer " + key});
        return httpRequest(port, method, path, payload, headers);
    }
    // The folder seeded as output.folder; /files/ paths are served relative to it.
    QString images() const { return env->root() + QStringLiteral("/out/Images"); }

private Q_SLOTS:
    // Seeds the settings before the process starts, so the binary reads them on launch.
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        port = freePort();
        // Two named clients, each with its own key; per-client results such as ticket lists follow
        // these keys.
        const json clients = json::array({
            {{"id", "6F1C2A3B-0000-4000-8000-000000000001"}, {"name", "Schreibtisch"}, {"key", deskKey.toStdString()}},
            {{"id", "6F1C2A3B-0000-4000-8000-000000000002"}, {"name", "Kamera"}, {"key", cameraKey.toStdString()}},
        });
        // server.apiKey adds the shared key alongside the clients. The output and audio folders
        // live under the test root, so the file tests can write into them.
        env->seedSettings({{"server.port", port},
                           {"server.clients", TestEnv::jsonListValue(clients)},
                           {"server.apiKey", sharedKey.toStdString()},
                           {"output.folder", images().toStdString()},
                           {"audio.folder", (env->root() + QStringLiteral("/out/Audio")).toStdString()}});
        app = std::make_unique<TessroProcess>(*env);
        // On a failed start the process output becomes the failure message.
        QVERIFY2(app->start(port), app->output().constData());
    }
    // app is null here once the last test has already ended the process.
    void cleanupTestCase()
    {
        if (app)
            app->terminate();
    }

    // Open routes answer without a key and without a request id, while a keyed route without a key
    // is refused.
    void openRoutesAndKeyCheck()
    {
        // OPTIONS answers 204 with an empty body on any path, even a made-up one, and needs no
        // key.
        const HttpExchange options = httpRequest(port, "OPTIONS", "/irgendwo");
        QCOMPARE(options.status, 204);
        QVERIFY(options.body.isEmpty());
        QVERIFY(options.header("X-Tessro-Request-Id").isEmpty());

        const HttpExchange health = httpRequest(port, "GET", "/health");
        QCOMPARE(health.status, 200);
        QCOMPARE(health.header("Content-Type"), QByteArray("application/json"));
        const json status = body(health);
        // The status document has exactly twelve fields, so an added or dropped field fails here
        // as well as in the loop below.
        QCOMPARE(status.size(), size_t(12));
        for (const char *key : {"status", "name", "version", "model", "model_loaded", "running", "running_kind",
                                "queued", "max_queued", "text", "audio_running", "gpu_memory_mb"})
            QVERIFY2(status.contains(key), key);
        QCOMPARE(status["status"], json("ok"));
        QCOMPARE(status["max_queued"], json(30));
        QCOMPARE(status["running_kind"], json(nullptr));
        // "/" answers with the very same document as /health.
        QCOMPARE(body(httpRequest(port, "GET", "/")), status);

        // /jobs needs a key: the 401 comes with the fixed German message and, like the open
        // routes, with no request id.
        const HttpExchange refused = httpRequest(port, "GET", "/jobs");
        QCOMPARE(refused.status, 401);
        QCOMPARE(errorMessage(refused), QStringLiteral("Fehlender oder falscher Schluessel (Authorization: Bearer \u2026)."));
        QVERIFY(refused.header("X-Tessro-Request-Id").isEmpty());
    }

    // A keyed route without a valid key is answered 401 from its head: the
    // body it announces is never read, so clients without a key cannot hold
    // the body budget (or the 64 MiB of reading) for those with one.
    void keylessBodyIsRefusedFromItsHead()
    {
        // Opens a raw socket and sends a head announcing 60 MiB (62914560 bytes), then only the
        // first bytes of the body. The socket stays open, so the server sees a request whose body
        // never finishes. If the connect fails, the socket is returned anyway; its readAll then
        // stays empty and the wait below fails.
        const auto heldHead = [&](const QByteArray &authorization) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            if (socket->waitForConnected(5000))
                socket->write("POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\n" + authorization
                              + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(60 * 1024 * 1024)
                              + "\r\n\r\n{\"model\":");
            return socket;
        };
        std::vector<std::unique_ptr<QTcpSocket>> held;
        // Four held requests alternate: even i sends no Authorization, odd i sends a wrong key.
        // Both kinds must be refused from the head alone.
        for (int i = 0; i < 4; ++i)
            held.push_back(heldHead(i % 2 ? QByteArray("Authorization: Bearer tsr_falsch\r\n") : QByteArray()));
        for (auto &socket : held) {
            QByteArray received;
            // Appends whatever has arrived until both the end of the head and the "}}" that closes
            // the nested error object are in, for up to 10 s per socket.
            QTRY_VERIFY_WITH_TIMEOUT((received += socket->readAll()).contains("\r\n\r\n") && received.contains("}}"), 10000);
            // Parses the collected bytes as one HTTP answer, although the client never finished
            // sending its body.
            const HttpExchange answer = parseHttpAnswer(received);
            QCOMPARE(answer.status, 401);
            QCOMPARE(errorMessage(answer), QStringLiteral("Fehlender oder falscher Schluessel (Authorization: Bearer \u2026)."));
        }
        // A keyed body of 30 MiB meanwhile finds room in the budget.
        const HttpExchange keyed = send("POST", "/v1/chat/completions", deskKey, {{"Content-Type", "application/json"}},
                                        "{\"model\":\"x\",\"messages\":[],\"notiz\":\"" + QByteArray(30 * 1024 * 1024, 'n') + "\"}");
        // Any status but 401 passes, and so does any message except one starting with the busy
        // prefix. The chat route may still fail for other reasons, since this test only checks
        // that the body was accepted.
        QVERIFY(keyed.status != 401);
        QVERIFY2(!errorMessage(keyed).startsWith(QStringLiteral("Tessro nimmt gerade")), qPrintable(errorMessage(keyed)));
    }

    // The auth scheme word is matched case-insensitively and blanks around the key are ignored. A
    // bare key without a scheme is accepted. The key itself is compared case-sensitively.
    void keyForms_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::newRow("bearer") << "Bearer " + deskKey << 200;
        QTest::newRow("lower-case scheme") << "bearer " + deskKey << 200;
        QTest::newRow("bare key") << deskKey << 200;
        QTest::newRow("extra blanks") << "Bearer    " + deskKey + "  " << 200;
        QTest::newRow("older shared key") << "Bearer " + sharedKey << 200;
        QTest::newRow("wrong key") << QByteArray("Bearer tsr_falsch") << 401;
        QTest::newRow("scheme word only") << QByteArray("Bearer") << 401;
        QTest::newRow("case differs") << "Bearer " + deskKey.toUpper() << 401;
    }
    void keyForms()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        // /jobs stands in for any keyed route: 200 with an accepted key, 401 otherwise.
        QCOMPARE(httpRequest(port, "GET", "/jobs", {}, {{"Authorization", authorization}}).status, status);
    }

    // A 404 names the method and path. A 405 names the allowed methods in its Allow header, and
    // OPTIONS is always among them.
    void routeTableAnswers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        // A null key makes send() leave out the Authorization header.
        QTest::addColumn<QByteArray>("key");  // null: none
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("allow");  // the methods a 405 names
        const QByteArray key = deskKey;
        // The plain 405 text; own task paths such as /text/generate add the hint for POST instead.
        const QString notHere = QStringLiteral("Methode %1 wird hier nicht unterstuetzt.");
        QTest::newRow("unknown") << QByteArray("GET") << QByteArray("/nirgends") << key << 404
                                 << QStringLiteral("Unbekannte Adresse: GET /nirgends") << QByteArray();
        QTest::newRow("health with slash") << QByteArray("GET") << QByteArray("/health/") << key << 404
                                           << QStringLiteral("Unbekannte Adresse: GET /health/") << QByteArray();
        QTest::newRow("own task path") << QByteArray("DELETE") << QByteArray("/text/generate") << key << 405
                                       << QStringLiteral("Methode DELETE wird hier nicht unterstuetzt \u2013 bitte POST.")
                                       << QByteArray("POST, OPTIONS");
        QTest::newRow("OpenAI task path") << QByteArray("GET") << QByteArray("/v1/audio/speech") << key << 405
                                          << notHere.arg("GET") << QByteArray("POST, OPTIONS");
        QTest::newRow("POST to files") << QByteArray("POST") << QByteArray("/files/a.png") << key << 405
                                       << notHere.arg("POST") << QByteArray("GET, OPTIONS");
        // The model list is no request for the text engine (whose answer might invite a retry).
        QTest::newRow("POST to the model list") << QByteArray("POST") << QByteArray("/v1/models") << key << 405
                                                << notHere.arg("POST") << QByteArray("GET, OPTIONS");
        QTest::newRow("POST to the ticket list") << QByteArray("POST") << QByteArray("/jobs") << key << 405
                                                 << notHere.arg("POST") << QByteArray("GET, OPTIONS");
        QTest::newRow("PUT to a ticket") << QByteArray("PUT") << QByteArray("/jobs/abc") << key << 405
                                         << notHere.arg("PUT") << QByteArray("GET, DELETE, OPTIONS");
        // An open path needs no key for its 405, and carries no request id.
        QTest::newRow("POST to health, no key") << QByteArray("POST") << QByteArray("/health") << QByteArray() << 405
                                                << notHere.arg("POST") << QByteArray("GET, OPTIONS");
        QTest::newRow("GET of pairing, no key") << QByteArray("GET") << QByteArray("/pair") << QByteArray() << 405
                                                << notHere.arg("GET") << QByteArray("POST, OPTIONS");
        // The chat path is known: another method is no request for the text engine.
        for (const char *method : {"PUT", "GET", "DELETE", "PATCH"})
            QTest::addRow("chat by %s", method) << QByteArray(method) << QByteArray("/v1/chat/completions") << key << 405
                                                << notHere.arg(QLatin1String(method)) << QByteArray("POST, OPTIONS");
    }
    // Compares status, message and Allow header for each row, then checks the request id.
    void routeTableAnswers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, key);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QByteArray, allow);
        const HttpExchange answer = send(method, path, key);
        QCOMPARE(answer.status, status);
        QCOMPARE(errorMessage(answer), message);
        QCOMPARE(answer.header("Allow"), allow);
        // Keyless rows hit open paths, whose answers carry no request id, so the id check below is
        // skipped for them.
        if (key.isNull()) {
            QCOMPARE(answer.header("X-Tessro-Request-Id"), QByteArray());
            return;
        }
        // Without a sent id the answer carries a fresh lower-case UUID.
        const QByteArray id = answer.header("X-Tessro-Request-Id");
        // 36 is the UUID text form without braces: 32 hex digits plus 4 hyphens.
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toLower());
    }

    // A sent request id is echoed back. One longer than 100 characters is cut, and control
    // characters are dropped.
    void requestIdIsEchoedCutAndClean()
    {
        HttpExchange answer = send("GET", "/nirgends", deskKey, {{"X-Tessro-Request-Id", "r-1"}});
        QCOMPARE(answer.header("X-Tessro-Request-Id"), QByteArray("r-1"));
        answer = send("GET", "/nirgends", deskKey, {{"X-Tessro-Request-Id", QByteArray(150, 'x')}});
        // 150 'x' come back as 99 'x' plus an ellipsis, 100 characters in all.
        QCOMPARE(QString::fromUtf8(answer.header("X-Tessro-Request-Id")), QString(99, QLatin1Char('x')) + QChar(0x2026));
        // The literal is split after each hex escape so that \x01 and \x7f do not swallow the
        // following b and c. Both control bytes are removed, which leaves "abc".
        answer = send("GET", "/nirgends", deskKey, {{"X-Tessro-Request-Id", "a\x01" "b\x7f" "c"}});
        QCOMPARE(answer.header("X-Tessro-Request-Id"), QByteArray("abc"));
    }

    // Prefer: respond-async turns the speech request into a ticket answered 202. The speech route
    // refuses the "{}" body, so the ticket ends failed.
    void backgroundTicket()
    {
        // A request the route refuses at once: the ticket fails and keeps that answer.
        const HttpExchange started = send("POST", "/v1/audio/speech", deskKey,
                                          {{"Prefer", "respond-async"}, {"Content-Type", "application/json"},
                                           {"X-Tessro-Request-Id", "ticket-1"}},
                                          "{}");
        QCOMPARE(started.status, 202);
        QCOMPARE(started.header("X-Tessro-Request-Id"), QByteArray("ticket-1"));
        const json job = body(started);
        QCOMPARE(job["object"], json("job"));
        QCOMPARE(job["task"], json("Sprache generieren"));
        // The ticket id is a 36-character UUID text, used below for both the Location header and
        // the poll URL.
        const QByteArray id = QByteArray::fromStdString(job["id"].get<std::string>());
        QCOMPARE(id.size(), 36);
        QCOMPARE(started.header("Location"), "/jobs/" + id);
        QCOMPARE(job["poll"], json("http://127.0.0.1/jobs/" + id.toStdString()));

        // Polled by its id in capitals, until the route has answered.
        json polled;
        // Polls every 20 ms for up to 10 s, using the id in capitals, so the ticket lookup must
        // ignore case. If the deadline runs out, the "failed" comparison below fails.
        QDeadlineTimer deadline(10000);
        do {
            const HttpExchange poll = send("GET", "/jobs/" + id.toUpper());
            QCOMPARE(poll.status, 200);
            polled = body(poll);
            if (polled["status"] == "failed" || polled["status"] == "finished")
                break;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        QCOMPARE(polled["status"], json("failed"));
        QCOMPARE(polled["id"], json(id.toStdString()));
        QCOMPARE(polled["result"], json("http://127.0.0.1/jobs/" + id.toStdString() + "/result"));

        // The stored result repeats the failed answer: an error status, the starting request's id
        // and the same message the poll showed.
        const HttpExchange result = send("GET", "/jobs/" + id + "/result");
        QVERIFY2(result.status >= 400, result.raw.constData());
        QCOMPARE(result.header("X-Tessro-Request-Id"), QByteArray("ticket-1"));
        QCOMPARE(QString::fromStdString(polled["error"].get<std::string>()), errorMessage(result));

        // No earlier slot in this case starts a ticket, so the desk client's list holds exactly
        // this one.
        const json list = body(send("GET", "/jobs"));
        QCOMPARE(list["object"], json("list"));
        QCOMPARE(list["data"].size(), size_t(1));
        QCOMPARE(list["data"][0]["id"], json(id.toStdString()));

        // Another client sees neither the ticket nor it in its list.
        const HttpExchange foreign = send("GET", "/jobs/" + id, cameraKey);
        QCOMPARE(foreign.status, 404);
        QCOMPARE(errorMessage(foreign), QStringLiteral("Auftrag unbekannt \u2013 oder \u00e4lter als eine Stunde."));
        QCOMPARE(body(send("GET", "/jobs", cameraKey))["data"].size(), size_t(0));

        // A ticket that has already ended cannot be cancelled: 409.
        const HttpExchange cancel = send("DELETE", "/jobs/" + id);
        QCOMPARE(cancel.status, 409);
        QCOMPARE(errorMessage(cancel), QStringLiteral("Der Auftrag ist schon fertig."));
        // The ticket list takes no POST: 405 with the plain text.
        const HttpExchange post = send("POST", "/jobs");
        QCOMPARE(post.status, 405);
        QCOMPARE(errorMessage(post), QStringLiteral("Methode POST wird hier nicht unterstuetzt."));
    }

    // Sets up a served file inside the output folder, a secret file just outside it, and a symlink
    // inside that points at the secret.
    void filesAreServedSafely()
    {
        // The folder and file names contain blanks, so the request below must send them
        // percent-encoded.
        QVERIFY(QDir().mkpath(images() + QStringLiteral("/Auftrag 0001")));
        QFile file(images() + QStringLiteral("/Auftrag 0001/Version 1.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG-bytes");
        file.close();
        QFile secret(env->root() + QStringLiteral("/out/geheim.png"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        QVERIFY(QFile::link(secret.fileName(), images() + QStringLiteral("/link.png")));

        // %20 is decoded to a blank before the file is looked up.
        const HttpExchange answer = send("GET", "/files/Auftrag%200001/Version%201.png");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), QByteArray("image/png"));
        QCOMPARE(answer.body, QByteArray("\x89PNG-bytes"));
        // ".." is refused with 400 whether percent-encoded or plain.
        QCOMPARE(send("GET", "/files/%2E%2E/geheim.png").status, 400);
        QCOMPARE(send("GET", "/files/../geheim.png").status, 400);
        // The symlink leads outside the folder and is answered 404, not with the secret's bytes.
        QCOMPARE(send("GET", "/files/link.png").status, 404);
        // Files need a key like every other keyed route.
        QCOMPARE(send("GET", "/files/Auftrag%200001/Version%201.png", QByteArray()).status, 401);
    }

    // Last: ends the application, which writes its request log on the way out.
    // A web page's keyless requests to 1100 distinct paths (as a browser
    // sends them) first: they leave the served lines of the tests before.
    void refusalsMergeIntoOneSavedLogLine()
    {
        // Browser-style headers on the keyless requests below.
        const Headers browser = {{"Origin", "http://seite.example"}, {"Sec-Fetch-Site", "cross-site"}};
        // A served request (its role has no engine here: it ends at once, with a line).
        send("POST", "/v1/chat/completions", deskKey, {{"Content-Type", "application/json"}},
             R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})");
        // 1100 keyless requests on distinct paths; the comparison further down expects exactly 100
        // refusal entries in the saved log.
        for (int i = 0; i < 1100; ++i)
            QCOMPARE(send("GET", "/v1/models/seite-" + QByteArray::number(i), QByteArray(), browser).status, 401);
        const Headers agent = {{"User-Agent", "PruefApp/1"}};
        // The same wrong key twice from the same agent is logged as one line with count 2. Its
        // detail shows the first 8 characters, "tsr_nich", and the length 16 of
        // "tsr_nichtGueltig".
        QCOMPARE(send("POST", "/v1/chat/completions", "tsr_nichtGueltig", agent).status, 401);
        QCOMPARE(send("POST", "/v1/chat/completions", "tsr_nichtGueltig", agent).status, 401);
        // Ending the process makes it write api-log.json. Resetting app afterwards keeps
        // cleanupTestCase from terminating it again.
        QVERIFY(app->terminate());
        app.reset();

        QFile saved(env->dataFolder() + QStringLiteral("/api-log.json"));
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
        // A missing or unparsable file makes the is_array check fail rather than throwing.
        const json log = json::parse(saved.readAll().toStdString(), nullptr, false);
        QVERIFY(log.is_array());
        const std::string detail =
            "falscher Schl\u00fcssel \u201etsr_nich\u2026\u201c (16 Zeichen) \u00b7 POST /v1/chat/completions";
        int lines = 0;
        for (const json &entry : log) {
            // Only the merged wrong-key line has this detail, and exactly one such line may exist.
            if (entry.value("detail", std::string()) != detail)
                continue;
            ++lines;
            QCOMPARE(entry["kind"], json("Abgewiesen"));
            QCOMPARE(entry["status"], json(401));
            QCOMPARE(entry["count"], json(2));
            // The client field reads "lokal".
            QCOMPARE(entry["client"], json("lokal"));
            QCOMPARE(entry["userAgent"], json("PruefApp/1"));
        }
        QCOMPARE(lines, 1);
        int refusals = 0;
        int served = 0;
        for (const json &entry : log)
            (entry["kind"] == json("Abgewiesen") ? refusals : served) += 1;
        QCOMPARE(refusals, 100);
        QVERIFY(served > 0);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestDispatchBinary)
} // namespace tst_dispatch_binary
#include "tst_dispatch_binary.moc"
