// Two computers pair on loopback: B is the real tessro binary whose alert is
// answered by the test switch; A's asking side runs in this process with A's
// own folders, then A runs as a binary too and sends work to B.
#include "FakeEngineServer.h"
#include "PairAttempt.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "core/api/peers/Pairing.h"
#include "core/config/Settings.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>
#include "TestPrograms.h"

namespace tst_pair_e2e {

using json = nlohmann::ordered_json;

// Compares JSON values by their compact text.
#define JCOMPARE(actual, expected) \
    QCOMPARE(QString::fromStdString(json(actual).dump()), QString::fromStdString(json(expected).dump()))

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Key of the client Schreibtisch seeded on A. The chat request to A's server authenticates with
// it.
const QByteArray clientKeyA = "tsr_clientOfMacA000000001";

// A role record for the text occasion, naming the engine and model it routes to.
json role(const char *id, const char *name, const char *engine, const char *model)
{
    return {{"id", id}, {"name", name}, {"occasion", "text"}, {"model", model}, {"engine", engine}};
}

// An exchange sent from a worker thread while this thread keeps serving the fake engine.
HttpExchange send(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body,
                  QList<QPair<QByteArray, QByteArray>> headers)
{
    // The exchange runs on the clientThreads pool while this thread processes events every 5 ms.
    // The fake engine lives in this thread, so B's relayed request is answered only while events
    // are processed.
    QFuture<HttpExchange> future =
        QtConcurrent::run(clientThreads(), [=] { return httpRequest(port, method, path, body, headers, 20000); });
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}


} // namespace

class TestPairE2E : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh fake engine whose chat answer is "Gruss von B", plus a fresh port and
    // TestEnv for B seeded as Mac B. Tests may seed B again before starting it.
    void init()
    {
        m_engine = std::make_unique<FakeEngineServer>();
        QVERIFY(m_engine->listen());
        m_engine->setAnswer("POST", "/v1/chat/completions",
                            FakeEngineServer::Answer::json(
                                {{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", "Gruss von B"}}}}})}}));
        m_portB = freePort();
        m_envB = std::make_unique<TestEnv>();
        seedB("Mac B");
    }
    void cleanup()
    {
        // The processes go before the environments whose folders they use. The approval variable
        // is cleared in case a failed start left it set.
        m_tessroA.reset();
        m_tessroB.reset();
        m_envA.reset();
        m_envB.reset();
        m_engine.reset();
        m_script.reset();
        qunsetenv("TESSRO_PAIRING_APPROVAL");
    }

    void pairedComputerServesWork()
    {
        startB("allow");
        if (QTest::currentTestFailed())
            return;
        QFile log(m_envB->dataFolder() + QStringLiteral("/Logs/network.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // B writes a line in its network log saying that the approval variable answers every
        // request.
        QVERIFY(log.readAll().contains("Kopplung: TESSRO_PAIRING_APPROVAL=allow beantwortet jede Anfrage"));

        // A: its own folders in this process; pairs as the pairing view will.
        const quint16 portA = freePort();
        makeA(portA);
        const std::optional<QString> base = Peers::normalizeAddress(QStringLiteral(" 127.0.0.1:%1/ ").arg(m_portB));
        QCOMPARE(base, std::optional(QStringLiteral("http://127.0.0.1:%1").arg(m_portB)));
        const auto probed = QCoro::waitFor(Peers::probe(*base));
        QVERIFY(probed);
        QCOMPARE(probed->name, QStringLiteral("Mac B"));
        // Pairing as the pairing view does it. On success it returns the engine A stores for B,
        // carrying a key B issued.
        const PairOutcome outcome1 = QCoro::waitFor(tryPair(*base));
        QVERIFY2(outcome1.engine, outcome1.error ? outcome1.error->what() : "");
        const Engine engine = *outcome1.engine;
        const QString key = engine.key.value_or(QString());
        QVERIFY(key.startsWith(QStringLiteral("tsr_")));

        // Exactly one tessro engine is stored on A, with the id mac-b, B's name, the normalized
        // base and the issued key.
        const json enginesA = m_envA->storedList("engines");
        int tessroEngines = 0;
        for (const json &e : enginesA) {
            if (e["kind"] != "tessro")
                continue;
            ++tessroEngines;
            JCOMPARE(e["id"], "mac-b");
            JCOMPARE(e["name"], "Mac B");
            QCOMPARE(QString::fromStdString(e["baseURL"].get<std::string>()), *base);
            QCOMPARE(QString::fromStdString(e["key"].get<std::string>()), key);
        }
        QCOMPARE(tessroEngines, 1);
        // B keeps one client, named after A with a Tessro prefix, holding the same key.
        const json clientsB = m_envB->storedList("server.clients");
        QCOMPARE(clientsB.size(), size_t(1));
        JCOMPARE(clientsB[0]["name"], "Tessro Mac A");
        QCOMPARE(QString::fromStdString(clientsB[0]["key"].get<std::string>()), key);

        // A as a running computer: its role sends the chat to B.
        m_tessroA = std::make_unique<TessroProcess>(*m_envA);
        QVERIFY2(m_tessroA->start(portA), m_tessroA->output().constData());
        const HttpExchange chat =
            send(portA, "POST", "/v1/chat/completions",
                 R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})",
                 {{"Authorization", "Bearer " + clientKeyA}, {"Content-Type", "application/json"}});
        QVERIFY2(chat.status == 200, chat.raw.constData());
        QVERIFY2(chat.body.contains("Gruss von B"), chat.body.constData());
        // One relayed request with model m-b confirms the route: A's text-generate role goes to
        // engine mac-b, and B's text-generate role goes to lm with m-b.
        const auto relayed = m_engine->requestsTo("/v1/chat/completions");
        QCOMPARE(relayed.size(), 1);
        JCOMPARE(relayed[0].json()["model"], "m-b");

        // Pairing again: only the key changes, and B refuses the old one.
        const PairOutcome outcome2 = QCoro::waitFor(tryPair(*base));
        QVERIFY2(outcome2.engine, outcome2.error ? outcome2.error->what() : "");
        const Engine again = *outcome2.engine;
        const QString newKey = again.key.value_or(QString());
        QVERIFY(newKey.startsWith(QStringLiteral("tsr_")) && newKey != key);
        QCOMPARE(again.id, engine.id);
        QCOMPARE(again.name, engine.name);
        int stored = 0;
        for (const json &e : m_envA->storedList("engines")) {
            if (e["kind"] != "tessro")
                continue;
            ++stored;
            JCOMPARE(e["id"], "mac-b");
            QCOMPARE(QString::fromStdString(e["key"].get<std::string>()), newKey);
        }
        QCOMPARE(stored, 1);
        // B still has a single client, its key replaced rather than a second client added.
        QCOMPARE(m_envB->storedList("server.clients").size(), size_t(1));
        // Only the newest key is accepted: the old one gets 401 and the new one 200.
        const HttpExchange oldKey = send(m_portB, "GET", "/v1/models", {}, {{"Authorization", "Bearer " + key.toUtf8()}});
        QCOMPARE(oldKey.status, 401);
        const HttpExchange fresh = send(m_portB, "GET", "/v1/models", {}, {{"Authorization", "Bearer " + newKey.toUtf8()}});
        QCOMPARE(fresh.status, 200);
    }

    void refusedPairingChangesNothing()
    {
        startB("deny");
        if (QTest::currentTestFailed())
            return;
        makeA(freePort());
        // Snapshot of A's engines. A refused pairing must leave them equal and B's client list
        // empty.
        const QList<Engine> before = Settings::engines();
        const PairOutcome outcome = QCoro::waitFor(tryPair(QStringLiteral("http://127.0.0.1:%1").arg(m_portB)));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), Peers::PairError::Case::denied);
        QCOMPARE(Settings::engines(), before);
        JCOMPARE(m_envB->storedList("server.clients"), json::array());
    }

    void secondRequestWhileOneWaits()
    {
        const QString alert = QStringLiteral("find „Mac A“ möchte sich mit Tessro koppeln");
        // The script makes B print a line when the first request's alert is open, which the test
        // waits on before it sends the second request.
        startB("allow@3000", {alert});
        if (QTest::currentTestFailed())
            return;
        makeA(freePort());
        auto first = tryPair(QStringLiteral("http://127.0.0.1:%1").arg(m_portB));
        QTRY_COMPARE_WITH_TIMEOUT(scriptSaid(alert), 1, 10000);  // the first one's alert is open now
        const HttpExchange second =
            send(m_portB, "POST", "/pair", R"({"name":"Mac C"})", {{"Content-Type", "application/json"}});
        // While one pairing waits, a second asker is refused with 429 instead of queued.
        QCOMPARE(second.status, 429);
        JCOMPARE(json::parse(second.body.toStdString())["error"]["message"], "Es wartet schon eine Kopplung.");
        const PairOutcome outcome = QCoro::waitFor(std::move(first));
        QVERIFY2(outcome.engine, outcome.error ? outcome.error->what() : "");
        QVERIFY(outcome.engine->key.value_or(QString()).startsWith(QStringLiteral("tsr_")));
        // A name of blanks only counts as missing and gives 400.
        const HttpExchange noName =
            send(m_portB, "POST", "/pair", R"({"name":"   "})", {{"Content-Type", "application/json"}});
        QCOMPARE(noName.status, 400);
        JCOMPARE(json::parse(noName.body.toStdString())["error"]["message"], "\"name\" fehlt.");
    }

    // Nobody can hold the keyless route: a pairing whose asker hangs up ends
    // at once, and a body beyond what a pairing needs is refused on its head.
    void keylessAskersCannotHoldPairing()
    {
        const QString alert = QStringLiteral("„Mac C“ möchte sich mit Tessro koppeln");
        const QString shown = QStringLiteral("find ") + alert;
        const QString gone = QStringLiteral("gone ") + alert;
        // With ignore, each alert stays open until its asker leaves. The script expects show then
        // gone, twice.
        startB("ignore", {shown, gone, shown, gone});  // the alert waits for the person
        if (QTest::currentTestFailed())
            return;
        // The Content-Length of 17 covers the 16-character JSON object and its trailing newline.
        const QByteArray ask = "POST /pair HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 17\r\n\r\n"
                               R"({"name":"Mac C"})" "\n";
        for (int round = 0; round < 2; ++round) {
            // Each asker waits for the alert (no 429), then hangs up.
            QTcpSocket asker;
            asker.connectToHost(QHostAddress::LocalHost, m_portB);
            QVERIFY(asker.waitForConnected(5000));
            asker.write(ask);
            QVERIFY(asker.waitForBytesWritten(5000));
            QTRY_COMPARE_WITH_TIMEOUT(scriptSaid(shown), round + 1, 10000);
            // The asker must have got no answer yet, since the alert is still waiting.
            QVERIFY2(!asker.waitForReadyRead(0), asker.readAll().constData());
            asker.abort();
            // The alert must close when its asker hangs up, so the next round can open a new one
            // and no 429 comes back.
            QTRY_COMPARE_WITH_TIMEOUT(scriptSaid(gone), round + 1, 10000);  // the alert went with its asker
        }

        QTcpSocket large;
        large.connectToHost(QHostAddress::LocalHost, m_portB);
        QVERIFY(large.waitForConnected(5000));
        // A body of 67108000 bytes is declared but only its first bytes are sent. The 413 must
        // therefore come from the headers alone.
        large.write("POST /pair HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 67108000\r\n\r\n{\"name\":");
        QByteArray answer;
        // Reads until "}}" closes the JSON error body, or until 5 s pass without data.
        while (!answer.contains("}}") && large.waitForReadyRead(5000))
            answer += large.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.constData());
        QVERIFY(answer.contains("Die Anfrage ist zu gross."));
        // B keeps serving after refusing the oversized request.
        QCOMPARE(send(m_portB, "GET", "/health", {}, {}).status, 200);
    }

    // What a page in the user's browser sends: a simple request needs no
    // preflight, so it would reach the alert and read the key. Even with every
    // alert answered "Erlauben" at once, the page gets no key and nothing is stored.
    void webPagesCannotPair_data()
    {
        // Each row is one set of headers a browser page could send. The last row is a JSON request
        // from another site, which a browser sends only after a preflight.
        QTest::addColumn<Headers>("headers");
        QTest::newRow("fetch with a text body") << Headers{{"Content-Type", "text/plain;charset=UTF-8"},
                                                           {"Origin", "https://boese.example"},
                                                           {"Sec-Fetch-Site", "cross-site"},
                                                           {"Sec-Fetch-Mode", "no-cors"}};
        QTest::newRow("form of a page on this computer")
            << Headers{{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://localhost:8080"},
                       {"Sec-Fetch-Site", "same-site"}};
        QTest::newRow("blob without a type") << Headers{{"Origin", "null"}};
        QTest::newRow("JSON after a preflight")
            << Headers{{"Content-Type", "application/json"}, {"Origin", "https://boese.example"}, {"Sec-Fetch-Site", "cross-site"}};
    }
    void webPagesCannotPair()
    {
        QFETCH(Headers, headers);
        startB("allow");
        if (QTest::currentTestFailed())
            return;
        // Every row also carries a browser User-Agent.
        headers.append(qMakePair(QByteArray("User-Agent"), QByteArray("Mozilla/5.0 (X11; Linux x86_64)")));
        const HttpExchange page = send(m_portB, "POST", "/pair", R"({"name":"Büro-Mac","host":"buero.local"})", headers);
        QCOMPARE(page.status, 403);
        JCOMPARE(json::parse(page.body.toStdString())["error"]["message"],
                 "Kopplungen nimmt Tessro nur von einem anderen Tessro an, nicht von einer Webseite (die Anfrage trug "
                 "Origin, Sec-Fetch-Site oder keinen JSON-Inhalt).");
        // The refusal must not contain any key, even inside headers.
        QVERIFY(!page.raw.contains("tsr_"));
        // Another computer is still asked at once: no alert was left open.
        const HttpExchange computer = send(m_portB, "POST", "/pair", R"({"name":"Mac A"})",
                                           {{"Content-Type", "application/json"}});
        QCOMPARE(computer.status, 200);
        const json clients = m_envB->storedList("server.clients");
        QCOMPARE(clients.size(), size_t(1));
        JCOMPARE(clients[0]["name"], "Tessro Mac A");
    }

    // A key that B cannot store would be dead after B's next start: none is
    // given. Root may write anywhere, so B's settings file becomes a folder.
    void unwritableSettingsGiveNoKey()
    {
        startB("allow");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFile::remove(m_envB->settingsFile()));
        // The settings file is replaced by a folder of the same name, so storing the new client
        // fails.
        QVERIFY(QDir().mkdir(m_envB->settingsFile()));
        const HttpExchange answer =
            send(m_portB, "POST", "/pair", R"({"name":"Mac A"})", {{"Content-Type", "application/json"}});
        // The pairing was allowed but could not be stored, so B answers 500 and gives out no key.
        QCOMPARE(answer.status, 500);
        JCOMPARE(json::parse(answer.body.toStdString())["error"]["message"],
                 "Die Kopplung wurde erlaubt, ließ sich aber nicht speichern: die Einstellungen sind nicht beschreibbar "
                 "(Speicher voll?). Es wurde kein Schlüssel vergeben.");
        QVERIFY(!answer.raw.contains("tsr_"));
        QCOMPARE(send(m_portB, "GET", "/health", {}, {}).status, 200);
    }

    // A computer that calls itself by this computer's name is shown and
    // stored under its address, never under this computer's own name.
    void peerWithThisComputersNameIsStoredUnderItsAddress_data()
    {
        QTest::addColumn<QByteArray>("nameOfB");
        QTest::newRow("the same name") << QByteArray("Mac A");
        QTest::newRow("in other letters and blanks") << QByteArray("  MAC a ");
        QTest::newRow("with a direction mark") << QByteArray("Mac\u200E A");
    }
    void peerWithThisComputersNameIsStoredUnderItsAddress()
    {
        QFETCH(QByteArray, nameOfB);
        // Seeds B again with the row's name, replacing the Mac B seeded in init.
        seedB(nameOfB.constData());
        startB("allow");
        if (QTest::currentTestFailed())
            return;
        makeA(freePort());
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_portB);
        const auto probed = QCoro::waitFor(Peers::probe(base));
        QVERIFY(probed);
        // A name that matches A's own name once case, blanks and the direction mark are set aside
        // is replaced by B's address.
        QCOMPARE(probed->name, QStringLiteral("127.0.0.1"));
        const PairOutcome outcome = QCoro::waitFor(tryPair(base));
        QVERIFY2(outcome.engine, outcome.error ? outcome.error->what() : "");
        QCOMPARE(outcome.engine->name, QStringLiteral("127.0.0.1"));
        const json stored = m_envA->storedList("engines");
        const auto paired = std::find_if(stored.begin(), stored.end(), [](const json &e) { return e["kind"] == "tessro"; });
        QVERIFY(paired != stored.end());
        JCOMPARE((*paired)["name"], "127.0.0.1");
        QVERIFY(QString::fromStdString((*paired)["key"].get<std::string>()).startsWith(QStringLiteral("tsr_")));
    }

private:
    // B's settings under the computer name `name`.
    void seedB(const char *name)
    {
        // B serves text-generate through an LM Studio engine pointing at the fake engine, with
        // model m-b, and keeps its window closed at launch.
        const json engines = json::array(
            {{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", m_engine->baseUrl().toStdString()}}});
        m_envB->seedSettings({{"instance.name", name},
                              {"server.port", m_portB},
                              {"engines", TestEnv::jsonListValue(engines)},
                              {"roles", TestEnv::jsonListValue(json::array(
                                            {role("7A1C2A3B-0000-4000-8000-0000000000B1", "text-generate", "lm", "m-b")}))},
                              {"roles.migrated.2", true},
                              {"roles.migrated.3", true},
                              {"ui.openWindowAtLaunch", false}});
    }
    // Starts B; `steps` are its window script (its output tells when an alert shows or goes).
    void startB(const QByteArray &approval, const QStringList &steps = {})
    {
        // The approval answer, and the script when one is given, are set only across the start.
        // Both are cleared before QVERIFY2, which returns on failure.
        qputenv("TESSRO_PAIRING_APPROVAL", approval);
        if (!steps.isEmpty()) {
            m_script = std::make_unique<QTemporaryFile>();
            QVERIFY(m_script->open());
            m_script->write(steps.join(u'\n').toUtf8());
            m_script->flush();
            qputenv("TESSRO_UI_SCRIPT", m_script->fileName().toUtf8());
        }
        m_tessroB = std::make_unique<TessroProcess>(*m_envB);
        const bool started = m_tessroB->start(m_portB);
        qunsetenv("TESSRO_PAIRING_APPROVAL");
        qunsetenv("TESSRO_UI_SCRIPT");
        QVERIFY2(started, m_tessroB->output().constData());
    }
    // How often B's script has printed the line "ui-script: <step>".
    int scriptSaid(const QString &step)
    {
        // The prefix and the trailing newline make this count whole output lines, so a find line
        // and a gone line for the same alert are counted apart.
        return int(m_tessroB->output().count(QByteArray("ui-script: ") + step.toUtf8() + '\n'));
    }
    void makeA(quint16 port)
    {
        // A's role routes text-generate to engine mac-b, which exists only once pairing has stored
        // it.
        m_envA = std::make_unique<TestEnv>();  // this process now reads A's settings
        const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000A1"}, {"name", "Schreibtisch"},
                                           {"key", clientKeyA.toStdString()}}});
        m_envA->seedSettings({{"instance.name", "Mac A"},
                              {"server.port", port},
                              {"server.clients", TestEnv::jsonListValue(clients)},
                              {"roles", TestEnv::jsonListValue(json::array({role(
                                            "7A1C2A3B-0000-4000-8000-0000000000A2", "text-generate", "mac-b", "text-generate")}))},
                              {"roles.migrated.2", true},
                              {"roles.migrated.3", true},
                              {"ui.openWindowAtLaunch", false}});
    }

    // Serves B's relayed chats. It is made first in init and reset last in cleanup.
    std::unique_ptr<FakeEngineServer> m_engine;
    std::unique_ptr<TestEnv> m_envB;
    std::unique_ptr<TestEnv> m_envA;
    std::unique_ptr<TessroProcess> m_tessroB;
    std::unique_ptr<TessroProcess> m_tessroA;
    // The script file must outlive B's start, because B reads it after it has launched.
    std::unique_ptr<QTemporaryFile> m_script;
    // B's port, picked in init and seeded into B's settings.
    quint16 m_portB = 0;
};

TESSRO_TEST_MAIN(TestPairE2E)
} // namespace tst_pair_e2e
#include "tst_pair_e2e.moc"
