/*
 * Helpers shared by the media end-to-end tests. They send HTTP requests to the tessro under test
 * with the client key, read replies, build fake answers (PNG, PCM, chat text), read the job file,
 * and prepare a Setup. Setup's constructor starts the fake servers, installs the fake engine
 * programs and model folders, and seeds the settings. start() then launches tessro with a private
 * TMPDIR, and changeSettings() swaps in a new settings file. All requests share one
 * QNetworkAccessManager, and finish() turns a local event loop so the in-process fakes can answer
 * while a test waits.
 */
#include "MediaE2E.h"

#include <QRegularExpression>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include "RoleJson.h"

namespace MediaE2E {

namespace {

// Created on the first call and never deleted. Every request of the process goes through it.
QNetworkAccessManager &manager()
{
    static QNetworkAccessManager *made = new QNetworkAccessManager;
    return *made;
}

// Creates missing parent folders and truncates the file. A failed open ends the test process. With
// executable set, only the owner's execute bit is added.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

}  // namespace

// Linear scan; the first case-insensitive match wins. An empty array comes back when the header is
// absent.
QByteArray Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool Reply::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Parsing with exceptions off: a body that is not JSON gives a discarded value instead of
// throwing.
json Reply::object() const { return json::parse(body.toStdString(), nullptr, false); }

// Returns "" unless error is an object. For example, {"error":"not found"} gives "", and
// {"error":{"message":"boom"}} gives "boom".
QString Reply::error() const
{
    const json o = object();
    if (!o.is_object() || !o.contains("error") || !o["error"].is_object())
        return {};
    return QString::fromStdString(o["error"].value("message", std::string()));
}

QNetworkReply *start(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body,
                     const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // The path is appended to the origin unchanged, so it must begin with "/".
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromUtf8(path)));
    // Set before the caller's headers: an Authorization in the list replaces this one, since
    // setRawHeader replaces a header of the same name.
    request.setRawHeader("Authorization", "Bearer " + clientKey);
    bool typed = false;
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    // JSON is assumed only for a non-empty body whose caller named no content type.
    if (!typed && !body.isEmpty())
        request.setRawHeader("Content-Type", "application/json");
    // A zero transfer timeout turns off Qt's own limit, leaving finish's timeoutMs as the only
    // one.
    request.setTransferTimeout(0);
    return manager().sendCustomRequest(request, method, body);
}

// Waits for the finished signal or the timeout, whichever comes first. On timeout the reply is
// aborted and a Reply with status 0 and no body returns. The reply is freed later, so callers must
// not touch it afterwards.
Reply finish(QNetworkReply *reply, int timeoutMs)
{
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Reply answer;
    if (reply->isFinished()) {
        // With no HTTP status, for example a refused connection, toInt gives 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.headers = reply->rawHeaderPairs();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return answer;
}

Reply send(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body,
           const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs)
{
    return finish(start(port, method, path, body, headers), timeoutMs);
}

// Encodes a 16×16 image filled with one colour as PNG.
QByteArray png(const QColor &color)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Asks for a URL rather than base64. The two headers are the same ones start() would set.
Reply paint(const Setup &setup, const std::string &prompt)
{
    const json body = {{"prompt", prompt}, {"response_format", "url"}};
    return send(setup.port, "POST", "/v1/images/generations", QByteArray::fromStdString(body.dump()),
                {{"Authorization", "Bearer " + clientKey}, {"Content-Type", "application/json"}});
}

// Wraps one PNG as the single b64_json entry of a data array.
FakeEngineServer::Answer picture(const QColor &color)
{
    return FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(color).toBase64().toStdString()}}})}});
}

// A missing or unparsable job file, or a non-array one, gives an empty hash. Only jobs whose state
// holds "finished" count. A prompt seen twice keeps the later job, because insert replaces.
QHash<QString, QString> finishedJobs(const QString &jobFile)
{
    QHash<QString, QString> found;
    QFile file(jobFile);
    const json list = json::parse(file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string(), nullptr, false);
    for (const json &job : list.is_array() ? list : json::array())
        if (job.contains("state") && job["state"].contains("finished"))
            found.insert(QString::fromStdString(job.value("prompt", std::string())),
                         QUrl(QString::fromStdString(job.value("fileURL", std::string()))).toLocalFile());
    return found;
}

// 24 000 samples a second, two bytes each. For example, 2.5 s gives 60 000 samples, which is 120
// 000 zero bytes. Fractions of a sample are cut off.
QByteArray pcm(double seconds) { return QByteArray(qsizetype(seconds * 24000) * 2, '\0'); }

// One assistant message holding content, in chat-completions form.
FakeEngineServer::Answer chatText(const std::string &content)
{
    return FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

// The fakes listen before engines(*this) reads their base URLs into the seeded settings. The
// tessro port is picked here, before tessro runs.
Setup::Setup()
{
    cloud.listen();
    cloud2.listen();
    chat.listen();
    peer.listen();
    port = freePort();
    QDir().mkpath(temporaryFolder());

    // The engine programs; the audio service with its package, the
    // transcription, speech and music models.
    fakes.installFlux();
    fakes.installAudio();
    fakes.installAceStep();
    fakes.installStableAudio();
    // Speech from the local audio service lasts 2.5 s.
    fakes.setBehaviour({{"audio.seconds", 2.5}});
    QDir().mkpath(env.dataFolder() + QStringLiteral("/Python/lib/python3.11/site-packages/mlx_audio"));
    // Hub-style snapshot folders ("/" as "--") for org/whisper, the MiniMax music model and
    // OmniVoice, the models of speech-recognize, music-generate and sprache-hier. sprache-lokal's
    // "org/fehlt" has no folder.
    for (const char *model : {"org--whisper", "mlx-community--MiniMax-Music3-4bit", "mlx-community--OmniVoice-bfloat16"})
        writeFile(env.dataFolder() + QStringLiteral("/Models/hf/hub/models--%1/snapshots/abc/config.json").arg(QLatin1String(model)),
                  "{}");

    const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000AA"}, {"name", "Medien"},
                                       {"key", clientKey.toStdString()}}});
    // Order numbers start at 12, so the first order of the run is "Auftrag 0012".
    env.seedSettings({{"server.port", port},
                      {"server.clients", TestEnv::jsonListValue(clients)},
                      {"engines", TestEnv::jsonListValue(engines(*this))},
                      {"roles", TestEnv::jsonListValue(roles())},
                      {"roles.migrated.2", true},
                      {"roles.migrated.3", true},
                      {"orders.nextNumber", 12},
                      {"ui.openWindowAtLaunch", false}});
}

// Stops tessro only if it was ever started.
Setup::~Setup()
{
    if (tessro)
        tessro->terminate();
}

// TMPDIR is set only around the launch, so the child inherits the private folder while this
// process's environment is restored.
bool Setup::start()
{
    qputenv("TMPDIR", temporaryFolder().toUtf8());
    tessro = std::make_unique<TessroProcess>(env);
    const bool started = tessro->start(port);
    qunsetenv("TMPDIR");
    return started;
}

// A failed stop returns false without starting again. Without a running tessro it just starts one.
bool Setup::restart()
{
    if (tessro && !tessro->terminate())
        return false;
    return start();
}

QString Setup::temporaryFolder() const { return env.root() + QStringLiteral("/tmp"); }

QList<json> Setup::audioRequests(const QString &path) const { return fakes.requests(QStringLiteral("audio"), path); }

// A missing file starts from an empty object. update() replaces top-level keys only, so a nested
// value given in changes replaces the whole stored value.
void Setup::changeSettings(const json &changes) const
{
    QFile in(env.settingsFile());
    json settings = json::object();
    if (in.open(QIODevice::ReadOnly))
        settings = json::parse(in.readAll().toStdString(), nullptr, false);
    in.close();
    settings.update(changes);
    // Written aside and moved into place: tessro never reads half a file.
    writeFile(env.settingsFile() + QStringLiteral(".new"), QByteArray::fromStdString(settings.dump(2)));
    // rename replaces the target in one step.
    if (std::rename(QFile::encodeName(env.settingsFile() + QStringLiteral(".new")).constData(),
                    QFile::encodeName(env.settingsFile()).constData())
        != 0)
        qFatal("cannot replace %s", qPrintable(env.settingsFile()));
}

// Six engines. "mac-aus" points at a freshly picked port that no one listens on, so that Tessro is
// off. Each call picks a new port for it.
json Setup::engines(const Setup &setup)
{
    return json::array({
        {{"id", "wolke"}, {"name", "Wolke"}, {"kind", "cloud"}, {"baseURL", setup.cloud.baseUrl().toStdString()},
         {"key", "sk-wolke"}, {"manualOccasions", json::array({"image", "speech"})}},
        {{"id", "wolke-chat"}, {"name", "Wolke Chat"}, {"kind", "cloud"}, {"baseURL", setup.cloud.baseUrl().toStdString()},
         {"manualOccasions", json::array({"image"})}, {"imageDialect", "chat"}},
        {{"id", "wolke2"}, {"name", "Wolke Zwei"}, {"kind", "cloud"}, {"baseURL", setup.cloud2.baseUrl().toStdString()},
         {"manualOccasions", json::array({"image"})}},
        {{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", setup.chat.baseUrl().toStdString()}},
        {{"id", "mac"}, {"name", "Mac"}, {"kind", "tessro"}, {"baseURL", setup.peer.baseUrl().toStdString()},
         {"key", "tsr_vomPeer"}},
        {{"id", "mac-aus"}, {"name", "Mac aus"}, {"kind", "tessro"},
         {"baseURL", QStringLiteral("http://127.0.0.1:%1").arg(freePort()).toStdString()}},
    });
}

// Fallback chains: sprache-mac and sprache-aus lead to speech-generate. sprache-lokal leads to
// sprache-mac-ende, which has no fallback.
json Setup::roles()
{
    return json::array({
        storedRole("image-generate", "image", "wolkenbild", "wolke"),
        storedRole("bild-vorlagen", "image", "wolkenbild", "wolke-chat"),
        storedRole("bild-lern", "image", "lernbild", "wolke2"),
        storedRole("speech-generate", "speech", "tts-1", "wolke"),
        storedRole("sprache-mac", "speech", "tts-peer", "mac", {{"fallback", "speech-generate"}}),
        storedRole("sprache-aus", "speech", "tts-peer", "mac-aus", {{"fallback", "speech-generate"}}),
        storedRole("sprache-lokal", "speech", "org/fehlt", "mlx-audio", {{"fallback", "sprache-mac-ende"}}),
        storedRole("sprache-mac-ende", "speech", "tts-peer", "mac"),
        storedRole("speech-recognize", "transcription", "org/whisper", "mlx-audio"),
        storedRole("music-generate", "music", "mlx-community/MiniMax-Music3-4bit", "mlx-audio"),
        storedRole("text-generate-fast", "text", "klein", "lm"),
        // The local engine programs.
        storedRole("bild-lokal", "image", "flux.2-klein-4b", "flux", {{"steps", 3}}),
        storedRole("sprache-hier", "speech", "mlx-community/OmniVoice-bfloat16", "mlx-audio"),
        storedRole("musik-sa", "music", "sa3-sm-music", "stable-audio", {{"enhance", false}}),
        storedRole("musik-ace", "music", "acestep-v15-turbo", "ace-step", {{"enhance", false}}),
    });
}

// Removes ".tessro-", 36 uppercase hex digits or dashes, and a dash from the file name, keeping
// the folder. For example, ".tessro-<id>-Version 1.png" becomes "Version 1.png". Names without
// that prefix, or with a lowercase id, stay unchanged.
QString resultPath(const QString &output)
{
    const QFileInfo info(output);
    static const QRegularExpression staging(QStringLiteral("^\\.tessro-[0-9A-F-]{36}-"));
    return info.path() + u'/' + QString(info.fileName()).remove(staging);
}

}  // namespace MediaE2E
