#pragma once

// An engine request as the relay sees it, whichever transport carries it: a
// socket of the calling thread for plain http:// engines (no hand-over to
// another thread), Qt's network access manager for https://.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkRequest;
#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// What the relay sees of an engine request, whichever transport carries it.
class EngineReply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EngineReply() override;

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
    // The reader is done with the reply: it goes, later, from the event loop
    // (a transport that knows its own call is on the stack deletes it at the
    // end of that call instead, without a turn of the loop).
    virtual void release() { deleteLater(); }

    // Resumes `waiter` once: when the head has arrived (head) or body bytes
    // are there (otherwise), when the reply finishes, or when it is deleted.
    // A direct call from the reply's signal, nothing is posted and no object
    // or connection is made per wait. One waiter at a time.
    void resumeOnChange(std::coroutine_handle<> waiter, bool head);

signals:
    void headReady();
    void readyRead();
    void finished();

protected:
    // Subclasses report through these: the signal, then the waiter.
    void notifyHead();
    void notifyData();
    void notifyFinished();

private:
    void resume(bool headEvent, bool dataEvent);
    std::coroutine_handle<> m_waiter;
    bool m_waitsForHead = false;
};

struct EngineRequest {
    QUrl url;
    QByteArray method = "POST";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    int inactivityTimeoutMs = 900000;  // no byte moving for this long ends the request
};

// Starts the request: on the calling thread's own socket for http://, through
// the thread's network access manager for https://. Neither follows a redirect.
EngineReply *startEngineRequest(const EngineRequest &request);

// The request as an engine request: its address, raw headers and transfer
// time-out (as the inactivity time-out), with the method and body given.
EngineRequest engineRequestOf(const QNetworkRequest &request, const QByteArray &method,
                              std::optional<QByteArray> body = std::nullopt);

// Awaits the next event of a reply: its head (with `head`) or more of its body,
// or its end (also when it is destroyed). Await it as a named variable (see
// "Named awaits" in docs/decisions/runtime.md).
struct EngineReplyEvent {
    QPointer<EngineReply> reply;
    bool head = false;

    bool await_ready() const
    {
        if (!reply || reply->isFinished())
            return true;
        return head ? reply->hasStatus() : reply->bytesAvailable() > 0;
    }
    void await_suspend(std::coroutine_handle<> handle) { reply->resumeOnChange(handle, head); }
    void await_resume() const {}
};

// Reads the whole body of a reply, refusing one above `limit`: an announced
// length beyond it before a byte is read, else as soon as the bytes pass it.
// False when too large (the reply is then aborted). The reply's back-pressure
// keeps what waits to be read small, so at most about `limit` is held.
QCoro::Task<bool> readBoundedBody(QPointer<EngineReply> reply, qint64 limit, QByteArray *out);
