/*
 * Runs the local Python audio service as a child process and sends it JSON requests. Each request
 * (speak, transcribe, unload) builds its body outside the coroutine and hands it to postJSON.
 * postJSON calls ensureRunning, whose shared start calls launch only when a new start is needed.
 * launch checks the interpreter and the script, ends earlier service processes, starts the
 * interpreter with a prepared environment, writes the pid file and waits in the health loop. While
 * the HTTP exchange runs, the request is counted as under way for the base class's busy rule;
 * static helpers check the Python environment and the model cache.
 */
#include "core/engines/audio/AudioWorker.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/engines/EngineProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <algorithm>

namespace {

using json = nlohmann::ordered_json;

// requirePython tests that the file under this folder is an executable file, and installScript
// writes nothing while this folder is missing.
QString interpreterFolder() { return DataFolder::python() + QStringLiteral("/bin"); }
QString interpreter() { return interpreterFolder() + QStringLiteral("/python"); }

// Bodies are built outside the coroutines: see "Named awaits" in docs/decisions/runtime.md.
json speechBody(const QString &model, const QString &text, const QString &language, const QString &voice,
                const QString &instruct, double speed, const QString &format, const QString &output,
                const std::optional<QString> &referenceText)
{
    // voices_dir always names the data folder's Voices folder, so the service reads and writes
    // voice folders there.
    json body = {{"model", model.toStdString()},       {"text", text.toStdString()},
                 {"language", language.toStdString()}, {"voice", voice.toStdString()},
                 {"instruct", instruct.toStdString()}, {"speed", speed},
                 {"format", format.toStdString()},     {"output", output.toStdString()},
                 {"voices_dir", DataFolder::voices().toStdString()}};
    // The key is left out entirely when there is no reference text; an empty QString still sends
    // an empty string.
    if (referenceText)
        body["reference_text"] = referenceText->toStdString();
    // The default transcription model is offered as check_model only when it has a name and is in
    // the cache, so the service is never pointed at a model it cannot load.
    const QString check = Roles::defaultRole(Occasion::transcription).model;
    if (!check.isEmpty() && AudioInstall::modelIsDownloaded(check))
        body["check_model"] = check.toStdString();
    return body;
}

json transcriptionBody(const QString &model, const QString &file, const std::optional<QString> &language)
{
    json body = {{"model", model.toStdString()}, {"file", file.toStdString()}};
    // Both std::nullopt and "" leave the key out, so the service picks the language itself.
    if (language && !language->isEmpty())
        body["language"] = language->toStdString();
    return body;
}

json unloadBody(const QString &kind) { return json{{"kind", kind.toStdString()}}; }

// Returns 0 when "seconds" is missing or not a number, e.g. {"seconds":"3"} gives 0.0.
double secondsOf(const json &answer)
{
    const auto seconds = answer.find("seconds");
    return seconds != answer.end() && seconds->is_number() ? seconds->get<double>() : 0.0;
}

} // namespace

// 120 checks with 500 ms pauses give about 60 s, which is the span the silent-start text names;
// the busy and terminate grace periods keep their defaults of 30000 and 5000 ms.
AudioWorker::AudioWorker(QObject *parent) : EngineWorker(Timing{120, 500}, parent) {}

int AudioWorker::port() { return AudioInstall::port(); }

QString AudioWorker::serviceURL() { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString AudioWorker::scriptPath() { return DataFolder::python() + QStringLiteral("/tessro_audio.py"); }

QString AudioWorker::logPath() { return DataFolder::logs() + QStringLiteral("/audio.log"); }

QCoro::Task<bool> AudioWorker::checkHealth()
{
    return answers200(QUrl(serviceURL() + QStringLiteral("/health")), 2000);
}

QCoro::Task<void> AudioWorker::ensureRunning()
{
    // The base class decides whether this lambda runs; callers arriving during a start share that
    // start instead of launching again.
    return ensureRunningWith([this](std::shared_ptr<StartTask> task) { return launch(std::move(task)); });
}

QCoro::Task<void> AudioWorker::launch(std::shared_ptr<StartTask> task)
{
    // The worker can be destroyed while the coroutine is suspended, so every step after an await
    // checks this QPointer before touching members.
    const QPointer<AudioWorker> self(this);
    // Both checks run before anything is started. installScript runs first, so the existence test
    // below sees the freshly copied script.
    requirePython();
    installScript();
    if (!QFileInfo::exists(scriptPath()))
        throw WorkerError(QStringLiteral("Das Dienstskript von mlx-audio fehlt (") + scriptPath()
                          + QStringLiteral("). mlx-audio neu installieren."));
    // Earlier audio service processes are ended before the new launch, with the pid of the
    // worker's own running process passed along (none when it does not run).
    co_await EngineProcesses::end(EngineProcesses::Program::audio, runningPid());
    // A stop during that await either cancels the task or destroys the worker; both end this start
    // with WorkerCancelled.
    if (!self || task->cancelled)
        throw WorkerCancelled();

    Launch launch;
    launch.program = interpreter();
    launch.arguments = {scriptPath(), QStringLiteral("--port"), QString::number(port())};
    launch.logPath = logPath();
    // The inherited environment is extended so that the hub cache sits under the data folder and
    // stays offline, and so that Python writes its log lines unbuffered.
    launch.environment = QProcessEnvironment::systemEnvironment();
    launch.environment.insert(QStringLiteral("HF_HOME"), DataFolder::models() + QStringLiteral("/hf"));
    launch.environment.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));
    launch.environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    launch.environment.insert(QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false"));
    // PATH puts the interpreter folder first, then /usr/local/bin, then the inherited PATH, e.g.
    // "/opt/x" becomes "<python>/bin:/usr/local/bin:/opt/x"; an empty one falls back to
    // /usr/bin:/bin.
    const QString inherited = launch.environment.value(QStringLiteral("PATH"));
    launch.environment.insert(QStringLiteral("PATH"),
                            interpreterFolder() + QStringLiteral(":/usr/local/bin:")
                                + (inherited.isEmpty() ? QStringLiteral("/usr/bin:/bin") : inherited));
    // startProcess makes the worker the owner of the process; the QPointer turns null if that
    // QProcess is deleted meanwhile.
    const QPointer<QProcess> child = co_await startProcess(std::move(launch), task);
    // QSaveFile writes the pid to a temporary file and replaces the pid file only on commit; if
    // opening fails, no pid file is written and the start goes on.
    QSaveFile pidFile(AudioInstall::pidFilePath());
    if (child && pidFile.open(QIODevice::WriteOnly)) {
        pidFile.write(QByteArray::number(child->processId()));
        pidFile.commit();
    }
    // startProcess was awaited, so the worker is checked again before its awaitHealth is called.
    if (!self)
        throw WorkerCancelled();
    // The exit text names the process status and the log file; the second text is used when all
    // 120 checks go unanswered.
    co_await self->awaitHealth(
        child, task,
        [](int status) {
            return QStringLiteral("Der Audiodienst startet nicht: Prozess beendet (Status %1). Siehe %2")
                .arg(status)
                .arg(logPath());
        },
        QStringLiteral("Der Audiodienst startet nicht: keine Antwort nach 60 s"));
}

// ensureRunning throws its start failure or WorkerCancelled straight to the caller of the request.
QCoro::Task<AudioWorker::json> AudioWorker::postJSON(QString path, json body, int timeoutSeconds)
{
    const QPointer<AudioWorker> self(this);
    co_await ensureRunning();
    if (!self)
        throw WorkerCancelled();
    // The worker counts the request as under way from here until this coroutine returns, so missed
    // health checks during a long job are retried rather than causing a restart.
    const RequestUnderWay underWay(self);
    // Seconds become milliseconds for the exchange: the 3600 s used by speak and transcribe give
    // 3,600,000 ms.
    const Answer reply = co_await exchange(QByteArrayLiteral("POST"), QUrl(serviceURL() + u'/' + path),
                                           timeoutSeconds * 1000, JsonForms::dump(body));
    // No status means no HTTP answer came at all, so the transport error's text becomes the
    // failure.
    if (!reply.status)
        throw WorkerError(reply.error);
    // The body is parsed before the status check so that a non-200 answer can still supply its
    // "error" text.
    json answer = JsonForms::parseObjectOr(reply.body);
    if (*reply.status == 200)
        co_return answer;
    if (const auto error = JsonForms::optString(answer, "error"))
        throw WorkerError(*error);
    throw WorkerError(QStringLiteral("Der Audiodienst meldet einen Fehler."));
}

QCoro::Task<double> AudioWorker::speak(QString model, QString text, QString language, QString voice, QString instruct,
                                       double speed, QString format, QString output,
                                       std::optional<QString> referenceText)
{
    // The model and Python checks throw before any await, so a missing model fails without
    // starting the service.
    requireModel(model);
    json body = speechBody(model, text, language, voice, instruct, speed, format, output, referenceText);
    const json answer = co_await postJSON(QStringLiteral("speech"), std::move(body), 3600);
    co_return secondsOf(answer);
}

QCoro::Task<std::pair<QString, std::optional<QString>>> AudioWorker::transcribe(QString model, QString file,
                                                                                 std::optional<QString> language)
{
    requireModel(model);
    json body = transcriptionBody(model, file, language);
    const json answer = co_await postJSON(QStringLiteral("transcribe"), std::move(body), 3600);
    co_return std::make_pair(JsonForms::optString(answer, "text").value_or(QString()),
                             JsonForms::optString(answer, "language"));
}

QCoro::Task<void> AudioWorker::unload(QString kind)
{
    // Returns at once unless the worker's own process is running, so an unload never triggers a
    // start by itself.
    if (!process() || process()->state() != QProcess::Running)
        co_return;
    // Every failure is swallowed here, WorkerCancelled included, since it derives from
    // std::exception.
    try {
        co_await postJSON(QStringLiteral("unload"), unloadBody(kind), 30);
    } catch (const std::exception &) {
        // an unload that fails frees nothing; nobody is told
    }
}

void AudioWorker::installScript()
{
    // The script comes from the Qt resources. If the resource cannot be opened, or the Python
    // environment has no bin folder, nothing is written.
    QFile resource(QStringLiteral(":/engines/audio/tessro_audio.py"));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    if (!QFileInfo(interpreterFolder()).isDir())
        return;
    const QByteArray wanted = resource.readAll();
    QFile installed(scriptPath());
    // The installed copy is rewritten only when it is missing, unreadable or differs byte for byte
    // from the resource.
    if (installed.open(QIODevice::ReadOnly) && installed.readAll() == wanted)
        return;
    // The read handle is closed before QSaveFile replaces the same path.
    installed.close();
    QSaveFile copy(scriptPath());
    if (copy.open(QIODevice::WriteOnly)) {
        copy.write(wanted);
        copy.commit();
    }
}

// The occasion only chooses the text of the error, which tells what does that work on this system
// instead.
void AudioWorker::requirePython(Occasion occasion)
{
    const QFileInfo python(interpreter());
    // Without its Python environment the service cannot be here: it is built for the other platform.
    if (!python.isFile() || !python.isExecutable())
        throw WorkerError(EngineKinds::notHereFix(EngineKind::mlxAudio, occasion));
}

void AudioWorker::requireModel(const QString &model)
{
    // A model missing from the catalogue is checked for the speech occasion.
    const auto row = CatalogModel::find(model);
    requirePython(row ? row->occasion : Occasion::speech);
    if (!AudioInstall::modelIsDownloaded(model))
        throw WorkerError(QStringLiteral("Das Modell ") + model
                          + QStringLiteral(" ist nicht geladen – auf der Seite „Engines“ bei mlx-audio herunterladen."));
}

QStringList AudioWorker::downloadedModels()
{
    const QString hub = DataFolder::models() + QStringLiteral("/hf/hub");
    QStringList ids;
    // Hidden entries are listed too. Cache folders are named "models--" followed by the id, with
    // "--" standing for "/".
    for (const QString &name : QDir(hub).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QLatin1String("models--")))
            continue;
        // mid(8) drops the eight characters of "models--", e.g. "models--ab--cd" gives "ab/cd".
        // Only ids the cache reports as downloaded are kept.
        QString id = name.mid(8);
        id.replace(QStringLiteral("--"), QStringLiteral("/"));
        if (AudioInstall::modelIsDownloaded(id))
            ids << id;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}
