/*
 * Tests the engine HTTP layer at two levels. The incremental parser gets canned answers, fed both
 * at once and one byte at a time, and is checked for status, body, headers, reusability and error
 * text. The client is driven against local QTcpServer peers that answer, trickle, send a stray
 * byte, close or abort. Most client checks wait on the finished signal through a QSignalSpy, which
 * runs the event loop so the server lambdas can reply. Consecutive clients for the same address
 * show whether a kept connection is reused or a new one is opened.
 */
#include "core/net/EngineHttpClient.h"

#include "TestEnv.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>
#include "TestPrograms.h"

namespace tst_EngineHttpClient {


// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows its
// partner reads with QFETCH.
class TestEngineHttpClient : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        // The raw bytes the engine would send, handed to the parser unchanged.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closes");  // the engine closes after the bytes
        // Expected parsed status, which stays 0 when the head never completes.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");  // empty: complete
        // Content-Length 7 covers exactly {"a":1}, so the bytes "trailing" after it must not reach
        // the body.
        QTest::newRow("content-length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}trailing")
            << false << 200 << QByteArray("{\"a\":1}") << QString();
        // The size line "5;x=y" has its extension ignored and yields "data:". Hex A is 10 bytes,
        // which covers " {\"n\":1}\n\n". The lower-case header name, the value "Chunked" and the
        // trailer after the 0 chunk must all be accepted.
        QTest::newRow("chunked with extension and trailer")
            << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n"
                          "5;x=y\r\ndata:\r\nA\r\n {\"n\":1}\n\n\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << false << 200 << QByteArray("data: {\"n\":1}\n\n") << QString();
        // With neither length nor chunking, the body runs until the engine closes, so this row
        // only completes after finishInput.
        QTest::newRow("close-delimited") << QByteArray("HTTP/1.0 502 Bad Gateway\r\n\r\nno engine") << true << 502
                                         << QByteArray("no engine") << QString();
        // The 100 interim head is skipped, and status and body come from the second head.
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok") << false
            << 201 << QByteArray("ok") << QString();
        // A 204 with no length completes at the end of the head with an empty body and without
        // waiting for a close.
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204 << QByteArray()
                                    << QString();
        // Only 3 of the 10 announced bytes arrive before the close: they stay readable, and the
        // status stays 200 while the error is set.
        QTest::newRow("early close in length body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << true << 200 << QByteArray("abc")
            << QStringLiteral("Die Verbindung wurde vorzeitig geschlossen");
        QTest::newRow("early close in chunked body")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n") << true << 200
            << QByteArray("abc") << QStringLiteral("Die Verbindung wurde vorzeitig geschlossen");
        // The close falls inside the head, so no status is ever parsed.
        QTest::newRow("early close in head") << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true << 0 << QByteArray()
                                             << QStringLiteral("Die Verbindung wurde vorzeitig geschlossen");
        // Input that does not start like an HTTP status line fails at once, without any close.
        QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << 0 << QByteArray()
                                  << QStringLiteral("Keine gültige HTTP-Antwort");
        // "zz" is not a hex size, so parsing fails after the head, with the status already known
        // and no body.
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                        << false << 200 << QByteArray()
                                        << QStringLiteral("Ungültige Chunk-Länge");
    }
    void parse()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closes);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // At once, and byte by byte (every split point of head, sizes and data).
        for (const int step : {int(answer.size()), 1}) {
            // A fresh parser for each step keeps state from the whole-buffer pass out of the
            // byte-by-byte pass.
            EngineHttpParser parser;
            QByteArray got;
            // mid() clips at the end, so with step equal to the size the loop runs exactly once.
            for (qsizetype i = 0; i < answer.size(); i += step) {
                parser.feed(answer.mid(i, step));
                // Draining after every feed checks that takeBody hands out only bytes not yet
                // taken, and that pieces of chunk data join in order.
                got += parser.takeBody();
            }
            // End of input is signalled only for rows where the engine closes. Without it, the
            // close-delimited row would never finish, and the early-close rows would show no
            // error.
            if (closes)
                parser.finishInput();
            // finishInput can release body bytes held until the close, so these are collected once
            // more.
            got += parser.takeBody();
            QCOMPARE(parser.status(), status);
            QCOMPARE(got, body);
            QCOMPARE(parser.errorText(), error);
            // Every row ends either complete or failed, never both or neither.
            QCOMPARE(parser.done(), error.isEmpty());
            QCOMPARE(parser.failed(), !error.isEmpty());
        }
    }

    // Headers are looked up in the kept head: any case, trimmed, the first of a
    // name; a "close" in any Connection header, or a byte after the answer,
    // keeps the connection from the next request.
    void headers()
    {
        EngineHttpParser parser;
        // The padded content-type value must come back trimmed. Of the two X-A lines, the first
        // wins. The line without a colon is skipped rather than failing the answer.
        parser.feed("HTTP/1.1 200 OK\r\ncontent-type:  text/event-stream \r\nX-A: 1\r\nx-a: 2\r\nNoColon\r\n"
                    "Connection: keep-alive\r\nContent-Length: 0\r\n\r\n");
        QCOMPARE(parser.header("Content-Type"), QByteArray("text/event-stream"));
        QCOMPARE(parser.header("X-A"), QByteArray("1"));
        QCOMPARE(parser.header("NoColon"), QByteArray());
        QVERIFY(parser.done());
        // A keep-alive answer whose zero-length body is fully read, with nothing after it, leaves
        // the connection usable.
        QVERIFY(parser.reusable());

        EngineHttpParser closing;
        // The close sits in the second Connection header, in a comma list and upper case, and
        // still prevents reuse.
        closing.feed("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nconnection: Upgrade, CLOSE\r\nContent-Length: 0\r\n\r\n");
        QVERIFY(closing.done());
        QVERIFY(!closing.reusable());

        EngineHttpParser stray;
        stray.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
        // "X" lies beyond the two announced body bytes.
        stray.feed("okX");
        QVERIFY(stray.done());
        // The extra byte is neither body nor error: the answer is complete and holds only "ok".
        QCOMPARE(stray.takeBody(), QByteArray("ok"));
        // The stray byte makes the connection unusable, even though the answer completed.
        QVERIFY(!stray.reusable());
    }

    void requestBytes()
    {
        // No method is set, and the expected output shows POST as the default.
        EngineRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:8080/v1/chat/completions?a=b%20c"));
        // The caller's Connection and Content-Length are dropped. Content-Length is recomputed
        // from the body as 2 rather than 99, and the other headers keep their order after Host.
        request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"},
                           {"Connection", "keep-alive"}, {"Content-Length", "99"}};
        request.body = QByteArray("{}");
        // requestBytes is static, so building the bytes needs no connection.
        QCOMPARE(EngineHttpClient::requestBytes(request),
                 QByteArray("POST /v1/chat/completions?a=b%20c HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                            "Authorization: Bearer k\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                            "\r\n{}"));
        // The same request object is reused, so the headers and body are cleared for the GET case.
        request.method = "GET";
        request.url = QUrl(QStringLiteral("http://localhost/v1/models"));
        request.headers.clear();
        // With no body, no Content-Length line is written and the head ends right after Host.
        request.body.reset();
        QCOMPARE(EngineHttpClient::requestBytes(request),
                 QByteArray("GET /v1/models HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    }

    // Addresses are taken apart once per thread and kept: each request still
    // goes to its own, however they alternate and however many there are.
    void requestLineAndHostOfEachAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("port") << "http://127.0.0.1:8080/v1/chat/completions" << QByteArray("POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n");
        // 80 is the http default, so Host carries the bare address.
        QTest::newRow("port 80") << "http://127.0.0.1:80/v1/chat/completions" << QByteArray("POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // An empty path becomes "/".
        QTest::newRow("no path") << "http://engine:1234" << QByteArray("POST / HTTP/1.1\r\nHost: engine:1234\r\n");
        // The IPv6 brackets stay in Host, and the percent-encoding and query pass through
        // unchanged.
        QTest::newRow("IPv6") << "http://[::1]:9/a%20b?x=1" << QByteArray("POST /a%20b?x=1 HTTP/1.1\r\nHost: [::1]:9\r\n");
        QTest::newRow("other path, same host") << "http://127.0.0.1:8080/v1/embeddings" << QByteArray("POST /v1/embeddings HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n");
    }
    void requestLineAndHostOfEachAddress()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, start);
        EngineRequest request;
        request.url = QUrl(url);
        EngineRequest other;
        // Twelve rounds, each putting a different other address between two uses of the row's URL.
        for (int i = 0; i < 12; ++i) {
            // The request has no headers and no body, so the head must end right after Host.
            QVERIFY(EngineHttpClient::requestBytes(request).startsWith(start + "\r\n"));
            // Enough other addresses between two of this one to pass the kept few.
            other.url = QUrl(QStringLiteral("http://h%1:1/p").arg(i));
            // h0 to h11 are all distinct, so every round brings an address not seen before.
            QVERIFY(EngineHttpClient::requestBytes(other).startsWith("POST /p HTTP/1.1\r\nHost: h" + QByteArray::number(i) + ":1\r\n"));
        }
    }

    // A real exchange: the request arrives whole, the answer comes in pieces
    // and ends before the engine closes.
    void exchange()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray received;
        // The lambdas capture locals by reference, which only works because the server and
        // received outlive the exchange inside this function.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [&received, peer] {
                received += peer->readAll();
                // The request can arrive over several reads, so the answer waits until the body
                // {"x":1} has come in whole.
                if (!received.endsWith("{\"x\":1}"))
                    return;
                // The head is flushed on its own so headReady can fire before any body byte
                // arrives.
                peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
                peer->flush();
                // After 20 ms, chunk 6 gives "data: " and chunk 2 gives "1\n", then the 0 chunk
                // ends the answer, for a body of "data: 1\n".
                QTimer::singleShot(20, peer, [peer] { peer->write("6\r\ndata: \r\n2\r\n1\n\r\n0\r\n\r\n"); });
            });
        });
        EngineRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat").arg(server.serverPort()));
        request.body = QByteArray("{\"x\":1}");
        // Constructing the client starts the request, with no further call.
        EngineHttpClient client(request);
        QSignalSpy head(&client, &EngineReply::headReady);
        QSignalSpy finished(&client, &EngineReply::finished);
        // The head arrives before the delayed chunks, so the reply is known but not yet finished.
        QVERIFY(head.wait(5000));
        QCOMPARE(client.status(), 200);
        QCOMPARE(client.header("content-type"), QByteArray("text/event-stream"));
        QVERIFY(!client.isFinished());
        // Reading before the end returns whatever body has arrived so far, possibly nothing, and
        // the rest is read after finished.
        QByteArray body = client.readAll();
        QVERIFY(finished.wait(5000));
        body += client.readAll();
        QCOMPARE(body, QByteArray("data: 1\n"));
        QVERIFY(!client.failed());
        QVERIFY(received.startsWith("POST /v1/chat HTTP/1.1\r\n"));
        // finished is emitted once for the whole answer.
        QCOMPARE(finished.size(), 1);
    }

    // A connection the engine keeps open carries the next request; one it
    // closes, or that it marks for closing, does not, and a kept connection
    // that the engine closed while idle costs the request nothing.
    void keptConnections_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfterAnswer");  // the engine closes silently after answering
        QTest::addColumn<bool>("strayAfterAnswer");  // the engine sends a byte nobody asked for once the answer is read
        QTest::addColumn<int>("connections");        // for three requests in a row
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // The same connection carries all three requests.
        QTest::newRow("kept") << ok << false << false << 1;
        // Each silent close forces a new connection for the next request, giving three.
        QTest::newRow("closed while idle") << ok << true << false << 3;
        // A byte waiting on the idle connection makes it unusable, so each request opens its own.
        QTest::newRow("stray byte while idle") << ok << false << true << 3;
        QTest::newRow("connection: close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok")
                                           << false << false << 3;
        // An HTTP/1.0 answer without keep-alive leaves no connection to reuse.
        QTest::newRow("http/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << false << false << 3;
        // The terminating zero chunk ends the answer just as a length does, so the connection is
        // kept.
        QTest::newRow("chunked, kept") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
                                       << false << false << 1;
    }
    void keptConnections()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfterAnswer);
        QFETCH(bool, strayAfterAnswer);
        QFETCH(int, connections);
        int closed = 0;
        int strays = 0;  // stray bytes handed to the system  // connections the engine closed (outlives the server and its sockets)
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int accepted = 0;
        int requests = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            // Draining every pending connection ensures none is missed when several arrive
            // together.
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                ++accepted;
                // Counts the peer-side closes that the test waits for after a silent close.
                connect(peer, &QTcpSocket::disconnected, peer, [&] { ++closed; });
                // Answers are longer than one byte, so a one-byte write can only be the "X"
                // written below.
                connect(peer, &QTcpSocket::bytesWritten, peer, [&, peer](qint64 written) {
                    if (written == 1)
                        ++strays;
                });
                // A per-connection buffer held by shared_ptr lives in the lambda's capture, as
                // long as the connection.
                auto buffer = std::make_shared<QByteArray>();
                connect(peer, &QTcpSocket::readyRead, peer, [&, peer, buffer, answer, closeAfterAnswer] {
                    *buffer += peer->readAll();
                    // Each request ends with the blank line and the two-byte body "{}". Removing
                    // through that point (4 + 2 bytes) consumes one request, and the loop answers
                    // several if they arrive in one read.
                    while (buffer->contains("\r\n\r\n{}")) {
                        buffer->remove(0, buffer->indexOf("\r\n\r\n{}") + 6);
                        ++requests;
                        peer->write(answer);
                        // The close is queued after the answer, so the client reads the answer
                        // first and finds the connection gone only while idle.
                        if (closeAfterAnswer)
                            peer->disconnectFromHost();
                    }
                });
            }
        });
        EngineRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat").arg(server.serverPort()));
        request.body = QByteArray("{}");
        // Each client lives for one iteration, so reuse means the connection outlives the client
        // that opened it.
        for (int i = 0; i < 3; ++i) {
            EngineHttpClient client(request);
            QSignalSpy finished(&client, &EngineReply::finished);
            QVERIFY(finished.wait(5000));
            QVERIFY2(!client.failed(), qPrintable(client.errorString()));
            QCOMPARE(client.status(), 200);
            QCOMPARE(client.readAll(), QByteArray("ok"));
            if (closeAfterAnswer)  // the silent close has left before the next request
                QTRY_COMPARE(closed, i + 1);
            if (strayAfterAnswer) {  // sent after the answer was read: it waits on the kept connection
                // Sockets from nextPendingConnection are children of the server, which is how they
                // are found here.
                for (QTcpSocket *peer : server.findChildren<QTcpSocket *>())
                    if (peer->state() == QAbstractSocket::ConnectedState && !peer->property("stray").toBool()) {
                        peer->setProperty("stray", true);
                        peer->write("X");
                    }
                QTRY_COMPARE(strays, i + 1);
            }
        }
        // The count of connections the server accepted shows how many requests shared one.
        QCOMPARE(accepted, connections);
        QCOMPARE(requests, 3);  // a retried request reached the engine once
    }

    // The engine ends a kept connection just as the next request arrives: the
    // request goes again on a new connection, once.
    void keptConnectionLostIsRetriedOnce()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int accepted = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                ++accepted;
                // A counter per connection: its first request is answered and any later one is
                // aborted.
                auto served = std::make_shared<int>(0);
                connect(peer, &QTcpSocket::readyRead, peer, [peer, served] {
                    peer->readAll();
                    // Client 1 is answered on connection A. Client 2 reuses A and is aborted, then
                    // is answered on new connection B, whose counter starts at 0.
                    if ((*served)++ == 0)
                        peer->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                    else
                        peer->abort();  // gone without a byte of an answer
                });
            }
        });
        EngineRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat").arg(server.serverPort()));
        request.body = QByteArray("{}");
        for (int i = 0; i < 2; ++i) {
            EngineHttpClient client(request);
            QSignalSpy finished(&client, &EngineReply::finished);
            QVERIFY(finished.wait(5000));
            QVERIFY2(!client.failed(), qPrintable(client.errorString()));
            QCOMPARE(client.readAll(), QByteArray("ok"));
        }
        // One retry adds exactly one connection, so two are accepted in all.
        QCOMPARE(accepted, 2);
    }

    void refusedAndEarlyClose()
    {
        EngineRequest request;
        // Nothing is expected to listen on this port, so the connection is refused.
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/models").arg(freePort()));
        request.method = "GET";
        EngineHttpClient refused(request);
        QSignalSpy refusedDone(&refused, &EngineReply::finished);
        QVERIFY(refusedDone.wait(5000));
        QVERIFY(refused.transportFailed());
        // No head was ever read, so there is no status.
        QVERIFY(!refused.hasStatus());
        // The refusal's error string is taken from the socket error, not from the parser's texts.
        QCOMPARE(refused.errorString(), QStringLiteral("Connection refused"));

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *peer = server.nextPendingConnection();
            // The peer announces 100 bytes, sends 4 and closes.
            peer->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
            peer->disconnectFromHost();
        });
        // A host name is looked up first (localhost may give ::1 before 127.0.0.1;
        // the server listens on IPv4 only, so the next address is tried).
        request.url.setHost(QStringLiteral("localhost"));
        request.url.setPort(server.serverPort());
        EngineHttpClient early(request);
        QSignalSpy earlyDone(&early, &EngineReply::finished);
        QVERIFY(earlyDone.wait(5000));
        // The status from the completed head survives the transport failure, and the 4 received
        // bytes stay readable.
        QCOMPARE(early.status(), 200);
        QVERIFY(early.transportFailed());
        QCOMPARE(early.errorString(), QStringLiteral("Die Verbindung wurde vorzeitig geschlossen"));
        QCOMPARE(early.readAll(), QByteArray("part"));
    }

    // http:// goes on the thread's own socket; https:// stays with the network
    // access manager, whose failures look the same to the relay.
    void transportChoice()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *peer = server.nextPendingConnection();
            // Plain text where a TLS handshake is expected makes the https request fail on the
            // transport.
            peer->write("not tls");
            peer->disconnectFromHost();
        });
        EngineRequest request;
        request.method = "GET";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/models").arg(server.serverPort()));
        // startEngineRequest returns a reply the caller owns, held here by unique_ptr.
        std::unique_ptr<EngineReply> plain(startEngineRequest(request));
        QVERIFY(dynamic_cast<EngineHttpClient *>(plain.get()));
        plain.reset();  // dropping an unfinished request is safe

        request.url.setScheme(QStringLiteral("https"));
        std::unique_ptr<EngineReply> secure(startEngineRequest(request));
        // With https, the reply is some other EngineReply and not the thread's own client.
        QVERIFY(!dynamic_cast<EngineHttpClient *>(secure.get()));
        QSignalSpy done(secure.get(), &EngineReply::finished);
        QVERIFY(done.wait(5000));
        QVERIFY(secure->isFinished());
        // The failed handshake yields no status, only a transport failure with a non-empty
        // message.
        QVERIFY(!secure->hasStatus());
        QVERIFY(secure->transportFailed());
        QVERIFY(!secure->errorString().isEmpty());
    }

    // A reply deleted under a waiting coroutine resumes it, and the coroutine
    // finds it gone; one that woke its waiter before makes no second wake-up.
    void deletedWhileAwaited()
    {
        QTcpServer server;  // takes the request and never answers
        QVERIFY(server.listen(QHostAddress::LocalHost));
        EngineRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/models").arg(server.serverPort()));
        request.method = "GET";
        // The coroutine holds a QPointer, so after the reply is deleted it reads as null instead
        // of dangling.
        const auto await = [](QPointer<EngineReply> reply, int *resumed, bool *gone) -> QCoro::Task<void> {
            EngineReplyEvent event{reply, true};
            co_await event;
            ++*resumed;
            *gone = !reply;
        };
        int resumed = 0;
        bool gone = false;
        auto *client = new EngineHttpClient(request);
        // The coroutine runs until co_await and suspends there, so it has not resumed yet.
        QCoro::Task<void> waiting = await(client, &resumed, &gone);
        QCOMPARE(resumed, 0);
        delete client;
        // Deleting the reply resumes the waiter synchronously, inside the delete.
        QCOMPARE(resumed, 1);
        QVERIFY(gone);

        client = new EngineHttpClient(request);
        QCoro::Task<void> aborted = await(client, &resumed, &gone);
        // abort finishes the reply and resumes the waiter synchronously, while the reply still
        // exists.
        client->abort();
        QCOMPARE(resumed, 2);
        QVERIFY(!gone);
        delete client;
        // The waiter has already been resumed once, so the delete does not resume it again.
        QCOMPARE(resumed, 2);
    }

    // No byte for the inactivity time ends the request; an abort is not a transport failure.
    void inactivityAndAbort()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        EngineRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/models").arg(server.serverPort()));
        request.method = "GET";
        // The default timeout applies here, and the shorter timeout of the next client must not
        // end this one.
        EngineHttpClient waiting(request);  // started first, with the long time
        // Nothing ever answers, so after 100 ms without a byte the request ends.
        request.inactivityTimeoutMs = 100;
        EngineHttpClient idle(request);
        QSignalSpy idleDone(&idle, &EngineReply::finished);
        QVERIFY(idleDone.wait(5000));
        QVERIFY(idle.transportFailed());
        QCOMPARE(idle.errorString(), QStringLiteral("Zeitüberschreitung: keine Antwort der Engine"));
        QVERIFY(!waiting.isFinished());

        // Bytes that keep coming, each within the time, keep the request alive past it.
        QTcpServer trickling;
        QVERIFY(trickling.listen(QHostAddress::LocalHost));
        connect(&trickling, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *peer = trickling.nextPendingConnection();
            peer->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            auto *pace = new QTimer(peer);
            // left starts at 6: five writes of a one-byte chunk every 40 ms, then the terminator.
            // The answer takes about 240 ms, longer than the 100 ms timeout, yet no gap reaches
            // it.
            connect(pace, &QTimer::timeout, peer, [peer, pace, left = 6]() mutable {
                peer->write(--left > 0 ? "1\r\na\r\n" : "0\r\n\r\n");
                if (left == 0)
                    pace->stop();
            });
            pace->start(40);
        });
        request.url.setPort(trickling.serverPort());
        EngineHttpClient slow(request);
        QSignalSpy slowDone(&slow, &EngineReply::finished);
        QVERIFY(slowDone.wait(5000));
        QVERIFY2(!slow.failed(), qPrintable(slow.errorString()));
        // Five one-byte chunks give five "a".
        QCOMPARE(slow.readAll(), QByteArray("aaaaa"));

        // A timeout this long cannot be what ends the aborted request.
        request.inactivityTimeoutMs = 900000;
        EngineHttpClient aborted(request);
        QSignalSpy abortedDone(&aborted, &EngineReply::finished);
        aborted.abort();
        // abort emits finished synchronously and exactly once, with no event loop in between.
        QCOMPARE(abortedDone.size(), 1);
        QVERIFY(aborted.failed());
        QVERIFY(!aborted.transportFailed());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestEngineHttpClient)
} // namespace tst_EngineHttpClient
#include "tst_EngineHttpClient.moc"
