#include "core/net/HttpConnection.h"

#include "core/net/ClientPresence.h"
#include "core/net/HttpResponse.h"
#include "core/net/StreamWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>
#include <limits>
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

void ConnectionLink::notifyPeerGone(bool writerToo)
{
    QMutexLocker lock(&m_mutex);
    if (writerToo && m_writer)
        QMetaObject::invokeMethod(m_writer, [writer = m_writer] { writer->markGone(); }, Qt::QueuedConnection);
    if (m_peerGone)
        return;
    m_peerGone = true;
    if (!m_presence.expired())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [presence = m_presence] {
                if (auto p = presence.lock())
                    p->markGone();
            },
            Qt::QueuedConnection);
}

void ConnectionLink::setPresence(const std::shared_ptr<ClientPresence> &presence)
{
    bool gone = false;
    {
        QMutexLocker lock(&m_mutex);
        m_presence = presence;
        gone = m_peerGone;
    }
    if (gone && presence)
        presence->markGone();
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
    m_acceptedMs = QDeadlineTimer::current().deadline();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // Too slow: the head not complete in time, or the body below its rate.
        if (m_phase != Phase::Reading)
            return;
        m_gone = true;
        endReading();
        m_socket->abort();
        deleteLater();
    });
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
    armDeadline();
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    endReading();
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
    const HttpParser::Result result = m_parser.feed(bytes);
    if (result == HttpParser::Result::Incomplete && m_parser.awaitingBody()) {
        if (!reserveBody()) {
            // Nothing more is held for this body: the memory goes back at once.
            m_parser = HttpParser(m_limits.maxBytes);
            HttpResponse response = HttpResponse::jsonError(
                QStringLiteral("Tessro nimmt gerade zu viele grosse Anfragen an. Bitte gleich noch einmal."), 503);
            response.setHeader(QStringLiteral("Retry-After"), QStringLiteral("5"));
            answerError(response);
            return;
        }
        if (m_bodyStartMs < 0)
            m_bodyStartMs = QDeadlineTimer::current().deadline();
        armDeadline();
    }
    switch (result) {
    case HttpParser::Result::Incomplete:
        if (m_parser.awaitingBody() && m_parser.expectsContinue() && !m_continueSent) {
            m_continueSent = true;
            queue(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
        }
        return;
    case HttpParser::Result::Complete: {
        m_timer.stop();
        m_phase = Phase::Answering;
        endReading();
        HttpRequest request = m_parser.takeRequest();
        request.client = m_client;
        m_deliver(std::move(request), m_link);
        return;
    }
    case HttpParser::Result::Bad:
        answerError(HttpResponse::jsonError(HttpParser::badLengthMessage(), 400));
        return;
    case HttpParser::Result::TooLarge:
        answerError(HttpResponse::jsonError(HttpParser::tooLargeMessage(), 413));
        return;
    case HttpParser::Result::HeadTooLarge:
        answerError(HttpResponse::jsonError(HttpParser::headTooLargeMessage(), 431));
        return;
    }
}

bool HttpConnection::reserveBody()
{
    BodyBudget *budget = m_limits.budget;
    if (!budget)
        return true;
    const qint64 wanted = m_parser.announcedBody() >= 0 ? m_parser.announcedBody() : m_parser.bodyBytes();
    if (wanted <= m_reserved)
        return true;
    if (budget->used - m_reserved + wanted > budget->limit)
        return false;
    budget->used += wanted - m_reserved;
    m_reserved = wanted;
    return true;
}

void HttpConnection::releaseBody()
{
    if (m_limits.budget)
        m_limits.budget->used -= m_reserved;
    m_reserved = 0;
}

void HttpConnection::endReading()
{
    m_deadline.stop();
    releaseBody();
    if (auto ended = std::exchange(onReadingEnded, nullptr))
        ended(this);
}

void HttpConnection::armDeadline()
{
    if (m_phase != Phase::Reading)
        return;
    const qint64 now = QDeadlineTimer::current().deadline();
    qint64 due;
    if (m_bodyStartMs < 0) {
        if (m_limits.headTimeoutMs <= 0)
            return;
        due = m_acceptedMs + m_limits.headTimeoutMs;
    } else {
        if (m_limits.minBodyBytesPerSecond <= 0)
            return;
        due = m_bodyStartMs + m_limits.bodyGraceMs + m_parser.bodyBytes() * 1000 / m_limits.minBodyBytesPerSecond;
    }
    m_deadline.start(int(qBound<qint64>(0, due - now, qint64(std::numeric_limits<int>::max()))));
}

void HttpConnection::evict()
{
    if (m_gone)
        return;
    m_gone = true;
    endReading();
    m_timer.stop();
    failPending();
    m_socket->abort();
}

void HttpConnection::answerError(const HttpResponse &response)
{
    m_timer.stop();
    m_phase = Phase::Answering;
    endReading();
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
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE_WAIT) {
            // The answer is still written; whoever waits on the client's
            // behalf learns that it has ended its side and may let go.
            if (m_phase == Phase::Answering)
                m_link->notifyPeerGone(false);
            return;
        }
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
