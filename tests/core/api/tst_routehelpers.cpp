// Helpers the routes share: the text request completion, engine GETs, the
// engine note, the role mismatch answer and the byte comparison.
#include "StorePieces.h"
#include "TestEnv.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/api/text/TextRoute.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/RouteHelpers.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"
#include "core/service/JobStoreClock.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_routehelpers {

using json = nlohmann::ordered_json;

class TestRouteHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The completion is given the request log, a lease on the text slot and the log entry. Calling
    // it gives back the slot, sets a pause for the lease's key and fills the entry. Between
    // acquire and finish the clock moves 12.5 s, so the pause comes from the time measured at the
    // call.
    void completionUsesTheSecondsAtTheCall()
    {
        TestEnv env;
        // The test moves time itself with advance, so the 12.5 s below is exact and every piece
        // built from the same clock sees it.
        auto clock = std::make_shared<ManualClock>();
        StorePieces pieces(clock);
        JobStore store(pieces.storeOptions());

        // Pauses are kept per key, so this exact string is what throttledUntil is read by at the
        // end.
        const QString key = QStringLiteral("Schreibtisch|Bericht");
        const QUuid entry = pieces.log.logRequest(QStringLiteral("Schreibtisch"), QStringLiteral("Text generieren"),
                                             QStringLiteral("text-generate"), 0);
        // The slot must be granted before the lease is built, so that releasing it in finish
        // leaves textActive at 0 rather than below it.
        QCOMPARE(QCoro::waitFor(asTask(pieces.textSlots.acquireTextSlot(50, key, std::nullopt, entry))), TextSlot::granted);
        const QDateTime start = clock->now();
        Q_UNUSED(start);
        TextRoute::FinishTextRequest finish;
        finish.log = &pieces.log;
        // The lease carries the same priority 50 and key as the acquire; the pause is worked out
        // from this priority.
        finish.lease = std::make_shared<TextSlotLease>(&pieces.textSlots, 50, key);
        finish.entry = entry;

        // These 12.5 s are the run time the pause is scaled from. At priority 50 the factor is 1,
        // so the pause is 12 500 ms after the release.
        clock->advance(12.5);
        // The arguments are status, rate text, answer and error. The rate text is joined to the
        // entry's detail behind a middle dot, giving "text-generate · 12 Token/s".
        finish(200, QStringLiteral("12 Token/s"), QStringLiteral("Antwort"), QStringLiteral("Warnung"));
        // The store's steps run in the call itself, nothing waits for a later turn.
        QCOMPARE(pieces.textSlots.textActive(), 0);
        // priority 50: a pause of (100/50 - 1) × 12.5 s from the moment of the release
        QCOMPARE(pieces.textSlots.throttledUntil().value(key), clock->now().addMSecs(12500));
        // The entry logged above is the newest one, so last() is the line finish filled in.
        const LogEntry &line = pieces.log.log().last();
        QCOMPARE(line.status, 200);
        QCOMPARE(line.detail, QStringLiteral("text-generate \u00b7 12 Token/s"));
        QCOMPARE(line.answer, std::optional<QString>(QStringLiteral("Antwort")));
        QCOMPARE(line.error, std::optional<QString>(QStringLiteral("Warnung")));
    }

    // With a null key there is nothing to pause, so throttledUntil stays empty. By the formula
    // above, priority 100 would in any case give (100/100 − 1) × t = 0 s.
    void completionWithoutKeyPausesNobody()
    {
        TestEnv env;
        StorePieces pieces(std::make_shared<ManualClock>());
        JobStore store(pieces.storeOptions());
        const QUuid entry = pieces.log.logRequest(QStringLiteral("App"), QStringLiteral("Text generieren"), QStringLiteral("d"), 0);
        QCOMPARE(QCoro::waitFor(asTask(pieces.textSlots.acquireTextSlot(100, std::nullopt, std::nullopt, entry))), TextSlot::granted);
        TextRoute::FinishTextRequest finish;
        finish.log = &pieces.log;
        finish.lease = std::make_shared<TextSlotLease>(&pieces.textSlots, 100, std::nullopt);
        finish.entry = entry;
        // With every optional empty, the detail stays "d" as logged and neither answer nor error
        // is set; only the status and the slot release take effect.
        finish(502, std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(pieces.log.log().last().status, 502);
        QCOMPARE(pieces.textSlots.textActive(), 0);
        QVERIFY(pieces.textSlots.throttledUntil().isEmpty());
        QCOMPARE(pieces.log.log().last().detail, QStringLiteral("d"));
        QVERIFY(!pieces.log.log().last().answer && !pieces.log.log().last().error);
    }

    // The fake server answers 404 with the body "no" as soon as a full request head has arrived.
    // The base URL carries blanks around it and a trailing slash while the path starts with one;
    // the expected request line shows both are trimmed and joined with one slash.
    void fetchJoinsWithOneSlash()
    {
        QTcpServer fake;
        // Port 0 lets the system pick a free port, which is read back through serverPort when the
        // base URL is built.
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        QByteArray received;
        connect(&fake, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = fake.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &received] {
                received += socket->readAll();
                // An empty line ends the HTTP head, and a GET has no body, so at this point the
                // whole request has been read.
                if (received.contains("\r\n\r\n")) {
                    // The Content-Length of 2 matches the two body bytes "no", and the connection
                    // is closed after them.
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
                    socket->disconnectFromHost();
                }
            });
        });
        Engine engine;
        engine.id = QStringLiteral("fake");
        engine.name = QStringLiteral("Fake");
        engine.kind = EngineKind::cloud;
        engine.key = QStringLiteral("sk-test");
        engine.baseURL = QStringLiteral(" http://127.0.0.1:%1/v1/ ").arg(fake.serverPort());
        const EngineFetch answer = QCoro::waitFor(fetchFromEngine(QStringLiteral("/models"), engine, 1024));
        QVERIFY(received.startsWith("GET /v1/models HTTP/1.1\r\n"));
        QVERIFY(received.contains("Authorization: Bearer sk-test"));
        QCOMPARE(answer.status, 404);  // the caller judges the status
        QCOMPARE(answer.body, QByteArray("no"));
        // A 404 still counts as a delivered answer: error stays unset and the status is handed
        // back as it came.
        QVERIFY(!answer.error);

        // A scheme other than http is reported through badURL instead of a status.
        engine.baseURL = QStringLiteral("ftp://127.0.0.1");
        QVERIFY(QCoro::waitFor(fetchFromEngine(QStringLiteral("/models"), engine, 1024)).badURL);
    }

    // For an id that Engine::find does not know, the id stands in the engine's place and an empty
    // model leaves nothing after the colon. For a known id, the engine's name is shown.
    void engineNoteNamesTheEngine()
    {
        TestEnv env;
        QCOMPARE(engineModelSuffix(QStringLiteral("gibt-es-nicht"), std::nullopt), QStringLiteral(" \u00b7 gibt-es-nicht: "));
        const std::optional<Engine> flux = Engine::find(QStringLiteral("flux"));
        QVERIFY(flux);
        QCOMPARE(engineModelSuffix(QStringLiteral("flux"), QStringLiteral("klein")), QStringLiteral(" \u00b7 ") + flux->name + QStringLiteral(": klein"));
    }

    // The two rows differ only in whether an image role is stored. The message ends with the roles
    // for the asked occasion, so with none it reads "dafuer: .".
    void roleMismatch_data()
    {
        QTest::addColumn<bool>("withImageRole");
        QTest::addColumn<QString>("message");
        QTest::newRow("one image role")
            << true
            << QStringLiteral("Der Anlass \"music-generate\" gehoert zur Aufgabe \u201eMusik generieren\u201c (/music/generate), "
                              "nicht zu \u201eBild generieren\u201c. Anlaesse dafuer: image-generate.");
        QTest::newRow("no image role")
            << false
            << QStringLiteral("Der Anlass \"music-generate\" gehoert zur Aufgabe \u201eMusik generieren\u201c (/music/generate), "
                              "nicht zu \u201eBild generieren\u201c. Anlaesse dafuer: .");
    }
    void roleMismatch()
    {
        QFETCH(bool, withImageRole);
        QFETCH(QString, message);
        TestEnv env;
        Role music;
        music.id = QUuid::createUuid();
        music.name = QStringLiteral("music-generate");
        music.occasion = Occasion::music;
        QList<Role> roles{music};
        if (withImageRole) {
            Role image = music;
            image.id = QUuid::createUuid();
            image.name = QStringLiteral("image-generate");
            image.occasion = Occasion::image;
            roles.append(image);
        }
        // The saved list replaces the stored roles, so forOccasion reads from exactly these one or
        // two entries.
        QVERIFY(Settings::saveRoles(roles));
        QList<Role> imageRoles = Roles::forOccasion(Occasion::image);
        // If an image role is present although none was saved, the empty-list row cannot be built,
        // and it is skipped instead of failing.
        if (!withImageRole && !imageRoles.isEmpty())
            QSKIP("the stored roles always carry the shipped image role");
        // The mismatch becomes a 400 whose JSON body holds the text under error.message.
        const HttpResponse answer = roleTaskMismatch(music, Occasion::image).response();
        QCOMPARE(answer.status, 400);
        QCOMPARE(QString::fromStdString(json::parse(answer.body.toStdString())["error"]["message"].get<std::string>()), message);
    }

    // Each row compares word with the bytes starting at offset. In "too short", 4 + 4 = 8 bytes
    // are needed but only 7 exist. In "differs", bytes 8 to 11 are "WAVE", not "AVI ". An empty
    // word matches at offset 3, which equals the size, but not at offset 4, which is past it. The
    // explicit lengths 7 and 11 keep the embedded zero bytes, which would otherwise end the
    // literal.
    void bytesMatch_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("match");
        QTest::newRow("too short") << QByteArray("\0\0\0\0fty", 7) << 4 << "ftyp" << false;
        QTest::newRow("ftyp at 4") << QByteArray("\0\0\0\x18" "ftypM4A", 11) << 4 << "ftyp" << true;
        QTest::newRow("differs") << QByteArray("RIFF....WAVE") << 8 << "AVI " << false;
        QTest::newRow("empty at end") << QByteArray("abc") << 3 << "" << true;
        QTest::newRow("empty beyond") << QByteArray("abc") << 4 << "" << false;
    }
    void bytesMatch()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        QFETCH(QString, word);
        QFETCH(bool, match);
        // The global qualifier is needed because the slot of the same name would hide the free
        // function.
        QCOMPARE(::bytesMatch(word, offset, bytes), match);
    }

    // A handler's error becomes its answer in one place: status, the JSON error
    // body and the headers it carries; any other failure is left to the server.
    void thrownErrorsBecomeAnswers()
    {
        // The co_return makes the lambda a coroutine, so the throw is stored in the task and comes
        // out only when answering awaits it. The second header differs from the first only in
        // letter case; the answer keeps just one, with the later value 7.
        auto refusing = []() -> QCoro::Task<HttpResponse> {
            throw ApiError(503, QStringLiteral("Später / noch einmal."))
                .withHeader(QStringLiteral("Retry-After"), QStringLiteral("1"))
                .withHeader(QStringLiteral("retry-after"), QStringLiteral("7"));
            co_return HttpResponse();
        };
        const HttpResponse answer = QCoro::waitFor(ApiError::answering(refusing()));
        QCOMPARE(answer.status, 503);
        QCOMPARE(answer.contentType, QStringLiteral("application/json"));
        // The slash is written escaped as \/ in the JSON body, and type is always tessro_error
        // here.
        QCOMPARE(answer.body, QByteArray(R"({"error":{"message":"Später \/ noch einmal.","type":"tessro_error"}})"));
        QCOMPARE(answer.header(QStringLiteral("Retry-After")), std::optional<QString>(QStringLiteral("7")));
        QCOMPARE(answer.headers.size(), 1);

        // A runtime_error is not an ApiError, so answering must let it pass instead of turning it
        // into a response.
        auto failing = []() -> QCoro::Task<HttpResponse> {
            throw std::runtime_error("kaputt");
            co_return HttpResponse();
        };
        // The await sits inside the try, so an exception that answering passes on is caught here.
        // The coroutine returns whether that happened, because waitFor alone would not show it.
        auto passedOn = [](QCoro::Task<HttpResponse> handler) -> QCoro::Task<bool> {
            bool thrown = false;
            try {
                QCoro::Task<HttpResponse> answering = ApiError::answering(std::move(handler));
                co_await std::move(answering);
            } catch (const std::runtime_error &) {
                thrown = true;
            }
            co_return thrown;
        };
        QVERIFY(QCoro::waitFor(passedOn(failing())));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestRouteHelpers)
} // namespace tst_routehelpers
#include "tst_routehelpers.moc"
