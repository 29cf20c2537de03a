#pragma once

#include "core/net/BodyShare.h"
#include "core/net/HttpParser.h"
#include "core/net/HttpRequest.h"

#include <QByteArray>
#include <QVarLengthArray>
#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <vector>

class ClientPresence;
class HttpIo;
class StreamWriter;

struct HttpLimits {
    qint64 maxBytes = 0;
    int idleTimeoutMs = 60000;
    int drainMs = 2000;
    int headTimeoutMs = 10000;           // the whole head must be in within this time
    qint64 minBodyBytesPerSecond = 1024; // a body must keep this rate on average …
    int bodyGraceMs = 10000;             // … after this grace time
    HttpParser::BodyLimit bodyLimit;     // a smaller body limit for some requests, by their head
    HttpParser::HeadCheck headCheck;     // an answer from the head alone (a missing key), before the body
    // The client the service knows a head by (its key's verdict), or nullopt
    // for a request no key vouches for; asked once per request, with its head.
    std::function<std::optional<QString>(const HttpRequest &head)> headClient;
    // Told once of a request this server refuses itself, with what was read
    // of its head (the peer's name as its client) and the answer; never of
    // the head check's answers.
    std::function<void(const HttpRequest &head, const HttpResponse &answer)> refused;
    // An answer whose peer takes none of its waiting bytes for this long is
    // closed (0: never).
    int writeTimeoutMs = 20000;
};

// The remote address a connection counts against: an IPv4 address (also when
// IPv4-mapped), or the /64 network of an IPv6 address, whose owner usually
// holds all of it.
struct PeerAddress {
    quint64 high = 0;
    quint64 low = 0;
    auto operator<=>(const PeerAddress &) const = default;
    static PeerAddress of(const sockaddr_storage &peer);
};

// One accepted connection, a plain object on the thread of its server's loop
// (the main thread): reads one request, hands it on, writes the answer, then
// closes. Everything happens in direct calls from the loop or from the code
// that answers; nothing is posted.
//
// Reading goes in slices, so one large upload never holds up the loop. When
// the answer is out and the peer has nothing more to say, the connection is
// closed at once; when it may still be sending (an early error answer, bytes
// after the request), the sending side is shut down first and what the peer
// still sends is read and dropped for a short while, so it reads the answer
// instead of a reset.
//
// Owned through shared pointers by the server (while open) and by whoever
// answers it; a connection that is gone only refuses further sends.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(HttpIo *io, quint64 id, int fd, const sockaddr_storage &peer);
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    quint64 id() const { return m_id; }

    // --- For the answering side -------------------------------------------
    // A whole answer (head, then body): written, then the connection ends.
    void sendAnswer(const QByteArray &head, const QByteArray &body);
    // Part of a streamed answer. Done when the system took all of it at once;
    // Pending when some waits for room (wait with waitForRoom); Failed when
    // the connection is gone.
    enum class Sent { Done, Pending, Failed };
    Sent sendPart(const QByteArray &bytes);
    // Resumes `waiter` once the bytes of the last Pending part are with the
    // system (*result true), or when the connection goes (*result false).
    void waitForRoom(std::coroutine_handle<> waiter, bool *result);
    // Ends a streamed answer once everything is written.
    void finishAnswer();
    // Between holdSends() and releaseSends() on a thread, answers queue their
    // bytes (a part counts as Done) and each connection writes them in one
    // call when the outermost hold ends: what one read of an engine's answer
    // lets through (an answer's head, its chunks, its end) leaves together.
    static void holdSends();
    static void releaseSends();
    // Holds the sends for its lifetime, so a read that ends early releases them too.
    struct SendHold {
        SendHold() { holdSends(); }
        ~SendHold() { releaseSends(); }
        SendHold(const SendHold &) = delete;
        SendHold &operator=(const SendHold &) = delete;
    };
    // The stream writer learns when the peer goes; null to stop.
    void setWriter(StreamWriter *writer) { m_writer = writer; }
    bool isGone() const { return m_phase == Phase::Closed; }

    // --- For the server's loop --------------------------------------------
    // Reads what is there right after the accept.
    void start();
    void onEvents(uint32_t events);
    // Acts on a passed deadline (head, body rate, silence, drain); `nowMs` monotonic.
    void checkDeadline(qint64 nowMs);
    // How readily the connection is closed to make room at the cap, first
    // to last: its head is not in yet (HttpIo::victimFor ranks a head still
    // within its grace after the next two); a request from a client not
    // known by its key is still read, or an answer is out and only the
    // peer's rest is read; an answer to a client not known by its key waits
    // for its peer to take bytes; such an answer is prepared or written;
    // never: a known client's body is arriving, or its answer is prepared
    // or written.
    enum class Standing { HeadMissing, Unknown, Unread, Keyless, Kept };
    Standing standing() const;
    const PeerAddress &address() const { return m_address; }
    // The known client the connection counts against (from its head on), or nullopt.
    const std::optional<QString> &client() const { return m_client; }
    // Its head is in and its body still arriving.
    bool bodyArriving() const { return m_phase == Phase::Reading && m_parser.awaitingBody(); }
    // When it was accepted (monotonic ms): a head that has not come within
    // a short grace of this is taken for one that is not coming.
    qint64 acceptedMs() const { return m_acceptedMs; }
    // Reads what its peer sent that the loop has not read yet (a head already
    // in the socket), before it is closed as one without a head; true when
    // it no longer waits for its head (the head came in, or it ended).
    bool catchUp();
    // Its client holds more than its share and another client needs the
    // place: the body still arriving is answered 503 with Retry-After, as a
    // head beyond its share is, and no longer counts against its client.
    void giveUpPlace();
    // Closes without an answer, at once (to make room, or the server goes);
    // whoever waits on the answer's behalf learns that the peer is gone.
    void evict();
    // The server is gone: closed without an answer; later sends fail.
    void abandon();

private:
    enum class Phase { Reading, Answering, Closing, Draining, Closed };
    struct Waiter {
        qint64 until;  // resumed once this many bytes were written
        std::coroutine_handle<> handle;
        bool *result;
    };

    void readRequest();
    void handleResult(HttpParser::Result result);
    // Learns the head's client; false when its client holds its share of
    // the connections and the request was refused.
    bool admitClient();
    void refuse(const QString &text);
    void deliver();
    void watchPeer(uint32_t events);
    void drain();
    void queue(const QByteArray &bytes, bool write = true);
    void writeOut();
    void writeSoon();  // writeOut now, or at the end of the hold
    void answered();
    void answerError(const struct HttpResponse &response);
    // answerError for a refusal of this server's own, which `refused` learns of first.
    void answerRefusal(const struct HttpResponse &response);
    // Tells `refused` (when it is set) of a refusal of this server's own.
    void noteRefusal(const struct HttpResponse &response);
    void shutdownAndDrain();
    void peerGone();
    void close();
    void rearm();
    bool reserveBody();
    void releaseBody();
    void resumeWaiters(qint64 upTo, bool ok, bool queued = false);
    void setNoDelay();
    // The queue of bytes waiting for room, oldest first.
    bool outEmpty() const { return m_outFirst == m_out.size(); }
    qsizetype outCount() const { return m_out.size() - m_outFirst; }
    void popOut();
    void clearOut();

    HttpIo *m_io;
    quint64 m_id;
    int m_fd;
    sockaddr_storage m_peer;
    PeerAddress m_address;
    HttpParser m_parser;
    Phase m_phase = Phase::Reading;
    qint64 m_acceptedMs = 0;  // monotonic times
    qint64 m_lastReadMs = 0;
    qint64 m_bodyStartMs = -1;
    qint64 m_drainUntilMs = 0;
    std::shared_ptr<BodyShare> m_share;  // the body's share of the budget, from its head on
    uint32_t m_armed = 0;         // events the loop watches for (0: not registered)
    bool m_registered = false;
    bool m_continueSent = false;
    bool m_peerEnded = false;     // the peer shut down its sending side
    bool m_mayStillSend = false;  // the request was not read to its end, or bytes followed it
    bool m_noDelay = false;
    bool m_clientAsked = false;   // headClient was asked (once the head is in)
    std::optional<QString> m_client;  // the known client of the head, counted by the server
    bool m_held = false;          // bytes wait for the end of this thread's hold
    // Bytes waiting for room in the system's buffer from m_out[m_outFirst] on:
    // a head and its body, or a few chunks, held without a block of their own.
    QVarLengthArray<QByteArray, 4> m_out;
    qsizetype m_outFirst = 0;
    qsizetype m_outPos = 0;       // sent bytes of m_out[m_outFirst]
    qint64 m_queued = 0;          // bytes queued for sending in all
    qint64 m_written = 0;         // bytes the system took
    qint64 m_stalledSinceMs = -1; // since when bytes wait and the peer took none (-1: none wait)
    std::vector<Waiter> m_waiters;  // by `until`, ascending; empty costs nothing
    StreamWriter *m_writer = nullptr;
    std::weak_ptr<ClientPresence> m_presence;
};
