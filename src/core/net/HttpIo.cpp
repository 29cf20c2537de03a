#include "core/net/HttpIo.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

constexpr quint64 listenerId = 0;

} // namespace

HttpIo::HttpIo()
    : clock(HttpClock::system())
{
    m_scratch.resize(sliceBytes);
    m_now = clock->nowMs();
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll >= 0) {
        m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { onReady(); });
    }
    QObject::connect(&m_sweep, &QTimer::timeout, &m_sweep, [this] { sweep(); });
    m_resumeAccept.setSingleShot(true);
    QObject::connect(&m_resumeAccept, &QTimer::timeout, &m_resumeAccept, [this] {
        if (m_listenFd >= 0) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = listenerId;
            epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenFd, &event);
        }
    });
}

HttpIo::~HttpIo()
{
    stopListening();
    // Connections go without answers; whoever still answers one finds it gone.
    auto connections = std::move(m_connections);
    m_connections.clear();
    for (auto &[id, connection] : connections)
        connection->abandon();
    connections.clear();
    delete m_notifier;
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool HttpIo::listenOn(int fd)
{
    stopListening();
    if (m_epoll < 0)
        return false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = listenerId;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        return false;
    m_listenFd = fd;
    return true;
}

void HttpIo::stopListening()
{
    if (m_listenFd < 0)
        return;
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listenFd, nullptr);
    m_listenFd = -1;
    m_resumeAccept.stop();
}

void HttpIo::whenIdle(std::function<void()> idle)
{
    m_idle = std::move(idle);
    if (m_connections.empty() && m_idle)
        std::exchange(m_idle, nullptr)();
}

void HttpIo::onReady()
{
    // Events are fetched into a local array and each connection is looked up
    // by its id, so a connection closed meanwhile (or a nested loop run by a
    // handler) leaves nothing dangling behind.
    epoll_event events[64];
    const int count = epoll_wait(m_epoll, events, 64, 0);
    if (count <= 0)
        return;
    m_now = clock->nowMs();
    for (int i = 0; i < count; ++i) {
        const quint64 id = events[i].data.u64;
        if (id == listenerId) {
            acceptSome(count > 1);
            continue;
        }
        const auto it = m_connections.find(id);
        if (it == m_connections.end())
            continue;
        const std::shared_ptr<HttpConnection> connection = it->second;  // alive through the call
        connection->onEvents(events[i].events);
    }
}

void HttpIo::acceptSome(bool busy)
{
    // The listener is level-triggered: a connection left waiting wakes the
    // next pass. When it is the only event of its pass, one accept (the usual
    // case of a client at a time; looking on would only find nothing); in a
    // busy pass, a bounded number, so a crowd is not taken one pass each.
    const int most = busy ? 64 : 1;
    for (int i = 0; i < most && m_listenFd >= 0; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: the waiting connection would
                // wake the loop on every pass. Look again in a moment.
                epoll_event event{};
                event.data.u64 = listenerId;
                epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenFd, &event);
                m_resumeAccept.start(100);
            }
            return;
        }
        if (!makeRoom(PeerAddress::of(peer))) {
            ::close(fd);  // every place is taken by work that goes on
            continue;
        }
        auto connection = std::make_shared<HttpConnection>(this, m_nextId++, fd, peer);
        m_connections.emplace(connection->id(), connection);
        ++m_perAddress[connection->address()];
        startSweeping();
        connection->start();
    }
}

bool HttpIo::makeRoom(const PeerAddress &address)
{
    // At the cap a new connection is always read when some connection may
    // go (victimFor says which); when nothing may, it is closed at once. An
    // address that holds its share makes room among its own connections
    // only, so one address never pushes the others out of the table; and an
    // eighth of the table is kept for addresses that hold no connection.
    // Each turn finds room, closes one connection, or sees a connection's
    // head come in (once per connection), so the turns end.
    for (;;) {
        const auto held = m_perAddress.find(address);
        const int holding = held == m_perAddress.end() ? 0 : held->second;
        const bool addressFull = holding >= maxConnectionsPerAddress;
        const int table = holding > 0 ? maxConnections - maxConnections / 8 : maxConnections;
        const bool tableFull = int(m_connections.size()) >= qMax(1, table);
        if (!addressFull && !tableFull)
            return true;
        const std::shared_ptr<HttpConnection> victim = victimFor(address, addressFull);  // alive through its close
        if (!victim)
            return false;
        // A head already in its socket (sent while this pass ran) is read
        // first: that connection is not one that sends nothing.
        if (victim->standing() == HttpConnection::Standing::HeadMissing && victim->catchUp())
            continue;
        victim->evict();
        return true;
    }
}

std::shared_ptr<HttpConnection> HttpIo::victimFor(const PeerAddress &address, bool ownOnly)
{
    // First to go: a connection whose head has not come within its grace
    // (it has cost nothing; a late head is cut anyway); then one from a
    // client not known by its key, or whose answer is out and only the
    // peer's rest is read; then an answer to such a client whose peer does
    // not take its bytes; then a newcomer whose head is still on its way;
    // then an answer to a client not known being prepared. A known client's
    // arriving body and its answers under way stay. Among equals, the
    // address that holds the most places gives one up (the oldest of it): a
    // crowd makes room before a few others. For that, a crowd's newcomers
    // (an address holding more than an eighth of the table) have no grace
    // against other addresses: its heads on their way go before another's
    // late heads. Among an address's own connections the grace holds.
    enum Rank { LateHead, Done, Unread, NewHead, Keyless, Never };
    const int crowd = maxConnections / 8;
    std::shared_ptr<HttpConnection> victim;
    int victimRank = Never;
    int victimShare = 0;
    for (const auto &[id, connection] : m_connections) {
        if (ownOnly && connection->address() != address)
            continue;
        const int share = ownOnly ? 0 : m_perAddress[connection->address()];
        int rank = Never;
        switch (connection->standing()) {
        case HttpConnection::Standing::HeadMissing:
            rank = m_now - connection->acceptedMs() < headGraceMs && (ownOnly || share <= crowd) ? NewHead : LateHead;
            break;
        case HttpConnection::Standing::Unknown:
            rank = Done;
            break;
        case HttpConnection::Standing::Unread:
            rank = Unread;
            break;
        case HttpConnection::Standing::Keyless:
            rank = Keyless;
            break;
        case HttpConnection::Standing::Kept:
            continue;
        }
        if (rank < victimRank || (rank == victimRank && share > victimShare)) {
            victim = connection;
            victimRank = rank;
            victimShare = share;
            if (ownOnly && rank == LateHead)
                break;  // its own oldest of the first to go
        }
    }
    return victim;
}

bool HttpIo::admitClient(HttpConnection &connection, const QString &client)
{
    const int places = clientPlaces();
    const ClientShares::Verdict verdict = m_shares.ask(client, places);
    if (verdict != ClientShares::Verdict::Take) {
        // One of its own that may go (its answer is out) costs nothing.
        std::shared_ptr<HttpConnection> victim;  // alive through its close
        for (const auto &[id, other] : m_connections) {
            if (other.get() != &connection && other->client() == client
                && other->standing() != HttpConnection::Standing::Kept) {
                victim = other;
                break;
            }
        }
        if (victim) {
            victim->evict();
        } else if (verdict == ClientShares::Verdict::OtherPlace) {
            // Within its share, the places taken by clients that took theirs
            // while they were fewer: the one holding the most above its share
            // gives up its youngest body still arriving. A body that is in
            // and every answer stay.
            // None above it (every client at its share of one place, as
            // where each peer counts as a client), or none of those with a
            // body arriving: it is refused.
            victim = youngestArriving(m_shares.aboveShare(client, places));  // most places first
            if (!victim)
                return false;
            victim->giveUpPlace();
        } else {
            return false;
        }
    }
    m_shares.take(client);
    return true;
}

std::shared_ptr<HttpConnection> HttpIo::youngestArriving(const std::vector<QString> &clients) const
{
    for (const QString &name : clients)
        for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it)
            if (it->second->client() == name && it->second->bodyArriving())
                return it->second;
    return nullptr;
}

QString HttpIo::clientShareText()
{
    return QStringLiteral("Diese Anwendung hat ihren Anteil an den Verbindungen schon in Gebrauch. "
                          "Bitte gleich noch einmal.");
}

void HttpIo::startSweeping()
{
    if (m_sweep.isActive())
        return;
    // Deadlines are checked a few times within the shortest of them.
    int shortest = limits.drainMs;
    for (int limit : {limits.idleTimeoutMs, limits.headTimeoutMs, limits.bodyGraceMs})
        if (limit > 0)
            shortest = qMin(shortest, limit);
    m_sweep.start(qBound(10, shortest / 4, 250));
}

void HttpIo::sweep()
{
    if (m_connections.empty()) {
        // Stopped only here, so steady traffic never starts and stops it per request.
        m_sweep.stop();
        return;
    }
    m_now = clock->nowMs();
    std::vector<std::shared_ptr<HttpConnection>> open;
    open.reserve(m_connections.size());
    for (const auto &[id, connection] : m_connections)
        open.push_back(connection);
    for (const auto &connection : open)
        connection->checkDeadline(m_now);
}

void HttpIo::connectionClosed(HttpConnection *connection)
{
    // The address and client are read first: the erase may free the connection.
    const PeerAddress address = connection->address();
    const std::optional<QString> client = connection->client();
    if (m_connections.erase(connection->id())) {
        const auto held = m_perAddress.find(address);
        if (held != m_perAddress.end())
            --held->second;
        if (client)
            m_shares.giveBack(*client);
        // An address's count stays at 0, so a client that comes back (every
        // request is a connection) costs no allocation; the table of counts
        // is cleared of the zeros only when it has grown.
        if (m_perAddress.size() > 2 * size_t(qMax(maxConnections, 64)))
            std::erase_if(m_perAddress, [](const auto &entry) { return entry.second <= 0; });
    }
    if (m_connections.empty() && m_idle)
        std::exchange(m_idle, nullptr)();
}
