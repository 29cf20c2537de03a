#include "core/net/HttpConnection.h"

#include "core/net/ClientPresence.h"
#include "core/net/HttpIo.h"
#include "core/net/HttpResponse.h"
#include "core/net/StreamWriter.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// "lokal" for the loopback peers without building an address text.
QString peerName(const sockaddr_storage &peer)
{
    if (peer.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&peer);
        if (in->sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            return QStringLiteral("lokal");
    } else if (peer.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&peer);
        static const unsigned char mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || memcmp(&in6->sin6_addr, mappedLoopback, 16) == 0)
            return QStringLiteral("lokal");
    }
    return HttpRequest::clientName(QHostAddress(reinterpret_cast<const sockaddr *>(&peer)));
}

// The connections whose bytes wait for the end of this thread's hold.
struct HeldSends {
    int depth = 0;
    std::vector<std::weak_ptr<HttpConnection>> pending;
    std::vector<std::weak_ptr<HttpConnection>> spare;  // an empty list with room, for the next hold
};
thread_local HeldSends held;

} // namespace

PeerAddress PeerAddress::of(const sockaddr_storage &peer)
{
    const auto bigEndian = [](const unsigned char *bytes) {
        quint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = value << 8 | bytes[i];
        return value;
    };
    if (peer.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&peer);
        return {0, 0xffff00000000ULL | ntohl(in->sin_addr.s_addr)};
    }
    if (peer.ss_family == AF_INET6) {
        const auto *bytes = reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_addr.s6_addr;
        if (IN6_IS_ADDR_V4MAPPED(bytes))
            return {0, bigEndian(bytes + 8)};  // the same as the IPv4 address itself
        return {bigEndian(bytes), 0};
    }
    return {};
}

void HttpConnection::holdSends()
{
    ++held.depth;
}

void HttpConnection::releaseSends()
{
    if (--held.depth > 0)
        return;
    // Writing may resume producers; what they queue now goes out at once.
    // The two lists swap places and keep their room, so a hold costs no allocation.
    std::vector<std::weak_ptr<HttpConnection>> pending;
    pending.swap(held.pending);
    held.pending.swap(held.spare);
    const auto keepRoom = qScopeGuard([&pending] {
        pending.clear();
        if (held.spare.capacity() < pending.capacity())
            held.spare.swap(pending);
    });
    for (const std::weak_ptr<HttpConnection> &weak : pending) {
        const std::shared_ptr<HttpConnection> connection = weak.lock();
        if (!connection || !connection->m_held)
            continue;
        connection->m_held = false;
        if (connection->m_phase != Phase::Closed)
            connection->writeOut();
    }
}

void HttpConnection::writeSoon()
{
    if (held.depth == 0) {
        writeOut();
        return;
    }
    if (!m_held) {
        m_held = true;
        held.pending.push_back(weak_from_this());
    }
}

HttpConnection::HttpConnection(HttpIo *io, quint64 id, int fd, const sockaddr_storage &peer)
    : m_io(io), m_id(id), m_fd(fd), m_peer(peer), m_address(PeerAddress::of(peer)),
      m_parser(io->limits.maxBytes, &io->limits.bodyLimit, &io->limits.headCheck)
{
    m_acceptedMs = m_lastReadMs = io->nowMs();
    if (io->limits.headCheck)
        m_parser.setClient(peerName(m_peer));
}

HttpConnection::~HttpConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
    releaseBody();
}

// --- Reading -------------------------------------------------------------------

void HttpConnection::start()
{
    // On a loopback or a busy server the request is often there already.
    readRequest();
    if (m_phase == Phase::Reading)
        rearm();
}

void HttpConnection::onEvents(uint32_t events)
{
    if (m_phase == Phase::Closed)
        return;
    if (events & EPOLLOUT)
        writeOut();
    if (m_phase == Phase::Closed)
        return;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        switch (m_phase) {
        case Phase::Reading:
            readRequest();
            break;
        case Phase::Answering:
        case Phase::Closing:
            watchPeer(events);
            break;
        case Phase::Draining:
            drain();
            break;
        case Phase::Closed:
            break;
        }
    }
}

void HttpConnection::readRequest()
{
    const qint64 slice = HttpIo::sliceBytes;
    ssize_t count;
    HttpParser::Result result;
    qint64 room = 0;
    if (char *window = m_parser.bodyWindow(slice, &room)) {
        // A plain body goes from the system straight into its place.
        do
            count = ::recv(m_fd, window, size_t(room), 0);
        while (count < 0 && errno == EINTR);
        result = m_parser.bodyReceived(count > 0 ? count : 0);
    } else {
        QByteArray &buffer = m_io->scratch();
        do
            count = ::recv(m_fd, buffer.data(), size_t(qMin<qint64>(slice, buffer.size())), 0);
        while (count < 0 && errno == EINTR);
        result = count > 0 ? m_parser.feed(QByteArrayView(buffer.constData(), count)) : m_parser.result();
    }
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        close();  // reset: nobody to answer
        return;
    }
    if (count == 0 && result == HttpParser::Result::Incomplete) {
        // The peer ended before its request was complete: no answer.
        close();
        return;
    }
    m_lastReadMs = m_io->nowMs();
    handleResult(result);
}

void HttpConnection::handleResult(HttpParser::Result result)
{
    const bool headIn = result == HttpParser::Result::Complete
                        || (result == HttpParser::Result::Incomplete && m_parser.awaitingBody());
    if (headIn && !m_clientAsked && !admitClient())
        return;
    const bool holdsBody = (result == HttpParser::Result::Incomplete && m_parser.awaitingBody())
                           || (result == HttpParser::Result::Complete && m_parser.bodyBytes() > 0);
    if (holdsBody) {
        if (!reserveBody()) {
            refuse(BodyShare::refusalText());
            return;
        }
        if (m_bodyStartMs < 0 && result == HttpParser::Result::Incomplete)
            m_bodyStartMs = m_io->nowMs();
    }
    switch (result) {
    case HttpParser::Result::Incomplete:
        if (m_parser.awaitingBody() && m_parser.expectsContinue() && !m_continueSent) {
            m_continueSent = true;
            setNoDelay();  // the answer follows later; it must not wait for this one's acknowledgement
            queue(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
        }
        return;
    case HttpParser::Result::Complete:
        deliver();
        return;
    case HttpParser::Result::Bad:
        answerRefusal(HttpResponse::jsonError(m_parser.errorMessage(), 400));
        return;
    case HttpParser::Result::Refused:
        // The head check answered (and logged) it.
        answerError(m_parser.takeRefusal());
        return;
    case HttpParser::Result::TooLarge:
        answerRefusal(HttpResponse::jsonError(HttpParser::tooLargeMessage(), 413));
        return;
    case HttpParser::Result::HeadTooLarge:
        answerRefusal(HttpResponse::jsonError(HttpParser::headTooLargeMessage(), 431));
        return;
    }
}

void HttpConnection::deliver()
{
    m_phase = Phase::Answering;
    m_mayStillSend = m_parser.hadTrailingBytes();
    // The body's share of the budget stays taken until the answer is out:
    // the request and what is made of it live that long.
    HttpRequest request = m_parser.takeRequest();
    request.client = peerName(m_peer);
    auto presence = std::make_shared<ClientPresence>();
    presence->setBodyShare(m_share);
    m_presence = presence;
    request.presence = std::move(presence);
    std::shared_ptr<HttpConnection> self = shared_from_this();
    m_io->deliver(std::move(request), self);
    // A handler that answered at once has closed the connection already;
    // otherwise the loop watches for the peer leaving meanwhile.
    if (m_phase == Phase::Answering || m_phase == Phase::Closing)
        rearm();
}

bool HttpConnection::admitClient()
{
    // Asked once per request, as soon as its head is in: the client counts
    // its places from here on, and a head beyond its share reads no body.
    m_clientAsked = true;
    if (!m_io->limits.headClient)
        return true;
    std::optional<QString> client = m_io->limits.headClient(m_parser.head());
    if (!client)
        return true;
    if (!m_io->admitClient(*this, *client)) {
        refuse(HttpIo::clientShareText());
        return false;
    }
    m_client = std::move(client);
    return true;
}

void HttpConnection::giveUpPlace()
{
    if (!bodyArriving())
        return;
    if (const std::optional<QString> client = std::exchange(m_client, std::nullopt))
        m_io->releaseClient(*client);
    refuse(HttpIo::clientShareText());
}

void HttpConnection::refuse(const QString &text)
{
    HttpResponse response = HttpResponse::jsonError(text, 503);
    response.setHeader(QStringLiteral("Retry-After"), QString::number(BodyShare::retryAfterSeconds));
    noteRefusal(response);
    // Nothing more is held for this request: the memory goes back at once.
    m_parser = HttpParser(m_io->limits.maxBytes, &m_io->limits.bodyLimit, nullptr);
    answerError(response);
}

void HttpConnection::noteRefusal(const HttpResponse &response)
{
    if (!m_io || !m_io->limits.refused)
        return;
    // What was read of the head, without the body bytes that came with it.
    const HttpRequest &read = m_parser.head();
    HttpRequest head;
    head.client = peerName(m_peer);
    head.version = read.version;
    if (!read.version.isEmpty()) {
        head.method = read.method;
        head.path = read.path;
        head.headers = read.headers;
        head.headNote = read.headNote;
    }
    m_io->limits.refused(head, response);
}

void HttpConnection::answerRefusal(const HttpResponse &response)
{
    noteRefusal(response);
    answerError(response);
}

bool HttpConnection::reserveBody()
{
    const qint64 wanted = m_parser.announcedBody() >= 0 ? m_parser.announcedBody() : m_parser.bodyBytes();
    if (!m_share)
        m_share = std::make_shared<BodyShare>(m_io->budget);
    return m_share->grow(wanted);
}

void HttpConnection::releaseBody()
{
    // Freed here unless a holder of the request keeps it.
    m_share.reset();
}

void HttpConnection::checkDeadline(qint64 nowMs)
{
    if (m_phase == Phase::Closed || !m_io)
        return;
    const HttpLimits &limits = m_io->limits;
    switch (m_phase) {
    case Phase::Reading: {
        // Silent too long, the head late, or the body below its rate: closed without an answer.
        bool late = limits.idleTimeoutMs > 0 && nowMs - m_lastReadMs >= limits.idleTimeoutMs;
        if (m_bodyStartMs < 0)
            late |= limits.headTimeoutMs > 0 && nowMs - m_acceptedMs >= limits.headTimeoutMs;
        else if (limits.minBodyBytesPerSecond > 0)
            late |= nowMs >= m_bodyStartMs + limits.bodyGraceMs
                                 + m_parser.bodyBytes() * 1000 / limits.minBodyBytesPerSecond;
        if (late)
            close();
        return;
    }
    case Phase::Answering:
    case Phase::Closing:
        // Bytes wait and the peer took none of them for too long: nobody
        // reads this answer. Time spent waiting for its producer (an engine)
        // does not count: no bytes wait then.
        if (limits.writeTimeoutMs > 0 && m_stalledSinceMs >= 0 && nowMs - m_stalledSinceMs >= limits.writeTimeoutMs)
            peerGone();
        return;
    case Phase::Draining:
        if (nowMs >= m_drainUntilMs)
            close();
        return;
    case Phase::Closed:
        return;
    }
}

HttpConnection::Standing HttpConnection::standing() const
{
    switch (m_phase) {
    case Phase::Reading:
        if (!m_parser.awaitingBody())
            return Standing::HeadMissing;
        return m_client ? Standing::Kept : Standing::Unknown;
    case Phase::Draining:
        return Standing::Unknown;
    case Phase::Answering:
    case Phase::Closing:
        if (m_client)
            return Standing::Kept;
        return outEmpty() ? Standing::Keyless : Standing::Unread;
    case Phase::Closed:
        break;
    }
    return Standing::Kept;
}

bool HttpConnection::catchUp()
{
    if (m_phase == Phase::Reading && !m_parser.awaitingBody())
        readRequest();
    return standing() != Standing::HeadMissing;
}

void HttpConnection::evict()
{
    if (m_phase == Phase::Closed)
        return;
    peerGone();
}

void HttpConnection::abandon()
{
    if (m_phase == Phase::Closed)
        return;
    releaseBody();
    m_io = nullptr;
    m_phase = Phase::Closed;
    clearOut();
    ::close(m_fd);
    m_fd = -1;
    // The server is going away right now: waiters resume from the loop.
    resumeWaiters(std::numeric_limits<qint64>::max(), false, true);
}

// --- While the answer is prepared and written ---------------------------------

void HttpConnection::watchPeer(uint32_t events)
{
    QByteArray &buffer = m_io->scratch();
    ssize_t count;
    do
        count = ::recv(m_fd, buffer.data(), size_t(buffer.size()), 0);
    while (count < 0 && errno == EINTR);
    if (count > 0) {
        m_mayStillSend = true;  // ignored, but the close must not reset it
        return;
    }
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        peerGone();
        return;
    }
    if (events & (EPOLLHUP | EPOLLERR)) {
        // Both directions are down: nobody reads the answer any more.
        peerGone();
        return;
    }
    // The peer ended its sending side. It may still wait for the answer,
    // which is written all the same; whoever waits on its behalf (for a
    // slot, for an engine) learns that it left and may let go.
    m_peerEnded = true;
    m_mayStillSend = false;
    rearm();
    if (auto presence = m_presence.lock())
        presence->markGone();
}

void HttpConnection::sendAnswer(const QByteArray &head, const QByteArray &body)
{
    if (m_phase != Phase::Answering)
        return;
    m_phase = Phase::Closing;
    // Head and body leave in one call, neither copied into the other.
    queue(head, false);
    queue(body, false);
    writeSoon();
}

HttpConnection::Sent HttpConnection::sendPart(const QByteArray &bytes)
{
    if (m_phase != Phase::Answering)
        return Sent::Failed;
    setNoDelay();  // stream chunks go out as they come
    queue(bytes);
    if (m_phase == Phase::Closed)
        return Sent::Failed;
    return m_written >= m_queued || m_held ? Sent::Done : Sent::Pending;
}

void HttpConnection::waitForRoom(std::coroutine_handle<> waiter, bool *result)
{
    if (m_phase == Phase::Closed) {
        *result = false;
        waiter.resume();
        return;
    }
    m_waiters.push_back({m_queued, waiter, result});
}

void HttpConnection::finishAnswer()
{
    if (m_phase != Phase::Answering)
        return;
    m_phase = Phase::Closing;
    if (outEmpty())
        answered();
}

void HttpConnection::queue(const QByteArray &bytes, bool write)
{
    if (m_phase == Phase::Closed || bytes.isEmpty())
        return;
    if (outEmpty())
        clearOut();  // the places of sent bytes are taken again
    m_out.append(bytes);
    m_queued += bytes.size();
    // With older bytes still waiting, the loop writes when there is room.
    if (write && outCount() == 1)
        writeSoon();
}

void HttpConnection::writeOut()
{
    const qint64 writtenBefore = m_written;
    while (!outEmpty()) {
        // Up to 8 pieces in one call: a head and its body go out together
        // without being copied into one block.
        iovec pieces[8];
        int count = 0;
        for (qsizetype at = m_outFirst; at < m_out.size() && count < 8; ++at, ++count) {
            const QByteArray &piece = m_out[at];
            const qsizetype skip = count == 0 ? m_outPos : 0;
            pieces[count].iov_base = const_cast<char *>(piece.constData() + skip);
            pieces[count].iov_len = size_t(piece.size() - skip);
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        const ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;  // resumed when there is room
            peerGone();
            return;
        }
        m_written += sent;
        qint64 left = sent;
        while (left > 0) {
            const qint64 rest = m_out[m_outFirst].size() - m_outPos;
            if (left < rest) {
                m_outPos += left;
                left = 0;
            } else {
                left -= rest;
                popOut();
            }
        }
    }
    // The write bound counts from the last byte the peer took while bytes wait.
    if (outEmpty())
        m_stalledSinceMs = -1;
    else if (m_written > writtenBefore || m_stalledSinceMs < 0)
        m_stalledSinceMs = m_io ? m_io->nowMs() : 0;
    // Producers whose bytes are out go on; one may queue more or end the
    // answer in the same call, so the state is looked at again afterwards.
    if (!m_waiters.empty())
        resumeWaiters(m_written, true);
    if (m_phase == Phase::Closing && outEmpty()) {
        answered();
        return;
    }
    rearm();
}

void HttpConnection::popOut()
{
    m_out[m_outFirst++] = QByteArray();
    m_outPos = 0;
    if (outEmpty()) {
        clearOut();
    } else if (m_outFirst >= 32) {
        // A long stream to a slow peer: the sent places do not pile up.
        m_out.remove(0, m_outFirst);
        m_outFirst = 0;
    }
}

void HttpConnection::clearOut()
{
    m_stalledSinceMs = -1;
    m_out.clear();
    m_outFirst = 0;
    m_outPos = 0;
}

void HttpConnection::answered()
{
    // Everything is with the system now. A peer that has nothing more to say
    // gets the close at once (the kernel still sends what is queued, then
    // the end). One that may still be sending gets the end of our side first
    // and is read until it closes, so it reads the answer instead of a reset.
    if (m_peerEnded) {
        close();
        return;
    }
    if (!m_mayStillSend) {
        char probe[512];
        ssize_t count;
        do
            count = ::recv(m_fd, probe, sizeof probe, MSG_DONTWAIT);
        while (count < 0 && errno == EINTR);
        if (count == 0 || (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            close();
            return;
        }
        if (count < 0) {
            peerGone();
            return;
        }
    }
    shutdownAndDrain();
}

void HttpConnection::answerError(const HttpResponse &response)
{
    // The request is not read to its end: the peer may still be sending.
    m_phase = Phase::Answering;
    m_mayStillSend = true;
    releaseBody();
    sendAnswer(response.head(), response.body);
    if (m_phase == Phase::Closing || m_phase == Phase::Draining)
        rearm();
}

void HttpConnection::shutdownAndDrain()
{
    m_phase = Phase::Draining;
    ::shutdown(m_fd, SHUT_WR);
    m_drainUntilMs = (m_io ? m_io->nowMs() : 0) + (m_io ? m_io->limits.drainMs : 0);
    rearm();
}

void HttpConnection::drain()
{
    QByteArray &buffer = m_io->scratch();
    for (int i = 0; i < 4; ++i) {
        const ssize_t count = ::recv(m_fd, buffer.data(), size_t(buffer.size()), 0);
        if (count > 0)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        close();  // the peer closed (or reset): done
        return;
    }
}

void HttpConnection::peerGone()
{
    if (m_phase == Phase::Closed)
        return;
    // The writer and the presence learn first; producers waiting for room
    // resume (with false) only after that, since they may end the answer
    // and with it the writer.
    StreamWriter *writer = m_writer;
    const std::shared_ptr<ClientPresence> presence = m_presence.lock();
    std::vector<Waiter> waiters = std::move(m_waiters);
    m_waiters.clear();
    close();
    if (writer)
        writer->markGone();
    if (presence)
        presence->markGone();
    for (const Waiter &waiter : waiters) {
        *waiter.result = false;
        waiter.handle.resume();
    }
}

void HttpConnection::close()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    releaseBody();
    clearOut();
    // No EPOLL_CTL_DEL: the close takes the descriptor out of the epoll set,
    // since nothing else holds its socket (accepted with SOCK_CLOEXEC, never
    // duplicated). Should a child process that was being started hold it for
    // a moment, its events carry this connection's id, which is gone from
    // the set of connections by then, and are passed over.
    m_registered = false;
    ::close(m_fd);
    m_fd = -1;
    resumeWaiters(std::numeric_limits<qint64>::max(), false);
    // A closed connection may outlive its server (held by whoever answers
    // it): it never reaches back to the server again.
    if (HttpIo *io = std::exchange(m_io, nullptr))
        io->connectionClosed(this);
}

void HttpConnection::rearm()
{
    if (m_phase == Phase::Closed || !m_io)
        return;
    uint32_t wanted = 0;
    switch (m_phase) {
    case Phase::Reading:
    case Phase::Draining:
        wanted = EPOLLIN;
        break;
    case Phase::Answering:
    case Phase::Closing:
        // Reads notice a peer that leaves; once it ended its side, only a
        // reset or room for writing is of interest.
        wanted = m_peerEnded ? 0u : uint32_t(EPOLLIN);
        break;
    case Phase::Closed:
        return;
    }
    if (!outEmpty())
        wanted |= EPOLLOUT;
    if (m_registered && wanted == m_armed)
        return;
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = m_id;
    if (epoll_ctl(m_io->epollFd(), m_registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, m_fd, &event) == 0) {
        m_registered = true;
        m_armed = wanted;
    }
}

void HttpConnection::resumeWaiters(qint64 upTo, bool ok, bool queued)
{
    // Waiters are added in the order of their `until`: the ready ones lead.
    const auto end = std::find_if(m_waiters.begin(), m_waiters.end(),
                                  [upTo](const Waiter &waiter) { return waiter.until > upTo; });
    if (end == m_waiters.begin())
        return;
    std::vector<Waiter> ready(m_waiters.begin(), end);
    m_waiters.erase(m_waiters.begin(), end);
    for (const Waiter &waiter : ready) {
        *waiter.result = ok;
        if (queued)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle = waiter.handle] { handle.resume(); },
                                      Qt::QueuedConnection);
        else
            waiter.handle.resume();
    }
}

void HttpConnection::setNoDelay()
{
    if (m_noDelay || m_fd < 0)
        return;
    m_noDelay = true;
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}
