#include "core/net/EngineHttpClient.h"

#include "core/api/text/TextGatewaySend.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QHash>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TextGateway {

// ---- parser ----

QByteArray EngineHttpParser::header(const QByteArray &name) const
{
    for (const auto &[key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray EngineHttpParser::takeBody()
{
    QByteArray out;
    out.swap(m_body);
    return out;
}

void EngineHttpParser::fail(const QString &text)
{
    m_state = State::Failed;
    m_error = text;
    m_input.clear();
}

void EngineHttpParser::feed(const QByteArray &bytes)
{
    if (m_state == State::Done || m_state == State::Failed)
        return;
    m_input.append(bytes);
    parse();
}

void EngineHttpParser::parse()
{
    if (m_state == State::Head && !parseHead())
        return;
    if (m_state != State::Body)
        return;
    switch (m_framing) {
    case Framing::Close:
        m_body.append(m_input);
        m_input.clear();
        break;
    case Framing::Length: {
        const qint64 take = std::min<qint64>(m_remaining, m_input.size());
        m_body.append(m_input.constData(), take);
        m_input.remove(0, take);
        m_remaining -= take;
        if (m_remaining == 0) {
            m_state = State::Done;
            m_extraBytes = !m_input.isEmpty();
            m_input.clear();
        }
        break;
    }
    case Framing::Chunked:
        parseChunked();
        break;
    }
}

// True when the head is complete and the body (if any) follows.
bool EngineHttpParser::parseHead()
{
    for (;;) {
        const qsizetype end = m_input.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_input.size() > 64 * 1024)
                fail(QStringLiteral("Antwortkopf zu groß"));
            return false;
        }
        const QList<QByteArray> lines = m_input.left(end).split('\n');
        m_input.remove(0, end + 4);
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        const int status = parts.size() >= 2 && statusLine.startsWith("HTTP/1.") ? parts[1].toInt(&ok) : 0;
        if (!ok || status < 100 || status > 999) {
            fail(QStringLiteral("Keine gültige HTTP-Antwort"));
            return false;
        }
        m_headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        if (status >= 100 && status < 200 && status != 101)
            continue;  // an interim answer: the real one follows
        m_status = status;
        m_http11 = statusLine.startsWith("HTTP/1.1");
        break;
    }
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_state = State::Done;
        m_extraBytes = !m_input.isEmpty();
        m_input.clear();
        return false;
    }
    const QByteArray coding = header("Transfer-Encoding").toLower();
    const QByteArray length = header("Content-Length");
    if (coding.contains("chunked")) {
        m_framing = Framing::Chunked;
    } else if (!length.isEmpty()) {
        bool ok = false;
        m_remaining = length.toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            fail(QStringLiteral("Ungültige Content-Length"));
            return false;
        }
        m_framing = Framing::Length;
        if (m_remaining == 0) {
            m_state = State::Done;
            m_extraBytes = !m_input.isEmpty();
            m_input.clear();
            return false;
        }
    } else {
        m_framing = Framing::Close;
    }
    m_state = State::Body;
    return true;
}

void EngineHttpParser::parseChunked()
{
    for (;;) {
        switch (m_chunk) {
        case Chunk::Size: {
            const qsizetype end = m_input.indexOf("\r\n");
            if (end < 0) {
                if (m_input.size() > 4096)
                    fail(QStringLiteral("Ungültige Chunk-Länge"));
                return;
            }
            QByteArray line = m_input.left(end);
            m_input.remove(0, end + 2);
            const qsizetype semicolon = line.indexOf(';');
            if (semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            m_remaining = line.trimmed().toLongLong(&ok, 16);
            if (!ok || m_remaining < 0) {
                fail(QStringLiteral("Ungültige Chunk-Länge"));
                return;
            }
            m_chunk = m_remaining == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const qint64 take = std::min<qint64>(m_remaining, m_input.size());
            m_body.append(m_input.constData(), take);
            m_input.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd:
            if (m_input.size() < 2)
                return;
            if (!m_input.startsWith("\r\n")) {
                fail(QStringLiteral("Ungültige Chunk-Kodierung"));
                return;
            }
            m_input.remove(0, 2);
            m_chunk = Chunk::Size;
            break;
        case Chunk::Trailer: {
            const qsizetype end = m_input.indexOf("\r\n");
            if (end < 0)
                return;
            m_input.remove(0, end + 2);
            if (end == 0) {  // the empty line after the trailers
                m_state = State::Done;
                m_extraBytes = !m_input.isEmpty();
                m_input.clear();
                return;
            }
            break;
        }
        }
    }
}

void EngineHttpParser::finishInput()
{
    if (m_state == State::Done || m_state == State::Failed)
        return;
    if (m_state == State::Body && m_framing == Framing::Close) {
        m_state = State::Done;
        return;
    }
    fail(QStringLiteral("Die Verbindung wurde vorzeitig geschlossen"));
}

bool EngineHttpParser::reusable() const
{
    if (m_state != State::Done || m_extraBytes || !m_http11 || m_status == 101 || m_framing == Framing::Close)
        return false;
    for (const auto &[key, value] : m_headers)
        if (key.compare("Connection", Qt::CaseInsensitive) == 0 && value.toLower().contains("close"))
            return false;
    return true;
}

// ---- idle connections ----

namespace {

// Connections to engines that keep them open after an answer, kept for the
// next request of this thread to the same host and port: a new connection
// costs more than the rest of a small request together. Old ones are dropped
// before the engines' own keep-alive limits (commonly 5 s) end them.
class IdleConnections {
public:
    static constexpr int maxPerTarget = 4;
    static constexpr qint64 maxIdleNs = 2000000000;

    ~IdleConnections()
    {
        for (const auto &list : std::as_const(m_idle))
            for (const Idle &idle : list)
                ::close(idle.fd);
    }

    // A live connection, or -1.
    int take(const QString &target)
    {
        sweep();
        auto it = m_idle.find(target);
        if (it == m_idle.end())
            return -1;
        while (!it->isEmpty()) {
            const Idle idle = it->takeLast();  // the most recent first
            char byte;
            const ssize_t n = ::recv(idle.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return idle.fd;
            ::close(idle.fd);  // closed by the engine, or bytes nobody asked for
        }
        return -1;
    }

    void give(const QString &target, int fd)
    {
        sweep();
        auto &list = m_idle[target];
        if (list.size() >= maxPerTarget) {
            ::close(list.takeFirst().fd);
        }
        list.append({fd, now()});
    }

    static IdleConnections &ofThisThread()
    {
        thread_local IdleConnections pool;
        return pool;
    }

private:
    struct Idle {
        int fd;
        qint64 since;
    };

    static qint64 now()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    void sweep()
    {
        const qint64 limit = now() - maxIdleNs;
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            auto &list = *it;
            while (!list.isEmpty() && list.first().since < limit)
                ::close(list.takeFirst().fd);
            it = list.isEmpty() ? m_idle.erase(it) : std::next(it);
        }
    }

    QHash<QString, QList<Idle>> m_idle;
};

}  // namespace

// ---- the socket client ----

QByteArray EngineHttpClient::requestBytes(const EngineRequest &request)
{
    QByteArray out;
    out.reserve(512 + (request.body ? request.body->size() : 0));
    QByteArray target = request.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (request.url.hasQuery())
        target += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    out += request.method + ' ' + target + " HTTP/1.1\r\n";
    QByteArray host = request.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = request.url.port(-1);
    if (port != -1 && port != 80)
        host += ':' + QByteArray::number(port);
    out += "Host: " + host + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "connection" || lower == "transfer-encoding")
            continue;
        if (lower == "content-length") {
            if (!request.body)
                continue;
            hasLength = true;
            out += "Content-Length: " + QByteArray::number(request.body->size()) + "\r\n";
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    if (request.body && !hasLength)
        out += "Content-Length: " + QByteArray::number(request.body->size()) + "\r\n";
    out += "\r\n";
    if (request.body)
        out += *request.body;
    return out;
}

EngineHttpClient::EngineHttpClient(const EngineRequest &request, QObject *parent)
    : EngineReply(parent), m_idle(new QTimer(this)), m_headRequest(request.method == "HEAD"), m_parser(m_headRequest),
      m_request(requestBytes(request))
{
    m_idle->setSingleShot(true);
    m_idle->setInterval(request.inactivityTimeoutMs);
    connect(m_idle, &QTimer::timeout, this, [this] {
        finish(QStringLiteral("Zeitüberschreitung: keine Antwort der Engine"));
    });
    m_idle->start();
    m_port = quint16(request.url.port(80));
    m_host = request.url.host();
    m_target = m_host + u':' + QString::number(m_port);
    const int idle = m_host.isEmpty() ? -1 : IdleConnections::ofThisThread().take(m_target);
    if (idle >= 0) {
        m_reused = true;
        adopt(idle, false);
        writeMore();
    } else {
        startFresh();
    }
}

void EngineHttpClient::startFresh()
{
    const QString &host = m_host;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        // An address needs no lookup: the connection starts (and on loopback
        // usually completes) right here, and the request goes out with it.
        m_addresses = {literal};
        connectNext();
    } else if (host.isEmpty()) {
        failLater(QStringLiteral("Host not found"));
    } else {
        QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) { resolved(info); });
    }
}

EngineHttpClient::~EngineHttpClient()
{
    m_finished = true;  // no signal while being torn down
    closeSocket();
}

void EngineHttpClient::failLater(const QString &error)
{
    // Callers connect to the signals after construction: a failure found
    // there is reported from the event loop.
    QMetaObject::invokeMethod(this, [this, error] { finish(error); }, Qt::QueuedConnection);
}

void EngineHttpClient::resolved(const QHostInfo &info)
{
    if (m_finished)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        finish(info.errorString().isEmpty() ? QStringLiteral("Host not found") : info.errorString());
        return;
    }
    m_addresses = info.addresses();
    connectNext();
}

void EngineHttpClient::closeSocket()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_connecting = false;
}

// Tries the next address; the last failure is the one reported.
void EngineHttpClient::connectNext()
{
    while (!m_finished) {
        closeSocket();
        if (m_addresses.isEmpty()) {
            failLater(m_connectError.isEmpty() ? QStringLiteral("Connection refused") : m_connectError);
            return;
        }
        const QHostAddress address = m_addresses.takeFirst();
        sockaddr_storage storage{};
        socklen_t length = 0;
        bool ipv4 = false;
        const quint32 v4 = address.toIPv4Address(&ipv4);
        if (ipv4) {
            auto *in = reinterpret_cast<sockaddr_in *>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(m_port);
            in->sin_addr.s_addr = htonl(v4);
            length = sizeof(sockaddr_in);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(m_port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, 16);
            bool numeric = false;
            const QString scope = address.scopeId();
            in6->sin6_scope_id = scope.toUInt(&numeric);
            if (!numeric && !scope.isEmpty())
                in6->sin6_scope_id = ::if_nametoindex(scope.toLocal8Bit().constData());
            length = sizeof(sockaddr_in6);
        } else {
            m_connectError = QStringLiteral("Host not found");
            continue;
        }
        m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_connectError = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // An interrupted connect goes on by itself, like one in progress.
        const int result = ::connect(m_fd, reinterpret_cast<sockaddr *>(&storage), length);
        if (result < 0 && errno != EINPROGRESS && errno != EINTR) {
            m_connectError = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        adopt(m_fd, result < 0);
        // Sending at once finds out whether the connection is up: on loopback it
        // usually is, and the request leaves without a trip through the event loop.
        writeMore();
        return;
    }
}

void EngineHttpClient::adopt(int fd, bool connecting)
{
    m_fd = fd;
    m_connecting = connecting;
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &EngineHttpClient::onReadable);
    // The write notifier comes only when a send has to wait: most requests
    // leave whole at once.
}

// A kept connection that fails before the first byte of an answer was most
// likely closed by the engine while idle: the request goes again, once, on a
// new connection.
bool EngineHttpClient::retryFresh()
{
    if (!m_reused || m_gotBytes || m_finished)
        return false;
    m_reused = false;
    closeSocket();
    m_sent = 0;
    m_parser = EngineHttpParser(m_headRequest);
    startFresh();
    return true;
}

void EngineHttpClient::onWritable()
{
    if (m_finished)
        return;
    if (m_connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
            error = errno;
        if (error != 0) {
            m_connectError = QString::fromLocal8Bit(std::strerror(error));
            connectNext();
            return;
        }
        m_connecting = false;
    }
    writeMore();
}

void EngineHttpClient::writeMore()
{
    while (m_sent < m_request.size()) {
        const ssize_t n = ::send(m_fd, m_request.constData() + m_sent, size_t(m_request.size() - m_sent), MSG_NOSIGNAL);
        if (n > 0) {
            m_sent += n;
            m_connecting = false;
            m_idle->start();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN || errno == EINPROGRESS)) {
            if (!m_writeNotifier) {
                m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
                connect(m_writeNotifier, &QSocketNotifier::activated, this, &EngineHttpClient::onWritable);
            }
            m_writeNotifier->setEnabled(true);  // connected, or room again
            return;
        }
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        if (retryFresh())
            return;
        if (m_connecting) {
            m_connectError = error;
            connectNext();
            return;
        }
        if (m_parser.headComplete() || m_parser.bodyAvailable() > 0) {
            // The engine answered before taking the whole request (an early
            // refusal): its answer is what counts.
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(false);
            return;
        }
        finish(error);
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

QByteArray EngineHttpClient::readAll()
{
    return m_parser.takeBody();
}

void EngineHttpClient::onReadable()
{
    if (m_finished)
        return;
    if (m_connecting) {
        onWritable();  // a failed connection reports readable too
        if (m_finished || m_connecting || m_fd < 0)
            return;
    }
    const qint64 before = m_parser.bodyAvailable();
    bool closed = false;
    bool any = false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            any = true;
            m_gotBytes = true;
            m_parser.feed(QByteArray(buffer, n));
            if (m_parser.failed() || m_parser.done() || n < qsizetype(sizeof buffer))
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (!any && !m_gotBytes && retryFresh())
            return;
        if (n < 0 && !any && !m_parser.headComplete()) {
            finish(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        closed = true;  // end of input, or a reset after the answer began
        break;
    }
    if (any)
        m_idle->start();
    if (m_parser.failed()) {
        finish(m_parser.errorText());
        return;
    }
    if (m_parser.headComplete() && !m_headSignalled) {
        m_headSignalled = true;
        emit headReady();
        if (m_finished)
            return;
    }
    if (m_parser.bodyAvailable() > before)
        emit readyRead();
    if (m_finished)
        return;
    if (m_parser.done()) {
        finish();
        return;
    }
    if (closed)
        onClosed();
}

void EngineHttpClient::onClosed()
{
    if (m_finished)
        return;
    m_parser.finishInput();
    if (m_parser.failed()) {
        finish(m_parser.headComplete() || m_parser.status() > 0
                   ? m_parser.errorText()
                   : QStringLiteral("Die Verbindung wurde ohne Antwort geschlossen"));
        return;
    }
    if (m_parser.headComplete() && !m_headSignalled) {
        m_headSignalled = true;
        emit headReady();
    }
    finish();
}

void EngineHttpClient::abort()
{
    if (m_finished)
        return;
    m_aborted = true;
    finish(QStringLiteral("Abgebrochen"));
}

void EngineHttpClient::finish(const QString &error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_idle->stop();
    if (!error.isEmpty()) {
        m_failed = true;
        m_error = error;
    }
    // No signal comes back (finished is set) and the engine gets no further
    // byte. The socket itself is closed after the answer has moved on: the
    // close wakes the engine's side, which need not happen first.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_fd >= 0 && !m_failed && m_sent == m_request.size() && m_parser.reusable()) {
        IdleConnections::ofThisThread().give(m_target, m_fd);
        m_fd = -1;
    } else if (m_fd >= 0) {
        QMetaObject::invokeMethod(this, &EngineHttpClient::closeSocket, Qt::QueuedConnection);
    }
    emit finished();
}

// ---- Qt's network access manager (https) ----

namespace {

class NetworkEngineReply : public EngineReply {
public:
    explicit NetworkEngineReply(QNetworkReply *reply) : m_reply(reply)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (hasStatus())
                emit headReady();
        });
        connect(reply, &QIODevice::readyRead, this, &EngineReply::readyRead);
        connect(reply, &QNetworkReply::finished, this, &EngineReply::finished);
    }
    ~NetworkEngineReply() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    bool isFinished() const override { return !m_reply || m_reply->isFinished(); }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }
    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }
    bool hasStatus() const override
    {
        return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }
    int status() const override
    {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }
    QByteArray header(const QByteArray &name) const override { return m_reply ? m_reply->rawHeader(name) : QByteArray(); }
    bool transportFailed() const override
    {
        return !m_reply
               || (m_reply->error() != QNetworkReply::NoError && m_reply->error() < QNetworkReply::ContentAccessDenied);
    }
    bool failed() const override { return !m_reply || m_reply->error() != QNetworkReply::NoError; }
    QString errorString() const override
    {
        return m_reply ? m_reply->errorString() : QStringLiteral("Verbindung verloren");
    }

private:
    QPointer<QNetworkReply> m_reply;
};

}  // namespace

EngineReply *startEngineRequest(const EngineRequest &request)
{
    if (request.url.scheme() == QLatin1String("http"))
        return new EngineHttpClient(request);
    QNetworkRequest outgoing(request.url);
    outgoing.setTransferTimeout(request.inactivityTimeoutMs);
    for (const auto &[name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    QNetworkReply *reply = request.body ? network().sendCustomRequest(outgoing, request.method, *request.body)
                                        : network().sendCustomRequest(outgoing, request.method);
    return new NetworkEngineReply(reply);
}

}  // namespace TextGateway
