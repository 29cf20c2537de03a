#pragma once

// One HTTP/1.1 exchange with an engine on a non-blocking socket of the calling
// thread, reusing connections the engine leaves open.

#include "core/net/EngineHttpParser.h"
#include "core/net/EngineReply.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QSocketNotifier>
#include <QString>

class EngineSocketNotifier;
class QHostInfo;

// The HTTP/1.1 client on a socket of the calling thread.
class EngineHttpClient : public EngineReply {
    Q_OBJECT
public:
    // `extraName: extraValue` is sent after the request's own headers when given.
    explicit EngineHttpClient(const EngineRequest &request, QByteArrayView extraName = {},
                              QByteArrayView extraValue = {});
    ~EngineHttpClient() override;

    bool isFinished() const override { return m_finished; }
    qint64 bytesAvailable() const override { return m_parser.bodyAvailable(); }
    QByteArray readAll() override;
    void abort() override;
    bool hasStatus() const override { return m_parser.headComplete(); }
    int status() const override { return m_parser.status(); }
    QByteArray header(const QByteArray &name) const override { return m_parser.header(name); }
    bool transportFailed() const override { return m_failed && !m_aborted; }
    bool failed() const override { return m_failed; }
    QString errorString() const override { return m_error; }
    // While the engine's answer is being read (the reader runs inside that
    // call, as it does for every answer on the common path): at the end of
    // that call, without a turn of the event loop. Otherwise later.
    void release() override;

    // The request as written to the engine; with `withBody` false its head alone.
    static QByteArray requestBytes(const EngineRequest &request, QByteArrayView extraName = {},
                                   QByteArrayView extraValue = {}, bool withBody = true);

    // For the socket notifiers and the thread's deadlines (EngineSocketNotifier, EngineDeadlines).
    void socketReady(QSocketNotifier::Type type);
    qint64 inactiveAt() const { return m_lastActivity.msecsSinceReference() + m_idleMs; }
    void timedOut();
    static qint64 now();  // on the clock of inactiveAt()

    // Answer bytes held for the reader at most: beyond them reading from the
    // engine pauses until the reader takes them (back-pressure).
    static constexpr qint64 maxHeldBytes = 1024 * 1024;

private:
    void startFresh();
    void adopt(int fd, bool connecting, EngineSocketNotifier *notifier = nullptr);
    bool retryFresh();
    void resolved(const QHostInfo &info);
    void connectNext();
    void onWritable();
    void writeMore();
    void onReadable();
    void readAnswer();
    void onClosed();
    void finish(const QString &error = {});
    void failLater(const QString &error);
    void closeSocket();

    int m_fd = -1;
    EngineSocketNotifier *m_readNotifier = nullptr;  // kept with the connection
    EngineSocketNotifier *m_writeNotifier = nullptr;  // only while a send waits
    bool m_connecting = false;
    QList<QHostAddress> m_addresses;  // still to try, in order
    quint16 m_port = 80;
    QString m_host;  // with m_port the key of kept connections
    bool m_reused = false;  // the connection was kept from an earlier request
    bool m_gotBytes = false;  // any byte of the answer has arrived
    QString m_connectError;
    qsizetype m_sent = 0;
    int m_idleMs = 0;
    QElapsedTimer m_lastActivity;  // since the last byte moved
    bool m_headRequest;
    EngineHttpParser m_parser;
    QByteArray m_request;
    // A large body is sent after m_request as it is, shared with the caller:
    // a copy of tens of megabytes behind the head would hold the main thread.
    QByteArray m_body;
    bool m_finished = false;
    bool m_failed = false;
    bool m_aborted = false;
    bool m_headSignalled = false;
    bool m_paused = false;  // reading stopped: the reader holds maxHeldBytes
    bool m_reading = false;   // onReadable is on the stack
    bool m_released = false;  // released meanwhile: deleted when onReadable ends
    QString m_error;
};
