// The request dispatcher seen from a client application: open routes, key
// check, route table answers, request ids, background tickets and files,
// over real HTTP with seeded settings. The service runs in this process (the
// job store with its server and a dispatcher installed, as the application
// sets them up, over the product table with stand-ins for the text route and
// for speech and music, which are not built here); the client talks to it
// from another thread.
#include "StorePieces.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "core/api/ApiDispatcher.h"
#include "core/api/ApiRouteTable.h"
#include "core/api/tickets/AsyncJobs.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/ApiStore.h"
#include "core/platform/InstanceMark.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/ServiceHost.h"

#include <QCoroSignal>
#include <QtConcurrent>

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_dispatch_e2e {

using json = nlohmann::ordered_json;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// What the stand-in text route saw of its last request.
struct Seen {
    QString path, upstream, caller;
    std::optional<Occasion> occasion;
    QByteArray body;
    std::optional<ApiMeta> meta;
    std::optional<QUuid> ticket;
} seen;

// Stands in for the text engine behind ApiRouteTable::textRoute. It records the call, then acts on
// markers in the body. "refuse" logs a line and answers 400. "wait" holds a ticket until it is
// cancelled. Anything else answers a fixed chat completion.
QCoro::Task<HttpResponse> recordingTextRoute(HttpRequest request, QString caller, JobStore *store, QString upstream,
                                             Occasion occasion, RequestContext context)
{
    // Recorded before branching, so refused and waiting calls are seen too.
    seen = Seen{request.path, upstream, caller, occasion, request.body, context.meta, context.ticket};
    if (request.body.contains("\"refuse\"")) {
        // A route that logs its call and refuses it: the dispatcher files the error text.
        const QUuid entry = ApiStore::logRequest(caller, QStringLiteral("Text generieren"), QStringLiteral("x"), 0, context);
        context.requestLog->finishRequest(entry, 400);
        co_return HttpResponse::jsonError(QStringLiteral("Feld \"messages\" fehlt."), 400);
    }
    // context.cancel is set only for ticket runs, so "wait" in a direct request falls through to
    // the plain answer.
    if (request.body.contains("\"wait\"") && context.cancel) {
        // Works until its ticket is cancelled, then stops like a cancelled slot wait.
        co_await qCoro(context.cancel.get(), &RequestCancel::cancelled, std::chrono::milliseconds(20000));
        co_return HttpResponse::jsonError(QStringLiteral("Abgebrochen."), 499);
    }
    // The content "ok" is what ticketRunsTheRouteWithoutAsyncFlag reads back from the stored
    // result.
    co_return HttpResponse::json(R"({"choices":[{"message":{"content":"ok"}}]})");
}

// A route that is not built: refuses with 503 at once.
QCoro::Task<HttpResponse> unavailableRoute(RouteList::Call call)
{
    // Throws instead of returning; the dispatcher turns the ApiError into a 503 whose message
    // names the method and path, as routesNotBuiltYetAnswer503 checks.
    throw ApiError(503, QStringLiteral("Diese Route ist noch nicht verfuegbar: ") + call.request.method
                            + QLatin1Char(' ') + call.request.path);
}

// Keys of two of the seeded clients and the older shared key, which settings() pads with blanks.
const QByteArray clientKey = "tsr_e2eDispatchKey0001";
const QByteArray otherKey = "tsr_e2eDispatchKey0002";
const QByteArray sharedKey = "tsr_sharedOldKey";
}

// The server, job store and dispatcher all run on the test thread. exchange() sends each request
// from a worker thread and keeps this thread's event loop turning until the answer is in.
class TestDispatchE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Owns the request log and text slots that the tests inspect, and the options the store is
    // built from. It is reset last but one, after everything that uses it.
    std::unique_ptr<StorePieces> pieces;
    std::unique_ptr<JobStore> store;
    std::unique_ptr<AsyncJobs> tickets;  // the store's ticket keeper, gone before it
    // Reset before tickets and store in cleanupTestCase, so the server stops before the objects it
    // serves from.
    std::unique_ptr<ServiceHost> host;  // goes before the store
    // Set once in initTestCase; settings() writes it into every reseed.
    quint16 port = 0;

    // Sends from a worker thread while this thread serves the request.
    HttpExchange exchange(const QByteArray &method, const QByteArray &path, const QByteArray &body, const Headers &headers)
    {
        // The port is copied so the worker lambda captures no this.
        const quint16 p = port;
        QFuture<HttpExchange> future =
            QtConcurrent::run(clientThreads(), [p, method, path, body, headers] { return httpRequest(p, method, path, body, headers); });
        // Turns events in 5 ms slices. A blocking future.result() here would stall the server,
        // which needs this thread to answer, so the request could never finish.
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return future.result();
    }
    // Counts refusal lines ("Abgewiesen") in the in-memory log, which refusalsMergeIntoOneLogLine
    // compares before and after.
    int refusalLines() const
    {
        int lines = 0;
        for (const LogEntry &entry : pieces->log.log())
            lines += entry.kind == QLatin1String("Abgewiesen") ? 1 : 0;
        return lines;
    }

    // Builds the settings seeded before every test. allowWithoutKey is the only part that changes,
    // and only keyCheck sets it.
    json settings(bool allowWithoutKey = false) const
    {
        // Only the desk client has maxPriority 30, which caps the priority a request asks for. A
        // third client has an empty key.
        const json clients = json::array({
            {{"id", "6F1C2A3B-0000-4000-8000-000000000001"}, {"name", "Schreibtisch"}, {"key", clientKey.toStdString()}, {"maxPriority", 30}},
            {{"id", "6F1C2A3B-0000-4000-8000-000000000002"}, {"name", "Kamera"}, {"key", otherKey.toStdString()}},
            {{"id", "6F1C2A3B-0000-4000-8000-000000000003"}, {"name", "Leer"}, {"key", ""}},
        });
        // The shared key is padded with blanks, and the keyCheck "shared key" row still gets 200.
        // instance.name comes back as the status document's name.
        return json{{"server.port", port},
                    {"server.clients", TestEnv::jsonListValue(clients)},
                    {"server.apiKey", " " + sharedKey.toStdString() + " "},
                    {"server.allowWithoutKey", allowWithoutKey},
                    {"instance.name", "Prüfstand"},
                    {"output.folder", (env->root() + QStringLiteral("/out/Images")).toStdString()},
                    {"audio.folder", (env->root() + QStringLiteral("/out/Audio")).toStdString()}};
    }

    // Same contract as exchange(), plus the Authorization header. A null key sends none, and the
    // client key is the default.
    HttpExchange send(const QByteArray &method, const QByteArray &path, const QByteArray &key = clientKey,
                      Headers headers = {}, const QByteArray &body = {})
    {
        if (!key.isNull())
            headers.prepend({"Authorization", "Bearer " + key});
        return exchange(method, path, body, headers);
    }

    static json body(const HttpExchange &answer) { return json::parse(answer.body.toStdString(), nullptr, false); }
    // The raw body stands in when the answer carries no error object, so comparisons show what
    // really came back.
    static QString errorMessage(const HttpExchange &answer)
    {
        const json b = body(answer);
        if (!b.is_object() || !b.contains("error"))
            return QString::fromUtf8(answer.body);
        return QString::fromStdString(b["error"]["message"].get<std::string>());
    }

private Q_SLOTS:
    // Builds the service as the application does, but over StorePieces: a store, its ticket keeper
    // and a dispatcher whose route rows are edited before use.
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        port = freePort();
        // The settings are seeded before the store and server are built, so the server starts on
        // this port.
        env->seedSettings(settings());
        pieces = std::make_unique<StorePieces>();
        store = std::make_unique<JobStore>(pieces->storeOptions());
        // The ticket keeper gets the store and its text slots, which
        // ownMarkedIdBeingRelayedIsRefused uses to note a relay.
        tickets = AsyncJobs::forStore(store.get(), &pieces->textSlots);
        const ApiDispatcher dispatcher(pieces->service(), tickets.get(), [](QList<RouteList::Route> &rows) {
            const RouteList::Handler text = ApiRouteTable::textRoute(recordingTextRoute);
            for (RouteList::Route &row : rows) {
                if (row.target == RouteList::Target::text)
                    row.handler = text;
                else if (row.target == RouteList::Target::speech || row.target == RouteList::Target::music)
                    row.handler = unavailableRoute;
            }
        });
        // The server only receives a copy of the dispatcher's request handler.
        host = std::make_unique<ServiceHost>(store.get(), ServiceHost::Handlers{dispatcher.requestHandler()},
                                             ServiceHost::Options{true});
        host->startServer();
        // Proves the server took the port seeded for it.
        QVERIFY(host->serverState() == ServiceHost::ServerState::running(port));
    }
    // Reseeds before each test, so the allowWithoutKey value from one keyCheck row cannot leak
    // into the next test.
    void init() { env->seedSettings(settings()); }
    // Teardown runs in reverse dependency order: server, ticket keeper, store, store pieces, then
    // the environment.
    void cleanupTestCase()
    {
        host.reset();
        tickets.reset();
        store.reset();
        pieces.reset();
        env.reset();
    }

    void optionsNeedsNoKey()
    {
        // A null key: OPTIONS needs no key, answers 204 with an empty body, and carries no request
        // id.
        const HttpExchange answer = send("OPTIONS", "/irgendwo/hin", QByteArray());
        QCOMPARE(answer.status, 204);
        QVERIFY(answer.body.isEmpty());
        QVERIFY(answer.header("X-Tessro-Request-Id").isEmpty());
    }

    void statusDocument_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("health") << QByteArray("/health");
        QTest::newRow("root") << QByteArray("/");
    }
    // /health and / answer the same twelve-field document without a key.
    void statusDocument()
    {
        QFETCH(QByteArray, path);
        const HttpExchange answer = send("GET", path, QByteArray());
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
        const json doc = body(answer);
        QCOMPARE(doc.size(), size_t(12));
        QCOMPARE(doc["status"], json("ok"));
        QCOMPARE(doc["name"], json("Prüfstand"));
        QVERIFY(doc["model"].is_null());  // no image program can run on this system
        QCOMPARE(doc["max_queued"], json(30));
        QCOMPARE(doc["running"], json(false));
        QVERIFY(doc["running_kind"].is_null());
        // With no image engine running, every GPU memory figure is 0.
        QCOMPARE(doc["gpu_memory_mb"], json({{"active", 0}, {"cache", 0}, {"peak", 0}}));
        QVERIFY(doc["text"]["limit"].is_number_integer());
        QVERIFY(answer.header("X-Tessro-Request-Id").isEmpty());
    }

    void documentationIsOpen()
    {
        const HttpExchange api = send("GET", "/openapi.json", QByteArray(), {{"Host", "192.168.0.9:1235"}});
        QCOMPARE(api.status, 200);
        QCOMPARE(body(api)["servers"][0]["url"], json("http://192.168.0.9:1235"));
        QVERIFY(body(api)["openapi"].get<std::string>().starts_with("3."));
        const HttpExchange page = send("GET", "/docs/", QByteArray());
        QCOMPARE(page.status, 200);
        QCOMPARE(page.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        QVERIFY(page.body.startsWith("<!doctype html>"));
        // Only /docs/ itself is open; any deeper path under it needs a key.
        QCOMPARE(send("GET", "/docs/mehr", QByteArray()).status, 401);
    }

    // allowWithoutKey lets a request with no key through, but a wrong key is still refused. The
    // key comparison is case-insensitive on the scheme and ignores blanks.
    void keyCheck_data()
    {
        QTest::addColumn<QByteArray>("authorization");  // null: no header
        QTest::addColumn<bool>("allowWithoutKey");
        QTest::addColumn<int>("status");
        QTest::newRow("bearer") << "Bearer " + clientKey << false << 200;
        QTest::newRow("lower-case scheme, spaces") << "bearer   " + clientKey + "  " << false << 200;
        QTest::newRow("bare key") << clientKey << false << 200;
        QTest::newRow("shared key") << "Bearer " + sharedKey << false << 200;
        QTest::newRow("scheme word only") << QByteArray("Bearer") << false << 401;
        QTest::newRow("wrong key") << QByteArray("Bearer tsr_falsch") << false << 401;
        QTest::newRow("no key") << QByteArray() << false << 401;
        QTest::newRow("no key, allowed") << QByteArray() << true << 200;
        QTest::newRow("wrong key, allowed") << QByteArray("Bearer tsr_falsch") << true << 401;
    }
    void keyCheck()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(bool, allowWithoutKey);
        QFETCH(int, status);
        // Reseeded per row; init() restores the default before the next test.
        env->seedSettings(settings(allowWithoutKey));
        Headers headers;
        if (!authorization.isNull())
            headers.append({"Authorization", authorization});
        // exchange() is called directly, so a null authorization sends no header at all instead of
        // "Bearer ".
        const HttpExchange answer = exchange("GET", "/jobs", {}, headers);
        QCOMPARE(answer.status, status);
        if (status == 401) {
            QCOMPARE(errorMessage(answer), QStringLiteral("Fehlender oder falscher Schluessel (Authorization: Bearer \u2026)."));
            // The error type is always "tessro_error".
            QCOMPARE(body(answer)["error"]["type"], json("tessro_error"));
        } else {
            QCOMPARE(body(answer)["object"], json("list"));
        }
        // The /jobs answers here carry no request id, whether they are refused or served.
        QVERIFY(answer.header("X-Tessro-Request-Id").isEmpty());
    }

    void refusalsMergeIntoOneLogLine()
    {
        // Compares against the count before, since earlier tests have already logged refusals.
        const int before = refusalLines();
        const HttpExchange first = send("POST", "/v1/chat/completions", "tsr_nichtGueltig", {{"User-Agent", "PruefApp/1"}});
        QCOMPARE(first.status, 401);
        // The second request sends no User-Agent, yet the merged line keeps PruefApp/1 from the
        // first.
        QCOMPARE(send("POST", "/v1/chat/completions", "tsr_nichtGueltig").status, 401);
        QCOMPARE(refusalLines(), before + 1);
        const LogEntry &line = pieces->log.log().last();
        // Only the first 8 characters of the 16-character wrong key appear, then an ellipsis and
        // the length.
        QCOMPARE(line.detail, QStringLiteral("falscher Schl\u00fcssel \u201etsr_nich\u2026\u201c (16 Zeichen) \u00b7 POST /v1/chat/completions"));
        QCOMPARE(line.count, std::optional<qint64>(2));
        QCOMPARE(line.status, 401);
        QCOMPARE(line.client, QStringLiteral("lokal"));
        QCOMPARE(line.userAgent, std::optional<QString>(QStringLiteral("PruefApp/1")));
        // No key at all is a different refusal: a new line whose detail says there was no key.
        QCOMPARE(send("GET", "/jobs/x", QByteArray()).status, 401);
        QCOMPARE(pieces->log.log().last().detail, QStringLiteral("ohne Schl\u00fcssel \u00b7 GET /jobs/x"));
        QCOMPARE(refusalLines(), before + 2);
    }

    // A keyed request carrying this process's own mark came back through an
    // engine or service pointing here: whatever the route, 508 before it runs
    // (no job queued, no route reached), with its request id and a log line.
    // A wrong key still gets the 401, an open route answers.
    void ownMarkIsRefusedOnEveryKeyedRoute_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::newRow("picture") << QByteArray("POST") << QByteArray("/v1/images/generations")
                                 << QByteArray(R"({"prompt":"Fuchs"})") << QStringLiteral("Bild generieren");
        QTest::newRow("music task") << QByteArray("POST") << QByteArray("/music/generate")
                                    << QByteArray(R"({"prompt":"Lied"})") << QStringLiteral("Musik generieren");
        QTest::newRow("chat") << QByteArray("POST") << QByteArray("/v1/chat/completions")
                              << QByteArray(R"({"messages":[]})") << QStringLiteral("Text generieren");
        QTest::newRow("text passthrough") << QByteArray("POST") << QByteArray("/v1/embeddings") << QByteArray("{}")
                                          << QStringLiteral("Text generieren");
        QTest::newRow("ticket list") << QByteArray("GET") << QByteArray("/jobs") << QByteArray() << QStringLiteral("Anfrage");
    }
    void ownMarkIsRefusedOnEveryKeyedRoute()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        // The list puts another instance's mark first and this process's own mark last, so a loop
        // is recognised wherever the own mark stands.
        const QByteArray chain = "00000000000000aa, " + InstanceMark::id();
        seen = {};
        // Jobs are counted before the request, to prove the refused picture request queued
        // nothing.
        const qsizetype queued = store->jobs().size();
        const HttpExchange answer = send(method, path, clientKey,
                                         {{"X-Tessro-Via", chain}, {"X-Tessro-Request-Id", "rund-1"},
                                          {"Content-Type", "application/json"}},
                                         body);
        QCOMPARE(answer.status, 508);
        QCOMPARE(errorMessage(answer),
                 QStringLiteral("Die Anfrage kam zu dem Tessro zurück, von dem sie weitergeleitet wurde – so liefe sie im "
                                "Kreis. Eine Engine zeigt, direkt oder über ein anderes Tessro, auf dieses Tessro selbst: "
                                "den Anlass auf eine andere Engine stellen."));
        QCOMPARE(answer.header("X-Tessro-Request-Id"), QByteArray("rund-1"));
        QVERIFY(seen.path.isEmpty());
        QCOMPARE(store->jobs().size(), queued);
        const LogEntry &line = pieces->log.log().last();
        QCOMPARE(line.status, 508);
        QCOMPARE(line.kind, kind);
        QCOMPARE(line.client, QStringLiteral("Schreibtisch"));
        QCOMPARE(line.requestID, QStringLiteral("rund-1"));
        // The line's detail is the path alone. kind names the route's task, and the ticket list's
        // kind is "Anfrage".
        QCOMPARE(line.detail, QString::fromLatin1(path));

        // A wrong key is refused with 401 first, even with the own mark present.
        QCOMPARE(send(method, path, "tsr_falsch", {{"X-Tessro-Via", chain}}, body).status, 401);
        QCOMPARE(send("GET", "/health", QByteArray(), {{"X-Tessro-Via", chain}}).status, 200);
        // Another Tessro's mark alone is no loop.
        QCOMPARE(send("GET", "/jobs", clientKey, {{"X-Tessro-Via", "00000000000000aa"}}).status, 200);
    }

    // A request that comes back without the mark in X-Tessro-Via is known by
    // its id: this Tessro's mark before an id it is relaying right now. Then it
    // is refused on any keyed route before it runs; the same plain id of
    // another request, or the marked id of a relay that has ended, is served.
    void ownMarkedIdBeingRelayedIsRefused()
    {
        // The marked form of "rund-2". Holding the returned token marks "rund-2" as being relayed
        // right now, until it is reset.
        const QByteArray marked = InstanceMark::markedRequestID(QStringLiteral("rund-2"));
        std::shared_ptr<void> relaying = pieces->textSlots.noteRelaying(QStringLiteral("rund-2"));
        seen = {};
        HttpExchange answer = send("POST", "/v1/chat/completions", clientKey,
                                   {{"X-Tessro-Request-Id", marked}, {"Content-Type", "application/json"}}, "{}");
        QCOMPARE(answer.status, 508);
        QCOMPARE(errorMessage(answer),
                 QStringLiteral("Die Anfrage \"rund-2\" wird hier gerade schon weitergeleitet und kam zurück – so liefe sie "
                                "im Kreis. Eine Engine zeigt, direkt oder über ein anderes Tessro, auf dieses Tessro selbst: "
                                "den Anlass auf eine andere Engine stellen."));
        QCOMPARE(answer.header("X-Tessro-Request-Id"), marked);
        QVERIFY(seen.path.isEmpty());
        const qsizetype queued = store->jobs().size();
        // The same marked id on the picture route is also refused before anything is queued, and
        // the error text lands on that route's log line.
        answer = send("POST", "/v1/images/generations", clientKey,
                      {{"X-Tessro-Request-Id", marked}, {"Content-Type", "application/json"}}, R"({"prompt":"Fuchs"})");
        QCOMPARE(answer.status, 508);
        QCOMPARE(store->jobs().size(), queued);
        const LogEntry &line = pieces->log.log().last();
        QCOMPARE(line.kind, QStringLiteral("Bild generieren"));
        QCOMPARE(line.status, 508);
        QCOMPARE(line.error, std::optional<QString>(errorMessage(answer)));

        // The plain id "rund-2" of another request is served while the relay is still noted.
        QCOMPARE(send("POST", "/text/generate", clientKey, {{"X-Tessro-Request-Id", "rund-2"}}, "{}").status, 200);
        // Resetting the token ends the relay, so the marked id below is served again.
        relaying.reset();
        QCOMPARE(send("POST", "/text/generate", clientKey, {{"X-Tessro-Request-Id", marked}}, "{}").status, 200);
    }

    // Both model-list paths write a finished line each, and both record /v1/models as the detail.
    void modelListIsLogged()
    {
        const qsizetype before = pieces->log.log().size();
        send("GET", "/models");
        send("GET", "/v1/models");
        QCOMPARE(pieces->log.log().size(), before + 2);
        for (qsizetype i = before; i < before + 2; ++i) {
            QCOMPARE(pieces->log.log().at(i).kind, QStringLiteral("Modelle abfragen"));
            QCOMPARE(pieces->log.log().at(i).detail, QStringLiteral("/v1/models"));
            QCOMPARE(pieces->log.log().at(i).client, QStringLiteral("Schreibtisch"));
            QVERIFY(pieces->log.log().at(i).status != 0);
        }
    }

    // The method is compared case-sensitively: "post" is not POST and gets the 405 with the hint
    // to use POST.
    void routeTableAnswers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << QByteArray("GET") << QByteArray("/nirgends") << 404 << "Unbekannte Adresse: GET /nirgends";
        QTest::newRow("health with slash") << QByteArray("GET") << QByteArray("/health/") << 404 << "Unbekannte Adresse: GET /health/";
        QTest::newRow("post files") << QByteArray("POST") << QByteArray("/files/a.png") << 405 << "Methode POST wird hier nicht unterstuetzt.";
        QTest::newRow("delete task route") << QByteArray("DELETE") << QByteArray("/text/generate") << 405
                                           << QStringLiteral("Methode DELETE wird hier nicht unterstuetzt \u2013 bitte POST.");
        QTest::newRow("lower-case post") << QByteArray("post") << QByteArray("/image/generate") << 405
                                         << QStringLiteral("Methode post wird hier nicht unterstuetzt \u2013 bitte POST.");
        QTest::newRow("get openai media") << QByteArray("GET") << QByteArray("/v1/audio/speech") << 405
                                          << "Methode GET wird hier nicht unterstuetzt.";
    }
    void routeTableAnswers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        const HttpExchange answer = send(method, path);
        QCOMPARE(answer.status, status);
        QCOMPARE(errorMessage(answer), message);
        // No id was sent, so each answer carries a generated one.
        QCOMPARE(answer.header("X-Tessro-Request-Id").size(), 36);  // a fresh lower-case UUID
        QCOMPARE(answer.header("X-Tessro-Request-Id"), answer.header("X-Tessro-Request-Id").toLower());
    }

    void requestIdIsEchoedCutAndClean()
    {
        // Blanks around a sent id are trimmed before it is echoed.
        HttpExchange answer = send("GET", "/nirgends", clientKey, {{"X-Tessro-Request-Id", "  auftrag-42  "}});
        QCOMPARE(answer.header("X-Tessro-Request-Id"), QByteArray("auftrag-42"));
        answer = send("GET", "/nirgends", clientKey, {{"X-Tessro-Request-Id", QByteArray(150, 'r')}});
        // 150 'r' come back as 99 'r' plus an ellipsis.
        QCOMPARE(QString::fromUtf8(answer.header("X-Tessro-Request-Id")), QString(99, 'r') + QChar(0x2026));
        // A bare CR inside the value refuses the head; nothing of it reaches the answer's head.
        answer = send("GET", "/nirgends", clientKey, {{"X-Tessro-Request-Id", "a\rSet-Cookie: b"}});
        QCOMPARE(answer.status, 400);
        QCOMPARE(errorMessage(answer), QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (CR ohne LF)."));
        QVERIFY(answer.header("X-Tessro-Request-Id").isEmpty());
        QVERIFY(answer.header("Set-Cookie").isEmpty());
    }

    void routesNotBuiltYetAnswer503()
    {
        const HttpExchange answer = send("POST", "/v1/audio/speech", clientKey, {{"Content-Type", "application/json"}}, "{}");
        QCOMPARE(answer.status, 503);
        QCOMPARE(errorMessage(answer), QStringLiteral("Diese Route ist noch nicht verfuegbar: POST /v1/audio/speech"));
        QVERIFY(!answer.header("X-Tessro-Request-Id").isEmpty());
    }

    // The upstream path is the request path after its /v1/ prefix; the task routes and image
    // recognition map to chat/completions. Image recognition gets the vision occasion, the others
    // the text occasion.
    void textRoutesGetPathOccasionAndMetadata_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("upstream");
        QTest::addColumn<int>("occasion");
        QTest::newRow("task route") << QByteArray("/text/generate") << "chat/completions" << int(Occasion::text);
        QTest::newRow("recognize") << QByteArray("/image/recognize") << "chat/completions" << int(Occasion::vision);
        QTest::newRow("chat") << QByteArray("/v1/chat/completions") << "chat/completions" << int(Occasion::text);
        QTest::newRow("other OpenAI path, never a ticket") << QByteArray("/v1/embeddings") << "embeddings" << int(Occasion::text);
    }
    void textRoutesGetPathOccasionAndMetadata()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, upstream);
        QFETCH(int, occasion);
        seen = {};
        // Prefer respond-async is sent only on the embeddings row. seen.ticket staying empty there
        // shows that path never becomes a ticket. The other rows send an empty Prefer.
        const HttpExchange answer = send("POST", path, clientKey,
                                         {{"Prefer", path == "/v1/embeddings" ? "respond-async" : ""},
                                          {"X-Tessro-Priority", "80"}, {"X-Tessro-Purpose", "Bericht"}},
                                         R"({"model":"text-generate"})");
        QCOMPARE(answer.status, 200);
        QCOMPARE(seen.upstream, upstream);
        QCOMPARE(int(*seen.occasion), occasion);
        QCOMPARE(seen.caller, QStringLiteral("Schreibtisch"));
        QVERIFY(seen.meta);
        // The requested priority 80 is cut to the desk client's maxPriority of 30.
        QCOMPARE(seen.meta->priority, 30);  // the client's ceiling
        QCOMPARE(seen.meta->purpose, std::optional<QString>(QStringLiteral("Bericht")));
        // The id the dispatcher generated reaches the route through the metadata.
        QCOMPARE(seen.meta->requestID, QString::fromUtf8(answer.header("X-Tessro-Request-Id")));
        QVERIFY(!seen.ticket);
    }

    void errorTextOfAnAnswerReachesItsLogLine()
    {
        const HttpExchange answer = send("POST", "/text/generate", clientKey, {{"X-Tessro-Request-Id", "fehler-1"}}, R"({"refuse":1})");
        QCOMPARE(answer.status, 400);
        const LogEntry &line = pieces->log.log().last();
        QCOMPARE(line.requestID, std::optional<QString>(QStringLiteral("fehler-1")));
        // The dispatcher writes the answer's error text onto the route's own line.
        QCOMPARE(line.error, std::optional<QString>(QStringLiteral("Feld \"messages\" fehlt.")));
    }

    // Every call of a route that logs its calls has one line, a call refused
    // by the route before it wrote its line too: the route's task, the status
    // and the text the client got. A call the route logged itself gets no
    // second line. A request refused before any route worked (a wrong method,
    // a wrong path) or by a route that logs no calls (a ticket, a file) gets a
    // merged refusal line with the same status and text.
    void everyRefusedCallHasOneLine_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");   // empty: no line
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused by its route before a line") << QByteArray("POST") << QByteArray("/v1/audio/speech")
            << QByteArray("{}") << 503 << "Sprache generieren" << "/v1/audio/speech"
            << "Diese Route ist noch nicht verfuegbar: POST /v1/audio/speech";
        QTest::newRow("picture body no object") << QByteArray("POST") << QByteArray("/v1/images/generations")
            << QByteArray("[1]") << 400 << "Bild generieren" << "/v1/images/generations"
            << "Der Rumpf muss ein JSON-Objekt sein.";
        QTest::newRow("picture without an engine here") << QByteArray("POST") << QByteArray("/image/generate")
            << QByteArray(R"({"prompt":"Fuchs"})") << 503 << "Bild generieren" << "/image/generate"
            << "Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem anderen "
               "Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.";
        QTest::newRow("logged by its route") << QByteArray("POST") << QByteArray("/text/generate")
            << QByteArray(R"({"refuse":1})") << 400 << "Text generieren" << "x" << "Feld \"messages\" fehlt.";
        QTest::newRow("wrong method of a task") << QByteArray("GET") << QByteArray("/v1/audio/music") << QByteArray()
            << 405 << "Abgewiesen" << "GET /v1/audio/music" << "Methode GET wird hier nicht unterstuetzt.";
        QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/nirgendwo") << QByteArray() << 404
                                      << "Abgewiesen" << "GET /nirgendwo" << "Unbekannte Adresse: GET /nirgendwo";
        QTest::newRow("unknown ticket") << QByteArray("GET") << QByteArray("/jobs/unbekannt") << QByteArray() << 404
                                        << "Abgewiesen" << "GET /jobs/unbekannt"
                                        << QStringLiteral("Auftrag unbekannt – oder älter als eine Stunde.");
        QTest::newRow("missing file") << QByteArray("GET") << QByteArray("/files/fehlt.png") << QByteArray() << 404
                                      << "Abgewiesen" << "GET /files/fehlt.png" << "Datei nicht gefunden.";
    }
    // Each row must add exactly one line: the route's own line, or a merged refusal line for
    // requests refused before any route worked.
    void everyRefusedCallHasOneLine()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, kind);
        QFETCH(QString, detail);
        QFETCH(QString, error);
        // The size is taken before sending; the new line is then the last one.
        const qsizetype before = pieces->log.log().size();
        const HttpExchange answer = send(method, path, clientKey,
                                         {{"X-Tessro-Request-Id", "abgelehnt-1"}, {"Content-Type", "application/json"}}, body);
        QCOMPARE(answer.status, status);
        if (kind.isEmpty()) {
            QCOMPARE(pieces->log.log().size(), before);
            return;
        }
        QCOMPARE(errorMessage(answer), error);
        QCOMPARE(pieces->log.log().size(), before + 1);
        const LogEntry &line = pieces->log.log().last();
        QCOMPARE(line.kind, kind);
        QCOMPARE(line.detail, detail);
        QCOMPARE(line.status, status);
        QCOMPARE(line.error, std::optional<QString>(error));
        QCOMPARE(line.client, QStringLiteral("Schreibtisch"));
        // A refusal line stands for every such refusal: it keeps no one request's id.
        if (kind != QLatin1String("Abgewiesen"))
            QCOMPARE(line.requestID, std::optional<QString>(QStringLiteral("abgelehnt-1")));
        // A duration is recorded even for refused calls.
        QVERIFY(line.duration);
    }

    // A refusal's text goes on its own request's line only: an earlier
    // request's failed line with the same client id keeps what it had.
    void errorTextStaysWithItsRequest()
    {
        // A finished line logged directly, carrying the same request id "gleich-1" and status 502,
        // but with no error text.
        LogMeta earlier;
        earlier.requestID = QStringLiteral("gleich-1");
        const QUuid old = pieces->log.logRequest(QStringLiteral("Schreibtisch"), QStringLiteral("Bild generieren"),
                                                 QStringLiteral("früher"), 0, earlier);
        pieces->log.finishRequest(old, 502);
        // Two later requests reuse the id; their error texts must not land on the earlier line.
        QCOMPARE(send("POST", "/v1/audio/speech", clientKey, {{"X-Tessro-Request-Id", "gleich-1"}}, "{}").status, 503);
        QCOMPARE(send("POST", "/text/generate", clientKey, {{"X-Tessro-Request-Id", "gleich-1"}}, R"({"refuse":1})").status,
                 400);
        const QList<LogEntry> &log = pieces->log.log();
        const auto earlierLine = std::find_if(log.cbegin(), log.cend(), [&](const LogEntry &line) { return line.id == old; });
        QVERIFY(earlierLine != log.cend());
        QCOMPARE(earlierLine->error, std::optional<QString>());
        QCOMPARE(log.last().error, std::optional<QString>(QStringLiteral("Feld \"messages\" fehlt.")));
    }

    // A ticket whose run is refused: the run's line, once.
    void refusedTicketRunHasOneLine()
    {
        const qsizetype before = pieces->log.log().size();
        const HttpExchange started = send("POST", "/v1/audio/music", clientKey,
                                          {{"Prefer", "respond-async"}, {"Content-Type", "application/json"}},
                                          R"({"prompt":"Lied"})");
        QCOMPARE(started.status, 202);
        QTRY_COMPARE_WITH_TIMEOUT(pieces->log.log().size(), before + 1, 30000);
        const LogEntry &line = pieces->log.log().last();
        QCOMPARE(line.kind, QStringLiteral("Musik generieren"));
        QCOMPARE(line.status, 503);
        QCOMPARE(line.error, std::optional<QString>(QStringLiteral("Diese Route ist noch nicht verfuegbar: POST /v1/audio/music")));
        // The background run's line keeps the request id of the request that started the ticket.
        QCOMPARE(line.requestID, std::optional<QString>(QString::fromUtf8(started.header("X-Tessro-Request-Id"))));
    }

    // "async": true in the body makes a ticket without any Prefer header.
    void ticketRunsTheRouteWithoutAsyncFlag()
    {
        seen = {};
        const HttpExchange started = send("POST", "/v1/chat/completions", clientKey, {{"Content-Type", "application/json"}},
                                          R"({"model":"text-generate","async":true,"stream":true})");
        QCOMPARE(started.status, 202);
        // The route receives the body without the async field and with stream forced to false.
        // Field order is kept (ordered_json), so the byte comparison holds.
        QCOMPARE(seen.body, QByteArray(R"({"model":"text-generate","stream":false})"));
        QCOMPARE(seen.ticket->toString(QUuid::WithoutBraces), QString::fromStdString(body(started)["id"].get<std::string>()));
        QCOMPARE(body(started)["status"], json("finished"));
        const HttpExchange result = send("GET", "/jobs/" + QByteArray::fromStdString(body(started)["id"].get<std::string>()) + "/result");
        QCOMPARE(result.status, 200);
        QCOMPARE(body(result)["choices"][0]["message"]["content"], json("ok"));
        // Fetching the stored result repeats the starting request's id.
        QCOMPARE(result.header("X-Tessro-Request-Id"), started.header("X-Tessro-Request-Id"));
    }

    void cancelStopsTheWorkFirst()
    {
        const HttpExchange started = send("POST", "/text/generate", clientKey, {{"Prefer", "respond-async"}}, R"({"wait":true})");
        QCOMPARE(started.status, 202);
        const QByteArray id = QByteArray::fromStdString(body(started)["id"].get<std::string>());
        QCOMPARE(body(send("GET", "/jobs/" + id))["status"], json("running"));
        const HttpExchange cancelled = send("DELETE", "/jobs/" + id);
        QCOMPARE(cancelled.status, 200);
        QCOMPARE(body(cancelled)["status"], json("cancelled"));
        const HttpExchange result = send("GET", "/jobs/" + id + "/result");
        // A cancelled ticket's result is gone: 410 with its own message.
        QCOMPARE(result.status, 410);
        QCOMPARE(errorMessage(result), QStringLiteral("Der Auftrag wurde abgebrochen."));
    }

    // Here the Host header carries the port, and the poll URL below keeps it, unlike an answer to
    // a request without one.
    void backgroundTickets()
    {
        // The music route's stand-in fails at once.
        const HttpExchange started = send("POST", "/music/generate", clientKey,
                                          {{"Prefer", "respond-async"}, {"Content-Type", "application/json"},
                                           {"X-Tessro-Request-Id", "ticket-test"}, {"Host", "127.0.0.1:" + QByteArray::number(port)}},
                                          R"({"prompt":"Regen"})");
        QCOMPARE(started.status, 202);
        QCOMPARE(started.header("X-Tessro-Request-Id"), QByteArray("ticket-test"));
        const json ticket = body(started);
        const QByteArray id = QByteArray::fromStdString(ticket["id"].get<std::string>());
        QCOMPARE(started.header("Location"), "/jobs/" + id);
        QCOMPARE(ticket["task"], json("Musik generieren"));
        QCOMPARE(ticket["poll"], json("http://127.0.0.1:" + std::to_string(port) + "/jobs/" + id.toStdString()));

        // Poll until the background run has stored its answer.
        json polled;
        // The comma operator stores each parsed poll in polled, then tests it for a result link,
        // for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT((polled = body(send("GET", "/jobs/" + id.toUpper())), polled.contains("result")), 10000);
        QCOMPARE(polled["id"], json(id.toStdString()));
        const HttpExchange result = send("GET", "/jobs/" + id + "/result");
        // The ticket's status must match its result: finished below 400, failed otherwise.
        QCOMPARE(polled["status"], json(result.status < 400 ? "finished" : "failed"));
        QCOMPARE(result.header("X-Tessro-Request-Id"), QByteArray("ticket-test"));
        QVERIFY(result.header("X-Tessro-Request-Id") == "ticket-test");

        const json list = body(send("GET", "/jobs"));
        QCOMPARE(list["object"], json("list"));
        QCOMPARE(list["data"][0]["id"], json(id.toStdString()));
        // Another client sees an empty list and gets 404 for this ticket.
        QCOMPARE(body(send("GET", "/jobs", otherKey))["data"].size(), size_t(0));
        QCOMPARE(send("GET", "/jobs/" + id, otherKey).status, 404);

        const HttpExchange cancel = send("DELETE", "/jobs/" + id);
        QCOMPARE(cancel.status, 409);
        QCOMPARE(errorMessage(cancel), QStringLiteral("Der Auftrag ist schon fertig."));
        // The ticket list still refuses POST.
        QCOMPARE(send("POST", "/jobs").status, 405);
    }

    void filesAreServedSafely()
    {
        const QString images = env->root() + QStringLiteral("/out/Images");
        // The folder name contains blanks and a date, so the request below encodes each blank as
        // %20.
        QDir().mkpath(images + QStringLiteral("/2026-12-12 Auftrag 0001"));
        QFile file(images + QStringLiteral("/2026-12-12 Auftrag 0001/Version 1.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG-bytes");
        file.close();
        QFile secret(env->root() + QStringLiteral("/out/geheim.png"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        // A symlink inside the served folder that points at the secret outside it.
        QFile::link(secret.fileName(), images + QStringLiteral("/link.png"));

        HttpExchange answer = send("GET", "/files/2026-12-12%20Auftrag%200001/Version%201.png");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), QByteArray("image/png"));
        QCOMPARE(answer.body, QByteArray("\x89PNG-bytes"));
        QCOMPARE(send("GET", "/files/%2E%2E/geheim.png").status, 400);
        QCOMPARE(send("GET", "/files/../geheim.png").status, 400);
        // Following the symlink outside the folder is refused with 404.
        QCOMPARE(send("GET", "/files/link.png").status, 404);
        QCOMPARE(send("GET", "/files/2026-12-12%20Auftrag%200001/Version%201.png", QByteArray()).status, 401);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestDispatchE2E)
} // namespace tst_dispatch_e2e
#include "tst_dispatch_e2e.moc"
