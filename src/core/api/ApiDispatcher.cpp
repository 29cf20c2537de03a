#include "core/api/ApiDispatcher.h"

#include "core/api/ApiKeyCheck.h"
#include "core/api/ApiRouteTable.h"
#include "core/api/ApiStatus.h"
#include "core/api/text/TextRouteHelpers.h"
#include "core/api/tickets/AsyncJobs.h"
#include "core/config/Settings.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/ApiStore.h"
#include "core/gateway/DerivedMemory.h"
#include "core/net/ClientPresence.h"
#include "core/platform/InstanceMark.h"
#include "core/platform/Offload.h"
#include "core/platform/Soon.h"
#include "core/service/JobStore.h"
#include "core/service/LogEntry.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"

#include <QPointer>

namespace {

using RouteList::Call;
using RouteList::Route;
// The dispatcher's rows, held by every request and ticket under way: the row a
// call points at lives as long as the call.
using Table = std::shared_ptr<const QList<Route>>;

const QString kPOST = QStringLiteral("POST");

bool segmentsFit(const QString &pattern, const QString &path)
{
    // Segment by segment, without splitting either text into a list.
    const auto want = QStringView(pattern).tokenize(u'/');
    const auto have = QStringView(path).tokenize(u'/');
    auto w = want.begin(), h = have.begin();
    for (; w != want.end() && h != have.end(); ++w, ++h) {
        if (*w == u"{id}") {
            if ((*h).isEmpty())
                return false;
        } else if (*w != *h) {
            return false;
        }
    }
    return w == want.end() && h == have.end();
}

bool pathFits(const Route &route, const QString &path)
{
    switch (route.match) {
    case RouteList::Match::exact: return path == route.path;
    case RouteList::Match::prefix: return path.startsWith(route.path);
    case RouteList::Match::pattern: return segmentsFit(route.path, path);
    case RouteList::Match::any: return true;
    }
    return false;
}

ApiDispatcher::Found findIn(const QList<Route> &routes, const QString &method, const QString &path)
{
    for (auto row = routes.cbegin(); row != routes.cend(); ++row) {
        if (!pathFits(*row, path))
            continue;
        if (row->method.isEmpty() || row->method == method)
            return {&*row, false};
        if (row->wrongMethod.isEmpty())
            continue;
        // A later row of the same path may take the method (GET and DELETE of one ticket).
        for (auto other = row + 1; other != routes.cend(); ++other)
            if (!other->wrongMethod.isEmpty() && other->method == method && other->path == row->path
                && other->match == row->match)
                return {&*other, false};
        return {&*row, true};
    }
    return {};
}

// The 405 of a path the method does not fit, naming the methods it takes.
ApiError wrongMethodError(const QString &method, const Route &route)
{
    return ApiError(405, QStringLiteral("Methode ") + method.left(16) + route.wrongMethod)
        .withHeader(QStringLiteral("Allow"), route.allow);
}

// The request's route: the one the head check noted with this table, else a look-up.
ApiDispatcher::Found foundFor(const HttpRequest &request, const QList<Route> &routes)
{
    const HttpRequest::HeadNote &note = request.headNote;
    if (note.owner == &routes)
        return {static_cast<const Route *>(note.route), note.wrongMethod};
    return findIn(routes, request.method, request.path);
}

// The caller the head check found under the settings still in force, else the key checked now.
std::optional<QString> callerOf(const HttpRequest &request)
{
    const HttpRequest::HeadNote &note = request.headNote;
    if (note.caller && note.settingsGeneration == Settings::generation())
        return note.caller;
    return checkApiKey(request);
}

// The request's metadata, with the priority ceiling of the caller from the settings.
ApiMeta metaOf(const HttpRequest &request, const QString &callerName)
{
    return ApiMeta::fromRequest(request, ApiMeta::ceilingFor(callerName));
}

// Charges what the body turns into (DerivedMemory::estimate) to the request's
// share of the body budget, before anything parses it. Throws the 503 of
// DerivedMemory::refused() when the budget has no room while other requests
// hold some of it, a 413 when the body's share alone would pass the whole
// budget. A request without a share (none was taken for it) is never
// refused. A small body is charged in this call (true); a large one is left
// to chargeLargeBody (false).
bool chargeBodyNow(const HttpRequest &request)
{
    const std::shared_ptr<BodyShare> share = request.presence ? request.presence->bodyShare() : nullptr;
    if (!share || request.body.isEmpty())
        return true;
    if (request.body.size() >= Offload::largeBytes)
        return false;
    DerivedMemory::throwUnlessTaken(share->charge(DerivedMemory::estimate(request.body)));
    return true;
}

// The same for a large body, scanned on a worker thread.
QCoro::Task<void> chargeLargeBody(HttpRequest request)
{
    std::shared_ptr<BodyShare> share = request.presence ? request.presence->bodyShare() : nullptr;
    const QByteArray body = request.body;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto charging = Offload::onWorker([share = std::move(share), body] {
        return share->charge(DerivedMemory::estimate(body));
    });
    DerivedMemory::throwUnlessTaken(co_await std::move(charging));
}

// The kind a refused request is logged under: its route's task title.
QString refusedKind(const Route *route)
{
    if (route && !route->title.isEmpty())
        return route->title;
    if (route && route->target == RouteList::Target::text)
        return RouteList::taskTitle(Occasion::text);
    if (route && (route->target == RouteList::Target::modelList || route->target == RouteList::Target::model))
        return QStringLiteral("Modelle abfragen");
    return QStringLiteral("Anfrage");
}

// The routes whose requests are calls in the request log: every request of
// them has its line, a refused one too. Tickets, files and open routes have none.
bool logsItsCalls(const Route &route)
{
    switch (route.target) {
    case RouteList::Target::modelList:
    case RouteList::Target::model:
    case RouteList::Target::text:
    case RouteList::Target::image:
    case RouteList::Target::speech:
    case RouteList::Target::transcription:
    case RouteList::Target::music:
        return true;
    default:
        return false;
    }
}

// Where a request stood when its answer left the dispatcher: what the one
// way out (answered) needs to write the answer's line and stamp its id.
struct AnswerNote {
    QPointer<RequestLog> log;
    // Who asked, and what (copies that cost no allocation; the texts of a
    // refusal line are made only for one): the caller once its key was
    // checked, else the peer's address; the request's method, path and
    // headers, the method empty for a head whose request line was never
    // read; a reason before them (the key's, a head not read).
    QString client;
    QString method;
    QString path;
    HttpHeaders headers;
    QString reason;
    bool ownAnswers = false;  // an open route: it answers and logs for itself
    // An authorised request: its metadata (the id its answer carries), its
    // row (also when the method does not fit) and the lines it began.
    std::optional<ApiMeta> meta;
    const Route *route = nullptr;
    std::shared_ptr<QList<QUuid>> lines;
    bool routeRan = false;  // the row's handler was called: what it refused is its call's

    // A request before its key is checked (the key's refusal sets its reason).
    static AnswerNote before(const HttpRequest &request, RequestLog *log, const Route *route)
    {
        AnswerNote note;
        note.log = log;
        note.client = request.client;
        note.method = request.method;
        note.path = request.path;
        note.headers = request.headers;
        note.route = route;
        return note;
    }
    // An authorised request of `caller` with its context's metadata and lines.
    static AnswerNote of(const HttpRequest &request, const QString &caller, const Route *route,
                         const RequestContext &context)
    {
        AnswerNote note = before(request, context.requestLog, route);
        note.client = caller;
        note.meta = context.meta;
        note.lines = context.lines;
        return note;
    }
    static AnswerNote of(const Call &call) { return of(call.request, call.caller, call.route, call.context); }
};

// The line of an error answer: it ends the lines its request began; a call a
// route that logs its calls refused before its line gets that call's line;
// every other refusal a merged refusal line (RequestLog::logRejection).
void logErrorAnswer(const HttpResponse &answer, const AnswerNote &note)
{
    if (note.lines && !note.lines->isEmpty()) {
        note.log->endLines(*note.lines, answer);
        return;
    }
    if (note.meta && note.routeRan && note.route && logsItsCalls(*note.route)) {
        RequestContext context;
        context.authorise(note.client, *note.meta);
        LogEntry line = std::move(context.log);
        line.kind = refusedKind(note.route);
        line.detail = capLogText(note.path, LogCaps::path);
        const QUuid id = note.log->logAnswered(std::move(line), answer);
        if (note.lines)
            note.lines->append(id);
        return;
    }
    const QString requestText = note.method.isEmpty() ? QString() : note.method + QLatin1Char(' ') + note.path;
    ApiStore::logRejection(note.log, note.client, note.reason, requestText, note.headers.textOrLatin1("user-agent"),
                           answer);
}

// The one way an answer leaves the dispatcher, whether a route gave it or an
// ApiError became it: an error answer gets its one line in the request log
// (an open route's are its own), and an authorised request's answer carries
// the request id ("X-Tessro-Request-Id").
HttpResponse answered(HttpResponse answer, const AnswerNote &note)
{
    if (note.log && answer.status >= 400 && !answer.stream && !note.ownAnswers)
        logErrorAnswer(answer, note);
    if (note.meta)
        answer.setHeader(QStringLiteral("X-Tessro-Request-Id"), note.meta->requestID);
    return answer;
}

// The matched row's handler; 405 when the path belongs to a route the method
// does not fit, 404 when no route takes the request (as a task that throws).
// A plain call: the row's handler task is the answer.
QCoro::Task<HttpResponse> routeSteps(Call call, bool wrongMethod)
{
    const QString &method = call.request.method;
    if (wrongMethod)
        return failedTask<HttpResponse>(std::make_exception_ptr(wrongMethodError(method, *call.route)));
    if (!call.route)
        return failedTask<HttpResponse>(std::make_exception_ptr(ApiError(
            404, QStringLiteral("Unbekannte Adresse: ") + method.left(16) + QLatin1Char(' ')
                     + capLogText(call.request.path, LogCaps::path))));
    const Route &route = *call.route;
    try {
        return route.handler(std::move(call));
    } catch (...) {
        // A row whose handler throws before its task begins fails like one that throws later.
        return failedTask<HttpResponse>(std::current_exception());
    }
}

// Runs a request handed to a ticket, later, in the background: besides the
// dispatcher the one place where an ApiError becomes an answer.
QCoro::Task<HttpResponse> runDeferredRoute(Call call, QPointer<JobStore> store, ApiMeta meta, Table /*rows*/)
{
    if (!store)
        co_return ApiError::serviceEnding().response();
    call.store = store;
    call.context.meta = std::move(meta);
    AnswerNote note = AnswerNote::of(call);
    note.routeRan = call.route != nullptr;
    auto running = ApiError::answering(routeSteps(std::move(call), false));
    HttpResponse answer = co_await std::move(running);
    co_return answered(std::move(answer), note);
}

// A POST to a route that may run as a ticket and asks to: the ticket's answer.
// Otherwise the route's answer. An authorised request with its metadata: the
// answer, or the answer of the ApiError thrown on the way, carries the request id.
QCoro::Task<HttpResponse> serveAuthorizedRequest(Call call, bool wrongMethod, Table table, QPointer<AsyncJobs> tickets)
{
    AnswerNote note = AnswerNote::of(call);
    const ApiMeta &meta = *note.meta;
    HttpResponse answer;
    try {
        const Route *route = wrongMethod ? nullptr : call.route;
        // What the body turns into counts against the body budget before anything parses it.
        if (route && !chargeBodyNow(call.request)) {
            auto charging = chargeLargeBody(call.request);
            co_await std::move(charging);
        }
        bool asTicket = false;
        if (route && route->async && call.request.method == kPOST) {
            auto asking = AsyncJobs::wantsAsync(call.request);
            asTicket = co_await std::move(asking);
        }
        if (asTicket) {
            // The ticket keeps its own copy of the body, written without "async".
            DerivedMemory::chargeCopy(call.request);
            AsyncJobs::Run run = [route, caller = call.caller, guard = QPointer<JobStore>(call.store), meta,
                                  table](HttpRequest deferred, RequestContext context) {
                return runDeferredRoute({std::move(deferred), caller, nullptr, std::move(context), route}, guard,
                                        meta, table);
            };
            const QString base = serverBaseURL(call.request);
            if (!tickets)
                throw ApiError::serviceEnding();
            auto starting = tickets->start(std::move(call.request), route->title, call.caller,
                                           std::move(call.context), std::move(run), base);
            answer = co_await std::move(starting);
        } else {
            note.routeRan = route != nullptr;
            auto routing = routeSteps(std::move(call), wrongMethod);
            answer = co_await std::move(routing);
        }
    } catch (const ApiError &error) {
        answer = error.response();
    }
    co_return answered(std::move(answer), note);
}

// The 401 of a request without a valid key; the note learns the reason its line names.
ApiError keyRefused(const HttpRequest &request, AnswerNote &note)
{
    note.reason = keyRejectionReason(request);
    return ApiError(401, QStringLiteral("Fehlender oder falscher Schluessel (Authorization: Bearer \u2026)."));
}

// A keyed request that has come back through an engine, a service or a
// computer that points here: 508 at once, before it queues, relays or waits
// for anything, with a log line of status 508. It is known by this Tessro's
// mark in `X-Tessro-Via`, or, when the way back dropped that header, by a
// request id that carries this Tessro's mark before an id this Tessro is
// relaying right now, also when the way back cut it: a Tessro's metadata or
// an engine that keeps only the id's first characters (TextSlots::relayedFor;
// another client's request with the same plain id is not one of them).
std::optional<HttpResponse> refuseCameBack(const HttpRequest &request, const Route *route,
                                           const QString &caller, RequestContext context)
{
    std::optional<QString> text;
    std::optional<ApiMeta> meta;
    if (InstanceMark::cameBack(request.header(InstanceMark::lowerHeader))) {
        text = TextRouteHelpers::cameBackText();
    } else if (context.textSlots && request.header("x-tessro-request-id").contains(u'~')) {
        meta = metaOf(request, caller);
        const std::optional<QString> own = InstanceMark::ownMarkedID(meta->requestID);
        if (const std::optional<QString> relayed = own ? context.textSlots->relayedFor(*own) : std::nullopt)
            text = TextRouteHelpers::relayingAgainText(*relayed);
    }
    if (!text)
        return std::nullopt;
    context.authorise(caller, meta ? std::move(*meta) : metaOf(request, caller));
    ApiStore::logRequest(caller, refusedKind(route), capLogText(request.path, LogCaps::path), 508, context);
    return answered(ApiError(508, *text).response(), AnswerNote::of(request, caller, route, context));
}

// The table is held for as long as the request runs: its rows are what the
// call points at. An ApiError thrown on the way becomes the answer.
QCoro::Task<HttpResponse> dispatch(HttpRequest request, JobStore *store, Table table, ServicePieces pieces,
                                   QPointer<AsyncJobs> tickets)
{
    // The one look-up of the request (made by the head check, as a rule).
    const ApiDispatcher::Found found = foundFor(request, *table);
    const Route *route = found.wrongMethod ? nullptr : found.route;
    AnswerNote note = AnswerNote::before(request, pieces.requestLog, found.route);
    note.ownAnswers = route && !route->needsKey;
    try {
        if (!store)
            throw ApiError::serviceEnding();

        RequestContext context;
        context.requestLog = pieces.requestLog;
        context.textSlots = pieces.textSlots;
        context.localEngines = pieces.localEngines;
        if (route && !route->needsKey) {
            auto answering = route->handler({std::move(request), {}, store, std::move(context), route});
            co_return co_await std::move(answering);
        }
        // An open path asked with another method: refused without a key.
        if (found.wrongMethod && !found.route->needsKey)
            throw wrongMethodError(request.method, *found.route);

        const std::optional<QString> caller = callerOf(request);
        if (!caller)
            throw keyRefused(request, note);
        note.client = *caller;
        if (auto refused = refuseCameBack(request, found.route, *caller, context))
            co_return std::move(*refused);

        // At start-up the stored jobs may still be read: every route below may
        // read them, so the request waits for them without holding the event loop.
        if (!store->isLoaded()) {
            QPointer<JobStore> guard(store);
            co_await store->whenLoaded();
            if (!guard)
                throw ApiError::serviceEnding();
        }

        Call call{std::move(request), *caller, store, std::move(context), found.route};
        if (route && route->target == RouteList::Target::tickets) {
            auto answering = route->handler(std::move(call));
            co_return co_await std::move(answering);
        }
        call.context.authorise(*caller, metaOf(call.request, *caller));
        auto serving = serveAuthorizedRequest(std::move(call), found.wrongMethod, std::move(table), tickets);
        co_return co_await std::move(serving);
    } catch (const ApiError &error) {
        co_return answered(error.response(), note);
    }
}

// Notes in the head what the dispatcher will want of it: its row, the row's
// body limit and, for a keyed row, the caller; the 401 of a missing key.
std::optional<HttpResponse> headAnswer(HttpRequest &head, JobStore *store, const QList<Route> &routes,
                                       RequestLog *log)
{
    const ApiDispatcher::Found found = findIn(routes, head.method, head.path);
    HttpRequest::HeadNote &note = head.headNote;
    note = {};
    note.owner = &routes;
    note.route = found.route;
    note.wrongMethod = found.wrongMethod;
    if (found.route && !found.wrongMethod)
        note.bodyLimit = found.route->maxBody;
    if (!store || (found.route && !found.route->needsKey))
        return std::nullopt;
    note.settingsGeneration = Settings::generation();
    note.caller = checkApiKey(head);
    if (note.caller)
        return std::nullopt;
    AnswerNote refusal = AnswerNote::before(head, log, found.route);
    return answered(keyRefused(head, refusal).response(), refusal);
}

// A request the server refused before the dispatcher saw it (a head that
// breaks the rules, a body beyond its limit, a client beyond its share, the
// body budget full): its merged refusal line, under the caller the head check
// found, else the peer's address.
void noteServerRefusal(const HttpRequest &head, const HttpResponse &answer, const QList<Route> &routes,
                       RequestLog *log)
{
    AnswerNote note = AnswerNote::before(head, log, nullptr);
    const HttpRequest::HeadNote &checked = head.headNote;
    if (checked.owner == &routes && checked.caller)
        note.client = *checked.caller;
    if (head.version.isEmpty()) {
        // The request line was never read.
        note.reason = QStringLiteral("ohne lesbaren Kopf");
        note.method.clear();
    }
    answered(answer, note);
}

} // namespace

ApiDispatcher::ApiDispatcher(ServicePieces pieces, AsyncJobs *tickets, const TableEdit &edit)
    : m_prompt(std::make_shared<Peers::ApprovalPrompt>())
    , m_pieces(std::move(pieces))
    , m_tickets(tickets)
{
    QList<Route> routes = ApiRouteTable::product(m_prompt, tickets);
    if (edit)
        edit(routes);
    m_routes = std::make_shared<const QList<Route>>(std::move(routes));
}

ApiDispatcher::Found ApiDispatcher::find(const QString &method, const QString &path) const
{
    return findIn(*m_routes, method, path);
}

void ApiDispatcher::setApprovalPrompt(Peers::ApprovalPrompt prompt)
{
    *m_prompt = std::move(prompt);
}

QCoro::Task<HttpResponse> ApiDispatcher::handle(HttpRequest request, JobStore *store) const
{
    return dispatch(std::move(request), store, m_routes, m_pieces, m_tickets);
}

std::optional<HttpResponse> ApiDispatcher::checkHead(HttpRequest &head, JobStore *store) const
{
    return headAnswer(head, store, *m_routes, m_pieces.requestLog);
}

ServiceHost::RequestHandler ApiDispatcher::requestHandler() const
{
    return [routes = m_routes, pieces = m_pieces, tickets = m_tickets](HttpRequest request, JobStore *store) {
        return dispatch(std::move(request), store, routes, pieces, tickets);
    };
}

ServiceHost::HeadCheck ApiDispatcher::headCheck() const
{
    return [routes = m_routes, log = m_pieces.requestLog](HttpRequest &head, JobStore *store) {
        return headAnswer(head, store, *routes, log);
    };
}

ServiceHost::Refusal ApiDispatcher::refusalNote() const
{
    return [routes = m_routes, log = m_pieces.requestLog](const HttpRequest &head, const HttpResponse &answer) {
        noteServerRefusal(head, answer, *routes, log);
    };
}

ServiceHost::HeadClient ApiDispatcher::headClient() const
{
    // The open paths (health, docs, preflight, pairing) need no key and count
    // by the peer's address only, never against a client's share, also where
    // requests without a key are allowed. Else the head check's verdict when
    // it checked the key under today's settings, or a check now.
    return [routes = m_routes](const HttpRequest &head) -> std::optional<QString> {
        const Route *route = foundFor(head, *routes).route;
        if (route && !route->needsKey)
            return std::nullopt;
        return callerOf(head);
    };
}
