/*
 * Tests the text route end to end: OpenAI-style requests go through a real HTTP server to a fake
 * engine, and the tests check what the engine receives, what the client gets back, what is logged
 * and how text slots are held and released. init seeds engines, roles and a concurrency of two,
 * starts the fake engine, builds the pieces and the JobStore, and starts an HttpServer whose
 * handler is the local route function; cleanup tears these down in reverse order. Most tests send
 * real HTTP through call on client threads while the main thread's event loop serves them. Others
 * drive runTextRoute directly through runChat, mostly with a ticket context or a ClientPresence
 * they control. Assertions read the fake engine's recorded requests, m_pieces->log and the text
 * slot counters.
 */
#include "tst_TextRouteRelay.h"

#include "TessroProcess.h"
#include "WaitForIdle.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/ApiMeta.h"
#include "core/gateway/RequestContext.h"
#include "core/api/text/TextRoute.h"
#include "core/net/ClientPresence.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTest>
#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>
#include "TestPrograms.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"
#include "RoleJson.h"

namespace tst_TextRouteRelay {

using json = nlohmann::ordered_json;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// `context` is the one the dispatcher hands on, with the pieces.
QCoro::Task<HttpResponse> route(HttpRequest request, QPointer<JobStore> store, RequestContext context)
{
    // Only a request that carries a priority or a log header is authorised as client "app" with
    // metadata read from the request; the throttling, forwarding and content-logging tests depend
    // on these headers taking effect.
    if (request.headers.contains(QStringLiteral("x-tessro-priority")) || request.headers.contains(QStringLiteral("x-tessro-log")))
        context.authorise(QStringLiteral("app"), ApiMeta::fromRequest(request, std::nullopt));
    QString path = request.path;
    // Every path counts as a text occasion except /image/recognize, which the "cannot see" refusal
    // needs as vision.
    Occasion occasion = Occasion::text;
    if (path == QLatin1String("/image/recognize"))
        occasion = Occasion::vision;
    // Both task routes are served as chat; any other path loses its first four characters, so
    // "/v1/chat/completions" becomes "chat/completions" and "/v1/%2e%2e/admin" becomes
    // "%2e%2e/admin", which the route itself must refuse.
    if (path == QLatin1String("/text/generate") || path == QLatin1String("/image/recognize"))
        path = QStringLiteral("chat/completions");
    else
        path = path.mid(4);  // after "/v1/"
    // The refusal tests expect the route's refusals to reach the client as HTTP answers with a
    // JSON error body and a status such as 400, 503 or 508.
    co_return co_await ApiError::answering(
        TextRoute::runTextRoute(request, QStringLiteral("app"), store, path, occasion, std::move(context)));
}

using Answer = FakeEngineServer::Answer;

// A POST on /v1/chat/completions as the route gets it.
HttpRequest chatRequest(const QByteArray &body)
{
    // It carries no headers and no presence, so runChat callers that need a presence set it
    // themselves.
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/v1/chat/completions");
    request.body = body;
    return request;
}

// The context of a background ticket that can be cancelled.
RequestContext ticketContext()
{
    // cancel is a shared_ptr, so a test that keeps a copy of this context shares its RequestCancel
    // with the copy moved into the route and can cancel it from outside.
    RequestContext context;
    context.ticket = QUuid::createUuid();
    context.cancel = std::make_shared<RequestCancel>();
    return context;
}

// Runs the chat route of the client "app" without waiting for it; `out` gets its answer.
QCoro::Task<void> runChat(HttpRequest request, QPointer<JobStore> store, RequestContext context,
                          std::optional<HttpResponse> *out, QString caller = QStringLiteral("app"))
{
    *out = co_await ApiError::answering(TextRoute::runTextRoute(request, caller, store,
                                                                QStringLiteral("chat/completions"), Occasion::text,
                                                                std::move(context)));
}

// The 12 prompt and 4 completion tokens reappear in the log detail as "12 → 4 Token", and the
// content "Hallo zurück" becomes the logged answer.
const QByteArray usageAnswer =
    R"({"choices":[{"message":{"content":"Hallo zurück"}}],"usage":{"prompt_tokens":12,"completion_tokens":4}})";

}  // namespace

// Sends a request from another thread while this one serves it.
static HttpExchange call(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body,
                         const Headers &headers = {})
{
    // The request runs on a client thread with a 15 s limit, because the server lives on this
    // thread: qWaitFor keeps processing events so it can answer, while a blocking future.result()
    // would stop it from serving.
    QFuture<HttpExchange> future = QtConcurrent::run(clientThreads(), [=] { return httpRequest(port, method, path, body, headers, 15000); });
    // After 20 s the test gets a default exchange back, so it fails on its first comparison
    // instead of hanging.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000))
        return {};
    return future.result();
}

// Builds everything in dependency order: settings first, then the fake engine whose URL they name,
// then the pieces, the store and finally the server that needs both.
void TestTextRouteRelay::init()
{
    m_env = std::make_unique<TestEnv>();
    m_engine = std::make_unique<FakeEngineServer>();
    QVERIFY(m_engine->listen());
    // "lm" and "mac2" both point at the one fake engine, so health checks meant for the other Mac
    // and chat requests for LM land in the same request list, in order; "bilder" is an image
    // engine without a URL, used only for refusals.
    const std::string base = m_engine->baseUrl().toStdString();
    const json engines = json::array({
        {{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", base}},
        {{"id", "mac2"}, {"name", "Mac Zwei"}, {"kind", "tessro"}, {"baseURL", base}, {"key", "tsr_peer"}},
        {{"id", "bilder"}, {"name", "Bilder"}, {"kind", "flux"}, {"baseURL", ""}},
    });
    // Roles form the chains under test: r-a falls back to r-b and then r-c; peer and ausgleich sit
    // on the other Mac with r-c as fallback, and ausgleich is balanced; nur-peer has no fallback;
    // kurz adds a temperature and a system prompt.
    const json roles = json::array({
        storedRole("text-generate", "text", "m-default", {{"engine", "lm"}}),
        storedRole("r-a", "text", "m-a", {{"engine", "lm"}, {"fallback", "r-b"}}),
        storedRole("r-b", "text", "m-b", {{"engine", "lm"}, {"fallback", "r-c"}}),
        storedRole("r-c", "text", "m-c", {{"engine", "lm"}}),
        storedRole("peer", "text", "m-peer", {{"engine", "mac2"}, {"fallback", "r-c"}}),
        storedRole("nur-peer", "text", "m-peer", {{"engine", "mac2"}}),
        storedRole("ausgleich", "text", "m-aus", {{"engine", "mac2"}, {"fallback", "r-c"}, {"balance", true}}),
        storedRole("image-recognize", "vision", "eye", {{"engine", "lm"}}),
        storedRole("kurz", "text", "m-kurz", {{"engine", "lm"}, {"temperature", 0.5}, {"systemPrompt", "Sei kurz."}}),
    });
    // A concurrency of two gives two text slots, which the throttling test and the leaving-client
    // test fill.
    m_env->seedSettings({{"engines", TestEnv::jsonListValue(engines)},
                         {"roles", TestEnv::jsonListValue(roles)},
                         {"roles.migrated.2", true},
                         {"roles.migrated.3", true},
                         {"text.concurrency", 2}});
    m_pieces = std::make_unique<StorePieces>();
    m_store = std::make_unique<JobStore>(m_pieces->storeOptions());
    // The store is handed on as a QPointer, which becomes null once the store is deleted, so the
    // route can notice a store that is gone.
    QPointer<JobStore> store = m_store.get();
    // Each request gets a fresh context from pieces->served(), and pieces is captured raw, so the
    // server must go before m_pieces.
    m_server = std::make_unique<HttpServer>([store, pieces = m_pieces.get()](HttpRequest request) {
        return route(request, store, pieces->served());
    });
    m_port = freePort();
    // start reports a failure as a value that tests true, so success is checked with the negation.
    QVERIFY(!m_server->start(m_port, true, std::nullopt));
}

void TestTextRouteRelay::cleanup()
{
    // The server goes first, so no request can still arrive while the store and pieces it uses are
    // being destroyed.
    m_server.reset();
    m_store.reset();
    m_pieces.reset();
    m_engine.reset();
    m_env.reset();
}

// Role r-a resolves to model m-a on LM; only the model value in the body is replaced, and key
// order and content stay as sent.
void TestTextRouteRelay::plainAnswerWithTimingHeaders()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::jsonText(usageAnswer));
    const auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"r-a","messages":[{"role":"user","content":"Hi"}]})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, usageAnswer);
    QCOMPARE(answer.header("X-Tessro-Occasion"), QByteArray("r-a"));
    QCOMPARE(answer.header("X-Tessro-Model"), QByteArray("m-a"));
    QVERIFY(!answer.header("X-Tessro-Queued-Ms").isEmpty());
    QVERIFY(!answer.header("X-Tessro-Compute-Ms").isEmpty());
    QCOMPARE(m_engine->requests().size(), 1);
    QCOMPARE(m_engine->requests()[0].path, QByteArray("/v1/chat/completions"));
    QCOMPARE(m_engine->requests()[0].body, QByteArray(R"({"model":"m-a","messages":[{"role":"user","content":"Hi"}]})"));
    // The log line may be written after the client has its answer, so these checks retry instead
    // of reading once.
    QTRY_COMPARE(m_pieces->log.log().size(), 1);
    QTRY_COMPARE(m_pieces->log.log().first().status, 200);
    const LogEntry entry = m_pieces->log.log().first();
    QCOMPARE(entry.kind, QStringLiteral("Text generieren"));
    // The detail is built as role, engine name with model, then token counts from the usage block;
    // the part after that varies, so only the prefix is compared.
    QVERIFY2(entry.detail.startsWith(QStringLiteral("r-a · LM: m-a · 12 → 4 Token · ")), qPrintable(entry.detail));
    QCOMPARE(entry.answer, std::optional<QString>(QStringLiteral("Hallo zurück")));
    // Once the answer is complete the slot must be free again; a leaked slot would show here as 1.
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
}

// A body and an answer of 256 KiB and more are scanned, prepared, logged and
// read on worker threads, and so is a body of more than 64 KiB whose reading
// may end in the library's parse, or whose tree would be large: the same
// answer, engine body and log line as on the main thread.
void TestTextRouteRelay::largeBodyAndAnswerReadOffTheMainThread_data()
{
    // Each row gives the client body and the exact bytes the engine must receive, where only the
    // model name differs.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("sent");  // what the engine gets
    const QByteArray head = R"({"model":"r-a","messages":[{"role":"user","content":")";
    const QByteArray sentHead = R"({"model":"m-a","messages":[{"role":"user","content":")";
    // 300 KiB is above the 256 KiB threshold; 100 KiB is above 64 KiB but below 256 KiB, so it
    // takes the middle path.
    const QByteArray large(300 * 1024, 'x');
    const QByteArray middle(100 * 1024, 'x');
    QTest::newRow("300 KiB") << head + large + R"("}]})" << sentHead + large + R"("}]})";
    QTest::newRow("100 KiB") << head + middle + R"("}]})" << sentHead + middle + R"("}]})";
    // A repeated key leaves the one pass unsure: the tree keeps its first place and last value.
    QTest::newRow("100 KiB, a key twice") << head + middle + R"("}],"n":1,"n":2})"
                                          << sentHead + middle + R"("}],"n":2})";
    // 30,001 one-letter strings take about 120 KB, so with 5,000 x in the message the body is
    // above 64 KiB and its parsed tree has tens of thousands of nodes.
    const QByteArray letters = "[" + QByteArray(R"("a",)").repeated(30000) + R"("a"])";
    QTest::newRow("one-letter strings") << head + middle.left(5000) + R"("}],"n":)" + letters + "}"
                                        << sentHead + middle.left(5000) + R"("}],"n":)" + letters + "}";
}

void TestTextRouteRelay::largeBodyAndAnswerReadOffTheMainThread()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, sent);
    // The engine's answer is also 300 KiB, so reading it and logging it run through the
    // large-answer path as well.
    const QByteArray reply(300 * 1024, 'y');
    const QByteArray answerBody = R"({"choices":[{"message":{"content":")" + reply
                                  + R"("}}],"usage":{"prompt_tokens":12,"completion_tokens":4}})";
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::jsonText(answerBody));
    const auto answer = call(m_port, "POST", "/v1/chat/completions", body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, answerBody);
    QCOMPARE(answer.header("X-Tessro-Model"), QByteArray("m-a"));
    QCOMPARE(m_engine->requests().size(), 1);
    // Byte equality with the sent column also covers the repeated key, which must reach the engine
    // as one key with its last value.
    QCOMPARE(m_engine->requests()[0].body, sent);
    QTRY_COMPARE(m_pieces->log.log().size(), 1);
    QTRY_COMPARE(m_pieces->log.log().first().status, 200);
    const LogEntry entry = m_pieces->log.log().first();
    QVERIFY2(entry.detail.startsWith(QStringLiteral("r-a · LM: m-a · 12 → 4 Token · ")), qPrintable(entry.detail));
    // Logged input and answer are cut to 4000 characters followed by " …", however large the
    // message was.
    QCOMPARE(entry.input, std::optional<QString>(QString(4000, u'x') + QStringLiteral(" \u2026")));
    QCOMPARE(entry.answer, std::optional<QString>(QString(4000, u'y') + QStringLiteral(" \u2026")));
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
}

// What the engine receives on each OpenAI path: completions keep their prompt,
// responses their input; chat and the task route get messages.
void TestTextRouteRelay::bodyFormPerPath_data()
{
    // Each row gives the client path and body, then the engine path, the exact engine body and the
    // model expected in X-Tessro-Model.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("enginePath");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("model");
    // On chat paths a prompt becomes messages: kurz's system prompt comes first, then the prompt
    // as the user message, and the preset temperature is appended after them.
    const QByteArray kurzMessages =
        R"({"model":"m-kurz","messages":[{"role":"system","content":"Sei kurz."},{"role":"user","content":"Hallo"}],"temperature":0.5})";
    QTest::newRow("completions") << QByteArray("/v1/completions") << QByteArray(R"({"model":"text-generate","prompt":"Hallo"})")
                                 << QByteArray("/v1/completions") << QByteArray(R"({"model":"m-default","prompt":"Hallo"})")
                                 << QByteArray("m-default");
    // Completions keep their prompt and get no system message, but the preset temperature is still
    // appended after the client's own fields.
    QTest::newRow("completions with presets")
        << QByteArray("/v1/completions") << QByteArray(R"({"model":"kurz","prompt":"Hallo","max_tokens":5})")
        << QByteArray("/v1/completions") << QByteArray(R"({"model":"m-kurz","prompt":"Hallo","max_tokens":5,"temperature":0.5})")
        << QByteArray("m-kurz");
    QTest::newRow("responses") << QByteArray("/v1/responses") << QByteArray(R"({"model":"kurz","input":"Hallo"})")
                               << QByteArray("/v1/responses") << QByteArray(R"({"model":"m-kurz","input":"Hallo","temperature":0.5})")
                               << QByteArray("m-kurz");
    QTest::newRow("chat") << QByteArray("/v1/chat/completions") << QByteArray(R"({"model":"kurz","prompt":"Hallo"})")
                          << QByteArray("/v1/chat/completions") << kurzMessages << QByteArray("m-kurz");
    // /text/generate is served as chat, so the engine sees /v1/chat/completions with the same
    // messages as the chat row.
    QTest::newRow("task route") << QByteArray("/text/generate") << QByteArray(R"({"model":"kurz","prompt":"Hallo"})")
                                << QByteArray("/v1/chat/completions") << kurzMessages << QByteArray("m-kurz");
}
void TestTextRouteRelay::bodyFormPerPath()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, enginePath);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, model);
    // All three engine paths answer alike, so only the recorded path shows which one the route
    // chose.
    for (const QByteArray path : {"/v1/completions", "/v1/responses", "/v1/chat/completions"})
        m_engine->setAnswer("POST", path, Answer::jsonText(usageAnswer));
    const auto answer = call(m_port, "POST", path, body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("X-Tessro-Model"), model);
    QCOMPARE(m_engine->requests().size(), 1);
    QCOMPARE(m_engine->requests()[0].path, enginePath);
    QCOMPARE(m_engine->requests()[0].body, sent);
}

void TestTextRouteRelay::streamRelayedByteForByte()
{
    // The keep-alive comment line must be relayed too; the usage in the last data event is what
    // the log reads for its token counts.
    const QList<QByteArray> lines{R"(data: {"choices":[{"delta":{"content":"Hal"}}]})" "\n\n",
                                  ": keep-alive\n",
                                  R"(data: {"choices":[{"delta":{"content":"lo"}}],"usage":{"prompt_tokens":3,"completion_tokens":2}})" "\n\n",
                                  "data: [DONE]\n\n"};
    // The answer is delivered in separate pieces, so relaying must pass each piece on as it comes.
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::pieces(lines, 40));
    const auto answer = call(m_port, "POST", "/text/generate", R"({"model":"r-a","prompt":"Hi","stream":true})");
    QCOMPARE(answer.status, 200);
    // The body must equal the engine's bytes exactly, keep-alive and [DONE] included, with nothing
    // reframed.
    QCOMPARE(answer.body, lines.join());
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/event-stream"));
    // A streamed answer carries the model header but no compute time.
    QVERIFY(answer.header("X-Tessro-Compute-Ms").isEmpty());
    QCOMPARE(answer.header("X-Tessro-Model"), QByteArray("m-a"));
    QTRY_COMPARE(m_pieces->textSlots.textActive(), 0);
    QTRY_COMPARE(m_pieces->log.log().first().status, 200);
    // The logged answer is put together from the deltas, "Hal" + "lo" = "Hallo".
    QCOMPARE(m_pieces->log.log().first().answer, std::optional<QString>(QStringLiteral("Hallo")));
    QVERIFY(m_pieces->log.log().first().detail.contains(QStringLiteral("3 → 2 Token · Einlesen")));
}

// Although the client asked for a stream, a 500 answer with a JSON content type is read whole and
// passed on as a plain body with its compute time.
void TestTextRouteRelay::streamErrorStatusReadAsPlainBody()
{
    Answer failing = Answer::pieces({R"({"error":{"message":"kein Modell"}})"});
    failing.status = 500;
    failing.contentType = "application/json";
    m_engine->setAnswer("POST", "/v1/chat/completions", failing);
    const auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"r-c","stream":true,"messages":[]})");
    QCOMPARE(answer.status, 500);
    QCOMPARE(answer.body, QByteArray(R"({"error":{"message":"kein Modell"}})"));
    QVERIFY(!answer.header("X-Tessro-Compute-Ms").isEmpty());
    QTRY_COMPARE(m_pieces->log.log().first().status, 500);
    // The error message from the engine's JSON is logged behind the engine name, as "LM: kein
    // Modell".
    QCOMPARE(m_pieces->log.log().first().error, std::optional<QString>(QStringLiteral("LM: kein Modell")));
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
}

void TestTextRouteRelay::clientGoneMidStreamReleasesSlot()
{
    // Forty events give a stream long enough that the client is gone before the engine has
    // finished sending.
    QList<QByteArray> lines;
    for (int i = 0; i < 40; ++i)
        lines << QByteArray(R"(data: {"choices":[{"delta":{"content":"x"}}]})" "\n\n");
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::pieces(lines, 50));
    // The client reads the head and the first bytes, then goes away.
    QFuture<void> client = QtConcurrent::run(clientThreads(), [port = m_port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(2000);
        const QByteArray body = R"({"model":"r-c","stream":true,"messages":[]})";
        socket.write("POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\n\r\n" + body);
        socket.waitForReadyRead(5000);
        socket.abort();
    });
    QVERIFY(QTest::qWaitFor([&] { return client.isFinished(); }, 10000));
    // The slot, the log status and the closed engine connection are each checked with a timeout,
    // since they follow the abort only after it is noticed.
    QTRY_COMPARE_WITH_TIMEOUT(m_pieces->textSlots.textActive(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_pieces->log.log().first().status != 0, 5000);
    // The route must close its own engine connection once its client has gone, so the fake engine
    // counts exactly one close.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->closedByClient(), 1, 5000);
    // Abandoned half way is no success: 499 "abgebrochen", the time it ran kept.
    const LogEntry line = m_pieces->log.log().first();
    QCOMPARE(line.status, 499);
    QVERIFY2(line.detail.endsWith(QStringLiteral("abgebrochen")), qPrintable(line.detail));
    // The logged duration must be positive, so a request that ran and was abandoned keeps its
    // running time.
    QVERIFY(line.duration && *line.duration > 0);
}

// Under a ticket there is no client to stream to, so the streamed events are collected into one
// plain answer.
void TestTextRouteRelay::streamUnderTicketIsReadWhole()
{
    const QList<QByteArray> lines{R"(data: {"choices":[{"delta":{"content":"a"}}]})" "\n\n", "data: [DONE]\n\n"};
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::pieces(lines, 10));
    std::optional<HttpResponse> answer;
    QCoro::waitFor(runChat(chatRequest(R"({"model":"r-c","stream":true,"messages":[]})"), m_store.get(),
                           m_pieces->served(ticketContext()), &answer));
    QVERIFY(answer);
    // The answer's stream is empty, yet its body holds every event byte for byte.
    QVERIFY(!answer->stream);
    QCOMPARE(answer->status, 200);
    QCOMPARE(answer->body, lines.join());
    QTRY_COMPARE(m_pieces->textSlots.textActive(), 0);
    QTRY_COMPARE(m_pieces->log.log().first().status, 200);
}

// A request whose attachments are still being converted when Tessro shuts its store down
// ends with 503 instead of touching the store that is gone.
void TestTextRouteRelay::storeGoneWhileAttachmentsConvert()
{
    // The attachment is a base64 text file, so the route has a conversion to run before it can
    // reach the engine.
    const HttpRequest request = chatRequest(
        R"({"model":"r-c","messages":[{"role":"user","content":[{"type":"file","file":{"filename":"a.txt","file_data":"data:text/plain;base64,SGFsbG8="}}]}]})");
    // The worker threads are held, so the conversion still waits when the store goes.
    QThreadPool *pool = QThreadPool::globalInstance();
    // One blocking task per pool thread keeps every worker busy, so the conversion cannot start
    // until they are released.
    const int threads = pool->maxThreadCount();
    auto held = std::make_shared<QSemaphore>();
    auto holding = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([held, holding] {
            holding->release();
            held->acquire();
        });
    // Waiting until each task has started ensures the pool really is full before the route runs.
    holding->acquire(threads);
    // The route is started before the teardown and is left waiting for the conversion.
    QCoro::Task<HttpResponse> task = ApiError::answering(TextRoute::runTextRoute(
        request, QStringLiteral("app"), m_store.get(), QStringLiteral("chat/completions"), Occasion::text,
        m_pieces->served()));
    // As at the core's end: the store goes, then the pieces beside it.
    m_server.reset();
    m_store.reset();
    m_pieces.reset();
    // Releasing the held workers lets the conversion finish, and the route then finds the store
    // gone.
    held->release(threads);
    const HttpResponse answer = QCoro::waitFor(std::move(task));
    QCOMPARE(answer.status, 503);
    // The 503 comes before any engine call, so the fake engine records nothing.
    QVERIFY(m_engine->requests().isEmpty());
}

void TestTextRouteRelay::engineBreaksOffMidStream()
{
    Answer broken = Answer::pieces({R"(data: {"choices":[{"delta":{"content":"a"}}]})" "\n\n"}, 20);
    // The engine sends one event and then drops the connection without finishing.
    broken.breakOff = true;
    m_engine->setAnswer("POST", "/v1/chat/completions", broken);
    const auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"r-c","stream":true,"messages":[]})");
    // The head went out with 200 before the break, so the failure can only be added to the body as
    // a final data event carrying an error whose message starts with the engine name.
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.startsWith(R"(data: {"choices":[{"delta":{"content":"a"}}]})" "\n\n" R"(data: {"error":{"message":"LM: )"));
    QVERIFY(answer.body.endsWith("\"}}\n\n"));
    // The log records 502 and an error naming the engine that broke off mid-answer, though the
    // client saw 200.
    QTRY_COMPARE(m_pieces->log.log().first().status, 502);
    QVERIFY(m_pieces->log.log().first().error->startsWith(QStringLiteral("LM brach mitten in der Antwort ab: ")));
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
}

void TestTextRouteRelay::fallbackAlongChain()
{
    // The answers are used in order, so r-a gets 503, r-b gets 502 and r-c succeeds; each step
    // along the chain is one engine request.
    m_engine->setAnswers("POST", "/v1/chat/completions", {Answer::jsonText(R"({"error":"voll"})", 503), Answer::jsonText(R"({"error":"weg"})", 502), Answer::jsonText(usageAnswer)});
    const auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"r-a","messages":[]})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("X-Tessro-Occasion"), QByteArray("r-c"));
    QCOMPARE(m_engine->requests().size(), 3);
    QVERIFY(m_engine->requests()[2].body.contains(R"("model":"m-c")"));
    // There is one log line per attempt, three in all; the successful one names the roles it
    // replaced, in chain order.
    QTRY_COMPARE(m_pieces->log.log().size(), 3);
    QStringList details;
    for (const LogEntry &e : m_pieces->log.log())
        details << e.detail;
    QVERIFY2(std::any_of(details.begin(), details.end(), [](const QString &d) {
                 return d.startsWith(QStringLiteral("r-c · LM: m-c · statt r-a · statt r-b"));
             }),
             qPrintable(details.join(QStringLiteral(" | "))));
    QTRY_COMPARE(m_pieces->textSlots.textActive(), 0);
}

void TestTextRouteRelay::explicitEngineRefusals_data()
{
    // Each row sends an explicit engine choice that must be refused with 400 and the given
    // message.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown") << QByteArray("/v1/chat/completions") << QByteArray(R"({"engine":"nix","engine_model":"m"})")
                             << QStringLiteral("Unbekannte Engine \"nix\". Die Engines nennt GET /models.");
    QTest::newRow("cannot serve") << QByteArray("/v1/chat/completions") << QByteArray(R"({"engine":"bilder","engine_model":"m"})")
                                  << QStringLiteral("Die Engine \"bilder\" kann kein Text generieren.");
    QTest::newRow("cannot see") << QByteArray("/image/recognize") << QByteArray(R"({"engine":"bilder","engine_model":"m"})")
                                << QStringLiteral("Die Engine \"bilder\" kann kein Bild erkennen.");
    // Names written with escapes name the engine all the same.
    QTest::newRow("escaped names") << QByteArray("/v1/chat/completions")
                                   << QByteArray(R"({"\u0065ngine":"nix","\u0065ngine_model":"m"})")
                                   << QStringLiteral("Unbekannte Engine \"nix\". Die Engines nennt GET /models.");
    // An engine without a model is refused; the message names both places a model may come from.
    QTest::newRow("no model") << QByteArray("/v1/chat/completions") << QByteArray(R"({"engine":"lm"})")
                              << QStringLiteral("Für die Engine \"lm\" fehlt das Modell (\"engine_model\" oder X-Tessro-Model).");
}

void TestTextRouteRelay::explicitEngineRefusals()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    // A refusal must happen before anything is logged or sent to an engine.
    const auto answer = call(m_port, "POST", path, body);
    QCOMPARE(answer.status, 400);
    const json error = json::parse(answer.body.toStdString());
    QCOMPARE(QString::fromStdString(error["error"]["message"].get<std::string>()), message);
    QVERIFY(m_pieces->log.log().isEmpty());
    QVERIFY(m_engine->requests().isEmpty());
}

void TestTextRouteRelay::explicitEngineFromHeaders()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::jsonText(usageAnswer));
    // The headers choose engine and model; "engine":5 in the body is no string and is dropped, as
    // the engine body shows.
    auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"r-a","engine":5,"messages":[]})",
                       {{"X-Tessro-Engine", "lm"}, {"X-Tessro-Model", "kopf-modell"}});
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("X-Tessro-Model"), QByteArray("kopf-modell"));
    QCOMPARE(m_engine->requests()[0].body, QByteArray(R"({"model":"kopf-modell","messages":[]})"));

    // A model name with a line break reaches the engine as written, but cannot add a line to the answer head.
    answer = call(m_port, "POST", "/v1/chat/completions",
                  R"({"engine":"lm","engine_model":"m\r\nX-Eingeschleust: 1","messages":[]})");
    QCOMPARE(answer.status, 200);
    // The header keeps the model with its CR and LF removed: "m" followed directly by
    // "X-Eingeschleust: 1".
    QCOMPARE(answer.header("X-Tessro-Model"), QByteArray("mX-Eingeschleust: 1"));
    QCOMPARE(answer.header("X-Eingeschleust"), QByteArray());
    // The engine body loses engine and engine_model and gets model appended after messages, with
    // the line break still inside.
    QCOMPARE(m_engine->requests()[1].body, QByteArray(R"({"messages":[],"model":"m\r\nX-Eingeschleust: 1"})"));
}

void TestTextRouteRelay::wrongOccasionAndBadBody()
{
    // Settings are read per request, so seeding here replaces the roles seen by the next call; the
    // only role is an image role.
    m_env->seedSettings({{"roles", TestEnv::jsonListValue(json::array({storedRole("image-generate", "image", "flux")}))},
                         {"roles.migrated.2", true}, {"roles.migrated.3", true}});
    auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"image-generate","messages":[]})");
    QCOMPARE(answer.status, 400);
    const json error = json::parse(answer.body.toStdString());
    QCOMPARE(QString::fromStdString(error["error"]["message"].get<std::string>()),
             QStringLiteral("Der Anlass \"image-generate\" gehoert zur Aufgabe „Bild generieren“ (/image/generate), nicht zu „Text generieren“."));
    // Valid JSON that is not an object, such as an array, is refused with 400.
    answer = call(m_port, "POST", "/v1/chat/completions", "[1,2]");
    QCOMPARE(answer.status, 400);
    QVERIFY(answer.body.contains("Der Rumpf muss ein JSON-Objekt sein."));
    // A body nested far too deep is refused before anything copies or writes it
    // (that would overflow the stack), on the prepared path and the passthrough.
    const QByteArray deep = R"({"model":"r-a","messages":[],"x":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    for (const char *path : {"/v1/chat/completions", "/v1/embeddings"}) {
        answer = call(m_port, "POST", path, deep);
        QCOMPARE(answer.status, 400);
        QCOMPARE(QString::fromStdString(json::parse(answer.body.toStdString())["error"]["message"].get<std::string>()),
                 QStringLiteral("Der Rumpf ist zu tief verschachtelt (mehr als 512 Ebenen)."));
    }
    // At least one refusal is logged with status 400 and the path "chat/completions" as its
    // detail.
    QTRY_VERIFY(std::any_of(m_pieces->log.log().begin(), m_pieces->log.log().end(), [](const LogEntry &e) {
        return e.status == 400 && e.detail == QStringLiteral("chat/completions");
    }));
}

void TestTextRouteRelay::throttledWithRetryHeaders()
{
    Answer held = Answer::jsonText(usageAnswer);
    // Holding the answer keeps the first request in its slot, so exactly one of the two slots is
    // taken.
    held.held = true;  // the first request holds its slot until the refusal is seen
    m_engine->setAnswer("POST", "/v1/chat/completions", held);
    QFuture<HttpExchange> first = QtConcurrent::run(clientThreads(), [port = m_port] {
        return httpRequest(port, "POST", "/v1/chat/completions", R"({"model":"r-c","messages":[]})", {}, 15000);
    });
    // Wait until the first request really holds its slot before sending the second.
    QTRY_COMPARE(m_pieces->textSlots.textActive(), 1);
    // With two slots, a request below priority 100 keeps one free: it waits, then gives up.
    const auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"r-a","messages":[]})",
                             {{"X-Tessro-Priority", "40"}, {"X-Tessro-Max-Wait", "0.2"}});
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.header("X-Tessro-Throttled"), QByteArray("1"));
    QCOMPARE(answer.header("Retry-After"), QByteArray("2"));
    // The queued time is at least 150 ms rather than 200 ms, which leaves room for timer
    // tolerance.
    QVERIFY(answer.header("X-Tessro-Queued-Ms").toInt() >= 150);
    QVERIFY(answer.body.contains("Rechenzeit höchstens 40 %). Bitte später noch einmal."));
    // A throttled request is not passed along the fallback chain, so the engine still has only the
    // first request.
    QCOMPARE(m_engine->requests().size(), 1);  // never retried along the chain
    // Releasing the held answer lets the first request finish normally with 200.
    m_engine->releaseHeld();
    QVERIFY(QTest::qWaitFor([&] { return first.isFinished(); }, 10000));
    QCOMPARE(first.result().status, 200);
}

void TestTextRouteRelay::loopGuard()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::jsonText(usageAnswer));
    // The chain offers r-c on this Mac: the request falls back to it.
    auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"peer","messages":[]})", {{"X-Tessro-Hop", "1"}});
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("X-Tessro-Occasion"), QByteArray("r-c"));
    // Named with an explicit engine on another Mac, there is no chain: 508.
    answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"peer","engine":"mac2","engine_model":"x","messages":[]})",
                  {{"X-Tessro-Hop", "1"}});
    QCOMPARE(answer.status, 508);
    const json error = json::parse(answer.body.toStdString());
    QCOMPARE(QString::fromStdString(error["error"]["message"].get<std::string>()),
             QStringLiteral("Der Anlass \"peer\" zeigt auf Mac Zwei, die Anfrage kam aber schon von einem anderen Tessro – so liefe sie im Kreis. Den Anlass dort auf eine Engine jenes Rechners stellen."));
}

// A role on another Mac with a fallback: the other Mac's health decides, and a request that
// goes there carries its key, the hop header and the client's metadata headers as sent.
void TestTextRouteRelay::otherMacCheckedAndHeadersForwarded()
{
    // No /health answer is set yet, so the other Mac counts as not answering and peer falls back
    // to r-c.
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::jsonText(usageAnswer));
    auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"peer","messages":[]})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("X-Tessro-Occasion"), QByteArray("r-c"));
    QCOMPARE(m_engine->requests().size(), 2);  // the health check, then r-c on LM
    QCOMPARE(m_engine->requests()[0].path, QByteArray("/health"));
    // The Mac that failed its health check gets no log line; only the r-c line, which names peer
    // as replaced, is written.
    QTRY_COMPARE(m_pieces->log.log().size(), 1);  // no line for the Mac that did not answer
    QVERIFY2(m_pieces->log.log().first().detail.startsWith(QStringLiteral("r-c · LM: m-c · statt peer")),
             qPrintable(m_pieces->log.log().first().detail));

    m_engine->clearRequests();
    // Once /health answers, peer is served by the other Mac itself.
    m_engine->setAnswer("GET", "/health", Answer::jsonText("{}"));
    // The priority header also makes route authorise the request, so its metadata travels on to
    // the other Mac.
    answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"peer","messages":[]})",
                  {{"X-Tessro-Priority", "150"}, {"X-Tessro-Purpose", "Notizen"}});
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("X-Tessro-Occasion"), QByteArray("peer"));
    QCOMPARE(m_engine->requests().size(), 2);
    const auto &sent = m_engine->requests()[1];
    // The forwarded request carries the other Mac's configured key as a bearer token, hop 1 and
    // the client's priority and purpose headers unchanged.
    QCOMPARE(sent.header("authorization"), QByteArray("Bearer tsr_peer"));
    QCOMPARE(sent.header("x-tessro-hop"), QByteArray("1"));
    QCOMPARE(sent.header("x-tessro-priority"), QByteArray("150"));
    QCOMPARE(sent.header("x-tessro-purpose"), QByteArray("Notizen"));
    QVERIFY(sent.body.contains(R"("model":"m-peer")"));
}

// A redirect is never followed (the key would go along) and another computer's
// page is never served from here; a local engine's plain error text still is.
void TestTextRouteRelay::answersNotHandedOn_data()
{
    // Each row names a role, the engine's answer, the status the client must get and the expected
    // error message; an empty message means the body is passed on as it is.
    QTest::addColumn<QByteArray>("role");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The redirect points to another address; if it were followed, the engine key would go along.
    Answer redirect = Answer::text(302, "");
    redirect.headers = {{"Location", "http://127.0.0.1:1/v1/chat/completions"}};
    QTest::newRow("computer's page") << QByteArray("nur-peer") << Answer::text(200, "<script>x</script>", "text/html") << 502
                                     << QStringLiteral("Mac Zwei antwortete im Format „text/html“. Weitergegeben werden "
                                                       "nur JSON, Ereignisströme, Text, Bilder und Ton.");
    QTest::newRow("computer's redirect") << QByteArray("nur-peer") << redirect << 502
                                         << QStringLiteral("Mac Zwei leitet auf eine andere Adresse um (302). Tessro folgt "
                                                           "solchen Umleitungen nicht – die eingetragene Adresse prüfen.");
    QTest::newRow("engine's redirect") << QByteArray("r-c") << redirect << 502
                                       << QStringLiteral("LM leitet auf eine andere Adresse um (302). Tessro folgt solchen "
                                                         "Umleitungen nicht – die eingetragene Adresse prüfen.");
    // A local engine's plain-text error is passed on unchanged with its own status.
    QTest::newRow("engine's plain error") << QByteArray("r-c") << Answer::text(404, "404 page not found") << 404 << QString();
}

void TestTextRouteRelay::answersNotHandedOn()
{
    QFETCH(QByteArray, role);
    QFETCH(Answer, answer);
    QFETCH(int, status);
    QFETCH(QString, message);
    // /health answers so that nur-peer is really tried on the other Mac and its answer is the one
    // judged.
    m_engine->setAnswer("GET", "/health", Answer::jsonText("{}"));
    m_engine->setAnswer("POST", "/v1/chat/completions", answer);
    const HttpExchange relayed =
        call(m_port, "POST", "/v1/chat/completions", R"({"model":")" + role + R"(","messages":[]})");
    QCOMPARE(relayed.status, status);
    if (message.isEmpty()) {
        // With no message expected, the engine's own text must reach the client verbatim.
        QCOMPARE(relayed.body, QByteArray("404 page not found"));
        return;
    }
    QCOMPARE(QString::fromStdString(json::parse(relayed.body.toStdString())["error"]["message"].get<std::string>()), message);
}

// A balanced chain starts with the least loaded role: the other Mac whose load cannot be read
// (its status document is no JSON) goes last, and the fallback follows the balanced order.
void TestTextRouteRelay::balancedChainStartsWithLeastLoaded()
{
    // The health document is not JSON, so the other Mac's load cannot be read and it is placed
    // last in the balanced order.
    m_engine->setAnswer("GET", "/health", Answer::jsonText("kein JSON"));
    // The first chat answer, for r-c, is 503; the second, for ausgleich on the other Mac,
    // succeeds.
    m_engine->setAnswers("POST", "/v1/chat/completions", {Answer::jsonText(R"({"error":"voll"})", 503), Answer::jsonText(usageAnswer)});
    const auto answer = call(m_port, "POST", "/v1/chat/completions", R"({"model":"ausgleich","messages":[]})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("X-Tessro-Occasion"), QByteArray("ausgleich"));
    QStringList paths;
    for (const auto &request : m_engine->requests())
        paths << QString::fromLatin1(request.path);
    // load of each role (only the other Mac is asked), r-c, the other Mac's health, the other Mac
    QCOMPARE(paths, QStringList({"/health", "/v1/chat/completions", "/health", "/v1/chat/completions"}));
    QVERIFY(m_engine->requests()[1].body.contains(R"("model":"m-c")"));
    QVERIFY(m_engine->requests()[3].body.contains(R"("model":"m-aus")"));
    QTRY_COMPARE(m_pieces->log.log().size(), 2);
    QStringList details;
    for (const LogEntry &e : m_pieces->log.log())
        details << e.detail.section(QStringLiteral(" · "), 0, 2);
    details.sort();
    QCOMPARE(details[0], QStringLiteral("ausgleich · Mac Zwei: m-aus · statt r-c"));
    // r-c was tried first in the balanced order, so its line names no role it replaced.
    QVERIFY2(details[1].startsWith(QStringLiteral("r-c · LM: m-c · ")) && !details[1].contains(QStringLiteral("statt")),
             qPrintable(details[1]));
}

void TestTextRouteRelay::passthroughChecksPathAndForwardsContentType()
{
    // Seeding replaces the engines with one LM Studio engine named Ollama.
    m_env->seedSettings({{"engines", TestEnv::jsonListValue(json::array({{{"id", "ollama"}, {"name", "Ollama"}, {"kind", "lmStudio"}, {"baseURL", m_engine->baseUrl().toStdString()}}}))}});
    m_engine->setAnswer("POST", "/v1/embeddings", Answer::jsonText(R"({"data":[]})"));
    // A passthrough body is forwarded as is, without being read as JSON, and its content type goes
    // along to the engine.
    auto answer = call(m_port, "POST", "/v1/embeddings", "a=b", {{"Content-Type", "application/x-www-form-urlencoded"}});
    QCOMPARE(answer.status, 200);
    QVERIFY(!answer.header("X-Tessro-Compute-Ms").isEmpty());
    QVERIFY(answer.header("X-Tessro-Occasion").isEmpty());
    QCOMPARE(m_engine->requests().last().header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // Passthrough answers get a compute time but no occasion, and are logged under their own kind.
    QTRY_COMPARE(m_pieces->log.log().first().kind, QStringLiteral("Einbettung"));
    // An encoded "..", a literal "..", and an encoded backslash are all refused with 400 before
    // anything reaches the engine.
    for (const QByteArray &path : {QByteArray("/v1/%2e%2e/admin"), QByteArray("/v1/a/../b"), QByteArray("/v1/a%5Cb")}) {
        answer = call(m_port, "GET", path, {});
        QCOMPARE(answer.status, 400);
    }
    // Only the embeddings request reached the engine.
    QCOMPARE(m_engine->requests().size(), 1);
}

void TestTextRouteRelay::passthroughWithoutATextEngine()
{
    // Here a passthrough answers 503 with a hint listing where text can come from; no slot is held
    // afterwards.
    const auto answer = call(m_port, "GET", "/v1/models", {});
    QCOMPARE(answer.status, 503);
    QVERIFY(answer.body.contains("Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio"));
    QTRY_COMPARE(m_pieces->log.log().first().status, 503);
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
}

void TestTextRouteRelay::contentLoggingFollowsSettingAndHeader()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::jsonText(usageAnswer));
    // With X-Tessro-Log set to meta the request is still logged, but without its answer text.
    call(m_port, "POST", "/v1/chat/completions", R"({"model":"r-c","messages":[{"role":"user","content":"geheim"}]})",
         {{"X-Tessro-Log", "meta"}});
    QTRY_COMPARE(m_pieces->log.log().first().status, 200);
    QCOMPARE(m_pieces->log.log().first().answer, std::optional<QString>());
}

TESSRO_TEST_MAIN(TestTextRouteRelay)

// Clients that give up while their plain requests wait for the engine or for
// a slot end those requests at once: the engine sees its connections closed,
// the slots come back, the log says 499 "abgebrochen", and the next request
// is served at once.
void TestTextRouteRelay::abandonedRequestsLetGoAtOnce()
{
    // Raising the setting at run time gives eight slots for this test, since settings are read per
    // request.
    UserDefaults::set(QStringLiteral("text.concurrency"), 8);
    Answer never = Answer::jsonText(usageAnswer);
    never.held = true;
    // Seven held answers keep seven requests at the engine; the eighth answer, which is not held,
    // is for the final request.
    m_engine->setAnswers("POST", "/v1/chat/completions", QList<Answer>(7, never) << Answer::jsonText(usageAnswer));
    const QByteArray body = R"({"model":"r-c","messages":[{"role":"user","content":"Hi"}]})";
    const QByteArray request = "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // Each socket writes a raw request and stays open without reading, like a client still waiting
    // for its answer.
    auto connected = [&]() {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        socket->waitForConnected(2000);
        socket->write(request);
        socket->waitForBytesWritten(2000);
        return socket;
    };
    // Eight requests of one client application with eight slots: seven reach
    // the engine (the last slot stays for another client), one waits.
    std::vector<std::unique_ptr<QTcpSocket>> atEngine;
    // One client may use at most seven of eight slots, so seven requests reach the engine and the
    // eighth waits.
    for (int i = 0; i < 7; ++i)
        atEngine.push_back(connected());
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 7, 5000);
    auto waiting = connected();
    QTRY_COMPARE_WITH_TIMEOUT(m_pieces->textSlots.textWaiting(), 1, 5000);

    // The waiting client goes first: had the engine's clients gone before it,
    // a slot freed by them could reach it before its own close is noticed.
    waiting->close();
    QTRY_COMPARE_WITH_TIMEOUT(m_pieces->textSlots.textWaiting(), 0, 5000);
    // Each running request already has a log line, so eight lines exist once the abandoned waiting
    // one is written with 499.
    QTRY_COMPARE_WITH_TIMEOUT(m_pieces->log.log().size(), 8, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_pieces->log.log().cbegin(), m_pieces->log.log().cend(),
                                         [](const LogEntry &e) { return e.status == 499; }),
                             5000);
    // The seven requests at the engine still hold their slots.
    QCOMPARE(m_pieces->textSlots.textActive(), 7);

    for (auto &socket : atEngine)
        socket->close();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->closedByClient(), 7, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_pieces->textSlots.textActive(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(m_pieces->log.log().cbegin(), m_pieces->log.log().cend(),
                                         [](const LogEntry &e) { return e.status == 499; }),
                             5000);
    for (const LogEntry &line : m_pieces->log.log())
        QVERIFY2(line.detail.endsWith(QStringLiteral(" · abgebrochen")), qPrintable(line.detail));

    // With no slot left held, the next request is served at once by the eighth, unheld answer.
    const auto answer = call(m_port, "POST", "/v1/chat/completions", body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(m_engine->requests().size(), 8);
}

// An engine's model name beyond 256 characters, or a role beyond 64 Ki, is
// refused before anything is logged or sent; an inline role line with a long
// system prompt is served, and the log and the answer's head keep 256
// characters of it.
void TestTextRouteRelay::overlongNames_data()
{
    // Each row gives a body, the status expected and, for refusals, the message; the limits are
    // 256 characters for a model name and 65,536 for an inline role line.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QByteArray messages = R"(,"messages":[{"role":"user","content":"Hi"}]})";
    // An inline role line names task, engine, model and system prompt directly in the model field.
    const QByteArray inlineRole = "task=text;engine=lm;model=m-c;system=";
    const QString tooLong = QStringLiteral("Der Modellname ist zu lang (hoechstens %1 Zeichen).");
    // A plain model name of 300 characters exceeds 256 and is refused.
    QTest::newRow("direct model of 300") << R"({"model":")" + QByteArray(300, 'm') + '"' + messages << 400
                                         << tooLong.arg(256);
    QTest::newRow("engine_model of 300") << R"({"engine":"lm","engine_model":")" + QByteArray(300, 'm') + '"' + messages
                                         << 400 << tooLong.arg(256);
    QTest::newRow("engine_model of 4 MiB") << R"({"engine":"lm","engine_model":")" + QByteArray(4 << 20, 'm') + '"' + messages
                                           << 400 << tooLong.arg(256);
    // 70,000 characters of system prompt exceed the 65,536 limit of a role line.
    QTest::newRow("role line beyond 64 Ki") << R"({"model":")" + inlineRole + QByteArray(70000, 's') + '"' + messages
                                            << 400 << tooLong.arg(65536);
    // 1,000 characters stay under 65,536, so this line is served.
    QTest::newRow("role line with a long system prompt")
        << R"({"model":")" + inlineRole + QByteArray(1000, 's') + '"' + messages << 200 << QString();
}

void TestTextRouteRelay::overlongNames()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::jsonText(usageAnswer));
    const auto answer = call(m_port, "POST", "/v1/chat/completions", body);
    QCOMPARE(answer.status, status);
    if (status == 400) {
        QCOMPARE(errorMessageFromJSON(answer.body).value_or(QString()), message);
        // A refused name never reaches the answer head, the log or the engine.
        QVERIFY(answer.header("X-Tessro-Model").isEmpty());
        QVERIFY(m_pieces->log.log().isEmpty());
        QVERIFY(m_engine->requests().isEmpty());
        return;
    }
    QCOMPARE(m_engine->requests().size(), 1);
    // The full 1,000-character system prompt is sent, though the header and log shorten it.
    QVERIFY(m_engine->requests().first().body.contains(QByteArray(1000, 's')));  // the system prompt reached the engine
    const QByteArray occasion = answer.header("X-Tessro-Occasion");
    QVERIFY(occasion.startsWith("task=text;engine=lm;model=m-c;system=sss"));
    // The header keeps 256 characters followed by " …", 256 + 2 = 258 characters.
    QCOMPARE(QString::fromUtf8(occasion).size(), 256 + 2);
    QCOMPARE(m_pieces->log.log().size(), 1);
    QCOMPARE(m_pieces->log.log().first().occasion->size(), 256 + 2);
}

void TestTextRouteRelay::numberOutOfRangeNamesTheField()
{
    // 1e400 is beyond the range of a double, so the parse refuses it and the message names the
    // field.
    const auto answer = call(m_port, "POST", "/v1/chat/completions",
                             R"({"model":"r-c","temperature":1e400,"messages":[]})");
    QCOMPARE(answer.status, 400);
    QCOMPARE(errorMessageFromJSON(answer.body).value_or(QString()),
             QStringLiteral("Die Zahl im Feld \"temperature\" liegt ausserhalb des darstellbaren Bereichs."));
    QVERIFY(m_engine->requests().isEmpty());
}

// Cancelling the ticket of a computing text request ends it at once: the
// engine sees its connection closed before it answers, the slot comes back,
// the log says 499 "abgebrochen".
void TestTextRouteRelay::cancelledTicketAbortsTheEngineRequest()
{
    // The held answer keeps the request at the engine until it is cancelled.
    Answer never = Answer::jsonText(usageAnswer);
    never.held = true;
    m_engine->setAnswer("POST", "/v1/chat/completions", never);
    const RequestContext context = ticketContext();
    std::optional<HttpResponse> answer;
    // The task is kept in run for the whole test, and the context keeps a copy of the shared
    // cancel.
    auto run = runChat(chatRequest(R"({"model":"r-c","messages":[{"role":"user","content":"Hi"}]})"), m_store.get(),
                       m_pieces->served(context), &answer);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 1, 5000);
    QCOMPARE(m_pieces->textSlots.textActive(), 1);
    // Cancelling through the shared RequestCancel must end the request at once with 499.
    context.cancel->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 2000);
    QCOMPARE(answer->status, 499);
    // The route must close its engine connection itself; the engine never answered.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->closedByClient(), 1, 3000);
    QTRY_COMPARE(m_pieces->textSlots.textActive(), 0);
    QTRY_COMPARE(m_pieces->log.log().first().status, 499);
    QVERIFY(m_pieces->log.log().first().detail.endsWith(QStringLiteral(" · abgebrochen")));
}

// A background ticket is not tied to the connection that asked for it: its
// request goes on after that client has gone.
void TestTextRouteRelay::ticketOutlivesItsConnection()
{
    Answer later = Answer::jsonText(usageAnswer);
    later.held = true;
    m_engine->setAnswer("POST", "/v1/chat/completions", later);
    HttpRequest request = chatRequest(R"({"model":"r-c","messages":[{"role":"user","content":"Hi"}]})");
    // The presence is marked gone before the request starts, yet under a ticket that must not stop
    // it.
    request.presence = std::make_shared<ClientPresence>();
    request.presence->markGone();  // the client that asked has gone
    std::optional<HttpResponse> answer;
    auto run = runChat(request, m_store.get(), m_pieces->served(ticketContext()), &answer);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 1, 5000);
    m_engine->releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
    QCOMPARE(answer->status, 200);
    QCOMPARE(answer->body, usageAnswer);
    // The engine connection was never closed by Tessro, so the request ran to its answer.
    QCOMPARE(m_engine->closedByClient(), 0);
    QTRY_COMPARE(m_pieces->log.log().first().status, 200);
}

// A waiting client that leaves in the same turn of the loop as the slot it
// waits for is granted (another client left first): the grant is given back
// and its request never reaches the engine.
void TestTextRouteRelay::clientLeavingAsItsSlotIsGrantedNeverReachesTheEngine()
{
    Answer never = Answer::jsonText(usageAnswer);
    never.held = true;
    // Two held answers keep a and b at the engine; the third answer would be used only if c ever
    // reached it.
    m_engine->setAnswers("POST", "/v1/chat/completions", {never, never, Answer::jsonText(usageAnswer)});
    const auto request = [](std::shared_ptr<ClientPresence> presence) {
        HttpRequest chat = chatRequest(R"({"model":"r-c","messages":[{"role":"user","content":"Hi"}]})");
        chat.presence = std::move(presence);
        return chat;
    };
    // Two requests of two client applications hold both slots at the engine,
    // a third client's waits.
    const auto first = std::make_shared<ClientPresence>();
    const auto second = std::make_shared<ClientPresence>();
    const auto third = std::make_shared<ClientPresence>();
    std::optional<HttpResponse> a, b, c;
    // With two slots one client may take only one, so two distinct callers are needed to fill both
    // slots.
    auto runA = runChat(request(first), m_store.get(), m_pieces->served(), &a, QStringLiteral("a"));
    auto runB = runChat(request(second), m_store.get(), m_pieces->served(), &b, QStringLiteral("b"));
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 2, 5000);
    // c is started only after both requests are at the engine, so it has to wait.
    auto runC = runChat(request(third), m_store.get(), m_pieces->served(), &c, QStringLiteral("c"));
    QTRY_COMPARE(m_pieces->textSlots.textWaiting(), 1);

    // Both are marked gone in the same turn of the loop: a's slot is granted to c before c's
    // departure is handled.
    first->markGone();  // its slot goes to the waiting request …
    third->markGone();  // … whose client leaves before it runs
    QTRY_VERIFY_WITH_TIMEOUT(a.has_value() && c.has_value(), 3000);
    QCOMPARE(a->status, 499);
    QCOMPARE(c->status, 499);
    // Once everything is idle, the engine still has two requests, so c's grant was given back and
    // never used.
    QVERIFY(waitForIdle());
    QCOMPARE(m_engine->requests().size(), 2);
    // Only b still holds a slot; marking it gone must free the last one.
    QCOMPARE(m_pieces->textSlots.textActive(), 1);
    second->markGone();
    QTRY_COMPARE(m_pieces->textSlots.textActive(), 0);
}
} // namespace tst_TextRouteRelay
