// Background job tickets: hand-off, polling, stored answers, cancel, expiry.
#include "StorePieces.h"
#include "TestEnv.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/ApiStore.h"
#include "core/api/tickets/AsyncJobs.h"
#include "core/net/BodyShare.h"
#include "core/net/ClientPresence.h"
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"
#include "core/service/JobStoreClock.h"

#include <QCoroSignal>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_asyncjobs {

using json = nlohmann::ordered_json;

namespace {

// Passed to start and handle. The result link in a job object is built from it as base + "/jobs/"
// + id + "/result", while the Location header carries only the path.
const QString base = QStringLiteral("http://127.0.0.1:1235");

// Stands in for the ticket queue. Reports and job lists are looked up per ticket, and every cancel
// or removal is recorded so tests can compare it afterwards.
struct FakeQueue : TicketQueue {
    QHash<QUuid, Report> reports;
    QHash<QUuid, QList<QUuid>> jobs;
    QList<QUuid> cancelledJobs;
    QList<QUuid> cancelledWaiters;
    QList<QUuid> removed;
    // QHash::value gives a default-constructed Report for a ticket the test never filled in.
    Report ticketJobs(const QUuid &t) override { return reports.value(t); }
    QList<QUuid> ticketJobIDs(const QUuid &t) override { return jobs.value(t); }
    void cancelJob(const QUuid &j) override { cancelledJobs.append(j); }
    // Always reports success, so AsyncJobs sees every waiter as cancelled.
    bool cancelTextWaiter(const QUuid &t) override { cancelledWaiters.append(t); return true; }
    void removeTicket(const QUuid &t) override { removed.append(t); }
};

// Lets a test decide when a background route returns, and whether it stops
// when its ticket is cancelled.
class Gate : public QObject {
    Q_OBJECT
public:
    // A plain 200 unless a test swaps it, for example for an error with a Retry-After header whose
    // status and header must survive storage.
    HttpResponse answer = HttpResponse::json("{\"ok\":true}", 200);
    // False models work that ignores the cancel token and only ends when the gate opens.
    bool stopsOnCancel = true;
    QByteArray seenBody;
    std::optional<QUuid> seenTicket;
    // Emitting opened resumes every route currently awaiting this gate, so one open releases all
    // tickets started with it.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Records the body and ticket the run received, then suspends until the gate opens. With
// stopsOnCancel and a cancel token, a cancel also wakes it, and it then answers 499 instead of the
// gate's answer.
QCoro::Task<HttpResponse> gatedRoute(Gate *gate, HttpRequest request, RequestContext context)
{
    gate->seenBody = request.body;
    gate->seenTicket = context.ticket;
    if (gate->stopsOnCancel && context.cancel) {
        // Wait for the gate or for the cancel, whichever comes first.
        bool stopped = false;
        // The lambda captures the local stopped by reference; it only stays valid because the
        // connection is cut before the coroutine goes on.
        auto connection = QObject::connect(context.cancel.get(), &RequestCancel::cancelled, gate, [&stopped, gate] {
            stopped = true;
            gate->open();
        });
        co_await qCoro(gate, &Gate::opened);
        // Without this, a cancel after the route returned would still run the lambda and write to
        // the finished frame's stopped.
        QObject::disconnect(connection);
        if (stopped)
            co_return HttpResponse::jsonError(QStringLiteral("abgebrochen"), 499);
    } else {
        co_await qCoro(gate, &Gate::opened);
    }
    HttpResponse answer = gate->answer;  // a copy: co_return of an lvalue would move from it
    co_return answer;
}

// Finishes at once with a 400, so the ticket is already failed by the time start answers, as
// failingRouteIsReportedInThe202 shows.
QCoro::Task<HttpResponse> failingRoute(HttpRequest, RequestContext)
{
    co_return HttpResponse::jsonError(QStringLiteral("Feld \"prompt\" fehlt."), 400);
}

// The request's client field is fixed; the owner of a ticket is the client name passed separately
// to start and handle.
HttpRequest request(const QString &method, const QString &path, const QByteArray &body = {},
                    HttpHeaders headers = {})
{
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.body = body;
    r.headers = headers;
    r.client = QStringLiteral("lokal");
    return r;
}

// json::parse throws on a body that is not JSON, which fails the calling test.
json parsed(const HttpResponse &answer)
{
    return json::parse(answer.body.toStdString());
}

} // namespace

class TestAsyncJobs : public QObject {
    Q_OBJECT

    FakeQueue *queue = nullptr;
    AsyncJobs *jobs = nullptr;
    // The time AsyncJobs sees; tests move it forward to age tickets past the hour or to order
    // them.
    QDateTime now;

    // Posts an image request through start and returns the new ticket id from the 202 body. Any
    // other status gives an empty string, which callers can test with isEmpty.
    QString startTicket(AsyncJobs::Run run, const QString &client = QStringLiteral("App"),
                        const QByteArray &body = "{\"async\":true,\"prompt\":\"x\"}")
    {
        const HttpResponse answer = QCoro::waitFor(ApiError::answering(
            jobs->start(request(QStringLiteral("POST"), QStringLiteral("/image/generate"), body), QStringLiteral("Bild generieren"),
                        client, RequestContext{}, std::move(run), base)));
        if (answer.status != 202)
            return {};
        return QString::fromStdString(parsed(answer)["id"].get<std::string>());
    }
    HttpResponse call(const QString &method, const QString &path, const QString &client = QStringLiteral("App"))
    {
        // As the dispatcher answers it: a thrown ApiError becomes the answer.
        return QCoro::waitFor(ApiError::answering(jobs->handle(request(method, path), client, base)));
    }
    // Wraps a Gate as an AsyncJobs::Run; the gate pointer must outlive the run, which is why each
    // test opens its stack gate before returning.
    AsyncJobs::Run gated(Gate *gate)
    {
        return [gate](HttpRequest r, RequestContext c) { return gatedRoute(gate, std::move(r), std::move(c)); };
    }

private Q_SLOTS:
    void init()
    {
        queue = new FakeQueue;
        jobs = new AsyncJobs(queue);
        now = QDateTime(QDate(2026, 12, 12), QTime(4, 0), Qt::UTC);
        // The lambda reads the member on each call, so changing now changes the time jobs sees
        // without resetting the clock.
        jobs->clock = [this] { return now; };
        // A short grace for start before it answers; tests that start hundreds of tickets set it
        // to 0.
        jobs->startGraceMs = 5;
    }
    void cleanup()
    {
        delete jobs;
        delete queue;
    }

    // Prefer: Respond-Async alone makes a multipart request async, and a multipart body is not
    // searched for the key. A JSON body needs the key async with the boolean true; the string
    // "true" does not count, nor does a body that is not JSON.
    void wantsAsync_data()
    {
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("wants");
        QTest::newRow("prefer on multipart") << "Respond-Async, wait=5" << "multipart/form-data; boundary=x" << QByteArray("--x") << true;
        QTest::newRow("multipart without prefer") << "" << "multipart/form-data; boundary=x" << QByteArray(R"({"async":true})") << false;
        QTest::newRow("async true") << "" << "application/json" << QByteArray(R"({"async":true})") << true;
        QTest::newRow("async false") << "" << "application/json" << QByteArray(R"({"async":false})") << false;
        QTest::newRow("async string") << "" << "application/json" << QByteArray(R"({"async":"true"})") << false;
        QTest::newRow("no key") << "" << "" << QByteArray(R"({"prompt":"x"})") << false;
        QTest::newRow("not json") << "" << "" << QByteArray("async") << false;
        // Read on a worker thread.
        QTest::newRow("large, async true") << "" << "application/json"
                                           << QByteArray("{\"x\":\"") + QByteArray(300 * 1024, 'a') + "\",\"async\":true}" << true;
        // The key is compared after JSON unescaping, so the escaped spelling still counts as
        // async.
        QTest::newRow("key spelled with escapes") << "" << "" << QByteArray(R"({"\u0061sync":true})") << true;
    }
    void wantsAsync()
    {
        QFETCH(QString, prefer);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, wants);
        HttpHeaders headers;
        // An empty column means the header is left out, not sent empty.
        if (!prefer.isEmpty())
            headers.insert(QStringLiteral("prefer"), prefer);
        if (!contentType.isEmpty())
            headers.insert(QStringLiteral("content-type"), contentType);
        QCOMPARE(QCoro::waitFor(AsyncJobs::wantsAsync(request(QStringLiteral("POST"), QStringLiteral("/x"), body, headers))),
                 wants);
    }

    // The run sees the body with async removed and stream forced to false, key order kept:
    // {"model":"m","async":true,"stream":true} becomes {"model":"m","stream":false}. The context's
    // ticket equals the id in the 202.
    void routeGetsBodyWithoutAsyncAndWithoutStream()
    {
        Gate gate;
        const QString id = startTicket(gated(&gate), QStringLiteral("App"), R"({"model":"m","async":true,"stream":true})");
        QCOMPARE(gate.seenBody, QByteArray(R"({"model":"m","stream":false})"));
        QCOMPARE(gate.seenTicket->toString(QUuid::WithoutBraces), id);
        gate.open();
    }

    // The body's share of the server's budget stays taken after the 202
    // (when the connection lets go of it) until the ticket's run ends.
    void ticketHoldsItsBodyShareUntilItEnds()
    {
        // The weak_ptr watches the share without keeping it alive, so expiry shows when the last
        // holder lets go.
        auto share = std::make_shared<BodyShare>(std::make_shared<BodyBudget>());
        const std::weak_ptr<BodyShare> watched = share;
        HttpRequest sent = request(QStringLiteral("POST"), QStringLiteral("/image/generate"), R"({"prompt":"x"})");
        sent.presence = std::make_shared<ClientPresence>();
        sent.presence->setBodyShare(share);
        Gate gate;
        const HttpResponse answer = QCoro::waitFor(ApiError::answering(jobs->start(
            sent, QStringLiteral("Bild generieren"), QStringLiteral("App"), RequestContext{}, gated(&gate), base)));
        QCOMPARE(answer.status, 202);
        // After this reset, only the ticket keeps the share alive; it must still live until the
        // gate lets the run end.
        share.reset();  // the connection's hold ends with the 202
        QVERIFY(!watched.expired());
        gate.open();
        // QTRY because the run ends on a later turn of the event loop after open.
        QTRY_VERIFY(watched.expired());
    }

    void deeplyNestedJsonIsNeverWrittenBack()
    {
        // Writing such JSON back would overflow the stack: the body reaches
        // the route as sent.
        const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
        const QByteArray body = "{\"async\":true,\"x\":" + deep + "}";
        Gate gate;
        const QString id = startTicket(gated(&gate), QStringLiteral("App"), body);
        // A body too deep to rewrite still gets a ticket instead of an error.
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE(gate.seenBody, body);  // a large body reaches the run after the 202
        gate.open();
    }

    void failingRouteIsReportedInThe202()
    {
        const HttpResponse answer = QCoro::waitFor(ApiError::answering(jobs->start(
            request(QStringLiteral("POST"), QStringLiteral("/image/generate"), R"({"async":true})"), QStringLiteral("Bild generieren"),
            QStringLiteral("App"), RequestContext{}, failingRoute, base)));
        QCOMPARE(answer.status, 202);
        const json body = parsed(answer);
        const std::string id = body["id"];
        // Location is the relative job path, while result is an absolute link built from base.
        QCOMPARE(answer.header(QStringLiteral("Location")), std::optional<QString>(QStringLiteral("/jobs/") + QString::fromStdString(id)));
        QCOMPARE(body["status"], json("failed"));
        QCOMPARE(body["error"], json("Feld \"prompt\" fehlt."));
        QCOMPARE(body["result"], json(base.toStdString() + "/jobs/" + id + "/result"));
        QCOMPARE(body["task"], json("Bild generieren"));
        // created and finished are equal because the test clock does not move while the route
        // fails.
        QCOMPARE(body["created"], json(now.toSecsSinceEpoch()));
        QCOMPARE(body["finished"], json(now.toSecsSinceEpoch()));
        // A finished ticket carries no queue place.
        QVERIFY(!body.contains("ahead"));
    }

    void pollResultAndList()
    {
        Gate gate;
        const QString id = startTicket(gated(&gate));
        const QUuid uuid = QUuid::fromString(id);
        // Queued with 2 ahead and an estimate of 17.2 s, with no progress.
        queue->reports[uuid] = {TicketQueue::Report::Queued, 2, 17.2, std::nullopt, std::nullopt};

        // The uppercase id still finds the ticket, so ids are matched as UUIDs, not as text.
        HttpResponse polled = call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id.toUpper());
        QCOMPARE(polled.status, 200);
        json body = parsed(polled);
        QCOMPARE(body["id"], json(id.toStdString()));
        QCOMPARE(body["status"], json("queued"));
        QCOMPARE(body["ahead"], json(2));
        // position is ahead + 1, here 2 + 1 = 3.
        QCOMPARE(body["position"], json(3));
        // 17.2 s is reported rounded up to 18.
        QCOMPARE(body["estimated_seconds"], json(18));

        queue->reports[uuid] = {TicketQueue::Report::Running, 0, std::nullopt, 3, 8};
        const HttpResponse pending = call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id + QStringLiteral("/result"));
        // The result route answers 202 while the run has not returned, and it carries the step
        // progress.
        QCOMPARE(pending.status, 202);
        QCOMPARE(parsed(pending)["progress"], json({{"step", 3}, {"of", 8}}));

        gate.answer = HttpResponse::jsonError(QStringLiteral("Warteschlange voll."), 503);
        gate.answer.setHeader(QStringLiteral("Retry-After"), QStringLiteral("2"));
        gate.open();
        // answered is set once the run has returned and its answer is stored; QTRY waits for that
        // turn of the event loop.
        QTRY_VERIFY(jobs->entries().value(uuid).answered);
        // The ticket is removed from the queue as soon as its answer is stored.
        QCOMPARE(queue->removed, QList<QUuid>{uuid});

        const HttpResponse result = call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id + QStringLiteral("/result"));
        // Fetching the result does not consume it, so a second fetch gets the same body.
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id + QStringLiteral("/result")).body, result.body);
        QCOMPARE(result.status, 503);
        QCOMPARE(result.body, gate.answer.body);
        QCOMPARE(result.header(QStringLiteral("Retry-After")), std::optional<QString>(QStringLiteral("2")));
        // A stored answer with an error status makes the ticket read as failed.
        QCOMPARE(parsed(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id))["status"], json("failed"));

        // Another client neither sees nor reaches the ticket.
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id, QStringLiteral("Andere")).status, 404);
        // The list holds only tickets of the asking client.
        QCOMPARE(parsed(call(QStringLiteral("GET"), QStringLiteral("/jobs"), QStringLiteral("Andere")))["data"].size(), size_t(0));
        // The trailing slash form of the list path is accepted too.
        const json list = parsed(call(QStringLiteral("GET"), QStringLiteral("/jobs/")));
        QCOMPARE(list["object"], json("list"));
        QCOMPARE(list["data"][0]["id"], json(id.toStdString()));
    }

    void routesAndErrors_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");  // %1: an existing ticket id
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("post list") << "POST" << "/jobs" << 405 << "Nur GET.";
        QTest::newRow("not a uuid") << "GET" << "/jobs/abc" << 404 << QStringLiteral("Auftrag unbekannt \u2013 oder \u00e4lter als eine Stunde.");
        // A well-formed but unknown UUID gets the same 404 and message as a malformed id.
        QTest::newRow("unknown id") << "DELETE" << "/jobs/9b2f6a7e-4c1d-4a8e-9f00-123456789abc" << 404
                                    << QStringLiteral("Auftrag unbekannt \u2013 oder \u00e4lter als eine Stunde.");
        QTest::newRow("other piece") << "GET" << "/jobs/%1/status" << 404 << "Unbekannte Adresse: GET /jobs/%1/status";
        QTest::newRow("put") << "PUT" << "/jobs/%1" << 404 << "Unbekannte Adresse: PUT /jobs/%1";
    }
    void routesAndErrors()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        // failingRoute makes a ticket that is already finished, so every row hits a settled
        // ticket.
        const QString id = startTicket(failingRoute);
        const HttpResponse answer = call(method, QString(path).replace(QStringLiteral("%1"), id));
        QCOMPARE(answer.status, status);
        QCOMPARE(parsed(answer)["error"]["message"], json(QString(message).replace(QStringLiteral("%1"), id).toStdString()));
    }

    void cancelQueuedWork()
    {
        Gate gate;
        const QString id = startTicket(gated(&gate));
        const QUuid uuid = QUuid::fromString(id);
        const QUuid job = QUuid::createUuid();
        // The ticket owns one queued job, so the cancel has something to pass to cancelJob.
        queue->jobs[uuid] = {job};
        queue->reports[uuid] = {TicketQueue::Report::Queued, 1, std::nullopt, std::nullopt, std::nullopt};

        const HttpResponse answer = call(QStringLiteral("DELETE"), QStringLiteral("/jobs/") + id);
        QCOMPARE(answer.status, 200);
        QCOMPARE(parsed(answer)["status"], json("cancelled"));
        QCOMPARE(queue->cancelledJobs, QList<QUuid>{job});
        // The cancel reaches each job of the ticket and the ticket's text waiter.
        QCOMPARE(queue->cancelledWaiters, QList<QUuid>{uuid});

        const HttpResponse result = call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id + QStringLiteral("/result"));
        // The result route answers 410 at once, even though the gated run has not returned yet.
        QCOMPARE(result.status, 410);
        QCOMPARE(parsed(result)["error"]["message"], json("Der Auftrag wurde abgebrochen."));
        // Once its work has returned, a second cancel finds it done.
        QTRY_VERIFY(jobs->entries().value(uuid).answered);
        QVERIFY(!jobs->entries().value(uuid).response);  // the answer nobody can fetch is freed
        QCOMPARE(jobs->runningCount(), 0);
        const HttpResponse again = call(QStringLiteral("DELETE"), QStringLiteral("/jobs/") + id);
        // Once cancelled and answered, a further cancel is refused with 409.
        QCOMPARE(again.status, 409);
        QCOMPARE(parsed(again)["error"]["message"], json("Der Auftrag ist schon fertig."));
    }

    // Work under way that has no queued job (a text request at its engine)
    // is cancelled at once: the answer says so before the work has stopped,
    // and the answer that arrives later is dropped.
    void cancelAnswersAtOnceWhileTheWorkStops()
    {
        Gate gate;
        gate.stopsOnCancel = false;  // work that does not notice the cancel at once
        const QString id = startTicket(gated(&gate));
        const QUuid uuid = QUuid::fromString(id);
        // Each entry exposes the cancel token handed to its run; the cancel must set it.
        std::shared_ptr<RequestCancel> token = jobs->entries().value(uuid).cancel;
        QVERIFY(token);

        const HttpResponse answer = call(QStringLiteral("DELETE"), QStringLiteral("/jobs/") + id);
        QCOMPARE(answer.status, 200);
        QCOMPARE(parsed(answer)["status"], json("cancelled"));
        QVERIFY(token->isCancelled());
        // The run still waits at the gate, so the entry is cancelled but not yet answered.
        QVERIFY(!jobs->entries().value(uuid).answered);
        // A second cancel while the work still runs answers 200 again rather than an error.
        QCOMPARE(call(QStringLiteral("DELETE"), QStringLiteral("/jobs/") + id).status, 200);

        gate.open();
        QTRY_VERIFY(jobs->entries().value(uuid).answered);
        // The run's late 200 is dropped, so nothing can be fetched and the ticket stays cancelled.
        QVERIFY(!jobs->entries().value(uuid).response);
        QCOMPARE(parsed(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id))["status"], json("cancelled"));
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id + QStringLiteral("/result")).status, 410);
    }

    void cancelRefusals()
    {
        Gate gate;
        const QString running = startTicket(gated(&gate));
        // A running report with no queued job makes the ticket refuse the cancel, and no waiter is
        // touched.
        queue->reports[QUuid::fromString(running)] = {TicketQueue::Report::Running, 0, std::nullopt, std::nullopt, std::nullopt};
        HttpResponse answer = call(QStringLiteral("DELETE"), QStringLiteral("/jobs/") + running);
        QCOMPARE(answer.status, 409);
        QCOMPARE(parsed(answer)["error"]["message"], json("Der Auftrag l\u00e4uft schon und l\u00e4sst sich nicht mehr abbrechen."));
        QVERIFY(queue->cancelledWaiters.isEmpty());

        const QString done = startTicket(failingRoute);
        answer = call(QStringLiteral("DELETE"), QStringLiteral("/jobs/") + done);
        QCOMPARE(answer.status, 409);
        QCOMPARE(parsed(answer)["error"]["message"], json("Der Auftrag ist schon fertig."));
        gate.open();
    }

    void streamedAnswerIsNeverStored()
    {
        Gate gate;
        // An answer with a stream cannot be kept for a later fetch, so a 500 without stream is
        // stored in its place.
        gate.answer.stream = [](std::shared_ptr<StreamWriter>) -> QCoro::Task<void> { co_return; };
        const QString id = startTicket(gated(&gate));
        gate.open();
        QTRY_VERIFY(jobs->entries().value(QUuid::fromString(id)).answered);
        const auto &stored = jobs->entries().value(QUuid::fromString(id)).response;
        QVERIFY(stored);
        QVERIFY(!stored->stream);
        QCOMPARE(stored->status, 500);
    }

    void relayedTicketShowsRemoteStatus()
    {
        Gate gate;
        const QString id = startTicket(gated(&gate));
        // The relay's status and queue place are shown along with the remote engine's name; keys
        // outside those, such as other, are not copied.
        jobs->noteRelay(QUuid::fromString(id), QStringLiteral("Studio-Mac"),
                        json{{"id", "r"}, {"status", "queued"}, {"position", 4}, {"ahead", 3}, {"other", 1}});
        const json body = parsed(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id));
        QCOMPARE(body["engine"], json("Studio-Mac"));
        QCOMPARE(body["status"], json("queued"));
        QCOMPARE(body["position"], json(4));
        QVERIFY(!body.contains("other"));
        gate.open();
    }

    // The other Tessro's job ended before this ticket's run returned (its
    // answer is still fetched, or tried elsewhere): the ticket and its result
    // route tell the same at every moment, running until the answer is
    // stored, then the stored answer's outcome.
    void relayedTicketEndsWithItsAnswer_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::newRow("failed there") << "failed";
        QTest::newRow("finished there") << "finished";
        QTest::newRow("cancelled there") << "cancelled";
    }
    // Whatever end state the remote reports, the ticket reads running until the run's own answer
    // is stored. After that, the stored 502 makes it failed, even when the remote said finished.
    void relayedTicketEndsWithItsAnswer()
    {
        QFETCH(QString, remote);
        Gate gate;
        gate.answer = HttpResponse::jsonError(QStringLiteral("Studio-Mac: kein Bild"), 502);
        const QString id = startTicket(gated(&gate));
        jobs->noteRelay(QUuid::fromString(id), QStringLiteral("Studio-Mac"),
                        json{{"id", "r"}, {"status", remote.toStdString()}});
        const json polled = parsed(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id));
        const HttpResponse result = call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id + QStringLiteral("/result"));
        QCOMPARE(polled["status"], json("running"));
        QCOMPARE(result.status, 202);
        QCOMPARE(parsed(result)["status"], json("running"));

        gate.open();
        QTRY_VERIFY(jobs->entries().value(QUuid::fromString(id)).answered);
        QCOMPARE(parsed(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id))["status"], json("failed"));
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + id + QStringLiteral("/result")).status, 502);
    }

    // Sweeping happens when a new ticket starts. The finished ticket older than an hour goes,
    // while the open one stays, though it is just as old.
    void sweepDropsFinishedAfterAnHour()
    {
        Gate gate;
        const QString open = startTicket(gated(&gate));
        const QString done = startTicket(failingRoute);
        // 3601 s is one past the hour, so the finished ticket is due.
        now = now.addSecs(3601);
        startTicket(failingRoute);
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + done).status, 404);
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + open).status, 200);
        gate.open();
    }

    void expiredTicketIsDroppedWithoutANewTicket()
    {
        QList<QPair<double, std::function<void()>>> timers;
        // The schedule hook is replaced so the test holds the expiry timers and fires them itself.
        jobs->schedule = [&timers](double seconds, std::function<void()> callback) { timers.append({seconds, callback}); };
        Gate gate;
        const QString open = startTicket(gated(&gate));
        const QString done = startTicket(failingRoute);
        // Only the finished ticket asked for a timer, and its delay exceeds the hour.
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers.first().first > 3600.0);
        now = now.addSecs(qint64(timers.first().first));
        // Firing the timer after moving the clock by its delay drops the finished ticket without
        // starting another.
        timers.first().second();
        QCOMPARE(jobs->entries().size(), 1);  // the answer went with its ticket
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + done).status, 404);
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + open).status, 200);
        gate.open();
    }

    void sweepKeepsThe500NewestFinished()
    {
        // No grace, so start answers without waiting; QTRY then waits until all 600 runs have
        // returned.
        jobs->startGraceMs = 0;
        QList<QString> ids;
        for (int i = 0; i < 600; ++i) {
            now = now.addSecs(1);
            ids.append(startTicket(failingRoute));
        }
        QTRY_COMPARE(jobs->runningCount(), 0);
        now = now.addSecs(1);
        startTicket(failingRoute);
        // The new start trims the 600 finished tickets to their 500 newest, and the new ticket
        // makes 501. Ids 0 to 99, the oldest, are gone and id 100 remains.
        QCOMPARE(jobs->entries().size(), 501);
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + ids.at(99)).status, 404);
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + ids.at(100)).status, 200);
    }

    void storeReportsThePlaceOfTheFirstWaitingJob()
    {
        // The ticket's first image is done; a speech job of another client
        // runs and an image of another client waits before its second one.
        TestEnv env;
        StorePieces pieces(std::make_shared<ManualClock>());
        JobStore store(pieces.storeOptions());
        Job speech;
        speech.kind = Job::Kind::speech;
        speech.state = Job::State::running(0, 0);
        Job otherImage;
        Job firstImage;
        firstImage.state = Job::State::finished();
        Job secondImage;
        store.setJobs({speech, otherImage, firstImage, secondImage});

        // Builds the tickets on a real JobStore and its text slots instead of the FakeQueue.
        const std::unique_ptr<AsyncJobs> tickets = AsyncJobs::forStore(&store, &pieces.textSlots);
        tickets->startGraceMs = 0;
        Gate gate;
        const HttpResponse started = QCoro::waitFor(tickets->start(
            request(QStringLiteral("POST"), QStringLiteral("/image/generate"), R"({"async":true})"),
            QStringLiteral("Bild generieren"), QStringLiteral("App"), RequestContext{}, gated(&gate), base));
        const QUuid id = QUuid::fromString(QString::fromStdString(parsed(started)["id"].get<std::string>()));
        store.fileUnderTicket(id, firstImage.id);
        // Both images are filed under the ticket; the first is finished, so its place comes from
        // the second, still waiting image.
        store.fileUnderTicket(id, secondImage.id);

        // jobObject returns an optional; it is dereferenced because the ticket was just started.
        const json object = *tickets->jobObject(id, base);
        QCOMPARE(object["status"], json("queued"));
        // The position is ahead + 1, that is 2 + 1 = 3.
        QCOMPARE(object["ahead"], json(2));  // the other image, and the running speech job
        QCOMPARE(object["position"], json(3));
        // The store's estimates: the other image (10 s), its own (10 s), what the speech job has left (6 s).
        QCOMPARE(object["estimated_seconds"], json(26));

        // Its own job running at step 3 of 8: running, nothing ahead, the progress and what is left.
        secondImage.state = Job::State::running(3, 8);
        store.setJobs({speech, otherImage, firstImage, secondImage});
        const json running = *tickets->jobObject(id, base);
        QCOMPARE(running["status"], json("running"));
        QCOMPARE(running["ahead"], json(0));
        QCOMPARE(running["progress"], json({{"step", 3}, {"of", 8}}));
        QCOMPARE(running["estimated_seconds"], json(7));  // 10 s x 5/8, rounded up
        gate.open();
    }

    void sweepCountsOnlyFinishedTickets()
    {
        // 100 tickets still at work beside 510 finished ones: only the 10
        // oldest finished go; the open ones neither go nor count.
        jobs->startGraceMs = 0;
        Gate gate;
        QList<QString> open;
        for (int i = 0; i < 100; ++i) {
            now = now.addSecs(1);
            open.append(startTicket(gated(&gate)));
        }
        // A second gate so that opening it finishes the 510 tickets while the first 100 keep
        // waiting.
        Gate later;
        QList<QString> done;
        for (int i = 0; i < 510; ++i) {
            now = now.addSecs(1);
            done.append(startTicket(gated(&later)));
        }
        later.open();
        // 100 runs still wait at the first gate, and all 610 tickets exist.
        QTRY_COMPARE(jobs->runningCount(), 100);
        QCOMPARE(jobs->entries().size(), 610);
        now = now.addSecs(1);
        startTicket(failingRoute);
        // The start trims the 510 finished to 500, and the new ticket brings the total to 610 - 10
        // + 1 = 601. The open tickets are the oldest yet are neither removed nor counted.
        QCOMPARE(jobs->entries().size(), 601);
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + done.at(9)).status, 404);
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + done.at(10)).status, 200);
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/jobs/") + open.first()).status, 200);
        gate.open();
    }
};

TESSRO_TEST_GUILESS_MAIN(TestAsyncJobs)
} // namespace tst_asyncjobs
#include "tst_asyncjobs.moc"
