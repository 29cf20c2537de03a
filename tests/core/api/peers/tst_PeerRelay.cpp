#include "tst_PeerRelay.h"

#include "FloodEngine.h"
#include "TestEnv.h"
#include "core/gateway/ApiMeta.h"
#include "core/platform/InstanceMark.h"
#include "core/api/peers/PeerRelay.h"
#include "core/gateway/RouteHelpers.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include "TestPrograms.h"
#include "core/service/RequestLog.h"

namespace tst_PeerRelay {

using json = nlohmann::ordered_json;

namespace {

Engine peerEngine(const QString &base)
{
    Engine e;
    e.id = QStringLiteral("mac2");
    e.name = QStringLiteral("Mac Zwei");
    e.kind = EngineKind::tessro;
    e.baseURL = base;
    e.key = QStringLiteral("tsr_peer");
    return e;
}

Role imageRole()
{
    Role r;
    r.name = QStringLiteral("bild-fern");
    r.occasion = Occasion::image;
    r.model = QStringLiteral("flux-fern");
    return r;
}

HttpRequest post(const QByteArray &body)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/image/generate");
    request.headers.insert(QStringLiteral("host"), QStringLiteral("tessro.local:1235"));
    request.body = body;
    return request;
}

QString message(const HttpResponse &r)
{
    return QString::fromStdString(json::parse(r.body.toStdString())["error"]["message"].get<std::string>());
}

}  // namespace

void TestPeerRelay::init()
{
    m_env = std::make_unique<TestEnv>();
    m_env->seedSettings({{"output.folder", (m_env->root() + QStringLiteral("/Bilder")).toStdString()},
                         {"audio.folder", (m_env->root() + QStringLiteral("/Ton")).toStdString()}});
    m_peer = std::make_unique<FakeEngineServer>();
    QVERIFY(m_peer->listen());
    m_pieces = std::make_unique<StorePieces>();
    m_store = std::make_unique<JobStore>(m_pieces->storeOptions());
}

void TestPeerRelay::cleanup()
{
    m_store.reset();
    m_pieces.reset();
    m_peer.reset();
    m_env.reset();
}

void TestPeerRelay::hopHeaderIsRefused()
{
    HttpRequest request = post("{}");
    request.headers.insert(QStringLiteral("x-tessro-hop"), QStringLiteral("1"));
    const HttpResponse answer = QCoro::waitFor(PeerRelay::relayToPeer(request, peerEngine(m_peer->baseUrl()), imageRole(),
                                                                      QStringLiteral("app"), m_store.get(),
                                                                      QStringLiteral("Bild generieren"), m_pieces->served()));
    QCOMPARE(answer.status, 508);
    QVERIFY(m_peer->requests().isEmpty());
    QVERIFY(m_pieces->log.log().isEmpty());
}

void TestPeerRelay::backgroundJobFollowedWithEncodedId()
{
    m_peer->setAnswer("POST", "/image/generate", FakeEngineServer::Answer::jsonText(R"({"id":"a b/c","status":"queued"})", 202));
    m_peer->setAnswers("GET", "/jobs/a%20b%2Fc", {FakeEngineServer::Answer::jsonText(R"({"error":{"message":"unbekannt"}})", 404), FakeEngineServer::Answer::jsonText(R"({"status":"running"})", 500), FakeEngineServer::Answer::jsonText(R"({"status":"running"})"), FakeEngineServer::Answer::jsonText(R"({"status":"finished"})")});
    m_peer->setAnswer("GET", "/jobs/a%20b%2Fc/result", FakeEngineServer::Answer::jsonText(R"({"data":[{"url":"x"}]})"));
    RequestContext context = m_pieces->served();
    context.ticket = QUuid::createUuid();
    PeerRelay::Options options;
    options.pollIntervalMs = 5;
    const HttpResponse answer = QCoro::waitFor(PeerRelay::relayToPeer(post(R"({"prompt":"p"})"), peerEngine(m_peer->baseUrl()),
                                                                      imageRole(), QStringLiteral("app"), m_store.get(),
                                                                      QStringLiteral("Bild generieren"), context, options));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray(R"({"data":[{"url":"x"}]})"));
    const auto &first = m_peer->requests().first();
    QCOMPARE(first.header("prefer"), QByteArray("respond-async"));
    QCOMPARE(first.header("x-tessro-hop"), QByteArray("1"));
    QCOMPARE(first.header("authorization"), QByteArray("Bearer tsr_peer"));
    QCOMPARE(first.body, QByteArray(R"({"prompt":"p","model":"flux-fern"})"));
    QCOMPARE(m_peer->requests().size(), 6);  // the task, four polls, the result
    QCOMPARE(m_peer->requests().last().path, QByteArray("/jobs/a%20b%2Fc/result"));
    QCOMPARE(m_pieces->log.log().first().status, 200);
    QCOMPARE(m_pieces->log.log().first().detail, QStringLiteral("bild-fern → Mac Zwei: flux-fern"));
}

void TestPeerRelay::failedPollsInARowEndWith502()
{
    m_peer->setAnswer("POST", "/image/generate", FakeEngineServer::Answer::jsonText(R"({"id":"j1"})", 202));
    m_peer->setAnswer("GET", "/jobs/j1", FakeEngineServer::Answer::jsonText(R"({"status":"running"})", 503));
    RequestContext context = m_pieces->served();
    context.ticket = QUuid::createUuid();
    PeerRelay::Options options;
    options.pollIntervalMs = 5;
    options.toleratedFailures = 3;
    const HttpResponse answer = QCoro::waitFor(PeerRelay::relayToPeer(post("{}"), peerEngine(m_peer->baseUrl()), imageRole(),
                                                                      QStringLiteral("app"), m_store.get(),
                                                                      QStringLiteral("Bild generieren"), context, options));
    QCOMPARE(answer.status, 502);
    QCOMPARE(message(answer), QStringLiteral("Mac Zwei nicht erreichbar: Die Verbindung zum anderen Tessro ging verloren."));
    QCOMPARE(m_peer->requests().size(), 1 + 4);
    QCOMPARE(m_pieces->log.log().first().status, 502);
}

// The log line of a relay carries the request's metadata: its request id is how the
// dispatcher finds the line to store the error text of the answer.
void TestPeerRelay::switchedOffMacLoggedWithRequestMetadata()
{
    HttpRequest request = post(R"({"prompt":"p"})");
    request.headers.insert(QStringLiteral("x-tessro-request-id"), QStringLiteral("auftrag-7"));
    request.headers.insert(QStringLiteral("x-tessro-purpose"), QStringLiteral("Titelbild"));
    request.headers.insert(QStringLiteral("x-tessro-priority"), QStringLiteral("40"));
    RequestContext context = m_pieces->served();
    context.authorise(QStringLiteral("app"), ApiMeta::fromRequest(request, std::nullopt));
    const HttpResponse answer = QCoro::waitFor(PeerRelay::relayToPeer(
        request, peerEngine(QStringLiteral("http://127.0.0.1:%1").arg(freePort())), imageRole(), QStringLiteral("app"),
        m_store.get(), QStringLiteral("Bild generieren"), context));
    QCOMPARE(answer.status, 502);
    QVERIFY2(message(answer).startsWith(QStringLiteral("Mac Zwei nicht erreichbar: ")), qPrintable(message(answer)));
    QCOMPARE(m_pieces->log.log().size(), 1);
    LogEntry entry = m_pieces->log.log().first();
    QCOMPARE(entry.status, 502);
    QCOMPARE(entry.kind, QStringLiteral("Bild generieren"));
    QCOMPARE(entry.detail, QStringLiteral("bild-fern → Mac Zwei: flux-fern"));
    QCOMPARE(entry.requestID, std::optional<QString>(QStringLiteral("auftrag-7")));
    QCOMPARE(entry.purpose, std::optional<QString>(QStringLiteral("Titelbild")));
    QCOMPARE(entry.priority, std::optional<qint64>(40));
    m_pieces->log.recordErrorText(QStringLiteral("auftrag-7"), answer);
    QCOMPARE(m_pieces->log.log().first().error, std::optional<QString>(message(answer)));
}

// The other computer gets the client's metadata as sent, but the request id
// behind this Tessro's mark; while the relay lasts the id counts as relayed
// here, so the request is known if it comes back without its mark.
void TestPeerRelay::requestIdGoesOnMarkedAndCountsAsRelayed()
{
    auto held = FakeEngineServer::Answer::jsonText(R"({"data":[]})");
    held.held = true;
    m_peer->setAnswer("POST", "/image/generate", held);
    HttpRequest request = post(R"({"prompt":"p"})");
    request.headers.insert(QStringLiteral("x-tessro-request-id"), QStringLiteral("auftrag-7"));
    request.headers.insert(QStringLiteral("x-tessro-purpose"), QStringLiteral("Titelbild"));
    RequestContext context = m_pieces->served();
    context.authorise(QStringLiteral("app"), ApiMeta::fromRequest(request, std::nullopt));
    QCoro::Task<HttpResponse> relaying = PeerRelay::relayToPeer(request, peerEngine(m_peer->baseUrl()), imageRole(),
                                                                QStringLiteral("app"), m_store.get(),
                                                                QStringLiteral("Bild generieren"), context);
    QVERIFY(m_peer->waitForRequests(1));
    const auto &sent = m_peer->requests().first();
    QCOMPARE(sent.header("x-tessro-request-id"), InstanceMark::markedRequestID(QStringLiteral("auftrag-7")));
    QCOMPARE(sent.header("x-tessro-purpose"), QByteArray("Titelbild"));
    QVERIFY(m_pieces->textSlots.isRelaying(QStringLiteral("auftrag-7")));
    m_peer->releaseHeld();
    QCOMPARE(QCoro::waitFor(std::move(relaying)).status, 200);
    QVERIFY(!m_pieces->textSlots.isRelaying(QStringLiteral("auftrag-7")));
}

void TestPeerRelay::imagesWantedAsLinksAreStoredHere()
{
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\nDaten").toBase64();
    m_peer->setAnswer("POST", "/image/generate", FakeEngineServer::Answer::jsonText(R"({"data":[{"b64_json":")" + png + R"("},{"b64_json":"$$"}]})"));
    const HttpResponse answer = QCoro::waitFor(PeerRelay::relayToPeer(post(R"({"prompt":"p","response_format":"url"})"),
                                                                      peerEngine(m_peer->baseUrl()), imageRole(),
                                                                      QStringLiteral("app"), m_store.get(),
                                                                      QStringLiteral("Bild generieren"), m_pieces->served()));
    QCOMPARE(answer.status, 200);
    QVERIFY(m_peer->requests().first().body.contains(R"("response_format":"b64_json")"));
    const json body = json::parse(answer.body.toStdString());
    const QString url = QString::fromStdString(body["data"][0]["url"].get<std::string>());
    QVERIFY2(url.startsWith(QStringLiteral("http://tessro.local:1235/files/bild-fern/remote-")), qPrintable(url));
    QVERIFY(url.endsWith(QLatin1String(".png")));
    QCOMPARE(QString::fromStdString(body["data"][1].dump()), QStringLiteral(R"({"b64_json":"$$"})"));
    QFile stored(m_env->root() + QStringLiteral("/Bilder/bild-fern/") + url.section(QLatin1Char('/'), -1));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), QByteArray::fromBase64(png));
}

void TestPeerRelay::storedImageNeverReplacesAnEarlierOne()
{
    const QString folder = m_env->root() + QStringLiteral("/Bilder/bild-fern");
    QVERIFY(QDir().mkpath(folder));
    QFile earlier(folder + QStringLiteral("/remote-AAAAAAAA.png"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("frueher");
    earlier.close();
    QList<QUuid> ids{QUuid(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")),
                     QUuid(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"))};
    HttpResponse relayed = HttpResponse::json(R"({"data":[{"b64_json":"bmV1"}]})");
    const HttpResponse answer =
        PeerRelay::storeRelayedImages(relayed, post("{}"), QStringLiteral("bild-fern"), [&ids] { return ids.takeFirst(); });
    QCOMPARE(answer.body, QByteArray(R"({"data":[{"url":"http://tessro.local:1235/files/bild-fern/remote-BBBBBBBB.png"}]})"));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("frueher"));
    QFile stored(folder + QStringLiteral("/remote-BBBBBBBB.png"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), QByteArray("neu"));
}

void TestPeerRelay::downloadLinks()
{
    HttpRequest request;
    QCOMPARE(fileDownloadURL(m_env->root() + QStringLiteral("/Ton/Mein Ordner/a.wav"), request),
             QStringLiteral("http://localhost:1235/files/Mein%20Ordner/a.wav"));
    QCOMPARE(fileDownloadURL(QStringLiteral("/anderswo/b.png"), request), QStringLiteral("http://localhost:1235/files/b.png"));
}

// Only what a result can be is handed on: a page of the other computer would be
// served from this service's own address.
void TestPeerRelay::answersHandedOnByType_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("JSON") << 200 << QByteArray("application/json") << true;
    QTest::newRow("JSON error") << 400 << QByteArray("application/json; charset=utf-8") << true;
    QTest::newRow("picture") << 200 << QByteArray("image/png") << true;
    QTest::newRow("sound") << 200 << QByteArray("audio/mpeg") << true;
    QTest::newRow("transcript") << 200 << QByteArray("text/plain; charset=utf-8") << true;
    QTest::newRow("HTML") << 200 << QByteArray("text/html") << false;
    QTest::newRow("HTML error page") << 500 << QByteArray("text/html; charset=utf-8") << false;
    QTest::newRow("SVG") << 200 << QByteArray("image/svg+xml") << false;
    QTest::newRow("script") << 200 << QByteArray("application/javascript") << false;
}

void TestPeerRelay::answersHandedOnByType()
{
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(bool, handedOn);
    m_peer->setAnswer("POST", "/image/generate", FakeEngineServer::Answer::text(status, "<script>alert(1)</script>", type));
    const HttpResponse answer = QCoro::waitFor(PeerRelay::relayToPeer(post("{}"), peerEngine(m_peer->baseUrl()), imageRole(),
                                                                      QStringLiteral("app"), m_store.get(),
                                                                      QStringLiteral("Bild generieren"), m_pieces->served()));
    if (handedOn) {
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.contentType, QString::fromLatin1(type));
        QCOMPARE(answer.body, QByteArray("<script>alert(1)</script>"));
        return;
    }
    QCOMPARE(answer.status, 502);
    QCOMPARE(answer.contentType, QStringLiteral("application/json"));
    QCOMPARE(message(answer), QStringLiteral("Mac Zwei antwortete im Format „%1“. Weitergegeben werden nur JSON, "
                                             "Ereignisströme, Text, Bilder und Ton.").arg(QString::fromLatin1(type)));
    QCOMPARE(m_pieces->log.log().first().status, 502);
}

// A redirect would take the other computer's key to another address and hand
// that host's answer back as a result.
void TestPeerRelay::redirectIsNotFollowed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("background");
    QTest::newRow("302") << 302 << false;
    QTest::newRow("307 keeps the method") << 307 << false;
    QTest::newRow("308 for a background job's result") << 308 << true;
}

void TestPeerRelay::redirectIsNotFollowed()
{
    QFETCH(int, status);
    QFETCH(bool, background);
    FakeEngineServer elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.setFallback(FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", "ZnJlbWQ="}}})}}));
    FakeEngineServer::Answer redirect = FakeEngineServer::Answer::text(status, "", "text/plain");
    redirect.headers = {{"Location", (elsewhere.baseUrl() + QStringLiteral("/image/generate")).toUtf8()}};
    RequestContext context = m_pieces->served();
    PeerRelay::Options options;
    options.pollIntervalMs = 5;
    if (background) {
        context.ticket = QUuid::createUuid();
        m_peer->setAnswer("POST", "/image/generate", FakeEngineServer::Answer::jsonText(R"({"id":"j1"})", 202));
        m_peer->setAnswer("GET", "/jobs/j1", FakeEngineServer::Answer::jsonText(R"({"status":"finished"})"));
        m_peer->setAnswer("GET", "/jobs/j1/result", redirect);
    } else {
        m_peer->setAnswer("POST", "/image/generate", redirect);
    }
    const HttpResponse answer = QCoro::waitFor(PeerRelay::relayToPeer(post("{}"), peerEngine(m_peer->baseUrl()), imageRole(),
                                                                      QStringLiteral("app"), m_store.get(),
                                                                      QStringLiteral("Bild generieren"), context, options));
    QCOMPARE(answer.status, 502);
    QCOMPARE(message(answer), QStringLiteral("Mac Zwei leitet auf eine andere Adresse um (%1). Tessro folgt solchen "
                                             "Umleitungen nicht – die eingetragene Adresse prüfen.").arg(status));
    QVERIFY(elsewhere.requests().isEmpty());
    QCOMPARE(m_pieces->log.log().first().status, 502);
}

// An endless picture is read no further than 64 MiB: the client gets a 502,
// not the bytes.
void TestPeerRelay::endlessAnswerIsCutAt64MiB()
{
    FloodEngine flood("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n", QByteArray(1 << 20, 'x'));
    const HttpResponse answer = QCoro::waitFor(PeerRelay::relayToPeer(post("{}"), peerEngine(flood.baseURL()), imageRole(),
                                                                      QStringLiteral("app"), m_store.get(),
                                                                      QStringLiteral("Bild generieren"), m_pieces->served()));
    QCOMPARE(answer.status, 502);
    QCOMPARE(message(answer), QStringLiteral("Mac Zwei: Die Antwort ist größer als 64 MiB."));
    QTRY_VERIFY(flood.closed());
    QVERIFY2(flood.sent() < PeerRelay::maxAnswerBytes + 16 * (1 << 20), QByteArray::number(flood.sent()).constData());
    QCOMPARE(m_pieces->log.log().first().status, 502);
}

TESSRO_TEST_MAIN(TestPeerRelay)
} // namespace tst_PeerRelay
