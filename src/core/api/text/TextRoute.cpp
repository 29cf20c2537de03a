#include "core/api/text/TextRoute.h"
#include "core/api/text/ChatBodyScan.h"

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
    std::shared_ptr<const ChatBodyScan> bodyScan;  // the one pass over `body`, when one was made
    std::optional<bool> largeBody;  // Offload::isLarge of `body`, once asked; reset with `bodyScan` where `body` changes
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
    std::optional<QString> header(QAnyStringView lowerName) const { return request.headers.text(lowerName); }
    // Whether `bytes` is large (Offload::isLarge): estimated once for the call's own body.
    bool isLarge(const QByteArray &bytes)
    {
        if (bytes.constData() != body.constData() || bytes.size() != body.size())
            return Offload::isLarge(bytes);
        if (!largeBody)
            largeBody = Offload::isLarge(body);
        return *largeBody;
    }
    // The body has changed: what was known of it goes.
    void bodyChanged()
    {
        bodyScan.reset();
        largeBody.reset();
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
        liveLog();
        context.beginLine(std::move(line));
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

// Each step below that only now and then waits (a large body read on a worker
// thread, a slot that is taken, a balanced role, another Tessro's health) is a
// plain function that returns a ready Soon on the common path and starts a
// coroutine only for the wait: a request awaits where it really waits.

// Fills in the system and input texts of a body, only when content is
// logged; a large body is read off the main thread. Then the line goes into
// the log: the one change the live panel sees when the request starts.
using RequestTexts = std::pair<std::optional<QString>, std::optional<QString>>;

QUuid beginLogLine(TextCall &call, LogEntry line, bool allowsContent)
{
    call.liveLog();
    return call.context.beginLine(std::move(line), allowsContent);
}

QCoro::Task<QUuid> startLogLineLater(TextCall &call, LogEntry line, Soon<RequestTexts> reading)
{
    std::tie(line.system, line.input) = co_await std::move(reading);
    co_return beginLogLine(call, std::move(line), call.context.allowsContent());
}

// Whether the route's reading of a body (its texts, its explicit engine) goes
// to a worker thread: a large body, or one beyond a role name's limit, whose
// reading may end in the library's whole parse (a body the one pass is not
// sure of) or in a look at every character of a long text, which for up to
// 256 KiB held the main thread for milliseconds.
bool readOnWorker(TextCall &call, const QByteArray &body)
{
    return body.size() > TextRouteHelpers::maxRoleCharacters || call.isLarge(body);
}

Soon<QUuid> startLogLine(TextCall &call, LogEntry line, const QByteArray &body)
{
    const bool allowsContent = call.context.allowsContent();
    if (body.isEmpty() || !Settings::logContent() || !allowsContent)
        return beginLogLine(call, std::move(line), allowsContent);
    auto read = [body] { return ApiTraffic::requestTexts(body); };
    Soon<RequestTexts> reading = Offload::onWorkerIf(readOnWorker(call, body), std::move(read));
    if (!reading.isReady())
        return startLogLineLater(call, std::move(line), std::move(reading));
    std::tie(line.system, line.input) = reading.result();
    return beginLogLine(call, std::move(line), allowsContent);
}

struct Admission {
    QUuid entry;
    std::optional<QString> key;
    qint64 priority = 100;
    qint64 queuedMs = 0;
    TextSlot outcome = TextSlot::granted;
    std::shared_ptr<TextSlotLease> lease;  // held after a grant
    QElapsedTimer queue;
};

// After the wait: the lease of a grant, unless the client left meanwhile.
Admission admitted(TextCall &call, Admission admission, const std::shared_ptr<ClientPresence> &presence)
{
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
    admission.queuedMs = admission.queue.elapsed();
    return admission;
}

QCoro::Task<Admission> admitLater(TextCall &call, Admission admission, std::shared_ptr<ClientPresence> presence,
                                  std::shared_ptr<void> watch, Soon<TextSlot> acquiring)
{
    admission.outcome = co_await std::move(acquiring);
    watch.reset();
    co_return admitted(call, std::move(admission), presence);
}

// Waits for a text slot by the client's priority; a client that goes while
// its request waits ends the wait.
Soon<Admission> admit(TextCall &call, QUuid entry)
{
    Admission admission;
    admission.entry = entry;
    const ApiMeta *meta = call.context.apiMeta();
    admission.priority = meta ? meta->priority : 100;
    // Each client application is throttled per purpose.
    if (meta && meta->priority < 100)
        admission.key = call.callerName + QStringLiteral("|") + meta->purpose.value_or(QString());
    const std::optional<double> maxWait = meta ? meta->maxWait : std::nullopt;
    admission.queue.start();
    const std::shared_ptr<ClientPresence> presence = presenceOf(call);
    if (presence && presence->isGone()) {
        admission.outcome = TextSlot::cancelled;
        return admitted(call, std::move(admission), presence);
    }
    // A free slot nobody waits for is taken at once: no wait to name or watch.
    if (call.liveSlots().takeFreeTextSlot(admission.priority, admission.key, call.callerName))
        return admitted(call, std::move(admission), presence);
    // A client that goes while its request waits ends the wait.
    const QUuid waiterID = JsonForms::newUuid();
    std::shared_ptr<void> watch;
    if (presence)
        watch = presence->whenGone([textSlots = call.context.textSlots, waiterID] {
            if (textSlots)
                textSlots->endTextWait(waiterID, TextSlot::cancelled);
        });
    Soon<TextSlot> acquiring = call.liveSlots().acquireTextSlot(admission.priority, admission.key, maxWait, entry,
                                                                call.context.ticket, waiterID, call.callerName);
    if (!acquiring.isReady())
        return admitLater(call, std::move(admission), presence, std::move(watch), std::move(acquiring));
    admission.outcome = acquiring.result();
    watch.reset();
    return admitted(call, std::move(admission), presence);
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

// Every engine request carries this Tessro's mark after the marks the
// request arrived with, and the request id behind this Tessro's mark, whatever
// kind the engine is and whatever id the client sent (another Tessro gets the
// client's other metadata headers as sent, never its plain id): a request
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
    if (!meta || meta->requestID.isEmpty())
        return;
    engine.headers.removeIf(named("X-Tessro-Request-Id"));
    request.headers.removeIf(named("X-Tessro-Request-Id"));
    request.headers << qMakePair(QByteArray("X-Tessro-Request-Id"), InstanceMark::markedRequestID(meta->requestID));
}

// The request id counts as relayed until the request has ended: a request
// that comes back with it behind this Tessro's mark is refused by the
// dispatcher (ApiDispatcher's loop guard), before it takes a slot.
void noteRelaying(TextCall &call)
{
    if (call.context.apiMeta())
        call.liveSlots();  // without them the service is ending
    call.relaying = call.context.markRelaying();
}

// --- relay of a granted attempt ------------------------------------------------

struct Relay {
    Engine engine;
    std::optional<QByteArray> body;
    bool stream = false;
    std::optional<QUrl> url;  // a checked passthrough URL
    QString contentType = QStringLiteral("application/json");
};

// One granted attempt on its way to its engine: the send, and what the
// answer's timing headers need.
struct Relaying {
    QCoro::Task<HttpResponse> sending;
    qint64 queuedMs = 0;
    QElapsedTimer computeStart;
};

// Carries one granted attempt to its engine.
Relaying relay(TextCall &call, Admission admission, Relay target)
{
    RequestLog &log = call.liveLog();
    log.markRequestStarted(admission.entry);
    const ApiMeta *meta = call.context.apiMeta();
    Relaying relaying;
    relaying.queuedMs = admission.queuedMs;
    relaying.computeStart.start();
    FinishTextRequest finish;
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
    relaying.sending = TextGateway::send(std::move(engine), std::move(request), finish);
    return relaying;
}

// The timing headers of a relayed answer.
void stampTimes(HttpResponse &answer, const Relaying &relaying)
{
    answer.setHeader(QStringLiteral("X-Tessro-Queued-Ms"), QString::number(relaying.queuedMs));
    if (!answer.stream)
        answer.setHeader(QStringLiteral("X-Tessro-Compute-Ms"), QString::number(relaying.computeStart.elapsed()));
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
Soon<bool> nestsTooDeep(TextCall &call)
{
    const QByteArray body = call.body;
    return Offload::onWorkerIf(call.isLarge(body),
                               [body] { return JsonForms::nestedDeeperThan(body, JsonForms::maxNesting); });
}

[[noreturn]] void refuseTooDeep(const TextCall &call)
{
    call.logRefusal(QString::fromLatin1(kindText));
    throw ApiError(400, TextRouteHelpers::tooDeepText());
}

// An engine and model the request names itself, instead of its role's (a
// body beyond a role name's limit is always read, and parsed whole when the
// one pass is not sure of it).
Soon<TextRouteHelpers::ExplicitChoice> explicitChoiceOf(TextCall &call)
{
    const QByteArray body = call.body;
    const auto headerEngine = call.header("x-tessro-engine");
    const auto headerModel = call.header("x-tessro-model");
    auto choose = [body, headerEngine, headerModel] {
        return TextRouteHelpers::explicitChoice(body, headerEngine, headerModel);
    };
    return Offload::onWorkerIf(readOnWorker(call, body), std::move(choose));
}

void chooseExplicitEngine(TextCall &call, TextRouteHelpers::ExplicitChoice choice)
{
    call.liveLog();
    if (choice.overlong)
        throw ApiError(400, *choice.overlong);
    if (choice.body.constData() == call.body.constData())
        call.bodyScan = std::move(choice.scan);
    if (!choice.engineID)
        return;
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
    if (choice.body.constData() != call.body.constData())
        call.bodyChanged();
    call.body = std::move(choice.body);
    call.target = TextGateway::Target{*engine, *choice.model};
}

// The body ready for its engine, with the role it names. An engine's model
// name beyond LogCaps::model, or a role beyond maxRoleCharacters, is refused;
// the log and the answer's head keep at most LogCaps::model of either.
void takePrepared(TextCall &call, std::optional<TextGateway::Prepared> prepared, const std::optional<QString> &refused)
{
    if (refused) {
        call.logRefusal(QString::fromLatin1(kindText));
        throw ApiError(400, *refused);
    }
    call.prepared = std::move(*prepared);
    call.liveLog();
    if (call.prepared.role.size() > TextRouteHelpers::maxRoleCharacters)
        throw ApiError(400, TextRouteHelpers::overlongNameText(TextRouteHelpers::maxRoleCharacters));
    if (call.prepared.model.size() > LogCaps::model)
        throw ApiError(400, TextRouteHelpers::overlongNameText(LogCaps::model));
    // An occasion without a model goes to no engine: not yet, as with no engine.
    if (const std::optional<QString> refusal = TextGateway::noModelRefusal(call.prepared))
        throw ApiError(503, *refusal);
}

// The refusal text of a preparation that threw.
QString preparationRefusal(const std::exception &error)
{
    if (const auto *refused = dynamic_cast<const TextGateway::GatewayError *>(&error))
        return refused->errorDescription();
    return QString::fromUtf8(error.what());
}

QCoro::Task<void> prepareLater(TextCall &call, Soon<TextGateway::Prepared> preparing)
{
    std::optional<TextGateway::Prepared> prepared;
    std::optional<QString> refused;
    try {
        prepared = co_await std::move(preparing);
    } catch (const std::exception &error) {
        refused = preparationRefusal(error);
    }
    takePrepared(call, std::move(prepared), refused);
}

// The gateway prepares the body in this call unless it is large or carries
// attachments.
Soon<void> prepare(TextCall &call)
{
    std::optional<TextGateway::Prepared> prepared;
    std::optional<QString> refused;
    try {
        Soon<TextGateway::Prepared> preparing = TextGateway::prepareAsync(call.body, call.occasion, call.target,
                                                                          TextGateway::bodyFormFor(call.path),
                                                                          call.bodyScan, call.largeBody,
                                                                          call.context.localEngines);
        if (!preparing.isReady())
            return prepareLater(call, std::move(preparing));
        prepared = preparing.result();
    } catch (const std::exception &error) {
        refused = preparationRefusal(error);
    }
    takePrepared(call, std::move(prepared), refused);
    return {};
}

// The body naming another role: the next step of the chain.
QCoro::Task<void> switchRole(TextCall &call, const QString &role)
{
    const QByteArray body = call.body;
    auto rewriting = Offload::ifLarge(body, [body, role] { return TextRouteHelpers::bodyWithModel(body, role); });
    call.body = co_await std::move(rewriting);
    call.bodyChanged();
    auto preparing = prepare(call);
    co_await std::move(preparing);
}

// A balanced chain starts with its least loaded role.
QCoro::Task<void> balanceChain(TextCall &call, Role role)
{
    call.chain = co_await EngineLoad::orderedByLoad(call.chain, call.store, call.context.textSlots);
    call.liveLog();
    if (!call.chain.isEmpty() && call.chain.first().name != role.name)
        co_await switchRole(call, call.chain.first().name);
}

// The role's fallback chain.
Soon<void> buildChain(TextCall &call)
{
    if (call.target)
        return {};
    const std::optional<Role> role = Roles::named(call.prepared.role);
    if (!role)
        return {};
    call.chain = role->fallbackChain();
    if (!role->balance.value_or(false))
        return {};
    return balanceChain(call, *role);
}

// Another Tessro is not asked for a request that came from one, nor when it
// is not healthy and the role has a fallback.
QCoro::Task<std::optional<HttpResponse>> peerHealth(TextCall &call)
{
    const TextGateway::Prepared &prepared = call.prepared;
    const bool reachable = co_await EngineLoad::isReachable(prepared.engine);
    call.liveLog();
    if (reachable)
        co_return std::nullopt;
    co_return ApiError(502, prepared.engine.name + QStringLiteral(" antwortet nicht.")).response();
}

Soon<std::optional<HttpResponse>> peerRefusal(TextCall &call)
{
    using Refused = std::optional<HttpResponse>;
    const TextGateway::Prepared &prepared = call.prepared;
    if (prepared.engine.kind != EngineKind::tessro)
        return Refused();
    if (call.request.headers.contains("x-tessro-hop"))
        return Refused(loopGuardResponse(prepared.role, prepared.engine));
    const auto role = Roles::named(prepared.role);
    if (!role || !role->fallback)
        return Refused();
    return peerHealth(call);
}

// The attempt's log line: role, engine and model, the roles given up, the notes.
Soon<QUuid> logAttempt(TextCall &call)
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
    return startLogLine(call, std::move(line), prepared.body);
}

// One attempt with the current role: its answer, an error answer too, decides
// whether the chain goes on.
QCoro::Task<HttpResponse> runAttempt(TextCall &call)
{
    Soon<std::optional<HttpResponse>> checking = peerRefusal(call);
    if (std::optional<HttpResponse> refused = co_await std::move(checking))
        co_return std::move(*refused);
    Soon<QUuid> logging = logAttempt(call);
    const QUuid entry = co_await std::move(logging);
    Soon<Admission> admitting = admit(call, entry);
    Admission admission = co_await std::move(admitting);
    if (std::optional<HttpResponse> refused = refusal(call, admission))
        co_return std::move(*refused);
    const TextGateway::Prepared prepared = call.prepared;
    Relaying relaying = relay(call, std::move(admission), Relay{prepared.engine, prepared.body, prepared.stream, std::nullopt});
    HttpResponse answer = co_await std::move(relaying.sending);
    stampTimes(answer, relaying);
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

// --- the passthrough path ---------------------------------------------------------

// Any other path or method goes as it is to the engine of a request without
// a role (TextGateway::engineWithoutRole): no role, no chain, no peer checks.
QCoro::Task<HttpResponse> runPassthrough(TextCall &call)
{
    const QString kind = call.path == QLatin1String("embeddings") ? QStringLiteral("Einbettung")
                                                                  : QString::fromLatin1(kindText);
    const Engine engine = TextGateway::engineWithoutRole(call.occasion, call.context.localEngines);
    const auto url = TextRouteHelpers::passthroughURL(engine.apiBase(), call.path);
    if (!url) {
        call.logRefusal(kind);
        throw ApiError(400, TextRouteHelpers::badPassthroughPathText());
    }
    std::optional<QByteArray> body;
    if (!call.body.isEmpty())
        body = call.body;
    Soon<QUuid> logging = startLogLine(call, call.logLine(kind, call.path), body.value_or(QByteArray()));
    const QUuid entry = co_await std::move(logging);
    Soon<Admission> admitting = admit(call, entry);
    Admission admission = co_await std::move(admitting);
    if (std::optional<HttpResponse> refused = refusal(call, admission))
        co_return std::move(*refused);
    const QString contentType = call.request.header("content-type");
    Relaying relaying = relay(call, std::move(admission),
                              Relay{engine, body, false, url, contentType.isEmpty() ? QStringLiteral("application/json") : contentType});
    HttpResponse answer = co_await std::move(relaying.sending);
    stampTimes(answer, relaying);
    co_return answer;
}

// The checks of every request, then the passthrough, or the prepared path:
// explicit engine, preparation, chain, and one attempt per role of the chain.
QCoro::Task<HttpResponse> serveTextRequest(TextCall call)
{
    call.liveLog();
    noteRelaying(call);
    Soon<bool> scanning = nestsTooDeep(call);
    if (co_await std::move(scanning))
        refuseTooDeep(call);
    if (!takesPreparedPath(call))
        co_return co_await runPassthrough(call);
    Soon<TextRouteHelpers::ExplicitChoice> choosing = explicitChoiceOf(call);
    chooseExplicitEngine(call, co_await std::move(choosing));
    Soon<void> preparing = prepare(call);
    co_await std::move(preparing);
    Soon<void> chaining = buildChain(call);
    co_await std::move(chaining);
    for (;;) {
        std::optional<HttpResponse> answer = co_await runAttempt(call);
        if (!fallsBack(call, *answer))
            co_return std::move(*answer);
        // Dropped here: a stream in it ends its engine request and reports once.
        answer.reset();
        co_await moveToNextRole(call);
    }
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
