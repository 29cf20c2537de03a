#include "core/net/HttpServer.h"

#include "core/net/ClientPresence.h"
#include "core/net/HttpConnection.h"
#include "core/net/StreamWriter.h"
#include "core/platform/Bonjour.h"

#include <QPointer>
#include <QTcpServer>
#include <QThread>
#include <unistd.h>
#include <utility>

namespace {

// Lives on the server thread and owns the listener and every connection.
class HttpIo : public QObject {
public:
    HttpLimits limits;
    BodyBudget budget;
    int maxConnections = 512;
    int open = 0;
    QList<HttpConnection *> reading;  // connections still reading their request, oldest first
    HttpConnection::Deliver deliver;
    std::function<void()> onIdle;  // set when retiring: runs once no connection is left

    HttpIo() { limits.budget = &budget; }

    ~HttpIo() override
    {
        // Connections go first, while the count they lower still exists.
        qDeleteAll(findChildren<HttpConnection *>(QString(), Qt::FindDirectChildrenOnly));
    }

    void accept(qintptr descriptor)
    {
        if (open >= maxConnections) {
            // At the cap the oldest connection that has not completed its
            // request makes room, so a new request is always read. When every
            // connection is being answered, the new one is closed at once.
            if (reading.isEmpty()) {
                ::close(int(descriptor));
                return;
            }
            HttpConnection *oldest = reading.takeFirst();
            oldest->onReadingEnded = nullptr;
            oldest->evict();
            delete oldest;
        }
        ++open;
        auto *connection = new HttpConnection(descriptor, limits, deliver, this);
        connect(connection, &QObject::destroyed, this, [this] {
            if (--open == 0 && onIdle)
                std::exchange(onIdle, nullptr)();
        });
        if (connection->isReading()) {
            reading.append(connection);
            connection->onReadingEnded = [this](HttpConnection *c) { reading.removeOne(c); };
        }
    }
};

class HttpListener : public QTcpServer {
public:
    explicit HttpListener(HttpIo *io) : QTcpServer(io), m_io(io) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_io->accept(descriptor); }

private:
    HttpIo *m_io;
};

} // namespace

class HttpServer::Private {
public:
    Handler handler;
    QThread thread;
    HttpIo *io = nullptr;
    HttpListener *listener = nullptr;
    Bonjour *bonjour = nullptr;
    quint16 port = 0;

    void report(HttpServer *q, const QString &text)
    {
        if (q->onEvent)
            q->onEvent(text);
    }
    void closeListener()
    {
        if (!listener)
            return;
        HttpListener *old = listener;
        listener = nullptr;
        port = 0;
        QMetaObject::invokeMethod(old, [old] { delete old; }, Qt::BlockingQueuedConnection);
    }
};

HttpServer::HttpServer(Handler handler, QObject *parent) : QObject(parent), d(new Private)
{
    d->handler = std::move(handler);
    d->thread.setObjectName(QStringLiteral("tessro-http"));
    d->io = new HttpIo;
    d->io->limits.maxBytes = maxBodyBytes;
    // Each complete request comes over to this object's thread.
    d->io->deliver = [this](HttpRequest request, std::shared_ptr<ConnectionLink> link) {
        // The server outlives its thread (the destructor stops the thread
        // first), so `this` is valid whenever this runs.
        QMetaObject::invokeMethod(
            this,
            [this, request = std::move(request), link = std::move(link)]() mutable {
                serve(d->handler, std::move(request), std::move(link));
            },
            Qt::QueuedConnection);
    };
    d->io->moveToThread(&d->thread);
    d->thread.start();
}

HttpServer::~HttpServer()
{
    stop();
    HttpIo *io = d->io;
    QMetaObject::invokeMethod(io, [io] { delete io; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    delete d;
}

std::optional<QString> HttpServer::start(quint16 port, bool localOnly, std::optional<BonjourService> service)
{
    d->closeListener();
    if (d->bonjour) {
        d->bonjour->unpublish();
    }
    if (port == 0)
        return QStringLiteral("Ungueltiger Port: %1").arg(port);

    HttpIo *io = d->io;
    QString error;
    HttpListener *listener = nullptr;
    const int maxConnections = this->maxConnections;
    const int idleTimeoutMs = this->idleTimeoutMs;
    const int headTimeoutMs = this->headTimeoutMs;
    const qint64 minBodyBytesPerSecond = this->minBodyBytesPerSecond;
    const int bodyGraceMs = this->bodyGraceMs;
    const qint64 bodyBudgetBytes = this->bodyBudgetBytes;
    QMetaObject::invokeMethod(
        io,
        [&] {
            io->maxConnections = maxConnections;
            io->limits.idleTimeoutMs = idleTimeoutMs;
            io->limits.drainMs = qBound(100, idleTimeoutMs, 2000);
            io->limits.headTimeoutMs = headTimeoutMs;
            io->limits.minBodyBytesPerSecond = minBodyBytesPerSecond;
            io->limits.bodyGraceMs = bodyGraceMs;
            io->budget.limit = bodyBudgetBytes;
            auto *candidate = new HttpListener(io);
            // Qt's default backlog of 50 drops bursts of new connections.
            candidate->setListenBacklogSize(qMax(128, maxConnections));
            if (candidate->listen(localOnly ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::Any),
                                  port)) {
                listener = candidate;
            } else {
                error = candidate->errorString();
                delete candidate;
            }
        },
        Qt::BlockingQueuedConnection);
    if (!listener) {
        if (service)
            d->report(this, QStringLiteral("Dienst: fehlgeschlagen (%1)").arg(error));
        return error;
    }
    d->listener = listener;
    d->port = port;

    if (service) {
        d->report(this, QStringLiteral("Dienst: bereit auf Port %1").arg(port));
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
    HttpIo *io = d->io;
    HttpServer *owner = this;
    // The owner's destructor deletes the I/O object on its thread first, so
    // `owner` is alive whenever this runs; a posted deletion is dropped with it.
    QMetaObject::invokeMethod(
        io,
        [io, owner] {
            io->onIdle = [owner] { QMetaObject::invokeMethod(owner, &QObject::deleteLater, Qt::QueuedConnection); };
            if (io->open == 0)
                std::exchange(io->onIdle, nullptr)();
        },
        Qt::QueuedConnection);
}

quint16 HttpServer::port() const
{
    return d->port;
}

QCoro::Task<void> HttpServer::serve(Handler handler, HttpRequest request, std::shared_ptr<ConnectionLink> link)
{
    HttpResponse response;
    bool failed = false;
    request.presence = std::make_shared<ClientPresence>();
    link->setPresence(request.presence);
    try {
        response = co_await handler(std::move(request));
    } catch (...) {
        failed = true;
    }
    if (failed)
        response = HttpResponse::jsonError(QStringLiteral("Interner Fehler"), 500);

    if (!response.stream) {
        QByteArray bytes = response.head();
        bytes += response.body;
        link->post([bytes = std::move(bytes)](HttpConnection &connection) { connection.sendAnswer(bytes); });
        co_return;
    }

    std::shared_ptr<StreamWriter> writer(new StreamWriter);
    writer->m_link = link;
    link->attachWriter(writer.get());
    if (co_await writer->send(response.head())) {
        try {
            co_await response.stream(writer);
        } catch (...) {
            // A failing producer ends its answer like a finished one.
        }
        co_await writer->send(QByteArrayLiteral("0\r\n\r\n"));
    }
    link->detachWriter(writer.get());
    writer->m_closed = true;
    link->post([](HttpConnection &connection) { connection.finishAnswer(); });
}
