#pragma once

#include "core/net/ClientShares.h"
#include "core/net/HttpClock.h"
#include "core/net/HttpConnection.h"

#include <QByteArray>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

// The event loop side of one HTTP server: one epoll set holds the listening
// socket and every connection, and one socket notifier of the owning thread's
// loop (the main thread's) wakes it. A request is read, handed to `deliver`
// and answered in direct calls; there is no thread of its own and no object
// of the loop per connection. One coarse timer checks the deadlines of all
// connections while any is open.
class HttpIo {
public:
    using Deliver = std::function<void(HttpRequest, std::shared_ptr<HttpConnection>)>;

    HttpIo();
    ~HttpIo();
    HttpIo(const HttpIo &) = delete;
    HttpIo &operator=(const HttpIo &) = delete;

    // Accepts connections on a listening socket (not owned) until stopListening().
    bool listenOn(int fd);
    void stopListening();
    // Runs `idle` once no connection is open any more (at once when none is).
    void whenIdle(std::function<void()> idle);

    HttpLimits limits;
    std::shared_ptr<BodyBudget> budget = std::make_shared<BodyBudget>();
    int maxConnections = 512;
    int maxConnectionsPerAddress = 384;
    Deliver deliver;
    std::shared_ptr<HttpClock> clock;  // never null

    // --- For the connections ------------------------------------------------
    int epollFd() const { return m_epoll; }
    // Monotonic milliseconds, read once per pass of the loop.
    qint64 nowMs() const { return m_now; }
    // A reused buffer for reads that do not go straight into a body.
    QByteArray &scratch() { return m_scratch; }
    // Bytes a connection reads at most per pass, so others get their turn.
    static constexpr qint64 sliceBytes = 256 * 1024;
    // How long after its accept a connection without its head counts as a
    // newcomer whose head is on its way: at the cap it goes only after the
    // connections that are done or unread. A client's head follows its
    // connect within a round trip; a slow head is cut at headTimeoutMs.
    static constexpr int headGraceMs = 1000;
    void connectionClosed(HttpConnection *connection);
    // Counts `connection` against its known client, from its head on (see
    // ClientShares: known clients together hold fewer places than the table,
    // each its share of them). Beyond its share, one of its own connections
    // that may go makes room. Within its share but with every place of the
    // known clients taken, one of its own that may go, else the youngest
    // unfinished body of the client holding the most above its share
    // (answered 503 as a head beyond its share is). False when none may go
    // and the request is to be refused.
    bool admitClient(HttpConnection &connection, const QString &client);
    // `client` holds one place fewer: a connection of it that stays a while
    // (its refusal drains) gave its place up to another client.
    void releaseClient(const QString &client) { m_shares.giveBack(client); }
    // The places known clients hold together at most.
    int clientPlaces() const { return ClientShares::placesFor(maxConnections, maxConnectionsPerAddress); }
    // The text of the 503 that refuses a request beyond its client's share.
    static QString clientShareText();
    // Acts on every passed deadline now (the sweep timer does so a few times
    // within the shortest limit).
    void sweep();

private:
    void onReady();
    void acceptSome(bool busy);
    void startSweeping();
    // Makes room for a connection from `address` when the table or the
    // address's share of it is full; false when nothing may be closed.
    bool makeRoom(const PeerAddress &address);
    // The connection to close for a newcomer from `address` (among that
    // address's own when `ownOnly`), or null when none may go.
    std::shared_ptr<HttpConnection> victimFor(const PeerAddress &address, bool ownOnly);
    // The youngest connection whose body is still arriving, of the first of
    // `clients` that has one; null when none has.
    std::shared_ptr<HttpConnection> youngestArriving(const std::vector<QString> &clients) const;

    int m_epoll = -1;
    int m_listenFd = -1;
    quint64 m_nextId = 1;  // 0 is the listening socket
    qint64 m_now = 0;
    QByteArray m_scratch;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_sweep;
    QTimer m_resumeAccept;  // after the process ran out of descriptors
    std::map<quint64, std::shared_ptr<HttpConnection>> m_connections;  // by id: oldest first
    std::map<PeerAddress, int> m_perAddress;  // open connections of each remote address (0s kept a while)
    ClientShares m_shares;                    // open connections of the known clients
    std::function<void()> m_idle;
};
