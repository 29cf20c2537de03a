#include "TessroProcess.h"
#include "TestEnv.h"
#include "WaitForIdle.h"
#include "core/net/BodyShare.h"
#include "core/net/ClientPresence.h"
#include "core/net/ClientShares.h"
#include "core/net/HttpConnection.h"
#include "core/net/HttpIo.h"
#include "core/net/HttpServer.h"
#include "core/net/StreamWriter.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include "TestPrograms.h"

namespace tst_httpserver {

using namespace std::chrono_literals;

namespace {

// What the handler and the stream producers saw, read by the test.
struct Record {
    QList<HttpRequest> requests;
    bool allOnMainThread = true;
    QList<bool> writes;
    bool writeAfterGone = true;
    bool closedAfterGone = false;
    int closedSignals = 0;
    bool producerDone = false;
    bool presenceGone = false;
    qint64 streamed = 0;  // bytes a bulk stream's producer got rid of
    std::shared_ptr<void> keptBody;  // a body share held past the answer, as a ticket holds it
    std::function<void(qint64)> pass;  // moves the server's manual clock on and checks its deadlines
    int handled = 0;  // handlers that reached their end
    QStringList refused;  // what the server told of its own refusals: "<status> <method> <path>"
};
using RecordPtr = std::shared_ptr<Record>;

QCoro::Task<void> produceTwoChunks(RecordPtr record, std::shared_ptr<StreamWriter> writer)
{
    record->writes << co_await writer->write("hello");
    record->writes << co_await writer->write(QByteArray());
    record->writes << co_await writer->write("abcdefghijklmnopqrstuvwxyz");
    record->producerDone = true;
}

// Holds this thread's sends (as an engine read does) until a later turn of
// the loop, and writes its parts and ends meanwhile.
QCoro::Task<void> produceWhileHeld(RecordPtr record, std::shared_ptr<StreamWriter> writer)
{
    HttpConnection::holdSends();
    QTimer::singleShot(0, [] { HttpConnection::releaseSends(); });
    record->writes << co_await writer->write("hello");
    record->writes << co_await writer->write("world");
    record->producerDone = true;
}

QCoro::Task<void> produceUntilGone(RecordPtr record, std::shared_ptr<StreamWriter> writer)
{
    QObject::connect(writer.get(), &StreamWriter::closed, writer.get(), [record] { ++record->closedSignals; });
    record->writes << co_await writer->write("first");
    for (int i = 0; i < 500; ++i) {
        const bool ok = co_await writer->write(QByteArray(1024, 'm'));
        if (!ok)
            break;
        co_await QCoro::sleepFor(10ms);
    }
    record->closedAfterGone = writer->isClosed();
    record->writeAfterGone = co_await writer->write("late");
    record->producerDone = true;
}

// 400 ms of the server's clock before each chunk.
QCoro::Task<void> produceSlowly(RecordPtr record, std::shared_ptr<StreamWriter> writer)
{
    for (int i = 0; i < 3; ++i) {
        co_await QCoro::sleepFor(5ms);
        record->pass(400);
        record->writes << co_await writer->write(QByteArray::number(i));
    }
    record->producerDone = true;
}

// 64 MiB in 64 KiB chunks, as fast as the peer takes them.
QCoro::Task<void> produceBulk(RecordPtr record, std::shared_ptr<StreamWriter> writer)
{
    const QByteArray chunk(64 * 1024, 's');
    while (record->streamed < 64LL * 1024 * 1024 && co_await writer->write(chunk))
        record->streamed += chunk.size();
    record->producerDone = true;
}

QCoro::Task<HttpResponse> handle(RecordPtr record, HttpRequest request)
{
    record->allOnMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
    record->requests << request;
    HttpResponse response;
    response.contentType = QStringLiteral("text/plain");
    if (request.path == QLatin1String("/stream"))
        response.stream = std::bind_front(&produceTwoChunks, record);
    else if (request.path == QLatin1String("/held"))
        response.stream = std::bind_front(&produceWhileHeld, record);
    else if (request.path == QLatin1String("/heldplain")) {
        HttpConnection::holdSends();
        QTimer::singleShot(0, [] { HttpConnection::releaseSends(); });
    } else if (request.path == QLatin1String("/gone"))
        response.stream = std::bind_front(&produceUntilGone, record);
    else if (request.path == QLatin1String("/slow"))
        response.stream = std::bind_front(&produceSlowly, record);
    else if (request.path == QLatin1String("/bulk"))
        response.stream = std::bind_front(&produceBulk, record);
    else if (request.path == QLatin1String("/late"))
        co_await QCoro::sleepFor(300ms);
    else if (request.path == QLatin1String("/keep") && request.presence)
        record->keptBody = request.presence->bodyShare();
    else if (request.path == QLatin1String("/wait")) {
        // Waits on the client's behalf until it goes (or 5 s pass).
        for (int i = 0; i < 500 && request.presence && !request.presence->isGone(); ++i)
            co_await QCoro::sleepFor(10ms);
        record->presenceGone = request.presence && request.presence->isGone();
    }
    ++record->handled;
    if (request.path == QLatin1String("/late"))
        response.body = "late";
    else if (request.path == QLatin1String("/size"))
        response.body = QByteArray::number(request.body.size());
    else if (request.path == QLatin1String("/heldplain"))
        response.body = "plain";
    else
        response.body = request.body;
    co_return response;
}

// Runs a blocking client off the main thread while the main thread keeps
// serving the handler.
template<typename F>
auto offMain(F function)
{
    auto future = QtConcurrent::run(clientThreads(), function);
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

HttpExchange exchange(quint16 port, const QByteArray &request)
{
    return offMain([=] { return httpRaw(port, request, 10000); });
}

struct Talk {
    QByteArray received;
    bool closedByServer = false;
    qint64 elapsedMs = 0;  // from the last sent byte until the server closed
};

// Sends pieces with pauses (ms before each piece), optionally ends sending,
// and reads until the server closes or `readMs` pass.
Talk talk(quint16 port, const QList<QPair<int, QByteArray>> &pieces, bool endSending, int readMs = 5000)
{
    return offMain([=] {
        Talk result;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(3000))
            return result;
        for (const auto &[pause, bytes] : pieces) {
            QThread::msleep(pause);
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            socket.write(bytes);
            socket.waitForBytesWritten(3000);
        }
        if (endSending)
            ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < readMs) {
            socket.waitForReadyRead(20);
            result.received += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState) {
                result.closedByServer = true;
                break;
            }
        }
        result.elapsedMs = timer.elapsed();
        return result;
    });
}

// Writes from this thread and lets the server on the same loop read it
// (loopback hands the bytes over within the write).
void sendNow(QTcpSocket &socket, const QByteArray &bytes)
{
    socket.write(bytes);
    socket.flush();
    QCoreApplication::processEvents();
}

bool connectNow(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(3000);
    QCoreApplication::processEvents();  // accepted
    return connected;
}

} // namespace

class TestHttpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void answersOnTheMainThreadAndCloses();
    void headAndBodyInPiecesWithFollowingBytesIgnored();
    void peerEndingEarlyGetsNoAnswer_data();
    void peerEndingEarlyGetsNoAnswer();
    void peerEndingAfterTheRequestGetsTheAnswer_data();
    void peerEndingAfterTheRequestGetsTheAnswer();
    void oneContinueWhileTheBodyIsPending();
    void badLengthsAre400_data();
    void badLengthsAre400();
    void tooLargeIsAnsweredWhileThePeerStillSends();
    void largeBodyArrivesWhole();
    void streamSendsChunksAndTheEnd();
    void heldSendsLeaveWhenTheHoldEnds_data();
    void heldSendsLeaveWhenTheHoldEnds();
    void writesFailOnceThePeerIsGone();
    void answersForVanishedPeersOrServersAreDropped();
    void retiredServerAnswersWhatItTookThenGoes();
    void atTheCapTheOldestUnfinishedMakesRoom();
    void atTheCapHeadsGoFirstAndKnownBodiesStay();
    void atTheCapTheLargestShareGivesWay();
    void atTheCapANewcomerHasItsGrace();
    void atTheCapAHeadInItsSocketIsReadFirst();
    void clientsAtAShareOfOnePlaceRefuseTheNext();
    void slowHeadsAndSlowBodiesAreCut();
    void slowlorisBeyondTheCapLeavesRoom();
    void oversizedHeadIs431();
    void ownRefusalsAreToldOnce_data();
    void ownRefusalsAreToldOnce();
    void bodiesBeyondTheBudgetAre503();
    void derivedMemoryStaysWithinTheBudget();
    void clientClosingWhileWaitingIsReported();
    void silentRequestsTimeOut();
    void slowSteadyUploadIsNotCut();
    void longStreamIsNotCut();
    void answerNobodyReadsIsCut();
    void slowUploadAndStalledStreamLeaveOthersServed();
    void clientNames_data();
    void clientNames();
    void startErrors();
    void bonjourFailureLeavesTheServerServing();

private:
    HttpServer *startServer(int idleTimeoutMs = 60000, int maxConnections = 512,
                            const std::function<void(HttpServer &)> &tune = {});
    // Moves the server's manual clock on and lets it act on its deadlines.
    void pass(qint64 ms);

    std::unique_ptr<TestEnv> m_env;
    RecordPtr m_record;
    std::unique_ptr<HttpServer> m_server;
    std::shared_ptr<ManualHttpClock> m_clock;
    quint16 m_port = 0;
};

void TestHttpServer::init()
{
    m_env = std::make_unique<TestEnv>();
    m_record = std::make_shared<Record>();
    m_clock = std::make_shared<ManualHttpClock>();
    m_record->pass = [this](qint64 ms) { pass(ms); };
}

void TestHttpServer::pass(qint64 ms)
{
    m_clock->advance(ms);
    m_server->checkDeadlines();
    QCoreApplication::processEvents();  // a close reaches the peer
}

void TestHttpServer::cleanup()
{
    m_server.reset();
    m_env.reset();
}

HttpServer *TestHttpServer::startServer(int idleTimeoutMs, int maxConnections,
                                        const std::function<void(HttpServer &)> &tune)
{
    m_server = std::make_unique<HttpServer>(std::bind_front(&handle, m_record));
    m_server->idleTimeoutMs = idleTimeoutMs;
    m_server->maxConnections = maxConnections;
    if (tune)
        tune(*m_server);
    m_port = freePort();
    const auto error = m_server->start(m_port, true, std::nullopt);
    if (error)
        qWarning() << "start failed:" << *error;
    return error ? nullptr : m_server.get();
}

void TestHttpServer::answersOnTheMainThreadAndCloses()
{
    QVERIFY(startServer());
    const HttpExchange ex =
        exchange(m_port, "POST /echo?x=1 HTTP/1.1\r\nHost: a\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi");
    QCOMPARE(ex.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(ex.raw.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n"));
    QVERIFY(ex.raw.endsWith("\r\n\r\nhi"));
    QCOMPARE(m_record->requests.size(), 1);
    const HttpRequest &r = m_record->requests.first();
    QCOMPARE(r.method, QStringLiteral("POST"));
    QCOMPARE(r.path, QStringLiteral("/echo"));
    QCOMPARE(r.header(QStringLiteral("content-type")), QStringLiteral("text/plain"));
    QCOMPARE(r.client, QStringLiteral("lokal"));
    QVERIFY(m_record->allOnMainThread);
}

void TestHttpServer::headAndBodyInPiecesWithFollowingBytesIgnored()
{
    QVERIFY(startServer());
    const Talk t = talk(m_port,
                        {{0, "POST /a HTTP/1.1\r\nHost: h\r\nContent-"}, {50, "Length: 5\r\n"}, {50, "\r\nhel"},
                         {50, "loGET /second HTTP/1.1\r\nHost: h\r\n\r\n"}},
                        false);
    QVERIFY(t.closedByServer);
    const HttpExchange ex = parseHttpAnswer(t.received);
    QCOMPARE(ex.status, 200);
    QCOMPARE(ex.body, QByteArray("hello"));
    QCOMPARE(m_record->requests.size(), 1);
}

void TestHttpServer::peerEndingEarlyGetsNoAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("head incomplete") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n");
    QTest::newRow("body incomplete") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nabc");
    QTest::newRow("chunks incomplete") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
}

void TestHttpServer::peerEndingEarlyGetsNoAnswer()
{
    QFETCH(QByteArray, request);
    QVERIFY(startServer());
    const Talk t = talk(m_port, {{0, request}}, true);
    QVERIFY(t.closedByServer);
    QCOMPARE(t.received, QByteArray());
    QVERIFY(m_record->requests.isEmpty());
}

void TestHttpServer::peerEndingAfterTheRequestGetsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("plain") << QByteArray("POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi") << QByteArray("hi");
    QTest::newRow("late plain") << QByteArray("GET /late HTTP/1.1\r\nHost: h\r\n\r\n") << QByteArray("late");
    QTest::newRow("stream") << QByteArray("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n")
                            << QByteArray("helloabcdefghijklmnopqrstuvwxyz");
}

void TestHttpServer::peerEndingAfterTheRequestGetsTheAnswer()
{
    // A peer may end its sending side once the request is out.
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, body);
    QVERIFY(startServer());
    const Talk t = talk(m_port, {{0, request}}, true);
    QVERIFY(t.closedByServer);
    const HttpExchange ex = parseHttpAnswer(t.received);
    QCOMPARE(ex.status, 200);
    QCOMPARE(ex.body, body);
}

void TestHttpServer::oneContinueWhileTheBodyIsPending()
{
    QVERIFY(startServer());
    const QByteArray head = "POST /size HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n";
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";

    Talk t = talk(m_port, {{0, head}, {100, "abc"}, {50, "de"}, {50, "fghij"}}, false);
    QVERIFY(t.received.startsWith(interim + "HTTP/1.1 200 OK\r\n"));
    QCOMPARE(t.received.count(interim), 1);
    QCOMPARE(parseHttpAnswer(t.received).body, QByteArray("10"));

    t = talk(m_port, {{0, head + "0123456789"}}, false);
    QVERIFY(t.received.startsWith("HTTP/1.1 200 OK\r\n"));
}

void TestHttpServer::badLengthsAre400_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n");
    QTest::newRow("length not a number") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: ten\r\n\r\n");
    QTest::newRow("negative chunk") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n-a\r\n");
    QTest::newRow("chunk size garbage") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5g\r\n");
}

void TestHttpServer::badLengthsAre400()
{
    QFETCH(QByteArray, request);
    QVERIFY(startServer());
    const HttpExchange ex = exchange(m_port, request);
    QCOMPARE(ex.statusLine, QByteArray("HTTP/1.1 400 Bad Request"));
    QCOMPARE(ex.header("Connection"), QByteArray("close"));
    QCOMPARE(ex.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(ex.body, QByteArray(R"({"error":{"message":"Die Laenge der Anfrage ist ungueltig.","type":"tessro_error"}})"));
    QVERIFY(m_record->requests.isEmpty());
}

void TestHttpServer::tooLargeIsAnsweredWhileThePeerStillSends()
{
    QVERIFY(startServer());
    // The length alone decides; the peer goes on sending for a while and
    // must still read the answer rather than a reset.
    QList<QPair<int, QByteArray>> pieces = {
        {0, "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(HttpServer::maxBodyBytes) + "\r\n\r\n"}};
    for (int i = 0; i < 16; ++i)
        pieces.append({0, QByteArray(65536, 'x')});
    const Talk t = talk(m_port, pieces, true);
    QVERIFY(t.closedByServer);
    const HttpExchange ex = parseHttpAnswer(t.received);
    QCOMPARE(ex.statusLine, QByteArray("HTTP/1.1 413 Payload Too Large"));
    QCOMPARE(ex.body, QByteArray(R"({"error":{"message":"Die Anfrage ist zu gross.","type":"tessro_error"}})"));
    QVERIFY(m_record->requests.isEmpty());
}

void TestHttpServer::largeBodyArrivesWhole()
{
    QVERIFY(startServer());
    const QByteArray body(HttpServer::maxBodyBytes / 4, 'b');
    const HttpExchange ex = exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(body.size())
                                                 + "\r\n\r\n" + body);
    QCOMPARE(ex.status, 200);
    QCOMPARE(ex.body, QByteArray::number(body.size()));
    QCOMPARE(m_record->requests.first().body, body);
}

void TestHttpServer::streamSendsChunksAndTheEnd()
{
    QVERIFY(startServer());
    const HttpExchange ex = exchange(m_port, "GET /stream HTTP/1.1\r\nHost: h\r\n\r\n");
    QCOMPARE(ex.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(ex.header("Transfer-Encoding"), QByteArray("chunked"));
    QCOMPARE(ex.header("Cache-Control"), QByteArray("no-cache"));
    QVERIFY(ex.raw.endsWith("\r\n\r\n5\r\nhello\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n"));
    QCOMPARE(m_record->writes, QList<bool>({true, true, true}));
}

// What is written while sends are held (parts count as sent) leaves when the
// hold ends, whole and in order, and the connection ends after it.
void TestHttpServer::heldSendsLeaveWhenTheHoldEnds_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<QList<bool>>("writes");
    QTest::newRow("stream") << QByteArray("/held") << QByteArray("\r\n\r\n5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n")
                            << QList<bool>({true, true});
    QTest::newRow("plain") << QByteArray("/heldplain") << QByteArray("\r\n\r\nplain") << QList<bool>();
}

void TestHttpServer::heldSendsLeaveWhenTheHoldEnds()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, ending);
    QFETCH(QList<bool>, writes);
    QVERIFY(startServer());
    const HttpExchange ex = exchange(m_port, "GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
    QCOMPARE(ex.status, 200);
    QVERIFY2(ex.raw.endsWith(ending), ex.raw.constData());
    QCOMPARE(m_record->writes, writes);
}

void TestHttpServer::writesFailOnceThePeerIsGone()
{
    QVERIFY(startServer());
    const QByteArray received = offMain([port = m_port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
        socket.write("GET /gone HTTP/1.1\r\nHost: h\r\n\r\n");
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        while (!bytes.contains("5\r\nfirst\r\n") && timer.elapsed() < 5000) {
            socket.waitForReadyRead(20);
            bytes += socket.readAll();
        }
        socket.abort();
        return bytes;
    });
    QVERIFY(received.contains("5\r\nfirst\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(m_record->producerDone, 10000);
    QCOMPARE(m_record->writes, QList<bool>({true}));
    QVERIFY(m_record->closedAfterGone);
    QCOMPARE(m_record->writeAfterGone, false);
    QCOMPARE(m_record->closedSignals, 1);
}

void TestHttpServer::retiredServerAnswersWhatItTookThenGoes()
{
    QVERIFY(startServer());
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(peer.waitForConnected(3000));
    peer.write("GET /late HTTP/1.1\r\nHost: h\r\n\r\n");
    QVERIFY(peer.waitForBytesWritten(3000));
    QTRY_COMPARE(m_record->requests.size(), 1);

    HttpServer *server = m_server.release();  // it deletes itself now
    QSignalSpy gone(server, &QObject::destroyed);
    server->retire();
    QCOMPARE(exchange(m_port, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").status, 0);  // no longer listening
    QCOMPARE(gone.count(), 0);  // the request it took is still being answered
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += peer.readAll()).endsWith("\r\n\r\nlate"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 3000);

    // Without connections it goes at once.
    QVERIFY(startServer());
    server = m_server.release();
    QSignalSpy idleGone(server, &QObject::destroyed);
    server->retire();
    QVERIFY(idleGone.wait(3000));
}

void TestHttpServer::answersForVanishedPeersOrServersAreDropped()
{
    QVERIFY(startServer());
    // The peer leaves while the handler still works.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(peer.waitForConnected(3000));
    peer.write("GET /late HTTP/1.1\r\nHost: h\r\n\r\n");
    QVERIFY(peer.waitForBytesWritten(3000));
    QTRY_COMPARE(m_record->requests.size(), 1);
    peer.abort();
    QTRY_COMPARE(m_record->handled, 1);
    QCOMPARE(exchange(m_port, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);

    // The server goes while the handler still works.
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(other.waitForConnected(3000));
    other.write("GET /late HTTP/1.1\r\nHost: h\r\n\r\n");
    QVERIFY(other.waitForBytesWritten(3000));
    QTRY_COMPARE(m_record->requests.size(), 3);
    m_server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(other.state(), QAbstractSocket::UnconnectedState, 3000);
    QTRY_COMPARE(m_record->handled, 3);  // the handler ends with nobody to answer
    QCOMPARE(other.readAll(), QByteArray());
}

void TestHttpServer::atTheCapTheOldestUnfinishedMakesRoom()
{
    QVERIFY(startServer(60000, 2));
    QTcpSocket first, second;
    for (QTcpSocket *s : {&first, &second}) {
        s->connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(s->waitForConnected(3000));
        s->write("GET /held HTTP/1.1\r\nHost: h\r\n");
        QVERIFY(s->waitForBytesWritten(3000));
        QCoreApplication::processEvents();  // accepted in this order
    }
    // A new request is always read: the oldest unfinished connection goes.
    const HttpExchange ex = exchange(m_port, "GET /new HTTP/1.1\r\nHost: h\r\n\r\n");
    QCOMPARE(ex.status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(first.readAll(), QByteArray());
    QCOMPARE(second.state(), QAbstractSocket::ConnectedState);
    second.write("\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QAbstractSocket::UnconnectedState, 3000);
    QVERIFY(second.readAll().startsWith("HTTP/1.1 200 OK"));
}

// At the cap, a connection whose head has not come within its grace goes
// before an older one whose body is arriving, a body from an unknown client
// before a known client's, and a known client's body is never cut: with
// nothing else left, the new connection is. (Three known clients, each
// within its share.)
void TestHttpServer::atTheCapHeadsGoFirstAndKnownBodiesStay()
{
    QVERIFY(startServer(60000, 3, [this](HttpServer &server) {
        server.clock = m_clock;
        server.headClient = [](const HttpRequest &head) -> std::optional<QString> {
            const QString key = head.header("authorization");
            return key.startsWith(u"Bearer gut") ? std::optional<QString>(key) : std::nullopt;
        };
    }));
    int clients = 0;
    const auto known = [&clients] {
        return "POST /size HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer gut" + QByteArray::number(++clients)
               + "\r\nContent-Length: 10\r\n\r\n12345";
    };
    const QByteArray unknown = "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n12345";
    const QByteArray headOnly = "GET /size HTTP/1.1\r\nHost: h\r\n";
    const QByteArray plain = "GET /size HTTP/1.1\r\nHost: h\r\n\r\n";
    auto open = [this](QTcpSocket &socket, const QByteArray &bytes) {
        QVERIFY(connectNow(socket, m_port));
        sendNow(socket, bytes);
    };
    auto cut = [](QTcpSocket &socket) {
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(socket.readAll(), QByteArray());
    };

    QTcpSocket first, second, heads[2];
    open(first, known());
    open(second, unknown);
    for (QTcpSocket &head : heads) {
        open(head, headOnly);
        pass(HttpIo::headGraceMs);
        QCOMPARE(exchange(m_port, plain).status, 200);
        cut(head);  // the youngest, but its head is late
    }
    QCOMPARE(second.state(), QAbstractSocket::ConnectedState);

    QTcpSocket third;
    open(third, known());
    QCOMPARE(exchange(m_port, plain).status, 200);
    cut(second);
    QTcpSocket fourth;
    open(fourth, known());
    // Only known bodies are arriving now: the newcomer is closed unread.
    QCOMPARE(exchange(m_port, plain).status, 0);
    for (QTcpSocket *socket : {&first, &third, &fourth}) {
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
        sendNow(*socket, "67890");
        QTRY_VERIFY_WITH_TIMEOUT(socket->state() == QAbstractSocket::UnconnectedState, 3000);
        QVERIFY(socket->readAll().startsWith("HTTP/1.1 200 OK"));
    }
}

// Loopback addresses of their own: at the cap the address that holds the
// most places gives one up, though another's connection is older; an address
// at its share makes room among its own, though the table has room.
void TestHttpServer::atTheCapTheLargestShareGivesWay()
{
    QVERIFY(startServer(60000, 4, [](HttpServer &server) { server.maxConnectionsPerAddress = 2; }));
    auto open = [this](QTcpSocket &socket, const char *from) {
        QVERIFY(socket.bind(QHostAddress(QString::fromLatin1(from))));
        QVERIFY(connectNow(socket, m_port));
        sendNow(socket, "GET /size HTTP/1.1\r\nHost: h\r\n");
    };
    auto answered = [](QTcpSocket &socket) {
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        sendNow(socket, "\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 3000);
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 200 OK"));
    };
    QTcpSocket oldest, crowd[2], other, newcomer;
    open(oldest, "127.0.0.2");
    for (QTcpSocket &socket : crowd)
        open(socket, "127.0.0.3");
    open(other, "127.0.0.5");
    open(newcomer, "127.0.0.4");
    QTRY_COMPARE_WITH_TIMEOUT(crowd[0].state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(crowd[0].readAll(), QByteArray());
    answered(newcomer);
    answered(other);

    QTcpSocket again, more;
    open(again, "127.0.0.3");
    open(more, "127.0.0.3");  // a third from it, with a place free in the table
    QTRY_COMPARE_WITH_TIMEOUT(crowd[1].state(), QAbstractSocket::UnconnectedState, 3000);
    for (QTcpSocket *socket : {&oldest, &again, &more})
        answered(*socket);
}

// A connection whose head is on its way is not one that sends nothing: at
// the cap, within a short grace of its accept, it goes only after bodies of
// unknown clients and answers nobody reads, and its head, once in, is
// answered. A head that has not come within the grace goes first again.
// (Each connection from an address of its own, holding no more than an
// eighth of the table.)
void TestHttpServer::atTheCapANewcomerHasItsGrace()
{
    QVERIFY(startServer(60000, 8, [this](HttpServer &server) { server.clock = m_clock; }));
    auto open = [this](QTcpSocket &socket, const QString &from, const QByteArray &bytes) {
        QVERIFY(socket.bind(QHostAddress(from)));
        QVERIFY(connectNow(socket, m_port));
        if (!bytes.isEmpty())
            sendNow(socket, bytes);
    };
    auto ask = [this](const char *from) {
        return offMain([port = m_port, from] {
            QTcpSocket socket;
            socket.bind(QHostAddress(QString::fromLatin1(from)));
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(3000))
                return QByteArray();
            socket.write("GET /size HTTP/1.1\r\nHost: h\r\n\r\n");
            socket.waitForBytesWritten(3000);
            while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000)) {
            }
            return socket.readAll();
        });
    };
    const QByteArray unknownBody = "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n12345";
    QTcpSocket bodies[7], newcomer;
    for (int i = 0; i < 7; ++i)
        open(bodies[i], QStringLiteral("127.0.1.%1").arg(i + 1), unknownBody);
    pass(5000);
    open(newcomer, QStringLiteral("127.0.0.2"), {});  // the table is full now
    QVERIFY(ask("127.0.0.3").startsWith("HTTP/1.1 200 OK"));
    QTRY_COMPARE_WITH_TIMEOUT(bodies[0].state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(newcomer.state(), QAbstractSocket::ConnectedState);
    sendNow(newcomer, "GET /size HTTP/1.1\r\nHost: h\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(newcomer.state() == QAbstractSocket::UnconnectedState, 3000);
    QVERIFY(newcomer.readAll().startsWith("HTTP/1.1 200 OK"));

    // Past its grace, a silent newcomer goes before the bodies.
    QTcpSocket silent, more;
    open(silent, QStringLiteral("127.0.0.4"), "GET /size HTTP/1.1\r\n");
    open(more, QStringLiteral("127.0.1.8"), unknownBody);  // full again
    pass(HttpIo::headGraceMs);
    QVERIFY(ask("127.0.0.5").startsWith("HTTP/1.1 200 OK"));
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(silent.readAll(), QByteArray());
    for (int i = 1; i < 7; ++i)
        QCOMPARE(bodies[i].state(), QAbstractSocket::ConnectedState);
    QCOMPARE(more.state(), QAbstractSocket::ConnectedState);
}

// A head that is in its socket when a newcomer needs its place is read
// before the connection is taken for one without a head: both are answered.
void TestHttpServer::atTheCapAHeadInItsSocketIsReadFirst()
{
    QVERIFY(startServer(60000, 1, [this](HttpServer &server) { server.clock = m_clock; }));
    QTcpSocket first;
    QVERIFY(connectNow(first, m_port));
    sendNow(first, "GET /size HTTP/1.1\r\nHost: h\r\n");
    pass(HttpIo::headGraceMs);  // long silent: the first to go
    // The newcomer is in the listener's queue, then the rest of the first
    // head reaches its socket; the server learns of both in one pass.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    const QByteArray ask = "GET /size HTTP/1.1\r\nHost: h\r\n\r\n";
    QCOMPARE(::send(fd, ask.constData(), size_t(ask.size()), 0), ssize_t(ask.size()));
    first.write("\r\n");
    QVERIFY(first.flush());
    QTRY_VERIFY_WITH_TIMEOUT(first.state() == QAbstractSocket::UnconnectedState, 3000);
    QVERIFY(first.readAll().startsWith("HTTP/1.1 200 OK"));
    const timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char answer[16] = {};
    QCOMPARE(::recv(fd, answer, 15, MSG_WAITALL), ssize_t(15));
    QCOMPARE(QByteArray(answer), QByteArray("HTTP/1.1 200 OK"));
}

// Where every peer counts as a client of its own (a shared key, or requests
// without a key), the places of known clients may be taken one place each:
// a further client's head finds none above its share to give way and is
// refused with the 503 of its share, and the server goes on serving.
void TestHttpServer::clientsAtAShareOfOnePlaceRefuseTheNext()
{
    QVERIFY(startServer(60000, 8, [](HttpServer &server) {
        server.headClient = [](const HttpRequest &head) -> std::optional<QString> {
            const QString client = head.header("authorization");
            return client.isEmpty() ? std::nullopt : std::optional<QString>(client);
        };
    }));
    const int places = ClientShares::placesFor(8, m_server->maxConnectionsPerAddress);
    const auto body = [](int client) {
        return "POST /size HTTP/1.1\r\nHost: h\r\nAuthorization: " + QByteArray::number(client)
               + "\r\nContent-Length: 10\r\n\r\n12345";
    };
    std::vector<std::unique_ptr<QTcpSocket>> bodies;
    for (int i = 0; i <= places; ++i) {
        bodies.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(bodies.back()->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(i + 1))));
        QVERIFY(connectNow(*bodies.back(), m_port));
        sendNow(*bodies.back(), body(i));
    }
    QTcpSocket &last = *bodies.back();
    QTRY_VERIFY_WITH_TIMEOUT(last.bytesAvailable() > 0 || last.state() != QAbstractSocket::ConnectedState, 3000);
    const HttpExchange refused = parseHttpAnswer(last.readAll());
    QCOMPARE(refused.status, 503);
    QCOMPARE(errorMessageFromJSON(refused.body).value_or(QString()), HttpIo::clientShareText());
    QCOMPARE(exchange(m_port, "GET /size HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);
    for (int i = 0; i < places; ++i)
        QCOMPARE(bodies[size_t(i)]->state(), QAbstractSocket::ConnectedState);
}

void TestHttpServer::slowHeadsAndSlowBodiesAreCut()
{
    QVERIFY(startServer(60000, 512, [this](HttpServer &server) {
        server.clock = m_clock;
        server.headTimeoutMs = 600;
        server.bodyGraceMs = 300;
        server.minBodyBytesPerSecond = 100;
    }));
    // A head complete just within its time is answered …
    QTcpSocket inTime;
    QVERIFY(connectNow(inTime, m_port));
    sendNow(inTime, "GET /size HTTP/1.1\r\nHost: h\r\n");
    pass(590);
    QCOMPARE(inTime.state(), QAbstractSocket::ConnectedState);
    sendNow(inTime, "\r\n");
    QTRY_COMPARE(inTime.peek(12), QByteArray("HTTP/1.1 200"));

    // … while a byte every 100 ms keeps a connection from being idle, not its head from being late.
    QTcpSocket head;
    QVERIFY(connectNow(head, m_port));
    sendNow(head, "GET / HTTP/1.1\r\nHost: h\r\n");
    for (int i = 0; i < 6; ++i) {
        pass(100);
        sendNow(head, "X");
    }
    pass(0);
    QTRY_COMPARE(head.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(head.readAll(), QByteArray());

    // A body far below its rate after the grace time: closed, nothing answered.
    QTcpSocket body;
    QVERIFY(connectNow(body, m_port));
    sendNow(body, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n");
    for (int i = 0; i < 3; ++i) {
        pass(100);
        sendNow(body, "b");
    }
    QCOMPARE(body.state(), QAbstractSocket::ConnectedState);  // within the grace
    pass(100);
    QTRY_COMPARE(body.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(body.readAll(), QByteArray());
    QCOMPARE(m_record->requests.size(), 1);

    // Within the rate a body of the same size arrives whole.
    const HttpExchange ok = exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n"
                                                 + QByteArray(100000, 'b'));
    QCOMPARE(ok.body, QByteArray("100000"));
}

void TestHttpServer::slowlorisBeyondTheCapLeavesRoom()
{
    // Twice as many slow clients as there are places, each sending a byte now
    // and then: a plain request still gets its answer, at once.
    QVERIFY(startServer(60000, 8));
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 16; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket->waitForConnected(3000));
        socket->write("GET /slow");
        slow.push_back(std::move(socket));
    }
    QVERIFY(waitForIdle());  // all taken, the oldest closed to make room
    for (int round = 0; round < 3; ++round) {
        for (auto &socket : slow)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("x");
        const HttpExchange ex = exchange(m_port, "GET /health HTTP/1.1\r\nHost: h\r\n\r\n");
        QCOMPARE(ex.status, 200);
    }
}

void TestHttpServer::oversizedHeadIs431()
{
    QVERIFY(startServer());
    QByteArray many = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (int i = 0; i < 150; ++i)
        many += "X-" + QByteArray::number(i) + ": v\r\n";
    const QByteArray big = "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n";
    for (const QByteArray &request : {many + "\r\n", big}) {
        const HttpExchange ex = exchange(m_port, request);
        QCOMPARE(ex.statusLine, QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
        QCOMPARE(errorMessageFromJSON(ex.body), std::optional<QString>(QStringLiteral("Der Kopf der Anfrage ist zu gross.")));
    }
    // A head with bare LF line ends is answered, not left to time out.
    const HttpExchange lf = exchange(m_port, "POST /echo HTTP/1.1\nHost: h\nContent-Length: 2\n\nhi");
    QCOMPARE(lf.status, 200);
    QCOMPARE(lf.body, QByteArray("hi"));
    QVERIFY(m_record->requests.size() == 1);
}

// Every request the server refuses itself is told to `refused` once, with
// what was read of its head (no request line when it was never read) and
// the answer; the head check's own answers are not.
void TestHttpServer::ownRefusalsAreToldOnce_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("path");  // empty: the request line was never read
    QTest::addColumn<bool>("told");
    QTest::newRow("bad Host") << QByteArray("GET /a HTTP/1.1\r\nHost: a b\r\n\r\n") << 400 << "/a" << true;
    QTest::newRow("bad length") << QByteArray("POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: ten\r\n\r\n") << 400
                                << "/b" << true;
    QTest::newRow("no version") << QByteArray("GET /c\r\n\r\n") << 400 << QString() << true;
    QTest::newRow("body too large") << QByteArray("POST /d HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999\r\n\r\n")
                                    << 413 << "/d" << true;
    QTest::newRow("head too large") << QByteArray("GET /e HTTP/1.1\r\nHost: h\r\nX-Big: " + QByteArray(70 * 1024, 'a')
                                                  + "\r\n\r\n")
                                    << 431 << QString() << true;
    QTest::newRow("the head check's") << QByteArray("GET /key HTTP/1.1\r\nHost: h\r\n\r\n") << 401 << "/key" << false;
    QTest::newRow("served") << QByteArray("GET /f HTTP/1.1\r\nHost: h\r\n\r\n") << 200 << "/f" << false;
}

void TestHttpServer::ownRefusalsAreToldOnce()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QString, path);
    QFETCH(bool, told);
    QList<QPair<HttpRequest, int>> refusals;
    QVERIFY(startServer(60000, 512, [&refusals](HttpServer &server) {
        server.headCheck = [](HttpRequest &head) -> std::optional<HttpResponse> {
            if (head.path == QLatin1String("/key"))
                return HttpResponse::jsonError(QStringLiteral("kein Schlüssel"), 401);
            return std::nullopt;
        };
        server.refused = [&refusals](const HttpRequest &head, const HttpResponse &answer) {
            refusals.append({head, answer.status});
        };
    }));
    QCOMPARE(exchange(m_port, request).status, status);
    QCOMPARE(refusals.size(), told ? 1 : 0);
    if (!told)
        return;
    QCOMPARE(refusals.first().second, status);
    const HttpRequest &head = refusals.first().first;
    QCOMPARE(head.client, QStringLiteral("lokal"));
    QCOMPARE(head.version.isEmpty(), path.isEmpty());
    if (!path.isEmpty())
        QCOMPARE(head.path, path);
    QVERIFY(head.body.isEmpty());
}

// What is derived from bodies counts against the same budget. A share that
// alone would pass the limit never fits; one that would pass it beside the
// others is refused until they are done. Small shares have a headroom above
// the limit that large ones never reach, so they always fit.
void TestHttpServer::derivedMemoryStaysWithinTheBudget()
{
    auto budget = std::make_shared<BodyBudget>();
    budget->limit = 2560;  // small shares: up to 10 bytes, with 320 bytes of headroom
    auto first = std::make_unique<BodyShare>(budget);
    QVERIFY(first->grow(100));
    QCOMPARE(first->charge(1500), BodyShare::Taken::Yes);
    auto large = std::make_unique<BodyShare>(budget);
    QCOMPARE(large->charge(2561), BodyShare::Taken::TooLarge);  // never fits, however empty the budget
    QCOMPARE(large->charge(1000), BodyShare::Taken::Busy);      // fits once the first is done
    QCOMPARE(budget->used.load(), qint64(1600));
    QCOMPARE(large->charge(900), BodyShare::Taken::Yes);        // up to the limit
    QCOMPARE(budget->used.load(), qint64(2500));

    // The limit is reached for large shares; small ones still fit in the headroom.
    auto other = std::make_unique<BodyShare>(budget);
    QVERIFY(!other->grow(100));
    std::vector<std::unique_ptr<BodyShare>> small;
    for (int i = 0; i < 38; ++i) {
        small.push_back(std::make_unique<BodyShare>(budget));
        QVERIFY(small.back()->grow(5));
        QCOMPARE(small.back()->charge(5), BodyShare::Taken::Yes);
    }
    // The headroom is bounded too, and a share that grows past small leaves it.
    QCOMPARE(small.front()->charge(1), BodyShare::Taken::Busy);
    QCOMPARE(budget->used.load(), qint64(2880));
    auto last = std::make_unique<BodyShare>(budget);
    QVERIFY(!last->grow(10));

    large.reset();
    QCOMPARE(budget->used.load(), qint64(1980));
    QVERIFY(other->grow(100));
    first.reset();
    other.reset();
    small.clear();
    QCOMPARE(budget->used.load(), qint64(0));
}

void TestHttpServer::bodiesBeyondTheBudgetAre503()
{
    QVERIFY(startServer(60000, 512, [record = m_record](HttpServer &server) {
        server.bodyBudgetBytes = 1000;
        server.refused = [record](const HttpRequest &head, const HttpResponse &answer) {
            record->refused << QString::number(answer.status) + u' ' + head.method + u' ' + head.path;
        };
    }));
    // One incomplete body holds 800 of the 1000 bytes.
    QTcpSocket holder;
    holder.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(holder.waitForConnected(3000));
    holder.write("POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\nabc");
    QVERIFY(holder.waitForBytesWritten(3000));
    QCoreApplication::processEvents();  // read by the server

    // A second one that would pass the budget is refused at once, nothing buffered.
    const HttpExchange refused = exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\nabc");
    QCOMPARE(refused.status, 503);
    QCOMPARE(m_record->refused, QStringList{QStringLiteral("503 POST /size")});
    QCOMPARE(refused.header("Retry-After"), QByteArray("5"));
    QCOMPARE(errorMessageFromJSON(refused.body),
             std::optional<QString>(QStringLiteral("Tessro nimmt gerade zu viele grosse Anfragen an. Bitte gleich noch einmal.")));
    // A small one still fits.
    QCOMPARE(exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n" + QByteArray(100, 'x')).body,
             QByteArray("100"));

    // Once the first body is complete its share comes back.
    holder.write(QByteArray(797, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QAbstractSocket::UnconnectedState || holder.bytesAvailable() > 0, 3000);
    QCOMPARE(exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'x')).body,
             QByteArray("800"));

    // A complete body whose answer is still being made keeps its share until
    // the answer is out (here: until its client goes).
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(waiting.waitForConnected(3000));
    waiting.write("POST /wait HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'w'));
    QVERIFY(waiting.waitForBytesWritten(3000));
    QTRY_VERIFY_WITH_TIMEOUT(!m_record->requests.isEmpty() && m_record->requests.last().path == QLatin1String("/wait"), 3000);
    QCOMPARE(exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'x')).status, 503);
    waiting.close();
    QTRY_VERIFY_WITH_TIMEOUT(m_record->presenceGone, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'x')).body,
                              QByteArray("800"), 3000);

    // A body kept past its answer (a ticket's) keeps its share until it is let go.
    QCOMPARE(exchange(m_port, "POST /keep HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'k')).status, 200);
    QVERIFY(m_record->keptBody);
    QCOMPARE(exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'x')).status, 503);
    m_record->keptBody.reset();
    QCOMPARE(exchange(m_port, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'x')).body,
             QByteArray("800"));
}

void TestHttpServer::clientClosingWhileWaitingIsReported()
{
    QVERIFY(startServer());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(client.waitForConnected(3000));
    client.write("GET /wait HTTP/1.1\r\nHost: h\r\n\r\n");
    QVERIFY(client.waitForBytesWritten(3000));
    QTRY_COMPARE_WITH_TIMEOUT(m_record->requests.size(), 1, 3000);
    client.close();
    QTRY_VERIFY_WITH_TIMEOUT(m_record->presenceGone, 3000);
}

void TestHttpServer::silentRequestsTimeOut()
{
    QVERIFY(startServer(300, 512, [this](HttpServer &server) { server.clock = m_clock; }));
    for (const QByteArray &request : {QByteArray("GET / HTTP/1.1\r\nHost: h\r\n"),
                                      QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nab")}) {
        QTcpSocket silent;
        QVERIFY(connectNow(silent, m_port));
        sendNow(silent, request);
        pass(299);
        QCOMPARE(silent.state(), QAbstractSocket::ConnectedState);
        pass(1);
        QTRY_COMPARE(silent.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(silent.readAll(), QByteArray());
    }
    QVERIFY(m_record->requests.isEmpty());
}

void TestHttpServer::slowSteadyUploadIsNotCut()
{
    QVERIFY(startServer(300, 512, [this](HttpServer &server) { server.clock = m_clock; }));
    QTcpSocket upload;
    QVERIFY(connectNow(upload, m_port));
    sendNow(upload, "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 8\r\n\r\n");
    for (char c : QByteArray("steadily")) {
        pass(250);
        sendNow(upload, QByteArray(1, c));
    }
    QByteArray received;
    QTRY_VERIFY((received += upload.readAll()).endsWith("steadily"));
    const HttpExchange ex = parseHttpAnswer(received);
    QCOMPARE(ex.status, 200);
    QCOMPARE(ex.body, QByteArray("steadily"));
}

void TestHttpServer::longStreamIsNotCut()
{
    // Three chunks 400 ms of the server's clock apart, past its 300 ms of
    // silence and its write bound: waiting for the producer is neither.
    QVERIFY(startServer(300, 512, [this](HttpServer &server) {
        server.clock = m_clock;
        server.writeTimeoutMs = 300;
    }));
    const HttpExchange ex = exchange(m_port, "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
    QCOMPARE(ex.status, 200);
    QCOMPARE(ex.body, QByteArray("012"));
    QVERIFY(ex.raw.endsWith("0\r\n\r\n"));
}

// A reader that takes some of a long answer now and then keeps it for
// longer than the write bound in all; once it takes nothing for the bound,
// the answer is cut and its producer stops.
void TestHttpServer::answerNobodyReadsIsCut()
{
    QVERIFY(startServer(60000, 512, [this](HttpServer &server) {
        server.clock = m_clock;
        server.writeTimeoutMs = 1000;
    }));
    // A small receive buffer and Ethernet's segments: the system keeps little
    // of the answer for this reader, so the rest waits in the server.
    const int reader = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 16 * 1024, segment = 1460;
    ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(reader, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(reader, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray ask = "GET /bulk HTTP/1.1\r\nHost: h\r\n\r\n";
    QCOMPARE(::send(reader, ask.constData(), size_t(ask.size()), 0), ssize_t(ask.size()));
    QTRY_VERIFY(m_record->streamed > 0);
    QVERIFY(waitForIdle());
    const auto take = [reader] {
        qint64 taken = 0;
        char buffer[64 * 1024];
        for (ssize_t n; (n = ::recv(reader, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            taken += n;
        return taken;
    };
    for (int i = 0; i < 4; ++i) {
        QVERIFY(take() > 0);
        QVERIFY(waitForIdle());  // the server writes what fits now
        pass(600);
    }
    pass(399);
    QVERIFY(!m_record->producerDone);
    pass(1);
    QTRY_VERIFY(m_record->producerDone);
    QVERIFY(m_record->streamed < 64LL * 1024 * 1024);
    ::close(reader);
}

// The server shares the main loop: a 64 MiB upload arriving slowly and a
// stream whose reader stopped reading must leave it free for everyone else.
void TestHttpServer::slowUploadAndStalledStreamLeaveOthersServed()
{
    QVERIFY(startServer());

    // A reader that asks for a large stream and reads nothing: the producer
    // is held back once the system's buffers are full, and the loop goes on.
    const int reader = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 16 * 1024;
    ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(reader, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray ask = "GET /bulk HTTP/1.1\r\nHost: h\r\n\r\n";
    QCOMPARE(::send(reader, ask.constData(), size_t(ask.size()), 0), ssize_t(ask.size()));
    QTRY_VERIFY(m_record->streamed > 0);
    QVERIFY(waitForIdle());  // reader and server share this thread: the producer is held back
    const qint64 held = m_record->streamed;
    QVERIFY2(held < 16LL * 1024 * 1024, qPrintable(QString::number(held)));
    QVERIFY(!m_record->producerDone);

    // An upload of 64 MiB (head and body), sent in two halves with a pause
    // between them, the second half slowly.
    const qint64 bodySize = HttpServer::maxBodyBytes - 1024;
    const QByteArray upload = "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\n\r\n"
                              + QByteArray(bodySize, 'u');
    std::promise<void> secondHalf;
    std::atomic<bool> firstHalfSent{false};
    std::atomic<bool> uploadDone{false};
    auto uploaded = QtConcurrent::run(clientThreads(), [&, port = m_port, go = secondHalf.get_future()]() mutable {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(3000))
            return QByteArray();
        const qsizetype half = upload.size() / 2;
        socket.write(upload.constData(), half);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(3000)) {
        }
        firstHalfSent = true;
        go.wait();
        for (qsizetype sent = half; sent < upload.size(); sent += 1024 * 1024) {
            socket.write(upload.constData() + sent, qMin<qsizetype>(1024 * 1024, upload.size() - sent));
            while (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(3000);
            QThread::msleep(5);
        }
        QByteArray answer;
        while (socket.waitForReadyRead(10000) || socket.bytesAvailable() > 0) {
            answer += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
        }
        answer += socket.readAll();
        uploadDone = true;
        return answer;
    });
    QTRY_VERIFY_WITH_TIMEOUT(firstHalfSent, 10000);

    // With half the body in and the stream stalled, another connection is served …
    QCOMPARE(exchange(m_port, "GET /health HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);
    // … and again while the second half arrives.
    secondHalf.set_value();
    QCOMPARE(exchange(m_port, "GET /health HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);
    QVERIFY(!uploadDone);

    while (!uploaded.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const HttpExchange answer = parseHttpAnswer(uploaded.result());
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray::number(bodySize));

    // Once the reader reads, the whole stream arrives.
    QCOMPARE(m_record->streamed, held);
    const qint64 received = offMain([reader] {
        qint64 total = 0;
        char buffer[64 * 1024];
        for (ssize_t n; (n = ::recv(reader, buffer, sizeof buffer, 0)) > 0;)
            total += n;
        ::close(reader);
        return total;
    });
    QVERIFY(m_record->producerDone);
    QVERIFY2(received > 64LL * 1024 * 1024, qPrintable(QString::number(received)));
}

void TestHttpServer::clientNames_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << "lokal";
    QTest::newRow("IPv6 loopback") << "::1" << "lokal";
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << "lokal";
    QTest::newRow("mapped LAN") << "::ffff:192.168.1.20" << "192.168.1.20";
    QTest::newRow("LAN") << "10.0.0.7" << "10.0.0.7";
    QTest::newRow("link-local with scope") << "fe80::1%lo" << "fe80::1";
    QTest::newRow("IPv6") << "2001:db8::5" << "2001:db8::5";
}

void TestHttpServer::clientNames()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    QCOMPARE(HttpRequest::clientName(QHostAddress(address)), name);
}

void TestHttpServer::startErrors()
{
    HttpServer server(std::bind_front(&handle, m_record));
    QCOMPARE(server.start(0, true, std::nullopt), std::optional<QString>(QStringLiteral("Ungueltiger Port: 0")));
    QCOMPARE(server.port(), quint16(0));

    QTcpServer holder, probe;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    QVERIFY(!probe.listen(QHostAddress::LocalHost, holder.serverPort()));
    QCOMPARE(server.start(holder.serverPort(), true, std::nullopt), std::optional<QString>(probe.errorString()));

    // A later start on a free port works, and restarting moves the listener.
    const quint16 first = freePort();
    QCOMPARE(server.start(first, true, std::nullopt), std::nullopt);
    QCOMPARE(server.port(), first);
    const quint16 second = freePort();
    QCOMPARE(server.start(second, true, std::nullopt), std::nullopt);
    QCOMPARE(exchange(second, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);
    QCOMPARE(exchange(first, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").status, 0);
}

void TestHttpServer::bonjourFailureLeavesTheServerServing()
{
    HttpServer server(std::bind_front(&handle, m_record));
    QStringList events;
    server.onEvent = [&events](const QString &text) {
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        events << text;
    };
    const quint16 port = freePort();
    const BonjourService service{QStringLiteral("Tessro Test"), QStringLiteral("_tessro._tcp"),
                                 {{QStringLiteral("version"), QByteArray("1")}}};
    QCOMPARE(server.start(port, true, service), std::nullopt);
    QCOMPARE(events.value(0), QStringLiteral("Dienst: bereit auf Port %1").arg(port));
    QTRY_VERIFY(events.size() >= 2);
    QVERIFY2(events.at(1).startsWith(QLatin1String("Bonjour: ")), qPrintable(events.at(1)));
    QCOMPARE(exchange(port, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);

    // Without a service nothing is reported.
    events.clear();
    QCOMPARE(server.start(freePort(), true, std::nullopt), std::nullopt);
    QCOMPARE(exchange(server.port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);  // a few passes of the loop
    QCOMPARE(events, QStringList());
}

TESSRO_TEST_GUILESS_MAIN(TestHttpServer)
} // namespace tst_httpserver
#include "tst_httpserver.moc"
