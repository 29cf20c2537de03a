/*
 * Tests the FLUX and ACE-Step engine workers against fake child programs and a local HTTP server
 * that gives one fixed answer. FixedServer listens on a localhost port the system picks and
 * answers every complete request with the same status and body. It also counts the requests, so a
 * test can check both what health() parsed and whether the worker asked at all. A worker asks only
 * once setProcess has given it a process, and it asks the port given by setPort. stop() ends the
 * process, clears the worker's process and marks the StartTask it shares with the test as
 * cancelled.
 */
#include "FakeProgram.h"
#include "TestEnv.h"
#include "core/engines/music/AceStepWorker.h"
#include "core/engines/image/FluxWorker.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_engineworkers {

namespace {

// Answers every connection with one fixed HTTP answer and counts the requests.
class FixedServer : public QObject {
public:
    // Port 0 lets the system choose a free port, which port() reads back.
    explicit FixedServer(QByteArray body, int status = 200) : m_body(std::move(body)), m_status(status)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // readAll consumes what has arrived; a request counts only when one read holds
                    // the blank line that ends its headers, and reads without it are dropped.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    // The reason phrase X is arbitrary; Content-Length together with Connection:
                    // close tells the client where the body ends.
                    socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Length: "
                                  + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself once the client has disconnected.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_body;
    int m_status;
};

// Blocks on the coroutine so a test can read its result directly.
template <typename T> T await(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

} // namespace

class TestEngineWorkers : public QObject {
    Q_OBJECT
private slots:
    // The server is up and answering, yet with no process set, health() returns the default Health
    // and sends nothing.
    void fluxHealthWithoutProgramAsksNothing()
    {
        TestEnv env;
        FixedServer server(R"({"active_mb": 1, "cache_mb": 2, "peak_mb": 3})");
        FluxWorker worker;
        worker.setPort(server.port());
        QCOMPARE(await(worker.health()), FluxWorker::Health{});
        QCOMPARE(server.requests, 0);
    }

    void fluxHealthAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("active");
        QTest::addColumn<qint64>("cache");
        QTest::addColumn<qint64>("peak");
        // Only integer values count: the string "12" and the float 1.5 become 0 while 7 is kept; a
        // 503 body is still parsed; a body that is not JSON, or a JSON array, gives all zeros.
        QTest::newRow("all three") << QByteArray(R"({"active_mb": 1200, "cache_mb": 300, "peak_mb": 4100})") << 200
                                   << qint64(1200) << qint64(300) << qint64(4100);
        QTest::newRow("wrong types count as 0")
            << QByteArray(R"({"active_mb": "12", "cache_mb": 1.5, "peak_mb": 7})") << 200 << qint64(0) << qint64(0)
            << qint64(7);
        QTest::newRow("status not examined") << QByteArray(R"({"active_mb": 5})") << 503 << qint64(5) << qint64(0)
                                             << qint64(0);
        QTest::newRow("not json") << QByteArray("busy") << 200 << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("json array") << QByteArray("[1,2,3]") << 200 << qint64(0) << qint64(0) << qint64(0);
    }
    void fluxHealthAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(qint64, active);
        QFETCH(qint64, cache);
        QFETCH(qint64, peak);
        TestEnv env;
        const QString record = env.root() + QStringLiteral("/record");
        const QString program = env.root() + QStringLiteral("/TessroFLUX");
        FixedServer server(body, status);
        FluxWorker worker;
        worker.setPort(server.port());
        // The --port 1237 argument is not the server's port; the request goes to the port given by
        // setPort.
        worker.setProcess(FakeProgram::startChild("flux", record, program, {"--port", "1237"}));
        QVERIFY(worker.process());
        QCOMPARE(await(worker.health()), (FluxWorker::Health{active, cache, peak}));
        // One health() call sends exactly one request.
        QCOMPARE(server.requests, 1);
    }

    void fluxHealthWithoutAnswerIsZero()
    {
        TestEnv env;
        const QString record = env.root() + QStringLiteral("/record");
        FluxWorker worker;
        // Nothing listens on a free port, so the connection fails and Health stays all zeros.
        worker.setPort(freePort());
        worker.setProcess(FakeProgram::startChild("flux", record, env.root() + "/TessroFLUX", {}));
        QVERIFY(worker.process());
        QCOMPARE(await(worker.health()), FluxWorker::Health{});
    }

    void stopTerminatesOwnProcessAndCancelsStart()
    {
        TestEnv env;
        const QString record = env.root() + QStringLiteral("/record");
        const QString program = env.root() + QStringLiteral("/prog");

        FluxWorker flux;
        AceStepWorker ace;
        // Shared pointers let the test still read cancelled after the worker has let go of its
        // task.
        auto fluxStart = std::make_shared<FluxWorker::StartTask>();
        auto aceStart = std::make_shared<AceStepWorker::StartTask>();
        flux.setStarting(fluxStart);
        ace.setStarting(aceStart);
        flux.setProcess(FakeProgram::startChild("flux", record, program, {}));
        ace.setProcess(FakeProgram::startChild("ace", record, program, {}));
        QVERIFY(flux.process() && ace.process());
        flux.stop();
        QVERIFY(!flux.process());
        QVERIFY(!flux.starting());
        QVERIFY(fluxStart->cancelled);
        // QTRY, because the fake program writes its name only after it has received the signal.
        QTRY_COMPARE(FakeProgram::recorded(record), QStringList{"flux"});
        ace.stop();
        QVERIFY(!ace.process());
        QVERIFY(aceStart->cancelled);
        // The record keeps the order of the stops, flux first.
        QTRY_COMPARE(FakeProgram::recorded(record), QStringList({"flux", "ace"}));
        // A second stop has nothing left to do.
        ace.stop();
    }
};

TESSRO_TEST_MAIN(TestEngineWorkers)
} // namespace tst_engineworkers
#include "tst_engineworkers.moc"
