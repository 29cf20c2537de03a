// The fake engine server is shared by many tests; this checks the parts they rely on.
#include "FakeEngineServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_fakeengine {

// Checks the FakeEngineServer behaviour the other tests depend on: routing by method and path,
// request recording, streamed events, dropped and delayed answers, and answers served in turn.
// Each slot builds its own server, so no routes or recorded requests carry over between slots.
class TestFakeEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsRequestsAndAnswersPerRoute();
    void streamsChunksWithDelays();
    void dropsAndDelays();
    void answersInTurnHeldAndGivenUp();
};

namespace {

// Blocks until the reply finishes or 5 s pass, then returns the same pointer so it can go straight
// into a unique_ptr. An already finished reply would never emit finished again, so it only waits
// when the reply is still running. On timeout it returns the unfinished reply and leaves the
// failure to the caller's checks.
QNetworkReply *waitFor(QNetworkReply *reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(5000);
    return reply;
}

} // namespace

void TestFakeEngine::recordsRequestsAndAnswersPerRoute()
{
    FakeEngineServer server;
    // The slot stops here if the server could not start listening.
    QVERIFY(server.listen());
    // The route is keyed by method and path only. The request below adds "?x=1", and the test
    // expects the route to match anyway and to reply with 201 and the body written compactly as
    // {"ok":true}.
    server.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::json({{"ok", true}}, 201));
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(server.baseUrl() + "/v1/chat/completions?x=1"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Probe", "42");
    std::unique_ptr<QNetworkReply> reply(waitFor(nam.post(request, R"({"model":"m"})")));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    QCOMPARE(reply->readAll(), QByteArray(R"({"ok":true})"));

    // Only the single POST has been made at this point, so exactly one recorded request is
    // expected.
    QCOMPARE(server.requests().size(), 1);
    // The recorded request keeps the path without the query and the full target with it, so both
    // forms can be checked.
    const auto recorded = server.requests().first();
    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.path, QByteArray("/v1/chat/completions"));
    QCOMPARE(recorded.target, QByteArray("/v1/chat/completions?x=1"));
    // The header was sent as X-Probe and is looked up as X-PROBE, so the lookup must ignore letter
    // case.
    QCOMPARE(recorded.header("X-PROBE"), QByteArray("42"));
    QCOMPARE(recorded.json()["model"], "m");

    // A path with no answer set gets 404.
    std::unique_ptr<QNetworkReply> missing(waitFor(nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/nope")))));
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    // No answer was set for /v1/models, yet it returns an empty list, so the server has a built-in
    // answer for that path. requestsTo counts only this path, leaving out the POST and /nope.
    std::unique_ptr<QNetworkReply> models(waitFor(nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/v1/models")))));
    QCOMPARE(models->readAll(), QByteArray(R"({"object":"list","data":[]})"));
    QCOMPARE(server.requestsTo("/v1/models").size(), 1);
}

void TestFakeEngine::streamsChunksWithDelays()
{
    FakeEngineServer server;
    QVERIFY(server.listen());
    // Each pair is an event payload and a delay in ms. The second event carries 150 ms, so the
    // first readyRead should see only the first event. Each payload goes out as "data:
    // <payload>\n\n" with the event-stream content type.
    server.setAnswer("POST", "/v1/chat/completions",
                     FakeEngineServer::Answer::eventStream({{R"({"n":1})", 0}, {R"({"n":2})", 150}, {"[DONE]", 0}}));
    QNetworkAccessManager nam;
    QElapsedTimer clock;
    clock.start();
    QNetworkRequest request(QUrl(server.baseUrl() + "/v1/chat/completions"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(nam.post(request, "{}"));
    QByteArray firstPiece;
    qint64 firstAt = -1;
    // Records only the first readyRead: when it came and what was buffered then. peek leaves the
    // bytes in the buffer, so readAll further down still returns the whole stream.
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
        if (firstAt < 0) {
            firstAt = clock.elapsed();
            firstPiece = reply->peek(1024);
        }
    });
    waitFor(reply.get());
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/event-stream"));
    QCOMPARE(reply->readAll(), QByteArray("data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: [DONE]\n\n"));
    // The first piece holds exactly one event, which shows the events were written separately. The
    // total time of at least 150 ms shows the delay was applied.
    QCOMPARE(firstPiece, QByteArray("data: {\"n\":1}\n\n"));
    QVERIFY(clock.elapsed() >= 150);
}

void TestFakeEngine::dropsAndDelays()
{
    FakeEngineServer server;
    QVERIFY(server.listen());
    FakeEngineServer::Answer drop;
    // dropConnection closes the connection without any HTTP response, so the client sees a network
    // error and has no status code.
    drop.dropConnection = true;
    server.setAnswer("GET", "/health", drop);
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> dropped(waitFor(nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/health")))));
    QVERIFY(dropped->error() != QNetworkReply::NoError);
    QVERIFY(!dropped->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());

    FakeEngineServer::Answer slow = FakeEngineServer::Answer::text(200, "late");
    // The answer waits 2000 ms, but the 100 ms transfer timeout fires first, and Qt reports that
    // as OperationCanceledError.
    slow.delayMs = 2000;
    server.setAnswer("GET", "/slow", slow);
    QNetworkRequest request(QUrl(server.baseUrl() + "/slow"));
    request.setTransferTimeout(100);
    std::unique_ptr<QNetworkReply> timedOut(waitFor(nam.get(request)));
    QCOMPARE(timedOut->error(), QNetworkReply::OperationCanceledError);
    // The request still reached the server and was recorded, even though its answer never arrived.
    QCOMPARE(server.requestsTo("/slow").size(), 1);
}

// Answers in turn (the last repeats), an answer held until released, and the
// connections a client closed before its answer counted.
void TestFakeEngine::answersInTurnHeldAndGivenUp()
{
    FakeEngineServer server;
    QVERIFY(server.listen());
    FakeEngineServer::Answer held = FakeEngineServer::Answer::text(200, "spät");
    held.held = true;
    // Traced: request 1 gets "eins", request 2 gets the held answer, and requests 3 and later get
    // "drei".
    server.setAnswers("GET", "/x", {FakeEngineServer::Answer::text(200, "eins"), held, FakeEngineServer::Answer::text(200, "drei")});
    QNetworkAccessManager nam;
    const QNetworkRequest request(QUrl(server.baseUrl() + "/x"));
    std::unique_ptr<QNetworkReply> first(waitFor(nam.get(request)));
    QCOMPARE(first->readAll(), QByteArray("eins"));
    // This reply is not waited on: its answer is held, so waitFor would only run into its 5 s
    // timeout. waitForRequests(2) confirms instead that the server has received it.
    std::unique_ptr<QNetworkReply> second(nam.get(request));
    QVERIFY(server.waitForRequests(2));
    std::unique_ptr<QNetworkReply> third(waitFor(nam.get(request)));
    // The third request is answered while the second is still held, so a held answer does not
    // block other connections.
    QCOMPARE(third->readAll(), QByteArray("drei"));
    QVERIFY(!second->isFinished());
    // Sends the held answer; only after this can the second reply finish.
    server.releaseHeld();
    waitFor(second.get());
    QCOMPARE(second->readAll(), QByteArray("spät"));
    std::unique_ptr<QNetworkReply> again(waitFor(nam.get(request)));
    QCOMPARE(again->readAll(), QByteArray("drei"));
    // Every connection so far got its answer, so none counts as closed by the client.
    QCOMPARE(server.closedByClient(), 0);

    // A client that gives up on a held answer is counted; answered ones never are.
    std::unique_ptr<QNetworkReply> abandoned(nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/held"))));
    // The GET is only sent once the event loop runs inside waitForRequests, so registering /held
    // here still takes effect before the request arrives.
    server.setAnswer("GET", "/held", held);
    // The request count is cumulative for the server: four requests to /x plus this one make 5.
    QVERIFY(server.waitForRequests(5));
    abandoned->abort();
    // QTRY_COMPARE keeps running the event loop, because the server only notices the close after
    // the abort has reached it.
    QTRY_COMPARE(server.closedByClient(), 1);
}

TESSRO_TEST_GUILESS_MAIN(TestFakeEngine)
} // namespace tst_fakeengine
#include "tst_fakeengine.moc"
