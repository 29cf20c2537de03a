// The HTTP server with a trivial handler, in this process.
//   bench_http_server upload [runs]  times sending a 64 MiB request until its answer
//                                    arrives; meanwhile a 5 ms timer of the serving
//                                    thread notes how late it fires, and /health is
//                                    asked on other connections
//   bench_http_server attack         /health p99 during a 600-connection slowloris, and
//                                    peak RSS while 60 clients hold incomplete 63 MiB bodies
//   bench_http_server parser         milliseconds per MiB the parser takes for bodies of
//                                    16 and 64 MiB in 64 KiB pieces, by length and chunked
#include "core/net/HttpParser.h"
#include "core/net/HttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <csignal>
#include <cstdio>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QCoro::Task<HttpResponse> answer(HttpRequest request)
{
    HttpResponse response;
    response.contentType = QStringLiteral("text/plain");
    response.body = request.body.isEmpty() ? QByteArray("ok") : QByteArray::number(request.body.size());
    co_return response;
}

// Sends one request of exactly 64 MiB, head and body together (the largest
// accepted), and returns the milliseconds until the
// whole answer arrived, or -1.
double uploadOnce(quint16 port, const QByteArray &request, qint64 bodySize)
{
    // A plain blocking socket, so the client adds no waiting of its own.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        sent += n;
    }
    QByteArray received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    ::close(fd);
    if (!received.startsWith("HTTP/1.1 200") || !received.endsWith(QByteArray::number(bodySize)))
        return -1;
    return ms;
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Milliseconds for one GET /health on a fresh connection; -1 when it failed.
double healthOnce(quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    const char request[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char buffer[512];
    QByteArray received;
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        received.append(buffer, n);
    ::close(fd);
    return received.startsWith("HTTP/1.1 200") ? timer.nsecsElapsed() / 1e6 : -1;
}

long peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Runs `work` on its own thread while this one serves.
template <typename F>
void serving(F work)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread.join();
}

// Times requests of `total` bytes (head and body). While they arrive, a 5 ms
// timer of this (the serving) thread notes its late firings and another thread
// asks /health every 10 ms on fresh connections.
struct UploadFigures {
    QList<double> times;
    double worstLateMs = 0;  // the timer's largest delay beyond its interval
    int lateOver16 = 0;      // firings more than 16 ms late
    QList<double> health;    // /health answer times meanwhile
    int healthFailed = 0;
};

bool uploadRuns(quint16 port, qint64 total, int runs, UploadFigures &figures)
{
    // Head and body are `total` bytes together (the length has as many digits as `total`).
    const QByteArray prefix = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ";
    const qint64 bodySize = total - prefix.size() - QByteArray::number(total).size() - 4;
    const QByteArray request = prefix + QByteArray::number(bodySize) + "\r\n\r\n" + QByteArray(bodySize, 'u');
    QElapsedTimer sinceFiring;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double late = sinceFiring.nsecsElapsed() / 1e6 - ticker.interval();
        sinceFiring.start();
        figures.worstLateMs = std::max(figures.worstLateMs, late);
        figures.lateOver16 += late > 16;
    });
    for (int i = 0; i < runs; ++i) {
        std::atomic<bool> uploading{true};
        std::thread health([&] {
            while (uploading) {
                const double ms = healthOnce(port);
                if (ms < 0)
                    ++figures.healthFailed;
                else
                    figures.health << ms;
                QThread::msleep(10);
            }
        });
        auto future = QtConcurrent::run([port, &request, bodySize] { return uploadOnce(port, request, bodySize); });
        QFutureWatcher<double> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<double>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        sinceFiring.start();
        ticker.start(5);
        if (!future.isFinished())
            loop.exec();
        ticker.stop();
        uploading = false;
        serving([&] { health.join(); });
        if (future.result() < 0) {
            std::fprintf(stderr, "upload %d failed\n", i + 1);
            return false;
        }
        figures.times << future.result();
    }
    std::sort(figures.times.begin(), figures.times.end());
    std::sort(figures.health.begin(), figures.health.end());
    return true;
}

// Starts the server on a free loopback port; 0 when it cannot listen.
quint16 listenOnFreePort(HttpServer &server)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    if (const auto error = server.start(port, true, std::nullopt)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(*error));
        return 0;
    }
    return port;
}

int upload(int runs)
{
    HttpServer server(&answer);
    const quint16 port = listenOnFreePort(server);
    if (port == 0)
        return 1;
    for (const qint64 mib : {16, 64}) {
        UploadFigures f;
        if (!uploadRuns(port, mib * 1024 * 1024, runs, f))
            return 1;
        const double median = f.times.at(f.times.size() / 2);
        std::printf("%lld MiB request, %d runs: median %.1f ms (%.2f ms per MiB), best %.1f ms, worst %.1f ms\n",
                    static_cast<long long>(mib), runs, median, median / double(mib), f.times.first(), f.times.last());
        std::printf("   meanwhile: 5 ms timer at most %.1f ms late, %d firings more than 16 ms late; /health %lld answered, "
                    "%d failed, p50 %.2f ms, max %.2f ms\n",
                    f.worstLateMs, f.lateOver16, static_cast<long long>(f.health.size()), f.healthFailed,
                    f.health.isEmpty() ? 0.0 : f.health.at(f.health.size() / 2), f.health.isEmpty() ? 0.0 : f.health.last());
    }
    return 0;
}

int attack()
{
    HttpServer server(&answer);
    const quint16 port = listenOnFreePort(server);
    if (port == 0)
        return 1;

    // 600 clients, each sending one byte of a head every 5 s, for 20 s.
    QList<double> times;
    int failed = 0;
    serving([&] {
        std::vector<int> slow;
        for (int i = 0; i < 600; ++i)
            if (const int fd = connectTo(port); fd >= 0)
                slow.push_back(fd);
        QElapsedTimer clock;
        clock.start();
        qint64 nextByte = 0;
        while (clock.elapsed() < 20000) {
            if (clock.elapsed() >= nextByte) {
                for (int fd : slow)
                    (void)!::send(fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                nextByte += 5000;
            }
            const double ms = healthOnce(port);
            if (ms < 0)
                ++failed;
            else
                times << ms;
            QThread::msleep(20);
        }
        for (int fd : slow)
            ::close(fd);
    });
    std::sort(times.begin(), times.end());
    std::printf("/health during a 600-connection slowloris (20 s): %lld answered, %d failed, p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms\n",
                static_cast<long long>(times.size()), failed, times.isEmpty() ? 0.0 : times.at(times.size() / 2),
                times.isEmpty() ? 0.0 : times.at(std::min<qsizetype>(times.size() - 1, times.size() * 99 / 100)),
                times.isEmpty() ? 0.0 : times.last());

    // 60 clients announce 63 MiB bodies, send all but the last byte and hold.
    const long before = peakRssKiB();
    std::atomic<int> refused{0};
    serving([&] {
        const qint64 size = 63LL * 1024 * 1024;
        const QByteArray head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
        const QByteArray chunk(1024 * 1024, 'b');
        std::vector<std::thread> clients;
        std::vector<int> fds(60, -1);
        for (int i = 0; i < 60; ++i)
            clients.emplace_back([&, i] {
                const int fd = connectTo(port);
                fds[i] = fd;
                if (fd < 0)
                    return;
                (void)!::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
                for (qint64 sent = 0; sent < size - 1;) {
                    const ssize_t n = ::send(fd, chunk.constData(), size_t(std::min<qint64>(chunk.size(), size - 1 - sent)),
                                             MSG_NOSIGNAL);
                    if (n <= 0) {
                        ++refused;
                        return;
                    }
                    sent += n;
                }
            });
        for (auto &client : clients)
            client.join();
        QThread::msleep(500);
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    std::printf("60 incomplete 63 MiB bodies: peak RSS %.0f MiB (before %.0f MiB), %d refused or cut\n",
                peakRssKiB() / 1024.0, before / 1024.0, refused.load());
    return 0;
}

// Feeds a body of `mib` MiB in 64 KiB pieces (by length, or as chunks of
// 64 KiB) and returns the milliseconds, or -1 when it did not arrive whole.
// Re-reading the buffer on every piece would make the 64 MiB figure minutes.
double parseOnce(qint64 mib, bool chunked)
{
    const QByteArray piece(65536, 'z');
    // Both stay just below the largest accepted body.
    const qint64 body = chunked ? qMin<qint64>(mib * 16, 1000) * piece.size()
                                : qMin<qint64>(mib * 1024 * 1024, HttpServer::maxBodyBytes - 100);
    HttpParser parser(HttpServer::maxBodyBytes);
    QElapsedTimer timer;
    timer.start();
    HttpParser::Result result = HttpParser::Result::Incomplete;
    if (chunked) {
        parser.feed("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        const QByteArray chunk = "10000\r\n" + piece + "\r\n";
        for (qint64 sent = 0; sent < body; sent += piece.size())
            parser.feed(chunk);
        result = parser.feed("0\r\n\r\n");
    } else {
        parser.feed("POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body) + "\r\n\r\n");
        for (qint64 sent = 0; sent < body; sent += piece.size())
            result = parser.feed(piece.left(qMin<qint64>(piece.size(), body - sent)));
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (result != HttpParser::Result::Complete || parser.takeRequest().body.size() != body)
        return -1;
    return ms;
}

int parser()
{
    for (bool chunked : {false, true})
        for (qint64 mib : {16, 64}) {
            const double ms = parseOnce(mib, chunked);
            if (ms < 0) {
                std::fprintf(stderr, "parser: the %lld MiB body did not arrive whole\n", mib);
                return 1;
            }
            std::printf("parser %-7s %3lld MiB: %8.1f ms (%.2f ms per MiB)\n", chunked ? "chunked" : "length",
                        mib, ms, ms / double(mib));
        }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("upload"))
        return upload(qMax(1, args.value(2, QStringLiteral("5")).toInt()));
    if (args.value(1) == QLatin1String("attack"))
        return attack();
    if (args.value(1) == QLatin1String("parser"))
        return parser();
    std::fprintf(stderr, "usage: bench_http_server upload [runs] | attack | parser\n");
    return 2;
}
