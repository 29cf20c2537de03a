#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <functional>
#include <nlohmann/json.hpp>

class QTcpSocket;

// A small OpenAI-compatible engine on 127.0.0.1 for tests. Every route has a
// configurable answer (status, content type, body, extra headers, a delay, or
// a chunked stream of pieces each sent after its own delay); every request
// that arrives is recorded with its method, path, headers and body, and the
// connections the client gave up on are counted.
// Independent of the application's own HTTP server.
class FakeEngineServer : public QObject {
    Q_OBJECT
public:
    struct Chunk {
        QByteArray data;
        int delayMs = 0; // after the previous piece (or the head)
    };

    struct Answer {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // When not empty, the answer is sent chunked, piece by piece; `body` is ignored.
        QList<Chunk> chunks;
        // Wait before anything is sent.
        int delayMs = 0;
        // Close the connection without any answer.
        bool dropConnection = false;
        // Break the connection after the last chunk instead of ending the chunked answer.
        bool breakOff = false;
        // Sent only once releaseHeld() is called (never, when it is not).
        bool held = false;

        static Answer json(const nlohmann::ordered_json &value, int status = 200);
        static Answer text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
        // A JSON body given as written (any text, valid or not).
        static Answer jsonText(const QByteArray &body, int status = 200) { return text(status, body, "application/json"); }
        // A "text/event-stream" answer: each event is sent as "data: <event>\n\n" after its delay.
        static Answer eventStream(const QList<Chunk> &events);
        // A "text/event-stream" answer of raw pieces, each its own chunk, each `delayMs` after the previous.
        static Answer pieces(const QList<QByteArray> &pieces, int delayMs = 0);
    };

    struct Request {
        QByteArray method;
        QByteArray target; // as sent, query included
        QByteArray path;   // without the query
        QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, in order
        QByteArray body;

        QByteArray header(const QByteArray &name) const; // "" when absent
        bool hasHeader(const QByteArray &name) const;
        nlohmann::ordered_json json() const; // discarded value when the body is no JSON
    };

    using Handler = std::function<Answer(const Request &)>;

    explicit FakeEngineServer(QObject *parent = nullptr);
    ~FakeEngineServer() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    // The answer of one route (method and path without query).
    void setAnswer(const QByteArray &method, const QByteArray &path, const Answer &answer);
    void setHandler(const QByteArray &method, const QByteArray &path, Handler handler);
    // Answers for one route in turn; the last one repeats.
    void setAnswers(const QByteArray &method, const QByteArray &path, QList<Answer> answers);
    // GET /v1/models answers {"object": "list", "data": models} with the status.
    void setModels(const nlohmann::ordered_json &models, int status = 200);
    // The answer of every route without its own (404 with an error object by default).
    void setFallback(const Answer &answer);

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Processes events until `count` requests have arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Sends the answers that wait for it (Answer::held).
    void releaseHeld();
    // Connections the client closed before their answer was complete.
    int closedByClient() const { return m_closedByClient; }
    // Processes events until `count` answers have gone out whole (or broken
    // off on purpose) and their connections are closed, or the time is up.
    bool waitForAnswers(int count, int timeoutMs = 5000);
    // Until every request that has arrived so far has its answer out or was
    // given up by its client: late answers have reached the client.
    bool waitUntilAllAnswered(int timeoutMs = 5000);

Q_SIGNALS:
    void requestReceived(const FakeEngineServer::Request &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);
    void send(QTcpSocket *socket, const Answer &answer);
    // Ends the connection from this side; its close then is not the client's.
    void end(QTcpSocket *socket, bool abort);

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes; // "METHOD path"
    Answer m_fallback;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_ended;
    QList<QPair<QPointer<QTcpSocket>, Answer>> m_held;
    int m_closedByClient = 0;
    int m_answered = 0;
    int m_received = 0;  // requests, not reset by clearRequests()
};
