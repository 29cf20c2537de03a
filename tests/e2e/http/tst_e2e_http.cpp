#include "FakeEngineServer.h"
#include "FloodEngine.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "core/net/HttpResponse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include "TestPrograms.h"

namespace tst_e2e_http {

using json = nlohmann::ordered_json;

namespace {

// A tessro whose text role goes to the engine at `base`, with keyless access.
struct Service {
    TestEnv env;
    quint16 port = freePort();
    std::unique_ptr<TessroProcess> tessro;

    explicit Service(const QString &base)
    {
        const json engines = json::array({{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", base.toStdString()}}});
        const json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000E1"}, {"name", "text-generate"},
                                         {"occasion", "text"}, {"model", "m-lm"}, {"engine", "lm"}}});
        env.seedSettings({{"server.port", port}, {"server.allowWithoutKey", true},
                          {"engines", TestEnv::jsonListValue(engines)}, {"roles", TestEnv::jsonListValue(roles)},
                          {"roles.migrated.2", true}, {"roles.migrated.3", true}, {"ui.openWindowAtLaunch", false}});
        tessro = std::make_unique<TessroProcess>(env);
    }
    // A figure of /proc/<pid>/status in bytes ("VmRSS", "VmHWM").
    qint64 memory(const QByteArray &field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(tessro->process().processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
        return -1;
    }
};

// Runs `work` on a thread of its own while this thread keeps its fake engine serving.
template <typename Work>
auto whileServing(Work work)
{
    using Result = decltype(work());
    std::optional<Result> result;
    std::thread thread([&] { result = work(); });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread.join();
    return *result;
}

constexpr qint64 MiB = 1024 * 1024;

}  // namespace

class TestE2EHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unknownPathsGetTheJson404();
    void wrongMethodsGet405WithAllow();
    void preflightAllowsTheHeadersItAsksFor();
    void hostileEngineAnswersAndHeadsLeaveTheServiceStanding();
    void largeBodiesLeaveHealthAnswering();
    void heldSmallStringsCountAgainstTheBudget();
    void hugeEngineAnswerIsRefusedWithoutReadingItAll();
    void streamToAStoppedReaderHoldsLittle();
    void largeFileFollowsASlowReader();
    void wireFaultsAreRefusedWith400();
    void absoluteFormAndHttp10StreamsAreServed();
    void largeTicketsLeaveRoomForSmallRequests();
    void bodyOfManySmallValuesIsRefusedBeforeItIsParsed();
};

void TestE2EHttp::unknownPathsGetTheJson404()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}, {"server.allowWithoutKey", true}});
    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());

    const HttpExchange ex = httpRequest(port, "GET", "/nirgends?x=1");
    QCOMPARE(ex.statusLine, QByteArray("HTTP/1.1 404 Not Found"));
    QCOMPARE(ex.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(ex.header("Connection"), QByteArray("close"));
    QCOMPARE(ex.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(ex.body, QByteArray(R"({"error":{"message":"Unbekannte Adresse: GET \/nirgends","type":"tessro_error"}})"));

    // A long path is cut in the answer's text.
    const QByteArray longPath = "/x" + QByteArray(20000, 'a');
    const HttpExchange cut = httpRequest(port, "GET", longPath);
    QCOMPARE(cut.status, 404);
    const QString message = errorMessageFromJSON(cut.body).value_or(QString());
    QVERIFY2(message.size() < 600, qPrintable(QString::number(message.size())));
    QVERIFY(message.endsWith(QStringLiteral(" \u2026")));

    QVERIFY(tessro.terminate());
}

// A known path asked with a method it does not take: 405 naming the methods
// it does take, never an answer that invites a retry.
void TestE2EHttp::wrongMethodsGet405WithAllow()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}, {"server.allowWithoutKey", true}});
    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());

    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {"POST /v1/models", "GET, OPTIONS"},
        {"POST /jobs", "GET, OPTIONS"},
        {"PATCH /jobs/9b2f6a7e-4c1d-4a8e-9f00-123456789abc", "GET, DELETE, OPTIONS"},
        {"DELETE /jobs/9b2f6a7e-4c1d-4a8e-9f00-123456789abc/result", "GET, OPTIONS"},
        {"PUT /health", "GET, OPTIONS"},
        {"GET /pair", "POST, OPTIONS"},
        {"GET /v1/chat/completions", "POST, OPTIONS"},
    };
    for (const auto &[line, allow] : cases) {
        const HttpExchange answer = httpRaw(port, line + " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
        QVERIFY2(answer.statusLine == "HTTP/1.1 405 Method Not Allowed", line.constData());
        QCOMPARE(answer.header("Allow"), allow);
        QCOMPARE(errorMessageFromJSON(answer.body).value_or(QString()).left(7), QStringLiteral("Methode"));
    }
    QVERIFY(tessro.terminate());
}

void TestE2EHttp::preflightAllowsTheHeadersItAsksFor()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());

    const QByteArray fixed = "Authorization, Content-Type, Prefer, X-Tessro-Purpose, X-Tessro-Label, X-Tessro-Request-Id, "
                             "X-Tessro-Priority, X-Tessro-Max-Wait, X-Tessro-Log";
    // Without a request for headers the list stays as it is.
    HttpExchange ex = httpRequest(port, "OPTIONS", "/v1/chat/completions");
    QCOMPARE(ex.status, 204);
    QCOMPARE(ex.header("Access-Control-Allow-Headers"), fixed);
    QCOMPARE(ex.header("Access-Control-Expose-Headers"),
             QByteArray("Retry-After, X-Tessro-Request-Id, X-Tessro-Queued-Ms, X-Tessro-Compute-Ms, X-Tessro-Occasion, "
                        "X-Tessro-Model, X-Tessro-Throttled, Location"));

    // Asked-for names are added once, names of the fixed list and invalid tokens are not.
    ex = httpRequest(port, "OPTIONS", "/v1/chat/completions", {},
                     {{"Access-Control-Request-Headers",
                       "authorization, x-stainless-os, X-Stainless-Lang, x-stainless-os, bad header, na:me, x-ok"}});
    QCOMPARE(ex.status, 204);
    QCOMPARE(ex.header("Access-Control-Allow-Headers"), fixed + ", x-stainless-os, X-Stainless-Lang, x-ok");
    // Other answers keep the fixed list.
    ex = httpRequest(port, "GET", "/health", {}, {{"Access-Control-Request-Headers", "x-stainless-os"}});
    QCOMPARE(ex.header("Access-Control-Allow-Headers"), fixed);

    QVERIFY(tessro.terminate());
}

void TestE2EHttp::hostileEngineAnswersAndHeadsLeaveTheServiceStanding()
{
    TestEnv env;
    FakeEngineServer engine;
    QVERIFY(engine.listen());
    // A model object nested 100,000 levels deep.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    engine.setAnswer("GET", "/v1/models",
                     FakeEngineServer::Answer::text(200, R"({"data":[{"id":"tief","x":)" + deep + "}]}",
                                                    "application/json"));
    const quint16 port = freePort();
    const json engines = json::array({{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", engine.baseUrl().toStdString()}}});
    env.seedSettings({{"server.port", port}, {"server.allowWithoutKey", true}, {"engines", TestEnv::jsonListValue(engines)},
                      {"ui.openWindowAtLaunch", false}});
    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());

    // Served while this thread answers the fake engine.
    auto served = [&](const QByteArray &method, const QByteArray &path) {
        QFuture<HttpExchange> future = QtConcurrent::run(clientThreads(), [=] { return httpRequest(port, method, path, {}, {}, 15000); });
        (void)QTest::qWaitFor([&] { return future.isFinished(); }, 20000);
        return future.result();
    };
    const HttpExchange models = served("GET", "/v1/models");
    QCOMPARE(models.status, 200);
    QVERIFY(!models.body.contains("tief"));  // an unreadable list lists nothing
    // An oversized head gets its 431, and the service still answers.
    const HttpExchange head = httpRaw(port, "GET /health HTTP/1.1\r\nX-Big: " + QByteArray(100 * 1024, 'a') + "\r\n\r\n");
    QCOMPARE(head.status, 431);
    QCOMPARE(served("GET", "/health").status, 200);
    QVERIFY(tessro.terminate());
}

// Chat bodies of tens of MiB are parsed, rewritten and freed off the main
// thread: /health answers at once all the while.
void TestE2EHttp::largeBodiesLeaveHealthAnswering()
{
    FakeEngineServer engine;
    QVERIFY(engine.listen());
    engine.setAnswer("POST", "/v1/chat/completions",
                     FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "ok"}}}}})}}));
    Service service(engine.baseUrl());
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());

    // One long text, and a great many small strings.
    const QByteArray head = R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}],)";
    QByteArray longText = head + R"("metadata":{"notiz":")";
    longText += QByteArray(63 * MiB - 200, 'x') + R"("}})";
    // 10 MiB of them parse into a tree of some 160 MiB, within the budget.
    QByteArray smallStrings = head + R"("stop":[)";
    smallStrings.reserve(10 * MiB);
    while (smallStrings.size() < 10 * MiB)
        smallStrings += R"("ab",)";
    smallStrings += R"("ab"]})";

    for (const QByteArray &body : {longText, smallStrings}) {
        std::atomic<bool> done = false;
        qint64 slowest = 0;
        int answered = 0;
        std::thread poller([&] {
            while (!done) {
                QElapsedTimer timer;
                timer.start();
                const int status = httpRequest(service.port, "GET", "/health", {}, {}, 10000).status;
                slowest = std::max(slowest, timer.elapsed());
                answered += status == 200 ? 1 : 0;
                QThread::msleep(20);
            }
        });
        const HttpExchange chat = whileServing([&] {
            const HttpExchange answer = httpRequest(service.port, "POST", "/v1/chat/completions", body, {}, 60000);
            done = true;
            return answer;
        });
        poller.join();
        QCOMPARE(chat.status, 200);
        // Answered while the body was prepared; how fast is the bench's (bench/http).
        QVERIFY2(answered >= 3, qPrintable(QStringLiteral("%1 answers, the slowest after %2 ms").arg(answered).arg(slowest)));
    }
    // Only the chats count: Tessro's own checks of the engine may come in between.
    const QList<FakeEngineServer::Request> chats = engine.requestsTo("/v1/chat/completions");
    QCOMPARE(chats.size(), 2);
    QVERIFY(chats.last().body.size() > 9 * MiB);
    QVERIFY(service.tessro->terminate());
}

// A held chat counts what its body turns into against the 256 MiB budget:
// 8 MiB of small strings parse into a tree many times that size, so a second
// such chat is refused with 503 while the first is held, and taken once it
// is gone. The same bytes as one long string stay small.
void TestE2EHttp::heldSmallStringsCountAgainstTheBudget()
{
    FakeEngineServer engine;
    QVERIFY(engine.listen());
    FakeEngineServer::Answer silent;
    silent.held = true;
    engine.setAnswer("POST", "/v1/chat/completions", silent);
    Service service(engine.baseUrl());
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());

    const QByteArray head = R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}],"stop":[)";
    QByteArray smallStrings = head;
    smallStrings.reserve(8 * MiB + 16);
    while (smallStrings.size() < 8 * MiB)
        smallStrings += R"("a",)";
    smallStrings += R"("a"]})";
    const QByteArray oneString = head + '"' + QByteArray(8 * MiB, 'a') + R"("]})";
    auto chats = [&] { return engine.requestsTo("/v1/chat/completions").size(); };
    // Sends `body` on a connection of its own: true once the engine has it,
    // false when Tessro answered instead.
    auto reachesEngine = [&](QTcpSocket &socket, const QByteArray &body) {
        socket.connectToHost(QHostAddress::LocalHost, service.port);
        if (!socket.waitForConnected(5000))
            return false;
        const qsizetype before = chats();
        socket.write("POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        (void)QTest::qWaitFor([&] { return chats() > before || socket.state() != QAbstractSocket::ConnectedState; }, 30000);
        return chats() > before;
    };

    for (const QByteArray &body : {oneString, smallStrings}) {
        QTcpSocket first;
        QVERIFY(reachesEngine(first, body));
        QTcpSocket second;
        const bool taken = reachesEngine(second, body);
        if (body == oneString) {
            QVERIFY(taken);
        } else {
            QVERIFY(!taken);
            const HttpExchange refused = parseHttpAnswer(second.readAll());
            QCOMPARE(refused.status, 503);
            QCOMPARE(refused.header("Retry-After"), QByteArray("5"));
            QCOMPARE(errorMessageFromJSON(refused.body).value_or(QString()),
                     QStringLiteral("Tessro nimmt gerade zu viele grosse Anfragen an. Bitte gleich noch einmal."));
        }
        first.abort();
        second.abort();
        // What they held goes back with their clients.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTcpSocket third;
                return reachesEngine(third, body);
            }(),
            30000);
    }
    QVERIFY(service.tessro->terminate());
}

// An engine that answers 1 GiB is refused with 502 as soon as its length says
// so, without reading it.
void TestE2EHttp::hugeEngineAnswerIsRefusedWithoutReadingItAll()
{
    FloodEngine engine("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n",
                       QByteArray(64 * 1024, 'x'));
    // Tessro's watch of LM Studio asks for its models meanwhile: an engine that runs answers that.
    engine.answerModelLists(R"({"data":[{"id":"m-lm"}]})");
    Service service(engine.baseURL());
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());
    const HttpExchange answer = whileServing([&] {
        return httpRequest(service.port, "POST", "/v1/chat/completions",
                           R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})", {}, 30000);
    });
    QCOMPARE(answer.status, 502);
    QCOMPARE(errorMessageFromJSON(answer.body).value_or(QString()), QStringLiteral("LM: Die Antwort ist größer als 64 MiB."));
    QVERIFY2(engine.sent() < 64 * MiB, qPrintable(QString::number(engine.sent())));
    QTRY_VERIFY_WITH_TIMEOUT(engine.closed(), 30000);
    QVERIFY2(service.memory("VmHWM") < 400 * MiB, qPrintable(QString::number(service.memory("VmHWM"))));
    QVERIFY(service.tessro->terminate());
}

// A client that stops reading an endless stream: Tessro stops reading from the
// engine, and holds little of it.
void TestE2EHttp::streamToAStoppedReaderHoldsLittle()
{
    QByteArray lines;
    while (lines.size() < 60000)
        lines += R"(data: {"choices":[{"delta":{"content":"Wort "}}]})" "\n\n";
    FloodEngine engine("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
                       QByteArray::number(lines.size(), 16) + "\r\n" + lines + "\r\n");
    engine.answerModelLists(R"({"data":[{"id":"m-lm"}]})");
    Service service(engine.baseURL());
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());

    // The client: a small receive buffer, the head and a few bytes read, then nothing more.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(client >= 0);
    const int small = 64 * 1024;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(service.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray body = R"({"model":"text-generate","stream":true,"messages":[{"role":"user","content":"Hallo"}]})";
    const QByteArray request = "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QCOMPARE(::send(client, request.constData(), size_t(request.size()), 0), ssize_t(request.size()));
    char first[4096];
    QTRY_VERIFY_WITH_TIMEOUT(::recv(client, first, sizeof first, MSG_DONTWAIT) > 0, 10000);

    // The flood comes to a halt: what left the engine stays in the socket buffers and Tessro's 1 MiB.
    QTRY_VERIFY_WITH_TIMEOUT(engine.sent() > 0, 30000);
    // Tessro reads in a process of its own: a halt shows only as no change
    // over a pause, so this waits half a second at a time until it holds.
    qint64 before = -1;
    QElapsedTimer waited;
    waited.start();
    while (engine.sent() != before && waited.elapsed() < 20000) {
        before = engine.sent();
        QTest::qWait(500);
    }
    QCOMPARE(engine.sent(), before);
    QVERIFY2(engine.sent() < 64 * MiB, qPrintable(QString::number(engine.sent())));
    QVERIFY2(service.memory("VmHWM") < 400 * MiB, qPrintable(QString::number(service.memory("VmHWM"))));

    // The client goes: the engine request ends too.
    ::close(client);
    QTRY_VERIFY_WITH_TIMEOUT(engine.closed(), 10000);
    QVERIFY(service.tessro->terminate());
}

// A result file of 300 MiB: the answer names its length, leaves the disk in
// slices as the client takes them (little memory, /health answering while the
// client holds back) and arrives whole.
void TestE2EHttp::largeFileFollowsASlowReader()
{
    Service service(QStringLiteral("http://127.0.0.1:9"));
    const qint64 size = 300 * MiB + 7;
    QVERIFY(QDir().mkpath(service.env.dataFolder() + QStringLiteral("/Images")));
    {
        QFile file(service.env.dataFolder() + QStringLiteral("/Images/gross.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(MiB, 'p');
        for (qint64 written = 0; written < size; written += block.size())
            QVERIFY(file.write(block.constData(), std::min<qint64>(block.size(), size - written)) > 0);
    }
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(client >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(service.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray request = "GET /files/gross.png HTTP/1.1\r\nHost: x\r\n\r\n";
    QCOMPARE(::send(client, request.constData(), size_t(request.size()), 0), ssize_t(request.size()));
    QByteArray received;
    char buffer[64 * 1024];
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("\r\n\r\n") || [&] {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            received.append(buffer, n);
        return false;
    }(), 10000);
    const qsizetype headEnd = received.indexOf("\r\n\r\n") + 4;
    const HttpExchange head = parseHttpAnswer(received.left(headEnd));
    QCOMPARE(head.status, 200);
    QCOMPARE(head.header("Content-Length"), QByteArray::number(size));
    QVERIFY(head.header("Transfer-Encoding").isEmpty());

    // The client holds back: the service answers others and holds little of the file.
    QCOMPARE(httpRequest(service.port, "GET", "/health").status, 200);
    QVERIFY2(service.memory("VmHWM") < 200 * MiB, qPrintable(QString::number(service.memory("VmHWM"))));

    qint64 body = received.size() - headEnd;
    bool same = received.mid(headEnd).count('p') == body;
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
        body += n;
        same = same && QByteArray::fromRawData(buffer, n).count('p') == n;
    }
    ::close(client);
    QCOMPARE(body, size);
    QVERIFY(same);
    QVERIFY2(service.memory("VmHWM") < 200 * MiB, qPrintable(QString::number(service.memory("VmHWM"))));
    QVERIFY(service.tessro->terminate());
}

// Heads and framings that a proxy in front could read otherwise than Tessro
// are refused with 400 before anything is handled, and so is a Host of
// unreasonable length or characters (the docs page showed it some 40 times
// per request): a folded line could carry
// a key past a proxy's look, a folded or doubled Transfer-Encoding could
// switch the framing of a body. A chunk size line that never ends is refused
// once it passes 4 KiB instead of being held up to the body limit. Two
// lengths, a NUL or a name that is no token are refused too; a head with a
// bare CR, an HTTP/0.9 request line and chunk framing with a bare LF get
// their 400 as soon as the fault arrives, not a silent close later.
void TestE2EHttp::wireFaultsAreRefusedWith400()
{
    FakeEngineServer engine;
    QVERIFY(engine.listen());
    Service service(engine.baseUrl());
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());

    const QByteArray chat = "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\n";
    const QByteArray chunked = chat + "Transfer-Encoding: chunked\r\n\r\n";
    const auto head = [](const char *reason) {
        return QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (%1).").arg(QLatin1String(reason));
    };
    const QString length = QStringLiteral("Die Laenge der Anfrage ist ungueltig.");
    const QList<std::pair<QByteArray, QString>> cases = {
        {chat + "X-A: 1\r\n Authorization: Bearer k\r\nContent-Length: 2\r\n\r\n{}", head("umbrochene Zeile")},
        {chat + "Content-Length: 5\r\nX-A: 1\r\n Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", head("umbrochene Zeile")},
        {chat + "Content-Length : 2\r\n\r\n{}", head("Leerraum vor dem Doppelpunkt")},
        {chat + "Host: y\r\nContent-Length: 2\r\n\r\n{}", head("mehrere Host-Zeilen")},
        {"POST /v1/chat/completions HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", head("Host fehlt")},
        {chat + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
         head("Transfer-Encoding und Content-Length zugleich")},
        {chat + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
         head("Transfer-Encoding und Content-Length zugleich")},
        {chunked + "+2\r\n{}\r\n0\r\n\r\n", length},
        {chunked + "-0\r\n\r\n", length},
        {chunked + "2\xc2\xa0\r\n{}\r\n0\r\n\r\n", length},
        {chunked + "2\r\n{}XX0\r\n\r\n", length},
        {chunked + "5;e=" + QByteArray(64 * 1024, 'e'), length},
        {chat + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} ", head("mehrere Content-Length-Werte")},
        {chat + QByteArray("X-A: a\0b\r\nContent-Length: 2\r\n\r\n{}", 33), head("Nullbyte")},
        {chat + QByteArray("X-\0A: b\r\nContent-Length: 2\r\n\r\n{}", 32), head("Nullbyte")},
        {chat + ": b\r\nContent-Length: 2\r\n\r\n{}", head("ungueltiger Name einer Kopfzeile")},
        {chat + "X@A: b\r\nContent-Length: 2\r\n\r\n{}", head("ungueltiger Name einer Kopfzeile")},
        {"POST /v1/chat/completions HTTP/1.1\rHost: x\rContent-Length: 2\r\r{}", head("CR ohne LF")},
        {"GET /health\r\n", head("ohne HTTP-Version")},
        {chunked + "2\n{}\n0\n\n", length},
        // A Host no client sends for a real host, on any route (the docs page would show it).
        {"GET /docs HTTP/1.1\r\nHost: " + QByteArray(60000, 'h') + "\r\n\r\n", head("ungueltiger Host")},
        {"GET /health HTTP/1.1\r\nHost: " + QByteArray(256, 'h') + "\r\n\r\n", head("ungueltiger Host")},
        {"GET /docs HTTP/1.1\r\nHost: x\"><script>alert(1)</script>\r\n\r\n", head("ungueltiger Host")},
        {"GET /openapi.json HTTP/1.1\r\nHost: a b\r\n\r\n", head("ungueltiger Host")},
        {"GET /docs HTTP/1.1\r\nHost: h\xc3\xa4user\r\n\r\n", head("ungueltiger Host")},
        {"GET /docs HTTP/1.1\r\nHost: 127.0.0.1:123456\r\n\r\n", head("ungueltiger Host")},
        {"GET /docs HTTP/1.1\r\nHost: [::1\r\n\r\n", head("ungueltiger Host")},
        {"GET http://h'x/docs HTTP/1.1\r\nHost: x\r\n\r\n", head("ungueltiger Host")},
        {"POST /v1/chat/completions HTTP/1.1\r\nHost: <x>\r\nContent-Length: 2\r\n\r\n{}", head("ungueltiger Host")},
    };
    for (const auto &[request, message] : cases) {
        const HttpExchange answer = httpRaw(service.port, request);
        QVERIFY2(answer.status == 400, request.left(120).constData());
        QCOMPARE(errorMessageFromJSON(answer.body).value_or(QString()), message);
    }
    QVERIFY(engine.requestsTo("/v1/chat/completions").isEmpty());
    QCOMPARE(httpRequest(service.port, "GET", "/health").status, 200);
    QVERIFY(service.tessro->terminate());
}

// A request in absolute form is served like its path; a streamed answer to an
// HTTP/1.0 client, which cannot read chunks, is its bytes ended by the close.
void TestE2EHttp::absoluteFormAndHttp10StreamsAreServed()
{
    FakeEngineServer engine;
    QVERIFY(engine.listen());
    engine.setAnswer("POST", "/v1/chat/completions",
                     FakeEngineServer::Answer::eventStream({{R"({"choices":[{"delta":{"content":"Hallo"}}]})"}, {"[DONE]"}}));
    Service service(engine.baseUrl());
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());

    const QByteArray body = R"({"model":"text-generate","stream":true,"messages":[{"role":"user","content":"Hallo"}]})";
    const QByteArray framing = "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const HttpExchange absolute = whileServing([&] {
        return httpRaw(service.port, "POST http://127.0.0.1:" + QByteArray::number(service.port)
                                         + "/v1/chat/completions HTTP/1.1\r\n" + framing);
    });
    QCOMPARE(absolute.status, 200);
    QCOMPARE(absolute.header("Transfer-Encoding"), QByteArray("chunked"));
    QVERIFY(absolute.body.contains("Hallo"));

    const HttpExchange old = whileServing([&] {
        return httpRaw(service.port, "POST /v1/chat/completions HTTP/1.0\r\n" + framing);
    });
    QCOMPARE(old.status, 200);
    QVERIFY(old.header("Transfer-Encoding").isEmpty());
    QVERIFY(old.header("Content-Length").isEmpty());
    const QByteArray raw = old.raw.mid(old.raw.indexOf("\r\n\r\n") + 4);
    QVERIFY2(raw.startsWith("data: "), raw.left(80).constData());  // no chunk size line in front
    QVERIFY(raw.contains("Hallo"));
    QVERIFY(!raw.endsWith("0\r\n\r\n"));
    QVERIFY(service.tessro->terminate());
}

// Two large chats sent as tickets fill the body budget for large requests:
// the one that would pass it is refused, and small requests of other clients
// still fit (a headroom only small bodies use).
void TestE2EHttp::largeTicketsLeaveRoomForSmallRequests()
{
    FakeEngineServer engine;
    QVERIFY(engine.listen());
    FakeEngineServer::Answer silent;
    silent.held = true;
    engine.setAnswer("POST", "/v1/chat/completions", silent);
    Service service(engine.baseUrl());
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());

    const QByteArray large = R"({"model":"text-generate","messages":[{"role":"user","content":")" + QByteArray(45 * MiB, 'a')
                             + R"("}]})";
    const QList<QPair<QByteArray, QByteArray>> async = {{"Prefer", "respond-async"}};
    const auto post = [&](const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers) {
        return whileServing([&] { return httpRequest(service.port, "POST", "/v1/chat/completions", body, headers, 60000); });
    };
    QCOMPARE(post(large, async).status, 202);
    const HttpExchange second = post(large, async);
    QCOMPARE(second.status, 503);
    QCOMPARE(errorMessageFromJSON(second.body).value_or(QString()),
             QStringLiteral("Tessro nimmt gerade zu viele grosse Anfragen an. Bitte gleich noch einmal."));
    QTRY_COMPARE_WITH_TIMEOUT(engine.requestsTo("/v1/chat/completions").size(), 1, 30000);

    // Small chats of others are taken, as tickets and at once.
    const QByteArray small = R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo, wie geht es?"}]})";
    for (int i = 0; i < 4; ++i)
        QCOMPARE(post(small, async).status, 202);
    QTcpSocket direct;
    direct.connectToHost(QHostAddress::LocalHost, service.port);
    QVERIFY(direct.waitForConnected(5000));
    direct.write("POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(small.size())
                 + "\r\n\r\n" + small);
    QTRY_COMPARE_WITH_TIMEOUT(engine.requestsTo("/v1/chat/completions").size(), 6, 30000);
    QVERIFY(direct.state() == QAbstractSocket::ConnectedState && direct.bytesAvailable() == 0);
    QVERIFY(service.tessro->terminate());
}

// A body of many small values parses into a tree far beyond the budget:
// it is refused with 413 from a scan of its bytes, before any tree is built.
void TestE2EHttp::bodyOfManySmallValuesIsRefusedBeforeItIsParsed()
{
    FakeEngineServer engine;
    QVERIFY(engine.listen());
    Service service(engine.baseUrl());
    QVERIFY2(service.tessro->start(service.port), service.tessro->output().constData());

    QByteArray body = R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}],"x":[)";
    body.reserve(63 * MiB + 16);
    while (body.size() < 63 * MiB)
        body += R"("a",)";
    body += R"("a"]})";
    const HttpExchange answer = whileServing([&] {
        return httpRequest(service.port, "POST", "/v1/chat/completions", body, {}, 60000);
    });
    QCOMPARE(answer.status, 413);
    QCOMPARE(errorMessageFromJSON(answer.body).value_or(QString()),
             QStringLiteral("Die Anfrage ist zu gross: verarbeitet braeuchte sie mehr Speicher, als Tessro dafuer "
                            "vorsieht (zu viele einzelne Werte)."));
    QVERIFY(engine.requestsTo("/v1/chat/completions").isEmpty());
    // The body and a copy of it at most, never its tree of over 1 GiB.
    QVERIFY2(service.memory("VmHWM") < 400 * MiB, qPrintable(QString::number(service.memory("VmHWM"))));
    QVERIFY(service.tessro->terminate());
}

TESSRO_TEST_GUILESS_MAIN(TestE2EHttp)
} // namespace tst_e2e_http
#include "tst_e2e_http.moc"
