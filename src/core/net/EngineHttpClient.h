#pragma once

// The engine request of the text gateway: one HTTP/1.1 exchange on a socket of
// the calling thread for plain http:// engines (no hand-over to another
// thread), or Qt's network access manager for https://, behind one surface.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QHostInfo;
class QNetworkReply;
class QSocketNotifier;
class QTimer;

namespace TextGateway {

// Reads one HTTP/1.1 answer: status line and headers, then the body by
// Content-Length, chunked transfer coding, or until the connection closes.
class EngineHttpParser {
public:
    explicit EngineHttpParser(bool headRequest = false) : m_headRequest(headRequest) {}

    // Adds received bytes; decoded body bytes collect for takeBody().
    void feed(const QByteArray &bytes);
    // The engine closed the connection: ends a close-delimited body, fails an
    // unfinished one.
    void finishInput();

    bool headComplete() const { return m_state != State::Head && m_status > 0; }
    bool done() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    QString errorText() const { return m_error; }
    int status() const { return m_status; }
    QByteArray header(const QByteArray &name) const;  // case-insensitive; the first of that name
    qint64 bodyAvailable() const { return m_body.size(); }
    QByteArray takeBody();
    // The answer is complete and the connection may carry another request.
    bool reusable() const;

private:
    enum class State { Head, Body, Done, Failed };
    enum class Framing { Length, Chunked, Close };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void parse();
    bool parseHead();
    void parseChunked();
    void fail(const QString &text);

    bool m_headRequest;
    State m_state = State::Head;
    Framing m_framing = Framing::Close;
    Chunk m_chunk = Chunk::Size;
    qint64 m_remaining = 0;
    int m_status = 0;
    bool m_http11 = false;
    bool m_extraBytes = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_input;
    QByteArray m_body;
    QString m_error;
};

// What the relay sees of an engine request, whichever transport carries it.
class EngineReply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EngineReply() override = default;

    virtual bool isFinished() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;
    virtual void abort() = 0;
    virtual bool hasStatus() const = 0;  // the status line and headers have arrived
    virtual int status() const = 0;
    virtual QByteArray header(const QByteArray &name) const = 0;
    // The exchange failed below HTTP (connection, TLS, time-out, early close).
    virtual bool transportFailed() const = 0;
    // Any failure, including an abort.
    virtual bool failed() const = 0;
    virtual QString errorString() const = 0;

signals:
    void headReady();
    void readyRead();
    void finished();
};

struct EngineRequest {
    QUrl url;
    QByteArray method = "POST";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    int inactivityTimeoutMs = 900000;  // no byte moving for this long ends the request
};

// Starts the request: on the calling thread's own socket for http://, through
// the thread's network access manager for https://.
EngineReply *startEngineRequest(const EngineRequest &request);

// The HTTP/1.1 client on a socket of the calling thread.
class EngineHttpClient : public EngineReply {
    Q_OBJECT
public:
    explicit EngineHttpClient(const EngineRequest &request, QObject *parent = nullptr);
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

    // The request as written to the engine.
    static QByteArray requestBytes(const EngineRequest &request);

private:
    void startFresh();
    void adopt(int fd, bool connecting);
    bool retryFresh();
    void resolved(const QHostInfo &info);
    void connectNext();
    void onWritable();
    void writeMore();
    void onReadable();
    void onClosed();
    void finish(const QString &error = {});
    void failLater(const QString &error);
    void closeSocket();

    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    bool m_connecting = false;
    QList<QHostAddress> m_addresses;  // still to try, in order
    quint16 m_port = 80;
    QString m_host;
    QString m_target;  // host:port, the key of kept connections
    bool m_reused = false;  // the connection was kept from an earlier request
    bool m_gotBytes = false;  // any byte of the answer has arrived
    QString m_connectError;
    qsizetype m_sent = 0;
    QTimer *m_idle;
    bool m_headRequest;
    EngineHttpParser m_parser;
    QByteArray m_request;
    bool m_finished = false;
    bool m_failed = false;
    bool m_aborted = false;
    bool m_headSignalled = false;
    QString m_error;
};

}  // namespace TextGateway
