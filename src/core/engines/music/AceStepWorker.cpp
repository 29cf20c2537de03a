/*
 * Drives the local ACE-Step music server. ensureRunning joins a start under way or calls start,
 * which checks the install, ends any leftover music server, launches acestep-api with the port and
 * an offline environment, and waits until the health route answers. generate posts one task to
 * /release_task and polls /query_result until the status leaves 0. It then fetches the named file
 * from the same server and writes it to the output path. postJSON carries both posts and drops
 * control characters before parsing; after each await a QPointer check turns a destroyed worker
 * into WorkerCancelled.
 */
#include "core/engines/music/AceStepWorker.h"

#include "core/installs/MusicInstall.h"
#include "core/platform/DataFolder.h"
#include "core/platform/WholeFile.h"
#include "core/platform/JsonForms.h"
#include "core/engines/EngineProcesses.h"
#include "core/net/ApiText.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <algorithm>

namespace {

using json = nlohmann::ordered_json;

// Seeds are reduced modulo 2^31−1, so 2147483650 becomes 3.
constexpr quint64 seedModulus = 2147483647;

// Only lyrics that are empty after trimming are replaced; any other lyrics are sent untrimmed.
QString instrumentalOr(const QString &lyrics)
{
    return lyrics.trimmed().isEmpty() ? QStringLiteral("[Instrumental]") : lyrics;
}

// The music environment plus the server's own entries.
QProcessEnvironment serverEnvironment()
{
    // Starts from the system environment, then adds the server's entries; HF_HOME points into the
    // models folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HF_HOME"), DataFolder::models() + QStringLiteral("/hf"));
    env.insert(QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1"));
    env.insert(QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false"));
    // The language model runs on PyTorch: the MLX backend exists only for the
    // other platform's chips, and the installer sets up PyTorch on Linux.
    env.insert(QStringLiteral("ACESTEP_LM_BACKEND"), QStringLiteral("pt"));
    env.insert(QStringLiteral("ACESTEP_INIT_LLM"), QStringLiteral("auto"));
    env.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));
    return env;
}

// Gives {"task_id_list":[id]} for a single task.
json queryBody(const QString &taskID)
{
    json list = json::array();
    list.push_back(taskID.toStdString());
    json body = json::object();
    body["task_id_list"] = std::move(list);
    return body;
}

// What one result query says: nothing yet (no usable status, or 0), a file,
// or a failure text.
struct TaskResult {
    enum class Case { pending, file, failed } kind = Case::pending;
    QString text;  // the file text or the failure text
};

// Only the first entry of "data" is read. A missing or non-integer status, or status 0, means
// pending; 1 means a file; any other value means a failure. The "result" field is itself a string
// holding JSON, and only an array of objects is used from it. For example, status 1 with result
// "[{\"file\":\"/out.wav\"}]" gives the file case with "/out.wav". Status 1 without a file gives a
// failure with empty text, which generate reports as noFileText.
TaskResult readResult(const json &answer)
{
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_array() || data->empty() || !data->front().is_object())
        return {};
    const json &task = data->front();
    const auto status = task.find("status");
    if (status == task.end() || !status->is_number_integer())
        return {};
    // Unsigned values are capped at 2, so a huge status counts as a failure rather than going
    // through the signed conversion.
    const qint64 code = status->is_number_unsigned() ? qint64(std::min<quint64>(status->get<quint64>(), 2))
                                                     : status->get<qint64>();
    if (code == 0)
        return {};
    json results = json::array();
    if (const auto text = JsonForms::optString(task, "result")) {
        const json parsed = JsonForms::parseOrDiscarded(text->toUtf8());
        // Anything other than an array made only of objects leaves results empty, and the file or
        // error is then looked up in an empty object.
        if (parsed.is_array() && std::all_of(parsed.begin(), parsed.end(), [](const json &item) { return item.is_object(); }))
            results = parsed;
    }
    const json first = results.empty() ? json::object() : results.front();
    if (code == 1) {
        const auto file = JsonForms::optString(first, "file");
        return file ? TaskResult{TaskResult::Case::file, *file} : TaskResult{TaskResult::Case::failed, {}};
    }
    // The server's error text is cut to 300 characters; without one, a generic text is used.
    const auto error = JsonForms::optString(first, "error");
    return {TaskResult::Case::failed,
            QStringLiteral("ACE-Step: ")
                + (error ? ApiText::shortened(*error, 300) : QStringLiteral("unbekannter Fehler"))};
}

QString noFileText() { return QStringLiteral("ACE-Step hat keine Datei geliefert."); }

} // namespace

// The port comes from MusicInstall once, at construction; setPort can change it.
AceStepWorker::AceStepWorker(QObject *parent)
    : EngineWorker(Timing{240, 500}, parent), m_port(quint16(MusicInstall::aceStepPort()))
{
}

QString AceStepWorker::logPath() { return DataFolder::logs() + QStringLiteral("/ace-step.log"); }

QString AceStepWorker::baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QCoro::Task<bool> AceStepWorker::isHealthy() { return answers200(QUrl(baseURL() + QStringLiteral("/health")), 2000); }

QCoro::Task<void> AceStepWorker::ensureRunning()
{
    return ensureRunningWith([this](std::shared_ptr<StartTask> task) { return start(std::move(task)); });
}

QCoro::Task<void> AceStepWorker::start(std::shared_ptr<StartTask> task)
{
    const QPointer<AceStepWorker> self(this);
    // The install is checked before any leftover server is ended.
    if (!MusicInstall::aceStepInstalled())
        throw WorkerError(QStringLiteral("ACE-Step ist nicht installiert (Seite „Engines“)."));
    // Leftover music server processes are ended first. The check below catches a worker destroyed
    // or a start cancelled during that wait.
    co_await EngineProcesses::end(EngineProcesses::Program::musicServer);
    if (!self || task->cancelled)
        throw WorkerCancelled();

    Launch launch;
    launch.program = MusicInstall::aceStepFolder() + QStringLiteral("/.venv/bin/acestep-api");
    launch.arguments = {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                      QString::number(m_port)};
    launch.workingFolder = MusicInstall::aceStepFolder();
    launch.environment = serverEnvironment();
    launch.logPath = logPath();
    launch.appendLog = false;
    const QPointer<QProcess> child = co_await startProcess(std::move(launch), task);
    if (!self)
        throw WorkerCancelled();
    // The exit status passed to the first text is ignored; both texts point at the log or at the
    // wait.
    co_await self->awaitHealth(
        child, task, [](int) { return QStringLiteral("ACE-Step startet nicht. Siehe ") + logPath(); },
        QStringLiteral("ACE-Step antwortet nach 2 Minuten nicht."));
}

QCoro::Task<AceStepWorker::json> AceStepWorker::postJSON(QString path, json body)
{
    const Answer answer
        = co_await exchange(QByteArrayLiteral("POST"), QUrl(baseURL() + path), 60000, JsonForms::dump(body));
    if (!answer.status)
        throw WorkerError(answer.error);
    // Raw tabs and carriage returns inside strings would make the answer no JSON.
    QString text = QString::fromUtf8(answer.body);
    // Removes every character below 0x20 except the line feed, so a raw tab or carriage return
    // inside a string no longer breaks the parse.
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\n'; });
    co_return JsonForms::parseObjectOr(text.toUtf8());
}

AceStepWorker::json AceStepWorker::submitBody(const QString &caption, const QString &lyrics, double seconds,
                                              qint64 steps, quint64 seed, const QString &format)
{
    // The format match is case-sensitive, so "MP3" or "ogg" falls back to wav.
    static const QStringList formats{QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"),
                                     QStringLiteral("opus")};
    json body = json::object();
    body["prompt"] = caption.toStdString();
    body["lyrics"] = instrumentalOr(lyrics).toStdString();
    // A request for 5 s sends 10, and one for 900 s sends 600.
    body["audio_duration"] = std::clamp(seconds, 10.0, 600.0);
    body["inference_steps"] = std::clamp<qint64>(steps, 1, 20);
    body["batch_size"] = 1;
    body["audio_format"] = (formats.contains(format) ? format : QStringLiteral("wav")).toStdString();
    // The random-seed switch is off, so the seed computed below is the one used.
    body["use_random_seed"] = false;
    body["seed"] = seed % seedModulus;
    return body;
}

QCoro::Task<double> AceStepWorker::generate(QString caption, QString lyrics, double seconds, qint64 steps,
                                            quint64 seed, QString format, QUrl output)
{
    const QPointer<AceStepWorker> self(this);
    co_await ensureRunning();
    if (!self)
        throw WorkerCancelled();
    const RequestUnderWay underWay(self);
    const json body = submitBody(caption, lyrics, seconds, steps, seed, format);
    // The task id must sit under data.task_id; any other shape counts as a refusal.
    const json submitted = co_await self->postJSON(QStringLiteral("/release_task"), body);
    const auto data = submitted.find("data");
    const std::optional<QString> taskID
        = data != submitted.end() && data->is_object() ? JsonForms::optString(*data, "task_id") : std::nullopt;
    if (!taskID)
        throw WorkerError(QStringLiteral("ACE-Step hat den Auftrag nicht angenommen."));

    TaskResult result;
    // The pause comes before each query, the first one included, so a result is at least one
    // interval away.
    while (result.kind == TaskResult::Case::pending) {
        if (!self)
            throw WorkerCancelled();
        co_await pause(self->m_pollMs);
        if (!self)
            throw WorkerCancelled();
        result = readResult(co_await self->postJSON(QStringLiteral("/query_result"), queryBody(*taskID)));
    }
    if (result.kind == TaskResult::Case::failed)
        throw WorkerError(result.text.isEmpty() ? noFileText() : result.text);

    // The file must come from the server itself: an address that leaves its
    // scheme, host or port is not fetched.
    const QString base = self->baseURL();
    // The returned text is appended straight to the base address. The check below rejects it if
    // the result has a different scheme, host or port than the server.
    const QUrl file(base + result.text);
    const QUrl server(base);
    if (!file.isValid() || file.scheme() != server.scheme() || file.host() != server.host()
        || file.port() != server.port())
        throw WorkerError(noFileText());
    // The file download may take up to 120 s.
    const Answer fetched = co_await exchange(QByteArrayLiteral("GET"), file, 120000);
    if (!fetched.status)
        throw WorkerError(fetched.error);
    // A non-200 status or an empty body both count as no file.
    if (*fetched.status != 200 || fetched.body.isEmpty())
        throw WorkerError(noFileText());

    const QString path = output.toLocalFile();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw WorkerError(DataFolder::folderNotMade(folder));
    // WholeFile::write returns a problem text on failure, which is thrown.
    if (const std::optional<QString> problem = WholeFile::write(path, fetched.body))
        throw WorkerError(*problem);
    // Returns the same clamped length that submitBody sent, so 5 s comes back as 10.
    co_return std::clamp(seconds, 10.0, 600.0);
}
