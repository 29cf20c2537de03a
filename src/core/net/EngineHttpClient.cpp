#include "core/net/EngineHttpClient.h"

#include "core/net/EngineDeadlines.h"
#include "core/net/EngineSocketNotifier.h"
#include "core/net/HttpConnection.h"
#include "core/net/KeptConnections.h"

#include <QHostInfo>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Encoded URL parts are ASCII.
void appendAscii(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char *to = out.data() + at;
    for (const QChar c : text)
        *to++ = char(c.unicode());
}

void appendNumber(QByteArray &out, qint64 number)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end - digits);
}

// What the request line and the Host line take from an address, with the
// host and port to connect to.
struct AddressParts {
    QUrl url;
    QByteArray target;    // the path (never empty) and the query, encoded
    QByteArray hostLine;  // the Host line's value
    QString host;
    quint16 port = 80;
};

AddressParts partsOf(const QUrl &url)
{
    AddressParts parts;
    parts.url = url;
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        parts.target.append('/');
    appendAscii(parts.target, path);
    if (url.hasQuery()) {
        parts.target.append('?');
        appendAscii(parts.target, url.query(QUrl::FullyEncoded));
    }
    const QString host = url.host(QUrl::FullyEncoded);
    const bool ipv6 = host.contains(u':');
    if (ipv6)
        parts.hostLine.append('[');
    appendAscii(parts.hostLine, host);
    if (ipv6)
        parts.hostLine.append(']');
    const int port = url.port(-1);
    if (port != -1 && port != 80) {
        parts.hostLine.append(':');
        appendNumber(parts.hostLine, port);
    }
    parts.host = url.host();
    parts.port = quint16(url.port(80));
    return parts;
}

// The parts of an address, taken apart once per thread for the few
// addresses its requests go to (an engine's address is the same request
// after request), not on every request.
const AddressParts &addressOf(const QUrl &url)
{
    constexpr int kept = 8;
    thread_local AddressParts recent[kept];
    thread_local int next = 0;
    for (const AddressParts &parts : recent)
        if (!parts.url.isEmpty() && parts.url == url)
            return parts;
    AddressParts &slot = recent[next];
    next = (next + 1) % kept;
    slot = partsOf(url);
    return slot;
}

}  // namespace

QByteArray EngineHttpClient::requestBytes(const EngineRequest &request, QByteArrayView extraName,
                                          QByteArrayView extraValue, bool withBody)
{
    const AddressParts &address = addressOf(request.url);
    qsizetype size = 128 + address.target.size() + address.hostLine.size() + extraName.size() + extraValue.size()
                     + (request.body && withBody ? request.body->size() : 0);
    for (const auto &[name, value] : request.headers)
        size += name.size() + value.size() + 4;
    // Everything is appended into the one reserved array: no piece is built on its own.
    QByteArray out;
    out.reserve(size);
    const auto line = [&out](QByteArrayView name, QByteArrayView value) {
        out.append(name).append(": ").append(value).append("\r\n");
    };
    out.append(request.method).append(' ').append(address.target).append(" HTTP/1.1\r\nHost: ");
    out.append(address.hostLine).append("\r\n");
    const auto contentLength = [&] {
        out.append("Content-Length: ");
        appendNumber(out, request.body->size());
        out.append("\r\n");
    };
    bool hasLength = false;
    const auto named = [](const QByteArray &name, QByteArrayView wanted) {
        return name.compare(wanted, Qt::CaseInsensitive) == 0;
    };
    for (const auto &[name, value] : request.headers) {
        if (named(name, "host") || named(name, "connection") || named(name, "transfer-encoding"))
            continue;
        if (named(name, "content-length")) {
            if (!request.body)
                continue;
            hasLength = true;
            contentLength();
            continue;
        }
        line(name, value);
    }
    if (!extraName.isEmpty())
        line(extraName, extraValue);
    if (request.body && !hasLength)
        contentLength();
    out.append("\r\n");
    if (request.body && withBody)
        out.append(*request.body);
    return out;
}

namespace {
// From this size on a body is sent apart from the head instead of copied behind it.
constexpr qsizetype bodyApartBytes = 64 * 1024;

bool sendsBodyApart(const EngineRequest &request) { return request.body && request.body->size() >= bodyApartBytes; }
}  // namespace

EngineHttpClient::EngineHttpClient(const EngineRequest &request, QByteArrayView extraName, QByteArrayView extraValue)
    : m_headRequest(request.method == "HEAD"), m_parser(m_headRequest),
      m_request(requestBytes(request, extraName, extraValue, !sendsBodyApart(request)))
    , m_body(sendsBodyApart(request) ? *request.body : QByteArray())
{
    // Moving bytes only note the time; the thread's deadline timer looks at it.
    m_idleMs = request.inactivityTimeoutMs;
    m_lastActivity.start();
    EngineDeadlines::ofThisThread().watch(this);
    const AddressParts &address = addressOf(request.url);
    m_port = address.port;
    m_host = address.host;
    const KeptConnections::Connection kept =
        m_host.isEmpty() ? KeptConnections::Connection() : KeptConnections::ofThisThread().take(m_host, m_port);
    if (kept.fd >= 0) {
        m_reused = true;
        adopt(kept.fd, false, kept.notifier);
        writeMore();
    } else {
        startFresh();
    }
}

qint64 EngineHttpClient::now()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

void EngineHttpClient::timedOut() { finish(QStringLiteral("Zeitüberschreitung: keine Antwort der Engine")); }

void EngineHttpClient::socketReady(QSocketNotifier::Type type)
{
    if (type == QSocketNotifier::Read)
        onReadable();
    else
        onWritable();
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
    if (!m_finished)
        EngineDeadlines::ofThisThread().unwatch(this);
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

void EngineHttpClient::adopt(int fd, bool connecting, EngineSocketNotifier *notifier)
{
    m_fd = fd;
    m_connecting = connecting;
    if (notifier) {  // a kept connection's
        m_readNotifier = notifier;
        notifier->setClient(this);
        notifier->setEnabled(true);
    } else {
        m_readNotifier = new EngineSocketNotifier(m_fd, QSocketNotifier::Read, this);
    }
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
    const qsizetype total = m_request.size() + m_body.size();
    while (m_sent < total) {
        const bool inHead = m_sent < m_request.size();
        const char *from = inHead ? m_request.constData() + m_sent : m_body.constData() + (m_sent - m_request.size());
        const size_t left = size_t(inHead ? m_request.size() - m_sent : total - m_sent);
        const ssize_t n = ::send(m_fd, from, left, MSG_NOSIGNAL | (inHead && !m_body.isEmpty() ? MSG_MORE : 0));
        if (n > 0) {
            m_sent += n;
            m_connecting = false;
            m_lastActivity.start();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN || errno == EINPROGRESS)) {
            if (!m_writeNotifier)
                m_writeNotifier = new EngineSocketNotifier(m_fd, QSocketNotifier::Write, this);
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
    QByteArray bytes = m_parser.takeBody();
    if (m_paused && !m_finished && m_readNotifier) {
        // Room again: what the engine sent meanwhile is read on the next turn.
        m_paused = false;
        m_readNotifier->setEnabled(true);
    }
    return bytes;
}

void EngineHttpClient::release()
{
    if (m_reading)
        m_released = true;
    else
        deleteLater();  // a caller of ours may still be on the stack
}

void EngineHttpClient::onReadable()
{
    m_reading = true;
    {
        // What this read lets the clients' answers write leaves in one call per client.
        const HttpConnection::SendHold hold;
        readAnswer();
    }
    m_reading = false;
    if (m_released)
        delete this;  // the last use: the reader has released the reply
}

void EngineHttpClient::readAnswer()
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
            m_parser.feed(QByteArrayView(buffer, n));
            if (m_parser.failed() || m_parser.done() || n < qsizetype(sizeof buffer))
                break;
            if (m_parser.bodyAvailable() >= maxHeldBytes)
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
        m_lastActivity.start();
    if (!closed && !m_parser.done() && m_parser.bodyAvailable() >= maxHeldBytes && m_readNotifier) {
        // The reader has enough: the engine waits until it takes some.
        m_paused = true;
        m_readNotifier->setEnabled(false);
    }
    if (m_parser.failed()) {
        finish(m_parser.errorText());
        return;
    }
    if (m_parser.headComplete() && !m_headSignalled) {
        m_headSignalled = true;
        notifyHead();
        if (m_finished)
            return;
    }
    if (m_parser.bodyAvailable() > before)
        notifyData();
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
        notifyHead();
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
    EngineDeadlines::ofThisThread().unwatch(this);
    if (!error.isEmpty()) {
        m_failed = true;
        m_error = error;
    }
    // No signal comes back (finished is set) and the engine gets no further
    // byte. The socket itself is closed after the answer has moved on: the
    // close wakes the engine's side, which need not happen first.
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_fd >= 0 && !m_failed && m_sent == m_request.size() + m_body.size() && m_parser.reusable()) {
        m_readNotifier->setEnabled(false);
        m_readNotifier->setClient(nullptr);
        KeptConnections::ofThisThread().give(m_host, m_port, {m_fd, m_readNotifier});
        m_readNotifier = nullptr;
        m_fd = -1;
    } else {
        delete m_readNotifier;
        m_readNotifier = nullptr;
        if (m_fd >= 0)
            QMetaObject::invokeMethod(this, &EngineHttpClient::closeSocket, Qt::QueuedConnection);
    }
    notifyFinished();
}
