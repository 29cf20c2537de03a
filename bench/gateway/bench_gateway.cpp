// The latency the text gateway adds: one small chat request sent straight to a
// fake engine and the same request sent through tessro (the real binary), each
// on a fresh connection, interleaved round by round. Prints the median and p99
// of the per-round difference, for a plain answer and for the time to the
// first streamed byte.
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cstdio>

using json = nlohmann::ordered_json;

namespace {

const QByteArray key = "tsr_benchGatewayKey001";
const QByteArray plainBody =
    R"({"id":"c","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"ok"}}]})";
const QByteArray streamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n";
const QByteArray firstEvent = R"(data: {"choices":[{"delta":{"content":"ok"}}]})" "\n\n";

// The engine: answers at once, on a thread of its own. Like common
// OpenAI-compatible servers it keeps the connection open for the next request
// unless the request asks it to close.
class Engine : public QObject {
public:
    QTcpServer server;
    void begin()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [s, buffer] {
                    buffer->append(s->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    const bool close = head.contains("\r\nconnection: close");
                    const QByteArray connection = close ? "Connection: close\r\n\r\n" : "\r\n";
                    if (buffer->mid(end + 4, length).contains("\"stream\":true")) {
                        s->write(streamHead + connection + QByteArray::number(firstEvent.size(), 16) + "\r\n" + firstEvent + "\r\n");
                        s->write("e\r\ndata: [DONE]\n\n\r\n0\r\n\r\n");
                    } else {
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                 + QByteArray::number(plainBody.size()) + "\r\n" + connection + plainBody);
                    }
                    buffer->remove(0, end + 4 + length);
                    if (close)
                        s->disconnectFromHost();
                });
            }
        });
    }
};

struct Timing {
    double total = -1;      // ms until the answer is complete
    double firstByte = -1;  // ms until the first body byte of a stream ("data:")
};

Timing exchange(quint16 port, const QByteArray &request)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray received;
    Timing t;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) {
        received += socket.readAll();
        if (t.firstByte < 0 && received.contains("data:"))
            t.firstByte = clock.nsecsElapsed() / 1e6;
    }
    received += socket.readAll();
    if (t.firstByte < 0 && received.contains("data:"))
        t.firstByte = clock.nsecsElapsed() / 1e6;
    t.total = clock.nsecsElapsed() / 1e6;
    return received.startsWith("HTTP/1.1 200") ? t : Timing{};
}

QByteArray chatRequest(bool stream, bool viaTessro)
{
    const QByteArray body = stream ? R"({"model":"bench","stream":true,"messages":[{"role":"user","content":"hi"}]})"
                                   : R"({"model":"bench","messages":[{"role":"user","content":"hi"}]})";
    QByteArray request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (viaTessro)
        request += "Authorization: Bearer " + key + "\r\n";
    return request + "\r\n" + body;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void report(const char *what, const std::vector<double> &direct, const std::vector<double> &via)
{
    std::vector<double> added;
    for (size_t i = 0; i < direct.size(); ++i)
        added.push_back(via[i] - direct[i]);
    std::printf("%-26s direct p50 %7.3f ms   via tessro p50 %7.3f ms   added p50 %7.3f ms   added p99 %7.3f ms\n", what,
                percentile(direct, 0.5), percentile(via, 0.5), percentile(added, 0.5), percentile(added, 0.99));
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;

    QThread engineThread;
    Engine engine;
    engine.moveToThread(&engineThread);
    engine.server.moveToThread(&engineThread);
    engineThread.start();
    QMetaObject::invokeMethod(&engine, [&engine] { engine.begin(); }, Qt::BlockingQueuedConnection);
    const quint16 enginePort = engine.server.serverPort();

    TestEnv env;
    const quint16 port = freePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(enginePort);
    env.seedSettings({{"server.port", port},
                      {"server.clients", TestEnv::jsonListValue(json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000DD"}, {"name", "Bench"}, {"key", key.toStdString()}}}))},
                      {"engines", TestEnv::jsonListValue(json::array({{{"id", "fake"}, {"name", "Fake"}, {"kind", "lmStudio"}, {"baseURL", base}}}))},
                      {"roles", TestEnv::jsonListValue(json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000EE"}, {"name", "bench"}, {"occasion", "text"}, {"model", "m"}, {"engine", "fake"}}}))},
                      {"roles.migrated.2", true},
                      {"roles.migrated.3", true},
                      {"log.content", false},
                      {"ui.openWindowAtLaunch", false}});
    TessroProcess tessro(env);
    if (!tessro.start(port)) {
        std::fprintf(stderr, "tessro did not start\n%s", tessro.output().constData());
        return 1;
    }
    // Warm-up: first connections, lazy initialisation.
    for (int i = 0; i < 50; ++i) {
        exchange(enginePort, chatRequest(false, false));
        exchange(port, chatRequest(false, true));
    }

    std::vector<double> plainDirect, plainVia, streamDirect, streamVia;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        // Alternate which one goes first, so drift and caching hit both alike.
        const bool directFirst = i % 2 == 0;
        Timing d, v, sd, sv;
        if (directFirst) {
            d = exchange(enginePort, chatRequest(false, false));
            v = exchange(port, chatRequest(false, true));
            sd = exchange(enginePort, chatRequest(true, false));
            sv = exchange(port, chatRequest(true, true));
        } else {
            v = exchange(port, chatRequest(false, true));
            d = exchange(enginePort, chatRequest(false, false));
            sv = exchange(port, chatRequest(true, true));
            sd = exchange(enginePort, chatRequest(true, false));
        }
        if (d.total < 0 || v.total < 0 || sd.firstByte < 0 || sv.firstByte < 0) {
            ++failures;
            continue;
        }
        plainDirect.push_back(d.total);
        plainVia.push_back(v.total);
        streamDirect.push_back(sd.firstByte);
        streamVia.push_back(sv.firstByte);
    }
    std::printf("Gateway latency, %d rounds (%d failed), fresh connection per request, %d cores\n", rounds, failures,
                QThread::idealThreadCount());
    report("plain answer, complete", plainDirect, plainVia);
    report("stream, first data byte", streamDirect, streamVia);
    tessro.terminate();
    engineThread.quit();
    engineThread.wait();
    return failures == rounds ? 1 : 0;
}
