// The answering side of pairing: POST /pair with a stand-in for the person at
// the alert.
#include "QuietStore.h"
#include "StorePieces.h"
#include "TestEnv.h"
#include "core/api/ApiDispatcher.h"
#include "core/api/peers/Pairing.h"
#include "core/config/Settings.h"
#include "core/gateway/ApiError.h"
#include "core/service/ServiceHost.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_PairRequest {

using json = nlohmann::ordered_json;

// Compares JSON values by their compact text.
#define JCOMPARE(actual, expected) \
    QCOMPARE(QString::fromStdString(json(actual).dump()), QString::fromStdString(json(expected).dump()))

namespace {

// Plays the person at the alert: answers at once as told, or keeps the
// answer for the test to give later.
struct Person {
    // Decides whether the prompt answers at once or keeps the answer; allow is the default, and
    // init makes a new Person for each test.
    enum class Mode { allow, deny, hold } mode = Mode::allow;
    // Every request the prompt received, in order, including those answered at once.
    QList<Peers::ApprovalRequest> asked;
    // Answers kept in hold mode. A test calls them later, sometimes twice, to play a late or
    // repeated answer.
    QList<std::function<void(bool)>> held;

    // The returned prompt captures this Person, so the Person must outlive every copy of it;
    // cleanup resets m_prompt before m_person for that reason.
    Peers::ApprovalPrompt prompt()
    {
        return [this](Peers::ApprovalRequest request, std::function<void(bool)> answer) {
            asked.append(request);
            if (mode == Mode::hold)
                held.append(std::move(answer));
            else
                answer(mode == Mode::allow);
        };
    }
};

HttpRequest pairRequest(const QByteArray &body, const QString &client = QStringLiteral("192.168.1.20"))
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/pair");
    request.headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json"));
    request.body = body;
    request.client = client;
    return request;
}

QByteArray body(const json &value) { return QByteArray::fromStdString(value.dump()); }

// Throws if the body is not JSON, so it is only used on responses expected to carry JSON.
json answerOf(const HttpResponse &response) { return json::parse(response.body.toStdString()); }

// Reads error.message, the shape the error answers are expected to have.
QString errorOf(const HttpResponse &response)
{
    return QString::fromStdString(answerOf(response)["error"]["message"].get<std::string>());
}

// Each call makes a new random id, so a replaced client can be told apart by its id; the fourth
// member is left empty.
AppClient client(const QString &name, const QString &key)
{
    return AppClient{QUuid::createUuid(), name, key, std::nullopt};
}

} // namespace

class TestPairRequest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Each test gets a fresh environment. "Mac B" is the name the pairing answer reports, and
        // the version set below is the version it reports.
        m_env = std::make_unique<TestEnv>();
        m_env->seedSettings({{"instance.name", "Mac B"}});
        m_pieces = std::make_unique<StorePieces>();
        m_store = std::make_unique<JobStore>(m_pieces->storeOptions(quietStore()));
        m_person = std::make_unique<Person>();
        // The prompt sits behind a shared pointer. A test can empty the function it points to, and
        // answeredPair passes the same pointer, so the route sees the change.
        m_prompt = std::make_shared<Peers::ApprovalPrompt>(m_person->prompt());
        QCoreApplication::setApplicationVersion(QStringLiteral("3.1"));
    }
    void cleanup()
    {
        // Reset in reverse order of creation: the prompt before the Person it captures, the store
        // before the pieces whose options built it, and the environment last.
        m_prompt.reset();
        m_person.reset();
        m_store.reset();
        m_pieces.reset();
        m_env.reset();
    }

    void missingName_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("no JSON") << QByteArray("name=Mac");
        QTest::newRow("array") << QByteArray(R"(["Mac"])");
        QTest::newRow("no name") << QByteArray(R"({"host":"a.local"})");
        QTest::newRow("name a number") << QByteArray(R"({"name":5})");
        QTest::newRow("name null") << QByteArray(R"({"name":null})");
        // A name of only whitespace is empty once trimmed.
        QTest::newRow("blank name") << QByteArray("{\"name\":\"  \\t\\n \"}");
        // Once control characters are removed, nothing is left of the name.
        QTest::newRow("only control characters") << QByteArray(R"({"name":"\u0007\u001b"})");
        // A body nested 600 arrays deep is also expected to count as a missing name.
        QTest::newRow("nested too deep") << QByteArray("{\"name\":\"Mac\",\"x\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}");
    }
    void missingName()
    {
        QFETCH(QByteArray, body);
        // Every row gives the same 400, asks nobody and stores no client.
        const HttpResponse response = QCoro::waitFor(answeredPair(pairRequest(body), m_store.get()));
        QCOMPARE(response.status, 400);
        QCOMPARE(errorOf(response), QStringLiteral("\"name\" fehlt."));
        QVERIFY(m_person->asked.isEmpty());
        QVERIFY(Settings::clients().isEmpty());
    }

    void nameLength_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        // Two leading blanks, 100 ä and one trailing blank make 103 characters, trimmed to exactly
        // 100, which is allowed. The limit is therefore counted in characters after trimming; the
        // ä take 200 bytes in UTF-8.
        QTest::newRow("100 characters and blanks") << (QStringLiteral("  ") + QString(100, u'ä') + QStringLiteral(" ")) << 200;
        // One character over the limit, with nothing to trim.
        QTest::newRow("101 characters") << QString(101, u'x') << 400;
    }
    void nameLength()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        const HttpResponse response = QCoro::waitFor(
            answeredPair(pairRequest(body({{"name", name.toStdString()}})), m_store.get()));
        QCOMPARE(response.status, status);
        if (status == 400) {
            QCOMPARE(errorOf(response), QStringLiteral("\"name\" ist zu lang (hoechstens 100 Zeichen)."));
            QVERIFY(m_person->asked.isEmpty());
        }
    }

    void allowedIssuesKeyAndReplacesEarlierPairing()
    {
        const AppClient other = client(QStringLiteral("Schreibtisch"), QStringLiteral("tsr_schreib"));
        // Named like the client that the request's name will produce ("Tessro " plus the trimmed
        // name), so approving the request replaces this one.
        const AppClient earlier = client(QStringLiteral("Tessro Mac A"), QStringLiteral("tsr_alt"));
        Settings::saveClients({other, earlier});
        const HttpResponse response = QCoro::waitFor(answeredPair(
            pairRequest(body({{"name", "  Mac A \n"}, {"host", "mac-a.local"}})), m_store.get()));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.contentType, QStringLiteral("application/json"));
        const json answer = answerOf(response);
        // The answer holds exactly three members: name, version and key.
        QCOMPARE(answer.size(), size_t(3));
        JCOMPARE(answer["name"], "Mac B");
        JCOMPARE(answer["version"], "3.1");
        const QString key = QString::fromStdString(answer["key"].get<std::string>());
        QVERIFY(key.startsWith(QStringLiteral("tsr_")) && key.size() > 20);

        QCOMPARE(m_person->asked.size(), 1);
        QCOMPARE(m_person->asked[0].name, QStringLiteral("Mac A"));
        QCOMPARE(m_person->asked[0].host, QStringLiteral("mac-a.local"));
        QCOMPARE(m_person->asked[0].address, QStringLiteral("192.168.1.20"));
        QVERIFY(m_person->asked[0].replacesKey);  // the alert says that the earlier key goes

        // Still two clients: the replacement takes the place of the earlier one at index 1, and
        // the other client is untouched.
        const QList<AppClient> clients = Settings::clients();
        QCOMPARE(clients.size(), 2);
        QCOMPARE(clients[0], other);
        QCOMPARE(clients[1].name, QStringLiteral("Tessro Mac A"));
        QCOMPARE(clients[1].key, key);
        // The replacement is a new entry with its own id, not the earlier entry with a new key.
        QVERIFY(clients[1].id != earlier.id && !clients[1].id.isNull());
        QVERIFY(!clients[1].maxPriority);
        // The asking flag is down again once the answer is in.
        QVERIFY(!m_store->isAskingPairing());
    }

    void networkTextLosesControlCharacters()
    {
        Settings::saveClients({client(QStringLiteral("App"), QStringLiteral("tsr_app"))});
        QCoro::waitFor(answeredPair(
            pairRequest(body({{"name", "Mac\u001b[31m A\u2028\u202E"}, {"host", "evil\r\n.\u2066local"}})), m_store.get()));
        QCOMPARE(m_person->asked.size(), 1);
        QCOMPARE(m_person->asked[0].name, QStringLiteral("Mac[31m A"));
        // Only a stored client named "Tessro Mac[31m A" would be replaced, and the only one is
        // "App".
        QVERIFY(!m_person->asked[0].replacesKey);
        QCOMPARE(m_person->asked[0].host, QStringLiteral("evil.local"));
        QCOMPARE(Settings::clients().last().name, QStringLiteral("Tessro Mac[31m A"));
    }

    void withoutHostTheAddressShowsTwice()
    {
        m_person->mode = Person::Mode::deny;
        // A host that is not a string is ignored, so the client address fills both fields of the
        // prompt.
        QCoro::waitFor(answeredPair(pairRequest(body({{"name", "Mac A"}, {"host", 5}}), "10.1.2.3"),
                                                m_store.get()));
        QCOMPARE(m_person->asked.size(), 1);
        QCOMPARE(m_person->asked[0].host, QStringLiteral("10.1.2.3"));
        QCOMPARE(m_person->asked[0].address, QStringLiteral("10.1.2.3"));
    }

    void refusedAnswers403AndStoresNothing()
    {
        m_person->mode = Person::Mode::deny;
        const HttpResponse response =
            QCoro::waitFor(answeredPair(pairRequest(body({{"name", "Mac A"}})), m_store.get()));
        QCOMPARE(response.status, 403);
        QCOMPARE(errorOf(response), QStringLiteral("Die Kopplung wurde abgelehnt."));
        QVERIFY(Settings::clients().isEmpty());
        QVERIFY(!m_store->isAskingPairing());
    }

    void withoutAlertEveryRequestIsRefused()
    {
        *m_prompt = {};
        const HttpResponse response =
            QCoro::waitFor(answeredPair(pairRequest(body({{"name", "Mac A"}})), m_store.get()));
        QCOMPARE(response.status, 403);
        QVERIFY(!m_store->isAskingPairing());
    }

    void secondRequestWhileAlertIsOpen()
    {
        // Held answers leave the first request waiting, so the asking flag stays up.
        m_person->mode = Person::Mode::hold;
        Settings::saveClients({client(QStringLiteral("App"), QStringLiteral("tsr_app"))});
        auto first = answeredPair(pairRequest(body({{"name", "Mac A"}})), m_store.get());
        // Waits, processing events, until the prompt has been called and its answer kept.
        QTRY_COMPARE(m_person->held.size(), 1);
        QVERIFY(m_store->isAskingPairing());

        const HttpResponse second =
            QCoro::waitFor(answeredPair(pairRequest(body({{"name", "Mac C"}})), m_store.get()));
        // While one pairing waits, another is refused with 429, and the prompt is not called
        // again.
        QCOMPARE(second.status, 429);
        QCOMPARE(errorOf(second), QStringLiteral("Es wartet schon eine Kopplung."));
        QCOMPARE(m_person->asked.size(), 1);

        m_person->held[0](true);
        QVERIFY(!m_store->isAskingPairing());  // cleared with the answer itself
        // The held answer is called a second time with false, and the stored pairing must stay.
        m_person->held[0](false);              // a second answer changes nothing
        // The first request completes only now, with the approval given above.
        const HttpResponse answer = QCoro::waitFor(std::move(first));
        QCOMPARE(answer.status, 200);
        QCOMPARE(Settings::clients().last().name, QStringLiteral("Tessro Mac A"));
    }

    // An asker that hangs up ends its pairing at once: refused, the flag
    // cleared, the next asker is asked; the person's late answer changes nothing.
    void askerThatHangsUpEndsThePairing()
    {
        m_person->mode = Person::Mode::hold;
        Settings::saveClients({client(QStringLiteral("App"), QStringLiteral("tsr_app"))});
        HttpRequest request = pairRequest(body({{"name", "Mac A"}}));
        // The shared presence reaches the prompt as the request's asker, which the next comparison
        // checks.
        const auto asker = std::make_shared<ClientPresence>();
        request.presence = asker;
        auto first = answeredPair(request, m_store.get());
        QTRY_COMPARE(m_person->held.size(), 1);
        QCOMPARE(m_person->asked[0].asker, asker);

        // Marking the asker gone clears the flag at once, before any answer.
        asker->markGone();
        QVERIFY(!m_store->isAskingPairing());
        const HttpResponse answer = QCoro::waitFor(std::move(first));
        QCOMPARE(answer.status, 403);
        // A late approval stores nothing: only "App" remains.
        m_person->held[0](true);
        QCOMPARE(Settings::clients().size(), 1);

        auto next = answeredPair(pairRequest(body({{"name", "Mac C"}})), m_store.get());
        // A second held answer shows that the next request reached the prompt again.
        QTRY_COMPARE(m_person->held.size(), 2);
        m_person->held[1](true);
        QCOMPARE(QCoro::waitFor(std::move(next)).status, 200);

        // Gone before its alert opens: nobody is asked.
        HttpRequest early = pairRequest(body({{"name", "Mac D"}}));
        // The presence is marked gone before the request is handled, so the prompt is never
        // called; asked stays at 2.
        early.presence = std::make_shared<ClientPresence>();
        early.presence->markGone();
        QCOMPARE(QCoro::waitFor(answeredPair(early, m_store.get())).status, 403);
        QCOMPARE(m_person->asked.size(), 2);
        QVERIFY(!m_store->isAskingPairing());
    }

    // The keyless route reads no more than a pairing needs.
    void oversizedBodyIsRefused()
    {
        // The filler alone is the limit's full size, so the JSON around it pushes the body over
        // the limit and the request is refused before anyone is asked.
        const QByteArray filler(RouteList::maxPairBodyBytes, 'x');
        const HttpResponse response = QCoro::waitFor(
            answeredPair(pairRequest(body({{"name", "Mac A"}, {"x", filler.toStdString()}})), m_store.get()));
        QCOMPARE(response.status, 413);
        QCOMPARE(errorOf(response), QStringLiteral("Die Anfrage ist zu gross."));
        QVERIFY(m_person->asked.isEmpty());
    }

    // Every pairing gets a key of its own, also where no client application
    // exists and requests without a key are allowed: the asking side keeps
    // only a pairing with a key.
    void keylessCases_data()
    {
        QTest::addColumn<bool>("allowWithoutKey");
        QTest::addColumn<QString>("sharedKey");
        QTest::newRow("keyless access on") << true << QString();
        QTest::newRow("keyless access off") << false << QString();
        QTest::newRow("shared key set") << true << QStringLiteral("geteilt");
    }
    void keylessCases()
    {
        QFETCH(bool, allowWithoutKey);
        QFETCH(QString, sharedKey);
        // Seeds the settings again, keeping the instance name and changing only keyless access and
        // the shared key. In all three rows one client is stored with the returned key.
        json settings = {{"instance.name", "Mac B"}, {"server.allowWithoutKey", allowWithoutKey}};
        if (!sharedKey.isEmpty())
            settings["server.apiKey"] = sharedKey.toStdString();
        m_env->seedSettings(settings);
        const HttpResponse response =
            QCoro::waitFor(answeredPair(pairRequest(body({{"name", "Mac A"}})), m_store.get()));
        QCOMPARE(response.status, 200);
        const QString key = QString::fromStdString(answerOf(response)["key"].get<std::string>());
        const QList<AppClient> clients = Settings::clients();
        QVERIFY(key.startsWith(QStringLiteral("tsr_")));
        QCOMPARE(clients.size(), 1);
        QCOMPARE(clients[0].name, QStringLiteral("Tessro Mac A"));
        QCOMPARE(clients[0].key, key);
    }

    // A web page may send a simple request without asking first (a form, text,
    // no Content-Type) or carry its origin: refused before anybody is asked,
    // and logged. Another Tessro's JSON request gets through.
    void browserRequests_data()
    {
        // Flat list of header names and values in pairs; a trailing odd element would be skipped
        // by the loop below.
        QTest::addColumn<QStringList>("headers");  // name, value, …
        QTest::addColumn<bool>("refused");
        const QString json = QStringLiteral("application/json");
        QTest::newRow("page sending text") << QStringList{QStringLiteral("content-type"), QStringLiteral("text/plain")} << true;
        QTest::newRow("page sending a form")
            << QStringList{QStringLiteral("content-type"), QStringLiteral("application/x-www-form-urlencoded")} << true;
        QTest::newRow("no content type") << QStringList{} << true;
        QTest::newRow("JSON with an origin")
            << QStringList{QStringLiteral("content-type"), json, QStringLiteral("origin"), QStringLiteral("https://boese.example")}
            << true;
        QTest::newRow("origin null")
            << QStringList{QStringLiteral("content-type"), json, QStringLiteral("origin"), QStringLiteral("null")} << true;
        QTest::newRow("cross-site")
            << QStringList{QStringLiteral("content-type"), json, QStringLiteral("sec-fetch-site"), QStringLiteral("cross-site")}
            << true;
        QTest::newRow("same-site")
            << QStringList{QStringLiteral("content-type"), json, QStringLiteral("sec-fetch-site"), QStringLiteral("same-site")}
            << true;
        QTest::newRow("another Tessro") << QStringList{QStringLiteral("content-type"), json} << false;
        QTest::newRow("JSON with charset")
            << QStringList{QStringLiteral("content-type"), QStringLiteral("application/json; charset=utf-8")} << false;
    }
    void browserRequests()
    {
        QFETCH(QStringList, headers);
        QFETCH(bool, refused);
        // The address "lokal" is checked in the log line for both outcomes.
        HttpRequest request = pairRequest(body({{"name", "Büro-Mac"}, {"host", "buero.local"}}), QStringLiteral("lokal"));
        // Each row brings all its own headers, with no content type by default. A browser user
        // agent is added in every row, so that header alone never decides refusal.
        request.headers.clear();
        for (qsizetype i = 0; i + 1 < headers.size(); i += 2)
            request.headers.insert(headers[i], headers[i + 1]);
        request.headers.insert(QStringLiteral("user-agent"), QStringLiteral("Mozilla/5.0"));
        const HttpResponse response = QCoro::waitFor(answeredPair(request, m_store.get()));
        const QList<LogEntry> &log = m_pieces->log.log();
        // Exactly one log line, whether the request was refused or paired.
        QCOMPARE(log.size(), 1);
        if (!refused) {
            QCOMPARE(response.status, 200);
            QCOMPARE(m_person->asked.size(), 1);
            QCOMPARE(log[0].kind, QStringLiteral("Kopplung"));
            QCOMPARE(log[0].client, QStringLiteral("Tessro Büro-Mac"));
            // The detail shows the trimmed name and, in parentheses, the host.
            QCOMPARE(log[0].detail, QStringLiteral("Kopplung von „Büro-Mac“ (buero.local)"));
            QCOMPARE(log[0].address, std::optional(QStringLiteral("lokal")));
            QCOMPARE(log[0].status, 200);
            return;
        }
        QCOMPARE(response.status, 403);
        QCOMPARE(errorOf(response), QStringLiteral("Kopplungen nimmt Tessro nur von einem anderen Tessro an, nicht von einer "
                                                   "Webseite (die Anfrage trug Origin, Sec-Fetch-Site oder keinen JSON-Inhalt)."));
        QVERIFY(m_person->asked.isEmpty());
        QVERIFY(!m_store->isAskingPairing());
        QVERIFY(Settings::clients().isEmpty());
        // A refused browser request logs no name, only the method and path.
        QCOMPARE(log[0].detail, QStringLiteral("Kopplung von einer Webseite · POST /pair"));
        QCOMPARE(log[0].address, std::optional(QStringLiteral("lokal")));
        QCOMPARE(log[0].userAgent, std::optional(QStringLiteral("Mozilla/5.0")));
    }

    // Every attempt is a line of the request log, with how it ended.
    void attemptsAreLogged()
    {
        // The denied request logs 403; the one without a name is still logged, with its address.
        m_person->mode = Person::Mode::deny;
        QCoro::waitFor(answeredPair(pairRequest(body({{"name", "Mac A"}})), m_store.get()));
        QCoro::waitFor(answeredPair(pairRequest(body({{"host", "x"}})), m_store.get()));
        const QList<LogEntry> &log = m_pieces->log.log();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].detail, QStringLiteral("Kopplung von „Mac A“ (192.168.1.20)"));
        QCOMPARE(log[0].status, 403);
        QCOMPARE(log[1].detail, QStringLiteral("Kopplung ohne Namen · POST /pair"));
        QCOMPARE(log[1].address, std::optional(QStringLiteral("192.168.1.20")));
    }

    // A key that cannot be stored is never handed out: it would be refused
    // after the next start. (Root may write anywhere: the settings file is
    // made a folder instead.)
    void unwritableSettingsGiveNoKey()
    {
        Settings::saveClients({client(QStringLiteral("App"), QStringLiteral("tsr_app"))});
        // Turning the settings file into a folder makes saving fail even for root.
        QVERIFY(QFile::remove(m_env->settingsFile()));
        QVERIFY(QDir().mkdir(m_env->settingsFile()));
        const HttpResponse response =
            QCoro::waitFor(answeredPair(pairRequest(body({{"name", "Mac A"}})), m_store.get()));
        QCOMPARE(response.status, 500);
        QCOMPARE(errorOf(response), QStringLiteral("Die Kopplung wurde erlaubt, ließ sich aber nicht speichern: die "
                                                   "Einstellungen sind nicht beschreibbar (Speicher voll?). Es wurde kein "
                                                   "Schlüssel vergeben."));
        // No key appears in the answer, so a pairing that could not be stored gives the asker
        // nothing to use.
        QVERIFY(!response.body.contains("tsr_"));
        QCOMPARE(m_pieces->log.log().last().status, 500);
        for (const AppClient &stored : Settings::clients())
            QVERIFY(stored.name != QStringLiteral("Tessro Mac A"));
        // The folder is removed so that cleanup finds no leftover.
        QVERIFY(QDir().rmdir(m_env->settingsFile()));
    }

    void dispatcherRoutesPairWithoutKey()
    {
        Settings::saveClients({client(QStringLiteral("App"), QStringLiteral("tsr_app"))});
        // The request carries no key, and a client is stored, yet the dispatcher still sends /pair
        // to the pairing route.
        ApiDispatcher dispatcher(m_pieces->service());
        dispatcher.setApprovalPrompt(m_person->prompt());
        const HttpResponse response =
            QCoro::waitFor(dispatcher.handle(pairRequest(body({{"name", "Mac A"}})), m_store.get()));
        QCOMPARE(response.status, 200);
        QCOMPARE(m_person->asked.size(), 1);
    }

private:
    // The pairing route as the dispatcher answers it: a thrown ApiError becomes the answer.
    QCoro::Task<HttpResponse> answeredPair(HttpRequest request, JobStore *store) const
    {
        // Hands the route the pieces' request log and the shared prompt pointer, so tests that
        // empty *m_prompt affect this call.
        return ApiError::answering(Peers::handlePairRequest(std::move(request), store, &m_pieces->log, m_prompt));
    }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<StorePieces> m_pieces;
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<Person> m_person;
    std::shared_ptr<Peers::ApprovalPrompt> m_prompt;  // what the dispatcher would hold
};

TESSRO_TEST_MAIN(TestPairRequest)
} // namespace tst_PairRequest
#include "tst_PairRequest.moc"
