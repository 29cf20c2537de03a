/*
 * Serves one endless HTTP answer on loopback. The head is written once the request's blank line
 * has arrived. After that, pump keeps the socket's write buffer near 2 MiB, so pieces flow only as
 * fast as the reader drains them. m_socket holds the single flooded connection, and other
 * connections are aborted while it lives. Once a model list is set, new connections go through
 * answerOrFlood instead: it answers model-list requests itself and floods the first other request.
 */
#include "FloodEngine.h"

#include <QTcpSocket>

FloodEngine::FloodEngine(QByteArray head, QByteArray piece) : m_head(std::move(head)), m_piece(std::move(piece))
{
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket *socket = m_server.nextPendingConnection();
        if (!m_modelList.isEmpty()) {
            answerOrFlood(socket);
            return;
        }
        if (m_socket) {  // one flood at a time
            socket->abort();
            socket->deleteLater();
            return;
        }
        m_socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_request += socket->readAll();
            // m_headSent keeps the head to a single write when more request bytes arrive later.
            if (!m_headSent && m_request.contains("\r\n\r\n")) {
                m_headSent = true;
                socket->write(m_head);
                pump();
            }
        });
        // Each drained write refills the buffer, so the flood goes on until the client stops
        // reading or leaves.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
    });
}

void FloodEngine::answerOrFlood(QTcpSocket *socket)
{
    // Each connection's request is read whole before it is answered: a model
    // list with the list, the first other request with the flood, any later
    // one not at all.
    auto *request = new QByteArray;
    // The request buffer of each connection lives exactly as long as its socket.
    connect(socket, &QObject::destroyed, this, [request] { delete request; });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
        *request += socket->readAll();
        // Later bytes on the already flooded connection are ignored.
        if (!request->contains("\r\n\r\n") || socket == m_socket)
            return;
        const QByteArray line = request->left(request->indexOf("\r\n"));
        // Only the request line is checked. For example, "GET /v1/models HTTP/1.1" matches,
        // because the path ends right before the space.
        if (line.startsWith("GET ") && line.contains("/models ")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(m_modelList.size()) + "\r\n\r\n" + m_modelList);
            socket->disconnectFromHost();
            return;
        }
        if (m_socket) {  // one flood at a time
            socket->abort();
            return;
        }
        m_socket = socket;
        m_request = *request;
        m_headSent = true;
        socket->write(m_head);
        pump();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    // Only non-flood sockets are deleted here. The flooded one stays, so sent() can still read its
    // buffered count.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            m_closed = true;
        else
            socket->deleteLater();
    });
}

QString FloodEngine::baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

// Example: 10 MiB written with 2 MiB still buffered gives 8 MiB sent.
qint64 FloodEngine::sent() const { return m_written - (m_socket ? m_socket->bytesToWrite() : 0); }

void FloodEngine::pump()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // The buffer grows to at most 2 MiB plus one piece. A reader that stalls therefore stops the
    // count rising as well.
    while (m_socket->bytesToWrite() < 2 * 1024 * 1024) {
        m_socket->write(m_piece);
        m_written += m_piece.size();
    }
}
