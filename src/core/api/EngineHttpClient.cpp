/*
 * Sends one HTTP request to an engine and exposes the answer through EngineReply, picking the
 * transport by URL scheme. Plain http goes over a raw QTcpSocket with an incremental HTTP/1.1
 * response parser; every other scheme goes through Qt's network access manager. The parser is fed
 * bytes as they arrive and moves from Head to Body to Done or Failed, collecting body bytes that
 * readAll takes out. The socket client writes the serialized request once connected, restarts an
 * inactivity timer on each write and read, signals headReady once, signals readyRead when new body
 * bytes arrive, and signals finished exactly once through finish.
 */
#include "EngineHttpClient.h"

#include "TextGatewaySend.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

namespace TextGateway {

// ---- parser ----

QByteArray EngineHttpParser::header(const QByteArray &name) const
{
    // The name match ignores case and the first match wins. An absent header gives an empty array,
    // the same as a header whose value is empty.
    for (const auto &[key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray EngineHttpParser::takeBody()
{
    // The swap hands over everything collected so far and leaves the parser's buffer empty, so
    // each readAll returns only the bytes that arrived since the previous call.
    QByteArray out;
    out.swap(m_body);
    return out;
}

void EngineHttpParser::fail(const QString &text)
{
    // Failed is final: feed and finishInput ignore anything that comes later, and the bytes still
    // buffered are dropped.
    m_state = State::Failed;
    m_error = text;
    m_input.clear();
}

void EngineHttpParser::feed(const QByteArray &bytes)
{
    if (m_state == State::Done || m_state == State::Failed)
        return;
    m_input.append(bytes);
    parse();
}

void EngineHttpParser::parse()
{
    // parseHead returning false means the head is incomplete, has failed, or ended the message
    // without a body. In every one of these cases there is nothing to frame yet.
    if (m_state == State::Head && !parseHead())
        return;
    if (m_state != State::Body)
        return;
    switch (m_framing) {
    case Framing::Close:
        // With Close framing, every byte until the connection closes is body, and finishInput
        // marks the answer complete.
        m_body.append(m_input);
        m_input.clear();
        break;
    case Framing::Length: {
        // At most the remaining length is taken. For example, with Content-Length 10 and 16 bytes
        // buffered, 10 bytes go to the body and the other 6 are cleared, since the connection
        // carries only one answer.
        const qint64 take = std::min<qint64>(m_remaining, m_input.size());
        m_body.append(m_input.constData(), take);
        m_input.remove(0, take);
        m_remaining -= take;
        if (m_remaining == 0) {
            m_state = State::Done;
            m_input.clear();
        }
        break;
    }
    case Framing::Chunked:
        parseChunked();
        break;
    }
}

// True when the head is complete and the body (if any) follows.
bool EngineHttpParser::parseHead()
{
    // The loop repeats so that interim 1xx heads are skipped and parsing continues with the head
    // that follows.
    for (;;) {
        const qsizetype end = m_input.indexOf("\r\n\r\n");
        if (end < 0) {
            // An unfinished head over 64 KiB fails instead of buffering without bound.
            if (m_input.size() > 64 * 1024)
                fail(QStringLiteral("Antwortkopf zu groß"));
            return false;
        }
        // Splitting on '\n' and trimming each line removes the '\r' of CRLF line ends.
        const QList<QByteArray> lines = m_input.left(end).split('\n');
        m_input.remove(0, end + 4);
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        // The status comes from the second word of a line starting with "HTTP/1.", so "HTTP/1.1
        // 200 OK" gives 200. Anything else gives 0 and fails below.
        const int status = parts.size() >= 2 && statusLine.startsWith("HTTP/1.") ? parts[1].toInt(&ok) : 0;
        if (!ok || status < 100 || status > 999) {
            fail(QStringLiteral("Keine gültige HTTP-Antwort"));
            return false;
        }
        m_headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // The header list is cleared for each head, so an interim head's headers never mix into
        // the final one. A 101 is kept as the final head.
        if (status >= 100 && status < 200 && status != 101)
            continue;  // an interim answer: the real one follows
        m_status = status;
        break;
    }
    // HEAD answers, 204 and 304 have no body whatever their headers say, so the message is done
    // right after the head.
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_state = State::Done;
        m_input.clear();
        return false;
    }
    const QByteArray coding = header("Transfer-Encoding").toLower();
    const QByteArray length = header("Content-Length");
    // Chunked is checked first, so it wins when Content-Length is also sent.
    if (coding.contains("chunked")) {
        m_framing = Framing::Chunked;
    } else if (!length.isEmpty()) {
        bool ok = false;
        m_remaining = length.toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            fail(QStringLiteral("Ungültige Content-Length"));
            return false;
        }
        m_framing = Framing::Length;
        // A zero length completes the answer right at the head, and returning false keeps parse
        // out of the body step.
        if (m_remaining == 0) {
            m_state = State::Done;
            m_input.clear();
            return false;
        }
    } else {
        m_framing = Framing::Close;
    }
    m_state = State::Body;
    return true;
}

void EngineHttpParser::parseChunked()
{
    for (;;) {
        switch (m_chunk) {
        case Chunk::Size: {
            // An unfinished size line over 4096 bytes fails rather than waiting for a CRLF without
            // limit.
            const qsizetype end = m_input.indexOf("\r\n");
            if (end < 0) {
                if (m_input.size() > 4096)
                    fail(QStringLiteral("Ungültige Chunk-Länge"));
                return;
            }
            QByteArray line = m_input.left(end);
            m_input.remove(0, end + 2);
            const qsizetype semicolon = line.indexOf(';');
            // Chunk extensions after ';' are dropped, so "1a;x=y" reads as a chunk of 26 bytes.
            if (semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            m_remaining = line.trimmed().toLongLong(&ok, 16);
            if (!ok || m_remaining < 0) {
                fail(QStringLiteral("Ungültige Chunk-Länge"));
                return;
            }
            // A size of 0 marks the last chunk; only trailers follow it.
            m_chunk = m_remaining == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const qint64 take = std::min<qint64>(m_remaining, m_input.size());
            m_body.append(m_input.constData(), take);
            m_input.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd:
            // Both bytes of the CRLF after the chunk data must be buffered before they are
            // checked.
            if (m_input.size() < 2)
                return;
            if (!m_input.startsWith("\r\n")) {
                fail(QStringLiteral("Ungültige Chunk-Kodierung"));
                return;
            }
            m_input.remove(0, 2);
            m_chunk = Chunk::Size;
            break;
        case Chunk::Trailer: {
            const qsizetype end = m_input.indexOf("\r\n");
            if (end < 0)
                return;
            m_input.remove(0, end + 2);
            // Trailer lines are read and discarded until the empty line that ends the message.
            if (end == 0) {  // the empty line after the trailers
                m_state = State::Done;
                m_input.clear();
                return;
            }
            break;
        }
        }
    }
}

void EngineHttpParser::finishInput()
{
    if (m_state == State::Done || m_state == State::Failed)
        return;
    // Only a close-framed body ends cleanly at connection close. Every other unfinished state
    // fails here, including an incomplete head.
    if (m_state == State::Body && m_framing == Framing::Close) {
        m_state = State::Done;
        return;
    }
    fail(QStringLiteral("Die Verbindung wurde vorzeitig geschlossen"));
}

// ---- the socket client ----

QByteArray EngineHttpClient::requestBytes(const EngineRequest &request)
{
    QByteArray out;
    out.reserve(512 + (request.body ? request.body->size() : 0));
    // The request target is the encoded path plus the query, with "/" for an empty path.
    QByteArray target = request.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (request.url.hasQuery())
        target += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    out += request.method + ' ' + target + " HTTP/1.1\r\n";
    QByteArray host = request.url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal is put in brackets, and the port is left out when it is unset or 80.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = request.url.port(-1);
    if (port != -1 && port != 80)
        host += ':' + QByteArray::number(port);
    out += "Host: " + host + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        // Host, Connection and Transfer-Encoding from the caller are skipped because the client
        // writes its own Host, always sends Connection: close, and sends the body with a fixed
        // length. A caller's Content-Length is rewritten to the real body size, or dropped when
        // there is no body.
        if (lower == "host" || lower == "connection" || lower == "transfer-encoding")
            continue;
        if (lower == "content-length") {
            if (!request.body)
                continue;
            hasLength = true;
            out += "Content-Length: " + QByteArray::number(request.body->size()) + "\r\n";
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    if (request.body && !hasLength)
        out += "Content-Length: " + QByteArray::number(request.body->size()) + "\r\n";
    // Connection: close makes the engine end the connection after its answer, which is the only
    // way a close-framed body can end.
    out += "Connection: close\r\n\r\n";
    if (request.body)
        out += *request.body;
    return out;
}

EngineHttpClient::EngineHttpClient(const EngineRequest &request, QObject *parent)
    : EngineReply(parent), m_socket(new QTcpSocket(this)), m_idle(new QTimer(this)),
      m_parser(request.method == "HEAD"), m_request(requestBytes(request))
{
    m_idle->setSingleShot(true);
    // The single-shot timer measures silence, not total time. It is restarted on connect, on each
    // bytesWritten and on each read.
    m_idle->setInterval(request.inactivityTimeoutMs);
    connect(m_idle, &QTimer::timeout, this, [this] {
        finish(QStringLiteral("Zeitüberschreitung: keine Antwort der Engine"));
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The request bytes are written once on connect and then released.
        m_socket->write(m_request);
        m_request.clear();
        m_idle->start();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, m_idle, qOverload<>(&QTimer::start));
    connect(m_socket, &QTcpSocket::readyRead, this, &EngineHttpClient::onReadable);
    connect(m_socket, &QTcpSocket::disconnected, this, &EngineHttpClient::onClosed);
    // A remote close counts as a normal end, so a close-framed body can still complete. Any other
    // socket error finishes the reply with the socket's error text.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onClosed();
            return;
        }
        finish(m_socket->errorString());
    });
    const QString host = request.url.host();
    const int port = request.url.port(80);
    // Starting the timer before connectToHost bounds the connect phase as well.
    m_idle->start();
    m_socket->connectToHost(host, quint16(port));
}

EngineHttpClient::~EngineHttpClient()
{
    // m_finished is set before the abort so that any signal the abort raises is ignored by the
    // handlers, which all check it first.
    m_finished = true;  // no signal while being torn down
    m_socket->abort();
}

QByteArray EngineHttpClient::readAll()
{
    return m_parser.takeBody();
}

void EngineHttpClient::onReadable()
{
    if (m_finished)
        return;
    m_idle->start();
    // readyRead is emitted only when the body grew during this read, judged by comparing
    // bodyAvailable before and after.
    const qint64 before = m_parser.bodyAvailable();
    m_parser.feed(m_socket->readAll());
    if (m_parser.failed()) {
        finish(m_parser.errorText());
        return;
    }
    if (m_parser.headComplete() && !m_headSignalled) {
        m_headSignalled = true;
        // A slot connected to headReady may abort the reply, so the flag is checked again before
        // going on.
        emit headReady();
        if (m_finished)
            return;
    }
    if (m_parser.bodyAvailable() > before)
        emit readyRead();
    if (!m_finished && m_parser.done())
        finish();
}

void EngineHttpClient::onClosed()
{
    if (m_finished)
        return;
    // Bytes still buffered in the socket are parsed before the close is judged. Otherwise they
    // would be lost and a complete answer could read as cut short.
    if (m_socket->bytesAvailable() > 0)
        onReadable();
    if (m_finished)
        return;
    m_parser.finishInput();
    if (m_parser.failed()) {
        // A failure before any status was parsed is reported as a connection closed without an
        // answer.
        finish(m_parser.headComplete() || m_parser.status() > 0
                   ? m_parser.errorText()
                   : QStringLiteral("Die Verbindung wurde ohne Antwort geschlossen"));
        return;
    }
    if (m_parser.headComplete() && !m_headSignalled) {
        m_headSignalled = true;
        emit headReady();
    }
    finish();
}

void EngineHttpClient::abort()
{
    if (m_finished)
        return;
    m_aborted = true;
    finish(QStringLiteral("Abgebrochen"));
}

void EngineHttpClient::finish(const QString &error)
{
    // This guard makes finished fire at most once. m_failed is set only when an error text is
    // given.
    if (m_finished)
        return;
    m_finished = true;
    m_idle->stop();
    if (!error.isEmpty()) {
        m_failed = true;
        m_error = error;
    }
    m_socket->abort();  // the engine gets no further byte; no signal comes back (finished is set)
    emit finished();
}

// ---- Qt's network access manager (https) ----

namespace {

// Adapts a QNetworkReply to EngineReply. m_reply is a QPointer, so a reply that has already been
// deleted reads as finished and failed, with no bytes.
class NetworkEngineReply : public EngineReply {
public:
    explicit NetworkEngineReply(QNetworkReply *reply) : m_reply(reply)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            // headReady is emitted on each metadata change that carries a status, so it is not
            // limited to one emission.
            if (hasStatus())
                emit headReady();
        });
        connect(reply, &QIODevice::readyRead, this, &EngineReply::readyRead);
        connect(reply, &QNetworkReply::finished, this, &EngineReply::finished);
    }
    ~NetworkEngineReply() override
    {
        // Disconnecting first keeps the finished signal raised by abort from reaching this object
        // while it is being destroyed. The reply itself is deleted later, on the event loop.
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    bool isFinished() const override { return !m_reply || m_reply->isFinished(); }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }
    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }
    bool hasStatus() const override
    {
        return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }
    int status() const override
    {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }
    QByteArray header(const QByteArray &name) const override { return m_reply ? m_reply->rawHeader(name) : QByteArray(); }
    bool transportFailed() const override
    {
        // Error codes below ContentAccessDenied are Qt's network and proxy errors. HTTP-level
        // error codes count only for failed, not for transportFailed.
        return !m_reply
               || (m_reply->error() != QNetworkReply::NoError && m_reply->error() < QNetworkReply::ContentAccessDenied);
    }
    bool failed() const override { return !m_reply || m_reply->error() != QNetworkReply::NoError; }
    QString errorString() const override
    {
        return m_reply ? m_reply->errorString() : QStringLiteral("Verbindung verloren");
    }

private:
    QPointer<QNetworkReply> m_reply;
};

}  // namespace

EngineReply *startEngineRequest(const EngineRequest &request)
{
    // Only "http" uses the socket client; "https" and every other scheme go to the network access
    // manager.
    if (request.url.scheme() == QLatin1String("http"))
        return new EngineHttpClient(request);
    QNetworkRequest outgoing(request.url);
    // setTransferTimeout gives this path the same inactivity limit as the socket client's timer.
    outgoing.setTransferTimeout(request.inactivityTimeoutMs);
    // Headers are passed through as given here, unlike the socket path, which filters and rewrites
    // them.
    for (const auto &[name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    QNetworkReply *reply = request.body ? network().sendCustomRequest(outgoing, request.method, *request.body)
                                        : network().sendCustomRequest(outgoing, request.method);
    return new NetworkEngineReply(reply);
}

}  // namespace TextGateway
