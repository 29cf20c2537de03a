// The route table: one row per route, each with the handler that answers it.
// A new route is one row here; a new kind of handler also names its Target.
#include "core/api/ApiRoutes.h"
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
    const QString asked = request.header(QStringLiteral("access-control-request-headers")).left(4096);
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
    return statusJSON(call.store);
}

QCoro::Task<HttpResponse> pair(Call call)
{
    return Peers::handlePairRequest(std::move(call.request), call.store);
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

QCoro::Task<HttpResponse> tickets(Call call)
{
    const QString base = serverBaseURL(call.request);
    return AsyncJobs::forStore(call.store)->handle(std::move(call.request), std::move(call.caller), base);
}

QCoro::Task<HttpResponse> files(Call call)
{
    co_return serveFileRoute(call.request.path.mid(call.route->path.size()));
}

QCoro::Task<HttpResponse> modelList(Call call)
{
    QPointer<JobStore> guard(call.store);
    const QUuid entry = ApiStore::logRequest(call.store, call.caller, QStringLiteral("Modelle abfragen"),
                                             QStringLiteral("/v1/models"), 0, call.context);
    HttpResponse answer = co_await ModelList::modelListDocument();
    if (guard)
        ApiStore::finishRequest(guard, entry, answer.status, std::nullopt);
    co_return answer;
}

// GET /v1/models/{id} for an id the merged model list holds: that one model object.
QCoro::Task<std::optional<HttpResponse>> listedModel(Call call)
{
    const QString id = QUrl::fromPercentEncoding(call.request.path.mid(11).toUtf8());
    if (id.isEmpty())
        co_return std::nullopt;
    QPointer<JobStore> guard(call.store);
    const HttpResponse list = co_await ModelList::modelListDocument();
    if (!guard || list.status != 200)
        co_return std::nullopt;
    const json doc = JsonForms::parseOrDiscarded(list.body);
    if (!doc.is_object() || !doc.contains("data") || !doc["data"].is_array())
        co_return std::nullopt;
    for (const json &model : doc["data"]) {
        if (model.is_object() && model.contains("id") && model["id"].is_string()
            && QString::fromStdString(model["id"].get<std::string>()) == id) {
            const QUuid entry = ApiStore::logRequest(guard, call.caller, QStringLiteral("Modelle abfragen"),
                                                     capLogText(call.request.path, LogCaps::path), 0, call.context);
            ApiStore::finishRequest(guard, entry, 200, std::nullopt);
            co_return HttpResponse::json(JsonForms::dump(model), 200);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<HttpResponse> text(Call call)
{
    static const Handler handler = ApiRoutes::textRoute(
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

const QString GET = QStringLiteral("GET");
const QString POST = QStringLiteral("POST");
const QString DELETE = QStringLiteral("DELETE");
const QString ANY;
const QString chat = QStringLiteral("chat/completions");

QList<Route> build()
{
    const Handler image = media<&ImageRoute::runImageRoute>;
    const Handler speech = media<&SpeechRoute::runSpeechRoute>;
    const Handler transcription = media<&TranscriptionRoute::runTranscriptionRoute>;
    const Handler music = media<&MusicRoute::runMusicRoute>;
    return {
        plumbing(QStringLiteral("OPTIONS"), "", Match::any, Target::preflight, preflight, false),
        // The task routes, in the documentation's order.
        task("/text/generate", Target::text, text, "Text generieren", Occasion::text, Returns::chat, "", chat),
        task("/image/recognize", Target::text, text, "Bild erkennen", Occasion::vision, Returns::chat, "image", chat),
        task("/image/generate", Target::image, image, "Bild generieren", Occasion::image, Returns::images),
        task("/speech/generate", Target::speech, speech, "Sprache generieren", Occasion::speech, Returns::audio),
        task("/speech/recognize", Target::transcription, transcription, "Sprache erkennen", Occasion::transcription,
             Returns::transcript, "audio"),
        task("/music/generate", Target::music, music, "Musik generieren", Occasion::music, Returns::audio),
        // The service routes.
        service(GET, "/jobs/{id}", Match::pattern, Target::tickets, tickets, "Auftrag abfragen", true),
        service(GET, "/jobs/{id}/result", Match::pattern, Target::tickets, tickets, "Ergebnis abholen", true),
        service(DELETE, "/jobs/{id}", Match::pattern, Target::tickets, tickets, "Auftrag abbrechen", true),
        service(GET, "/models", Match::exact, Target::modelList, modelList, "Anlässe abfragen", true),
        service(GET, "/health", Match::exact, Target::health, health, "Zustand", false),
        // Open routes beside them.
        plumbing(GET, "/", Match::exact, Target::health, health, false),
        plumbing(POST, "/pair", Match::exact, Target::pair, pair, false),
        plumbing(GET, "/openapi.json", Match::exact, Target::openAPI, openAPI, false),
        plumbing(GET, "/docs", Match::exact, Target::docs, docs, false),
        plumbing(GET, "/docs/", Match::exact, Target::docs, docs, false),
        // Every other ticket request (the list, unknown ticket paths) goes to the tickets.
        plumbing(ANY, "/jobs", Match::exact, Target::tickets, tickets, true),
        plumbing(ANY, "/jobs/", Match::prefix, Target::tickets, tickets, true),
        // The OpenAI-compatible routes.
        plumbing(GET, "/v1/models", Match::exact, Target::modelList, modelList, true),
        plumbing(GET, "/v1/models/", Match::prefix, Target::modelList, modelOrEngine, true),
        openAI("/v1/chat/completions", Target::text, text, "Text generieren", Occasion::text, true),
        openAI("/v1/images/generations", Target::image, image, "Bild generieren", Occasion::image, true),
        openAI("/v1/audio/speech", Target::speech, speech, "Sprache generieren", Occasion::speech, true),
        openAI("/v1/audio/transcriptions", Target::transcription, transcription, "Sprache erkennen",
               Occasion::transcription, true),
        openAI("/v1/audio/music", Target::music, music, "Musik generieren", Occasion::music, true),
        plumbing(GET, "/files/", Match::prefix, Target::files, files, true),
        // Everything else under /v1 goes to the text engine as it is.
        plumbing(ANY, "/v1/", Match::prefix, Target::text, text, true),
    };
}

QList<Route> &rows()
{
    static QList<Route> table = build();
    return table;
}

} // namespace

const QList<Route> &RouteList::all()
{
    return rows();
}

namespace ApiRoutes {

Handler textRoute(TextHandler handler)
{
    return [handler = std::move(handler)](Call call) {
        const Route &route = *call.route;
        QString upstream = route.upstream.isEmpty() ? call.request.path.mid(4) : route.upstream;
        return handler(std::move(call.request), std::move(call.caller), call.store, std::move(upstream),
                       route.occasion.value_or(Occasion::text), std::move(call.context));
    };
}

void replaceHandlers(Target target, const Handler &handler)
{
    for (Route &route : rows())
        if (route.target == target)
            route.handler = handler;
}

void restoreHandlers()
{
    const QList<Route> built = build();
    QList<Route> &table = rows();
    for (qsizetype i = 0; i < table.size(); ++i)
        table[i].handler = built[i].handler;
}

} // namespace ApiRoutes
