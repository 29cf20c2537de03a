#include "core/api/media/MusicRoute.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/api/media/SpeechRoute.h"
#include "core/config/Role.h"
#include "core/engines/text/PromptWriter.h"
#include "core/gateway/ApiStore.h"
#include "core/service/JobStore.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace MusicRoute {

using json = nlohmann::ordered_json;

namespace {

const QString kind = QStringLiteral("Musik generieren");
constexpr qsizetype maxCaptionHeader = 2048;

ApiError badRequest(const QString &message) { return ApiError(400, message); }

}  // namespace

QString asciiHeaderValue(const QString &text)
{
    QString kept;
    kept.reserve(std::min(text.size(), maxCaptionHeader));
    for (const QChar c : text) {
        if (kept.size() == maxCaptionHeader)
            break;
        if (c.unicode() >= 32 && c.unicode() < 127)
            kept.append(c);
    }
    return kept;
}

namespace {

QCoro::Task<HttpResponse> musicSteps(HttpRequest request, QString client, QPointer<JobStore> store,
                                     RequestContext context, MediaDispatch::Walk walk)
{
    const std::shared_ptr<const json> parsed = co_await objectBodyFor(request.body, store);
    const json &body = *parsed;

    const QString description = stringMember(body, body.contains("prompt") ? "prompt" : "caption").value_or(QString()).trimmed();
    if (description.isEmpty())
        throw badRequest(QStringLiteral("\"prompt\" (Stilbeschreibung) fehlt oder ist leer."));

    const Roles::Resolution resolution = Roles::resolve(stringMember(body, "model"), Occasion::music);
    if (resolution.kind == Roles::Resolution::mismatch)
        throw roleTaskMismatch(resolution.value, Occasion::music);
    Role role = resolution.kind == Roles::Resolution::role ? resolution.value : Roles::defaultRole(Occasion::music);

    MediaDispatch::Outcome walked
        = co_await MediaDispatch::routeAlongFallbacks(request, role, client, store, kind, context, std::move(walk));
    if (walked.answer)
        co_return std::move(*walked.answer);
    role = walked.role;

    const QString lyrics = stringMember(body, "lyrics").value_or(QString());

    std::optional<double> duration = role.duration;
    if (const auto d = body.find("duration"); d != body.end() && d->is_number())
        duration = d->get<double>();
    if (duration && !(*duration >= 1 && *duration <= 360))
        throw badRequest(QStringLiteral("\"duration\" muss zwischen 1 und 360 Sekunden liegen."));
    const double seconds = duration.value_or(60);

    std::optional<qint64> steps = integerMember(body, "steps");
    if (!steps)
        steps = role.steps;
    if (steps && (*steps < 1 || *steps > 30))
        throw badRequest(QStringLiteral("\"steps\" muss zwischen 1 und 30 liegen."));

    const std::optional<QString> format = audioFormat(body, role.format);
    if (!format)
        throw audioFormatRefused();

    const SeedReading seed = jsonSeed(body, "seed");
    if (seed.outOfRange)
        throw seedOutOfRange();

    bool enhance = role.enhance.value_or(true);
    if (const auto e = body.find("enhance"); e != body.end() && e->is_boolean())
        enhance = e->get<bool>();

    const QString caption = co_await PromptWriter::musicCaption(description, lyrics, enhance);
    if (!store)
        throw ApiError::serviceEnding();

    QString detail = role.name + QStringLiteral(" \u00b7 ") + QString::number(qint64(seconds)) + QStringLiteral(" s \u00b7 ")
                     + (lyrics.isEmpty() ? QStringLiteral("instrumental") : QStringLiteral("mit Gesang"));
    if (caption != description)
        detail += QStringLiteral(" \u00b7 übertragen");
    const QUuid entry = ApiStore::logRequest(store, client, kind, detail, 0, context);

    if (store->queuedCount() >= JobStore::maxQueued) {
        store->requestLog().finishRequest(entry, 503);
        throw ApiError(503, QStringLiteral("Die Warteschlange ist voll (%1).").arg(JobStore::maxQueued));
    }

    Job job;
    job.number = store->nextNumber();
    job.receivedAt = QDateTime::currentDateTimeUtc();
    job.kind = Job::Kind::music;
    job.state = Job::State::queued();
    job.prompt = caption;
    if (caption != description)
        job.idea = description;
    job.steps = steps.value_or(30);
    job.seed = seed.seed ? *seed.seed : quint64(QRandomGenerator::global()->bounded(quint32(1u) << 31));
    job.client = client;
    job.lyrics = lyrics;
    job.requestedSeconds = seconds;
    job.format = *format;
    job.role = role.name;
    job.model = role.model;
    job.engine = JobStore::builtinEngineID(role.model).value_or(role.resolvedEngine().id);
    const QUuid id = store->enqueue(std::move(job), VersionOrigin{}, context.ticket);
    // The answer, a failed job's too, names the caption and the notice.
    const QList<QPair<QString, QString>> headers{
        {QStringLiteral("X-Tessro-Notice"), QStringLiteral("Generated with MiniMax-Music3")},
        {QStringLiteral("X-Tessro-Caption"), asciiHeaderValue(caption)}};
    auto waiting = SpeechRoute::awaitJobAnswer(id, entry, store);
    try {
        HttpResponse answer = co_await std::move(waiting);
        for (const auto &[name, value] : headers)
            answer.setHeader(name, value);
        co_return answer;
    } catch (ApiError &error) {
        for (const auto &[name, value] : headers)
            error.withHeader(name, value);
        throw;
    }
}

}  // namespace

QCoro::Task<HttpResponse> runMusicRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                        RequestContext context, MediaDispatch::Walk walk)
{
    return musicSteps(std::move(request), std::move(client), store, std::move(context), std::move(walk));
}

}  // namespace MusicRoute
