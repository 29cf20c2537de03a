#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

class HttpConnection;

// Sends the chunks of one streamed answer, on the thread of the server's
// loop (the main thread), straight to its connection. A failed send (the
// client is gone) closes the writer for good: later writes return false at
// once.
class StreamWriter : public QObject {
    Q_OBJECT
public:
    ~StreamWriter() override;

    // Sends one chunk; false when closed or the send failed. Empty bytes send
    // nothing and return true.
    QCoro::Task<bool> write(QByteArray bytes);
    // Sends raw bytes (the head and the end chunk). Returns once the bytes
    // are with the system: at once when there is room, else when the peer
    // has read enough, so a producer cannot run ahead of a slow peer.
    QCoro::Task<bool> send(QByteArray bytes);

    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    // Emitted once when the peer is found gone (a failed send, or the
    // connection closed by the peer meanwhile).
    void closed();

protected:
    explicit StreamWriter(QObject *parent = nullptr);
    // Hands the bytes to the connection and waits for the outcome. Test
    // doubles may override it to capture what would be sent.
    virtual QCoro::Task<bool> transmit(QByteArray bytes);

    bool m_closed = false;
    // False for a client that cannot read chunks (HTTP/1.0): write() then
    // sends the bytes as they are and the close ends the answer.
    bool m_chunked = true;

private:
    void markGone();

    std::shared_ptr<HttpConnection> m_connection;
    bool m_goneReported = false;
    friend class HttpConnection;
    friend class HttpServer;
};
