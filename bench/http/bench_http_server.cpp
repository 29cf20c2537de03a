// The HTTP server with a trivial handler.
//   bench_http_server serve <port>   serves until SIGINT/SIGTERM: every request gets
//                                    200 "ok", POST bodies are answered with their size
//   bench_http_server upload [runs]  times sending a 64 MiB request to an in-process
//                                    server until its answer arrives
#include "core/net/HttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtConcurrent>
#include <algorithm>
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

int signalPipe[2];

int serve(quint16 port)
{
    HttpServer server(&answer);
    if (const auto error = server.start(port, true, std::nullopt)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(*error));
        return 1;
    }
    // Quit cleanly on SIGINT/SIGTERM.
    if (::pipe(signalPipe) != 0)
        return 1;
    auto onSignal = [](int) { (void)!::write(signalPipe[1], "x", 1); };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    std::printf("listening on 127.0.0.1:%u\n", unsigned(port));
    std::fflush(stdout);
    return QCoreApplication::exec();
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

int upload(int runs)
{
    HttpServer server(&answer);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    if (const auto error = server.start(port, true, std::nullopt)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(*error));
        return 1;
    }
    const QByteArray head = "POST /upload HTTP/1.1\r\nContent-Length: 67108800\r\n\r\n";
    const qint64 bodySize = HttpServer::maxBodyBytes - head.size();
    const QByteArray request =
        "POST /upload HTTP/1.1\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\n\r\n" + QByteArray(bodySize, 'u');
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        auto future = QtConcurrent::run([port, &request, bodySize] { return uploadOnce(port, request, bodySize); });
        QFutureWatcher<double> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<double>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
        if (future.result() < 0) {
            std::fprintf(stderr, "upload %d failed\n", i + 1);
            return 1;
        }
        times << future.result();
    }
    std::sort(times.begin(), times.end());
    std::printf("64 MiB request (body %lld bytes), %d runs: median %.1f ms, best %.1f ms, worst %.1f ms, %.0f MiB/s\n",
                static_cast<long long>(bodySize), runs, times.at(times.size() / 2), times.first(), times.last(),
                64.0 / (times.at(times.size() / 2) / 1000.0));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("serve") && args.size() >= 3)
        return serve(quint16(args.at(2).toUInt()));
    if (args.value(1) == QLatin1String("upload"))
        return upload(qMax(1, args.value(2, QStringLiteral("5")).toInt()));
    std::fprintf(stderr, "usage: bench_http_server serve <port> | upload [runs]\n");
    return 2;
}
