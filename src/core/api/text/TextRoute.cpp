#include "core/api/text/TextRoute.h"
#include "core/service/ApiStore.h"
#include "core/platform/JsonForms.h"

#include "core/service/ApiTraffic.h"
#include "core/api/text/TextGateway.h"
#include "core/api/text/TextGatewaySend.h"
#include "core/api/text/TextRouteHelpers.h"
#include "core/engines/text/TextWorker.h"
#include "core/config/Settings.h"
#include "core/service/JobStore.h"
#include "core/service/RouteHelpers.h"
#include "core/service/EngineLoad.h"
#include "core/platform/SetupTools.h"

#include "core/net/ClientPresence.h"
#include "core/net/Network.h"
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QtConcurrent/QtConcurrentRun>
#include <QDateTime>
#include <QNetworkReply>
#include <QTimer>
#include <limits>

namespace TextRoute {

using json = nlohmann::ordered_json;

namespace {

constexpr auto kindText = "Text generieren";

QString quoted(const QString &text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

struct Admission {
    QUuid entry;
    std::optional<QString> key;
    qint64 priority = 100;
    qint64 queuedMs = 0;
    TextSlot outcome = TextSlot::granted;
    std::shared_ptr<JobStore::TextSlotLease> lease;  // held after a grant
};

// The system and input texts of a body for the log, only when content is
// logged; a large body is read off the main thread.
QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> requestTextsOf(QByteArray body,
                                                                                     std::optional<LogMeta> logMeta)
{
    if (!Settings::logContent() || (logMeta && !logMeta->allowsContent))
        co_return std::pair<std::optional<QString>, std::optional<QString>>{};
    if (body.size() <= TextGateway::largeBodyBytes)
        co_return ApiTraffic::requestTexts(body);
    QFuture<std::pair<std::optional<QString>, std::optional<QString>>> reading =
        QtConcurrent::run([body] { return ApiTraffic::requestTexts(body); });
    const auto texts = co_await reading;
    co_return texts;
}

// The client of a request; under a background ticket (which is not tied to
// the connection that asked for it) the ticket's cancellation.
std::shared_ptr<ClientPresence> presenceOf(const HttpRequest &request, const RequestContext &context)
{
    if (!context.ticket)
        return request.presence;
    // Under a ticket the ticket's cancellation stands in for the client.
    if (!context.cancel)
        return nullptr;
    auto presence = std::make_shared<ClientPresence>();
    if (context.cancel->isCancelled())
        presence->markGone();
    else
        QObject::connect(context.cancel.get(), &RequestCancel::cancelled, context.cancel.get(),
                         [weak = std::weak_ptr<ClientPresence>(presence)] {
                             if (auto p = weak.lock())
                                 p->markGone();
                         });
    return presence;
}

QCoro::Task<Admission> admit(QPointer<JobStore> store, QUuid entry, QString callerName, RequestContext context,
                             std::shared_ptr<ClientPresence> presence)
{
    Admission admission;
    admission.entry = entry;
    const ApiMeta *meta = context.apiMeta();
    admission.priority = meta ? meta->priority : 100;
    if (meta && meta->priority < 100)
        admission.key = callerName + QStringLiteral("|") + meta->purpose.value_or(QString());
    std::optional<double> maxWait = meta ? meta->maxWait : std::nullopt;
    QElapsedTimer queue;
    queue.start();
    // A client that goes while its request waits ends the wait.
    const QUuid waiterID = QUuid::createUuid();
    std::shared_ptr<void> watch;
    if (presence)
        watch = presence->whenGone([store, waiterID] {
            if (store)
                store->endTextWait(waiterID, TextSlot::cancelled);
        });
    if (presence && presence->isGone())
        admission.outcome = TextSlot::cancelled;
    else
        admission.outcome = co_await store->acquireTextSlot(admission.priority, admission.key, maxWait, entry,
                                                            context.ticket, waiterID);
    if (admission.outcome == TextSlot::granted && store)
        admission.lease = std::make_shared<JobStore::TextSlotLease>(store, admission.priority, admission.key);
    admission.queuedMs = queue.elapsed();
    co_return admission;
}

// The answers of a wait that gave no slot; nullopt after a grant.
std::optional<HttpResponse> refusal(JobStore *store, const Admission &admission)
{
    if (admission.outcome == TextSlot::cancelled) {
        store->finishRequest(admission.entry, 499, QStringLiteral("abgebrochen"));
        return HttpResponse::jsonError(QStringLiteral("Der Auftrag wurde abgebrochen."), 499);
    }
    if (admission.outcome == TextSlot::timedOut) {
        store->finishRequest(admission.entry, 503, QStringLiteral("gedrosselt, nicht rechtzeitig dran"));
        HttpResponse response = HttpResponse::jsonError(
            QStringLiteral("Tessro hält diese Anfrage gerade zurück (Rechenzeit höchstens ") + QString::number(admission.priority)
                + QStringLiteral(" %). Bitte später noch einmal."),
            503);
        response.setHeader(QStringLiteral("Retry-After"), QString::number(store->retryAfterSeconds(admission.key)));
        response.setHeader(QStringLiteral("X-Tessro-Throttled"), QStringLiteral("1"));
        response.setHeader(QStringLiteral("X-Tessro-Queued-Ms"), QString::number(admission.queuedMs));
        return response;
    }
    return std::nullopt;
}

// Relays one granted attempt to its engine.
QCoro::Task<HttpResponse> relay(QPointer<JobStore> store, Admission admission, Engine engine, QString path,
                                QString method, std::optional<QByteArray> body, bool stream, RequestContext context,
                                std::optional<QUrl> url, QString contentType, std::shared_ptr<ClientPresence> presence)
{
    store->markRequestStarted(admission.entry);
    const ApiMeta *meta = context.apiMeta();
    FinishTextRequest finish;
    QElapsedTimer computeStart;
    computeStart.start();
    finish.store = store;
    finish.lease = std::move(admission.lease);
    finish.entry = admission.entry;
    finish.allowsContent = meta ? meta->allowsContent : true;

    TextGateway::SendRequest request;
    request.path = path;
    request.method = method;
    request.body = std::move(body);
    // Under a background ticket nobody reads a stream: the answer is read whole, so the slot
    // is given back when the engine is done and the ticket keeps the complete answer.
    request.stream = stream && !context.ticket;
    request.captureAnswer = Settings::logContent() && finish.allowsContent;
    if (engine.kind == EngineKind::tessro && meta)
        for (const auto &[name, value] : meta->headers)
            request.headers << qMakePair(name.toLatin1(), value.toUtf8());
    request.url = std::move(url);
    request.contentType = contentType;
    request.presence = std::move(presence);
    HttpResponse answer = co_await TextGateway::send(TextGateway::engineCall(engine), std::move(request), finish);
    answer.setHeader(QStringLiteral("X-Tessro-Queued-Ms"), QString::number(admission.queuedMs));
    if (!answer.stream)
        answer.setHeader(QStringLiteral("X-Tessro-Compute-Ms"), QString::number(computeStart.elapsed()));
    co_return answer;
}

}  // namespace

void FinishTextRequest::operator()(int status, std::optional<QString> note, std::optional<QString> answer,
                                   std::optional<QString> error) const
{
    QPointer<JobStore> s = store;
    if (!s)
        return;
    const auto lease = this->lease;
    const double seconds = lease ? lease->workedSeconds() : 0.0;  // the work ends now
    const auto entry = this->entry;
    const bool allows = allowsContent;
    QTimer::singleShot(0, s.data(), [s, lease, seconds, entry, allows, status, note, answer, error]() {
        if (lease)
            lease->release(seconds);
        if (!s)
            return;
        if (answer)
            s->setRequestAnswer(entry, *answer, allows);
        if (error)
            s->setRequestError(entry, *error);
        s->finishRequest(entry, status, note);
    });
}

QCoro::Task<HttpResponse> runTextRoute(HttpRequest request, QString callerName, QPointer<JobStore> store, QString path,
                                       Occasion occasion, RequestContext context)
{
    if (!store)
        co_return HttpResponse::jsonError(QStringLiteral("Der Dienst wird beendet."), 503);
    const std::optional<LogMeta> logMeta = ApiStore::logMetaOf(context);
    if (JsonForms::nestedDeeperThan(request.body, JsonForms::maxNesting)) {
        store->logRequest(callerName, QString::fromLatin1(kindText), path, 400, logMeta);
        co_return HttpResponse::jsonError(TextRouteHelpers::tooDeepText(), 400);
    }
    const bool preparedPath = request.method == QLatin1String("POST")
                              && (path == QLatin1String("chat/completions") || path == QLatin1String("responses")
                                  || path == QLatin1String("completions"));

    if (!preparedPath) {
        const QString kind = path == QLatin1String("embeddings") ? QStringLiteral("Einbettung") : QString::fromLatin1(kindText);
        const Engine engine = Engine::defaultFor(occasion);
        const auto url = TextRouteHelpers::passthroughURL(engine.apiBase(), path);
        if (!url) {
            store->logRequest(callerName, kind, path, 400, logMeta);
            co_return HttpResponse::jsonError(TextRouteHelpers::badPassthroughPathText(), 400);
        }
        std::optional<QByteArray> body;
        if (!request.body.isEmpty())
            body = request.body;
        const QUuid entry = store->logRequest(callerName, kind, path, 0, logMeta);
        store->setRequestModel(entry, std::nullopt, std::nullopt);
        if (body) {
            auto reading = requestTextsOf(*body, logMeta);
            const auto [system, input] = co_await std::move(reading);
            if (!store)
                co_return HttpResponse::jsonError(QStringLiteral("Tessro beendet sich gerade."), 503);
            store->setRequestContent(entry, system, input, logMeta ? logMeta->allowsContent : true);
        }
        Admission admission = co_await admit(store, entry, callerName, context, presenceOf(request, context));
        if (!store)
            co_return HttpResponse::jsonError(QStringLiteral("Der Dienst wird beendet."), 503);
        if (auto refused = refusal(store, admission))
            co_return *refused;
        const QString contentType = request.header(QStringLiteral("content-type")).isEmpty()
                                        ? QStringLiteral("application/json")
                                        : request.header(QStringLiteral("content-type"));
        co_return co_await relay(store, std::move(admission), engine, path, request.method, body, false, context, url,
                                 contentType, presenceOf(request, context));
    }

    // Explicit engine and model.
    QByteArray currentBody = request.body;
    std::optional<TextGateway::Target> target;
    {
        json object;
        if (currentBody.size() > TextGateway::largeBodyBytes) {
            QFuture<json> parsing = QtConcurrent::run([currentBody] { return JsonForms::parseOrDiscarded(currentBody); });
            object = co_await parsing;
        } else {
            object = JsonForms::parseOrDiscarded(currentBody);
        }
        if (!store)
            co_return HttpResponse::jsonError(QStringLiteral("Tessro beendet sich gerade."), 503);
        const bool isObject = !object.is_discarded() && object.is_object();
        if (!isObject)
            object = json::object();
        std::optional<QString> engineID;
        if (object.contains("engine") && object["engine"].is_string())
            engineID = QString::fromStdString(object["engine"].get<std::string>());
        else if (request.headers.contains(QStringLiteral("x-tessro-engine")))
            engineID = request.header(QStringLiteral("x-tessro-engine"));
        if (engineID) {
            const auto engine = Engine::find(*engineID);
            if (!engine)
                co_return HttpResponse::jsonError(QStringLiteral("Unbekannte Engine ") + quoted(*engineID)
                                                      + QStringLiteral(". Die Engines nennt GET /models."),
                                                  400);
            if (!engine->servedOccasions().contains(occasion))
                co_return HttpResponse::jsonError(QStringLiteral("Die Engine ") + quoted(*engineID) + QStringLiteral(" kann kein ")
                                                      + TextGateway::taskName(occasion) + QStringLiteral("."),
                                                  400);
            std::optional<QString> model;
            if (object.contains("engine_model") && object["engine_model"].is_string())
                model = QString::fromStdString(object["engine_model"].get<std::string>());
            else if (request.headers.contains(QStringLiteral("x-tessro-model")))
                model = request.header(QStringLiteral("x-tessro-model"));
            if (!model)
                co_return HttpResponse::jsonError(QStringLiteral("Für die Engine ") + quoted(*engineID)
                                                      + QStringLiteral(" fehlt das Modell (\"engine_model\" oder X-Tessro-Model)."),
                                                  400);
            // A body that is no JSON object stays as it is, so the preparation refuses it.
            if (isObject) {
                object.erase("engine");
                object.erase("engine_model");
                currentBody = QByteArray::fromStdString(object.dump());
            }
            target = TextGateway::Target{*engine, *model};
        }
    }

    auto prepareOrRefuse = [&](const QByteArray &body) -> QCoro::Task<std::variant<TextGateway::Prepared, HttpResponse>> {
        return [](QByteArray body, Occasion occasion, std::optional<TextGateway::Target> target, QPointer<JobStore> store,
                  QString callerName, QString path, std::optional<LogMeta> logMeta)
                   -> QCoro::Task<std::variant<TextGateway::Prepared, HttpResponse>> {
            try {
                TextGateway::Prepared prepared =
                    co_await TextGateway::prepareAsync(body, occasion, target, TextGateway::bodyFormFor(path));
                // Attachments are converted on a worker thread; the store may have gone meanwhile.
                if (!store)
                    co_return HttpResponse::jsonError(QStringLiteral("Der Dienst wird beendet."), 503);
                co_return prepared;
            } catch (const TextGateway::GatewayError &error) {
                if (store)
                    store->logRequest(callerName, QString::fromLatin1(kindText), path, 400, logMeta);
                co_return HttpResponse::jsonError(error.errorDescription(), 400);
            } catch (const std::exception &error) {
                if (store)
                    store->logRequest(callerName, QString::fromLatin1(kindText), path, 400, logMeta);
                co_return HttpResponse::jsonError(QString::fromUtf8(error.what()), 400);
            }
        }(body, occasion, target, store, callerName, path, logMeta);
    };

    auto first = co_await prepareOrRefuse(currentBody);
    if (auto *refused = std::get_if<HttpResponse>(&first))
        co_return *refused;
    TextGateway::Prepared prepared = std::get<TextGateway::Prepared>(std::move(first));
    // A model name is logged and echoed in the answer's head: an overlong one
    // is refused before either happens.
    if (prepared.model.size() > LogCaps::model || prepared.role.size() > LogCaps::model)
        co_return HttpResponse::jsonError(
            QStringLiteral("Der Modellname ist zu lang (hoechstens %1 Zeichen).").arg(LogCaps::model), 400);

    QList<Role> chain;
    qsizetype index = 0;
    if (!target) {
        if (const auto role = Roles::named(prepared.role)) {
            chain = role->fallbackChain();
            if (role->balance.value_or(false)) {
                chain = co_await EngineLoad::orderedByLoad(chain, store);
                if (!store)
                    co_return HttpResponse::jsonError(QStringLiteral("Der Dienst wird beendet."), 503);
                if (!chain.isEmpty() && chain.first().name != role->name) {
                    currentBody = TextRouteHelpers::bodyWithModel(currentBody, chain.first().name);
                    auto again = co_await prepareOrRefuse(currentBody);
                    if (auto *refused = std::get_if<HttpResponse>(&again))
                        co_return *refused;
                    prepared = std::get<TextGateway::Prepared>(std::move(again));
                }
            }
        }
    }

    QStringList givenUp;
    const bool hop = request.headers.contains(QStringLiteral("x-tessro-hop"));
    for (;;) {
        QStringList detailParts{prepared.role, prepared.engine.name + QStringLiteral(": ") + prepared.model};
        for (const QString &role : givenUp)
            detailParts << QStringLiteral("statt ") + role;
        detailParts << prepared.notes;
        const QString detail = detailParts.join(QStringLiteral(" · "));
        const QString kind = (occasion == Occasion::vision || prepared.hasImage) ? QStringLiteral("Bild erkennen")
                                                                                : QString::fromLatin1(kindText);
        std::optional<HttpResponse> answer;
        if (prepared.engine.kind == EngineKind::tessro) {
            if (hop) {
                answer = loopGuardResponse(prepared.role, prepared.engine);
            } else if (const auto role = Roles::named(prepared.role); role && role->fallback) {
                const bool reachable = co_await EngineLoad::isReachable(prepared.engine);
                if (!store)
                    co_return HttpResponse::jsonError(QStringLiteral("Der Dienst wird beendet."), 503);
                if (!reachable)
                    answer = HttpResponse::jsonError(prepared.engine.name + QStringLiteral(" antwortet nicht."), 502);
            }
        }
        if (!answer) {
            const QUuid entry = store->logRequest(callerName, kind, detail, 0, logMeta);
            store->setRequestModel(entry, prepared.role, prepared.model);
            auto reading = requestTextsOf(prepared.body, logMeta);
            const auto [system, input] = co_await std::move(reading);
            if (!store)
                co_return HttpResponse::jsonError(QStringLiteral("Tessro beendet sich gerade."), 503);
            store->setRequestContent(entry, system, input, logMeta ? logMeta->allowsContent : true);
            Admission admission = co_await admit(store, entry, callerName, context, presenceOf(request, context));
            if (!store)
                co_return HttpResponse::jsonError(QStringLiteral("Der Dienst wird beendet."), 503);
            if (auto refused = refusal(store, admission)) {
                answer = std::move(*refused);
            } else {
                HttpResponse relayed = co_await relay(store, std::move(admission), prepared.engine, path,
                                                      request.method, prepared.body, prepared.stream, context,
                                                      std::nullopt, QStringLiteral("application/json"),
                                                      presenceOf(request, context));
                // The model may be any text of the client's body: no line break may split the answer head.
                relayed.setHeader(QStringLiteral("X-Tessro-Occasion"), ApiText::stripControls(prepared.role));
                relayed.setHeader(QStringLiteral("X-Tessro-Model"), ApiText::stripControls(prepared.model));
                answer = std::move(relayed);
            }
        }
        const int status = answer->status;
        const bool retry = (status == 502 || status == 503 || status == 504 || status == 508)
                           && !answer->header(QStringLiteral("X-Tessro-Throttled")) && !chain.isEmpty()
                           && index + 1 < chain.size();
        if (!retry)
            co_return *answer;
        // The answer is dropped here; a stream in it ends its engine request and reports once.
        answer.reset();
        givenUp << prepared.role;
        ++index;
        currentBody = TextRouteHelpers::bodyWithModel(currentBody, chain[index].name);
        auto next = co_await prepareOrRefuse(currentBody);
        if (auto *refused = std::get_if<HttpResponse>(&next))
            co_return *refused;
        prepared = std::get<TextGateway::Prepared>(std::move(next));
    }
}

}  // namespace TextRoute
