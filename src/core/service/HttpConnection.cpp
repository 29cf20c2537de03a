/*
 * Serves one accepted TCP connection for a single request, moving through the phases Reading,
 * Answering, Closing and Draining. Bytes go to HttpParser until the request is complete. The
 * request is then delivered together with a shared ConnectionLink, through which other threads
 * post work onto the connection under a mutex. Tracked sends hold a SendCompletion until
 * bytesWritten totals pass their end offset. After the answer, the write side is shut down and the
 * peer's leftovers are discarded until it closes or the drain time ends. One timer serves both the
 * idle limit and the drain limit. On timeout or disconnect, the pending completions fail and the
 * object deletes itself.
 */
#include "HttpConnection.h"

#include "HttpResponse.h"
#include "StreamWriter.h"

#include <QTcpSocket>
#include <sys/socket.h>
#include <unistd.h>

void SendCompletion::finish(bool ok)
{
    // Acts only once. The waiter is resumed on m_context's thread with captured copies, so the
    // call does not rely on this object still existing.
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
    // The lock is held while posting, so the destructor's detach cannot run between the check and
    // the post.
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
    // The writer learns of the disconnect on its own thread. Without an attached writer, nothing
    // is sent.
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
    // Clears the writer only when it is the one attached, so a stale writer detaching does not
    // drop a newer one.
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
    // Attached before anything else, so work posted as soon as the request is delivered can
    // already reach the connection.
    m_link->attach(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Silent before the request was complete, or the drain time is over.
        m_gone = true;
        failPending();
        m_socket->abort();
        deleteLater();
    });
    // When the socket does not take the descriptor, it is closed here, and the object removes
    // itself without serving.
    if (!m_socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        m_gone = true;
        deleteLater();
        return;
    }
    // Small answers and tracked chunks go out without waiting to be coalesced.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_client = HttpRequest::clientName(m_socket->peerAddress());
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
    // A timeout of 0 means no idle limit while reading.
    if (m_limits.idleTimeoutMs > 0)
        m_timer.start(m_limits.idleTimeoutMs);
    // Handles bytes that were already waiting when the descriptor was taken over, on the next turn
    // of the event loop.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    m_link->detach(this);
    failPending();
}

void HttpConnection::onReadyRead()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return;
    if (m_readBuffer.size() < available)
        m_readBuffer.resize(available);
    // Reading continues after the Reading phase, so the peer's later bytes are drained and
    // dropped, not left to pile up.
    const qint64 count = m_socket->read(m_readBuffer.data(), available);
    if (m_phase != Phase::Reading || count <= 0)
        return;  // after the request everything is ignored
    const QByteArrayView bytes(m_readBuffer.constData(), count);
    // Each chunk restarts the timer, so the limit is on silence, not on the total time of the
    // upload.
    if (m_limits.idleTimeoutMs > 0)
        m_timer.start(m_limits.idleTimeoutMs);
    switch (m_parser.feed(bytes)) {
    case HttpParser::Result::Incomplete:
        // Sent at most once, and only when the request asked for it and its body is still awaited.
        // It is counted in m_queued so that tracked offsets stay aligned with the bytesWritten
        // totals.
        if (m_parser.awaitingBody() && m_parser.expectsContinue() && !m_continueSent) {
            m_continueSent = true;
            const QByteArray interim("HTTP/1.1 100 Continue\r\n\r\n");
            m_socket->write(interim);
            m_queued += interim.size();
        }
        return;
    case HttpParser::Result::Complete: {
        // While the answer is being prepared, there is no time limit on the connection.
        m_timer.stop();
        m_phase = Phase::Answering;
        HttpRequest request = m_parser.takeRequest();
        request.client = m_client;
        m_deliver(std::move(request), m_link);
        return;
    }
    case HttpParser::Result::Bad:
        // A bad request gives status 400 and an oversized one 413. Each sends its answer directly,
        // without delivering a request.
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
    // Only the first answer counts. Once the phase leaves Answering, later calls do nothing.
    if (m_gone || m_phase != Phase::Answering)
        return;
    const qint64 count = m_socket->write(bytes);
    if (count > 0)
        m_queued += count;
    m_socket->flush();  // out now rather than on the next turn of the loop
    finishAnswer();
}

void HttpConnection::sendTracked(const QByteArray &bytes, std::shared_ptr<SendCompletion> done)
{
    if (m_gone || m_phase != Phase::Answering)
        return;  // `done` finishes with false when dropped
    const qint64 count = m_socket->write(bytes);
    // After a partial write, no offset is recorded and `done` is dropped, so its waiter gets
    // false.
    if (count != bytes.size())
        return;
    m_queued += count;
    // Records where this chunk ends in the byte stream. For example, with m_queued at 100, a
    // 50-byte chunk finishes once the bytesWritten totals reach 150.
    m_pending.emplace_back(m_queued, std::move(done));
    m_socket->flush();
}

void HttpConnection::finishAnswer()
{
    if (m_gone || m_phase != Phase::Answering)
        return;
    m_phase = Phase::Closing;
    // With bytes still buffered, onBytesWritten performs the shutdown once the buffer empties.
    if (m_socket->bytesToWrite() == 0)
        shutdownWriting();
}

void HttpConnection::onBytesWritten(qint64 count)
{
    m_written += count;
    // Pending entries are in offset order, so each one whose end has been written finishes, in the
    // order they were sent.
    while (!m_pending.empty() && m_pending.front().first <= m_written) {
        auto done = std::move(m_pending.front().second);
        m_pending.pop_front();
        done->finish(true);
    }
    if (m_phase == Phase::Closing && m_socket->bytesToWrite() == 0)
        shutdownWriting();
}

void HttpConnection::shutdownWriting()
{
    m_phase = Phase::Draining;
    // Everything is with the system now: end our direction, then read and
    // drop what the peer still sends until it closes or the drain time ends.
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_timer.start(m_limits.drainMs);
}

void HttpConnection::onDisconnected()
{
    m_gone = true;
    m_timer.stop();
    failPending();
    // Tells a streaming writer that the peer has left, so it can stop producing.
    m_link->notifyPeerGone();
    deleteLater();
}

void HttpConnection::failPending()
{
    // Dropping the completions resumes their waiters with false.
    auto pending = std::move(m_pending);
    // The member is already empty while the moved-out completions are destroyed.
    m_pending.clear();
    pending.clear();
}
