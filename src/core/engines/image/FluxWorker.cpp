/*
 * Drives the local FLUX image program over HTTP. ensureRunning joins a start already under way or
 * calls launch, which ends any leftover image program, starts the executable with the port and
 * model folder in offline mode, and waits until the health route answers. generate builds the JSON
 * body and adds references only after the program's health answer lists that feature. It then
 * posts to /generate and reads the answer as newline-separated JSON lines carrying progress, an
 * error or "done". After each await a QPointer check turns a destroyed worker into
 * WorkerCancelled.
 */
#include "core/engines/image/FluxWorker.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/installs/FluxInstall.h"
#include "core/net/EngineReply.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/engines/EngineProcesses.h"
#include "core/service/Job.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

// A line of the generation stream longer than this is no progress line of the
// program: it is dropped rather than held.
constexpr qsizetype longestLine = 1024 * 1024;

// Gives 0 when the key is missing or holds no integer, so floats, strings and null all read as 0.
// Unsigned JSON integers are read through quint64 before the cast to qint64.
qint64 integerOrZero(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return 0;
    return it->is_number_unsigned() ? static_cast<qint64>(it->get<quint64>()) : it->get<qint64>();
}

// Used on every path where the stream ends or the reply vanishes without "done"; it names the
// program's log file.
QString missingPictureText() { return QStringLiteral("FLUX.2 hat die Verbindung ohne Bild beendet. Siehe ") + FluxWorker::logPath(); }

// The generation body; built outside the coroutine (see "Named awaits" in docs/decisions/runtime.md).
json generationBody(const Job &job, const QString &output)
{
    json body = json::object();
    body["prompt"] = job.prompt.toStdString();
    body["width"] = job.width;
    body["height"] = job.height;
    body["steps"] = job.steps;
    body["guidance"] = Job::shortestDouble(job.guidance);
    // Without a model in the job, "flux.2-klein-4b" is sent.
    body["model"] = job.model.value_or(QStringLiteral("flux.2-klein-4b")).toStdString();
    body["output"] = output.toStdString();
    // The "seed" key is left out entirely when the job carries no seed.
    if (job.seed)
        body["seed"] = *job.seed;
    return body;
}

// Sets "references" to an array of the paths as strings, in the order given, replacing any earlier
// value of that key.
void addReferences(json &body, const QStringList &references)
{
    json list = json::array();
    for (const QString &reference : references)
        list.push_back(reference.toStdString());
    body["references"] = std::move(list);
}

// What one line of the stream says.
struct StreamLine {
    std::optional<std::pair<qint64, qint64>> progress;
    std::optional<QString> error;
    bool done = false;
};

// A line that does not parse as a JSON object yields an empty StreamLine: no progress, no error
// and not done. Progress needs both "step" and "total" as integers, so {"step":3,"total":20} gives
// (3, 20), while a float total gives no progress. One line may carry progress, an error and done
// together, and generate acts on them in that order.
StreamLine readLine(const QByteArray &line)
{
    StreamLine read;
    const json object = JsonForms::parseObjectOr(line, json());
    if (!object.is_object())
        return read;
    const auto step = object.find("step");
    const auto total = object.find("total");
    if (step != object.end() && total != object.end() && step->is_number_integer() && total->is_number_integer())
        read.progress = std::make_pair(integerOrZero(object, "step"), integerOrZero(object, "total"));
    read.error = JsonForms::optString(object, "error");
    const auto done = object.find("done");
    read.done = done != object.end() && done->is_boolean() && done->get<bool>();
    return read;
}

// Owns the generation reply. A reply still in flight is aborted, so leaving generate early through
// a throw also ends the request. deleteLater leaves the actual deletion to the event loop.
struct ReplyDeleter {
    void operator()(EngineReply *reply) const
    {
        if (!reply)
            return;
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

// The port is read once from FluxInstall::port(); setPort can replace it afterwards.
FluxWorker::FluxWorker(QObject *parent) : EngineWorker(Timing{60, 250}, parent), m_port(quint16(FluxInstall::port())) {}

QString FluxWorker::logPath() { return DataFolder::logs() + QStringLiteral("/flux.log"); }

QString FluxWorker::serviceURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QCoro::Task<bool> FluxWorker::isHealthy() { return answers200(QUrl(serviceURL() + QStringLiteral("/health")), 1000); }

QCoro::Task<void> FluxWorker::ensureRunning(QString modelFolder)
{
    // The lambda runs only when a new start is needed. It captures the folder by value, so the
    // launch coroutine does not depend on the caller's argument.
    return ensureRunningWith([this, modelFolder](std::shared_ptr<StartTask> task) { return launch(modelFolder, std::move(task)); });
}

QCoro::Task<void> FluxWorker::launch(QString modelFolder, std::shared_ptr<StartTask> task)
{
    const QPointer<FluxWorker> self(this);
    const QString program = fluxExecutablePath();
    const QFileInfo info(program);
    // The executable is checked before any leftover process is ended, so a missing program leaves
    // running processes alone.
    if (!info.isFile() || !info.isExecutable())
        throw WorkerError(EngineKinds::notHereFix(EngineKind::flux, Occasion::image));
    // Leftover image program processes are ended before the new one starts. The check below
    // catches a worker destroyed or a start cancelled during that wait.
    co_await EngineProcesses::end(EngineProcesses::Program::image);
    if (!self || task->cancelled)
        throw WorkerCancelled();

    Launch launch;
    launch.program = program;
    launch.arguments = {QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--models"), modelFolder};
    launch.logPath = logPath();
    launch.environment = QProcessEnvironment::systemEnvironment();
    // HF_HUB_OFFLINE=1 stops the Hugging Face hub library from downloading, so the weights must
    // already be in the model folder.
    launch.environment.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));
    const QPointer<QProcess> child = co_await startProcess(std::move(launch), task);
    if (!self)
        throw WorkerCancelled();
    // Called through self because the worker may be gone after startProcess. The lambda builds the
    // text for an early exit with its status; the last text is for a start that never answers.
    co_await self->awaitHealth(
        child, task,
        [](int status) {
            return QStringLiteral("FLUX.2 startet nicht: Prozess beendet (Status %1). Siehe %2").arg(status).arg(logPath());
        },
        QStringLiteral("FLUX.2 startet nicht: keine Antwort nach 15 s"));
}

QCoro::Task<FluxWorker::Health> FluxWorker::health()
{
    // A worker that is not running gives zeros without sending any request.
    if (!isRunning())
        co_return Health{};
    // Any HTTP answer is read, whatever its status; no answer gives zeros.
    const Answer answer = co_await exchange(QByteArrayLiteral("GET"), QUrl(serviceURL() + QStringLiteral("/health")), 1000);
    // A missing status means no HTTP answer arrived at all; any status, even an error status,
    // still has its body read.
    if (!answer.status)
        co_return Health{};
    const json object = JsonForms::parseObjectOr(answer.body, json());
    if (!object.is_object())
        co_return Health{};
    // Missing fields become 0, so {"active_mb":512} gives {512, 0, 0}.
    co_return Health{integerOrZero(object, "active_mb"), integerOrZero(object, "cache_mb"), integerOrZero(object, "peak_mb")};
}

QCoro::Task<bool> FluxWorker::supportsReferences()
{
    // Neither the running state nor the status is checked here; a body with no "features" array
    // gives false.
    const Answer answer = co_await exchange(QByteArrayLiteral("GET"), QUrl(serviceURL() + QStringLiteral("/health")), 2000);
    const json object = JsonForms::parseObjectOr(answer.body, json());
    if (!object.is_object())
        co_return false;
    const auto features = object.find("features");
    if (features == object.end() || !features->is_array())
        co_return false;
    for (const json &feature : *features)
        if (feature.is_string() && feature.get<std::string>() == "references")
            co_return true;
    co_return false;
}

QCoro::Task<void> FluxWorker::generate(Job job, QUrl output, QString modelFolder, Progress progress)
{
    const QPointer<FluxWorker> self(this);
    // An awaited start can outlive the worker, hence the check right after it.
    co_await ensureRunning(modelFolder);
    if (!self)
        throw WorkerCancelled();
    const QString path = output.toLocalFile();
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is made before the request because the program is given the local path and writes
    // the image there itself.
    if (!QDir().mkpath(folder))
        throw WorkerError(DataFolder::folderNotMade(folder));
    json body = generationBody(job, path);
    const QStringList references = job.references.value_or(QStringList());
    if (!references.isEmpty()) {
        // The feature check comes before the count check, so an older program reports the update
        // text even when too many references were given.
        if (!co_await self->supportsReferences())
            throw WorkerError(QStringLiteral("Diese Fassung von Tessro FLUX nimmt keine Vorlagen an. Auf der Seite "
                                             "„Engines“ FLUX.2 aktualisieren."));
        // With mostReferences at 3, four references fail with a text naming 3 and 4.
        if (references.size() > mostReferences)
            throw WorkerError(QStringLiteral("FLUX.2 nimmt höchstens %1 Vorlagen (erhalten: %2).")
                                  .arg(mostReferences)
                                  .arg(references.size()));
        addReferences(body, references);
    }
    // supportsReferences was awaited, so the worker must be checked again before self is used.
    if (!self)
        throw WorkerCancelled();

    const RequestUnderWay underWay(self);
    EngineRequest request;
    request.url = QUrl(self->serviceURL() + QStringLiteral("/generate"));
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    request.body = JsonForms::dump(body);
    // One hour, 3 600 000 ms, is the inactivity limit passed with the request.
    request.inactivityTimeoutMs = 3600 * 1000;
    // The unique_ptr with ReplyDeleter aborts and releases the reply on every exit path. The
    // QPointer notices if the reply is deleted elsewhere.
    std::unique_ptr<EngineReply, ReplyDeleter> reply(startEngineRequest(request));
    const QPointer<EngineReply> watched(reply.get());
    EngineReplyEvent head{watched, true};
    co_await head;
    // Without a status, the error is the transport's text, or "abgebrochen" when the reply itself
    // is gone.
    if (!watched || !watched->hasStatus())
        throw WorkerError(watched ? watched->errorString() : QStringLiteral("abgebrochen"));
    // Any status other than 200 fails before the body is read.
    if (watched->status() != 200)
        throw WorkerError(QStringLiteral("FLUX.2 meldet Status %1.").arg(watched->status()));

    // Holds the unfinished tail of the stream between passes.
    QByteArray pending;
    bool skipping = false;  // inside a line that grew too long
    for (;;) {
        if (!watched)
            throw WorkerError(missingPictureText());
        // This is taken before readAll. A finished reply that still has unread bytes gets one more
        // pass, and the final flush only happens on a pass that finds nothing left to read.
        const bool ended = watched->isFinished() && watched->bytesAvailable() == 0;
        pending += watched->readAll();
        QList<QByteArray> lines;
        // While skipping, the first complete segment is the tail of an overlong line. It is
        // dropped, and skipping then ends.
        for (qsizetype newline = pending.indexOf('\n'); newline >= 0; newline = pending.indexOf('\n')) {
            if (!skipping)
                lines << pending.left(newline);
            skipping = false;
            pending.remove(0, newline + 1);
        }
        // When the stream has ended, a last line without a newline is still read, unless it is the
        // tail of a skipped line.
        if (ended) {
            if (!skipping && !pending.isEmpty())
                lines << pending;
            pending.clear();
        } else if (pending.size() > longestLine) {
            pending.clear();
            skipping = true;
        }
        // Lines are handled in order. "done" returns at once, even if later lines in the same
        // batch hold an error.
        for (const QByteArray &line : lines) {
            const StreamLine read = readLine(line);
            if (read.progress && progress)
                progress(read.progress->first, read.progress->second);
            if (read.error)
                throw WorkerError(*read.error);
            if (read.done)
                co_return;
        }
        // However the stream ended (a crash, a dropped connection), without
        // "done" there is no picture.
        if (ended)
            throw WorkerError(missingPictureText());
        // Waits for the next event on the reply, new data or its end, before the next pass.
        EngineReplyEvent event{watched, false};
        co_await event;
    }
}
