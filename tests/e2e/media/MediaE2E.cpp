#include "MediaE2E.h"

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
#include <QUuid>

namespace MediaE2E {

namespace {

QNetworkAccessManager &manager()
{
    static QNetworkAccessManager *made = new QNetworkAccessManager;
    return *made;
}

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

json role(const char *name, const char *occasion, const char *model, const char *engine, json more = json::object())
{
    json r = {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
              {"name", name}, {"occasion", occasion}, {"model", model}, {"engine", engine}};
    r.update(more);
    return r;
}

}  // namespace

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

json Reply::object() const { return json::parse(body.toStdString(), nullptr, false); }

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
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromUtf8(path)));
    request.setRawHeader("Authorization", "Bearer " + clientKey);
    bool typed = false;
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    if (!typed && !body.isEmpty())
        request.setRawHeader("Content-Type", "application/json");
    request.setTransferTimeout(0);
    return manager().sendCustomRequest(request, method, body);
}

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

QByteArray png(const QColor &color)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

QByteArray pcm(double seconds) { return QByteArray(qsizetype(seconds * 24000) * 2, '\0'); }

FakeEngineServer::Answer chatText(const std::string &content)
{
    return FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

Setup::Setup()
{
    cloud.listen();
    cloud2.listen();
    chat.listen();
    peer.listen();
    port = freePort();
    audioPort = freePort();
    QDir().mkpath(temporaryFolder());

    // The audio service's Python: the recording fake, with the audio package and the transcription model present.
    const QString python = env.dataFolder() + QStringLiteral("/Python");
    const QString fake = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/tests/support/fake_audio_service.py");
    writeFile(python + QStringLiteral("/bin/python"),
              QStringLiteral("#!/bin/sh\nexec /usr/bin/python3 '%1' --record '%2' --answers '%3' \"$@\"\n")
                  .arg(fake, audioRecord(), env.root() + QStringLiteral("/audio-answers.json"))
                  .toUtf8(),
              true);
    QDir().mkpath(python + QStringLiteral("/lib/python3.11/site-packages/mlx_audio"));
    writeFile(env.dataFolder() + QStringLiteral("/Models/hf/hub/models--org--whisper/snapshots/abc/config.json"), "{}");
    writeFile(env.dataFolder()
                  + QStringLiteral("/Models/hf/hub/models--mlx-community--MiniMax-Music3-4bit/snapshots/abc/config.json"),
              "{}");
    writeFile(env.root() + QStringLiteral("/audio-answers.json"), "{}");

    const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000AA"}, {"name", "Medien"},
                                       {"key", clientKey.toStdString()}}});
    env.seedSettings({{"server.port", port},
                      {"server.clients", TestEnv::jsonListValue(clients)},
                      {"engines", TestEnv::jsonListValue(engines(*this))},
                      {"roles", TestEnv::jsonListValue(roles())},
                      {"roles.migrated.2", true},
                      {"roles.migrated.3", true},
                      {"orders.nextNumber", 12},
                      {"ui.openWindowAtLaunch", false}});
}

Setup::~Setup()
{
    if (tessro)
        tessro->terminate();
}

bool Setup::start()
{
    qputenv("TMPDIR", temporaryFolder().toUtf8());
    qputenv("TESSRO_AUDIO_PORT", QByteArray::number(audioPort));
    tessro = std::make_unique<TessroProcess>(env);
    const bool started = tessro->start(port);
    qunsetenv("TMPDIR");
    qunsetenv("TESSRO_AUDIO_PORT");
    return started;
}

bool Setup::restart()
{
    if (tessro && !tessro->terminate())
        return false;
    return start();
}

QString Setup::temporaryFolder() const { return env.root() + QStringLiteral("/tmp"); }
QString Setup::audioRecord() const { return env.root() + QStringLiteral("/audio-record.jsonl"); }

void Setup::setAudioAnswer(const QString &path, const json &answer) const
{
    const QString file = env.root() + QStringLiteral("/audio-answers.json");
    QFile in(file);
    json answers = json::object();
    if (in.open(QIODevice::ReadOnly))
        answers = json::parse(in.readAll().toStdString(), nullptr, false);
    in.close();
    if (answer.is_null())
        answers.erase(path.toStdString());
    else
        answers[path.toStdString()] = answer;
    writeFile(file, QByteArray::fromStdString(answers.dump()));
}

QList<json> Setup::audioRequests() const
{
    QList<json> requests;
    QFile file(audioRecord());
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            requests << json::parse(line.toStdString());
    return requests;
}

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

json Setup::roles()
{
    return json::array({
        role("image-generate", "image", "wolkenbild", "wolke"),
        role("bild-vorlagen", "image", "wolkenbild", "wolke-chat"),
        role("bild-lern", "image", "lernbild", "wolke2"),
        role("speech-generate", "speech", "tts-1", "wolke"),
        role("sprache-mac", "speech", "tts-peer", "mac", {{"fallback", "speech-generate"}}),
        role("sprache-aus", "speech", "tts-peer", "mac-aus", {{"fallback", "speech-generate"}}),
        role("sprache-lokal", "speech", "org/fehlt", "mlx-audio", {{"fallback", "sprache-mac-ende"}}),
        role("sprache-mac-ende", "speech", "tts-peer", "mac"),
        role("speech-recognize", "transcription", "org/whisper", "mlx-audio"),
        role("music-generate", "music", "mlx-community/MiniMax-Music3-4bit", "mlx-audio"),
        role("text-generate-fast", "text", "klein", "lm"),
    });
}

}  // namespace MediaE2E
