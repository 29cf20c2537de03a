#include "core/api/tickets/AsyncJobs.h"
#include "core/platform/JsonForms.h"
#include "core/platform/Offload.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/RouteHelpers.h"
#include "core/net/ClientPresence.h"
#include "core/service/LogEntry.h"

#include <QCoroTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using json = nlohmann::ordered_json;

namespace {

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

std::optional<QUuid> parseTicketID(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

HttpResponse jsonAnswer(const json &body, int status)
{
    return HttpResponse::json(QByteArray::fromStdString(body.dump()), status);
}

} // namespace

AsyncJobs::AsyncJobs(TicketQueue *queue, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
{
    schedule = [this](double seconds, std::function<void()> callback) {
        QTimer::singleShot(std::chrono::milliseconds(qint64(seconds * 1000.0)), Qt::PreciseTimer, this,
                           std::move(callback));
    };
}

namespace {

bool isMultipart(const HttpRequest &request)
{
    return request.header("content-type").toLower().startsWith(QLatin1String("multipart/"));
}

// Whether a JSON body says "async": true.
bool asksForAsync(const QByteArray &body)
{
    const json object = JsonForms::parseOrDiscarded(body);
    if (!object.is_object())
        return false;
    const auto it = object.find("async");
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The body without "async" and with "stream": false; nullopt when it stays as it is.
std::optional<QByteArray> bodyWithoutAsyncFlag(const QByteArray &bytes)
{
    if (JsonForms::nestedDeeperThan(bytes, JsonForms::maxNesting))
        return std::nullopt;  // too deep to write back safely: the route judges the body as sent
    json body = JsonForms::parseOrDiscarded(bytes);
    if (!body.is_object())
        return std::nullopt;
    const bool hasAsync = body.contains("async");
    const auto stream = body.find("stream");
    const bool streams = stream != body.end() && !(stream->is_boolean() && !stream->get<bool>());
    if (!hasAsync && !streams)
        return std::nullopt;
    body.erase("async");
    if (streams)
        body["stream"] = false;
    return QByteArray::fromStdString(body.dump());
}

} // namespace

QCoro::Task<bool> AsyncJobs::wantsAsync(HttpRequest request)
{
    if (request.header("prefer").toLower().contains(QLatin1String("respond-async")))
        co_return true;
    if (isMultipart(request))
        co_return false;
    const QByteArray body = request.body;
    // Only a body that spells "async" (or escapes letters with \u) can hold
    // the member: most bodies are never parsed here. A body under
    // Offload::largeBytes is searched here first, which costs less than
    // estimating its tree; a large body is searched on a worker thread too:
    // two searches of 64 MiB hold the loop for tens of milliseconds.
    const auto spells = [](const QByteArray &bytes) { return bytes.contains("async") || bytes.contains("\\u"); };
    const bool searched = body.size() < Offload::largeBytes;
    if (searched && !spells(body))
        co_return false;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto reading = Offload::onWorkerIf(Offload::isLarge(body), [body, searched, spells] {
        return (searched || spells(body)) && asksForAsync(body);
    });
    co_return co_await std::move(reading);
}

QCoro::Task<HttpRequest> AsyncJobs::withoutAsyncFlag(HttpRequest request)
{
    if (isMultipart(request))
        co_return request;
    const QByteArray body = request.body;
    auto rewriting = Offload::ifLarge(body, [body] { return bodyWithoutAsyncFlag(body); });
    const std::optional<QByteArray> rewritten = co_await std::move(rewriting);
    if (rewritten)
        request.body = *rewritten;
    co_return request;
}

void AsyncJobs::sweep()
{
    const QDateTime now = clock();
    const QDateTime cutoff = now.addSecs(-keepSeconds);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const QDateTime finished = it->finished.value_or(now);
        if (finished > cutoff)
            ++it;
        else
            it = m_entries.erase(it);  // the stored answer goes with it
    }
    // At most 500 finished tickets stay, the newest by creation; tickets
    // still at work never count and are never dropped here.
    QList<const Entry *> finished;
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.finished)
            finished.append(&entry);
    if (finished.size() <= maxFinished)
        return;
    std::stable_sort(finished.begin(), finished.end(),
                     [](const Entry *a, const Entry *b) { return a->created < b->created; });
    const qsizetype excess = finished.size() - maxFinished;
    QList<QUuid> drop;
    for (qsizetype i = 0; i < excess && i < finished.size(); ++i)
        drop.append(finished.at(i)->id);
    for (const QUuid &id : drop)
        m_entries.remove(id);
}

QCoro::Task<HttpResponse> AsyncJobs::start(HttpRequest request, QString task, QString client,
                                                 RequestContext context, Run run, QString base)
{
    sweep();
    Entry entry;
    entry.id = QUuid::createUuid();
    entry.client = client;
    entry.task = task;
    entry.created = clock();
    entry.cancel = std::make_shared<RequestCancel>();
    const QUuid id = entry.id;
    m_entries.insert(id, entry);

    context.ticket = id;
    context.noteRelay = [self = QPointer<AsyncJobs>(this), id](const QString &engine,
                                                               const std::optional<json> &remote) {
        if (self)
            self->noteRelay(id, engine, remote);
    };
    context.cancel = entry.cancel;
    ++m_running;
    // Runs on its own; the frame lives until the run returns.
    runInBackground(QPointer<AsyncJobs>(this), id, request, context, std::move(run));

    QPointer<AsyncJobs> self(this);
    if (startGraceMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(startGraceMs));
    if (!self)
        throw ApiError::serviceEnding();
    HttpResponse answer = jsonAnswer(self->jobObject(id, base).value_or(json::object()), 202);
    answer.setHeader(QStringLiteral("Location"), QStringLiteral("/jobs/") + idText(id));
    co_return answer;
}

QCoro::Task<void> AsyncJobs::runInBackground(QPointer<AsyncJobs> self, QUuid ticket, HttpRequest request,
                                             RequestContext context, Run run)
{
    // The body and what is made of it stay in memory until the run ends:
    // its share of the server's body budget stays taken as long (taken here,
    // before the 202 lets the connection give its own hold back).
    const std::shared_ptr<void> bodyShare = request.presence ? request.presence->bodyShare() : nullptr;
    HttpRequest deferred = co_await withoutAsyncFlag(std::move(request));
    QCoro::Task<HttpResponse> running = run(std::move(deferred), std::move(context));
    HttpResponse answer = co_await std::move(running);
    if (self)
        self->finish(ticket, std::move(answer));
}

void AsyncJobs::finish(const QUuid &ticket, HttpResponse answer)
{
    --m_running;
    if (answer.stream) {
        // Nobody would ever read a stored stream: keep a clear error instead.
        answer = ApiError(500, QStringLiteral("Die Antwort kam als Datenstrom und laesst sich im Hintergrund nicht speichern."))
                     .response();
    }
    auto it = m_entries.find(ticket);
    if (it != m_entries.end()) {
        it->finished = clock();
        it->answered = true;
        // A cancelled ticket's answer is dropped: nobody can fetch it.
        if (!it->cancelled)
            it->response = std::move(answer);
        it->cancel.reset();
        // The ticket, with its answer, goes once it has been kept for an hour,
        // even when no new ticket comes to sweep it away.
        if (schedule) {
            QPointer<AsyncJobs> self(this);
            schedule(double(keepSeconds) + 1.0, [self] {
                if (self)
                    self->sweep();
            });
        }
    }
    if (m_queue)
        m_queue->removeTicket(ticket);
    Q_EMIT ticketEnded(ticket);
}

void AsyncJobs::noteRelay(const QUuid &ticket, const QString &engine, const std::optional<json> &remote)
{
    auto it = m_entries.find(ticket);
    if (it == m_entries.end())
        return;
    it->engine = engine;
    it->remote = remote;
}

QString AsyncJobs::errorText(const HttpResponse &answer)
{
    const json body = JsonForms::parseOrDiscarded(answer.body);
    if (body.is_object()) {
        const auto error = body.find("error");
        if (error != body.end() && error->is_object()) {
            const auto message = error->find("message");
            if (message != error->end() && message->is_string())
                return QString::fromStdString(message->get<std::string>());
        }
    }
    return QStringLiteral("Fehler ") + QString::number(answer.status);
}

std::optional<json> AsyncJobs::jobObject(const QUuid &ticket, const QString &base) const
{
    const auto it = m_entries.constFind(ticket);
    if (it == m_entries.constEnd())
        return std::nullopt;
    const Entry &entry = *it;
    const std::string id = idText(entry.id).toStdString();
    const std::string poll = (base + QStringLiteral("/jobs/")).toStdString() + id;
    json object = json::object();
    object["id"] = id;
    object["object"] = "job";
    object["task"] = entry.task.toStdString();
    object["created"] = entry.created.toSecsSinceEpoch();
    object["poll"] = poll;
    if (entry.engine)
        object["engine"] = entry.engine->toStdString();

    if (entry.cancelled) {
        object["status"] = "cancelled";
        return object;
    }
    if (entry.response) {
        const bool failed = entry.response->status >= 400;
        object["status"] = failed ? "failed" : "finished";
        object["result"] = poll + "/result";
        if (entry.finished)
            object["finished"] = entry.finished->toSecsSinceEpoch();
        else
            object["finished"] = nullptr;
        if (failed)
            object["error"] = errorText(*entry.response).toStdString();
        return object;
    }
    if (entry.remote && entry.remote->is_object()) {
        for (const char *key : {"status", "position", "ahead", "estimated_seconds", "progress"}) {
            const auto value = entry.remote->find(key);
            if (value != entry.remote->end())
                object[key] = *value;
        }
        // The other Tessro's job has ended, this ticket's run has not: its
        // answer is still on its way here (fetched, stored, perhaps tried
        // elsewhere), so the ticket runs until the run returns, as its
        // result route says.
        if (const auto status = object.find("status");
            status != object.end() && (!status->is_string() || isEndedJobStatus(status->get_ref<const std::string &>())))
            object["status"] = "running";
        return object;
    }
    const TicketQueue::Report report = m_queue ? m_queue->ticketJobs(entry.id) : TicketQueue::Report();
    if (report.state == TicketQueue::Report::Unknown) {
        object["status"] = "running";
        object["ahead"] = 0;
        object["position"] = 1;
        return object;
    }
    object["status"] = report.state == TicketQueue::Report::Running ? "running" : "queued";
    object["ahead"] = report.ahead;
    object["position"] = report.ahead + 1;
    if (report.estimate && std::isfinite(*report.estimate))
        object["estimated_seconds"] = qint64(std::ceil(*report.estimate));
    if (report.step && report.total)
        object["progress"] = json{{"step", *report.step}, {"of", *report.total}};
    return object;
}

QCoro::Task<HttpResponse> AsyncJobs::handle(HttpRequest request, QString client, QString base)
{
    const QStringList pieces = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() <= 1) {
        if (request.method != QLatin1String("GET"))
            throw ApiError(405, QStringLiteral("Nur GET."));
        QList<const Entry *> mine;
        for (const Entry &entry : std::as_const(m_entries))
            if (entry.client == client)
                mine.append(&entry);
        std::stable_sort(mine.begin(), mine.end(),
                         [](const Entry *a, const Entry *b) { return a->created > b->created; });
        json data = json::array();
        for (const Entry *entry : mine)
            data.push_back(*jobObject(entry->id, base));
        co_return jsonAnswer(json{{"object", "list"}, {"data", std::move(data)}}, 200);
    }

    const std::optional<QUuid> id = parseTicketID(pieces.at(1));
    const auto it = id ? m_entries.constFind(*id) : m_entries.constEnd();
    if (it == m_entries.constEnd() || it->client != client)
        throw ApiError(404, QStringLiteral("Auftrag unbekannt \u2013 oder \u00e4lter als eine Stunde."));

    if (request.method == QLatin1String("GET") && pieces.size() == 2)
        co_return jsonAnswer(*jobObject(*id, base), 200);
    if (request.method == QLatin1String("GET") && pieces.size() == 3 && pieces.at(2) == QLatin1String("result")) {
        if (it->cancelled)
            throw ApiError(410, ApiError::cancelled().message());
        if (it->response) {
            HttpResponse stored = *it->response;  // a copy: the ticket keeps its answer
            co_return stored;
        }
        co_return jsonAnswer(*jobObject(*id, base), 202);
    }
    if (request.method == QLatin1String("DELETE") && pieces.size() == 2)
        co_return co_await cancel(*id, base);
    throw ApiError(404, QStringLiteral("Unbekannte Adresse: ") + request.method.left(16) + QLatin1Char(' ')
            + capLogText(request.path, LogCaps::path));
}

QCoro::Task<HttpResponse> AsyncJobs::cancel(QUuid ticket, QString base)
{
    auto it = m_entries.find(ticket);
    if (it == m_entries.end())
        throw ApiError(404, QStringLiteral("Auftrag unbekannt."));
    // Once its run has returned a ticket is done, cancelled or not: a
    // cancelled ticket's answer is dropped, but it did arrive.
    if (it->answered)
        throw ApiError(409, QStringLiteral("Der Auftrag ist schon fertig."));
    if (m_queue && m_queue->ticketJobs(ticket).state == TicketQueue::Report::Running)
        throw ApiError(409, QStringLiteral("Der Auftrag l\u00e4uft schon und l\u00e4sst sich nicht mehr abbrechen."));

    // Cancelled at once: queued jobs are withdrawn, a waiting text request
    // leaves its queue, and work that is under way (a text request at its
    // engine) is told to let go, which closes its engine connection. The run
    // still returns later; its answer is then dropped.
    it->cancelled = true;
    it->response.reset();
    const std::shared_ptr<RequestCancel> token = it->cancel;
    if (m_queue) {
        for (const QUuid &job : m_queue->ticketJobIDs(ticket))
            m_queue->cancelJob(job);
        m_queue->cancelTextWaiter(ticket);
    }
    if (token)
        token->cancel();
    co_return jsonAnswer(*jobObject(ticket, base), 200);
}
