#pragma once

#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class HttpServer;
class JobStore;

// The service host: the HTTP server on `server.port` with its discovery
// record, its start, stop and restart, the request handler it hands every
// request to, and the network log (Logs/network.log). The application core
// owns the one host and hands it to whoever works with it.
class ServiceHost : public QObject {
    Q_OBJECT
public:
    // running(port), failed(message), stopped.
    struct ServerState {
        enum class Case { running, failed, stopped };
        Case kind = Case::stopped;
        int port = 0;
        QString message;

        static ServerState running(int port) { return {Case::running, port, {}}; }
        static ServerState failed(const QString &message) { return {Case::failed, 0, message}; }
        static ServerState stopped() { return {}; }
        bool operator==(const ServerState &other) const
        {
            return kind == other.kind && port == other.port && message == other.message;
        }
    };

    struct Options {
        bool listenLocalOnly = false;  // listen on 127.0.0.1 only (tests)
    };

    // What answers one request, with the store it serves. The application
    // hands the API dispatcher's (ApiDispatcher::requestHandler).
    using RequestHandler = std::function<QCoro::Task<HttpResponse>(HttpRequest, JobStore *)>;
    // An answer for a request from its head alone, before its body is read
    // (a keyed route without a valid key); nullopt: the request is read and
    // handed to the request handler. It notes in the head what it learned
    // (the route, its body limit, the caller) for the handler. The
    // application hands the dispatcher's (ApiDispatcher::headCheck).
    using HeadCheck = std::function<std::optional<HttpResponse>(HttpRequest &head, JobStore *)>;
    // The client a request comes from by its key (nullopt: no key vouches for
    // it): at the connection cap its body and answers are never cut to make
    // room, and its connections count against its share. The application
    // hands the dispatcher's (ApiDispatcher::headClient).
    using HeadClient = std::function<std::optional<QString>(const HttpRequest &head)>;
    // Told of a request the server answered itself before any handler saw
    // it (a head that breaks the rules, a body beyond its limit, a head too
    // large, a client beyond its share, the body budget full), once, with
    // what was read of its head (`version` empty: not even the request line)
    // and the answer; not for the head check's own answers. The application
    // hands the dispatcher's (ApiDispatcher::refusalNote), which logs it.
    using Refusal = std::function<void(const HttpRequest &head, const HttpResponse &answer)>;
    // The four, handed at construction; the host keeps them for its life.
    // Without a request handler every request is answered 404 "Unbekannte
    // Adresse: <path>"; without a head check every head is read on.
    struct Handlers {
        RequestHandler request{};
        HeadCheck head{};
        HeadClient client{};
        Refusal refused{};
    };

    // A host of `store`'s service that answers through `handlers`; the server
    // starts only with startServer().
    explicit ServiceHost(JobStore *store, QObject *parent = nullptr);
    ServiceHost(JobStore *store, Options options, QObject *parent = nullptr);
    ServiceHost(JobStore *store, Handlers handlers, Options options, QObject *parent = nullptr);
    ~ServiceHost() override;

    ServerState serverState() const { return m_serverState; }
    // (Re)starts the HTTP server on `server.port` (1235 when missing or out of range).
    void startServer();
    // Stops listening; requests already taken still get their answers.
    void stopServer();
    HttpServer *server() const;

    // The port `server.port` names, 1235 when missing or outside 1 to 65535.
    static int configuredPort();
    // Appends "<yyyy-MM-dd HH:mm:ss +0000> <event>" to Logs/network.log.
    static void logNetworkEvent(const QString &event, const QDateTime &now = QDateTime::currentDateTimeUtc());
    static QString networkLogPath();
    // What the server calls for every request: 503 "Der Dienst wird beendet."
    // when the host or its store is gone, else the installed handler's answer.
    static QCoro::Task<HttpResponse> handleServerRequest(QPointer<ServiceHost> host, HttpRequest request);

Q_SIGNALS:
    void serverStateChanged();

private:
    static QCoro::Task<HttpResponse> unknownAddress(HttpRequest request, JobStore *store);

    QPointer<JobStore> m_store;
    RequestHandler m_handler;
    HeadCheck m_headCheck;
    HeadClient m_headClient;
    Refusal m_refused;
    QPointer<HttpServer> m_server;
    ServerState m_serverState;
    bool m_listenLocalOnly = false;
};
