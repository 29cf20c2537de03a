// The handlers of the product table: one per kind of route (RouteList::Target).
#include "core/api/ApiRouteTable.h"
#include "core/api/ApiStatus.h"
#include "core/api/FileRoute.h"
#include "core/api/docs/ApiDocs.h"
#include "core/api/media/ImageRoute.h"
#include "core/api/media/MediaDispatch.h"
#include "core/api/media/MusicRoute.h"
#include "core/api/media/SpeechRoute.h"
#include "core/api/media/TranscriptionRoute.h"
#include "core/api/peers/Pairing.h"
#include "core/api/peers/PeerRelay.h"
#include "core/api/text/ModelList.h"
#include "core/api/text/TextRoute.h"
#include "core/api/tickets/AsyncJobs.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/ApiStore.h"
#include "core/platform/JsonForms.h"
#include "core/service/JobStore.h"
#include "core/service/LogEntry.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

using namespace RouteList;
using json = nlohmann::ordered_json;

namespace {

// ---- Open routes ----

// A preflight may ask for more headers than the fixed list names (clients
// send their own): the valid header tokens it asks for are allowed as well.
QStringList requestedHeaders(const HttpRequest &request)
{
    static const QStringList fixed = {QStringLiteral("authorization"),     QStringLiteral("content-type"),
                                      QStringLiteral("prefer"),            QStringLiteral("x-tessro-purpose"),
                                      QStringLiteral("x-tessro-label"),    QStringLiteral("x-tessro-request-id"),
                                      QStringLiteral("x-tessro-priority"), QStringLiteral("x-tessro-max-wait"),
                                      QStringLiteral("x-tessro-log")};
    constexpr int maxNames = 32;
    constexpr qsizetype maxName = 64;
    QStringList names;
    const QString asked = request.header("access-control-request-headers").left(4096);
    for (const QString &piece : asked.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = piece.trimmed();
        const bool token = !name.isEmpty() && name.size() <= maxName
                           && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
                                  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                                         || QStringLiteral("!#$%&'*+-.^_`|~").contains(c);
                              });
        if (!token || fixed.contains(name.toLower()) || names.contains(name, Qt::CaseInsensitive))
            continue;
        names << name;
        if (names.size() == maxNames)
            break;
    }
    return names;
}

QCoro::Task<HttpResponse> preflight(Call call)
{
    HttpResponse answer;
    answer.status = 204;
    answer.contentType = QStringLiteral("application/json");
    answer.extraAllowedHeaders = requestedHeaders(call.request);
    co_return answer;
}

QCoro::Task<HttpResponse> health(Call call)
{
    return statusJSON(call.store, call.context);
}

// The OpenAPI document; text that is not UTF-8 is replaced, and a document
// that still cannot be built or written is a 500, never an empty 200.
QCoro::Task<HttpResponse> openAPI(Call call)
{
    HttpResponse answer;
    try {
        answer.status = 200;
        answer.contentType = QStringLiteral("application/json");
        answer.body = QByteArray::fromStdString(
            ApiDocs::openAPI(serverBaseURL(call.request)).dump(-1, ' ', false, json::error_handler_t::replace));
    } catch (const std::exception &error) {
        throw ApiError(500, QStringLiteral("Die Schnittstellenbeschreibung lässt sich nicht erstellen: ")
                                + QString::fromUtf8(error.what()));
    }
    co_return answer;
}

QCoro::Task<HttpResponse> docs(Call call)
{
    HttpResponse answer;
    answer.status = 200;
    answer.contentType = QStringLiteral("text/html; charset=utf-8");
    answer.body = ApiDocs::html(serverBaseURL(call.request)).toUtf8();
    co_return answer;
}

// ---- Routes behind the key ----

// The ticket paths, answered by the store's ticket keeper.
QCoro::Task<HttpResponse> tickets(Call call, QPointer<AsyncJobs> keeper)
{
    if (!keeper)
        throw ApiError::serviceEnding();
    const QString base = serverBaseURL(call.request);
    auto handling = keeper->handle(std::move(call.request), std::move(call.caller), base);
    co_return co_await std::move(handling);
}

QCoro::Task<HttpResponse> files(Call call)
{
    co_return serveFileRoute(call.request.path.mid(call.route->path.size()));
}

// The id the engines are asked for their models with, behind this Tessro's
// mark (empty without metadata). The caller counts it as relayed until the
// list is made (RequestContext::markRelaying), so that a way from an engine
// back here is known by it also when it drops `X-Tessro-Via`.
QString listedFor(const Call &call)
{
    const ApiMeta *meta = call.context.apiMeta();
    return meta ? meta->requestID : QString();
}

QCoro::Task<HttpResponse> modelList(Call call)
{
    const QUuid entry = ApiStore::logRequest(call.caller, QStringLiteral("Modelle abfragen"),
                                             QStringLiteral("/v1/models"), 0, call.context);
    const std::shared_ptr<void> relaying = call.context.markRelaying();
    auto listing = ModelList::modelListDocument(listedFor(call));
    HttpResponse answer = co_await std::move(listing);
    ApiStore::finishRequest(call.context, entry, answer.status, std::nullopt);
    co_return answer;
}

// GET /v1/models/{id} for an id the merged model list holds: that one model object.
QCoro::Task<std::optional<HttpResponse>> listedModel(Call call)
{
    const QString id = QUrl::fromPercentEncoding(call.request.path.mid(11).toUtf8());
    if (id.isEmpty())
        co_return std::nullopt;
    QPointer<JobStore> guard(call.store);
    std::shared_ptr<void> relaying = call.context.markRelaying();
    auto listing = ModelList::modelListDocument(listedFor(call));
    const HttpResponse list = co_await std::move(listing);
    relaying.reset();
    if (!guard || list.status != 200)
        co_return std::nullopt;
    const json doc = JsonForms::parseOrDiscarded(list.body);
    if (!doc.is_object() || !doc.contains("data") || !doc["data"].is_array())
        co_return std::nullopt;
    for (const json &model : doc["data"]) {
        if (model.is_object() && model.contains("id") && model["id"].is_string()
            && QString::fromStdString(model["id"].get<std::string>()) == id) {
            const QUuid entry = ApiStore::logRequest(call.caller, QStringLiteral("Modelle abfragen"),
                                                     capLogText(call.request.path, LogCaps::path), 0, call.context);
            ApiStore::finishRequest(call.context, entry, 200, std::nullopt);
            co_return HttpResponse::json(JsonForms::dump(model), 200);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<HttpResponse> text(Call call)
{
    static const Handler handler = ApiRouteTable::textRoute(
        [](HttpRequest request, QString caller, JobStore *store, QString path, Occasion occasion, RequestContext context) {
            return TextRoute::runTextRoute(std::move(request), std::move(caller), store, std::move(path), occasion,
                                           std::move(context));
        });
    return handler(std::move(call));
}

// A model the merged list names is answered from it; any other id goes on to
// the text engine.
QCoro::Task<HttpResponse> modelOrEngine(Call call)
{
    auto looking = listedModel(call);
    if (std::optional<HttpResponse> model = co_await std::move(looking))
        co_return *model;
    auto relaying = text(std::move(call));
    co_return co_await std::move(relaying);
}

// The media routes' walk along a role's fallbacks, forwarding to other Tessro instances.
MediaDispatch::Walk peerWalk()
{
    MediaDispatch::Walk walk = MediaDispatch::defaultWalk();
    walk.relay = [](HttpRequest request, Engine engine, Role role, QString client, QPointer<JobStore> store, QString kind,
                    RequestContext context) {
        return PeerRelay::relayToPeer(std::move(request), std::move(engine), std::move(role), std::move(client), store,
                                      std::move(kind), std::move(context));
    };
    return walk;
}

template <auto route>
QCoro::Task<HttpResponse> media(Call call)
{
    return route(std::move(call.request), std::move(call.caller), call.store, std::move(call.context), peerWalk());
}

// The handler of each kind of route; POST /pair asks the person through
// `prompt`, the ticket paths go to `keeper`.
Handler handlerOf(Target target, const Peers::PromptSlot &prompt, const QPointer<AsyncJobs> &keeper)
{
    switch (target) {
    case Target::preflight: return preflight;
    case Target::health: return health;
    case Target::pair:
        return [prompt](Call call) {
            return Peers::handlePairRequest(std::move(call.request), call.store, call.context.requestLog, prompt);
        };
    case Target::openAPI: return openAPI;
    case Target::docs: return docs;
    case Target::tickets:
        return [keeper](Call call) { return tickets(std::move(call), keeper); };
    case Target::modelList: return modelList;
    case Target::model: return modelOrEngine;
    case Target::text: return text;
    case Target::image: return media<&ImageRoute::runImageRoute>;
    case Target::speech: return media<&SpeechRoute::runSpeechRoute>;
    case Target::transcription: return media<&TranscriptionRoute::runTranscriptionRoute>;
    case Target::music: return media<&MusicRoute::runMusicRoute>;
    case Target::files: return files;
    }
    return {};
}

} // namespace

namespace ApiRouteTable {

QList<Route> product(const Peers::PromptSlot &prompt, AsyncJobs *tickets)
{
    QList<Route> rows = RouteList::all();
    const QPointer<AsyncJobs> keeper(tickets);
    for (Route &row : rows)
        row.handler = handlerOf(row.target, prompt, keeper);
    return rows;
}

Handler textRoute(TextHandler handler)
{
    return [handler = std::move(handler)](Call call) {
        const Route &route = *call.route;
        QString upstream = route.upstream.isEmpty() ? call.request.path.mid(4) : route.upstream;
        return handler(std::move(call.request), std::move(call.caller), call.store, std::move(upstream),
                       route.occasion.value_or(Occasion::text), std::move(call.context));
    };
}

} // namespace ApiRouteTable
