/*
 * Helpers the routes share: building download links from the request's host, fetching from an
 * engine over HTTP with a size limit, and small text, file and error builders. fetchFromEngine
 * first checks the address, then reads the body through a bounded read. It reports a status of 0
 * with an error text when the reply is gone, never got a status, or failed in transport within the
 * limit. The other functions keep no state between calls.
 */
#include "core/gateway/RouteHelpers.h"
#include "core/gateway/ApiError.h"

#include "core/config/Engine.h"
#include "core/config/Settings.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/service/LogEntry.h"

#include "core/net/EngineReply.h"
#include "core/net/Network.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

// Every character except "/" is encoded, so "a b/c.png" becomes "a%20b/c.png".
QString encodedPath(const QString &path) { return QString::fromLatin1(QUrl::toPercentEncoding(path, "/")); }

QString hostOf(const HttpRequest &request)
{
    const QString host = request.header("host");
    if (!host.isEmpty())
        return host;
    const int port = Settings::port();
    // A port outside 1–65535 falls back to 1235.
    return QStringLiteral("localhost:%1").arg(port >= 1 && port <= 65535 ? port : 1235);
}

std::optional<QString> relativeTo(const QString &folder, const QString &file)
{
    // The trailing slash stops a sibling folder such as "/data/img2" from matching "/data/img".
    // Example: folder "/data/img" and file "/data/img/a/b.png" give "a/b.png".
    const QString base = QDir::cleanPath(folder) + QLatin1Char('/');
    const QString path = QDir::cleanPath(file);
    if (path.startsWith(base))
        return path.mid(base.size());
    return std::nullopt;
}

}  // namespace

QString fileDownloadURL(const QString &filePath, const HttpRequest &request)
{
    std::optional<QString> relative = relativeTo(Settings::imageFolder(), filePath);
    if (!relative)
        relative = relativeTo(Settings::audioFolder(), filePath);
    if (!relative)
        relative = QFileInfo(filePath).fileName();
    return QStringLiteral("http://") + hostOf(request) + QStringLiteral("/files/") + encodedPath(*relative);
}

QCoro::Task<EngineFetch> fetchFromEngine(QString path, Engine engine, qint64 maxBytes, QList<QByteArray> headerNames)
{
    EngineFetch result;
    const QUrl url(engine.trimmedBaseURL() + path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        result.badURL = true;
        result.error = QStringLiteral("Ungueltige Adresse: ") + engine.trimmedBaseURL() + path;
        co_return result;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    engine.authorize(request);
    // The engine client reads only as fast as the body is taken: a body beyond
    // the limit never reaches memory.
    std::unique_ptr<EngineReply, void (*)(EngineReply *)> reply(startEngineRequest(engineRequestOf(request, "GET")),
                                                                [](EngineReply *r) { r->deleteLater(); });
    // If the reply is destroyed while the read is suspended, watched becomes null and the fetch
    // reports a lost connection instead of touching freed memory.
    const QPointer<EngineReply> watched(reply.get());
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto reading = readBoundedBody(watched, maxBytes, &result.body);
    result.tooLarge = !co_await std::move(reading);
    // A transport failure counts only when the body stayed within the limit, so an answer that was
    // too large keeps its real status rather than becoming status 0.
    if (!watched || !watched->hasStatus() || (!result.tooLarge && watched->transportFailed())) {
        result.status = 0;
        result.body.clear();
        result.error = watched ? watched->errorString() : QStringLiteral("Verbindung verloren");
        co_return result;
    }
    result.status = watched->status();
    for (const QByteArray &name : headerNames)
        if (const QByteArray value = watched->header(name); !value.isEmpty())
            result.headers.append({name, value});
    co_return result;
}

QString engineModelSuffix(const QString &engineID, const std::optional<QString> &model)
{
    const std::optional<Engine> engine = Engine::find(engineID);
    // Example: the id "x" with no engine of that id and the model "m" gives " · x: m"; without a
    // model it gives " · x: ".
    return QStringLiteral(" \u00b7 ") + (engine ? engine->name : engineID) + QStringLiteral(": ")
        + model.value_or(QString());
}

std::optional<QString> removeTemporaryFile(const QString &path)
{
    const QFileInfo info(path);
    // A symbolic link to a folder is removed like a file, so only the link goes and the folder it
    // points to stays.
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            return std::nullopt;
        return QStringLiteral("Ordner laesst sich nicht entfernen: ") + path;
    }
    QFile file(path);
    if (file.remove())
        return std::nullopt;
    return file.errorString();
}

bool bytesMatch(const QString &text, qsizetype offset, const QByteArray &bytes)
{
    if (offset < 0)
        return false;
    const QByteArray word = text.toUtf8();
    // Lengths are compared in UTF-8 bytes: the text "ab" at offset 3 needs at least 5 bytes, so a
    // 4-byte buffer gives false.
    if (bytes.size() < offset + word.size())
        return false;
    return bytes.mid(offset, word.size()) == word;
}

HttpResponse loopGuardResponse(const QString &roleName, const Engine &engine)
{
    return ApiError(
        508, QStringLiteral("Der Anlass ") + QStringLiteral("\"") + capLogText(roleName, LogCaps::model) + QStringLiteral("\"") + QStringLiteral(" zeigt auf ") + engine.name
            + QStringLiteral(", die Anfrage kam aber schon von einem anderen Tessro – so liefe sie im Kreis. Den Anlass dort "
                             "auf eine Engine jenes Rechners stellen."))
        .response();
}
