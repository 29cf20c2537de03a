#include "core/service/ServiceHost.h"

#include "core/config/Settings.h"
#include "core/net/HttpServer.h"
#include "core/platform/DataFolder.h"
#include "core/service/Advertisement.h"
#include "core/service/JobStore.h"
#include "core/service/LogEntry.h"

#include <QDir>
#include <QFile>

ServiceHost::ServiceHost(JobStore *store, QObject *parent) : ServiceHost(store, Handlers{}, Options{}, parent) {}

ServiceHost::ServiceHost(JobStore *store, Options options, QObject *parent)
    : ServiceHost(store, Handlers{}, options, parent)
{
}

ServiceHost::ServiceHost(JobStore *store, Handlers handlers, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_handler(handlers.request ? std::move(handlers.request) : RequestHandler(&ServiceHost::unknownAddress))
    , m_headCheck(std::move(handlers.head))
    , m_headClient(std::move(handlers.client))
    , m_refused(std::move(handlers.refused))
    , m_listenLocalOnly(options.listenLocalOnly)
{
}

ServiceHost::~ServiceHost() = default;


int ServiceHost::configuredPort() { return Settings::port(); }

HttpServer *ServiceHost::server() const { return m_server.data(); }

QCoro::Task<HttpResponse> ServiceHost::unknownAddress(HttpRequest request, JobStore *)
{
    co_return HttpResponse::jsonError(QStringLiteral("Unbekannte Adresse: ") + capLogText(request.path, LogCaps::path),
                                      404);
}

namespace {

QCoro::Task<HttpResponse> answered(HttpResponse response)
{
    co_return response;
}

} // namespace

QCoro::Task<HttpResponse> ServiceHost::handleServerRequest(QPointer<ServiceHost> host, HttpRequest request)
{
    // A plain call, not a coroutine of its own: the handler's task is the
    // request's (it holds what it needs; handlers capture nothing it awaits).
    if (!host || !host->m_store)
        return answered(HttpResponse::jsonError(QStringLiteral("Der Dienst wird beendet."), 503));
    // A settings change written before the request was sent counts for it;
    // the head check read the notices already when it saw the whole request.
    if (!request.headCheckedLast)
        Settings::noticeChanges();
    return host->m_handler(std::move(request), host->m_store.data());
}

void ServiceHost::startServer()
{
    const int port = configuredPort();
    if (m_server) {
        // The old server stops listening now; requests it already took still
        // get their answers, then it goes.
        m_server->retire();
    }
    const QPointer<ServiceHost> self(this);
    auto *server = new HttpServer([self](HttpRequest request) { return handleServerRequest(self, std::move(request)); },
                                  this);
    server->onEvent = [](const QString &event) { logNetworkEvent(event); };
    server->headCheck = [self](HttpRequest &head) -> std::optional<HttpResponse> {
        if (!self || !self->m_store)
            return std::nullopt;
        // A key (or any setting) written before the request was sent counts for it.
        Settings::noticeChanges();
        if (!self->m_headCheck)
            return std::nullopt;
        return self->m_headCheck(head, self->m_store.data());
    };
    server->headClient = [self](const HttpRequest &head) -> std::optional<QString> {
        if (!self || !self->m_headClient)
            return std::nullopt;
        return self->m_headClient(head);
    };
    server->refused = [self](const HttpRequest &head, const HttpResponse &answer) {
        if (self && self->m_refused)
            self->m_refused(head, answer);
    };
    const std::optional<QString> error = server->start(quint16(port), m_listenLocalOnly, Peers::bonjourService());
    if (!error) {
        m_server = server;
        m_serverState = ServerState::running(port);
    } else {
        m_server = nullptr;
        server->deleteLater();
        m_serverState = ServerState::failed(QStringLiteral("Port %1: %2").arg(port).arg(*error));
    }
    Q_EMIT serverStateChanged();
}

void ServiceHost::stopServer()
{
    if (m_server)
        m_server->retire();
    m_server = nullptr;
    if (m_serverState == ServerState::stopped())
        return;
    m_serverState = ServerState::stopped();
    Q_EMIT serverStateChanged();
}

QString ServiceHost::networkLogPath() { return DataFolder::path(QStringLiteral("Logs/network.log")); }

void ServiceHost::logNetworkEvent(const QString &event, const QDateTime &now)
{
    const QString line = now.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000 ")
        + event + u'\n';
    QDir().mkpath(DataFolder::logs());
    QFile file(networkLogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;  // the event is lost; nothing else is reported
    file.write(line.toUtf8());
}
