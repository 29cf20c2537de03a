/*
 * Builds the shared ground for the window tours. start() raises two virtual displays, a fake that
 * answers 404 as the outside world, and a fake OpenAI-compatible engine that lists the given
 * models and gives one fixed chat reply. The free functions around it lay down state a tour reads
 * before Tessro starts: the "wolke" engine list and role choices in the settings, a finished Text
 * history on disk, and inputs and answers for the fake engine. start() reports problems through
 * QVERIFY, so it must run inside a test function, where a failed check returns from it early.
 */
#include "DesktopTour.h"

#include "TestEnv.h"
#include "UiScriptRun.h"

#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QTest>
#include <QUuid>

using json = nlohmann::ordered_json;

void DesktopTour::start(const json &models, const std::string &reply)
{
    const VirtualDisplay::Desktop desktop{true, true};
    m_small = std::make_unique<VirtualDisplay>(QProcessEnvironment::systemEnvironment(), QSize(1024, 700), desktop);
    // Each display is checked before the next is made; QVERIFY2 returns from start() on failure,
    // leaving the later members unset.
    QVERIFY2(m_small->problem().isEmpty(), qPrintable(m_small->problem()));
    m_large = std::make_unique<VirtualDisplay>(QProcessEnvironment::systemEnvironment(), QSize(1440, 900), desktop);
    QVERIFY2(m_large->problem().isEmpty(), qPrintable(m_large->problem()));
    QVERIFY(nothing.listen());  // every route answers 404: offline, as far as Tessro can tell
    // From here on Tessro's outside addresses point at the 404 fake, so a tour's outside requests
    // land there.
    UiScriptRun::pointOutsideAt(nothing.baseUrl());
    QVERIFY(engine.listen());
    engine.setModels(models);
    // Every POST to the chat route gets the same body, however often it is asked: `reply` as the
    // first choice's message content.
    engine.setAnswer("POST", "/v1/chat/completions",
                     FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", reply}}}}})}}));
}

VirtualDisplay *DesktopTour::display(const QString &size) const
{
    // Any other text, including an empty one, yields the 1440 × 900 display.
    return size == u"1024x700" ? m_small.get() : m_large.get();
}

QString DesktopTour::engineUrl() const
{
    return engine.baseUrl() + QStringLiteral("/v1");
}

void DesktopTour::sizes()
{
    // Row names and values are exactly the strings display() compares, so a data row picks its
    // display directly.
    QTest::addColumn<QString>("size");
    QTest::newRow("1024x700") << QStringLiteral("1024x700");
    QTest::newRow("1440x900") << QStringLiteral("1440x900");
}

void DesktopTour::localTextNowhere()
{
    // Each local text server's port is set to one freePort() hands out, so Tessro finds no local
    // engine that happens to run on the test machine.
    qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(freePort()));
    qputenv("TESSRO_LMSTUDIO_PORT", QByteArray::number(freePort()));
}

void DesktopTour::localTextBack()
{
    qunsetenv("TESSRO_OLLAMA_PORT");
    qunsetenv("TESSRO_LMSTUDIO_PORT");
}

QString tourPictures(const QString &under)
{
    // Walks up from the test binary's folder to the first folder holding CMakeCache.txt; cdUp()
    // failing at the filesystem root ends the loop there.
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    const QString path = dir.absoluteFilePath(QStringLiteral("screenshots/") + under + u'/');
    QDir().mkpath(path);
    return path;
}

json wolkeEngines(const QString &engineUrl, const json &occasions, const QString &name)
{
    // One cloud engine with the id "wolke"; useWolke() sets roles to this same id, so the two must
    // agree.
    return json::array({{{"id", "wolke"},
                         {"name", name.toStdString()},
                         {"kind", "cloud"},
                         {"key", "sk-test"},
                         {"manualOccasions", occasions},
                         {"baseURL", engineUrl.toStdString()}}});
}

void useWolke(const QHash<QString, QString> &models)
{
    // Only roles named in `models` change; the others keep their stored engine and model, and
    // names with no matching role are ignored.
    QList<Role> roles = Settings::roles();
    for (Role &role : roles)
        if (models.contains(role.name)) {
            role.engine = QStringLiteral("wolke");
            role.model = models.value(role.name);
        }
    QVERIFY(Settings::saveRoles(roles));
}

QHash<QString, QString> wolkeModels()
{
    return {{QStringLiteral("text-generate"), QStringLiteral("gpt-4o-mini")},
            {QStringLiteral("image-generate"), QStringLiteral("gpt-image-1")},
            {QStringLiteral("speech-generate"), QStringLiteral("tts-1")}};
}

QString megabyteOfWords(const QString &start, const QString &words)
{
    QString text = start + u' ';
    // `words` must not be empty, or the loop never ends. The final left() cuts the last partial
    // repetition, so the result is exactly 1,048,576 QChars; e.g. start "Hi" and words "ab " give
    // "Hi ab ab ab …".
    text.reserve(1024 * 1024 + words.size());
    while (text.size() < 1024 * 1024)
        text += words;
    return text.left(1024 * 1024);
}

FakeEngineServer::Answer madePicture()
{
    // A 64 × 64 image in one colour, encoded to PNG in memory and returned base64-encoded as the
    // first data entry.
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 140));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", bytes.toBase64().toStdString()}}})}});
}

TextRequest finishedText(const QString &prompt, const QString &answer, const QString &model, double duration)
{
    TextRequest request;
    request.number = 1;
    // Two minutes in the past, in UTC, so nextVersion()'s extra 60 seconds still lies before now.
    request.receivedAt = QDateTime::currentDateTimeUtc().addSecs(-120);
    request.prompt = prompt;
    request.role = QStringLiteral("text-generate");
    request.answer = answer;
    request.model = model;
    request.engine = QStringLiteral("wolke");
    request.duration = duration;
    request.state = TextRequest::State::finished;
    request.orderNumber = 1;
    return request;
}

TextRequest nextVersion(const TextRequest &first, const QString &answer)
{
    // Prompt, role, model, engine, state and duration are copied from `first`; only identity,
    // number, time, lineage and answer change, with family and basedOn both pointing at first.id.
    TextRequest next = first;
    next.id = QUuid::createUuid();
    next.number = first.number + 1;
    next.receivedAt = first.receivedAt.addSecs(60);
    next.family = first.id;
    next.basedOn = first.id;
    next.version = first.versionNumber() + 1;
    next.answer = answer;
    return next;
}

void writeTextHistory(const TestEnv &env, const QList<TextRequest> &requests)
{
    // Each request's toJson() becomes one array element in the given order; opening WriteOnly
    // replaces any earlier history file.
    json history = json::array();
    for (const TextRequest &request : requests)
        history.push_back(request.toJson());
    QDir().mkpath(env.dataFolder());
    QFile file(env.dataFolder() + QStringLiteral("/text-history.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(history.dump()));
}
