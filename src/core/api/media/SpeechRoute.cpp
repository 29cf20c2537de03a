#include "core/api/media/SpeechRoute.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/LanguageRecognizer.h"
#include "core/gateway/ApiCallText.h"
#include "core/gateway/ApiMeta.h"
#include "core/gateway/ApiStore.h"
#include "core/service/JobStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace SpeechRoute {

using json = nlohmann::ordered_json;

namespace {

const QString kind = QStringLiteral("Sprache generieren");
const QString voiceMarker = QStringLiteral("instructions:");
constexpr qsizetype maxCharacters = 20000;

ApiError badRequest(const QString &message) { return ApiError(400, message); }

QString quoted(const QString &text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

}  // namespace

QString speechLanguageCode(const QString &text)
{
    const QString guess = LanguageRecognizer::dominantLanguage(text);
    if (guess != QLatin1String("un"))
        return guess;
    return Settings::speechLanguage();
}

QCoro::Task<HttpResponse> awaitJobAnswer(QUuid job, QUuid entry, QPointer<JobStore> store)
{
    if (!store)
        throw ApiError::serviceEnding();
    const std::optional<Job> ended = co_await store->result(job);
    if (!store)
        throw ApiError::serviceEnding();
    const auto fail = [&](const QString &message) {
        store->requestLog().finishRequest(entry, 500);
        return ApiError(500, message);
    };
    if (ended && ended->state.kind == Job::State::Case::failed)
        throw fail(QStringLiteral("Konnte nicht erzeugt werden: ") + ended->state.message);
    if (!ended || ended->state.kind != Job::State::Case::finished || !ended->fileURL)
        throw fail(QStringLiteral("Konnte nicht erzeugt werden."));
    const QString path = ended->fileURL->toLocalFile();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw fail(QStringLiteral("Konnte nicht erzeugt werden."));
    HttpResponse answer;
    answer.status = 200;
    answer.body = file.readAll();
    answer.contentType = contentTypeForExtension(QFileInfo(path).suffix());
    std::optional<QString> note;
    if (ended->audioSeconds) {
        note = ApiCallText::fixed(*ended->audioSeconds, 1) + QStringLiteral(" s Ton");
        answer.setHeader(QStringLiteral("X-Audio-Seconds"), ApiCallText::fixed(*ended->audioSeconds, 2));
    }
    if (ended->kind == Job::Kind::music && ended->seed)
        answer.setHeader(QStringLiteral("X-Seed"), QString::number(*ended->seed));
    store->requestLog().finishRequest(entry, 200, note);
    co_return answer;
}

namespace {

QCoro::Task<HttpResponse> speechSteps(HttpRequest request, QString client, QPointer<JobStore> store,
                                      RequestContext context, MediaDispatch::Walk walk)
{
    const std::shared_ptr<const json> parsed = co_await objectBodyFor(request.body, store);
    const json &body = *parsed;

    const char *textKey = body.contains("input") ? "input" : "text";
    const QString text = stringMember(body, textKey).value_or(QString()).trimmed();
    if (text.isEmpty())
        throw badRequest(QStringLiteral("\"text\" (oder \"input\") fehlt oder ist leer."));
    const qsizetype characters = text.size() <= maxCharacters ? text.size() : ApiText::graphemeCount(text);
    if (characters > maxCharacters)
        throw badRequest(QStringLiteral("Hoechstens 20000 Zeichen je Anfrage."));

    const Roles::Resolution resolution = Roles::resolve(stringMember(body, "model"), Occasion::speech);
    if (resolution.kind == Roles::Resolution::mismatch)
        throw roleTaskMismatch(resolution.value, Occasion::speech);
    Role role = resolution.kind == Roles::Resolution::role ? resolution.value : Roles::defaultRole(Occasion::speech);

    const std::optional<QString> engineName = memberOrHeader(body, "engine", request, QStringLiteral("x-tessro-engine"));
    const std::optional<QString> engineModel
        = memberOrHeader(body, "engine_model", request, QStringLiteral("x-tessro-model"));
    QString model;
    if (engineName) {
        const std::optional<Engine> engine = Engine::find(*engineName);
        if (!engine || !engine->servedOccasions().contains(Occasion::speech))
            throw badRequest(QStringLiteral("Die Engine ") + quoted(*engineName)
                                 + QStringLiteral(" gibt es nicht oder sie kann keine Sprache erzeugen. Die Engines "
                                                  "nennt GET /models."));
        if (engineModel)
            model = *engineModel;
        else if (role.resolvedEngine().id == engine->id)
            model = role.model;
        else
            throw badRequest(QStringLiteral("Für die Engine ") + quoted(*engineName)
                                 + QStringLiteral(" fehlt das Modell (\"engine_model\")."));
    } else {
        MediaDispatch::Outcome walked
            = co_await MediaDispatch::routeAlongFallbacks(request, role, client, store, kind, context, std::move(walk));
        if (walked.answer)
            co_return std::move(*walked.answer);
        role = walked.role;
        model = role.model;
    }

    const std::optional<QString> format = audioFormat(body, role.format);
    if (!format)
        throw audioFormatRefused();

    std::optional<double> speed = role.speed;
    if (const auto s = body.find("speed"); s != body.end() && s->is_number())
        speed = s->get<double>();
    if (speed && !(*speed >= 0.25 && *speed <= 4))
        throw badRequest(QStringLiteral("\"speed\" muss zwischen 0.25 und 4 liegen."));

    QString language = stringMember(body, "language").value_or(QString());
    if (language.isEmpty())
        language = role.language.value_or(QString());
    if (language.isEmpty())
        language = speechLanguageCode(text);

    QString voice;
    if (const auto given = stringMember(body, "voice"))
        voice = *given;
    else if (role.voice)
        voice = *role.voice;
    else
        voice = Settings::defaultVoice();
    if (const auto instructions = stringMember(body, "instructions"); instructions && !instructions->isEmpty())
        voice = voiceMarker + *instructions;

    QStringList detail{role.name, language,
                       voice.startsWith(voiceMarker) ? QStringLiteral("eigene Beschreibung") : voice,
                       QString::number(ApiText::graphemeCount(text)) + QStringLiteral(" Zeichen")};
    if (resolution.note)
        detail << *resolution.note;
    const QUuid entry = ApiStore::logRequest(store, client, kind, detail.join(QStringLiteral(" \u00b7 ")), 0, context);
    if (store->queuedCount() >= JobStore::maxQueued) {
        store->requestLog().finishRequest(entry, 503);
        throw ApiError(503, QStringLiteral("Die Warteschlange ist voll (%1).").arg(JobStore::maxQueued));
    }

    Job job;
    job.number = store->nextNumber();
    job.prompt = text;
    job.client = client;
    job.receivedAt = QDateTime::currentDateTimeUtc();
    job.kind = Job::Kind::speech;
    job.language = language;
    job.voice = voice;
    job.speed = speed.value_or(1.0);
    job.format = *format;
    job.role = role.name;
    job.model = model;
    if (engineName)
        job.engine = *engineName;
    else
        job.engine = JobStore::builtinEngineID(model).value_or(role.resolvedEngine().id);
    job.state = Job::State::queued();
    const QUuid id = store->enqueue(std::move(job), VersionOrigin{}, context.ticket);
    co_return co_await awaitJobAnswer(id, entry, store);
}

}  // namespace

QCoro::Task<HttpResponse> runSpeechRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                         RequestContext context, MediaDispatch::Walk walk)
{
    return speechSteps(std::move(request), std::move(client), store, std::move(context), std::move(walk));
}

}  // namespace SpeechRoute
