#pragma once

#include "core/net/HttpClock.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HttpConnection;

// A DNS-SD record published for the listening port.
struct BonjourService {
    QString name;                     // instance name
    QString type;                     // e.g. "_tessro._tcp"
    QList<QPair<QString, QByteArray>> txt;  // TXT entries in order
};

// The service's HTTP/1.1 server. It lives on the thread whose event loop
// serves it (the main thread): a request is read, handed to `handler` and
// answered there without a hand-over, and a stream's chunks go straight to
// their socket. Exactly one request per connection: every answer closes it.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;

    static constexpr qint64 maxBodyBytes = 67108864;  // 64 MiB

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    // Sink for listener and Bonjour texts ("Dienst: …", "Bonjour: …"), given
    // only when start() publishes a service; set before start(). Called on the
    // owner's thread.
    std::function<void(const QString &)> onEvent;

    // (Re)starts listening on the port (on 127.0.0.1 only when localOnly, else
    // on every address, IPv4 and IPv6) and publishes the service when given;
    // a failed Bonjour registration is only reported. Connections of an earlier
    // start keep being served. Returns the error text when it cannot listen:
    // "Ungueltiger Port: <n>" for port 0, else the system's description.
    std::optional<QString> start(quint16 port, bool localOnly, std::optional<BonjourService> service);
    void stop();
    // Stops listening and deletes this server (from its owner's thread) once
    // the connections it already took have their answers and are closed.
    void retire();

    // The port actually listened on (0 when not listening).
    quint16 port() const;

    // Limits a LAN-facing server needs: connections beyond maxConnections are
    // closed at once; a request silent for idleTimeoutMs before it is complete
    // is dropped. Both may be lowered by tests; set before start().
    // At the cap a connection is closed to make room: one whose head has not
    // come within HttpIo::headGraceMs of its accept (a head already in its
    // socket is read first), else one whose request is not from a known
    // client (headClient) or whose answer is out, else an answer to a
    // client not known whose peer does not take its bytes, else a newcomer
    // whose head is on its way (no grace for those of an address holding
    // more than an eighth of the table), else an answer to a client not
    // known being prepared; of these the oldest of the address holding the
    // most places. A known client's arriving body and
    // its answers under way are never closed (the new connection is, when
    // nothing else is left). One remote address (an IPv6 /64) holds at most
    // maxConnectionsPerAddress: beyond it, room is made among its own
    // connections in the same order. Addresses that hold a connection leave
    // an eighth of the table to those that hold none. Known clients together
    // hold at most ClientShares::placesFor (320 of 512), each at most half of
    // these, or an equal part with room for one more client when others hold
    // places too: a request beyond its share is answered 503 with Retry-After
    // from its head. A client within its share that finds those places taken
    // gets one from the client holding the most above its share, whose
    // youngest body still arriving is answered the same 503.
    // A head must be complete within headTimeoutMs of the
    // connection's start; a body must arrive at minBodyBytesPerSecond on
    // average after bodyGraceMs; an answer whose peer takes none of its
    // waiting bytes for writeTimeoutMs is closed (time spent waiting for
    // the answer's producer does not count). Bodies share bodyBudgetBytes
    // from the head that announces them until their answer is out: a
    // request that would exceed it is answered 503 with Retry-After at once.
    int maxConnections = 512;
    int maxConnectionsPerAddress = 384;
    int idleTimeoutMs = 60000;
    int headTimeoutMs = 10000;
    int writeTimeoutMs = 20000;
    qint64 minBodyBytesPerSecond = 1024;
    int bodyGraceMs = 10000;
    qint64 bodyBudgetBytes = 256LL * 1024 * 1024;
    // The most body bytes a request may carry, decided from its head before
    // the body is read (a larger one is answered 413 at once); below 0 or
    // unset: maxBodyBytes. Set before start().
    std::function<qint64(const HttpRequest &head)> bodyLimit;
    // An answer for a request from its head alone (a keyed route without a
    // valid key), sent before any body byte is read or counted against the
    // body budget; nullopt: the request is read and handled. Set before start().
    std::function<std::optional<HttpResponse>(HttpRequest &head)> headCheck;
    // The client the service knows a request by (a valid key's client), or
    // nullopt for one no key vouches for (and for paths that need none);
    // asked once per request when its
    // head is in. A known client's body and answers are never closed to make
    // room at the connection cap, and its connections count against its
    // share. Unset: no request is known. Set before start().
    std::function<std::optional<QString>(const HttpRequest &head)> headClient;
    // Told once of every request the server answers itself with an error
    // (a head that breaks the rules, a body beyond its limit, a head too
    // large, a client beyond its share, the body budget full), with what was
    // read of its head and the answer; never of headCheck's answers. Set
    // before start().
    std::function<void(const HttpRequest &head, const HttpResponse &answer)> refused;
    // The time the deadlines above are measured in; tests set a
    // ManualHttpClock. Set before start().
    std::shared_ptr<HttpClock> clock = HttpClock::system();
    // Acts on every passed deadline now instead of on the next pass of the
    // coarse deadline timer (for tests that move a manual clock on).
    void checkDeadlines();

private:
    class Private;
    Private *d;

    // The handler's task for one request; a handler that throws before its
    // task begins gives a task that throws the same.
    static QCoro::Task<HttpResponse> answer(const Handler &handler, HttpRequest request);
    // One request: awaits the handler's task and writes its answer or stream
    // (chunked unless the request's version cannot take chunks).
    static QCoro::Task<void> serve(QCoro::Task<HttpResponse> answering, bool chunked,
                                   std::shared_ptr<HttpConnection> connection);
};
