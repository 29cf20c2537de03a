// Server start of the store: the listener on `server.port` with its discovery
// record, the request handler and the network log.

#include "core/net/HttpServer.h"
#include "core/service/JobStore.h"
#include "core/installs/AudioInstall.h"
#include "core/installs/FluxInstall.h"
#include "core/installs/MusicInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/DataFolder.h"
#include "core/service/Advertisement.h"
#include "core/platform/ProcessTools.h"
#include "core/config/Settings.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

int JobStore::configuredPort() { return Settings::port(); }

HttpServer *JobStore::server() const { return m_server.data(); }

void JobStore::setRequestHandler(RequestHandler handler)
{
    m_handler = handler ? std::move(handler) : RequestHandler(&JobStore::unknownAddress);
}

QCoro::Task<HttpResponse> JobStore::unknownAddress(HttpRequest request, JobStore *)
{
    co_return HttpResponse::jsonError(QStringLiteral("Unbekannte Adresse: ") + capLogText(request.path, LogCaps::path),
                                      404);
}

QCoro::Task<HttpResponse> JobStore::handleServerRequest(QPointer<JobStore> store, HttpRequest request)
{
    if (!store)
        co_return HttpResponse::jsonError(QStringLiteral("Der Dienst wird beendet."), 503);
    // A settings change written before the request was sent counts for it.
    Settings::noticeChanges();
    // A copy, so a handler installed meanwhile does not pull this one away.
    const RequestHandler handler = store->m_handler;
    co_return co_await handler(std::move(request), store.data());
}

qint64 JobStore::requestBodyLimit(const HttpRequest &head)
{
    if (head.method == QLatin1String("POST") && head.path == QLatin1String("/pair"))
        return maxPairBodyBytes;
    return -1;
}

void JobStore::startServer()
{
    const int port = configuredPort();
    if (m_server) {
        // The old server stops listening now; requests it already took still
        // get their answers, then it goes.
        m_server->retire();
    }
    const QPointer<JobStore> self(this);
    auto *server = new HttpServer([self](HttpRequest request) { return handleServerRequest(self, std::move(request)); },
                                  this);
    server->onEvent = [](const QString &event) { logNetworkEvent(event); };
    server->bodyLimit = &JobStore::requestBodyLimit;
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

QString JobStore::networkLogPath() { return DataFolder::path(QStringLiteral("Logs/network.log")); }

void JobStore::logNetworkEvent(const QString &event, const QDateTime &now)
{
    const QString line = now.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000 ")
        + event + u'\n';
    QDir().mkpath(DataFolder::logs());
    QFile file(networkLogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;  // the event is lost; nothing else is reported
    file.write(line.toUtf8());
}

void JobStore::endLeftoverEngines()
{
    // Each clean-up ends only processes of this user that run a program from
    // our data folder: a program of the same name elsewhere is not ours.
    ProcessTools::endOwnEngineProcesses(AudioInstall::commandPattern());
    QFile::remove(AudioInstall::pidFilePath());
    ProcessTools::endOwnEngineProcesses(FluxInstall::commandPattern());
    ProcessTools::endOwnEngineProcesses(MusicInstall::aceStepCommandPattern());
    ProcessTools::endOwnEngineProcesses(MusicInstall::stableAudioCommandPattern());
    ProcessTools::endListening(quint16(TextEngineInstall::port()), TextEngineInstall::isEngineCommandLine, true);
}
