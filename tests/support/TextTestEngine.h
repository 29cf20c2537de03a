/*
 * Each accepted socket gets its own buffer, which collects bytes until the head and the declared
 * body have arrived. The request is then recorded and answered from the first scripted path suffix
 * it ends with. A plain answer is written whole after its delay, and then the socket is closed. A
 * streamed answer writes a chunked head at once, then one chunk per line on timers, then either
 * the closing chunk or an abort. closedByClient counts plain sockets that close before their
 * answer is written, and every disconnect of a streamed socket, whichever side closes it.
 */
#pragma once

// A small OpenAI-style engine on 127.0.0.1 for the text route's tests: answers
// from a script (plain bodies, event streams with pauses between lines, slow
// answers, broken connections) and records every request.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

class TextTestEngine : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;                // plain answer
        QList<QByteArray> lines;        // event stream: each written on its own
        int delayMs = 0;                // before the head and between stream lines
        bool breakAfterLines = false;   // close without ending the chunked answer
    };
    struct Recorded {
        QByteArray method, path, body;
        QHash<QByteArray, QByteArray> headers;  // lower-case names
    };

    TextTestEngine()
    {
        // Port 0 lets the system pick a free loopback port, which port() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                handle(socket);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Answers for requests whose path ends with `pathSuffix`, in order; the last one repeats.
    void script(const QByteArray &pathSuffix, QList<Answer> answers) { m_script[pathSuffix] = answers; }
    // Every complete request in arrival order, appended before its answer is picked.
    QList<Recorded> requests;
    int closedByClient = 0;

    static Answer json(const QByteArray &body, int status = 200) { return Answer{status, "application/json", body, {}, 0, false}; }
    static Answer stream(QList<QByteArray> lines, int delayMs = 0)
    {
        Answer a;
        a.contentType = "text/event-stream";
        a.lines = lines;
        a.delayMs = delayMs;
        return a;
    }

private:
    void handle(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The head ends at the first blank line. Until it and Content-Length bytes of body
            // have arrived, each readyRead only buffers and waits.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Recorded r;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // A missing Content-Length means no body. A head ending at 120 with length 30 needs
            // 154 bytes buffered.
            const qsizetype length = r.headers.value("content-length", "0").toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            r.body = buffer->mid(end + 4, length);
            buffer->clear();
            // Only the first request on a socket is answered; later bytes on it are ignored.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            requests << r;
            respond(socket, pick(r.path));
        });
    }

    Answer pick(const QByteArray &path)
    {
        for (auto it = m_script.begin(); it != m_script.end(); ++it) {
            if (!path.endsWith(it.key()) || it->isEmpty())
                continue;
            // With several answers left, the first is consumed; a lone last answer stays and
            // repeats. Hash order is unspecified, so two matching suffixes may give either.
            return it->size() > 1 ? it->takeFirst() : it->first();
        }
        return json(R"({"error":{"message":"not scripted"}})", 404);
    }

    void respond(QTcpSocket *socket, Answer answer)
    {
        // The socket deletes itself on disconnect, so late timers find the QPointer null and do
        // nothing.
        QPointer<QTcpSocket> s = socket;
        // Shared with the disconnect handler, so a plain socket that closes after its answer is
        // not counted.
        auto answered = std::make_shared<bool>(false);
        if (answer.lines.isEmpty())
            connect(socket, &QTcpSocket::disconnected, this, [this, answered] {
                if (!*answered)
                    ++closedByClient;  // gone before its answer
            });
        auto writeHead = [s, answer, answered] {
            if (!s)
                return;
            *answered = true;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: " + answer.contentType
                              + "\r\nConnection: close\r\n";
            if (answer.lines.isEmpty()) {
                s->write(head + "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
                s->disconnectFromHost();
                return;
            }
            s->write(head + "Transfer-Encoding: chunked\r\n\r\n");
            s->flush();
        };
        // A stream's head goes out at once; its delay only spaces the lines.
        QTimer::singleShot(answer.lines.isEmpty() ? answer.delayMs : 0, this, writeHead);
        if (answer.lines.isEmpty())
            return;
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++closedByClient; });
        for (qsizetype i = 0; i < answer.lines.size(); ++i) {
            const QByteArray line = answer.lines[i];
            // Line i goes out at delayMs*(i+1). With 3 lines and 100 ms, the lines go at 100, 200
            // and 300 ms, and the end at 400 ms.
            QTimer::singleShot(int(answer.delayMs * (i + 1)), this, [s, line] {
                if (s && s->state() == QAbstractSocket::ConnectedState) {
                    s->write(QByteArray::number(line.size(), 16) + "\r\n" + line + "\r\n");
                    s->flush();
                }
            });
        }
        const bool broken = answer.breakAfterLines;
        // breakAfterLines aborts the socket in place of the zero-length last chunk, so the client
        // sees a cut-off body.
        QTimer::singleShot(int(answer.delayMs * (answer.lines.size() + 1)), this, [s, broken] {
            if (!s)
                return;
            if (broken) {
                s->abort();
                return;
            }
            s->write("0\r\n\r\n");
            s->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QByteArray, QList<Answer>> m_script;
};
