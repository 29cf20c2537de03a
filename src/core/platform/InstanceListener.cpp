#include "core/platform/InstanceListener.h"

#include "core/platform/InstanceLock.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The longest request: "show", a space, a token of at most 256 characters, a line feed.
constexpr qint64 maxRequest = 300;
// How long a connection may take to send its request.
constexpr int requestMs = 3000;

bool fromThisUser(const QLocalSocket *socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == ::getuid();
}

} // namespace

InstanceListener::InstanceListener(const InstanceLock &lock, QObject *parent) : QObject(parent)
{
    if (lock.outcome() != InstanceLock::Outcome::held)
        return;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    for (const QString &path : InstanceLock::socketPaths(lock.dataFolder())) {
        // This process holds the lock: a socket file there was left by a Tessro that has ended.
        QLocalServer::removeServer(path);
        if (m_server->listen(path))
            break;
        qWarning("Zweiter Start: kein Socket unter %s (%s)", qPrintable(path), qPrintable(m_server->errorString()));
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceListener::take);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &InstanceListener::close);
}

InstanceListener::~InstanceListener() { close(); }

bool InstanceListener::isListening() const { return m_server && m_server->isListening(); }

QString InstanceListener::socketPath() const { return isListening() ? m_server->fullServerName() : QString(); }

void InstanceListener::answer()
{
    m_answering = true;
    const QList<Request> waiting = std::exchange(m_waiting, {});
    for (const Request &request : waiting)
        show(request.socket, request.activationToken);
}

void InstanceListener::close()
{
    if (m_server)
        m_server->close();
}

void InstanceListener::take()
{
    // Read at once, answered or not: a connection's bytes are gone once its launch gives up.
    while (m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!fromThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        QTimer::singleShot(requestMs, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void InstanceListener::read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxRequest)
            socket->abort();
        return;
    }
    QByteArray line = socket->readLine(maxRequest + 1);
    if (!line.endsWith('\n') || (line != "show\n" && !line.startsWith("show "))) {
        socket->abort();
        return;
    }
    // A token is taken only in the one form a launch sends it.
    QByteArray token = line.size() > 5 ? line.mid(5, line.size() - 6) : QByteArray();
    if (InstanceLock::showRequest(token) != line)
        token.clear();
    if (m_answering)
        show(socket, token);
    else
        m_waiting.append({socket, token});
}

void InstanceListener::show(QLocalSocket *socket, const QByteArray &activationToken)
{
    // Answered first, sent at once: the launch waits for this process's word,
    // not for a window that takes its time to be made.
    if (socket && socket->state() == QLocalSocket::ConnectedState) {
        socket->write(InstanceLock::shownAnswer);
        socket->flush();
        socket->disconnectFromServer();
    }
    emit showRequested(activationToken);
}
