/*
 * Serves music generation through the shared MediaRoute steps, in which MusicSteps keeps each
 * reading in member fields for the later steps. parse fills the description and lyrics, and check
 * refuses an empty description. prepare validates duration, steps, format and seed, then has
 * PromptWriter turn the description into a caption. answer queues one music job and waits for its
 * file through SpeechRoute::awaitJobAnswer, adding the caption header and, for some models, a
 * notice header. runMusicRoute binds a text-engine starter to the store and the local engines and
 * hands a fresh MusicSteps to MediaRoute::run.
 */
#include "core/api/media/MusicRoute.h"
#include "core/api/media/MediaRoute.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/api/media/SpeechRoute.h"
#include "core/config/Role.h"
#include "core/engines/text/PromptWriter.h"
#include "core/gateway/ApiStore.h"
#include "core/platform/Offload.h"
#include "core/service/BuiltinEngines.h"
#include "core/service/JobStore.h"
#include "core/service/LocalEngines.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace MusicRoute {

using json = nlohmann::ordered_json;

namespace {

// Upper bound, counted in UTF-16 units, for the caption header built by asciiHeaderValue; a longer
// caption is cut, not refused.
constexpr qsizetype maxCaptionHeader = 2048;

// Refusals of bad input fields in this file go out as status 400 with the given message.
ApiError badRequest(const QString &message) { return ApiError(400, message); }

// The built-in text engine started for the caption, while the store lives (the local engines outlive it).
QCoro::Task<void> startTextEngine(QPointer<JobStore> store, LocalEngines *engines)
{
    // Does nothing once the store is gone or when no local engines were given, so a caption
    // written after shutdown starts no engine.
    if (store && engines)
        co_await engines->ensureTextEngine();
}

}  // namespace

QString asciiHeaderValue(const QString &text)
{
    QString kept;
    // Reserves no more than the cut length, since at most maxCaptionHeader characters are ever
    // kept.
    kept.reserve(std::min(text.size(), maxCaptionHeader));
    for (const QChar c : text) {
        // The limit is checked before each append, so dropped characters do not count toward it;
        // 3000 printable characters give the first 2048, and "éa" gives "a".
        if (kept.size() == maxCaptionHeader)
            break;
        // The test is made per UTF-16 unit, so both halves of a surrogate pair lie above 126 and a
        // character beyond the basic plane falls out whole.
        if (c.unicode() >= 32 && c.unicode() < 127)
            kept.append(c);
    }
    return kept;
}

namespace {

// The music kind's steps: the fast text role writes an English caption, one
// music job makes the file; the answer names the caption and the notice.
class MusicSteps final : public MediaRoute::JsonSteps {
public:
    // `start` starts the built-in text engine when the caption's text model runs there.
    explicit MusicSteps(PromptWriter::TextEngineStart start)
        : JsonSteps(QStringLiteral("Musik generieren"), Occasion::music), textEngineStart(std::move(start))
    {
    }

    // The base parse runs first so that parsed() holds the JSON tree; the worker lambda captures
    // only that tree and reads no member field, which lets it run off this thread.
    QCoro::Task<void> parse(const HttpRequest &request) override
    {
        co_await JsonSteps::parse(request);
        // A long description or lyrics text is read on a worker thread.
        auto reading = Offload::ifLarge(request.body, [tree = parsed()] {
            const json &body = *tree;
            return std::make_pair(
                stringMember(body, body.contains("prompt") ? "prompt" : "caption").value_or(QString()).trimmed(),
                stringMember(body, "lyrics").value_or(QString()));
        });
        std::tie(description, lyrics) = co_await std::move(reading);
    }

    std::optional<QString> check(const HttpRequest &) override
    {
        const json &body = this->body();
        // Because the description was trimmed in parse, a prompt of only whitespace is refused
        // here.
        if (description.isEmpty())
            throw badRequest(QStringLiteral("\"prompt\" (Stilbeschreibung) fehlt oder ist leer."));
        return stringMember(body, "model");
    }

    QCoro::Task<void> prepare(const HttpRequest &, const Role &role, QPointer<JobStore>) override
    {
        const json &body = this->body();
        std::optional<double> duration = role.duration;
        // A numeric "duration" in the body overrides the role's; a value of any other JSON type is
        // ignored and the role's value stays.
        if (const auto d = body.find("duration"); d != body.end() && d->is_number())
            duration = d->get<double>();
        // The range is checked whatever the source, so a role duration outside 1 to 360 also
        // refuses the request; the negated form refuses NaN as well.
        if (duration && !(*duration >= 1 && *duration <= 360))
            throw badRequest(QStringLiteral("\"duration\" muss zwischen 1 und 360 Sekunden liegen."));
        // With no duration from either the body or the role, the song lasts 60 seconds.
        seconds = duration.value_or(60);
        // The body's "steps" comes first, else the role's; both pass the 1 to 30 check, and an
        // unset value stays nullopt until answer puts in 30.
        steps = integerMember(body, "steps");
        if (!steps)
            steps = role.steps;
        if (steps && (*steps < 1 || *steps > 30))
            throw badRequest(QStringLiteral("\"steps\" muss zwischen 1 und 30 liegen."));
        const std::optional<QString> given = audioFormat(body, role.format);
        if (!given)
            throw audioFormatRefused();
        format = *given;
        seed = jsonSeed(body, "seed");
        // A seed that was given but lies out of range refuses the request; an absent seed leaves
        // seed.seed empty for answer to draw.
        if (seed.outOfRange)
            throw seedOutOfRange();
        // Caption enhancement is on by default; a boolean "enhance" in the body overrides the
        // role's setting.
        bool enhance = role.enhance.value_or(true);
        if (const auto e = body.find("enhance"); e != body.end() && e->is_boolean())
            enhance = e->get<bool>();
        // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
        const PromptWriter::Asking asking{via, requestID};
        // The caption may differ from the description; detail and answer compare the two to tell
        // whether the text was rewritten.
        auto writing = PromptWriter::musicCaption(description, lyrics, enhance, textEngineStart, asking);
        caption = co_await std::move(writing);
    }

    QString detail(const Role &role) const override
    {
        QString text = role.name + QStringLiteral(" \u00b7 ") + QString::number(qint64(seconds)) + QStringLiteral(" s \u00b7 ")
                       + (lyrics.isEmpty() ? QStringLiteral("instrumental") : QStringLiteral("mit Gesang"));
        // The marker is added only for a rewritten caption. For example, role "song", 45.7 s and
        // lyrics present give "song · 45 s · mit Gesang", because qint64 truncates the seconds.
        if (caption != description)
            text += QStringLiteral(" \u00b7 übertragen");
        return text;
    }

    QCoro::Task<HttpResponse> answer(MediaRoute::Served served) override
    {
        Job job;
        job.receivedAt = QDateTime::currentDateTimeUtc();
        job.kind = Job::Kind::music;
        job.state = Job::State::queued();
        job.prompt = caption;
        // The original description is kept as the idea only when the caption differs from it.
        if (caption != description)
            job.idea = description;
        job.steps = steps.value_or(30);
        // Without a given seed, one is drawn below 2^31, so a random seed lies in 0 to 2147483647.
        job.seed = seed.seed ? *seed.seed : quint64(QRandomGenerator::global()->bounded(quint32(1u) << 31));
        job.client = served.client;
        job.lyrics = lyrics;
        job.requestedSeconds = seconds;
        job.format = format;
        job.role = served.role.name;
        job.model = served.role.model;
        // The engine is the built-in engine registered for the model, else the role's resolved
        // engine.
        job.engine = BuiltinEngines::idForModel(served.role.model).value_or(served.role.resolvedEngine().id);
        const QUuid id = MediaRoute::queueJob(std::move(job), served);
        // The answer, a failed job's too, names the caption and, for the model whose licence asks
        // for it, the notice.
        QList<QPair<QString, QString>> headers;
        // A case-insensitive match on the model name decides whether the licence notice header is
        // added.
        if (served.role.model.contains(QLatin1String("MiniMax"), Qt::CaseInsensitive))
            headers.append({QStringLiteral("X-Tessro-Notice"), QStringLiteral("Generated with MiniMax-Music3")});
        // The caption is reduced to printable ASCII so that it can travel as a header value.
        headers.append({QStringLiteral("X-Tessro-Caption"), asciiHeaderValue(caption)});
        auto waiting = SpeechRoute::awaitJobAnswer(id, served.entry, served.store, served.context);
        try {
            HttpResponse answer = co_await std::move(waiting);
            // The same headers go on a success and on a failure; an ApiError from the wait gets
            // them through withHeader and is rethrown.
            for (const auto &[name, value] : headers)
                answer.setHeader(name, value);
            co_return answer;
        } catch (ApiError &error) {
            for (const auto &[name, value] : headers)
                error.withHeader(name, value);
            throw;
        }
    }

private:
    PromptWriter::TextEngineStart textEngineStart;
    QString description;
    QString lyrics;
    double seconds = 60;
    // nullopt until prepare; answer puts in 30 when it is still unset.
    std::optional<qint64> steps;
    QString format;
    SeedReading seed;
    QString caption;
};

}  // namespace

QCoro::Task<HttpResponse> runMusicRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                        RequestContext context, MediaDispatch::Walk walk)
{
    // The starter captures the guarded store pointer and the raw engines pointer; startTextEngine
    // checks both before it starts anything.
    PromptWriter::TextEngineStart start = [store, engines = context.localEngines] { return startTextEngine(store, engines); };
    return MediaRoute::run(std::make_unique<MusicSteps>(std::move(start)), std::move(request), std::move(client), store,
                           std::move(context), std::move(walk));
}

}  // namespace MusicRoute
