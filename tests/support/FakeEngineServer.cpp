/*
 * Serves HTTP/1.1 on the loopback address for tests. Each connection is read until one complete
 * request (head plus a plain or chunked body) is buffered, recorded, matched to a handler by
 * method and path, and answered with one response, after which the server ends the connection.
 * Answers can be delayed, held until releaseHeld(), dropped, or streamed in timed chunks that may
 * break off before the final empty chunk. Counters of received, answered and client-closed
 * requests let tests run the event loop until the program reaches a given point.
 */
#include "FakeEngineServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Codes not listed here get "Status" as their reason phrase.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Decodes a complete chunked body; false while it is incomplete.
bool dechunk(const QByteArray &raw, QByteArray &body)
{
    body.clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return false;
        bool ok = false;
        // The size line is hexadecimal with any ';' extension cut off; e.g. "1a;x=1" gives 26.
        const qint64 size = raw.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok)
            return false;
        pos = lineEnd + 2;
        // The last chunk: complete once the trailer's blank line is there or at least two more
        // bytes follow the size line.
        if (size == 0)
            return raw.indexOf("\r\n\r\n", lineEnd) >= 0 || raw.size() >= pos + 2;
        // The chunk's data and its CRLF must both have arrived; e.g. size 26 needs 28 bytes from
        // pos.
        if (raw.size() < pos + size + 2)
            return false;
        body += raw.mid(pos, size);
        pos += size + 2;
    }
}

} // namespace

FakeEngineServer::Answer FakeEngineServer::Answer::json(const nlohmann::ordered_json &value, int status)
{
    Answer a;
    a.status = status;
    a.body = QByteArray::fromStdString(value.dump());
    return a;
}

FakeEngineServer::Answer FakeEngineServer::Answer::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    Answer a;
    a.status = status;
    a.body = body;
    a.contentType = contentType;
    return a;
}

FakeEngineServer::Answer FakeEngineServer::Answer::eventStream(const QList<Chunk> &events)
{
    Answer a;
    a.contentType = "text/event-stream";
    // Each event is framed as a Server-Sent Events message, "data: " plus payload plus a blank
    // line, and keeps its own delay; pieces() sends its bytes unframed.
    for (const Chunk &e : events)
        a.chunks.append(Chunk{"data: " + e.data + "\n\n", e.delayMs});
    return a;
}

FakeEngineServer::Answer FakeEngineServer::Answer::pieces(const QList<QByteArray> &pieces, int delayMs)
{
    Answer a;
    a.contentType = "text/event-stream";
    for (const QByteArray &piece : pieces)
        a.chunks.append(Chunk{piece, delayMs});
    return a;
}

QByteArray FakeEngineServer::Request::header(const QByteArray &name) const
{
    // Header names are stored lower-cased by onReadyRead, so the asked name is lowered too; the
    // first match wins and a missing header gives an empty array.
    const QByteArray lower = name.toLower();
    for (const auto &h : headers)
        if (h.first == lower)
            return h.second;
    return QByteArray();
}

bool FakeEngineServer::Request::hasHeader(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &h : headers)
        if (h.first == lower)
            return true;
    return false;
}

nlohmann::ordered_json FakeEngineServer::Request::json() const
{
    // Parses without exceptions: a body that is not JSON yields a discarded value instead of
    // throwing.
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

FakeEngineServer::FakeEngineServer(QObject *parent)
    : QObject(parent)
{
    // Unrouted requests get a JSON 404 error until setFallback() changes it, and GET /v1/models
    // starts as an empty list.
    m_fallback = Answer::json({{"error", {{"message", "not found"}, {"type", "not_found"}}}}, 404);
    setModels(nlohmann::ordered_json::array());
    connect(&m_server, &QTcpServer::newConnection, this, &FakeEngineServer::onNewConnection);
}

FakeEngineServer::~FakeEngineServer()
{
    // Stops accepting first; the keys are copied because the disconnect handler may remove buffer
    // entries while each remaining socket is aborted.
    m_server.close();
    const auto sockets = m_buffers.keys();
    for (QTcpSocket *s : sockets)
        end(s, true);
}

// Binds only the loopback address; with port 0 the system picks one, which port() then reports.
bool FakeEngineServer::listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
quint16 FakeEngineServer::port() const { return m_server.serverPort(); }
QString FakeEngineServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port()); }

void FakeEngineServer::setAnswer(const QByteArray &method, const QByteArray &path, const Answer &answer)
{
    setHandler(method, path, [answer](const Request &) { return answer; });
}

void FakeEngineServer::setHandler(const QByteArray &method, const QByteArray &path, Handler handler)
{
    // The key is the upper-cased method, a space and the path as given, e.g. "GET /v1/models",
    // matched against the request's path without its query; a later call with the same key
    // replaces the handler.
    m_routes.insert(method.toUpper() + ' ' + path, std::move(handler));
}

void FakeEngineServer::setAnswers(const QByteArray &method, const QByteArray &path, QList<Answer> answers)
{
    // The list is shared by the handler's copies. Each request takes the first answer until one
    // remains, which then repeats, e.g. [A, B] gives A, B, B, …; an empty list answers with a
    // default Answer.
    auto left = std::make_shared<QList<Answer>>(std::move(answers));
    setHandler(method, path, [left](const Request &) {
        if (left->isEmpty())
            return Answer();
        return left->size() > 1 ? left->takeFirst() : left->first();
    });
}

void FakeEngineServer::setModels(const nlohmann::ordered_json &models, int status)
{
    setAnswer("GET", "/v1/models", Answer::json({{"object", "list"}, {"data", models}}, status));
}

void FakeEngineServer::setFallback(const Answer &answer) { m_fallback = answer; }

QList<FakeEngineServer::Request> FakeEngineServer::requestsTo(const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

void FakeEngineServer::releaseHeld()
{
    // Sockets that went away meanwhile are skipped, and the held flag is cleared so send() writes
    // the answer instead of holding it again.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, answer] : held) {
        if (!socket)
            continue;
        Answer now = answer;
        now.held = false;
        send(socket, now);
    }
}

bool FakeEngineServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Runs the event loop in slices of up to 20 ms so connections are accepted and served while
    // waiting; the count is checked once more after the deadline.
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_requests.size() >= count;
}

bool FakeEngineServer::waitForAnswers(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // m_answered rises when a socket the server ended reports its disconnect, not when the bytes
    // are written.
    while (m_answered < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_answered >= count;
}

bool FakeEngineServer::waitUntilAllAnswered(int timeoutMs)
{
    // Done with every request so far: answered, or given up by the client.
    const int count = m_received;
    QDeadlineTimer deadline(timeoutMs);
    // Requests arriving after this call are not waited for, since count was taken at the start.
    while (m_answered + m_closedByClient < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_answered + m_closedByClient >= count;
}

void FakeEngineServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Each socket starts with an empty buffer. Its disconnect counts as answered when end()
        // marked it, else as closed by the client, whether or not a request came.
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // remove() tells whether the socket was marked, so the one set serves both the
            // counting and its own cleanup.
            if (!m_ended.remove(socket))
                ++m_closedByClient;
            else
                ++m_answered;
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeEngineServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    QByteArray &buffer = *it;
    // Checked before appending, so the 100 Continue reply goes out only on the read that first
    // completes the head.
    const bool hadHead = buffer.contains("\r\n\r\n");
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    Request request;
    // Lines are split on '\n' and trimmed, which drops the '\r'; header lines without a colon, or
    // starting with one, are skipped.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    // The route key uses the path without its query string, while target keeps the query.
    request.path = request.target.split('?').first();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    if (!hadHead && request.header("expect").toLower() == "100-continue")
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");

    if (request.header("transfer-encoding").toLower().contains("chunked")) {
        // A chunked body is decoded again from its start on each read, until it decodes
        // completely.
        if (!buffer.endsWith("\r\n") || !dechunk(buffer.mid(headEnd + 4), request.body))
            return;
    } else {
        // Without Content-Length the length is 0, so a bodiless request is complete with its head.
        const qint64 length = request.header("content-length").toLongLong();
        if (buffer.size() - (headEnd + 4) < length)
            return;  // large bodies are not copied again on every read
        request.body = buffer.mid(headEnd + 4, length);
    }
    // The bytes read are dropped and readyRead is disconnected, so further data on this connection
    // goes unread: one request per connection.
    m_buffers.remove(socket);
    m_buffers.insert(socket, QByteArray()); // keep tracking the socket; the request is complete
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    m_requests.append(request);
    ++m_received;
    // Emitted before the answer is chosen, so a slot connected directly can still change the
    // routes for this very request.
    emit requestReceived(request);
    respond(socket, request);
}

void FakeEngineServer::respond(QTcpSocket *socket, const Request &request)
{
    const auto route = m_routes.constFind(request.method.toUpper() + ' ' + request.path);
    // A route's handler gets the request; without a route the fallback answers.
    const Answer answer = route != m_routes.constEnd() ? (*route)(request) : m_fallback;
    QPointer<QTcpSocket> guard(socket);
    // The timer's lambda sends only if the guard shows the socket still exists when it fires.
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, this, [this, guard, answer] {
            if (guard)
                send(guard, answer);
        });
    else
        send(socket, answer);
}

void FakeEngineServer::end(QTcpSocket *socket, bool abort)
{
    // Marking before closing makes the disconnect handler count this connection as answered.
    m_ended.insert(socket);
    if (abort)
        socket->abort();
    else
        socket->disconnectFromHost();
}

void FakeEngineServer::send(QTcpSocket *socket, const Answer &answer)
{
    // A held answer waits with a guarded socket until releaseHeld() sends it with held cleared.
    if (answer.held) {
        m_held.append({QPointer<QTcpSocket>(socket), answer});
        return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    // dropConnection aborts without sending any response bytes, yet end() makes it count as
    // answered.
    if (answer.dropConnection) {
        end(socket, true);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty())
        head += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto &h : answer.headers)
        head += h.first + ": " + h.second + "\r\n";
    // Every response announces Connection: close and the server ends the socket after it, so each
    // connection carries exactly one exchange.
    head += "Connection: close\r\n";
    if (answer.chunks.isEmpty()) {
        // A body without chunks goes out in one write with its exact length, followed by a
        // graceful close.
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
        socket->write(head + answer.body);
        end(socket, false);
        return;
    }
    head += "Transfer-Encoding: chunked\r\n\r\n";
    socket->write(head);
    // Each piece goes out after its own delay, counted from the previous one.
    QPointer<QTcpSocket> guard(socket);
    // Delays add up: chunks with delays 10, 0 and 30 go out 10, 10 and 40 ms after the head.
    int at = 0;
    const bool breakOff = answer.breakOff;
    for (qsizetype i = 0; i < answer.chunks.size(); ++i) {
        const Chunk chunk = answer.chunks[i];
        const bool last = i + 1 == answer.chunks.size();
        at += chunk.delayMs;
        QTimer::singleShot(at, this, [this, guard, chunk, last, breakOff] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            // An empty piece writes nothing, since a zero-size chunk would end the body early; as
            // the last piece it still ends the stream.
            if (!chunk.data.isEmpty())
                guard->write(QByteArray::number(chunk.data.size(), 16) + "\r\n" + chunk.data + "\r\n");
            if (!last)
                return;
            // The written data is flushed, then the socket is aborted before the terminating zero
            // chunk, so the client sees a stream cut off mid-body.
            if (breakOff) {
                guard->flush();
                end(guard, true);
                return;
            }
            // The zero chunk and blank line end the body, then the socket closes gracefully.
            guard->write("0\r\n\r\n");
            end(guard, false);
        });
    }
}
