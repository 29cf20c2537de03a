#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include "TestPrograms.h"

#include <list>
#include <memory>

namespace tst_text_loop_e2e {

using json = nlohmann::ordered_json;

namespace {

const QByteArray userKey = "tsr_loopUserKey0000000001";    // the client that asks
const QByteArray engineKey = "tsr_loopEngineKey00000001";  // the key an engine uses to come back
const QByteArray otherKey = "tsr_loopOtherKey000000001";   // another client application

const QString cameBack = QStringLiteral(
    "Die Anfrage kam zu dem Tessro zurück, von dem sie weitergeleitet wurde – so liefe sie im Kreis. Eine Engine zeigt, "
    "direkt oder über ein anderes Tessro, auf dieses Tessro selbst: den Anlass auf eine andere Engine stellen.");

// An HTTP relay in front of a Tessro, as a proxy or a computer in between
// would be: it forwards every request and its answer, leaving out the
// headers its mode names ("none", "mark": the mark and the hop, "all":
// every X-Tessro- header, "cut": every X-Tessro- header but the request id,
// which it cuts to its first 64 characters, as an OpenAI-compatible engine
// that passes on only that might). With a fourth argument it appends a line
// for each request it forwards to that file: method, path and request id (as
// forwarded).
const char *relayScript = R"(#!/usr/bin/env python3
import http.client, http.server, socketserver, sys
port, target, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
journal = sys.argv[4] if len(sys.argv) > 4 else None
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self): self.forward()
    def do_POST(self): self.forward()
    def forward(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        rid = self.headers.get("X-Tessro-Request-Id")
        if mode == "cut" and rid is not None: rid = rid[:64]
        if journal:
            with open(journal, "a", encoding="utf-8") as f:
                f.write("%s %s %s\n" % (self.command, self.path, rid if rid is not None else "-"))
        headers = {}
        for name, value in self.headers.items():
            lower = name.lower()
            if lower in ("host", "content-length", "connection"): continue
            if mode == "all" and lower.startswith("x-tessro-"): continue
            if mode == "mark" and lower in ("x-tessro-via", "x-tessro-hop"): continue
            if mode == "cut" and lower.startswith("x-tessro-"):
                if lower == "x-tessro-request-id": headers[name] = rid
                continue
            headers[name] = value
        try:
            c = http.client.HTTPConnection("127.0.0.1", target, timeout=600)
            c.request(self.command, self.path, body=body, headers=headers)
            r = c.getresponse()
            status, kind, data = r.status, r.getheader("Content-Type", "application/json"), r.read()
        except Exception as e:
            status, kind, data = 502, "text/plain", str(e).encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
S(("127.0.0.1", port), H).serve_forever()
)";

json engine(const char *id, const char *kind, quint16 port, const QByteArray &key)
{
    return {{"id", id}, {"name", id}, {"kind", kind},
            {"baseURL", QStringLiteral("http://127.0.0.1:%1").arg(port).toStdString()}, {"key", key.toStdString()},
            {"manualOccasions", json::array({"text", "image", "vision", "speech"})}};
}

json role(int n, const char *name, const char *engineID, const char *model, const char *occasion = "text")
{
    return {{"id", QStringLiteral("7A1C2A3B-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString()},
            {"name", name}, {"occasion", occasion}, {"model", model}, {"engine", engineID}};
}

// The settings of one Tessro: three client applications, the role "kreis"
// on the engine `loopEngine` (its model is the role's own name, so a request
// that comes back names the role again), the roles of picture, image
// recognition, speech, transcription and music on it the same way, and
// "text-generate" on `fakePort`.
void seed(const TestEnv &env, quint16 port, const json &loopEngine, quint16 fakePort)
{
    const json clients = json::array({
        {{"id", "7A1C2A3B-0000-4000-8000-0000000000A1"}, {"name", "Schreibtisch"}, {"key", userKey.toStdString()}},
        {{"id", "7A1C2A3B-0000-4000-8000-0000000000A2"}, {"name", "Rückweg"}, {"key", engineKey.toStdString()}},
        {{"id", "7A1C2A3B-0000-4000-8000-0000000000A3"}, {"name", "Andere"}, {"key", otherKey.toStdString()}},
    });
    const json engines = json::array({loopEngine, engine("lm", "lmStudio", fakePort, {})});
    const std::string loopID = loopEngine["id"].get<std::string>();
    const json roles = json::array({role(1, "kreis", loopID.c_str(), "kreis"), role(2, "text-generate", "lm", "m-lm"),
                                    role(3, "image-generate", loopID.c_str(), "image-generate", "image"),
                                    role(4, "speech-generate", loopID.c_str(), "speech-generate", "speech"),
                                    role(5, "image-recognize", loopID.c_str(), "image-recognize", "vision"),
                                    role(6, "speech-recognize", loopID.c_str(), "speech-recognize", "transcription"),
                                    role(7, "music-generate", loopID.c_str(), "music-generate", "music")});
    env.seedSettings({{"server.port", port},
                      {"server.clients", TestEnv::jsonListValue(clients)},
                      {"engines", TestEnv::jsonListValue(engines)},
                      {"roles", TestEnv::jsonListValue(roles)},
                      {"roles.migrated.2", true},
                      {"roles.migrated.3", true},
                      {"ui.openWindowAtLaunch", false}});
}

const QByteArray loopChat = R"({"model":"kreis","messages":[{"role":"user","content":"Hallo"}]})";
const QByteArray otherChat = R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})";

QString errorMessage(const HttpExchange &answer)
{
    const json body = json::parse(answer.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("error"))
        return QString::fromUtf8(answer.raw.left(400));
    return QString::fromStdString(body["error"].value("message", ""));
}

}  // namespace

// Requests that come back to the Tessro that relayed them: through an engine
// whose address is this Tessro, a relay in between, a second Tessro added as a
// remote service, or a computer in between that drops the mark.
class TestTextLoopE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestThatComesBackIsRefused_data();
    void requestThatComesBackIsRefused();
    void mediaRequestThatComesBackIsRefused_data();
    void mediaRequestThatComesBackIsRefused();
    void unmarkedLoopLeavesOtherClientsServed();
    void wayBackWithoutTheMarkEndsAtTheSecondArrival_data();
    void wayBackWithoutTheMarkEndsAtTheSecondArrival();
    void wayBackThatCutsTheIdEndsAtTheSecondArrival_data();
    void wayBackThatCutsTheIdEndsAtTheSecondArrival();
    void aRequestIdInUseIsNoLoopForAnotherRequest();
    void onlyAnIdThisTessroRelaysComesBack_data();
    void onlyAnIdThisTessroRelaysComesBack();
    void ticketsOfOneClientLeaveASlotForAnother();

private:
    // Starts a relay in `mode` on a free port that forwards to `target`; its
    // port. With `journal` it notes there each request it forwards.
    quint16 startRelay(quint16 target, const QString &mode, const QString &journal = {});
    std::unique_ptr<TessroProcess> startTessro(const TestEnv &env, quint16 port);
    // Sends while this thread keeps the fake engine serving.
    HttpExchange send(quint16 port, const QByteArray &key, const QByteArray &body,
                      QList<QPair<QByteArray, QByteArray>> headers = {}, int timeoutMs = 30000);
    QFuture<HttpExchange> sendLater(quint16 port, const QByteArray &key, const QByteArray &body,
                                    QList<QPair<QByteArray, QByteArray>> headers = {}, int timeoutMs = 60000,
                                    const QByteArray &path = "/v1/chat/completions", const QByteArray &method = "POST");
    json textHealth(quint16 port);
    // The chats that reached the fake engine (engine control's look at its models left out).
    qsizetype chatsAtEngine() const { return m_engine->requestsTo("/v1/chat/completions").size(); }

    std::unique_ptr<FakeEngineServer> m_engine;
    std::list<TestEnv> m_envs;  // ended newest first: each gives back the environment it found
    std::list<std::unique_ptr<TessroProcess>> m_tessros;
    std::list<QProcess> m_relays;
};

void TestTextLoopE2E::init()
{
    m_engine = std::make_unique<FakeEngineServer>();
    QVERIFY(m_engine->listen());
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Hallo"}}}}})}}));
}

void TestTextLoopE2E::cleanup()
{
    m_tessros.clear();
    for (QProcess &relay : m_relays) {
        relay.kill();
        relay.waitForFinished(5000);
    }
    m_relays.clear();
    m_engine.reset();
    while (!m_envs.empty())
        m_envs.pop_back();
}

quint16 TestTextLoopE2E::startRelay(quint16 target, const QString &mode, const QString &journal)
{
    const QString script = m_envs.front().root() + QStringLiteral("/relay.py");
    if (!QFile::exists(script)) {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(relayScript);
    }
    // A relay that could not take its port ends at once: it is started again on another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint16 port = freePort();
        QProcess &relay = m_relays.emplace_back();
        relay.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{script, QString::number(port), QString::number(target), mode};
        if (!journal.isEmpty())
            arguments << journal;
        relay.start(QStringLiteral("python3"), arguments);
        if (!relay.waitForStarted(5000))
            return 0;
        QElapsedTimer waited;
        waited.start();
        while (relay.state() == QProcess::Running && waited.elapsed() < 15000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100))
                return port;
            QTest::qWait(25);
        }
        qWarning("relay on %d: %s", int(port), relay.readAll().constData());
    }
    return 0;
}

std::unique_ptr<TessroProcess> TestTextLoopE2E::startTessro(const TestEnv &env, quint16 port)
{
    auto tessro = std::make_unique<TessroProcess>(env);
    if (!tessro->start(port))
        qWarning("%s", tessro->output().constData());
    return tessro;
}

QFuture<HttpExchange> TestTextLoopE2E::sendLater(quint16 port, const QByteArray &key, const QByteArray &body,
                                                 QList<QPair<QByteArray, QByteArray>> headers, int timeoutMs,
                                                 const QByteArray &path, const QByteArray &method)
{
    headers.prepend({"Authorization", "Bearer " + key});
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return QtConcurrent::run(clientThreads(), [=] { return httpRequest(port, method, path, body, headers, timeoutMs); });
}

HttpExchange TestTextLoopE2E::send(quint16 port, const QByteArray &key, const QByteArray &body,
                                   QList<QPair<QByteArray, QByteArray>> headers, int timeoutMs)
{
    QFuture<HttpExchange> future = sendLater(port, key, body, std::move(headers), timeoutMs);
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

json TestTextLoopE2E::textHealth(quint16 port)
{
    QFuture<HttpExchange> future =
        QtConcurrent::run(clientThreads(), [port] { return httpRequest(port, "GET", "/health", {}, {}, 5000); });
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const json health = json::parse(future.result().body.toStdString(), nullptr, false);
    return health.is_object() && health.contains("text") ? health["text"] : json::object();
}

void TestTextLoopE2E::requestThatComesBackIsRefused_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("message");  // empty: the request id's refusal
    QTest::newRow("engine at this Tessro's own address") << QStringLiteral("self") << cameBack;
    QTest::newRow("through a relay that passes the headers on") << QStringLiteral("relay") << cameBack;
    QTest::newRow("through a relay that drops the mark") << QStringLiteral("relay-mark") << QString();
    QTest::newRow("itself through a relay, paired-computer engine, client id") << QStringLiteral("relay-peer") << QString();
    QTest::newRow("second Tessro added as a remote service") << QStringLiteral("second") << cameBack;
    QTest::newRow("paired computer behind a relay that drops the mark") << QStringLiteral("peer") << QString();
}

void TestTextLoopE2E::requestThatComesBackIsRefused()
{
    QFETCH(QString, way);
    QFETCH(QString, message);
    const quint16 portA = freePort();
    TestEnv &envA = m_envs.emplace_back();
    if (way == QLatin1String("self") || way.startsWith(QLatin1String("relay"))) {
        quint16 target = portA;
        if (way != QLatin1String("self"))
            target = startRelay(portA, way == QLatin1String("relay") ? QStringLiteral("none") : QStringLiteral("mark"));
        QVERIFY(target);
        // As a paired computer the engine gets the client's metadata headers as they were sent.
        const char *kind = way == QLatin1String("relay-peer") ? "tessro" : "cloud";
        seed(envA, portA, engine("zurueck", kind, target, engineKey), m_engine->port());
    } else {
        // A second Tessro whose role "kreis" sends to the first one as a remote service.
        const quint16 portB = freePort();
        TestEnv &envB = m_envs.emplace_back();
        seed(envB, portB, engine("zurueck", "cloud", portA, engineKey), m_engine->port());
        m_tessros.push_back(startTessro(envB, portB));
        if (way == QLatin1String("second")) {
            seed(envA, portA, engine("zweiter", "cloud", portB, engineKey), m_engine->port());
        } else {
            const quint16 relay = startRelay(portB, QStringLiteral("mark"));
            QVERIFY(relay);
            seed(envA, portA, engine("zweiter", "tessro", relay, engineKey), m_engine->port());
        }
    }
    m_tessros.push_back(startTessro(envA, portA));

    const HttpExchange answer = send(portA, userKey, loopChat, {{"X-Tessro-Request-Id", "frage-1"}});
    QCOMPARE(answer.status, 508);
    if (message.isEmpty())
        message = QStringLiteral("Die Anfrage \"frage-1\" wird hier gerade schon weitergeleitet und kam zurück") +
                  cameBack.mid(cameBack.indexOf(QStringLiteral(" – so liefe")));
    QCOMPARE(errorMessage(answer), message);
    // Nothing is left holding a slot, and other requests are served.
    QTRY_COMPARE_WITH_TIMEOUT(textHealth(portA).value("active", -1), 0, 30000);
    QCOMPARE(send(portA, otherKey, otherChat).status, 200);
}

// A picture or speech request whose role's remote service is this Tessro,
// directly or through a second Tessro: the request the service client sends
// comes back with this Tessro's mark and is refused before it queues a job, so
// the client's job fails at once with that refusal, nothing stays queued, and
// the service answers meanwhile.
void TestTextLoopE2E::mediaRequestThatComesBackIsRefused_data()
{
    QTest::addColumn<bool>("second");  // the service is a second Tessro whose service is the first
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    const QByteArray picture = "/v1/images/generations";
    const QByteArray drawing = R"({"model":"image-generate","prompt":"Ein Fuchs im Schnee","size":"512x512"})";
    QTest::newRow("picture, service at this Tessro's own address") << false << picture << drawing;
    QTest::newRow("speech, service at this Tessro's own address")
        << false << QByteArray("/v1/audio/speech") << QByteArray(R"({"model":"speech-generate","input":"Hallo Welt","voice":"alloy"})");
}

void TestTextLoopE2E::mediaRequestThatComesBackIsRefused()
{
    QFETCH(bool, second);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    const quint16 port = freePort();
    TestEnv &env = m_envs.emplace_back();
    if (second) {
        const quint16 portB = freePort();
        TestEnv &envB = m_envs.emplace_back();
        seed(envB, portB, engine("zurueck", "cloud", port, engineKey), m_engine->port());
        m_tessros.push_back(startTessro(envB, portB));
        seed(env, port, engine("zweiter", "cloud", portB, engineKey), m_engine->port());
    } else {
        seed(env, port, engine("zurueck", "cloud", port, engineKey), m_engine->port());
    }
    m_tessros.push_back(startTessro(env, port));

    QFuture<HttpExchange> asked = sendLater(port, userKey, body, {}, 60000, path);
    QCOMPARE(httpRequest(port, "GET", "/health", {}, {}, 5000).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(asked.isFinished(), 20000);
    const HttpExchange answer = asked.result();
    QCOMPARE(answer.status, 500);
    QVERIFY2(errorMessage(answer).contains(QStringLiteral("508")), answer.raw.constData());
    QVERIFY2(errorMessage(answer).contains(cameBack.left(60)), answer.raw.constData());
    // The job has ended and the request that came back queued none.
    const HttpExchange health = httpRequest(port, "GET", "/health", {}, {}, 5000);
    QCOMPARE(json::parse(health.body.toStdString(), nullptr, false).value("queued", -1), 0);
}

// A loop that no mark reveals (a relay drops every X-Tessro- header): one
// client's requests never take every slot, another client is served at once,
// and when another client has to wait the loop's waiting request gives way,
// so that the loop ends and frees its slots.
void TestTextLoopE2E::unmarkedLoopLeavesOtherClientsServed()
{
    const quint16 port = freePort();
    TestEnv &env = m_envs.emplace_back();
    const quint16 relay = startRelay(port, QStringLiteral("all"));
    QVERIFY(relay);
    seed(env, port, engine("zurueck", "cloud", relay, engineKey), m_engine->port());
    m_tessros.push_back(startTessro(env, port));

    QFuture<HttpExchange> loop = sendLater(port, userKey, loopChat);
    // The loop has taken what it can take: its newest round waits for a slot.
    const auto full = [&] {
        const json text = textHealth(port);
        return text.value("active", 0) >= 7 && text.value("waiting", 0) == 1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(full(), 20000);
    QVERIFY(!loop.isFinished());

    // Another client's chat takes the slot the loop left free.
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        [] {
                            auto answer = FakeEngineServer::Answer::json(
                                {{"choices", json::array({{{"message", {{"content", "Hallo"}}}}})}});
                            answer.held = true;
                            return answer;
                        }());
    QFuture<HttpExchange> first = sendLater(port, otherKey, otherChat);
    QTRY_COMPARE_WITH_TIMEOUT(chatsAtEngine(), 1, 10000);
    // Its second chat waits: the loop's waiting request gives way and the loop ends.
    QFuture<HttpExchange> second = sendLater(port, otherKey, otherChat);
    QTRY_VERIFY_WITH_TIMEOUT(loop.isFinished(), 20000);
    QCOMPARE(loop.result().status, 503);
    QTRY_COMPARE_WITH_TIMEOUT(chatsAtEngine(), 2, 10000);
    m_engine->releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), 10000);
    QCOMPARE(first.result().status, 200);
    QCOMPARE(second.result().status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(textHealth(port).value("active", -1), 0, 30000);
}

// A way back that drops the mark and the hop (a proxy, a computer in between):
// every request relayed to an engine of any kind, media included, carries its
// id behind this Tessro's mark, so the round that comes back is refused with
// 508 at its second arrival, whatever id the client sent: none, or one of 16
// well-formed marks and 100 characters, which the metadata cuts when it comes
// back. The relay carries that one round, the client gets the refusal (the
// model list: its list without that engine's models), and no slot or job
// stays taken.
void TestTextLoopE2E::wayBackWithoutTheMarkEndsAtTheSecondArrival_data()
{
    QTest::addColumn<QByteArray>("engineKind");  // "cloud": a remote service; "tessro": a paired computer
    QTest::addColumn<QByteArray>("path");  // a POST, but for the model list
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("markedID");  // the client's id: 16 marks and 100 characters; else none
    QTest::addColumn<int>("status");     // the client's answer
    const QByteArray wav = QByteArray("RIFF\x24\0\0\0WAVEdata", 16) + QByteArray(32, '\x01');
    const QByteArray picture = R"({"model":"image-generate","prompt":"Ein Fuchs im Schnee","size":"512x512"})";
    const QByteArray speech = R"({"model":"speech-generate","input":"Hallo Welt","voice":"alloy"})";
    const QByteArray recognition = R"({"model":"image-recognize","messages":[{"role":"user","content":"Was siehst du?"}]})";
    const QByteArray recording = R"({"model":"speech-recognize","audio":")" + wav.toBase64() + R"("})";
    const QByteArray music = R"({"model":"music-generate","prompt":"Ein ruhiges Lied","duration":10})";
    // A remote service's job fails with the service's refusal: 500 naming the 508.
    QTest::newRow("text, remote service, client id of marks") << QByteArray("cloud") << QByteArray("/v1/chat/completions") << loopChat << true << 508;
    QTest::newRow("text, paired computer, client id of marks") << QByteArray("tessro") << QByteArray("/v1/chat/completions") << loopChat << true << 508;
    QTest::newRow("image recognition, remote service, client id of marks") << QByteArray("cloud") << QByteArray("/image/recognize") << recognition << true << 508;
    QTest::newRow("picture, remote service, no client id") << QByteArray("cloud") << QByteArray("/v1/images/generations") << picture << false << 500;
    QTest::newRow("speech, remote service, no client id") << QByteArray("cloud") << QByteArray("/v1/audio/speech") << speech << false << 500;
    QTest::newRow("picture, paired computer, client id of marks") << QByteArray("tessro") << QByteArray("/image/generate") << picture << true << 508;
    QTest::newRow("speech, paired computer, client id of marks") << QByteArray("tessro") << QByteArray("/speech/generate") << speech << true << 508;
    QTest::newRow("transcription, paired computer, client id of marks") << QByteArray("tessro") << QByteArray("/v1/audio/transcriptions") << recording << true << 508;
    QTest::newRow("music, paired computer, client id of marks") << QByteArray("tessro") << QByteArray("/music/generate") << music << true << 508;
    QTest::newRow("model list, remote service, client id of marks") << QByteArray("cloud") << QByteArray("/v1/models") << QByteArray() << true << 200;
}

void TestTextLoopE2E::wayBackWithoutTheMarkEndsAtTheSecondArrival()
{
    QFETCH(QByteArray, engineKind);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, markedID);
    QFETCH(int, status);
    const quint16 port = freePort();
    TestEnv &env = m_envs.emplace_back();
    const QString journal = env.root() + QStringLiteral("/relayed.txt");
    const quint16 relay = startRelay(port, QStringLiteral("mark"), journal);
    QVERIFY(relay);
    seed(env, port, engine("zurueck", engineKind.constData(), relay, engineKey), m_engine->port());
    m_tessros.push_back(startTessro(env, port));

    QByteArray id;
    for (int i = 0; markedID && i < 16; ++i)
        id += QByteArray::number(0xa11ce0000000000ull + quint64(i), 16).rightJustified(16, '0') + '~';
    if (markedID)
        id += "auftrag-" + QByteArray(92, 'z');
    QList<QPair<QByteArray, QByteArray>> headers;
    if (markedID)
        headers.append({"X-Tessro-Request-Id", id});
    const bool listing = path == "/v1/models";
    QFuture<HttpExchange> asked = sendLater(port, userKey, body, headers, 30000, path, listing ? "GET" : "POST");
    QTRY_VERIFY_WITH_TIMEOUT(asked.isFinished(), 30000);
    const HttpExchange answer = asked.result();
    QCOMPARE(answer.status, status);
    if (markedID)
        QCOMPARE(answer.header("X-Tessro-Request-Id"), id);  // the client's id comes back
    if (status != 200) {
        const QString message = errorMessage(answer);
        QVERIFY2(message.contains(QStringLiteral("wird hier gerade schon weitergeleitet und kam zurück")),
                 answer.raw.left(600).constData());
        // The refusal names the id as the client sent it.
        if (markedID)
            QVERIFY2(message.startsWith(QStringLiteral("Die Anfrage \"%1\" ").arg(QString::fromLatin1(id))), qPrintable(message));
    }

    // One round went through the relay, with the request id behind this
    // Tessro's mark, and came back once (the model list asks a remote service
    // twice, for its text models and for all its models: two rounds, each
    // refused when it came back). Engine control looks at the service's
    // models meanwhile, and each look comes back once as well: only the
    // client's rounds count.
    QFile relayed(journal);
    QVERIFY(relayed.open(QIODevice::ReadOnly));
    QList<QByteArray> rounds = relayed.readAll().trimmed().split('\n');
    rounds.removeIf([&](const QByteArray &line) {
        return markedID ? !line.endsWith('~' + id) : line.startsWith("GET /v1/models ");
    });
    QCOMPARE(rounds.size(), listing ? 2 : 1);
    for (const QByteArray &round : std::as_const(rounds)) {
        const QByteArray sentID = round.split(' ').value(2);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}~.+$")).match(QString::fromLatin1(sentID)).hasMatch(),
                 round.constData());
        if (markedID)
            QCOMPARE(sentID.mid(17), id);  // one mark before the client's id: no second lap
    }

    // Nothing is left holding a slot or a place in the queue.
    QTRY_COMPARE_WITH_TIMEOUT(textHealth(port).value("active", -1), 0, 30000);
    const json health = json::parse(httpRequest(port, "GET", "/health", {}, {}, 5000).body.toStdString(), nullptr, false);
    QCOMPARE(health.value("queued", -1), 0);
}

// A role that reaches this Tessro again through a second computer and, from
// there, an OpenAI-compatible engine that passes on nothing of a request's
// metadata but its id, cut to its first 64 characters: the id that comes back
// carries the second computer's mark, this Tessro's mark and the beginning of
// the id this Tessro relays, so the second arrival is refused with 508. The
// engine carried one round, and no slot stays taken on either computer.
void TestTextLoopE2E::wayBackThatCutsTheIdEndsAtTheSecondArrival_data()
{
    QTest::addColumn<QByteArray>("engineKind");  // the second computer on the first: "tessro" paired, "cloud" a service
    QTest::addColumn<QByteArray>("clientID");    // empty: none (this Tessro gives it one of 36 characters)
    const QByteArray longID = "auftrag-2024-11-05-" + QByteArray(41, 'x');
    QTest::newRow("paired computer, no client id") << QByteArray("tessro") << QByteArray();
    QTest::newRow("paired computer, client id of 60 characters") << QByteArray("tessro") << longID;
    QTest::newRow("remote service, no client id") << QByteArray("cloud") << QByteArray();
}

void TestTextLoopE2E::wayBackThatCutsTheIdEndsAtTheSecondArrival()
{
    QFETCH(QByteArray, engineKind);
    QFETCH(QByteArray, clientID);
    const quint16 portA = freePort();
    TestEnv &envA = m_envs.emplace_back();
    const quint16 portB = freePort();
    TestEnv &envB = m_envs.emplace_back();
    const QString journal = envA.root() + QStringLiteral("/relayed.txt");
    const quint16 relay = startRelay(portA, QStringLiteral("cut"), journal);
    QVERIFY(relay);
    seed(envB, portB, engine("zurueck", "cloud", relay, engineKey), m_engine->port());
    m_tessros.push_back(startTessro(envB, portB));
    seed(envA, portA, engine("zweiter", engineKind.constData(), portB, engineKey), m_engine->port());
    m_tessros.push_back(startTessro(envA, portA));

    QList<QPair<QByteArray, QByteArray>> headers;
    if (!clientID.isEmpty())
        headers.append({"X-Tessro-Request-Id", clientID});
    QFuture<HttpExchange> asked = sendLater(portA, userKey, loopChat, headers, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(asked.isFinished(), 60000);
    const HttpExchange answer = asked.result();
    const QString message = errorMessage(answer);
    QVERIFY2(answer.status == 508, answer.raw.left(600).constData());
    QVERIFY2(message.contains(QStringLiteral("wird hier gerade schon weitergeleitet und kam zurück")), qPrintable(message));
    if (!clientID.isEmpty())
        QVERIFY2(message.startsWith(QStringLiteral("Die Anfrage \"%1\" ").arg(QString::fromLatin1(clientID))),
                 qPrintable(message));

    // One round went through the engine, its id cut behind the two marks.
    QFile relayed(journal);
    QVERIFY(relayed.open(QIODevice::ReadOnly));
    QList<QByteArray> rounds = relayed.readAll().trimmed().split('\n');
    rounds.removeIf([](const QByteArray &line) { return !line.startsWith("POST "); });
    QCOMPARE(rounds.size(), 1);
    const QByteArray sentID = rounds.first().split(' ').value(2);
    QCOMPARE(sentID.size(), 64);
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}~[0-9a-f]{16}~")).match(QString::fromLatin1(sentID)).hasMatch(),
             sentID.constData());

    QTRY_COMPARE_WITH_TIMEOUT(textHealth(portA).value("active", -1), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(textHealth(portB).value("active", -1), 0, 5000);
}

// A request id is the client's to choose: while one request with it is being
// relayed, another client's request with the same id, and the same client's
// second one, are served, not taken for a loop. The engine sees the id after
// this Tessro's mark, which is what a real loop brings back.
void TestTextLoopE2E::aRequestIdInUseIsNoLoopForAnotherRequest()
{
    const quint16 port = freePort();
    TestEnv &env = m_envs.emplace_back();
    seed(env, port, engine("zurueck", "cloud", m_engine->port(), {}), m_engine->port());
    m_tessros.push_back(startTessro(env, port));
    auto held = FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "spät"}}}}})}});
    held.held = true;
    m_engine->setAnswer("POST", "/v1/chat/completions", held);

    const QList<QPair<QByteArray, QByteArray>> id{{"X-Tessro-Request-Id", "order-42"}};
    QList<QFuture<HttpExchange>> sent{sendLater(port, userKey, otherChat, id)};
    QTRY_COMPARE_WITH_TIMEOUT(chatsAtEngine(), 1, 10000);
    sent << sendLater(port, otherKey, otherChat, id);
    QTRY_COMPARE_WITH_TIMEOUT(chatsAtEngine(), 2, 10000);
    sent << sendLater(port, userKey, otherChat, id);
    QTRY_COMPARE_WITH_TIMEOUT(chatsAtEngine(), 3, 10000);
    for (const FakeEngineServer::Request &request : m_engine->requestsTo("/v1/chat/completions")) {
        const QByteArray onward = request.header("x-tessro-request-id");
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}~order-42$")).match(QString::fromLatin1(onward)).hasMatch(),
                 onward.constData());
    }
    m_engine->releaseHeld();
    for (QFuture<HttpExchange> &answer : sent) {
        QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), 10000);
        QCOMPARE(answer.result().status, 200);
        QCOMPARE(answer.result().header("X-Tessro-Request-Id"), QByteArray("order-42"));
    }
}

// While this Tessro relays a request, an id that arrives with this Tessro's
// mark before at least the first 12 characters of that request's id has come
// back, however the way cut it: 508. No other id is taken for one: this
// Tessro's mark before too short a beginning or before an id it does not
// relay, another Tessro's mark, no mark. The engine shows the mark.
void TestTextLoopE2E::onlyAnIdThisTessroRelaysComesBack_data()
{
    QTest::addColumn<QString>("sent");  // "%1" stands for this Tessro's mark
    QTest::addColumn<int>("status");
    QTest::newRow("its mark, the first 12 characters") << QStringLiteral("%1~auftrag-2024") << 508;
    QTest::newRow("its mark, the first 11 characters") << QStringLiteral("%1~auftrag-202") << 200;
    QTest::newRow("its mark, an id it does not relay") << QStringLiteral("%1~auftrag-2025-0042") << 200;
    QTest::newRow("another Tessro's mark, the beginning")
        << QStringLiteral("0123456789abcdef~auftrag-2024-0042") << 200;
    QTest::newRow("no mark, the beginning") << QStringLiteral("auftrag-2024-0042") << 200;
}

void TestTextLoopE2E::onlyAnIdThisTessroRelaysComesBack()
{
    QFETCH(QString, sent);
    QFETCH(int, status);
    const quint16 port = freePort();
    TestEnv &env = m_envs.emplace_back();
    seed(env, port, engine("zurueck", "cloud", m_engine->port(), {}), m_engine->port());
    m_tessros.push_back(startTessro(env, port));
    auto held = FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "spät"}}}}})}});
    held.held = true;
    m_engine->setAnswer("POST", "/v1/chat/completions", held);
    const auto chats = [this] { return m_engine->requestsTo("/v1/chat/completions").size(); };

    const QByteArray relayedID = "auftrag-2024-0042-abcdef";
    QFuture<HttpExchange> first = sendLater(port, userKey, otherChat, {{"X-Tessro-Request-Id", relayedID}});
    QTRY_COMPARE_WITH_TIMEOUT(chats(), 1, 10000);
    const QByteArray onward = m_engine->requestsTo("/v1/chat/completions").first().header("x-tessro-request-id");
    QVERIFY2(onward.size() == 17 + relayedID.size() && onward.endsWith('~' + relayedID), onward.constData());
    const QString id = sent.arg(QString::fromLatin1(onward.left(16)));

    QFuture<HttpExchange> second = sendLater(port, otherKey, otherChat, {{"X-Tessro-Request-Id", id.toUtf8()}});
    if (status == 508) {
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
        QCOMPARE(second.result().status, 508);
        const QString message = errorMessage(second.result());
        QVERIFY2(message.startsWith(QStringLiteral("Die Anfrage \"auftrag-2024-0042-abcdef\" wird hier gerade schon "
                                                   "weitergeleitet")),
                 qPrintable(message));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(chats(), 2, 10000);  // relayed, not refused
    }
    m_engine->releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), 10000);
    QCOMPARE(first.result().status, 200);
    QCOMPARE(second.result().status, status);
}

// Eight tickets of one client on an engine that answers slowly leave a slot:
// another client's chat at the same priority is answered within its wait.
void TestTextLoopE2E::ticketsOfOneClientLeaveASlotForAnother()
{
    const quint16 port = freePort();
    TestEnv &env = m_envs.emplace_back();
    seed(env, port, engine("zurueck", "cloud", m_engine->port(), {}), m_engine->port());
    m_tessros.push_back(startTessro(env, port));
    auto held = FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "spät"}}}}})}});
    held.held = true;
    m_engine->setAnswer("POST", "/v1/chat/completions", held);

    for (int i = 0; i < 8; ++i)
        QCOMPARE(send(port, userKey, otherChat, {{"Prefer", "respond-async"}}).status, 202);
    QTRY_COMPARE_WITH_TIMEOUT(chatsAtEngine(), 7, 10000);
    const auto taken = [&] {
        const json text = textHealth(port);
        return text.value("active", 0) + text.value("waiting", 0);
    };
    QTRY_COMPARE_WITH_TIMEOUT(taken(), 8, 30000);

    m_engine->setAnswer("POST", "/v1/chat/completions",
                        FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "gleich"}}}}})}}));
    const HttpExchange answer = send(port, otherKey, otherChat, {{"X-Tessro-Max-Wait", "5"}});
    QCOMPARE(answer.status, 200);
    m_engine->releaseHeld();
}

TESSRO_TEST_MAIN(TestTextLoopE2E)
}  // namespace tst_text_loop_e2e
#include "tst_text_loop_e2e.moc"
