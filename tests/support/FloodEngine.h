#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// An engine on 127.0.0.1 that answers the first request it gets with the given
// head and then the same piece over and over, as fast as its reader takes it
// (an endless body). It counts what left it, so a test sees how much a reader
// took before it stopped.
class FloodEngine : public QObject {
public:
    FloodEngine(QByteArray head, QByteArray piece);

    quint16 port() const { return m_server.serverPort(); }
    QString baseURL() const;
    // Bytes that left for the client (written minus still buffered).
    qint64 sent() const;
    // The client closed the connection.
    bool closed() const { return m_closed; }
    // From now on a model list asked for (GET …/models), as Tessro's checks
    // ask a running engine, is answered with `list` on its own connection;
    // the flood goes to the first other request.
    void answerModelLists(QByteArray list) { m_modelList = std::move(list); }

private:
    void pump();
    void answerOrFlood(QTcpSocket *socket);

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_head, m_piece, m_request, m_modelList;
    bool m_headSent = false;
    bool m_closed = false;
    qint64 m_written = 0;
};
