#include "core/engines/audio/AudioWorker.h"

#include "core/config/Role.h"
#include "core/net/Network.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/platform/ProcessTools.h"

#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>

namespace {

using json = nlohmann::ordered_json;

QString interpreterFolder() { return DataFolder::python() + QStringLiteral("/bin"); }
QString interpreter() { return interpreterFolder() + QStringLiteral("/python"); }

QCoro::Task<void> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Decrements the count of requests under way when a request ends, however it ends.
class RequestMark {
public:
    explicit RequestMark(AudioWorker *worker, int &count) : m_worker(worker), m_count(&count) { ++count; }
    ~RequestMark()
    {
        if (m_worker)
            --*m_count;
    }
    RequestMark(const RequestMark &) = delete;
    RequestMark &operator=(const RequestMark &) = delete;

private:
    QPointer<AudioWorker> m_worker;
    int *m_count;
};

// Bodies are built outside the coroutines: g++ 12 cannot keep the string
// arrays of a braced JSON initialiser in a coroutine frame.
json speechBody(const QString &model, const QString &text, const QString &language, const QString &voice,
                const QString &instruct, double speed, const QString &format, const QString &output,
                const std::optional<QString> &referenceText)
{
    json body = {{"model", model.toStdString()},       {"text", text.toStdString()},
                 {"language", language.toStdString()}, {"voice", voice.toStdString()},
                 {"instruct", instruct.toStdString()}, {"speed", speed},
                 {"format", format.toStdString()},     {"output", output.toStdString()},
                 {"voices_dir", DataFolder::voices().toStdString()}};
    if (referenceText)
        body["reference_text"] = referenceText->toStdString();
    const QString check = Roles::defaultRole(Occasion::transcription).model;
    if (!check.isEmpty() && AudioInstall::modelIsDownloaded(check))
        body["check_model"] = check.toStdString();
    return body;
}

json transcriptionBody(const QString &model, const QString &file, const std::optional<QString> &language)
{
    json body = {{"model", model.toStdString()}, {"file", file.toStdString()}};
    if (language && !language->isEmpty())
        body["language"] = language->toStdString();
    return body;
}

json unloadBody(const QString &kind) { return json{{"kind", kind.toStdString()}}; }

double secondsOf(const json &answer)
{
    const auto seconds = answer.find("seconds");
    return seconds != answer.end() && seconds->is_number() ? seconds->get<double>() : 0.0;
}

} // namespace

AudioWorker::AudioWorker(QObject *parent) : QObject(parent) {}

AudioWorker::~AudioWorker()
{
    QMutexLocker held(&lock);
    stop();
}

int AudioWorker::port()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TESSRO_AUDIO_PORT", &ok);
    return ok && value > 0 && value < 65536 ? value : 1236;
}

QString AudioWorker::serviceURL() { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString AudioWorker::scriptPath() { return DataFolder::python() + QStringLiteral("/tessro_audio.py"); }

QString AudioWorker::logPath() { return DataFolder::logs() + QStringLiteral("/audio.log"); }

void AudioWorker::stop()
{
    m_start.reset();
    stopEngineProcess(m_process, m_starting);
}

void AudioWorker::killStrayServices()
{
    std::optional<qint64> own;
    {
        QMutexLocker held(&lock);
        if (m_process && m_process->state() == QProcess::Running)
            own = m_process->processId();
    }
    ProcessTools::endOwnEngineProcesses(AudioInstall::commandPattern(), own);
    QFile::remove(AudioInstall::pidFilePath());
}

QCoro::Task<bool> AudioWorker::checkHealth()
{
    QNetworkRequest request(QUrl(serviceURL() + QStringLiteral("/health")));
    request.setTransferTimeout(2000);
    std::unique_ptr<QNetworkReply> reply(Network::shared().get(request));
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

QCoro::Task<void> AudioWorker::ensureRunning()
{
    const QPointer<AudioWorker> self(this);
    bool running = false;
    {
        QMutexLocker held(&lock);
        running = m_process && m_process->state() == QProcess::Running;
    }
    if (running) {
        if (co_await checkHealth())
            co_return;
        // A busy service answers late: it is asked again rather than started a
        // second time; only a service silent for long, with nothing of ours under
        // way, is ended and replaced.
        if (co_await waitWhileBusy(self))
            co_return;
        co_await endOwnProcess(self);
        if (!self)
            throw WorkerCancelled();
    }
    std::shared_ptr<EngineStart> start;
    std::shared_ptr<StartTask> task;
    bool begin = false;
    {
        QMutexLocker held(&lock);
        if (!m_start || m_start->done) {
            m_start = std::make_shared<EngineStart>();
            m_starting = std::make_shared<StartTask>();
            begin = true;
        }
        start = m_start;
        task = m_starting;
    }
    if (begin)
        runStart(self, start, task);
    EngineStart::Awaiter awaiter{start};
    co_await awaiter;
    if (self) {
        QMutexLocker held(&lock);
        if (m_start == start) {
            m_start.reset();
            m_starting.reset();
        }
    }
    if (start->cancelled)
        throw WorkerCancelled();
    if (start->error)
        throw WorkerError(*start->error);
}

QCoro::Task<void> AudioWorker::runStart(QPointer<AudioWorker> self, std::shared_ptr<EngineStart> start,
                                        std::shared_ptr<StartTask> task)
{
    try {
        co_await launch(self, task);
        start->finish(std::nullopt);
    } catch (const WorkerCancelled &) {
        start->finish(std::nullopt, true);
    } catch (const WorkerError &error) {
        start->finish(error.text());
    } catch (const std::exception &error) {
        start->finish(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> AudioWorker::launch(QPointer<AudioWorker> self, std::shared_ptr<StartTask> task)
{
    const QFileInfo python(interpreter());
    if (!python.isFile() || !python.isExecutable())
        throw WorkerError(QStringLiteral("Die Python-Umgebung fuer Ton fehlt (") + interpreter()
                          + QStringLiteral("). Einrichten mit ./install.sh."));
    installScript();
    if (!QFileInfo::exists(scriptPath()))
        throw WorkerError(QStringLiteral("Das Dienstskript von mlx-audio fehlt (") + scriptPath()
                          + QStringLiteral("). mlx-audio neu installieren."));
    if (!self)
        throw WorkerCancelled();
    self->killStrayServices();

    if (!QDir().mkpath(QFileInfo(logPath()).path()))
        throw WorkerError(QStringLiteral("Der Ordner ") + QFileInfo(logPath()).path()
                          + QStringLiteral(" ließ sich nicht anlegen."));
    {
        QFile log(logPath());
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            throw WorkerError(log.fileName() + QStringLiteral(": ") + log.errorString());
    }

    auto *process = new QProcess(self);
    process->setProgram(interpreter());
    process->setArguments({scriptPath(), QStringLiteral("--port"), QString::number(port())});
    process->setStandardOutputFile(logPath(), QIODevice::Append);
    process->setStandardErrorFile(logPath(), QIODevice::Append);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HF_HOME"), DataFolder::models() + QStringLiteral("/hf"));
    env.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));
    env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    env.insert(QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false"));
    const QString inherited = env.value(QStringLiteral("PATH"));
    env.insert(QStringLiteral("PATH"), interpreterFolder() + QStringLiteral(":/usr/local/bin:")
                                           + (inherited.isEmpty() ? QStringLiteral("/usr/bin:/bin") : inherited));
    process->setProcessEnvironment(env);
    const QPointer<QProcess> child(process);
    process->start();
    const bool started = co_await qCoro(process).waitForStarted();
    if (!started) {
        const QString error = child ? child->errorString() : QStringLiteral("abgebrochen");
        if (child)
            child->deleteLater();
        throw WorkerError(error);
    }
    if (!self || task->cancelled) {
        if (child)
            child->terminate();
        throw WorkerCancelled();
    }
    {
        QMutexLocker held(&self->lock);
        self->m_process = process;
    }
    QSaveFile pidFile(AudioInstall::pidFilePath());
    if (pidFile.open(QIODevice::WriteOnly)) {
        pidFile.write(QByteArray::number(process->processId()));
        pidFile.commit();
    }

    const Timing timing = self->m_timing;
    for (int checks = 0;; ++checks) {
        if (!self || task->cancelled)
            throw WorkerCancelled();
        if (co_await self->checkHealth())
            co_return;
        if (!child || child->state() == QProcess::NotRunning) {
            if (task->cancelled || !self)
                throw WorkerCancelled();
            const int status = child ? child->exitCode() : -1;
            throw WorkerError(QStringLiteral("Der Audiodienst startet nicht: Prozess beendet (Status %1). Siehe %2")
                                  .arg(status)
                                  .arg(logPath()));
        }
        co_await pause(timing.healthIntervalMs);
        if (checks + 1 >= timing.healthChecks) {
            if (child)
                child->terminate();
            throw WorkerError(QStringLiteral("Der Audiodienst startet nicht: keine Antwort nach 60 s"));
        }
    }
}

QCoro::Task<bool> AudioWorker::waitWhileBusy(QPointer<AudioWorker> self)
{
    QElapsedTimer silent;
    silent.start();
    for (;;) {
        if (!self)
            throw WorkerCancelled();
        const Timing timing = self->m_timing;
        if (self->m_requests == 0 && silent.elapsed() >= timing.busyGraceMs)
            co_return false;
        co_await pause(timing.healthIntervalMs);
        if (!self)
            throw WorkerCancelled();
        {
            QMutexLocker held(&self->lock);
            if (!self->m_process || self->m_process->state() != QProcess::Running)
                co_return false;  // it ended meanwhile: start anew
        }
        if (co_await self->checkHealth())
            co_return true;
    }
}

QCoro::Task<void> AudioWorker::endOwnProcess(QPointer<AudioWorker> self)
{
    QPointer<QProcess> process;
    int grace = 5000;
    {
        if (!self)
            co_return;
        QMutexLocker held(&self->lock);
        process = self->m_process;
        self->m_process = nullptr;
        grace = self->m_timing.terminateGraceMs;
    }
    if (!process || process->state() == QProcess::NotRunning)
        co_return;
    // The new copy needs the port: ours goes first, by force when it will not.
    process->terminate();
    co_await qCoro(process.data()).waitForFinished(std::chrono::milliseconds(grace));
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        co_await qCoro(process.data()).waitForFinished(std::chrono::milliseconds(1000));
    }
    if (process)
        process->deleteLater();
}

QCoro::Task<AudioWorker::json> AudioWorker::postJSON(QString path, json body, int timeoutSeconds)
{
    const QPointer<AudioWorker> self(this);
    RequestMark mark(this, m_requests);
    co_await ensureRunning();
    if (!self)
        throw WorkerCancelled();
    QNetworkRequest request(QUrl(serviceURL() + u'/' + path));
    request.setTransferTimeout(timeoutSeconds * 1000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray payload = QByteArray::fromStdString(body.dump(-1, ' ', false, json::error_handler_t::replace));
    std::unique_ptr<QNetworkReply> reply(Network::shared().post(request, payload));
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw WorkerError(reply->errorString());
    json answer = json::object();
    if (const auto parsed = JsonForms::parse(reply->readAll()); parsed && parsed->is_object())
        answer = *parsed;
    if (status.toInt() == 200)
        co_return answer;
    if (const auto error = JsonForms::optString(answer, "error"))
        throw WorkerError(*error);
    throw WorkerError(QStringLiteral("Der Audiodienst meldet einen Fehler."));
}

QCoro::Task<double> AudioWorker::speak(QString model, QString text, QString language, QString voice, QString instruct,
                                       double speed, QString format, QString output,
                                       std::optional<QString> referenceText)
{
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
    {
        QMutexLocker held(&lock);
        if (!m_process || m_process->state() != QProcess::Running)
            co_return;
    }
    try {
        co_await postJSON(QStringLiteral("unload"), unloadBody(kind), 30);
    } catch (const std::exception &) {
        // an unload that fails frees nothing; nobody is told
    }
}

void AudioWorker::installScript()
{
    QFile resource(QStringLiteral(":/engines/audio/tessro_audio.py"));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    if (!QFileInfo(interpreterFolder()).isDir())
        return;
    const QByteArray wanted = resource.readAll();
    QFile installed(scriptPath());
    if (installed.open(QIODevice::ReadOnly) && installed.readAll() == wanted)
        return;
    installed.close();
    QSaveFile copy(scriptPath());
    if (copy.open(QIODevice::WriteOnly)) {
        copy.write(wanted);
        copy.commit();
    }
}

void AudioWorker::requireModel(const QString &model)
{
    if (!AudioInstall::modelIsDownloaded(model))
        throw WorkerError(QStringLiteral("Das Modell ") + model
                          + QStringLiteral(" ist nicht geladen. Herunterladen mit ./install.sh."));
}

QStringList AudioWorker::downloadedModels()
{
    const QString hub = DataFolder::models() + QStringLiteral("/hf/hub");
    QStringList ids;
    for (const QString &name : QDir(hub).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QLatin1String("models--")))
            continue;
        QString id = name.mid(8);
        id.replace(QStringLiteral("--"), QStringLiteral("/"));
        if (AudioInstall::modelIsDownloaded(id))
            ids << id;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}
