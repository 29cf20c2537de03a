#include "core/api/text/TextRoute.h"

#include "core/api/text/TextGateway.h"
#include "core/api/text/TextGatewaySend.h"
#include "core/api/text/TextRouteHelpers.h"
#include "core/config/Settings.h"
#include "core/net/ClientPresence.h"
#include "core/platform/InstanceMark.h"
#include "core/platform/JsonForms.h"
#include "core/platform/Offload.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/ApiTraffic.h"
#include "core/service/EngineLoad.h"
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"
#include "core/gateway/RouteHelpers.h"

#include <QTimer>

#include <algorithm>

namespace TextRoute {

namespace {

constexpr auto kindText = "Text generieren";

QString quoted(const QString &text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

// The state of one call, shared by all its attempts.
struct TextCall {
    HttpRequest request;
    QString callerName;
    QPointer<JobStore> store;
    QString path;         // upstream: "chat/completions", or the rest after "/v1/"
    Occasion occasion;
    RequestContext context;  // its `log` is the line each attempt starts from

    QByteArray body;      // rewritten by the explicit engine and by role changes
    std::optional<TextGateway::Target> target;
    TextGateway::Prepared prepared;
    QList<Role> chain;    // the fallback chain; empty: one attempt only
    qsizetype index = 0;  // the current attempt's role in it
    QStringList givenUp;  // roles whose attempt failed and was replaced
    std::shared_ptr<void> relaying;  // the request id counts as relayed while this lives

    // The log and the slots, which may have gone at any wait: then the request ends.
    RequestLog &liveLog() const
    {
        if (!context.requestLog)
            throw ApiError::serviceEnding();
        return *context.requestLog;
    }
    TextSlots &liveSlots() const
    {
        if (!context.textSlots)
            throw ApiError::serviceEnding();
        return *context.textSlots;
    }
    std::optional<QString> header(const QString &name) const
    {
        return request.headers.contains(name) ? std::optional<QString>(request.header(name)) : std::nullopt;
    }
    // The request's log line: the dispatcher's start with this call's kind and detail.
    LogEntry logLine(const QString &kind, const QString &detail) const
    {
        LogEntry line = context.log;
        line.client = callerName;
        line.kind = kind;
        line.detail = detail;
        return line;
    }
    // The log line of a refusal before any attempt: status 400 by default, the path as detail.
    void logRefusal(const QString &kind, int status = 400) const
    {
        LogEntry line = logLine(kind, path);
        line.status = status;
        liveLog().beginRequest(std::move(line));
    }
};

// The client of a request; under a background ticket (which is not tied to
// the connection that asked for it) the ticket's cancellation.
std::shared_ptr<ClientPresence> presenceOf(const TextCall &call)
{
    if (!call.context.ticket)
        return call.request.presence;
    if (!call.context.cancel)
        return nullptr;
    auto presence = std::make_shared<ClientPresence>();
    if (call.context.cancel->isCancelled())
        presence->markGone();
    else
        QObject::connect(call.context.cancel.get(), &RequestCancel::cancelled, call.context.cancel.get(),
                         [weak = std::weak_ptr<ClientPresence>(presence)] {
                             if (auto p = weak.lock())
                                 p->markGone();
                         });
    return presence;
}

// --- the engine ---------------------------------------------------------------


// --- admission: the log line, the wait for a slot ---------------------------------

// Fills in the system and input texts of a body, only when content is
// logged; a large body is read off the main thread. Then the line goes into
// the log: the one change the live panel sees when the request starts.
QCoro::Task<QUuid> startLogLine(TextCall &call, LogEntry line, QByteArray body)
{
    const bool allowsContent = call.context.allowsContent();
    if (!body.isEmpty() && Settings::logContent() && allowsContent) {
        // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
        auto reading = Offload::ifLarge(body.size(), [body] { return ApiTraffic::requestTexts(body); });
        std::tie(line.system, line.input) = co_await std::move(reading);
    }
    co_return call.liveLog().beginRequest(std::move(line), allowsContent);
}

struct Admission {
    QUuid entry;
    std::optional<QString> key;
    qint64 priority = 100;
    qint64 queuedMs = 0;
    TextSlot outcome = TextSlot::granted;
    std::shared_ptr<TextSlotLease> lease;  // held after a grant
};

// Waits for a text slot by the client's priority; a client that goes while
// its request waits ends the wait.
QCoro::Task<Admission> admit(TextCall &call, QUuid entry)
{
    Admission admission;
    admission.entry = entry;
    const ApiMeta *meta = call.context.apiMeta();
    admission.priority = meta ? meta->priority : 100;
    // Each client application is throttled per purpose.
    if (meta && meta->priority < 100)
        admission.key = call.callerName + QStringLiteral("|") + meta->purpose.value_or(QString());
    const std::optional<double> maxWait = meta ? meta->maxWait : std::nullopt;
    QElapsedTimer queue;
    queue.start();
    // A client that goes while its request waits ends the wait.
    const QUuid waiterID = JsonForms::newUuid();
    const std::shared_ptr<ClientPresence> presence = presenceOf(call);
    std::shared_ptr<void> watch;
    if (presence)
        watch = presence->whenGone([textSlots = call.context.textSlots, waiterID] {
            if (textSlots)
                textSlots->endTextWait(waiterID, TextSlot::cancelled);
        });
    if (presence && presence->isGone())
        admission.outcome = TextSlot::cancelled;
    else
        admission.outcome = co_await call.liveSlots().acquireTextSlot(admission.priority, admission.key, maxWait, entry,
                                                                      call.context.ticket, waiterID, call.callerName);
    TextSlots &textSlots = call.liveSlots();
    if (admission.outcome == TextSlot::granted) {
        admission.lease = std::make_shared<TextSlotLease>(&textSlots, admission.priority, admission.key, call.callerName);
        if (presence && presence->isGone()) {
            // The client left while the grant was on its way: the slot goes
            // straight back and the engine is never asked.
            admission.lease->release(0.0);
            admission.lease.reset();
            admission.outcome = TextSlot::cancelled;
        }
    }
    admission.queuedMs = queue.elapsed();
    co_return admission;
}

// The answer of a wait that gave no slot; nullopt after a grant.
std::optional<HttpResponse> refusal(const TextCall &call, const Admission &admission)
{
    if (admission.outcome == TextSlot::cancelled) {
        call.liveLog().finishRequest(admission.entry, 499, QStringLiteral("abgebrochen"));
        return ApiError::cancelled().response();
    }
    // Held back: 503 with the time to try again.
    const auto heldBack = [&](const QString &note, const QString &text) {
        call.liveLog().finishRequest(admission.entry, 503, note);
        return ApiError(503, text)
            .withHeader(QStringLiteral("Retry-After"), QString::number(call.liveSlots().retryAfterSeconds(admission.key)))
            .withHeader(QStringLiteral("X-Tessro-Throttled"), QStringLiteral("1"))
            .withHeader(QStringLiteral("X-Tessro-Queued-Ms"), QString::number(admission.queuedMs))
            .response();
    };
    if (admission.outcome == TextSlot::timedOut)
        return heldBack(QStringLiteral("gedrosselt, nicht rechtzeitig dran"),
                        QStringLiteral("Tessro hält diese Anfrage gerade zurück (Rechenzeit höchstens ")
                            + QString::number(admission.priority) + QStringLiteral(" %). Bitte später noch einmal."));
    if (admission.outcome == TextSlot::shared)
        return heldBack(QStringLiteral("Anteil in Gebrauch, andere warten"), TextRouteHelpers::beyondShareText());
    return std::nullopt;
}

// --- requests that come back ------------------------------------------------------

// Every engine request carries the request id and this Tessro's mark after
// the marks the request arrived with, whatever kind the engine is: a request
// that comes back here is known by either.
void markOutgoing(const TextCall &call, TextGateway::EngineCall &engine, TextGateway::SendRequest &request)
{
    const auto named = [](const QByteArray &wanted) {
        return [wanted](const QPair<QByteArray, QByteArray> &header) {
            return header.first.compare(wanted, Qt::CaseInsensitive) == 0;
        };
    };
    engine.headers.removeIf(named(InstanceMark::header));
    request.headers.removeIf(named(InstanceMark::header));
    request.headers << qMakePair(QByteArray(InstanceMark::header),
                                 InstanceMark::onward(call.request.header(QString::fromLatin1(InstanceMark::lowerHeader))));
    const ApiMeta *meta = call.context.apiMeta();
    if (meta && !meta->requestID.isEmpty() && !std::any_of(request.headers.cbegin(), request.headers.cend(),
                                                           named("X-Tessro-Request-Id")))
        request.headers << qMakePair(QByteArray("X-Tessro-Request-Id"), meta->requestID.toUtf8());
}

// A request that came back to this Tessro is refused at once, before it
// takes a slot: it carries the id of a request that is being relayed here
// right now (one carrying this Tessro's mark the dispatcher has refused).
// Otherwise its id counts as relayed until the request has ended.
void refuseCircle(TextCall &call)
{
    const ApiMeta *meta = call.context.apiMeta();
    if (meta && call.request.headers.contains(QStringLiteral("x-tessro-request-id"))
        && call.liveSlots().isRelaying(meta->requestID)) {
        call.logRefusal(QString::fromLatin1(kindText), 508);
        throw ApiError(508, TextRouteHelpers::relayingAgainText(meta->requestID));
    }
    if (meta)
        call.relaying = call.liveSlots().noteRelaying(meta->requestID);
}

// --- relay of a granted attempt ------------------------------------------------

struct Relay {
    Engine engine;
    std::optional<QByteArray> body;
    bool stream = false;
    std::optional<QUrl> url;  // a checked passthrough URL
    QString contentType = QStringLiteral("application/json");
};

// Carries one granted attempt to its engine and adds the timing headers.
QCoro::Task<HttpResponse> relay(TextCall &call, Admission admission, Relay target)
{
    RequestLog &log = call.liveLog();
    log.markRequestStarted(admission.entry);
    const ApiMeta *meta = call.context.apiMeta();
    FinishTextRequest finish;
    QElapsedTimer computeStart;
    computeStart.start();
    finish.log = &log;
    finish.lease = std::move(admission.lease);
    finish.entry = admission.entry;
    finish.allowsContent = meta ? meta->allowsContent : true;
    finish.relaying = call.relaying;

    TextGateway::SendRequest request;
    request.path = call.path;
    request.method = call.request.method;
    request.body = std::move(target.body);
    // Under a background ticket nobody reads a stream: the answer is read whole, so the slot
    // is given back when the engine is done and the ticket keeps the complete answer.
    request.stream = target.stream && !call.context.ticket;
    request.captureAnswer = Settings::logContent() && finish.allowsContent;
    // Another Tessro gets the client's metadata headers as they were sent.
    if (target.engine.kind == EngineKind::tessro && meta)
        for (const auto &[name, value] : meta->headers)
            request.headers << qMakePair(name.toLatin1(), value.toUtf8());
    request.url = std::move(target.url);
    request.contentType = target.contentType;
    request.presence = presenceOf(call);
    TextGateway::EngineCall engine = TextGateway::engineCall(target.engine, call.store, call.context.localEngines);
    markOutgoing(call, engine, request);
    HttpResponse answer = co_await TextGateway::send(std::move(engine), std::move(request), finish);
    answer.setHeader(QStringLiteral("X-Tessro-Queued-Ms"), QString::number(admission.queuedMs));
    if (!answer.stream)
        answer.setHeader(QStringLiteral("X-Tessro-Compute-Ms"), QString::number(computeStart.elapsed()));
    co_return answer;
}

// --- the prepared path -----------------------------------------------------------

bool takesPreparedPath(const TextCall &call)
{
    return call.request.method == QLatin1String("POST")
           && (call.path == QLatin1String("chat/completions") || call.path == QLatin1String("responses")
               || call.path == QLatin1String("completions"));
}

// A body nested too deep to be copied or written safely is refused before
// anything parses it.
QCoro::Task<void> refuseTooDeep(TextCall &call)
{
    const QByteArray body = call.body;
    auto scan = Offload::ifLarge(body.size(), [body] { return JsonForms::nestedDeeperThan(body, JsonForms::maxNesting); });
    if (!co_await std::move(scan))
        co_return;
    call.logRefusal(QString::fromLatin1(kindText));
    throw ApiError(400, TextRouteHelpers::tooDeepText());
}

// An engine and model the request names itself, instead of its role's.
QCoro::Task<void> chooseExplicitEngine(TextCall &call)
{
    const QByteArray body = call.body;
    const auto headerEngine = call.header(QStringLiteral("x-tessro-engine"));
    const auto headerModel = call.header(QStringLiteral("x-tessro-model"));
    auto reading = Offload::ifLarge(body.size(), [body, headerEngine, headerModel] {
        return TextRouteHelpers::explicitChoice(body, headerEngine, headerModel);
    });
    TextRouteHelpers::ExplicitChoice choice = co_await std::move(reading);
    call.liveLog();
    if (choice.overlong)
        throw ApiError(400, *choice.overlong);
    if (!choice.engineID)
        co_return;
    const QString &id = *choice.engineID;
    const auto engine = Engine::find(id);
    if (!engine)
        throw ApiError(400, QStringLiteral("Unbekannte Engine ") + quoted(id)
                                + QStringLiteral(". Die Engines nennt GET /models."));
    if (!engine->servedOccasions().contains(call.occasion))
        throw ApiError(400, QStringLiteral("Die Engine ") + quoted(id) + QStringLiteral(" kann kein ")
                                + TextGateway::taskName(call.occasion) + QStringLiteral("."));
    if (!choice.model)
        throw ApiError(400, QStringLiteral("Für die Engine ") + quoted(id)
                                + QStringLiteral(" fehlt das Modell (\"engine_model\" oder X-Tessro-Model)."));
    call.body = std::move(choice.body);
    call.target = TextGateway::Target{*engine, *choice.model};
}

// The body ready for its engine, with the role it names. An engine's model
// name beyond LogCaps::model, or a role beyond maxRoleCharacters, is refused;
// the log and the answer's head keep at most LogCaps::model of either.
QCoro::Task<void> prepare(TextCall &call)
{
    std::optional<QString> refused;
    try {
        call.prepared = co_await TextGateway::prepareAsync(call.body, call.occasion, call.target,
                                                           TextGateway::bodyFormFor(call.path));
    } catch (const TextGateway::GatewayError &error) {
        refused = error.errorDescription();
    } catch (const std::exception &error) {
        refused = QString::fromUtf8(error.what());
    }
    if (refused) {
        call.logRefusal(QString::fromLatin1(kindText));
        throw ApiError(400, *refused);
    }
    call.liveLog();
    if (call.prepared.role.size() > TextRouteHelpers::maxRoleCharacters)
        throw ApiError(400, TextRouteHelpers::overlongNameText(TextRouteHelpers::maxRoleCharacters));
    if (call.prepared.model.size() > LogCaps::model)
        throw ApiError(400, TextRouteHelpers::overlongNameText(LogCaps::model));
}

// The body naming another role: the next step of the chain.
QCoro::Task<void> switchRole(TextCall &call, const QString &role)
{
    const QByteArray body = call.body;
    auto rewriting = Offload::ifLarge(body.size(), [body, role] { return TextRouteHelpers::bodyWithModel(body, role); });
    call.body = co_await std::move(rewriting);
    co_await prepare(call);
}

// The role's fallback chain; a balanced one starts with its least loaded role.
QCoro::Task<void> buildChain(TextCall &call)
{
    if (call.target)
        co_return;
    const std::optional<Role> role = Roles::named(call.prepared.role);
    if (!role)
        co_return;
    call.chain = role->fallbackChain();
    if (!role->balance.value_or(false))
        co_return;
    call.chain = co_await EngineLoad::orderedByLoad(call.chain, call.store, call.context.textSlots);
    call.liveLog();
    if (!call.chain.isEmpty() && call.chain.first().name != role->name)
        co_await switchRole(call, call.chain.first().name);
}

// Another Tessro is not asked for a request that came from one, nor when it
// is not healthy and the role has a fallback.
QCoro::Task<std::optional<HttpResponse>> peerRefusal(TextCall &call)
{
    const TextGateway::Prepared &prepared = call.prepared;
    if (prepared.engine.kind != EngineKind::tessro)
        co_return std::nullopt;
    if (call.request.headers.contains(QStringLiteral("x-tessro-hop")))
        co_return loopGuardResponse(prepared.role, prepared.engine);
    const auto role = Roles::named(prepared.role);
    if (!role || !role->fallback)
        co_return std::nullopt;
    const bool reachable = co_await EngineLoad::isReachable(prepared.engine);
    call.liveLog();
    if (reachable)
        co_return std::nullopt;
    co_return ApiError(502, prepared.engine.name + QStringLiteral(" antwortet nicht.")).response();
}

// The attempt's log line: role, engine and model, the roles given up, the notes.
QCoro::Task<QUuid> logAttempt(TextCall &call)
{
    const TextGateway::Prepared &prepared = call.prepared;
    QStringList detail{capLogText(prepared.role, LogCaps::model), prepared.engine.name + QStringLiteral(": ") + prepared.model};
    for (const QString &role : std::as_const(call.givenUp))
        detail << QStringLiteral("statt ") + role;
    detail << prepared.notes;
    const QString kind = (call.occasion == Occasion::vision || prepared.hasImage) ? QStringLiteral("Bild erkennen")
                                                                                 : QString::fromLatin1(kindText);
    LogEntry line = call.logLine(kind, detail.join(QStringLiteral(" · ")));
    line.occasion = prepared.role;
    line.model = prepared.model;
    co_return co_await startLogLine(call, std::move(line), prepared.body);
}

// One attempt with the current role: its answer, an error answer too, decides
// whether the chain goes on.
QCoro::Task<HttpResponse> runAttempt(TextCall &call)
{
    if (std::optional<HttpResponse> refused = co_await peerRefusal(call))
        co_return std::move(*refused);
    const QUuid entry = co_await logAttempt(call);
    Admission admission = co_await admit(call, entry);
    if (std::optional<HttpResponse> refused = refusal(call, admission))
        co_return std::move(*refused);
    const TextGateway::Prepared prepared = call.prepared;
    Relay target{prepared.engine, prepared.body, prepared.stream, std::nullopt};
    HttpResponse answer = co_await relay(call, std::move(admission), std::move(target));
    // The model may be any text of the client's body: no line break may split the answer head.
    answer.setHeader(QStringLiteral("X-Tessro-Occasion"), capLogText(ApiText::stripControls(prepared.role), LogCaps::model));
    answer.setHeader(QStringLiteral("X-Tessro-Model"), capLogText(ApiText::stripControls(prepared.model), LogCaps::model));
    co_return answer;
}

// An engine that is full, gone, slow or circling hands the request to the
// next role of the chain; a throttle refusal never does.
bool fallsBack(const TextCall &call, const HttpResponse &answer)
{
    const int status = answer.status;
    return (status == 502 || status == 503 || status == 504 || status == 508)
           && !answer.header(QStringLiteral("X-Tessro-Throttled")) && call.index + 1 < call.chain.size();
}

QCoro::Task<void> moveToNextRole(TextCall &call)
{
    call.givenUp << call.prepared.role;
    ++call.index;
    co_await switchRole(call, call.chain[call.index].name);
}

QCoro::Task<HttpResponse> runPrepared(TextCall &call)
{
    co_await chooseExplicitEngine(call);
    co_await prepare(call);
    co_await buildChain(call);
    for (;;) {
        std::optional<HttpResponse> answer = co_await runAttempt(call);
        if (!fallsBack(call, *answer))
            co_return std::move(*answer);
        // Dropped here: a stream in it ends its engine request and reports once.
        answer.reset();
        co_await moveToNextRole(call);
    }
}

// --- the passthrough path ---------------------------------------------------------

// Any other path or method goes as it is to the text occasion's default
// engine: no role, no chain, no peer checks.
QCoro::Task<HttpResponse> runPassthrough(TextCall &call)
{
    const QString kind = call.path == QLatin1String("embeddings") ? QStringLiteral("Einbettung")
                                                                  : QString::fromLatin1(kindText);
    const Engine engine = Engine::defaultFor(call.occasion);
    const auto url = TextRouteHelpers::passthroughURL(engine.apiBase(), call.path);
    if (!url) {
        call.logRefusal(kind);
        throw ApiError(400, TextRouteHelpers::badPassthroughPathText());
    }
    std::optional<QByteArray> body;
    if (!call.body.isEmpty())
        body = call.body;
    const QUuid entry = co_await startLogLine(call, call.logLine(kind, call.path), body.value_or(QByteArray()));
    Admission admission = co_await admit(call, entry);
    if (std::optional<HttpResponse> refused = refusal(call, admission))
        co_return std::move(*refused);
    const QString contentType = call.request.header(QStringLiteral("content-type"));
    Relay target{engine, body, false, url, contentType.isEmpty() ? QStringLiteral("application/json") : contentType};
    co_return co_await relay(call, std::move(admission), std::move(target));
}

QCoro::Task<HttpResponse> serveTextRequest(TextCall call)
{
    call.liveLog();
    refuseCircle(call);
    co_await refuseTooDeep(call);
    if (takesPreparedPath(call))
        co_return co_await runPrepared(call);
    co_return co_await runPassthrough(call);
}

}  // namespace

void FinishTextRequest::operator()(int status, std::optional<QString> note, std::optional<QString> answer,
                                   std::optional<QString> error) const
{
    QPointer<RequestLog> s = log;
    if (!s)
        return;
    const auto lease = this->lease;
    const double seconds = lease ? lease->workedSeconds() : 0.0;  // the work ends now
    // The slots' steps run right here: they resume waiters they grant
    // a slot to from their own turn of the loop, never inside this call.
    if (lease)
        lease->release(seconds);
    s->commitRequest(entry, status, note, answer, error, allowsContent);
}

QCoro::Task<HttpResponse> runTextRoute(HttpRequest request, QString callerName, QPointer<JobStore> store, QString path,
                                       Occasion occasion, RequestContext context)
{
    TextCall call;
    call.body = request.body;
    call.request = std::move(request);
    call.callerName = std::move(callerName);
    call.store = store;
    call.path = std::move(path);
    call.occasion = occasion;
    call.context = std::move(context);
    return serveTextRequest(std::move(call));
}

}  // namespace TextRoute
