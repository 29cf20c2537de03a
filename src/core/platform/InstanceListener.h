#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class InstanceLock;
class QLocalServer;
class QLocalSocket;

// The running Tessro's side of InstanceLock: a local socket, reachable by
// this user alone, on which a later launch over the same data folder asks for
// the window. Listens only while this process holds the lock, and removes a
// socket file that an ended holder left (only the holder ever does). Stops
// listening when the application starts to quit, so that a launch meanwhile
// waits for the lock instead of asking a Tessro that is going.
class InstanceListener : public QObject {
    Q_OBJECT
public:
    // Listens at the first of InstanceLock::socketPaths that takes a socket;
    // requests wait until answer() is called.
    explicit InstanceListener(const InstanceLock &lock, QObject *parent = nullptr);
    ~InstanceListener() override;

    bool isListening() const;
    // Where it listens; empty when it does not.
    QString socketPath() const;
    // From now on each request is signalled and answered, those that came
    // meanwhile first.
    void answer();
    // Stops listening and removes the socket file.
    void close();

signals:
    // A launch asked for the main window; `activationToken` is the desktop's
    // token for bringing it to the front (empty when it gave none).
    void showRequested(const QByteArray &activationToken);

private:
    void take();
    void read(QLocalSocket *socket);
    // Signals the request and answers the launch, when it still waits.
    void show(QLocalSocket *socket, const QByteArray &activationToken);

    QLocalServer *m_server = nullptr;
    bool m_answering = false;
    // Requests read before answer(): a launch that gave up waiting still has its window.
    struct Request {
        QPointer<QLocalSocket> socket;
        QByteArray activationToken;
    };
    QList<Request> m_waiting;
};
