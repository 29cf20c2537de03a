#include "core/api/media/ImageRoute.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/config/Role.h"
#include "core/platform/StrictBase64.h"
#include "core/gateway/ApiMeta.h"
#include "core/gateway/ApiStore.h"
#include "core/service/JobStore.h"
#include "core/gateway/RouteHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

namespace ImageRoute {

using json = nlohmann::ordered_json;

namespace {

const QString kind = QStringLiteral("Bild generieren");

ApiError badRequest(const QString &message) { return ApiError(400, message); }

ApiError badSize()
{
    return badRequest(QStringLiteral("\"size\" muss die Form BREITExHOEHE haben, etwa \"1024x1024\"."));
}

QString quoted(const QString &text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

}  // namespace

std::optional<std::pair<qint64, qint64>> parseSize(const QString &text)
{
    QList<qint64> numbers;
    for (const QString &piece : text.toLower().split(u'x', Qt::SkipEmptyParts))
        if (const auto number = ApiText::parseInteger(piece))
            numbers << *number;
    if (numbers.size() != 2)
        return std::nullopt;
    return std::make_pair(numbers.at(0), numbers.at(1));
}

QString referenceExtension(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89\x50"))
        return QStringLiteral("png");
    if (bytes.startsWith("RIFF"))
        return QStringLiteral("webp");
    return QStringLiteral("png");
}

namespace {

QCoro::Task<HttpResponse> imageSteps(HttpRequest request, QString client, QPointer<JobStore> store,
                                     RequestContext context, MediaDispatch::Walk walk)
{
    const std::shared_ptr<const json> parsed = co_await objectBodyFor(request.body, store);
    const json &body = *parsed;

    const QString prompt = stringMember(body, "prompt").value_or(QString()).trimmed();
    if (prompt.isEmpty())
        throw badRequest(QStringLiteral("\"prompt\" fehlt oder ist leer."));

    const std::optional<QString> modelName = stringMember(body, "model");
    qint64 width = 1024;
    qint64 height = 1024;
    if (const auto size = stringMember(body, "size")) {
        const auto parsedSize = parseSize(*size);
        if (!parsedSize)
            throw badSize();
        std::tie(width, height) = *parsedSize;
    } else {
        const Roles::Resolution named = Roles::resolve(modelName, Occasion::image);
        if (named.kind == Roles::Resolution::role && named.value.size) {
            const auto preset = parseSize(*named.value.size);
            if (!preset)
                throw badSize();
            std::tie(width, height) = *preset;
        }
    }
    width = jsonInt(body, "width").value_or(width);
    height = jsonInt(body, "height").value_or(height);
    if (width < 1 || height < 1 || width % 16 != 0 || height % 16 != 0)
        throw badRequest(QStringLiteral("Breite und Hoehe muessen Vielfache von 16 sein (erhalten: %1 \u00d7 %2).")
                                 .arg(width)
                                 .arg(height));
    if (width > 2048 || height > 2048)
        throw badRequest(QStringLiteral("Hoechstens 2048 Pixel je Seite."));

    const std::optional<qint64> n = jsonInt(body, "n");
    if (n && (*n < 1 || *n > 4))
        throw badRequest(QStringLiteral("\"n\" muss zwischen 1 und 4 liegen."));
    const int count = int(n.value_or(1));

    const Roles::Resolution resolution = Roles::resolve(modelName, Occasion::image);
    Role role;
    std::optional<QString> passthrough;
    switch (resolution.kind) {
    case Roles::Resolution::role: role = resolution.value; break;
    case Roles::Resolution::passthrough:
        role = Roles::defaultRole(Occasion::image);
        passthrough = resolution.model;
        break;
    case Roles::Resolution::mismatch: throw roleTaskMismatch(resolution.value, Occasion::image);
    }

    const std::optional<QString> engineName = memberOrHeader(body, "engine", request, QStringLiteral("x-tessro-engine"));
    const std::optional<QString> engineModel
        = memberOrHeader(body, "engine_model", request, QStringLiteral("x-tessro-model"));
    QString jobEngine;
    QString jobModel;
    if (engineName) {
        const std::optional<Engine> engine = Engine::find(*engineName);
        if (!engine)
            throw badRequest(QStringLiteral("Unbekannte Engine ") + quoted(*engineName)
                                 + QStringLiteral(". Die Engines nennt GET /models."));
        if (!engine->servedOccasions().contains(Occasion::image))
            throw badRequest(QStringLiteral("Die Engine ") + quoted(*engineName)
                                 + QStringLiteral(" kann keine Bilder generieren."));
        if (engineModel)
            jobModel = *engineModel;
        else if (passthrough)
            jobModel = *passthrough;
        else if (role.resolvedEngine().id == engine->id)
            jobModel = role.model;
        else
            throw badRequest(QStringLiteral("Für die Engine ") + quoted(*engineName)
                                 + QStringLiteral(" fehlt das Modell (\"engine_model\" oder X-Tessro-Model)."));
        jobEngine = engine->id;
    } else {
        MediaDispatch::Outcome walked
            = co_await MediaDispatch::routeAlongFallbacks(request, role, client, store, kind, context, std::move(walk));
        if (walked.answer)
            co_return std::move(*walked.answer);
        role = walked.role;
        jobModel = role.model;
        jobEngine = role.resolvedEngine().id;
    }

    // Reference images go into a folder of this request only; it goes with
    // every refusal below and once the queue has copied them.
    std::unique_ptr<QTemporaryDir> referenceFolder;
    QStringList references;
    if (const auto list = body.find("reference_images"); list != body.end() && list->is_array()
        && std::all_of(list->begin(), list->end(), [](const json &e) { return e.is_string(); })) {
        for (qsizetype index = 0; index < qsizetype(list->size()); ++index) {
            QByteArray text = QByteArray::fromStdString(list->at(index).get<std::string>());
            if (text.startsWith("data:")) {
                const qsizetype comma = text.indexOf(',');
                if (comma >= 0 && comma + 1 < text.size())
                    text = text.mid(comma + 1);
            }
            const std::optional<QByteArray> bytes = decodeStrictBase64(text);
            if (!bytes)
                throw badRequest(QStringLiteral("\"reference_images\"[%1] ist kein Base64-Bild.").arg(index));
            if (!referenceFolder) {
                referenceFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessro-vorlagen-XXXXXX"));
                if (!referenceFolder->isValid())
                    throw ApiError(500, QStringLiteral("Vorlage nicht speicherbar."));
            }
            const QString path = referenceFolder->filePath(QStringLiteral("vorlage-%1.").arg(index + 1)
                                                           + referenceExtension(*bytes));
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
                throw ApiError(500, QStringLiteral("Vorlage nicht speicherbar."));
            references << path;
        }
    }

    std::optional<qint64> steps = jsonInt(body, "steps");
    if (!steps)
        steps = role.steps;
    if (steps && (*steps < 1 || *steps > 50))
        throw badRequest(QStringLiteral("\"steps\" muss zwischen 1 und 50 liegen."));

    float guidance = 1.0f;
    if (const auto g = body.find("guidance"); g != body.end() && g->is_number())
        guidance = float(g->get<double>());

    const SeedReading seed = jsonSeed(body, "seed");
    if (seed.outOfRange)
        throw seedOutOfRange();

    const QString responseFormat = stringMember(body, "response_format").value_or(QStringLiteral("b64_json"));
    if (responseFormat != QLatin1String("b64_json") && responseFormat != QLatin1String("url"))
        throw badRequest(QStringLiteral("\"response_format\" muss \"b64_json\" oder \"url\" sein."));

    if (store->queuedCount() + count > JobStore::maxQueued)
        throw ApiError(503, QStringLiteral("Die Warteschlange ist voll (%1). Bitte spaeter erneut versuchen.")
                                .arg(JobStore::maxQueued));

    QString detail = role.name;
    if (engineName)
        detail += engineModelSuffix(jobEngine, jobModel);
    detail += QStringLiteral(" \u00b7 %1 \u00d7 %2").arg(width).arg(height);
    if (n && *n != 1)
        detail += QStringLiteral(" \u00b7 %1 Bilder").arg(*n);
    if (!references.isEmpty())
        detail += QStringLiteral(" \u00b7 %1 Vorlagen").arg(references.size());
    const QUuid entry = ApiStore::logRequest(store, client, kind, detail, 0, context);

    QList<QUuid> ids;
    for (int i = 0; i < count; ++i) {
        Job job;
        job.number = store->nextNumber();
        job.prompt = prompt;
        job.width = width;
        job.height = height;
        job.steps = steps.value_or(4);
        job.guidance = guidance;
        job.seed = seed.seed ? *seed.seed + quint64(i) : quint64(QRandomGenerator::global()->generate());
        job.client = client;
        job.receivedAt = QDateTime::currentDateTimeUtc();
        job.kind = Job::Kind::image;
        job.format = QStringLiteral("png");
        job.role = role.name;
        job.model = jobModel;
        job.engine = jobEngine;
        if (!references.isEmpty())
            job.references = references;
        job.state = Job::State::queued();
        ids << store->enqueue(std::move(job), VersionOrigin{}, context.ticket);
    }
    // The queue has copied the references into the orders' folders.
    referenceFolder.reset();

    json data = json::array();
    for (const QUuid &id : std::as_const(ids)) {
        const std::optional<Job> ended = co_await store->result(id);
        if (!store)
            throw ApiError::serviceEnding();
        if (!ended || ended->state.kind != Job::State::Case::finished || !ended->fileURL) {
            store->finishRequest(entry, 500);
            QString message = QStringLiteral("Das Bild konnte nicht erzeugt werden");
            if (ended && ended->state.kind == Job::State::Case::failed)
                message += QStringLiteral(": ") + ended->state.message;
            else
                message += u'.';
            throw ApiError(500, message);
        }
        json element = {{"revised_prompt", prompt.toStdString()}};
        const QString file = ended->fileURL->toLocalFile();
        if (responseFormat == QLatin1String("url")) {
            element["url"] = fileDownloadURL(file, request).toStdString();
        } else {
            QFile picture(file);
            if (!picture.open(QIODevice::ReadOnly)) {
                store->finishRequest(entry, 500);
                throw ApiError(500, QStringLiteral("Das Bild wurde erzeugt, liess sich aber nicht lesen."));
            }
            element["b64_json"] = picture.readAll().toBase64().toStdString();
        }
        if (ended->seed)
            element["seed"] = std::uint64_t(*ended->seed);
        data.push_back(std::move(element));
    }
    store->finishRequest(entry, 200);
    const json answer = {{"created", QDateTime::currentSecsSinceEpoch()}, {"data", std::move(data)}};
    co_return HttpResponse::json(QByteArray::fromStdString(answer.dump()), 200);
}

}  // namespace

QCoro::Task<HttpResponse> runImageRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                        RequestContext context, MediaDispatch::Walk walk)
{
    return imageSteps(std::move(request), std::move(client), store, std::move(context), std::move(walk));
}

}  // namespace ImageRoute
