// The asking side of pairing: typed addresses, the health probe and the
// exchange with another Tessro's POST /pair, played by a fake server.
#include "FakeEngineServer.h"
#include "PairAttempt.h"
#include "TestEnv.h"
#include "core/api/peers/Pairing.h"
#include "core/config/Settings.h"

#include <QTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_PeerPairing {

using json = nlohmann::ordered_json;

// Compares JSON values by their compact text.
#define JCOMPARE(actual, expected) \
    QCOMPARE(QString::fromStdString(json(actual).dump()), QString::fromStdString(json(expected).dump()))
using Peers::PairError;


namespace {

std::optional<Engine> pairedEngine(const QString &base)
{
    for (const Engine &engine : Settings::engines())
        if (engine.kind == EngineKind::tessro && engine.baseURL == base)
            return engine;
    return std::nullopt;
}

FakeEngineServer::Answer dropped()
{
    FakeEngineServer::Answer answer;
    answer.dropConnection = true;
    return answer;
}

// The other address of a redirect: a server that would answer everything, and
// must never be asked.
FakeEngineServer &elsewhere()
{
    static FakeEngineServer *server = [] {
        auto *made = new FakeEngineServer();
        made->listen();
        made->setFallback(FakeEngineServer::Answer::json({{"name", "Fremd"}, {"key", "tsr_fremd"}, {"version", "1"}}));
        return made;
    }();
    return *server;
}

FakeEngineServer::Answer redirectTo(const QByteArray &path)
{
    FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(302, "");
    answer.headers = {{"Location", elsewhere().baseUrl().toUtf8() + path}};
    return answer;
}

int tessroEngineCount()
{
    int count = 0;
    for (const Engine &engine : Settings::engines())
        count += engine.kind == EngineKind::tessro ? 1 : 0;
    return count;
}

} // namespace

class TestPeerPairing : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_env->seedSettings({{"instance.name", "Mac A"}});
        Settings::setHostFactsForTesting([] { return QStringLiteral("rechner-a"); }, {});
        m_server = std::make_unique<FakeEngineServer>();
        QVERIFY(m_server->listen());
    }
    void cleanup()
    {
        m_server.reset();
        Settings::setHostFactsForTesting({}, {});
        m_env.reset();
    }

    void normalizeAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("base");
        const std::optional<QString> none;
        QTest::newRow("bare host, blanks, slash") << QStringLiteral("  studio.local/ \n") << std::optional(QStringLiteral("http://studio.local:1235"));
        QTest::newRow("slashes one after the other") << QStringLiteral("studio///") << std::optional(QStringLiteral("http://studio:1235"));
        QTest::newRow("https, port and path") << QStringLiteral("https://mac.local:8443/pfad/x?y=1") << std::optional(QStringLiteral("https://mac.local:8443"));
        QTest::newRow("user part dropped") << QStringLiteral("http://nutzer:geheim@10.0.0.7:99/") << std::optional(QStringLiteral("http://10.0.0.7:99"));
        QTest::newRow("IPv4 with port") << QStringLiteral("127.0.0.1:4321") << std::optional(QStringLiteral("http://127.0.0.1:4321"));
        QTest::newRow("IPv6 literal") << QStringLiteral("[::1]:9000") << std::optional(QStringLiteral("http://[::1]:9000"));
        QTest::newRow("https without port") << QStringLiteral("https://mac.local") << std::optional(QStringLiteral("https://mac.local:1235"));
        QTest::newRow("blanks") << QStringLiteral(" \t  ") << none;
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("scheme alone") << QStringLiteral("http://") << none;
        QTest::newRow("scheme and slashes") << QStringLiteral("http:////") << none;
        QTest::newRow("other scheme") << QStringLiteral("ftp://mac.local") << none;
        QTest::newRow("blank inside") << QStringLiteral("kein ziel") << none;
    }
    void normalizeAddress()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, base);
        QCOMPARE(Peers::normalizeAddress(typed), base);
    }

    void probe_data()
    {
        QTest::addColumn<FakeEngineServer::Answer>("answer");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        using A = FakeEngineServer::Answer;
        QTest::newRow("name and version") << A::json({{"name", "Mac B"}, {"version", "1.4"}}) << true << "Mac B" << "1.4";
        QTest::newRow("no name: host of the base") << A::json({{"status", "ok"}}) << true << "127.0.0.1" << "?";
        QTest::newRow("name not text") << A::json({{"name", 7}, {"version", 2}}) << true << "127.0.0.1" << "?";
        QTest::newRow("control characters") << A::json({{"name", "Mac\u0007 B\n"}, {"version", "1"}}) << true << "Mac B" << "1";
        QTest::newRow("direction marks") << A::json({{"name", "Mac \u202Egnp.B\u202C\u2066\u200F"}, {"version", "1\u061C"}})
                                         << true << "Mac gnp.B" << "1";
        QTest::newRow("long name") << A::json({{"name", std::string(10000, 'm')}, {"version", "1"}}) << true
                                   << QString(200, u'm') << "1";
        QTest::newRow("redirect") << redirectTo("/health") << false << "" << "";
        QTest::newRow("answer beyond 16 KiB") << A::json({{"name", std::string(17 * 1024, 'm')}}) << false << "" << "";
        QTest::newRow("status 500") << A::json({{"name", "Mac B"}}, 500) << false << "" << "";
        QTest::newRow("JSON array") << A::text(200, "[1,2]", "application/json") << false << "" << "";
        QTest::newRow("no JSON") << A::text(200, "Tessro laeuft") << false << "" << "";
        QTest::newRow("connection dropped") << dropped() << false << "" << "";
    }
    void probe()
    {
        QFETCH(FakeEngineServer::Answer, answer);
        QFETCH(bool, found);
        m_server->setAnswer("GET", "/health", answer);
        const auto result = QCoro::waitFor(Peers::probe(m_server->baseUrl()));
        QCOMPARE(result.has_value(), found);
        if (found) {
            QFETCH(QString, name);
            QFETCH(QString, version);
            QCOMPARE(result->name, name);
            QCOMPARE(result->version, version);
        }
        QVERIFY(!m_server->requestsTo("/health").isEmpty());  // a dropped GET may be sent twice
    }

    void probeOfNothing()
    {
        QVERIFY(!QCoro::waitFor(Peers::probe(QStringLiteral("http://127.0.0.1:%1").arg(freePort()))));
        QVERIFY(!QCoro::waitFor(Peers::probe(QStringLiteral("kein ziel"))));
    }

    void pairStoresEngine()
    {
        m_server->setAnswer("POST", "/pair", FakeEngineServer::Answer::json(
                                                 {{"name", "Mac B"}, {"key", "tsr_eins"}, {"version", "1.4"}}));
        const QString base = m_server->baseUrl();
        const int before = Settings::engines().size();
        const PairOutcome outcome1 = QCoro::waitFor(tryPair(base));
        QVERIFY2(outcome1.engine, outcome1.error ? outcome1.error->what() : "");
        const Engine engine = *outcome1.engine;
        const auto requests = m_server->requestsTo("/pair");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].header("content-type"), QByteArray("application/json"));
        JCOMPARE(requests[0].json(), json({{"name", "Mac A"}, {"host", "rechner-a.local"}}));
        QCOMPARE(engine.name, QStringLiteral("Mac B"));
        QCOMPARE(engine.id, QStringLiteral("mac-b"));
        QCOMPARE(engine.kind, EngineKind::tessro);
        QCOMPARE(engine.baseURL, base);
        QCOMPARE(engine.key, std::optional(QStringLiteral("tsr_eins")));
        QVERIFY(!engine.provider && !engine.occasions && !engine.manualOccasions && !engine.imageDialect);
        QCOMPARE(Settings::engines().size(), before + 1);
        QCOMPARE(pairedEngine(base), std::optional(engine));

        // Pairing again with the same base changes only the key.
        m_server->setAnswer("POST", "/pair", FakeEngineServer::Answer::json(
                                                 {{"name", "Anderer Name"}, {"key", "tsr_zwei"}, {"version", "2"}}));
        const PairOutcome outcome2 = QCoro::waitFor(tryPair(base));
        QVERIFY2(outcome2.engine, outcome2.error ? outcome2.error->what() : "");
        const Engine again = *outcome2.engine;
        QCOMPARE(again.key, std::optional(QStringLiteral("tsr_zwei")));
        QCOMPARE(again.name, QStringLiteral("Mac B"));
        QCOMPARE(again.id, QStringLiteral("mac-b"));
        QCOMPARE(tessroEngineCount(), 1);
    }

    // An answer without a key is no pairing: the stored one stays as it was.
    void pairingAgainWithoutAKeyKeepsTheStoredKey()
    {
        const QString base = m_server->baseUrl();
        m_server->setAnswer("POST", "/pair", FakeEngineServer::Answer::json({{"name", "Mac B"}, {"key", "tsr_eins"}}));
        QCOMPARE(QCoro::waitFor(tryPair(base)).engine->key, std::optional(QStringLiteral("tsr_eins")));
        m_server->setAnswer("POST", "/pair", FakeEngineServer::Answer::json({{"name", "Anders"}}));
        const PairOutcome outcome = QCoro::waitFor(tryPair(base));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), PairError::Case::failed);
        QCOMPARE(tessroEngineCount(), 1);
        QCOMPARE(pairedEngine(base)->key, std::optional(QStringLiteral("tsr_eins")));
        QCOMPARE(pairedEngine(base)->name, QStringLiteral("Mac B"));
    }

    // Names from the answer are kept plain and short; without one the host names the engine.
    void answeredNames_data()
    {
        QTest::addColumn<FakeEngineServer::Answer>("answer");
        QTest::addColumn<QString>("name");
        using A = FakeEngineServer::Answer;
        QTest::newRow("no name") << A::json({{"key", "tsr_eins"}, {"version", "1"}}) << "127.0.0.1";
        QTest::newRow("direction override") << A::json({{"name", "\u202EcaM-oru\u0308B\u202C"}, {"key", "tsr_eins"}})
                                            << QStringLiteral("caM-oru\u0308B");
        QTest::newRow("10,000 characters") << A::json({{"name", std::string(10000, 'n')}, {"key", "tsr_eins"}})
                                            << QString(200, u'n');
        QTest::newRow("only direction marks") << A::json({{"name", "\u2067\u2069"}, {"key", "tsr_eins"}}) << "127.0.0.1";
    }
    void answeredNames()
    {
        QFETCH(FakeEngineServer::Answer, answer);
        QFETCH(QString, name);
        m_server->setAnswer("POST", "/pair", answer);
        const PairOutcome outcome = QCoro::waitFor(tryPair(m_server->baseUrl()));
        QVERIFY2(outcome.engine, outcome.error ? outcome.error->what() : "");
        QCOMPARE(outcome.engine->name, name);
        QCOMPARE(pairedEngine(m_server->baseUrl())->name, name);
        QCOMPARE(outcome.engine->key, std::optional(QStringLiteral("tsr_eins")));
    }

    void pairFailures_data()
    {
        QTest::addColumn<FakeEngineServer::Answer>("answer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        using A = FakeEngineServer::Answer;
        QTest::newRow("404: older version")
            << A::json({{"error", {{"message", "Unbekannte Adresse: POST /pair"}}}}, 404) << int(PairError::Case::failed)
            << QStringLiteral("Der andere Rechner hat ein älteres Tessro ohne Kopplung. Dort aktualisieren – oder Adresse "
                              "und Schlüssel unter „Engines“ von Hand eintragen.");
        QTest::newRow("500 with message") << A::json({{"error", {{"message", "Platte voll"}, {"type", "tessro_error"}}}}, 500)
                                          << int(PairError::Case::failed) << QStringLiteral("Platte voll");
        QTest::newRow("418 without message") << A::text(418, "Teekanne") << int(PairError::Case::failed)
                                             << QStringLiteral("Der andere Rechner meldet Fehler 418.");
        QTest::newRow("403") << A::json({{"error", {{"message", "Die Kopplung wurde abgelehnt."}}}}, 403)
                             << int(PairError::Case::denied)
                             << QStringLiteral("Auf dem anderen Rechner wurde die Kopplung abgelehnt (oder niemand hat "
                                               "innerhalb von zwei Minuten geantwortet).");
        QTest::newRow("429") << A::json({{"error", {{"message", "Es wartet schon eine Kopplung."}}}}, 429)
                             << int(PairError::Case::busy)
                             << QStringLiteral("Auf dem anderen Rechner wartet schon eine Kopplung. Gleich noch einmal versuchen.");
        const QString noPairing = QStringLiteral("Der andere Rechner hat keinen Schlüssel geschickt; die Antwort ist keine "
                                                 "Kopplung. Dort Tessro aktualisieren – oder Adresse und Schlüssel unter "
                                                 "„Engines“ von Hand eintragen.");
        QTest::newRow("200 that is no JSON") << A::text(200, "Gekoppelt") << int(PairError::Case::failed) << noPairing;
        QTest::newRow("200 with a JSON array") << A::jsonText(R"([{"key":"tsr_x"}])") << int(PairError::Case::failed)
                                               << noPairing;
        QTest::newRow("200 without key") << A::json({{"name", "Mac B"}}) << int(PairError::Case::failed) << noPairing;
        QTest::newRow("200 with an empty key") << A::json({{"name", "Mac B"}, {"key", " "}}) << int(PairError::Case::failed)
                                               << noPairing;
        QTest::newRow("200 with a key that is no text") << A::json({{"key", 5}}) << int(PairError::Case::failed) << noPairing;
        QTest::newRow("302 to another address")
            << redirectTo("/pair") << int(PairError::Case::failed)
            << QStringLiteral("Der andere Rechner leitet auf eine andere Adresse um (302). Tessro folgt solchen "
                              "Umleitungen nicht – die eingetragene Adresse prüfen.");
        QTest::newRow("answer beyond 16 KiB") << A::json({{"name", std::string(17 * 1024, 'n')}, {"key", "tsr_x"}})
                                              << int(PairError::Case::unreachable)
                                              << QStringLiteral("Dort antwortet kein Tessro. Adresse prüfen – und ob beide "
                                                                "Rechner sich im Netz sehen.");
        QTest::newRow("connection dropped") << dropped() << int(PairError::Case::unreachable)
                                            << QStringLiteral("Dort antwortet kein Tessro. Adresse prüfen – und ob beide "
                                                              "Rechner sich im Netz sehen.");
    }
    void pairFailures()
    {
        QFETCH(FakeEngineServer::Answer, answer);
        QFETCH(int, kind);
        QFETCH(QString, description);
        m_server->setAnswer("POST", "/pair", answer);
        const QList<Engine> before = Settings::engines();
        const PairOutcome outcome = QCoro::waitFor(tryPair(m_server->baseUrl()));
        QVERIFY(!outcome.engine);
        QVERIFY(outcome.error);
        QCOMPARE(int(outcome.error->kind()), kind);
        QCOMPARE(outcome.error->errorDescription(), description);
        QCOMPARE(QString::fromUtf8(outcome.error->what()), description);
        QCOMPARE(Settings::engines(), before);
        QVERIFY(elsewhere().requests().isEmpty());
    }

    void pairWithNobodyThere_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("closed port") << QStringLiteral("http://127.0.0.1:%1").arg(freePort());
        QTest::newRow("no address") << QStringLiteral("kein ziel");
        QTest::newRow("other scheme") << QStringLiteral("file:///etc");
    }
    void pairWithNobodyThere()
    {
        QFETCH(QString, base);
        const PairOutcome outcome = QCoro::waitFor(tryPair(base));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), PairError::Case::unreachable);
        QCOMPARE(tessroEngineCount(), 0);
    }

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_server;
};

TESSRO_TEST_MAIN(TestPeerPairing)
} // namespace tst_PeerPairing
#include "tst_PeerPairing.moc"
