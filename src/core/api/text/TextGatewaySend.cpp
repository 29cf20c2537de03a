#include "core/api/text/TextGatewaySend.h"
#include "core/platform/JsonForms.h"

#include "core/config/EnginePlatform.h"
#include "core/engines/control/EngineControl.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/ApiMeta.h"
#include "core/gateway/ApiTraffic.h"
#include "core/net/EngineHttpClient.h"
#include "core/net/Network.h"
#include "core/platform/Offload.h"
#include "core/service/JobStore.h"
#include "core/platform/SetupTools.h"

#include "core/net/ClientPresence.h"
#include "core/net/StreamWriter.h"
#include "core/service/LocalEngines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <coroutine>
#include <memory>

namespace TextGateway {

namespace {

QCoro::Task<void> ensureTextEngine(QPointer<JobStore> store, LocalEngines *engines)
{
    try {
        // The local engines live longer than the store.
        if (store && engines)
            co_await engines->ensureTextEngine();
    } catch (const SetupTools::SetupError &error) {
        throw ApiError(503, error.text());
    }
}

} // namespace

EngineCall engineCall(const Engine &engine, JobStore *store, LocalEngines *engines)
{
    EngineCall call;
    call.name = engine.name;
    call.apiBase = engine.apiBase();
    call.headers = engine.requestHeaders();
    call.resultTypesOnly = engine.kind == EngineKind::tessro;
    if (engine.kind == EngineKind::tessroText)
        call.ensureRunning = [store = QPointer<JobStore>(store), engines] { return ensureTextEngine(store, engines); };
    if ((engine.kind == EngineKind::ollama || engine.kind == EngineKind::lmStudio) && engine.isOnThisMac()) {
        call.notInstalled = [engine] { return EngineControl::isInstalled(engine) == std::optional<bool>(false); };
        call.startWay = EngineKinds::startWay(engine.kind);
    }
    return call;
}

ApiError unreachable(const EngineCall &engine, const QString &description)
{
    if (engine.notInstalled && engine.notInstalled())
        return ApiError(503, EngineKinds::noEngineYet(Occasion::text));
    QString text = engine.name + QStringLiteral(" nicht erreichbar: ") + description;
    if (engine.startWay)
        text += QStringLiteral(" – ") + *engine.startWay;
    return ApiError(502, text);
}

namespace {

// Calls the report at most once.
struct FinishOnce {
    OnFinish report;
    void operator()(int status, std::optional<QString> speed, std::optional<QString> answer,
                    std::optional<QString> error)
    {
        if (!report)
            return;
        OnFinish r = std::move(report);
        report = nullptr;
        r(status, std::move(speed), std::move(answer), std::move(error));
    }
};

double seconds(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e9; }

// Transport failures: no HTTP answer came (connection, TLS, proxy, time-out).
bool noHttpAnswer(EngineReply *reply)
{
    return !reply->hasStatus();
}

QString contentTypeOf(EngineReply *reply, const QString &fallback)
{
    const QByteArray type = reply->header("Content-Type");
    return type.isEmpty() ? fallback : QString::fromLatin1(type);
}

// Whether more of a streamed answer is still collected: until the text is longer
// than 4000 user-perceived characters (counted only once it could be).
bool collectsMore(const QString &answer)
{
    return !ApiText::graphemeCut(answer, ApiTraffic::logTextLimit);
}

struct StreamState {
    QPointer<EngineReply> reply;
    int status = 200;
    QString engineName;
    bool capture = false;
    FinishOnce finish;
    QElapsedTimer start;
    SendLimits limits;
    bool started = false;
    std::shared_ptr<ClientPresence> presence;

    ~StreamState()
    {
        if (started)
            return;
        // The answer was never relayed: end the engine request and report once,
        // on the thread that owns the reply.
        QPointer<EngineReply> r = reply;
        auto report = std::make_shared<FinishOnce>(std::move(finish));
        const int s = status;
        const QString error = engineName + QStringLiteral(": Antwort nicht weitergegeben");
        auto work = [r, report, s, error]() {
            if (r) {
                r->abort();
                r->deleteLater();
            }
            (*report)(s, std::nullopt, std::nullopt, error);
        };
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            work();
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::QueuedConnection);
    }
};

QCoro::Task<void> relayStream(std::shared_ptr<StreamState> state, std::shared_ptr<StreamWriter> writer)
{
    state->started = true;
    StreamLineBuffer lines(state->limits.maxLine);
    TextSpeed speed;
    QString answer;
    bool answerFull = false;
    bool clientGone = false;
    QPointer<EngineReply> reply = state->reply;
    // A client that goes while the engine is silent is noticed at once.
    std::shared_ptr<void> watch;
    if (state->presence)
        watch = state->presence->whenGone([&clientGone, reply] {
            clientGone = true;
            if (reply)
                reply->abort();
        });
    while (reply && !clientGone) {
        if (reply->bytesAvailable() == 0) {
            if (reply->isFinished())
                break;
            EngineReplyEvent event{reply, false};  // a named awaiter ("Named awaits", docs/decisions/runtime.md)
            co_await event;
            continue;
        }
        const QByteArray bytes = reply->readAll();
        // The events that arrived together leave together: one write per read
        // from the engine, not one per event.
        QByteArray out;
        out.reserve(bytes.size());
        for (const auto &piece : lines.feed(bytes)) {
            if (piece.parse) {
                parseStreamChunk(piece.bytes, seconds(state->start), speed);
                if (state->capture && !answerFull)
                    if (auto content = streamDeltaContent(piece.bytes)) {
                        answer += *content;
                        answerFull = !collectsMore(answer);
                    }
            }
            out += piece.bytes;
        }
        if (!out.isEmpty() && !co_await writer->write(out))
            clientGone = true;
    }
    if (clientGone && reply)
        reply->abort();
    const QByteArray rest = lines.takeRest();
    if (!rest.isEmpty() && !clientGone)
        co_await writer->write(rest);

    speed.total = seconds(state->start);
    const bool broken = !clientGone && (!reply || reply->failed());
    if (broken) {
        const QString description = reply ? reply->errorString() : QStringLiteral("Verbindung verloren");
        co_await writer->write(streamErrorEvent(state->engineName + QStringLiteral(": ") + description));
        state->finish(502, speed.summary(), std::nullopt,
                      state->engineName + QStringLiteral(" brach mitten in der Antwort ab: ") + description);
    } else {
        std::optional<QString> captured;
        if (state->capture && !answer.isEmpty())
            captured = ApiTraffic::boundLogText(answer);
        if (clientGone) {
            // Abandoned half way: no success, but the timing and the text so far stay.
            const std::optional<QString> summary = speed.summary();
            state->finish(499, summary ? *summary + QStringLiteral(" · abgebrochen") : QStringLiteral("abgebrochen"),
                          captured, std::nullopt);
        } else {
            state->finish(state->status, speed.summary(), captured, std::nullopt);
        }
    }
    if (reply)
        reply->release();
}

// What a plain answer tells the log: its token counts, its answer text, its error text.
struct PlainReading {
    TextSpeed speed;
    std::optional<QString> answer;
    std::optional<QString> error;
};

PlainReading readPlainAnswer(const QByteArray &body, bool captureAnswer, bool failed)
{
    PlainReading reading;
    if (captureAnswer) {
        // The answer text needs the tree: the counts are read from the same one.
        const json object = JsonForms::parseOrDiscarded(body);
        if (object.is_object())
            if (const auto usage = object.find("usage"); usage != object.end())
                readUsage(*usage, reading.speed);
        reading.answer = ApiTraffic::answerText(object);
    } else {
        readAnswerUsage(body, reading.speed);
    }
    if (failed)
        reading.error = errorMessageFromJSON(body);
    return reading;
}

HttpResponse plainAnswer(int status, const QString &contentType, const QByteArray &body)
{
    HttpResponse response;
    response.status = status;
    response.contentType = contentType;
    response.body = body;
    return response;
}

// One request to an engine while it is sent: the report, the reply and
// whether the client left. Lives in the frame of send().
struct Sending {
    EngineCall engine;
    FinishOnce finish;
    QPointer<EngineReply> reply;
    QElapsedTimer start;
    bool clientLeft = false;
    std::shared_ptr<void> watch;  // the client's presence while the answer is awaited

    // An error that ends the request before the engine answered: reported, then answered.
    HttpResponse failed(const ApiError &error)
    {
        finish(error.status(), std::nullopt, std::nullopt, error.message());
        return error.response();
    }
    HttpResponse abandoned()
    {
        if (reply)
            reply->deleteLater();
        finish(499, QStringLiteral("abgebrochen"), std::nullopt, std::nullopt);
        return ApiError::cancelled().response();
    }
    HttpResponse unreachable(const QString &description) { return failed(TextGateway::unreachable(engine, description)); }
    // Why an answer is not handed on: a redirect (never followed, the key
    // would go along), or from another Tessro a type no result has.
    std::optional<QString> refusal(int status, const QString &contentType) const
    {
        if (Network::isRedirect(status))
            return Network::redirectRefusal(engine.name, status);
        if (engine.resultTypesOnly && !Network::isRelayableType(contentType))
            return Network::typeRefusal(engine.name, contentType);
        return std::nullopt;
    }
    // While the answer is awaited, a client that goes ends the engine request.
    void watchClient(const std::shared_ptr<ClientPresence> &presence)
    {
        if (!presence)
            return;
        QPointer<EngineReply> r = reply;
        watch = presence->whenGone([this, r] {
            clientLeft = true;
            if (r)
                r->abort();
        });
    }
};

// The URL of an engine's base and a path: parsed once per thread for the few
// addresses its requests go to, not on every request.
QUrl engineUrl(const QString &base, const QString &path)
{
    struct Address {
        QString base, path;
        QUrl url;
    };
    constexpr int kept = 8;
    thread_local Address recent[kept];
    thread_local int next = 0;
    for (const Address &address : recent)
        if (address.base == base && address.path == path && !address.url.isEmpty())
            return address.url;
    Address &slot = recent[next];
    next = (next + 1) % kept;
    slot = {base, path, QUrl(base + path, QUrl::StrictMode)};
    return slot.url;
}

// The engine request: URL, headers (a later one replaces an earlier one of
// the same name) and body; nullopt for an address that is no http(s) URL.
std::optional<EngineRequest> outgoingRequest(const EngineCall &engine, const SendRequest &request, const SendLimits &limits)
{
    const QUrl url = request.url ? *request.url : engineUrl(engine.apiBase, request.path);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    EngineRequest outgoing;
    outgoing.url = url;
    outgoing.method = request.method.toLatin1();
    outgoing.inactivityTimeoutMs = limits.inactivityTimeoutMs;
    outgoing.body = request.body;
    auto setHeader = [&outgoing](const QByteArray &name, const QByteArray &value) {
        for (auto &[n, v] : outgoing.headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                v = value;
                return;
            }
        outgoing.headers.append({name, value});
    };
    for (const auto &[name, value] : engine.headers)
        setHeader(name, value);
    for (const auto &[name, value] : request.headers)
        setHeader(name, value);
    if (request.body)
        setHeader("Content-Type", request.contentType.toLatin1());
    return outgoing;
}

// Whether a streamed request's head came without an HTTP status while the
// reply still runs: then its end is awaited for the error text.
bool awaitsEndOfNonHttp(const Sending &sending)
{
    return !sending.clientLeft && sending.reply && noHttpAnswer(sending.reply) && !sending.reply->isFinished();
}

// A streamed request's answer once its head is in: the relayed stream, or the
// failure; nullopt for an error status, whose body is read as a plain answer.
// `endAwaited`: the head had no status and the end of the reply was awaited.
std::optional<HttpResponse> streamedAnswer(Sending &sending, const SendRequest &request, SendLimits limits,
                                           bool endAwaited)
{
    if (sending.clientLeft && !endAwaited)
        return sending.abandoned();
    QPointer<EngineReply> reply = sending.reply;
    if (!reply)
        return sending.unreachable(QStringLiteral("Verbindung verloren"));
    if (noHttpAnswer(reply)) {
        const QString description = reply->errorString();
        reply->deleteLater();
        return sending.unreachable(description);
    }
    const int status = reply->status();
    if (status >= 400)
        return std::nullopt;
    if (const std::optional<QString> refusal = sending.refusal(status, contentTypeOf(reply, QStringLiteral("text/event-stream")))) {
        reply->abort();
        reply->deleteLater();
        return sending.failed(ApiError(502, *refusal));
    }
    auto state = std::make_shared<StreamState>();
    state->reply = reply;
    state->status = status;
    state->engineName = sending.engine.name;
    state->capture = request.captureAnswer;
    state->finish = std::move(sending.finish);
    state->start = sending.start;
    state->limits = limits;
    state->presence = request.presence;
    sending.watch.reset();
    HttpResponse response;
    response.status = status;
    response.contentType = contentTypeOf(reply, QStringLiteral("text/event-stream"));
    response.stream = [state](std::shared_ptr<StreamWriter> writer) { return relayStream(state, writer); };
    return response;
}

// Why a plain answer (or a stream's error answer), read whole, is not handed
// on: the client left, the engine broke off, it is too large or refused.
std::optional<HttpResponse> plainFailure(Sending &sending, bool fits, const QString &contentType)
{
    QPointer<EngineReply> reply = sending.reply;
    if (!fits)
        return sending.failed(ApiError(502, sending.engine.name + QStringLiteral(": Die Antwort ist größer als 64 MiB.")));
    if (noHttpAnswer(reply) || reply->transportFailed())
        return sending.unreachable(reply->errorString());
    if (const std::optional<QString> refusal = sending.refusal(reply->status(), contentType))
        return sending.failed(ApiError(502, *refusal));
    return std::nullopt;
}

// The engine request and its answer, plain or streamed. A plain answer (or a
// stream's error answer) is read whole within the limit; what the log keeps
// of a large one is read off the main thread.
QCoro::Task<HttpResponse> answerOf(Sending sending, SendRequest request, SendLimits limits)
{
    const std::optional<EngineRequest> outgoing = outgoingRequest(sending.engine, request, limits);
    if (!outgoing)
        co_return sending.failed(ApiError(500, QStringLiteral("Ungueltige Adresse fuer ") + sending.engine.name
                                                   + QStringLiteral(": ") + sending.engine.apiBase + request.path));
    sending.start.start();
    sending.reply = startEngineRequest(*outgoing);
    sending.watchClient(request.presence);
    if (request.stream) {
        EngineReplyEvent head{sending.reply, true};  // a named awaiter ("Named awaits", docs/decisions/runtime.md)
        co_await head;
        const bool endAwaited = awaitsEndOfNonHttp(sending);
        if (endAwaited) {  // head without status: not HTTP
            EngineReplyEvent event{sending.reply, false};
            co_await event;
        }
        if (std::optional<HttpResponse> streamed = streamedAnswer(sending, request, limits, endAwaited))
            co_return std::move(*streamed);
        // An error answer is read as a plain, bounded body below.
    }
    QByteArray body;
    auto readingBody = readBoundedBody(sending.reply, limits.maxPlainBody, &body);
    const bool fits = co_await std::move(readingBody);
    sending.watch.reset();
    if (sending.clientLeft)
        co_return sending.abandoned();
    QPointer<EngineReply> reply = sending.reply;
    if (!reply)
        co_return sending.unreachable(QStringLiteral("Verbindung verloren"));
    // The reply goes once this answer is made (still in the reply's own call, as a rule).
    const auto releasing = qScopeGuard([reply] {
        if (reply)
            reply->release();
    });
    const double total = seconds(sending.start);
    const QString fallbackType = request.stream ? QStringLiteral("text/event-stream") : QStringLiteral("application/json");
    const QString contentType = contentTypeOf(reply, fallbackType);
    if (std::optional<HttpResponse> failure = plainFailure(sending, fits, contentType))
        co_return std::move(*failure);
    const int status = reply->status();
    const bool capture = request.captureAnswer && status < 400;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    Soon<PlainReading> readingTask = Offload::ifLarge(body, [body, capture, status] {
        return readPlainAnswer(body, capture, status >= 400);
    });
    PlainReading reading = co_await std::move(readingTask);
    reading.speed.total = total;
    std::optional<QString> error;
    if (reading.error)
        error = sending.engine.name + QStringLiteral(": ") + *reading.error;
    sending.finish(status, reading.speed.summary(), reading.answer, error);
    co_return plainAnswer(status, contentType, body);
}

// The built-in engine is started first when it has to run.
QCoro::Task<HttpResponse> answerOnceRunning(Sending sending, SendRequest request, SendLimits limits)
{
    std::optional<ApiError> notStarted;
    try {
        co_await sending.engine.ensureRunning();
    } catch (const ApiError &error) {
        notStarted = error;
    }
    if (notStarted)
        co_return sending.failed(*notStarted);
    auto answering = answerOf(std::move(sending), std::move(request), limits);
    co_return co_await std::move(answering);
}

}  // namespace

std::optional<QString> answerTextOf(const QByteArray &body) { return ApiTraffic::answerText(body); }

QCoro::Task<HttpResponse> send(EngineCall engine, SendRequest request, OnFinish onFinish, SendLimits limits)
{
    Sending sending{std::move(engine), FinishOnce{std::move(onFinish)}};
    if (sending.engine.ensureRunning)
        return answerOnceRunning(std::move(sending), std::move(request), limits);
    return answerOf(std::move(sending), std::move(request), limits);
}

}  // namespace TextGateway
