/*
 * Serves speech synthesis through the MediaRoute steps and holds the job wait that speech and
 * music share. SpeechSteps reads the text and counts its graphemes in parse, then refuses empty or
 * over-long text in check. An engine named in the request may fix the engine and model in
 * pinEngine. prepare settles format, speed, language and voice, and answer queues one speech job.
 * awaitJobAnswer waits for a queued job in the JobStore, checks the store again after every
 * suspension, reads the finished file into the body and closes the request-log entry with status
 * 200.
 */
#include "core/api/media/SpeechRoute.h"
#include "core/api/media/MediaRoute.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/LanguageRecognizer.h"
#include "core/platform/Offload.h"
#include "core/gateway/ApiCallText.h"
#include "core/gateway/ApiMeta.h"
#include "core/gateway/ApiStore.h"
#include "core/service/BuiltinEngines.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace SpeechRoute {

using json = nlohmann::ordered_json;

namespace {

// Prefix that marks a voice built from "instructions" rather than a named voice; detail shows such
// a voice under a fixed label.
const QString voiceMarker = QStringLiteral("instructions:");
// The limit is counted in user-perceived characters (graphemes), not in bytes or UTF-16 units.
constexpr qsizetype maxCharacters = 20000;

ApiError badRequest(const QString &message) { return ApiError(400, message); }

QString quoted(const QString &text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

}  // namespace

QString speechLanguageCode(const QString &text)
{
    // A result of "un" means no confident guess, so the configured language is used instead.
    const QString guess = LanguageRecognizer::dominantLanguage(text);
    if (guess != QLatin1String("un"))
        return guess;
    return Settings::speechLanguage();
}

QCoro::Task<HttpResponse> awaitJobAnswer(QUuid job, QUuid entry, QPointer<JobStore> store, RequestContext context)
{
    // The store is a guarded pointer and may be destroyed while this coroutine is suspended, so it
    // is checked again after each co_await and every loss becomes a service-ending error.
    if (!store)
        throw ApiError::serviceEnding();
    std::optional<Job> ended = co_await store->result(job);
    if (!store)
        throw ApiError::serviceEnding();
    QCoro::Task<void> refusing = refuseUnsaved(store, context, entry, {job});
    co_await std::move(refusing);
    if (!store)
        throw ApiError::serviceEnding();
    // The job as it stands now: a version that replaced another meanwhile moved its file.
    if (std::optional<Job> now = store->findJob(job); now && now->state.isEnded())
        ended = std::move(now);
    // fail wraps a 500 with the given message in failedWork, together with the context and the log
    // entry; callers throw what it returns.
    const auto fail = [&](const QString &message) {
        return failedWork(context, entry, ApiError(500, message));
    };
    // A failed job reports its own message; a missing job, any other state that is not finished,
    // or a finished job without a file gets the generic message.
    if (ended && ended->state.kind == Job::State::Case::failed)
        throw fail(QStringLiteral("Konnte nicht erzeugt werden: ") + ended->state.message);
    if (!ended || ended->state.kind != Job::State::Case::finished || !ended->fileURL)
        throw fail(QStringLiteral("Konnte nicht erzeugt werden."));
    const QString path = ended->fileURL->toLocalFile();
    // A large file is read on a worker thread.
    auto reading = Offload::ifLarge(QFileInfo(path).size(), [path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    });
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!store)
        throw ApiError::serviceEnding();
    // An unreadable file is reported as a failed generation, through the same path as a failed
    // job.
    if (!bytes)
        throw fail(QStringLiteral("Konnte nicht erzeugt werden."));
    HttpResponse answer;
    answer.status = 200;
    answer.body = std::move(*bytes);
    // The content type follows the file's extension, for example a path ending in ".wav".
    answer.contentType = contentTypeForExtension(QFileInfo(path).suffix());
    std::optional<QString> note;
    // Without a known audio length, neither the log note nor the X-Audio-Seconds header is set;
    // the note uses precision 1 and the header uses precision 2.
    if (ended->audioSeconds) {
        note = ApiCallText::fixed(*ended->audioSeconds, 1) + QStringLiteral(" s Ton");
        answer.setHeader(QStringLiteral("X-Audio-Seconds"), ApiCallText::fixed(*ended->audioSeconds, 2));
    }
    // The seed header is sent only for music jobs that carry a seed, and never for speech.
    if (ended->kind == Job::Kind::music && ended->seed)
        answer.setHeader(QStringLiteral("X-Seed"), QString::number(*ended->seed));
    // The log entry is closed here only on success; each failure above goes through failedWork
    // instead.
    if (context.requestLog)
        context.requestLog->finishRequest(entry, 200, note);
    co_return answer;
}

namespace {

// The text to be read aloud ("input", else "text"), trimmed, and its length in
// user-perceived characters.
std::pair<QString, qsizetype> textOf(const json &body)
{
    // "input" wins whenever it is present, so "text" is read only when there is no "input".
    const char *textKey = body.contains("input") ? "input" : "text";
    QString text = stringMember(body, textKey).value_or(QString()).trimmed();
    // Counted in graphemes, so "e" followed by a combining accent counts as one character.
    const qsizetype characters = ApiText::graphemeCount(text);
    return {std::move(text), characters};
}

// The speech kind's steps: one speech job, answered with its audio file.
class SpeechSteps final : public MediaRoute::JsonSteps {
public:
    SpeechSteps() : JsonSteps(QStringLiteral("Sprache generieren"), Occasion::speech) {}

    QCoro::Task<void> parse(const HttpRequest &request) override
    {
        // The worker lambda captures only the parsed tree, so trimming and counting a long text
        // need no member field.
        co_await JsonSteps::parse(request);
        // A long text is read and counted on a worker thread.
        auto reading = Offload::ifLarge(request.body, [tree = parsed()] { return textOf(*tree); });
        std::tie(text, characters) = co_await std::move(reading);
    }

    std::optional<QString> check(const HttpRequest &) override
    {
        if (text.isEmpty())
            throw badRequest(QStringLiteral("\"text\" (oder \"input\") fehlt oder ist leer."));
        // The count is taken after trimming: 20000 graphemes pass, and 20001 are refused.
        if (characters > maxCharacters)
            throw badRequest(QStringLiteral("Hoechstens 20000 Zeichen je Anfrage."));
        return stringMember(body(), "model");
    }

    bool pinEngine(const HttpRequest &request, const Role &role) override
    {
        // Returns false when the request names no engine, leaving the choice to the role;
        // otherwise it records the engine name and model and returns true.
        const std::optional<NamedEngine> named = namedEngine(request);
        if (!named)
            return false;
        engineName = named->name;
        const std::optional<QString> &engineModel = named->model;
        const std::optional<Engine> &engine = named->engine;
        // An engine that is unknown or does not serve speech is refused, naming it in quotes.
        if (!engine || !engine->servedOccasions().contains(Occasion::speech))
            throw badRequest(QStringLiteral("Die Engine ") + quoted(*engineName)
                             + QStringLiteral(" gibt es nicht oder sie kann keine Sprache erzeugen. Die Engines "
                                              "nennt GET /models."));
        // The model comes from "engine_model" when given; otherwise the role's model is allowed
        // only when the role already resolves to the named engine.
        if (engineModel)
            model = *engineModel;
        else if (role.resolvedEngine().id == engine->id)
            model = role.model;
        else
            throw badRequest(QStringLiteral("Für die Engine ") + quoted(*engineName)
                             + QStringLiteral(" fehlt das Modell (\"engine_model\")."));
        return true;
    }

    QCoro::Task<void> prepare(const HttpRequest &, const Role &role, QPointer<JobStore>) override
    {
        // When engineName is set, pinEngine has already chosen the model; otherwise the role's
        // model applies.
        if (!engineName)
            model = role.model;
        const json &body = this->body();
        const std::optional<QString> given = audioFormat(body, role.format);
        if (!given)
            throw audioFormatRefused();
        format = *given;
        std::optional<double> asked = role.speed;
        // A numeric "speed" in the body overrides the role's; the allowed range is 0.25 to 4
        // inclusive, the negated test also refuses NaN, and the default is 1.0.
        if (const auto s = body.find("speed"); s != body.end() && s->is_number())
            asked = s->get<double>();
        if (asked && !(*asked >= 0.25 && *asked <= 4))
            throw badRequest(QStringLiteral("\"speed\" muss zwischen 0.25 und 4 liegen."));
        speed = asked.value_or(1.0);
        // The language is taken from the body's "language", then the role's, then detection from
        // the text; an empty string at any stage falls through to the next.
        language = stringMember(body, "language").value_or(QString());
        if (language.isEmpty())
            language = role.language.value_or(QString());
        if (language.isEmpty())
            language = speechLanguageCode(text);
        chooseVoice(role);
        co_return;
    }

    QString detail(const Role &role) const override
    {
        // For example, role "tts", language "de", voice "anna" and 42 graphemes give "tts · de ·
        // anna · 42 Zeichen", with the resolution note appended when it is set.
        QStringList parts{role.name, language,
                          voice.startsWith(voiceMarker) ? QStringLiteral("eigene Beschreibung") : voice,
                          QString::number(characters) + QStringLiteral(" Zeichen")};
        if (resolution.note)
            parts << *resolution.note;
        return parts.join(QStringLiteral(" \u00b7 "));
    }

    QCoro::Task<HttpResponse> answer(MediaRoute::Served served) override
    {
        Job job;
        job.prompt = text;
        job.client = served.client;
        job.receivedAt = QDateTime::currentDateTimeUtc();
        job.kind = Job::Kind::speech;
        job.language = language;
        job.voice = voice;
        job.speed = speed;
        job.format = format;
        job.role = served.role.name;
        job.model = model;
        // An engine pinned by the request is used as named; otherwise the built-in engine for the
        // model is used, else the role's resolved engine.
        if (engineName)
            job.engine = *engineName;
        else
            job.engine = BuiltinEngines::idForModel(model).value_or(served.role.resolvedEngine().id);
        job.state = Job::State::queued();
        const QUuid id = MediaRoute::queueJob(std::move(job), served);
        // Not a coroutine body: the job is queued synchronously and awaitJobAnswer's task is
        // returned as it is.
        return awaitJobAnswer(id, served.entry, served.store, served.context);
    }

private:
    QString text;
    qsizetype characters = 0;  // user-perceived
    // Set only by pinEngine; its presence tells prepare and answer that the request chose the
    // engine.
    std::optional<QString> engineName;
    QString model;
    QString format;
    double speed = 1.0;
    QString language;
    QString voice;

    // "voice", else the role's, else the default voice; "instructions" describe one instead.
    void chooseVoice(const Role &role)
    {
        const json &body = this->body();
        if (const auto given = stringMember(body, "voice"))
            voice = *given;
        else if (role.voice)
            voice = *role.voice;
        else
            voice = Settings::defaultVoice();
        // Non-empty "instructions" replace whatever voice was chosen with the marker plus that
        // text, for example "instructions:calm, slow".
        if (const auto instructions = stringMember(body, "instructions"); instructions && !instructions->isEmpty())
            voice = voiceMarker + *instructions;
    }
};

}  // namespace

QCoro::Task<HttpResponse> runSpeechRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                         RequestContext context, MediaDispatch::Walk walk)
{
    return MediaRoute::run(std::make_unique<SpeechSteps>(), std::move(request), std::move(client), store,
                           std::move(context), std::move(walk));
}

}  // namespace SpeechRoute
