#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <qcoro/qcorotask.h>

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
    // Sends raw bytes (the head and the end chunk).
    QCoro::Task<bool> send(QByteArray bytes);

    bool isClosed() const { return m_closed.load(); }

Q_SIGNALS:
    // Emitted once, on the writer's thread, when the peer is found gone.
    void closed();

protected:
    explicit StreamWriter(QObject *parent = nullptr);
    std::atomic<bool> m_closed{false};
    friend class HttpConnection;
};
