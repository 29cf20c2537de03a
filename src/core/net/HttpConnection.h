#pragma once

#include "core/net/HttpParser.h"
#include "core/net/HttpRequest.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

class ClientPresence;
class QSocketNotifier;
class QTcpSocket;
class HttpConnection;
class StreamWriter;

// The completion of one send, waited for by a coroutine on the writer's
// thread. Finished exactly once: with the send's outcome, or with false when
// the last holder lets go without finishing it (the connection went away).
class SendCompletion {
public:
    SendCompletion(QObject *context, std::coroutine_handle<> waiter, bool *result)
        : m_context(context), m_waiter(waiter), m_result(result) {}
    ~SendCompletion() { finish(false); }
    SendCompletion(const SendCompletion &) = delete;
    SendCompletion &operator=(const SendCompletion &) = delete;

    // Resumes the waiter on its own thread with the outcome.
    void finish(bool ok);

private:
    QObject *m_context;  // lives as long as the waiter is suspended
    std::coroutine_handle<> m_waiter;
    bool *m_result;
    bool m_finished = false;
};

// The bond between a connection on the server thread and the code on the
// owner's thread that answers its request. Either side may be gone first.
class ConnectionLink {
public:
    // Runs `work` on the connection's thread; false when the connection is gone.
    bool post(std::function<void(HttpConnection &)> work);
    // Tells the request's presence and (with writerToo) the stream writer,
    // on their thread, that the peer is gone; without writerToo the peer has
    // only ended its side, and the answer is still written.
    void notifyPeerGone(bool writerToo = true);
    // Set on the answering thread when the handler starts; learns of a peer
    // that went before at once.
    void setPresence(const std::shared_ptr<ClientPresence> &presence);

    void attach(HttpConnection *connection);
    void detach(HttpConnection *connection);
    void attachWriter(StreamWriter *writer);
    void detachWriter(StreamWriter *writer);

private:
    QMutex m_mutex;
    HttpConnection *m_connection = nullptr;
    StreamWriter *m_writer = nullptr;
    std::weak_ptr<ClientPresence> m_presence;
    bool m_peerGone = false;
};

// The memory all connections may hold in request bodies still being read.
struct BodyBudget {
    qint64 limit = 512LL * 1024 * 1024;
    qint64 used = 0;
};

struct HttpLimits {
    qint64 maxBytes = 0;
    int idleTimeoutMs = 60000;
    int drainMs = 2000;
    int headTimeoutMs = 10000;           // the whole head must be in within this time
    qint64 minBodyBytesPerSecond = 1024; // a body must keep this rate on average …
    int bodyGraceMs = 10000;             // … after this grace time
    BodyBudget *budget = nullptr;        // shared by the server's connections
};

// One accepted connection on the server thread: reads one request, hands it
// on, writes the answer, then shuts down writing and drains what the peer
// still sends for a short while before closing, so the peer reads the whole
// answer instead of a reset.
//
// Reading goes through a QTcpSocket; writing goes through a duplicate of its
// descriptor, because Qt closes the whole socket when the peer ends its
// sending side, and a peer that sends its request and then shuts down writing
// must still get the answer.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(HttpRequest, std::shared_ptr<ConnectionLink>)>;

    HttpConnection(qintptr descriptor, const HttpLimits &limits, Deliver deliver, QObject *parent);
    ~HttpConnection() override;

    // A whole answer: written, then the connection ends.
    void sendAnswer(const QByteArray &bytes);
    // Part of a streamed answer; `done` learns when it reached the system.
    void sendTracked(const QByteArray &bytes, std::shared_ptr<SendCompletion> done);
    // Ends a streamed answer once everything is written.
    void finishAnswer();

    // Still reading its request (not yet complete): may be closed to make room.
    bool isReading() const { return m_phase == Phase::Reading && !m_gone; }
    // Closes the connection without an answer, at once (to make room).
    void evict();
    // Called once when the connection stops reading its request.
    std::function<void(HttpConnection *)> onReadingEnded;

private:
    enum class Phase { Reading, Answering, Closing, Draining };

    void onReadyRead();
    void onDisconnected();
    void queue(const QByteArray &bytes);
    void writeOut();
    void peerGone();
    void answerError(const struct HttpResponse &response);
    void shutdownWriting();
    void failPending();
    void endReading();
    bool reserveBody();
    void releaseBody();
    void armDeadline();

    QTcpSocket *m_socket;
    HttpParser m_parser;
    HttpLimits m_limits;
    Deliver m_deliver;
    std::shared_ptr<ConnectionLink> m_link;
    QString m_client;
    QByteArray m_readBuffer;  // reused for every read
    QTimer m_timer;  // idle time-out while reading, drain time afterwards
    QTimer m_deadline;  // head deadline, then the body's minimum rate
    qint64 m_acceptedMs = 0;  // monotonic times
    qint64 m_bodyStartMs = -1;
    qint64 m_reserved = 0;  // bytes of the body budget this connection holds
    Phase m_phase = Phase::Reading;
    bool m_continueSent = false;
    bool m_gone = false;
    bool m_readingEnded = false;  // Qt's socket saw the peer's end
    int m_fd = -1;                 // duplicate descriptor for writing
    QSocketNotifier *m_writable = nullptr;
    QByteArray m_out;              // bytes waiting for room in the system's buffer
    qsizetype m_outPos = 0;
    qint64 m_queued = 0;   // bytes queued for sending
    qint64 m_written = 0;  // bytes the system took
    std::deque<std::pair<qint64, std::shared_ptr<SendCompletion>>> m_pending;
};
