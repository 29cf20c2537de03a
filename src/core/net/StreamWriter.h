#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <qcoro/qcorotask.h>

class ConnectionLink;

// Sends the chunks of one streamed answer. Called from the main thread; the
// bytes go out through the server thread. A failed send (the client is gone)
// closes the writer for good: later writes return false at once.
class StreamWriter : public QObject {
    Q_OBJECT
public:
    ~StreamWriter() override;

    // Sends one chunk; false when closed or the send failed. Empty bytes send
    // nothing and return true.
    QCoro::Task<bool> write(QByteArray bytes);
    // Sends raw bytes (the head and the end chunk). Resumes once the bytes
    // were handed to the system, so a producer cannot run ahead of a slow peer.
    QCoro::Task<bool> send(QByteArray bytes);

    bool isClosed() const { return m_closed.load(); }

Q_SIGNALS:
    // Emitted once, on the writer's thread, when the peer is found gone
    // (a failed send, or the connection closed by the peer meanwhile).
    void closed();

protected:
    explicit StreamWriter(QObject *parent = nullptr);
    // Hands the bytes to the connection and waits for the outcome. Test
    // doubles may override it to capture what would be sent.
    virtual QCoro::Task<bool> transmit(QByteArray bytes);

    std::atomic<bool> m_closed{false};
    friend class HttpConnection;

private:
    void markGone();

    std::shared_ptr<ConnectionLink> m_link;
    bool m_goneReported = false;
    friend class ConnectionLink;
    friend class HttpServer;
};
