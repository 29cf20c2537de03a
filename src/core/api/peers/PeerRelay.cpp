#include "core/api/peers/PeerRelay.h"
#include "core/gateway/ApiError.h"
#include "core/platform/InstanceMark.h"
#include "core/platform/JsonForms.h"
#include "core/platform/Offload.h"
#include "core/platform/DataFolder.h"
#include "core/platform/WholeFile.h"

#include "core/config/Settings.h"
#include "core/gateway/ApiStore.h"
#include "core/gateway/RouteHelpers.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"

#include "core/net/EngineReply.h"
#include "core/net/Network.h"
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QFile>
#include <QTimer>
#include <QUuid>

namespace PeerRelay {

using json = nlohmann::ordered_json;

namespace {

// A job's state is a small object; a poll answer beyond this is no job.
constexpr qint64 maxPollBytes = 1024 * 1024;

// The answer headers a relay looks at: the type and the three it carries over.
const QList<QByteArray> &relayedHeaders()
{
    static const QList<QByteArray> names = {"Content-Type", "X-Audio-Seconds", "X-Seed", "X-Tessro-Notice"};
    return names;
}

struct PeerResult {
    std::optional<EngineFetch> fetch;
    std::optional<QString> failure;
};

// Follows a background job on the other Tessro until it ends; its result.
QCoro::Task<PeerResult> followPeerJob(QByteArray accepted, Engine engine, QUuid ticket, QPointer<JobStore> store,
                                      RequestContext context, Options options)
{
    const json object = JsonForms::parseOrDiscarded(accepted);
    if (object.is_discarded() || !object.is_object() || !object.contains("id") || !object["id"].is_string())
        co_return PeerResult{std::nullopt, QStringLiteral("Die Antwort des anderen Tessro nennt keinen Auftrag.")};
    const QString id = QString::fromStdString(object["id"].get<std::string>());
    const QString jobPath = QStringLiteral("/jobs/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    if (context.noteRelay)
        context.noteRelay(engine.name, object);
    int failures = 0;
    for (;;) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(options.pollIntervalMs);
        co_await timer;
        if (context.isCancelled() || !store)
            co_return PeerResult{std::nullopt, QStringLiteral("abgebrochen")};
        const EngineFetch poll = co_await fetchFromEngine(jobPath, engine, maxPollBytes);
        const json job = JsonForms::parseOrDiscarded(poll.body);
        const bool answered = !poll.error && poll.status >= 200 && poll.status < 300;
        const bool withStatus = answered && !job.is_discarded() && job.is_object() && job.contains("status")
                                && job["status"].is_string();
        if (!withStatus) {
            // No answer, a refusal, or an object without a status (a job the other Tessro forgot).
            if (failures >= options.toleratedFailures)
                co_return PeerResult{std::nullopt, QStringLiteral("Die Verbindung zum anderen Tessro ging verloren.")};
            ++failures;
            continue;
        }
        if (context.noteRelay)
            context.noteRelay(engine.name, job);
        if (isEndedJobStatus(job["status"].get_ref<const std::string &>())) {
            const EngineFetch result = co_await fetchFromEngine(jobPath + QStringLiteral("/result"), engine, maxAnswerBytes, relayedHeaders());
            if (result.error && !result.tooLarge)
                co_return PeerResult{std::nullopt, *result.error};
            co_return PeerResult{result, std::nullopt};
        }
        failures = 0;
    }
}

}  // namespace

QString peerTaskPath(Occasion occasion) { return Occasions::routePath(occasion); }

HttpResponse storeRelayedImages(const HttpResponse &answer, const HttpRequest &request, const QString &roleName,
                                const std::function<QUuid()> &makeID)
{
    json object = JsonForms::parseOrDiscarded(answer.body);
    if (object.is_discarded() || !object.is_object() || !object.contains("data") || !object["data"].is_array()
        || !std::all_of(object["data"].begin(), object["data"].end(), [](const json &e) { return e.is_object(); }))
        return answer;
    const QString folder = Settings::imageFolder() + QLatin1Char('/') + Role::folderName(roleName);
    QStringList stored;
    // A picture that cannot be stored fails the answer naming the disk; the
    // answer's pictures stored before it go with it.
    const auto refuse = [&stored](const QString &problem) {
        for (const QString &file : std::as_const(stored))
            QFile::remove(file);
        return ApiError(500, problem);
    };
    if (!QDir().mkpath(folder))
        throw refuse(DataFolder::folderNotMade(folder));
    for (auto &entry : object["data"]) {
        if (!entry.contains("b64_json") || !entry["b64_json"].is_string())
            continue;
        const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(entry["b64_json"].get<std::string>()),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            continue;
        // Eight characters leave room for collisions over many images: an earlier image keeps its file.
        QString file;
        for (int attempt = 0; attempt < 100 && file.isEmpty(); ++attempt) {
            const QString candidate = folder + QStringLiteral("/remote-")
                                      + makeID().toString(QUuid::WithoutBraces).toUpper().left(8) + QStringLiteral(".png");
            if (!QFileInfo::exists(candidate))
                file = candidate;
        }
        if (file.isEmpty())
            continue;
        if (const std::optional<QString> problem = WholeFile::write(file, *bytes))
            throw refuse(*problem);
        stored.append(file);
        entry.erase("b64_json");
        entry["url"] = fileDownloadURL(file, request).toStdString();
    }
    return HttpResponse::json(QByteArray::fromStdString(object.dump()), 200);
}

namespace {

// The body with the role's model; images wanted as links are asked for as
// base64 and stored here (the second value says so).
std::pair<QByteArray, bool> bodyForPeer(const QByteArray &received, const QString &model, bool image)
{
    json object = JsonForms::parseOrDiscarded(received);
    if (object.is_discarded() || !object.is_object())
        return {received, false};
    object["model"] = model.toStdString();
    bool wantsLinks = false;
    if (image && object.contains("response_format") && object["response_format"] == "url") {
        object["response_format"] = "b64_json";
        wantsLinks = true;
    }
    return {QByteArray::fromStdString(object.dump()), wantsLinks};
}

// What came back from the other Tessro, before it is handed on.
struct Answer {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool tooLarge = false;
};

// Why an answer is not handed on: too large, a redirect (never followed: the
// key would go along) or a type that would be served from this address.
std::optional<QString> refusalOf(const Answer &answer, const QString &engineName)
{
    if (answer.tooLarge)
        return engineName + QStringLiteral(": Die Antwort ist größer als 64 MiB.");
    if (Network::isRedirect(answer.status))
        return Network::redirectRefusal(engineName, answer.status);
    for (const auto &[name, value] : answer.headers)
        if (name.compare("content-type", Qt::CaseInsensitive) == 0 && !Network::isRelayableType(QString::fromLatin1(value)))
            return Network::typeRefusal(engineName, QString::fromLatin1(value));
    return std::nullopt;
}

QCoro::Task<HttpResponse> relaySteps(HttpRequest request, Engine engine, Role role, QString callerName,
                                     QPointer<JobStore> store, QString kind, RequestContext context, Options options)
{
    if (request.headers.contains("x-tessro-hop")
        || InstanceMark::cameBack(request.header(InstanceMark::lowerHeader)))
        co_return loopGuardResponse(role.name, engine);
    const QByteArray received = request.body;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto rewriting = Offload::ifLarge(received, [received, model = role.model, image = role.occasion == Occasion::image] {
        return bodyForPeer(received, model, image);
    });
    const auto [body, wantsLinks] = co_await std::move(rewriting);
    const QString address = engine.trimmedBaseURL() + peerTaskPath(role.occasion);
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw ApiError(500, QStringLiteral("Ungueltige Adresse fuer ") + engine.name + QStringLiteral(": ") + engine.baseURL);
    QNetworkRequest outgoing(url);
    outgoing.setTransferTimeout(3600 * 1000);
    const QString contentType = request.header("content-type");
    outgoing.setRawHeader("Content-Type", contentType.isEmpty() ? QByteArray("application/json") : contentType.toUtf8());
    engine.authorize(outgoing);
    // The client's metadata headers as sent, but its request id behind this
    // Tessro's mark, and noted as relayed while the relay lasts: a request
    // that comes back with it is refused here, also when the way back drops
    // the hop and the mark.
    if (const ApiMeta *meta = context.apiMeta()) {
        for (const auto &[name, value] : meta->headers)
            outgoing.setRawHeader(name.toLatin1(), value.toUtf8());
        outgoing.setRawHeader("X-Tessro-Request-Id", InstanceMark::markedRequestID(meta->requestID));
    }
    const std::shared_ptr<void> relaying = context.markRelaying();
    outgoing.setRawHeader(InstanceMark::header,
                          InstanceMark::onward(request.header(InstanceMark::lowerHeader)));
    if (context.ticket) {
        outgoing.setRawHeader("Prefer", "respond-async");
        if (context.noteRelay)
            context.noteRelay(engine.name, std::nullopt);
    }
    // With the request's metadata, so the line carries its request id (the dispatcher stores the
    // error text of a failed relay by it), address, purpose, label, priority and user agent.
    const QUuid entry = ApiStore::logRequest(callerName, kind,
                                             role.name + QStringLiteral(" → ") + engine.name + QStringLiteral(": ") + role.model,
                                             0, context);
    auto finish = [&](int status) {
        if (context.requestLog)
            context.requestLog->finishRequest(entry, status);
    };
    // The engine client reads only as fast as the body is taken (back-pressure):
    // an answer beyond the limit never reaches memory.
    std::unique_ptr<EngineReply, void (*)(EngineReply *)> reply(
        startEngineRequest(engineRequestOf(outgoing, "POST", body)), [](EngineReply *r) { r->deleteLater(); });
    const QPointer<EngineReply> watched(reply.get());
    Answer answer;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto reading = readBoundedBody(watched, maxAnswerBytes, &answer.body);
    answer.tooLarge = !co_await std::move(reading);
    if (!watched || !watched->hasStatus() || (!answer.tooLarge && watched->transportFailed())) {
        finish(502);
        throw ApiError(502, engine.name + QStringLiteral(" nicht erreichbar: ")
                                + (watched ? watched->errorString() : QStringLiteral("Verbindung verloren")));
    }
    answer.status = watched->status();
    for (const QByteArray &name : relayedHeaders())
        if (const QByteArray value = watched->header(name); !value.isEmpty())
            answer.headers.append({name, value});
    reply.reset();
    if (context.ticket && answer.status == 202 && !answer.tooLarge) {
        const PeerResult result = co_await followPeerJob(answer.body, engine, *context.ticket, store, context, options);
        if (!store)
            throw ApiError::serviceEnding();
        if (result.failure) {
            finish(502);
            throw ApiError(502, engine.name + QStringLiteral(" nicht erreichbar: ") + *result.failure);
        }
        answer = Answer{result.fetch->status, result.fetch->body, result.fetch->headers, result.fetch->tooLarge};
    }
    const int status = answer.status;
    if (const std::optional<QString> refusal = refusalOf(answer, engine.name)) {
        finish(502);
        throw ApiError(502, *refusal);
    }
    QString answerType;
    for (const auto &[name, value] : answer.headers)
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            answerType = QString::fromLatin1(value);
    const QByteArray answerBody = std::move(answer.body);
    const auto &answerHeaders = answer.headers;
    HttpResponse response;
    response.status = status;
    response.contentType = answerType.isEmpty() ? QStringLiteral("application/json") : answerType;
    response.body = answerBody;
    for (const char *carried : {"X-Audio-Seconds", "X-Seed", "X-Tessro-Notice"})
        for (const auto &[name, value] : answerHeaders)
            if (name.compare(carried, Qt::CaseInsensitive) == 0) {
                response.setHeader(QString::fromLatin1(carried), QString::fromUtf8(value));
                break;
            }
    if (wantsLinks && status == 200) {
        try {
            response = storeRelayedImages(response, request, role.name);
        } catch (const ApiError &refusal) {
            finish(refusal.status());
            throw;
        }
    }
    finish(status);
    co_return response;
}

}  // namespace

QCoro::Task<HttpResponse> relayToPeer(HttpRequest request, Engine engine, Role role, QString callerName,
                                      QPointer<JobStore> store, QString kind, RequestContext context, Options options)
{
    return ApiError::answering(relaySteps(std::move(request), std::move(engine), std::move(role), std::move(callerName),
                                          std::move(store), std::move(kind), std::move(context), options));
}

}  // namespace PeerRelay
