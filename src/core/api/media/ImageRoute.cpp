/*
 * Serves image generation requests. ImageSteps supplies the image-specific stages that
 * MediaRoute::run drives: check reads the prompt, size and n and returns the requested model name;
 * pinEngine handles an explicitly named engine and its model; prepare takes the engine and model
 * from the role when none was named, decodes the optional reference images on a worker thread into
 * a per-request temporary folder, and validates steps, guidance, seed, response format and queue
 * room. answer queues one job per image, awaits the jobs in order, and returns each picture as
 * Base64 or as a download link. The state these stages share is the ImageSteps fields: the earlier
 * stages set them, and detail, queueJobs and picture read them.
 */
#include "core/api/media/ImageRoute.h"
#include "core/api/media/MediaRoute.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/config/Role.h"
#include "core/platform/Offload.h"
#include "core/platform/StrictBase64.h"
#include "core/gateway/ApiMeta.h"
#include "core/gateway/ApiStore.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/gateway/RouteHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>

namespace ImageRoute {

using json = nlohmann::ordered_json;

namespace {

ApiError badRequest(const QString &message) { return ApiError(400, message); }

ApiError badSize()
{
    return badRequest(QStringLiteral("\"size\" muss die Form BREITExHOEHE haben, etwa \"1024x1024\"."));
}

// Wraps the text in double quotes for error messages, with no escaping.
QString quoted(const QString &text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

}  // namespace

// Lowercasing lets "1024X768" parse like "1024x768". Empty pieces are skipped, so "1024xx768"
// still gives (1024, 768), while "1024" or "10x20x30" leave one or three numbers and give nullopt.
// A piece that parseInteger rejects is dropped, not counted, and no range is checked here.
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

// The extension only names the written file; bytes that match none of the prefixes, including an
// empty array, get "png".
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

// At most this many reference images per request.
constexpr qsizetype maxReferences = 16;

// The reference images of one request, written to a folder of that request
// only; the folder goes with the last copy of this value (every refusal, and
// once the queue has copied the images).
struct References {
    // Holds no object, only a null pointer with a deleter that removes the folder. Copies
    // therefore share one count, and the folder is deleted recursively when the last copy is
    // destroyed; a default-constructed value owns nothing and deletes nothing.
    std::shared_ptr<void> folder;
    QStringList paths;
};

// What the worker wrote: the folder (none after a refusal or a failure, when
// nothing is left on disk) and the files in request order.
struct WrittenReferences {
    QString folder;
    QStringList paths;
    std::optional<QString> refused;  // the 400 text of an image that is no Base64
    // Set when the folder could not be made or a file could not be written; paths is then empty.
    bool unwritable = false;
};

// Decodes and checks every image before it writes any. Runs on a worker thread.
WrittenReferences writeReferences(const json &list)
{
    WrittenReferences written;
    std::vector<QByteArray> images;
    images.reserve(list.size());
    // All entries are decoded first, so an invalid entry anywhere, say at index 3, refuses the
    // request before any file exists.
    for (qsizetype index = 0; index < qsizetype(list.size()); ++index) {
        QByteArray text = QByteArray::fromStdString(list.at(size_t(index)).get<std::string>());
        // A data-URL prefix is cut at the first comma. Without a comma, or with nothing after it,
        // the whole text goes to the decoder.
        if (text.startsWith("data:")) {
            const qsizetype comma = text.indexOf(',');
            if (comma >= 0 && comma + 1 < text.size())
                text = text.mid(comma + 1);
        }
        std::optional<QByteArray> bytes = decodeStrictBase64(text);
        if (!bytes) {
            // The index is zero-based, matching the position in the JSON array.
            written.refused = QStringLiteral("\"reference_images\"[%1] ist kein Base64-Bild.").arg(index);
            return written;
        }
        images.push_back(std::move(*bytes));
    }
    // QTemporaryDir removes its folder on destruction unless told otherwise, which is what clears
    // everything on the failure returns below.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessro-vorlagen-XXXXXX"));
    if (!folder.isValid()) {
        written.unwritable = true;
        return written;
    }
    for (size_t index = 0; index < images.size(); ++index) {
        const QByteArray &bytes = images[index];
        // Files are numbered from 1, as in vorlage-1.png and vorlage-2.jpg, with each extension
        // chosen from that image's first bytes.
        const QString path = folder.filePath(QStringLiteral("vorlage-%1.").arg(index + 1) + referenceExtension(bytes));
        QSaveFile file(path);
        // QSaveFile puts the file in place only on commit, and a short write also counts as
        // failure.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            written.unwritable = true;
            written.paths.clear();
            return written;  // the folder goes with `folder`
        }
        written.paths << path;
    }
    // The folder is kept only after every file is written; from here on, the References deleter in
    // referencesOf removes it.
    folder.setAutoRemove(false);
    written.folder = folder.path();
    return written;
}

// The body's "reference_images" (an array of strings, else none), at most
// maxReferences of them, decoded and written off the main thread.
QCoro::Task<References> referencesOf(std::shared_ptr<const json> body)
{
    // body is a shared pointer so that the worker lambda keeps the parsed body alive while this
    // coroutine is suspended.
    const auto list = body->find("reference_images");
    if (list == body->end())
        co_return References();
    // A present key must hold an array of strings, else the request gets 400; an empty array is
    // then treated like a missing key.
    if (!list->is_array() || !std::all_of(list->begin(), list->end(), [](const json &e) { return e.is_string(); }))
        throw ApiError(400, QStringLiteral("\"reference_images\" muss eine Liste von Base64-Bildern sein."));
    if (list->empty())
        co_return References();
    // For example, 17 images are refused with "(erhalten: 17)" before any decoding.
    if (qsizetype(list->size()) > maxReferences)
        throw ApiError(400, QStringLiteral("\"reference_images\" nimmt hoechstens %1 Bilder (erhalten: %2).")
                                .arg(maxReferences)
                                .arg(list->size()));
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    QFuture<WrittenReferences> writing = QtConcurrent::run([body] { return writeReferences(body->at("reference_images")); });
    // Decoding and writing run on a QtConcurrent thread; the problems that thread reports become
    // exceptions only here, back in the coroutine.
    const WrittenReferences written = co_await writing;
    if (written.refused)
        throw ApiError(400, *written.refused);
    if (written.unwritable)
        throw ApiError(500, QStringLiteral("Vorlage nicht speicherbar."));
    References references;
    references.paths = written.paths;
    const QString folder = written.folder;
    // The deleter captures the folder path by value, so removal does not depend on written
    // outliving it.
    references.folder = std::shared_ptr<void>(nullptr, [folder](void *) { QDir(folder).removeRecursively(); });
    co_return references;
}

// The image kind's steps: one job per image, answered with the pictures as
// Base64 or download links.
class ImageSteps final : public MediaRoute::JsonSteps {
public:
    ImageSteps() : JsonSteps(QStringLiteral("Bild generieren"), Occasion::image) {}

    std::optional<QString> check(const HttpRequest &) override
    {
        const json &body = this->body();
        // After trimming, a whitespace-only prompt counts as empty.
        prompt = stringMember(body, "prompt").value_or(QString()).trimmed();
        if (prompt.isEmpty())
            throw badRequest(QStringLiteral("\"prompt\" fehlt oder ist leer."));
        const std::optional<QString> modelName = stringMember(body, "model");
        // Size is checked before n, so a bad size is reported first.
        checkSize(modelName);
        n = wholeNumberMember(body, "n");
        // n stays unset when absent, and count, the number of jobs, then defaults to 1.
        if (n && (*n < 1 || *n > 4))
            throw badRequest(QStringLiteral("\"n\" muss zwischen 1 und 4 liegen."));
        count = int(n.value_or(1));
        // Returned to the base steps unchanged; nullopt when the body names no model.
        return modelName;
    }

    bool pinEngine(const HttpRequest &request, const Role &role) override
    {
        // Without a named engine, this returns false and prepare later takes the role's engine.
        const std::optional<NamedEngine> named = namedEngine(request);
        if (!named)
            return false;
        engineName = named->name;
        const std::optional<QString> &engineModel = named->model;
        const std::optional<Engine> &engine = named->engine;
        if (!engine)
            throw badRequest(QStringLiteral("Unbekannte Engine ") + quoted(*engineName)
                             + QStringLiteral(". Die Engines nennt GET /models."));
        if (!engine->servedOccasions().contains(Occasion::image))
            throw badRequest(QStringLiteral("Die Engine ") + quoted(*engineName) + QStringLiteral(" kann keine Bilder generieren."));
        // Model precedence: the model given with the engine; else the passthrough resolution's
        // model; else the role's model, but only when the role's own engine is the named one.
        // Otherwise the request is refused.
        if (engineModel)
            jobModel = *engineModel;
        else if (resolution.kind == Roles::Resolution::passthrough)
            jobModel = resolution.model;
        else if (role.resolvedEngine().id == engine->id)
            jobModel = role.model;
        else
            throw badRequest(QStringLiteral("Für die Engine ") + quoted(*engineName)
                             + QStringLiteral(" fehlt das Modell (\"engine_model\" oder X-Tessro-Model)."));
        jobEngine = engine->id;
        return true;
    }

    QCoro::Task<void> prepare(const HttpRequest &, const Role &role, QPointer<JobStore> store) override
    {
        // The role's engine and model apply only when pinEngine named no engine.
        if (!engineName) {
            jobModel = role.model;
            jobEngine = role.resolvedEngine().id;
        }
        // Reference images are read here, after role and engine are fixed. store is a QPointer, so
        // a service shut down during the await shows up as null.
        references = co_await referencesOf(parsed());
        if (!store)
            throw ApiError::serviceEnding();
        const json &body = this->body();
        // steps comes from the body, else from the role. It may stay unset, and queueJobs then
        // uses 4.
        steps = integerMember(body, "steps");
        if (!steps)
            steps = role.steps;
        if (steps && (*steps < 1 || *steps > 50))
            throw badRequest(QStringLiteral("\"steps\" muss zwischen 1 und 50 liegen."));
        // guidance defaults to 1.0 when absent.
        guidance = floatMember(body, "guidance").value_or(1.0f);
        seed = jsonSeed(body, "seed");
        if (seed.outOfRange)
            throw seedOutOfRange();
        const QString formats = QStringLiteral("\"response_format\" muss \"b64_json\" oder \"url\" sein.");
        // A missing response_format means b64_json; a present value that is neither "b64_json" nor
        // "url" gets 400 with the formats message.
        responseFormat = stringMemberOr400(body, "response_format", formats).value_or(QStringLiteral("b64_json"));
        if (responseFormat != QLatin1String("b64_json") && responseFormat != QLatin1String("url"))
            throw badRequest(formats);
        // All of the request's images must fit at once. With a limit of 10 and 9 jobs queued, n =
        // 2 gives 11 and is refused with 503, even though one image would fit.
        if (store->queuedCount() + count > JobStore::maxQueued)
            throw ApiError(503, QStringLiteral("Die Warteschlange ist voll (%1). Bitte spaeter erneut versuchen.")
                                    .arg(JobStore::maxQueued));
    }

    QString detail(const Role &role) const override
    {
        // A role "R" with 1024 × 768, n = 2 and 3 references gives "R · 1024 × 768 · 2 Bilder · 3
        // Vorlagen"; the engine suffix appears only for a named engine.
        QString text = role.name;
        if (engineName)
            text += engineModelSuffix(jobEngine, jobModel);
        text += QStringLiteral(" \u00b7 %1 \u00d7 %2").arg(width).arg(height);
        if (n && *n != 1)
            text += QStringLiteral(" \u00b7 %1 Bilder").arg(*n);
        if (!references.paths.isEmpty())
            text += QStringLiteral(" \u00b7 %1 Vorlagen").arg(references.paths.size());
        return text;
    }

    QCoro::Task<HttpResponse> answer(MediaRoute::Served served) override
    {
        const QList<QUuid> ids = queueJobs(served);
        // The queue has copied the references into the orders' folders: the
        // request's own folder goes with `references`.
        references = References();
        QPointer<JobStore> store = served.store;
        json data = json::array();
        // Jobs are awaited in queue order, so the answer's data keeps that order; store is
        // rechecked after each await.
        for (const QUuid &id : ids) {
            std::optional<Job> ended = co_await store->result(id);
            if (!store)
                throw ApiError::serviceEnding();
            QCoro::Task<void> refusing = refuseUnsaved(store, served.context, served.entry, ids);
            co_await std::move(refusing);
            // The job as it stands now: a version that replaced another meanwhile moved its file.
            if (std::optional<Job> now = store->findJob(id); now && now->state.isEnded())
                ended = std::move(now);
            auto picturing = picture(ended, served);
            data.push_back(co_await std::move(picturing));
        }
        // The request is logged as finished with 200 only after every picture is ready, since a
        // failed picture has already thrown from picture.
        if (served.context.requestLog)
            served.context.requestLog->finishRequest(served.entry, 200);
        // created is in Unix seconds, taken when the answer is built.
        const json answer = {{"created", QDateTime::currentSecsSinceEpoch()}, {"data", std::move(data)}};
        co_return HttpResponse::json(QByteArray::fromStdString(answer.dump()), 200);
    }

private:
    QString prompt;
    // The default when no size, preset, width or height is given.
    qint64 width = 1024;
    qint64 height = 1024;
    // n records whether the body asked for a count, which detail uses; count is what queueJobs
    // uses.
    std::optional<qint64> n;
    int count = 1;
    std::optional<QString> engineName;
    QString jobEngine;
    QString jobModel;
    // This object's copy of the reference folder; answer drops it after queuing.
    References references;
    std::optional<qint64> steps;
    float guidance = 1.0f;
    SeedReading seed;
    QString responseFormat;

    // "size", else the named role's preset, then "width" and "height".
    void checkSize(const std::optional<QString> &modelName)
    {
        const json &body = this->body();
        if (const auto size = stringMember(body, "size")) {
            const auto parsedSize = parseSize(*size);
            if (!parsedSize)
                throw badSize();
            std::tie(width, height) = *parsedSize;
        } else {
            // The preset applies only when the model name resolves to a role that has one; a
            // preset that does not parse is also reported as a bad size.
            const Roles::Resolution named = Roles::resolve(modelName, Occasion::image);
            if (named.kind == Roles::Resolution::role && named.value.size) {
                const auto preset = parseSize(*named.value.size);
                if (!preset)
                    throw badSize();
                std::tie(width, height) = *preset;
            }
        }
        // Explicit width and height override the size or preset one side at a time: size
        // "1024x768" with "height": 512 gives 1024 × 512.
        width = integerMember(body, "width").value_or(width);
        height = integerMember(body, "height").value_or(height);
        // Both sides must be positive multiples of 16 and at most 2048; 1000 is refused, 1008
        // accepted.
        if (width < 1 || height < 1 || width % 16 != 0 || height % 16 != 0)
            throw badRequest(QStringLiteral("Breite und Hoehe muessen Vielfache von 16 sein (erhalten: %1 \u00d7 %2).")
                                 .arg(width)
                                 .arg(height));
        if (width > 2048 || height > 2048)
            throw badRequest(QStringLiteral("Hoechstens 2048 Pixel je Seite."));
    }

    QList<QUuid> queueJobs(const MediaRoute::Served &served)
    {
        QList<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            Job job;
            job.number = served.store->nextNumber();
            job.prompt = prompt;
            job.width = width;
            job.height = height;
            job.steps = steps.value_or(4);
            job.guidance = guidance;
            // With a seed s, the jobs get s, s+1 and so on, so the images differ yet can be
            // repeated; quint64 addition wraps at its maximum. Without a seed, each job gets its
            // own random 32-bit seed.
            job.seed = seed.seed ? *seed.seed + quint64(i) : quint64(QRandomGenerator::global()->generate());
            job.client = served.client;
            job.receivedAt = QDateTime::currentDateTimeUtc();
            job.kind = Job::Kind::image;
            job.format = QStringLiteral("png");
            job.role = served.role.name;
            job.model = jobModel;
            job.engine = jobEngine;
            if (!references.paths.isEmpty())
                job.references = references.paths;
            MediaRoute::carryMarks(job, served);
            if (i == 0)
                job.requestEntry = served.entry;  // the call computes from its first image on
            job.state = Job::State::queued();
            // Each enqueue returns the job's id, and the ids come back in the order of i.
            ids << served.store->enqueue(std::move(job), VersionOrigin{}, served.context.ticket);
        }
        return ids;
    }

    // One picture of the answer; a failed job fails the request.
    QCoro::Task<json> picture(const std::optional<Job> &ended, const MediaRoute::Served &served)
    {
        // Anything but a finished job with a file fails the whole request; only a failed state
        // adds the job's own message.
        if (!ended || ended->state.kind != Job::State::Case::finished || !ended->fileURL) {
            QString message = QStringLiteral("Das Bild konnte nicht erzeugt werden");
            if (ended && ended->state.kind == Job::State::Case::failed)
                message += QStringLiteral(": ") + ended->state.message;
            else
                message += u'.';
            throw failedWork(served.context, served.entry, ApiError(500, message));
        }
        json element = {{"revised_prompt", prompt.toStdString()}};
        const QString file = ended->fileURL->toLocalFile();
        if (responseFormat == QLatin1String("url")) {
            // In url mode the answer links to the file instead of reading it.
            element["url"] = fileDownloadURL(file, served.request).toStdString();
        } else {
            // A large picture is read and encoded on a worker thread.
            auto encoding = Offload::ifLarge(QFileInfo(file).size(), [file]() -> std::optional<std::string> {
                QFile picture(file);
                if (!picture.open(QIODevice::ReadOnly))
                    return std::nullopt;
                return picture.readAll().toBase64().toStdString();
            });
            std::optional<std::string> encoded = co_await std::move(encoding);
            if (!served.store)
                throw ApiError::serviceEnding();
            if (!encoded)
                throw failedWork(served.context, served.entry,
                                 ApiError(500, QStringLiteral("Das Bild wurde erzeugt, liess sich aber nicht lesen.")));
            element["b64_json"] = std::move(*encoded);
        }
        // The seed is reported only when the job has one.
        if (ended->seed)
            element["seed"] = std::uint64_t(*ended->seed);
        co_return element;
    }
};

}  // namespace

QCoro::Task<HttpResponse> runImageRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                        RequestContext context, MediaDispatch::Walk walk)
{
    // Ownership of a new ImageSteps passes to MediaRoute::run, which drives the request through
    // it.
    return MediaRoute::run(std::make_unique<ImageSteps>(), std::move(request), std::move(client), store,
                           std::move(context), std::move(walk));
}

}  // namespace ImageRoute
