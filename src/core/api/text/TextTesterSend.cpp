// Sending one request: preparation by the text gateway, the request log, a
// text slot at priority 100, the post to the engine and the streamed answer.
#include "core/api/text/TextTester.h"
#include "core/platform/LocaleTexts.h"

#include "core/api/text/TextGateway.h"
#include "core/api/text/TextGatewaySend.h"
#include "core/config/Engine.h"
#include "core/net/ApiText.h"
#include "core/net/EngineReply.h"
#include "core/platform/JsonForms.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"
#include "core/service/JobStoreClock.h"

namespace {

constexpr qint64 maxErrorBody = 64 * 1024;             // of an engine's error answer
constexpr qint64 maxPlainAnswer = 64LL * 1024 * 1024;  // of a whole JSON answer
constexpr qsizetype maxLine = 16 * 1024 * 1024;        // a longer stream line is dropped

// Only where the service's pieces went while a request ran: the application quits.
const QString gone = QStringLiteral("Der Dienst wird beendet.");

// Deletes the engine reply from the event loop, never inside one of its own signals.
struct LaterDelete {
    void operator()(EngineReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

bool isJSONType(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type == "application/json" || type.endsWith("+json");
}

// The reasoning text of a delta or message: "reasoning_content" when the key
// is there (whatever it holds), else "reasoning".
std::optional<QString> reasoningOf(const nlohmann::ordered_json &object)
{
    auto it = object.find("reasoning_content");
    if (it == object.end())
        it = object.find("reasoning");
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> stringMember(const nlohmann::ordered_json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The first choice's member `key` ("delta" or "message") when it is an object.
const nlohmann::ordered_json *firstChoice(const nlohmann::ordered_json &object, const char *key)
{
    auto choices = object.find("choices");
    if (choices == object.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
        return nullptr;
    auto inner = choices->front().find(key);
    if (inner == choices->front().end() || !inner->is_object())
        return nullptr;
    return &*inner;
}

} // namespace

// One request from send to its end. The tester and the request's task share
// it; whichever ends the request first does the end steps, once.
struct TextTester::Run {
    QPointer<TextTester> tester;
    QUuid id;
    QDateTime startedAt;
    QPointer<JobStore> store;
    QPointer<RequestLog> log;
    QPointer<TextSlots> textSlots;
    LocalEngines *engines = nullptr;
    std::optional<QUuid> logEntry;
    std::optional<TextSlotLease> lease;
    QUuid waiterID = QUuid::createUuid();
    bool waiting = false;
    std::unique_ptr<EngineReply, LaterDelete> reply;
    // The request's id counts as relayed until the run ends (TextSlots::noteRelaying).
    std::shared_ptr<void> relaying;
    bool cancelled = false;
    bool ended = false;

    // The task goes on only while the tester is there and the request open.
    bool open() const { return tester && !ended; }
};

TextTester::~TextTester()
{
    // A request still running ends as cancelled, with what has arrived:
    // its slot goes back, its log line is finished and its record saved.
    if (m_run && !m_run->ended) {
        const std::shared_ptr<Run> run = m_run;
        run->cancelled = true;
        if (run->waiting && run->textSlots)
            run->textSlots->endTextWait(run->waiterID, TextSlot::cancelled);
        endCancelled(*run);
    }
}

QByteArray TextTester::chatBody(const TextRequest &record, const json &messages)
{
    json body = json::object();
    body["model"] = record.role.toStdString();
    body["messages"] = messages;
    body["stream"] = true;
    body["stream_options"] = {{"include_usage", true}};
    if (!record.thinking)
        body["reasoning_effort"] = "none";
    return QByteArray::fromStdString(body.dump(-1, ' ', false, json::error_handler_t::replace));
}

TextTester::Delta TextTester::parseStreamDelta(QByteArrayView line)
{
    if (!line.startsWith("data:"))
        return {};
    QByteArrayView data = line.sliced(5);
    while (!data.isEmpty() && (data.front() == ' ' || data.front() == '\t'))
        data = data.sliced(1);
    while (!data.isEmpty() && (data.back() == ' ' || data.back() == '\t'))
        data.chop(1);
    if (data == "[DONE]")
        return {};
    const auto doc = JsonForms::parse(data);
    if (!doc || !doc->is_object())
        return {};
    const json *delta = firstChoice(*doc, "delta");
    if (!delta)
        return {};
    return {stringMember(*delta, "content"), reasoningOf(*delta)};
}

QString TextTester::serverErrorText(int status, const QString &body)
{
    return QStringLiteral("Engine (") + QString::number(status) + QStringLiteral("): ") + ApiText::shortened(body, 300);
}

void TextTester::send(TextRequest record, json messages, const std::optional<QString> &engine,
                      const std::optional<QString> &model)
{
    std::optional<TextGateway::Target> target;
    if (engine && model)
        if (const auto found = Engine::find(*engine))
            target = TextGateway::Target{*found, *model};

    assignOrderFolder(record);
    // An order whose prompt cannot be written whole is not sent: it fails
    // naming the disk.
    if (const std::optional<QString> problem = savePrompt(record, m_sentAttachments.value(record.id))) {
        record.state = TextRequest::State::failed;
        record.error = *problem;
        const QUuid id = record.id;
        setLive([&] {
            m_answer.clear();
            m_reasoning.clear();
            m_error = *problem;
            m_status.reset();
        });
        m_history.append(std::move(record));
        emit changed();
        setSelection({id});
        saveHistory();
        return;
    }

    auto run = std::make_shared<Run>();
    run->tester = this;
    run->id = record.id;
    run->store = m_store;
    run->log = m_requestLog;
    run->textSlots = m_textSlots;
    run->engines = m_engines;
    setLive([&] {
        m_answer.clear();
        m_reasoning.clear();
        m_error.reset();
        m_status = waitingStatus();
        m_isRunning = true;
        m_currentID = record.id;
    });
    run->startedAt = now();
    const QByteArray body = chatBody(record, messages);
    m_history.append(std::move(record));
    emit changed();
    setSelection({run->id});
    m_run = run;
    [[maybe_unused]] auto task = runRequest(run, body, std::move(target));
}

void TextTester::cancel()
{
    if (!m_run || m_run->ended)
        return;
    const std::shared_ptr<Run> run = m_run;
    run->cancelled = true;
    if (run->waiting && run->textSlots)
        run->textSlots->endTextWait(run->waiterID, TextSlot::cancelled);
    if (run->reply)
        run->reply->abort();
}

void TextTester::endRun(Run &run, std::optional<int> logStatus, const std::optional<QString> &note)
{
    if (run.ended)
        return;
    run.ended = true;
    run.relaying.reset();
    if (run.reply) {
        if (!run.reply->isFinished())
            run.reply->abort();
        run.reply.reset();
    }
    if (run.lease)
        run.lease->release();
    if (logStatus && run.logEntry && run.log)
        run.log->finishRequest(*run.logEntry, *logStatus, note);
    setLive([&] { m_isRunning = false; });
    completeRequest(run.id, run.startedAt);
    if (m_run.get() == &run)
        m_run.reset();
}

void TextTester::endCancelled(Run &run)
{
    setLive([&] { m_status = QStringLiteral("abgebrochen"); });
    updateRecord(run.id, [](TextRequest &record) { record.state = TextRequest::State::cancelled; });
    endRun(run, 499);
}

void TextTester::endFailed(Run &run, const QString &error, std::optional<int> logStatus)
{
    setLive([&] {
        m_error = error;
        m_status.reset();
    });
    endRun(run, logStatus);
}

QCoro::Task<bool> TextTester::awaitReply(std::shared_ptr<Run> run, EngineReply *reply, bool head)
{
    EngineReplyEvent change{QPointer<EngineReply>(reply), head};
    co_await change;
    if (!run->open())
        co_return false;
    if (run->cancelled) {
        endCancelled(*run);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TextTester::readBody(std::shared_ptr<Run> run, EngineReply *reply, qint64 limit, QByteArray *bytes)
{
    while (true) {
        *bytes += reply->readAll();
        if (bytes->size() > limit || reply->isFinished())
            co_return true;
        // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
        QCoro::Task<bool> step = awaitReply(run, reply);
        if (!co_await std::move(step))
            co_return false;
    }
}

QCoro::Task<std::optional<TextGateway::Prepared>> TextTester::prepareRun(std::shared_ptr<Run> run, QByteArray body,
                                                                         std::optional<TextGateway::Target> target)
{
    TextGateway::Prepared prepared;
    std::optional<QString> refusal;
    try {
        prepared = co_await TextGateway::prepareAsync(std::move(body), Occasion::text, std::move(target));
    } catch (const TextGateway::GatewayError &error) {
        refusal = error.errorDescription();
    } catch (const std::exception &error) {
        refusal = QString::fromUtf8(error.what());
    }
    if (!run->open())
        co_return std::nullopt;
    if (run->cancelled) {
        endCancelled(*run);
        co_return std::nullopt;
    }
    if (refusal) {
        endFailed(*run, *refusal, std::nullopt);  // no log entry, no slot
        co_return std::nullopt;
    }
    updateRecord(run->id, [&](TextRequest &record) {
        record.model = prepared.model;
        record.engine = prepared.engine.id;
    });
    if (const std::optional<QString> noModel = TextGateway::noModelRefusal(prepared)) {
        endFailed(*run, *noModel, std::nullopt);  // said as the API says it; nothing sent
        co_return std::nullopt;
    }
    if (!run->store || !run->log || !run->textSlots) {
        endFailed(*run, gone, std::nullopt);
        co_return std::nullopt;
    }
    co_return prepared;
}

QCoro::Task<bool> TextTester::takeSlot(std::shared_ptr<Run> run, const TextGateway::Prepared &prepared)
{
    QStringList detail{prepared.role, prepared.engine.name + QStringLiteral(": ") + prepared.model};
    detail += prepared.notes;
    run->logEntry = run->log->logRequest(QStringLiteral("Tessro"),
                                           prepared.hasImage ? QStringLiteral("Bild erkennen")
                                                             : QStringLiteral("Text generieren"),
                                           detail.join(QStringLiteral(" · ")), 0);
    run->waiting = true;
    const TextSlot slot =
        co_await run->textSlots->acquireTextSlot(100, std::nullopt, std::nullopt, std::nullopt, std::nullopt, run->waiterID);
    run->waiting = false;
    if (slot == TextSlot::granted && run->store && run->textSlots)
        run->lease.emplace(run->textSlots.data(), 100, std::nullopt);
    if (!run->open())
        co_return false;  // the lease goes back with the run
    if (run->cancelled) {
        endCancelled(*run);
        co_return false;
    }
    if (slot != TextSlot::granted || !run->store) {
        endFailed(*run, gone, 502);
        co_return false;
    }
    // Granted: its line in the request log leaves "wartet" as the page starts to say "antwortet".
    if (run->log && run->logEntry)
        run->log->markRequestStarted(*run->logEntry);
    co_return true;
}

QCoro::Task<std::optional<QUrl>> TextTester::readyEngine(std::shared_ptr<Run> run, const TextGateway::Prepared &prepared,
                                                         TextGateway::EngineCall call)
{
    setLive([&] { m_status = prepared.engine.name + QStringLiteral(" · ") + prepared.model + QStringLiteral(" antwortet …"); });
    if (prepared.engine.kind == EngineKind::tessroText && call.ensureRunning) {
        setLive([&] { m_status = QStringLiteral("Tessro Text startet …"); });
        try {
            co_await call.ensureRunning();
        } catch (const std::exception &) {
            // An engine that did not start shows up as the request's error.
        }
        if (!run->open())
            co_return std::nullopt;
        if (run->cancelled) {
            endCancelled(*run);
            co_return std::nullopt;
        }
    }
    const QUrl url(call.apiBase + QStringLiteral("chat/completions"), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        endFailed(*run, QStringLiteral("Die Adresse der Engine ist ungültig."), 502);
        co_return std::nullopt;
    }
    co_return url;
}

QCoro::Task<bool> TextTester::readErrorAnswer(std::shared_ptr<Run> run, EngineReply *reply)
{
    // Its first 64 KiB name the failure.
    QByteArray bytes;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    QCoro::Task<bool> step = readBody(run, reply, maxErrorBody, &bytes);
    if (!co_await std::move(step))
        co_return false;
    bytes.truncate(maxErrorBody);
    QString text = QString::fromUtf8(bytes);
    text.remove(u'\r');
    text.remove(u'\n');
    endFailed(*run, serverErrorText(reply->status(), text), 502);
    co_return false;
}

QCoro::Task<bool> TextTester::readWholeAnswer(std::shared_ptr<Run> run, EngineReply *reply, TextGateway::TextSpeed *speed)
{
    QByteArray bytes;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    QCoro::Task<bool> step = readBody(run, reply, maxPlainAnswer, &bytes);
    if (!co_await std::move(step))
        co_return false;
    if (bytes.size() > maxPlainAnswer) {
        endFailed(*run, QStringLiteral("Die Antwort der Engine ist zu groß (über 64 MiB)."), 502);
        co_return false;
    }
    if (reply->failed()) {
        endFailed(*run, reply->errorString(), 502);
        co_return false;
    }
    const auto doc = JsonForms::parse(bytes);
    if (!doc || !doc->is_object()) {
        endFailed(*run, QStringLiteral("Die Antwort der Engine ließ sich nicht lesen."), 502);
        co_return false;
    }
    setLive([&] {
        if (const json *message = firstChoice(*doc, "message")) {
            m_answer = stringMember(*message, "content").value_or(QString());
            m_reasoning = reasoningOf(*message).value_or(QString());
        }
    });
    if (auto usage = doc->find("usage"); usage != doc->end())
        TextGateway::readUsage(*usage, *speed);
    co_return true;
}

QCoro::Task<bool> TextTester::readStreamAnswer(std::shared_ptr<Run> run, EngineReply *reply, QDateTime t0,
                                               TextGateway::TextSpeed *speed)
{
    QByteArray pending;
    bool dropping = false;  // inside a line longer than maxLine
    auto takeLine = [this, t0, speed](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        const Delta delta = parseStreamDelta(line);
        if (delta.content)
            m_answer += *delta.content;
        if (delta.reasoning)
            m_reasoning += *delta.reasoning;
        TextGateway::parseStreamChunk(line, double(t0.msecsTo(now())) / 1000.0, *speed);
    };
    while (true) {
        pending += reply->readAll();
        qsizetype start = 0;
        bool grew = false;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            if (run->cancelled)
                break;
            if (!dropping) {
                takeLine(pending.mid(start, end - start));
                grew = true;
            }
            dropping = false;
            start = end + 1;
        }
        pending.remove(0, start);
        if (pending.size() > maxLine) {
            pending.clear();
            dropping = true;
        }
        if (grew)
            emit liveChanged();
        if (run->cancelled) {
            endCancelled(*run);
            co_return false;
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0)
            break;
        // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
        QCoro::Task<bool> step = awaitReply(run, reply);
        if (!co_await std::move(step))
            co_return false;
    }
    if (!pending.isEmpty() && !dropping) {
        takeLine(pending);
        emit liveChanged();
    }
    if (reply->failed()) {
        endFailed(*run, reply->errorString(), 502);
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> TextTester::runRequest(std::shared_ptr<Run> run, QByteArray body,
                                         std::optional<TextGateway::Target> target)
{
    // 1. The gateway prepares the body for its engine (attachments on a worker thread).
    QCoro::Task<std::optional<TextGateway::Prepared>> preparing = prepareRun(run, std::move(body), std::move(target));
    const std::optional<TextGateway::Prepared> prepared = co_await std::move(preparing);
    if (!prepared)
        co_return;

    // 2. The request log and a text slot, at the highest priority.
    QCoro::Task<bool> waiting = takeSlot(run, *prepared);
    if (!co_await std::move(waiting))
        co_return;

    // 3. The engine: the built-in one is started first. The request carries
    // its id behind this Tessro's mark, relayed until the run ends, so that
    // an engine whose way leads back here is known by it.
    Engine engine = prepared->engine;
    engine.requestID = run->id.toString(QUuid::WithoutBraces);
    if (run->textSlots)
        run->relaying = run->textSlots->noteRelaying(engine.requestID);
    const TextGateway::EngineCall call = TextGateway::engineCall(engine, run->store, run->engines);
    QCoro::Task<std::optional<QUrl>> readying = readyEngine(run, *prepared, call);
    const std::optional<QUrl> url = co_await std::move(readying);
    if (!url)
        co_return;

    // 4. The post.
    EngineRequest request;
    request.url = *url;
    request.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    request.headers += call.headers;
    request.body = prepared->body;
    request.inactivityTimeoutMs = m_options.inactivityTimeoutMs;
    TextGateway::TextSpeed speed;
    const QDateTime t0 = now();
    run->reply.reset(m_options.engineClient(request));
    EngineReply *reply = run->reply.get();
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    QCoro::Task<bool> step = awaitReply(run, reply, true);
    if (!co_await std::move(step))
        co_return;
    if (!reply->hasStatus()) {
        // Said as the API says it: not reachable and how to start it, or no engine for text yet.
        const QString text = reply->errorString();
        const ApiError error = TextGateway::unreachable(call, text.isEmpty() ? QStringLiteral("Die Engine hat nicht geantwortet.") : text);
        endFailed(*run, error.message(), error.status());
        co_return;
    }

    // 5. An error answer, a whole JSON answer (an engine that does not
    // stream), or the event stream line by line.
    QCoro::Task<bool> reading = reply->status() != 200 ? readErrorAnswer(run, reply)
                                : isJSONType(reply->header("content-type")) ? readWholeAnswer(run, reply, &speed)
                                                                             : readStreamAnswer(run, reply, t0, &speed);
    if (!co_await std::move(reading))
        co_return;

    // 6. Finished.
    speed.total = double(t0.msecsTo(now())) / 1000.0;
    const std::optional<QString> summary = speed.summary();
    // The window's status line writes its seconds in the window's form.
    const std::optional<QString> shown = speed.summary(LocaleTexts::windowLocale().decimalPoint().front());
    setLive([&] { m_status = prepared->model + (shown ? QStringLiteral(" · ") + *shown : QString()); });
    updateRecord(run->id, [&](TextRequest &record) {
        record.speed = speed;
        record.state = TextRequest::State::finished;
    });
    endRun(*run, 200, summary);
}
