/*
 * Runs the HTTP service. start() copies the server's settings into HttpIo's limits, binds a
 * QTcpServer, and hands its socket to HttpIo, which accepts connections and parses requests; it
 * can also publish the service through Bonjour. Each complete request reaches io.deliver, which
 * calls the handler at once and serves its task. The answer is sent either in one piece or
 * streamed through a StreamWriter attached to the connection. stop() unpublishes and closes the
 * listener, and retire() also asks io to delete the server once it reports idle.
 */
#include "core/net/HttpServer.h"

#include "core/net/HttpConnection.h"
#include "core/net/HttpIo.h"
#include "core/net/StreamWriter.h"
#include "core/platform/Bonjour.h"
#include "core/platform/Soon.h"

#include <QTcpServer>
#include <utility>

// The listener and Bonjour objects live here; closeListener deletes the listener, while Bonjour is
// parented to the server.
class HttpServer::Private {
public:
    Handler handler;
    HttpIo io;
    // Binds and listens (its error texts are the system's); the loop accepts.
    QTcpServer *listener = nullptr;
    Bonjour *bonjour = nullptr;
    quint16 port = 0;

    // Events are dropped when no onEvent is set.
    void report(HttpServer *q, const QString &text)
    {
        if (q->onEvent)
            q->onEvent(text);
    }
    // io stops using the listener's descriptor before the QTcpServer that owns it is deleted.
    // Resetting port to 0 makes port() report that nothing listens.
    void closeListener()
    {
        if (!listener)
            return;
        io.stopListening();
        delete listener;
        listener = nullptr;
        port = 0;
    }
};

HttpServer::HttpServer(Handler handler, QObject *parent) : QObject(parent), d(new Private)
{
    d->handler = std::move(handler);
    // maxBodyBytes is read at construction; every other limit is copied in start().
    d->io.limits.maxBytes = maxBodyBytes;
    d->io.deliver = [this](HttpRequest request, std::shared_ptr<HttpConnection> connection) {
        // The handler runs now, on the server's own copy: its task holds what
        // the request needs, so a server deleted meanwhile takes nothing from under it.
        const bool chunked = !HttpResponse::closeDelimited(request.version);
        serve(answer(d->handler, std::move(request)), chunked, std::move(connection));
    };
}

HttpServer::~HttpServer()
{
    // Bonjour and the listener are torn down while d still exists.
    stop();
    delete d;
}

void HttpServer::checkDeadlines() { d->io.sweep(); }

std::optional<QString> HttpServer::start(quint16 port, bool localOnly, std::optional<BonjourService> service)
{
    // Closing first lets start() be called again: the old listener and its publication go before
    // rebinding.
    d->closeListener();
    if (d->bonjour)
        d->bonjour->unpublish();
    // Port 0 is refused rather than letting the system pick a port, and the error text is
    // returned.
    if (port == 0)
        return QStringLiteral("Ungueltiger Port: %1").arg(port);

    HttpIo &io = d->io;
    io.maxConnections = maxConnections;
    io.maxConnectionsPerAddress = maxConnectionsPerAddress;
    io.limits.idleTimeoutMs = idleTimeoutMs;
    // The drain time is the idle timeout clamped to 100–2000 ms: 30000 gives 2000, and 50 gives
    // 100.
    io.limits.drainMs = qBound(100, idleTimeoutMs, 2000);
    io.limits.headTimeoutMs = headTimeoutMs;
    io.limits.minBodyBytesPerSecond = minBodyBytesPerSecond;
    io.limits.bodyGraceMs = bodyGraceMs;
    io.budget->limit = bodyBudgetBytes;
    io.limits.bodyLimit = bodyLimit;
    io.limits.headCheck = headCheck;
    io.limits.headClient = headClient;
    io.limits.refused = refused;
    io.limits.writeTimeoutMs = writeTimeoutMs;
    io.clock = clock ? clock : HttpClock::system();
    auto *listener = new QTcpServer;
    // Qt's default backlog of 50 drops bursts of new connections.
    listener->setListenBacklogSize(qMax(128, maxConnections));
    QString error;
    if (!listener->listen(localOnly ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::Any), port)) {
        error = listener->errorString();
    } else {
        // The QTcpServer only binds; io accepts on its descriptor, so the QTcpServer must not
        // accept connections itself.
        listener->pauseAccepting();
        if (!io.listenOn(int(listener->socketDescriptor())))
            error = QStringLiteral("Der Dienst kann keine Verbindungen annehmen.");
    }
    // On failure d->listener stays null from the close above; the failure is reported only when a
    // service was to be published.
    if (!error.isEmpty()) {
        delete listener;
        if (service)
            d->report(this, QStringLiteral("Dienst: fehlgeschlagen (%1)").arg(error));
        return error;
    }
    d->listener = listener;
    d->port = port;

    if (service) {
        d->report(this, QStringLiteral("Dienst: bereit auf Port %1").arg(port));
        // One Bonjour object is created and reused across starts, and its changes are forwarded
        // through report.
        if (!d->bonjour) {
            d->bonjour = new Bonjour(this);
            connect(d->bonjour, &Bonjour::changed, this,
                    [this](const QString &text) { d->report(this, QStringLiteral("Bonjour: ") + text); });
        }
        d->bonjour->publish(service->name, service->type, port, service->txt);
    }
    return std::nullopt;
}

void HttpServer::stop()
{
    if (d->bonjour)
        d->bonjour->unpublish();
    d->closeListener();
}

void HttpServer::retire()
{
    stop();
    d->io.whenIdle([this] { deleteLater(); });
}

quint16 HttpServer::port() const
{
    return d->port;
}

// A handler that throws before returning its task becomes a failed task, so serve handles both
// cases the same way.
QCoro::Task<HttpResponse> HttpServer::answer(const Handler &handler, HttpRequest request)
{
    try {
        return handler(std::move(request));
    } catch (...) {
        // Thrown before the handler's task began: it fails like one that threw later.
        return failedTask<HttpResponse>(std::current_exception());
    }
}

// A handler task that throws yields a 500 JSON error instead of leaving the connection unanswered.
QCoro::Task<void> HttpServer::serve(QCoro::Task<HttpResponse> answering, bool chunked,
                                    std::shared_ptr<HttpConnection> connection)
{
    HttpResponse response;
    bool failed = false;
    try {
        response = co_await std::move(answering);
    } catch (...) {
        failed = true;
    }
    if (failed)
        response = HttpResponse::jsonError(QStringLiteral("Interner Fehler"), 500);

    if (!response.stream) {
        connection->sendAnswer(response.head(), response.body);
        co_return;
    }

    // The writer learns its connection and framing, and the connection gets a plain pointer to it
    // only while the stream runs.
    std::shared_ptr<StreamWriter> writer(new StreamWriter);
    writer->m_connection = connection;
    writer->m_chunked = chunked;
    connection->setWriter(writer.get());
    // If the head cannot be sent, the producer never runs.
    if (co_await writer->send(response.head(chunked))) {
        try {
            co_await response.stream(writer);
        } catch (...) {
            // A failing producer ends its answer like a finished one.
        }
        // The terminating zero chunk is sent only for chunked streams of unknown length;
        // length-framed and close-delimited streams end without it.
        if (response.streamLength < 0 && chunked)
            co_await writer->send(QByteArrayLiteral("0\r\n\r\n"));
    }
    // The connection lets go of the writer before it is marked closed and the answer is finished.
    connection->setWriter(nullptr);
    writer->m_closed = true;
    connection->finishAnswer();
}
