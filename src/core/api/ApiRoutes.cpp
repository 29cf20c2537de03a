/*
 * Answers each HTTP API request. handleApiRequest runs dispatch, which answers the open routes
 * directly, checks the client key, passes ticket paths to the store's AsyncJobs and sends all else
 * through serveAuthorizedRequest. That function either starts a background ticket or runs
 * routeTask at once, and stamps the request id on the answer. routeSteps picks the handler for a
 * route's target from the shared Table. Errors are thrown as ApiError from every step, and both
 * entry points wrap their steps in ApiError::answering. The store can go during any await, so code
 * after one reaches it only through a QPointer guard.
 */
#include "core/api/ApiRoutes.h"

#include "core/api/docs/ApiDocs.h"
#include "core/api/ApiKeyCheck.h"
#include "core/api/ApiStatus.h"
#include "core/service/ApiError.h"
#include "core/service/ApiStore.h"
#include "core/api/tickets/AsyncJobs.h"
#include "core/api/FileRoute.h"
#include "core/service/JobStore.h"
#include "core/service/LogEntry.h"
#include "core/service/RouteList.h"
#include "core/platform/JsonForms.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

using json = nlohmann::ordered_json;

namespace ApiRoutes {

// The one handler table for the whole program, built by makeTable on the first call; C++ makes
// that first initialisation happen once even when threads race.
Table &table()
{
    static Table routes = makeTable();
    return routes;
}

std::optional<QString> asyncTaskLabel(const QString &path)
{
    return RouteList::asyncTaskLabel(path);
}

} // namespace ApiRoutes

namespace {

const QString kPOST = QStringLiteral("POST");

// Opens a log entry before the list is fetched and closes it with the list's status. If the store
// is destroyed while the list is being built, the entry is left open rather than closed through a
// dangling pointer.
QCoro::Task<HttpResponse> modelListAnswer(HttpRequest request, QString caller, JobStore *store, RequestContext context)
{
    QPointer<JobStore> guard(store);
    const QUuid entry = ApiStore::logRequest(store, caller, QStringLiteral("Modelle abfragen"),
                                             QStringLiteral("/v1/models"), 0, context);
    HttpResponse answer = co_await ApiRoutes::table().modelList(request, caller, store, context);
    if (guard)
        ApiStore::finishRequest(guard, entry, answer.status, std::nullopt);
    co_return answer;
}

// GET /v1/models/{id} for an id the merged model list holds: that one model object.
QCoro::Task<std::optional<HttpResponse>> listedModel(HttpRequest request, QString caller, JobStore *store,
                                                     RequestContext context)
{
    // "/v1/models/" is 11 characters, so the rest is the id, percent-decoded: "/v1/models/a%20b"
    // gives "a b".
    const QString id = QUrl::fromPercentEncoding(request.path.mid(11).toUtf8());
    if (id.isEmpty())
        co_return std::nullopt;
    QPointer<JobStore> guard(store);
    HttpResponse list = co_await ApiRoutes::table().modelList(request, caller, store, context);
    // A missing store or any status other than 200 gives nullopt, not an error, so routeSteps goes
    // on to the normal route lookup for this path.
    if (!guard || list.status != 200)
        co_return std::nullopt;
    const json doc = JsonForms::parseOrDiscarded(list.body);
    if (!doc.is_object() || !doc.contains("data") || !doc["data"].is_array())
        co_return std::nullopt;
    // Only an entry that is an object with a string "id" equal to the decoded id matches; the
    // first such entry wins, and only a match is logged, with a finished status of 200.
    for (const json &model : doc["data"]) {
        if (model.is_object() && model.contains("id") && model["id"].is_string()
            && QString::fromStdString(model["id"].get<std::string>()) == id) {
            const QUuid entry = ApiStore::logRequest(guard, caller, QStringLiteral("Modelle abfragen"),
                                                     capLogText(request.path, LogCaps::path), 0, context);
            ApiStore::finishRequest(guard, entry, 200, std::nullopt);
            co_return HttpResponse::json(JsonForms::dump(model), 200);
        }
    }
    co_return std::nullopt;
}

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
    // The header value is cut to 4096 characters before splitting, and at most 32 names are kept.
    // A name counts only if it is 1 to 64 HTTP token characters. For example, "X-Foo,
    // authorization, x-foo, bad name" yields just ["X-Foo"]: authorization is in the fixed list,
    // x-foo repeats X-Foo ignoring case, and "bad name" contains a space.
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

// The OpenAPI document; text that is not UTF-8 is replaced, and a document
// that still cannot be built or written is a 500, never an empty 200.
HttpResponse openAPIAnswer(const HttpRequest &request)
{
    // The dump uses the replace handler, so invalid UTF-8 becomes a replacement character instead
    // of throwing. Any other exception while building or dumping becomes an ApiError 500.
    try {
        HttpResponse answer;
        answer.status = 200;
        answer.contentType = QStringLiteral("application/json");
        answer.body = QByteArray::fromStdString(
            ApiDocs::openAPI(serverBaseURL(request)).dump(-1, ' ', false, json::error_handler_t::replace));
        return answer;
    } catch (const std::exception &error) {
        throw ApiError(500, QStringLiteral("Die Schnittstellenbeschreibung lässt sich nicht erstellen: ")
                                + QString::fromUtf8(error.what()));
    }
}

HttpResponse docsAnswer(const HttpRequest &request)
{
    HttpResponse answer;
    answer.status = 200;
    answer.contentType = QStringLiteral("text/html; charset=utf-8");
    answer.body = ApiDocs::html(serverBaseURL(request)).toUtf8();
    return answer;
}

// Runs a request handed to a ticket, later, in the background.
QCoro::Task<HttpResponse> runDeferredRoute(HttpRequest request, QString caller, QPointer<JobStore> store, ApiMeta meta,
                                           RequestContext context)
{
    // A ticket may run after the store is gone; then it ends as the service ending instead of
    // touching a dead store.
    if (!store)
        throw ApiError::serviceEnding();
    HttpResponse answer = co_await routeTask(std::move(request), caller, store, context);
    // Stamped with the meta captured when the ticket was made, so the later answer carries the
    // original request id.
    co_return stampRequestID(std::move(answer), store, meta);
}

QCoro::Task<HttpResponse> serveAuthorizedRequest(HttpRequest request, QString caller, JobStore *store,
                                                 RequestContext context)
{
    QPointer<JobStore> guard(store);
    // Copied from the context's meta, which dispatch always sets before calling here; the ticket
    // closure keeps this copy.
    const ApiMeta meta = *context.meta;
    HttpResponse answer;
    // Only a POST whose path RouteList names as an async task can become a ticket; every other
    // request runs at once.
    const std::optional<QString> label =
        request.method == kPOST ? ApiRoutes::asyncTaskLabel(request.path) : std::nullopt;
    if (label && co_await AsyncJobs::wantsAsync(request)) {
        // The deferred run captures the guard, not the raw store pointer, so runDeferredRoute can
        // tell whether the store still exists.
        AsyncJobs::Run run = [caller, guard, meta](HttpRequest deferred, RequestContext deferredContext) {
            return runDeferredRoute(std::move(deferred), caller, guard, meta, std::move(deferredContext));
        };
        answer = co_await AsyncJobs::forStore(store)->start(request, *label, caller, context, std::move(run),
                                                            serverBaseURL(request));
    } else {
        answer = co_await routeTask(request, caller, store, context);
    }
    // Stamped through the guard: if the store went during the await, the error text is not
    // recorded, but the header is still set.
    co_return stampRequestID(std::move(answer), guard, meta);
}

} // namespace

HttpResponse stampRequestID(HttpResponse answer, JobStore *store, const ApiMeta &meta)
{
    // The error text is filed under the request id only while a store is given.
    if (store)
        ApiStore::recordErrorText(store, meta.requestID, answer);
    answer.setHeader(QStringLiteral("X-Tessro-Request-Id"), meta.requestID);
    return answer;
}

namespace {

QCoro::Task<HttpResponse> routeSteps(HttpRequest request, QString caller, JobStore *store, RequestContext context)
{
    const QString &method = request.method;
    const QString &path = request.path;
    const ApiRoutes::Table &routes = ApiRoutes::table();
    // GET /v1/models/{id} first tries the merged model list; when no listed model matches, the
    // path falls through to the normal lookup below.
    if (method == QLatin1String("GET") && path.startsWith(QLatin1String("/v1/models/"))) {
        // A model the merged list names is answered from it; any other id
        // goes on to the engine below.
        if (auto model = co_await listedModel(request, caller, store, context))
            co_return *model;
    }
    const RouteList::Found found = RouteList::find(method, path);
    if (found.wrongMethod)
        throw ApiError(405, QStringLiteral("Methode ") + method + found.route->wrongMethod);
    if (found.route) {
        const RouteList::Route &route = *found.route;
        switch (route.target) {
        case RouteList::Target::modelList:
            co_return co_await modelListAnswer(request, caller, store, context);
        case RouteList::Target::text: {
            // A text row without its own upstream sends the path after "/v1": "/v1/embeddings"
            // gives "/embeddings".
            const QString upstream = route.upstream.isEmpty() ? path.mid(4) : route.upstream;
            const Occasion occasion = route.occasion.value_or(Occasion::text);
            co_return co_await routes.text(request, caller, store, upstream, occasion, context);
        }
        case RouteList::Target::image:
            co_return co_await routes.image(request, caller, store, context);
        case RouteList::Target::speech:
            co_return co_await routes.speech(request, caller, store, context);
        case RouteList::Target::transcription:
            co_return co_await routes.transcription(request, caller, store, context);
        case RouteList::Target::music:
            co_return co_await routes.music(request, caller, store, context);
        case RouteList::Target::files:
            co_return serveFileRoute(path.mid(route.path.size()));
        default:
            break;  // open routes and tickets are answered before this table
        }
    }
    // Any path that matched no row, or matched one with an unhandled target, ends here. The method
    // is cut to 16 characters and the path to the log cap, so a huge request line cannot bloat the
    // message.
    throw ApiError(404, QStringLiteral("Unbekannte Adresse: ") + method.left(16) + QLatin1Char(' ')
                            + capLogText(path, LogCaps::path));
}

QCoro::Task<HttpResponse> dispatch(HttpRequest request, JobStore *store)
{
    const QString &method = request.method;
    const QString &path = request.path;
    if (!store)
        throw ApiError::serviceEnding();

    const RouteList::Found found = RouteList::find(method, path);
    // A path whose method is wrong is treated as unmatched here, so it goes through the key check,
    // and routeSteps gives the 405.
    const RouteList::Route *route = found.wrongMethod ? nullptr : found.route;
    if (route && !route->needsKey) {
        switch (route->target) {
        case RouteList::Target::preflight: {
            HttpResponse answer;
            answer.status = 204;
            answer.contentType = QStringLiteral("application/json");
            answer.extraAllowedHeaders = requestedHeaders(request);
            co_return answer;
        }
        case RouteList::Target::health:
            co_return co_await statusJSON(store);
        case RouteList::Target::pair:
            co_return co_await ApiRoutes::table().pair(request, store);
        case RouteList::Target::openAPI:
            co_return openAPIAnswer(request);
        case RouteList::Target::docs:
            co_return docsAnswer(request);
        // A row that needs no key but has another target goes through the key check like any
        // other.
        default:
            break;
        }
    }

    const std::optional<QString> caller = checkApiKey(request);
    if (!caller) {
        const QString userAgent = request.header(QStringLiteral("user-agent"));
        ApiStore::logRejection(store, request.client, keyRejectionReason(request), method + QLatin1Char(' ') + path,
                               request.headers.contains(QStringLiteral("user-agent")) ? std::optional<QString>(userAgent)
                                                                                       : std::nullopt);
        throw ApiError(401, QStringLiteral("Fehlender oder falscher Schluessel (Authorization: Bearer \u2026)."));
    }

    // Ticket paths are answered by the keeper with the checked caller and get no ApiMeta or
    // request id stamp.
    if (route && route->target == RouteList::Target::tickets)
        co_return co_await AsyncJobs::forStore(store)->handle(request, *caller, serverBaseURL(request));

    RequestContext context;
    context.meta = ApiMeta::init(request, *caller);
    co_return co_await serveAuthorizedRequest(std::move(request), *caller, store, std::move(context));
}

} // namespace

// Used both for requests answered at once and for deferred tickets, so thrown ApiErrors are
// handled the same way in both.
QCoro::Task<HttpResponse> routeTask(HttpRequest request, QString caller, JobStore *store, RequestContext context)
{
    return ApiError::answering(routeSteps(std::move(request), std::move(caller), store, std::move(context)));
}

// The entry point for every request.
QCoro::Task<HttpResponse> handleApiRequest(HttpRequest request, JobStore *store)
{
    return ApiError::answering(dispatch(std::move(request), store));
}
