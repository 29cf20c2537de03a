#include "core/net/HttpConnection.h"

#include "core/net/HttpResponse.h"
#include "core/net/StreamWriter.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

void SendCompletion::finish(bool ok)
{
    if (m_finished)
        return;
    m_finished = true;
    QMetaObject::invokeMethod(
        m_context,
        [waiter = m_waiter, result = m_result, ok] {
            *result = ok;
            waiter.resume();
        },
        Qt::QueuedConnection);
}

bool ConnectionLink::post(std::function<void(HttpConnection &)> work)
{
    QMutexLocker lock(&m_mutex);
    if (!m_connection)
        return false;
    // Events posted to an object are dropped when it is destroyed, so the
    // work never runs on a connection that is gone (the connection clears
    // this link first, under the same lock).
    QMetaObject::invokeMethod(
        m_connection, [connection = m_connection, work = std::move(work)] { work(*connection); },
        Qt::QueuedConnection);
    return true;
}

void ConnectionLink::notifyPeerGone()
{
    QMutexLocker lock(&m_mutex);
    if (m_writer)
        QMetaObject::invokeMethod(m_writer, [writer = m_writer] { writer->markGone(); }, Qt::QueuedConnection);
}

void ConnectionLink::attach(HttpConnection *connection)
{
    QMutexLocker lock(&m_mutex);
    m_connection = connection;
}

void ConnectionLink::detach(HttpConnection *connection)
{
    QMutexLocker lock(&m_mutex);
    if (m_connection == connection)
        m_connection = nullptr;
}

void ConnectionLink::attachWriter(StreamWriter *writer)
{
    QMutexLocker lock(&m_mutex);
    m_writer = writer;
}

void ConnectionLink::detachWriter(StreamWriter *writer)
{
    QMutexLocker lock(&m_mutex);
    if (m_writer == writer)
        m_writer = nullptr;
}

HttpConnection::HttpConnection(qintptr descriptor, const HttpLimits &limits, Deliver deliver, QObject *parent)
    : QObject(parent),
      m_socket(new QTcpSocket(this)),
      m_parser(limits.maxBytes),
      m_limits(limits),
      m_deliver(std::move(deliver)),
      m_link(std::make_shared<ConnectionLink>())
{
    m_link->attach(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Silent before the request was complete, or the drain time is over.
        m_gone = true;
        failPending();
        m_socket->abort();
        deleteLater();
    });
    m_fd = ::dup(int(descriptor));
    if (m_fd < 0 || !m_socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        m_gone = true;
        deleteLater();
        return;
    }
    m_writable = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &HttpConnection::writeOut);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setReadBufferSize(256 * 1024);
    m_client = HttpRequest::clientName(m_socket->peerAddress());
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
    if (m_limits.idleTimeoutMs > 0)
        m_timer.start(m_limits.idleTimeoutMs);
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    m_link->detach(this);
    failPending();
    delete m_writable;
    if (m_fd >= 0)
        ::close(m_fd);
}

void HttpConnection::onReadyRead()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return;
    if (m_readBuffer.size() < available)
        m_readBuffer.resize(available);
    const qint64 count = m_socket->read(m_readBuffer.data(), available);
    if (m_phase != Phase::Reading || count <= 0)
        return;  // after the request everything is ignored
    const QByteArrayView bytes(m_readBuffer.constData(), count);
    if (m_limits.idleTimeoutMs > 0)
        m_timer.start(m_limits.idleTimeoutMs);
    switch (m_parser.feed(bytes)) {
    case HttpParser::Result::Incomplete:
        if (m_parser.awaitingBody() && m_parser.expectsContinue() && !m_continueSent) {
            m_continueSent = true;
            queue(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
        }
        return;
    case HttpParser::Result::Complete: {
        m_timer.stop();
        m_phase = Phase::Answering;
        HttpRequest request = m_parser.takeRequest();
        request.client = m_client;
        m_deliver(std::move(request), m_link);
        return;
    }
    case HttpParser::Result::Bad:
        answerError(400, HttpParser::badLengthMessage());
        return;
    case HttpParser::Result::TooLarge:
        answerError(413, HttpParser::tooLargeMessage());
        return;
    }
}

void HttpConnection::answerError(int status, const QString &message)
{
    m_timer.stop();
    m_phase = Phase::Answering;
    const HttpResponse response = HttpResponse::jsonError(message, status);
    sendAnswer(response.head() + response.body);
}

void HttpConnection::sendAnswer(const QByteArray &bytes)
{
    if (m_gone || m_phase != Phase::Answering)
        return;
    queue(bytes);
    finishAnswer();
}

void HttpConnection::sendTracked(const QByteArray &bytes, std::shared_ptr<SendCompletion> done)
{
    if (m_gone || m_phase != Phase::Answering)
        return;  // `done` finishes with false when dropped
    m_pending.emplace_back(m_queued + bytes.size(), std::move(done));
    queue(bytes);
}

void HttpConnection::finishAnswer()
{
    if (m_gone || m_phase != Phase::Answering)
        return;
    m_phase = Phase::Closing;
    if (m_outPos == m_out.size())
        shutdownWriting();
}

void HttpConnection::queue(const QByteArray &bytes)
{
    if (m_gone)
        return;
    if (m_out.isEmpty())
        m_out = bytes;
    else
        m_out.append(bytes);
    m_queued += bytes.size();
    writeOut();
}

void HttpConnection::writeOut()
{
    while (m_outPos < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.constData() + m_outPos, size_t(m_out.size() - m_outPos), MSG_NOSIGNAL);
        if (n > 0) {
            m_outPos += n;
            m_written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);  // resume when there is room
            break;
        }
        peerGone();
        return;
    }
    if (m_outPos == m_out.size()) {
        m_out.clear();
        m_outPos = 0;
        m_writable->setEnabled(false);
    }
    while (!m_pending.empty() && m_pending.front().first <= m_written) {
        auto done = std::move(m_pending.front().second);
        m_pending.pop_front();
        done->finish(true);
    }
    if (m_phase == Phase::Closing && m_out.isEmpty())
        shutdownWriting();
}

void HttpConnection::shutdownWriting()
{
    m_phase = Phase::Draining;
    // Everything is with the system now: end our direction, then read and
    // drop what the peer still sends until it closes or the drain time ends.
    ::shutdown(m_fd, SHUT_WR);
    if (m_readingEnded) {
        deleteLater();
        return;
    }
    m_timer.start(m_limits.drainMs);
}

void HttpConnection::onDisconnected()
{
    m_readingEnded = true;
    if (m_phase == Phase::Answering || m_phase == Phase::Closing) {
        // The peer may only have ended its sending side and still wait for
        // the answer; a reset means it is gone.
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE_WAIT)
            return;
    }
    peerGone();
}

void HttpConnection::peerGone()
{
    if (m_gone)
        return;
    m_gone = true;
    m_timer.stop();
    m_writable->setEnabled(false);
    failPending();
    m_link->notifyPeerGone();
    m_socket->abort();
    deleteLater();
}

void HttpConnection::failPending()
{
    // Dropping the completions resumes their waiters with false.
    auto pending = std::move(m_pending);
    m_pending.clear();
    pending.clear();
}
