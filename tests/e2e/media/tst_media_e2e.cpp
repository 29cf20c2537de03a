// The media routes of the real tessro binary against recording fakes: a
// remote image and speech service, a chat engine for music captions, another
// Tessro, and the audio service program where the service's Python lives.
#include "MediaE2E.h"
#include "CommaLocale.h"
#include "core/engines/text/PromptWriter.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include "TestFiles.h"
#include "TestPrograms.h"

namespace tst_media_e2e {

using namespace MediaE2E;

namespace {

// Compact JSON of a value as a request body.
QByteArray body(const json &value) { return QByteArray::fromStdString(value.dump()); }

// A missing file gives a null value; an unparsable one gives a discarded value.
json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return json();
    return json::parse(file.readAll().toStdString(), nullptr, false);
}

}  // namespace

// The slots run in declaration order against one Setup and one tessro built in initTestCase. Order
// numbers 12 to 14 hold only for the first test, and logDetails checks entries left by all earlier
// tests.
class TestMediaE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<CommaLocale> comma;
    std::unique_ptr<Setup> setup;

    // POSTs JSON to the running tessro's port.
    Reply post(const QByteArray &path, const json &value, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return send(setup->port, "POST", path, body(value), headers);
    }
    // What requests left in the temporary folder (Qt keeps its runtime folder there, too).
    QStringList temporaryEntries() const
    {
        // Only names matching tessro-* or vorlage*, hidden ones included, count. Anything else in
        // the folder is ignored.
        return QDir(setup->temporaryFolder())
            .entryList({QStringLiteral("tessro-*"), QStringLiteral("vorlage*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The job file's jobs, newest last.
    json jobs() const { return readJson(setup->env.dataFolder() + QStringLiteral("/jobs.json")); }

private slots:
    // LC_NUMERIC is set only while tessro starts, so the child alone runs with the comma locale.
    void initTestCase()
    {
        // Qt puts the user's numeric locale in force at start: here one with a decimal comma.
        comma = std::make_unique<CommaLocale>();
        if (comma->active())
            qputenv("LC_NUMERIC", "comma");
        setup = std::make_unique<Setup>();
        // The default image answer of "wolke" is one red PNG. Later tests that change it set it
        // back.
        setup->cloud.setAnswer("POST", "/v1/images/generations",
                               FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(Qt::red).toBase64().toStdString()}}})}}));
        // One chat route serves two engines. A request asking only for audio gets 2.5 s of PCM;
        // anything else gets a blue picture in the chat image form used by "wolke-chat".
        setup->cloud.setHandler("POST", "/v1/chat/completions", [](const FakeEngineServer::Request &request) {
            const json sent = request.json();
            if (sent.value("modalities", json::array()) == json::array({"audio"}))
                return FakeEngineServer::Answer::json(
                    {{"choices", json::array({{{"message", {{"audio", {{"data", pcm(2.5).toBase64().toStdString()}}}}}}})}});
            const std::string picture = "data:image/png;base64," + png(Qt::blue).toBase64().toStdString();
            return FakeEngineServer::Answer::json(
                {{"choices", json::array({{{"message", {{"images", json::array({{{"image_url", {{"url", picture}}}}})}}}}})}});
        });
        // On a failed start, tessro's output is shown as the message.
        QVERIFY2(setup->start(), setup->tessro->output().constData());
        qunsetenv("LC_NUMERIC");
    }

    void cleanupTestCase()
    {
        setup.reset();
        comma.reset();
    }

    // Base64 and links: the bytes of the order's result file; seeds -1 and 0;
    // order numbers from the stored counter; the job file.
    void imagesAsBase64AndLinks()
    {
        // Two images with seed -1. The first seed comes back as the largest unsigned 64-bit value
        // and the second as 0.
        Reply answer = post("/v1/images/generations", {{"prompt", "Ein Fuchs"}, {"seed", -1}, {"n", 2}});
        QCOMPARE(answer.status, 200);
        const json data = answer.object()["data"];
        QCOMPARE(data.size(), size_t(2));
        QCOMPARE(data[0]["seed"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
        QCOMPARE(data[1]["seed"].get<std::uint64_t>(), std::uint64_t(0));
        // Images land in today's folder. The two images are orders 12 and 13.
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        const QString first = setup->env.dataFolder() + QStringLiteral("/Images/image-generate/") + day
                              + QStringLiteral(" Auftrag 0012/Version 1/Version 1.png");
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(data[0]["b64_json"].get<std::string>())), readFile(first));
        QVERIFY(QFileInfo::exists(setup->env.dataFolder() + QStringLiteral("/Images/image-generate/") + day
                                  + QStringLiteral(" Auftrag 0013/Version 1/Version 1.png")));
        const json sent = setup->cloud.requestsTo("/v1/images/generations").first().json();
        QCOMPARE(QString::fromStdString(sent["model"].get<std::string>()), QStringLiteral("wolkenbild"));
        QCOMPARE(QString::fromStdString(sent["prompt"].get<std::string>()), QStringLiteral("Ein Fuchs"));
        QCOMPARE(setup->cloud.requestsTo("/v1/images/generations").first().header("authorization"), QByteArray("Bearer sk-wolke"));

        // The third order, 14, is asked for as a link. It is then fetched back through the /files/
        // path part alone.
        answer = post("/image/generate", {{"prompt", "Ein Fuchs"}, {"response_format", "url"}});
        QCOMPARE(answer.status, 200);
        const QString link = QString::fromStdString(answer.object()["data"][0]["url"].get<std::string>());
        const QString prefix = QStringLiteral("http://127.0.0.1:%1/files/image-generate/").arg(setup->port);
        QVERIFY2(link.startsWith(prefix), qPrintable(link));
        const Reply file = send(setup->port, "GET", link.mid(link.indexOf(QStringLiteral("/files/"))).toUtf8());
        QCOMPARE(file.status, 200);
        QCOMPARE(file.header("Content-Type"), QByteArray("image/png"));
        QCOMPARE(file.body, readFile(setup->env.dataFolder() + QStringLiteral("/Images/image-generate/") + day
                                     + QStringLiteral(" Auftrag 0014/Version 1/Version 1.png")));

        // The job file is written just after the answer, off the service's main thread.
        QTRY_VERIFY_WITH_TIMEOUT(jobs().is_array() && jobs().size() >= 3 && jobs().back().value("orderNumber", 0) == 14, 30000);
        const json saved = jobs();
        QCOMPARE(QString::fromStdString(saved.back()["engine"].get<std::string>()), QStringLiteral("wolke"));
        QCOMPARE(saved.back()["orderNumber"].get<int>(), 14);
        QCOMPARE(readJson(setup->env.settingsFile())["orders.nextNumber"].get<int>(), 15);
    }

    // References reach the service as copies of the order's folder; nothing
    // of them stays in the temporary folder.
    void imageReferencesReachTheServiceAsCopies()
    {
        setup->cloud.clearRequests();
        // Two references: a JPEG as a data URL and a green PNG as plain base64 without a prefix.
        // Role bild-vorlagen uses wolke-chat, so they go out in one chat request, in the same
        // order.
        const QByteArray jpeg = QByteArray::fromBase64(
            "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////"
            "////////////////2wBDAf//////////////////////////////////////////////////////////////////////////////////////"
            "wAARCAABAAEDASIAAhEBAxEB/8QAFAABAAAAAAAAAAAAAAAAAAAAA//EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAUAQEAAAAAAAAAAAAAAAAAAAAA/"
            "8QAFBEBAAAAAAAAAAAAAAAAAAAAAP/aAAwDAQACEQMRAD8AP//Z");
        const Reply answer = post("/image/generate", {{"prompt", "Collage"}, {"model", "bild-vorlagen"},
                                                      {"reference_images", {"data:image/jpeg;base64," + jpeg.toBase64().toStdString(),
                                                                            png(Qt::green).toBase64().toStdString()}}});
        QCOMPARE(answer.status, 200);
        const QList<FakeEngineServer::Request> chats = setup->cloud.requestsTo("/v1/chat/completions");
        QCOMPARE(chats.size(), 1);
        const json content = chats.first().json()["messages"][0]["content"];
        QStringList urls;
        for (const json &part : content)
            if (part.value("type", "") == "image_url")
                urls << QString::fromStdString(part["image_url"]["url"].get<std::string>());
        QCOMPARE(urls.size(), 2);
        QVERIFY(urls[0].endsWith(QString::fromLatin1(jpeg.toBase64())));
        QVERIFY(urls[1].endsWith(QString::fromLatin1(png(Qt::green).toBase64())));
        // The job record points at the copies in the version folder; the first is named "Vorlage
        // 1.jpg".
        QTRY_COMPARE_WITH_TIMEOUT(jobs().back().value("references", json::array()).size(), size_t(2), 30000);
        const json job = jobs().back();
        QVERIFY(QString::fromStdString(job["references"][0].get<std::string>()).endsWith(QStringLiteral("/Version 1/Vorlage 1.jpg")));
        QCOMPARE(readFile(QString::fromStdString(job["references"][0].get<std::string>())), jpeg);
        QTRY_COMPARE_WITH_TIMEOUT(temporaryEntries(), QStringList(), 30000);  // removed as the request ends, just after its answer
    }

    // A refusal of the service and its text; a service without the images
    // route is asked through chat from then on, until the next start.
    void imageServiceFailuresAndDialect()
    {
        // A 500 with a message comes back to the client as 500, with the service text inside
        // tessro's message.
        setup->cloud2.setAnswer("POST", "/v1/images/generations",
                                FakeEngineServer::Answer::json({{"error", {{"message", "boom"}}}}, 500));
        Reply answer = post("/image/generate", {{"prompt", "Fuchs"}, {"model", "bild-lern"}});
        QCOMPARE(answer.status, 500);
        QCOMPARE(answer.error(), QStringLiteral("Das Bild konnte nicht erzeugt werden: Dienst (500): boom"));

        // A 404 on the images route sends this and later requests of the engine to chat. The path
        // list shows images tried once, then chat twice.
        setup->cloud2.setAnswer("POST", "/v1/images/generations", FakeEngineServer::Answer::json({{"error", "not found"}}, 404));
        setup->cloud2.setAnswer("POST", "/v1/chat/completions",
                                FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"images", json::array(
                                    {{{"image_url", {{"url", "data:image/png;base64," + png(Qt::yellow).toBase64().toStdString()}}}}})}}}}})}}));
        setup->cloud2.clearRequests();
        QCOMPARE(post("/image/generate", {{"prompt", "Fuchs"}, {"model", "bild-lern"}}).status, 200);
        QCOMPARE(post("/image/generate", {{"prompt", "Fuchs"}, {"model", "bild-lern"}}).status, 200);
        QStringList paths;
        for (const FakeEngineServer::Request &request : setup->cloud2.requests())
            paths << QString::fromLatin1(request.path);
        QCOMPARE(paths, (QStringList{"/v1/images/generations", "/v1/chat/completions", "/v1/chat/completions"}));

        // After a restart the learned dialect is gone: images are tried first again, then chat.
        QVERIFY2(setup->restart(), setup->tessro->output().constData());
        setup->cloud2.clearRequests();
        QCOMPARE(post("/image/generate", {{"prompt", "Fuchs"}, {"model", "bild-lern"}}).status, 200);
        paths.clear();
        for (const FakeEngineServer::Request &request : setup->cloud2.requests())
            if (request.path != "/v1/models")  // the start asks remote services for their models
                paths << QString::fromLatin1(request.path);
        QCOMPARE(paths, (QStringList{"/v1/images/generations", "/v1/chat/completions"}));  // learned until the restart
    }

    // Remote images run side by side and leave the text slots as they are; a
    // ticket's poll tells that its image is being made.
    void remoteImagesSideBySideAndTickets()
    {
        // Answers take 1.5 s, so both requests must reach the service before either is answered.
        FakeEngineServer::Answer slow = FakeEngineServer::Answer::json(
            {{"data", json::array({{{"b64_json", png(Qt::red).toBase64().toStdString()}}})}});
        slow.delayMs = 1500;
        setup->cloud.setAnswer("POST", "/v1/images/generations", slow);
        setup->cloud.clearRequests();
        QNetworkReply *one = start(setup->port, "POST", "/image/generate", body({{"prompt", "eins"}}));
        QNetworkReply *two = start(setup->port, "POST", "/image/generate", body({{"prompt", "zwei"}}));
        QVERIFY(setup->cloud.waitForRequests(2, 5000));  // both asked before either answered
        const Reply health = send(setup->port, "GET", "/health");
        // While remote images run, /health still reports a text limit of 8.
        QCOMPARE(health.object()["text"]["limit"].get<int>(), 8);
        QCOMPARE(finish(one).status, 200);
        QCOMPARE(finish(two).status, 200);

        // Prefer respond-async gives 202 and a ticket id. The ticket is polled until running (up
        // to 30 s), then until finished (up to 10 s).
        const Reply accepted = post("/image/generate", {{"prompt", "drei"}}, {{"Prefer", "respond-async"}});
        QCOMPARE(accepted.status, 202);
        const QString id = QString::fromStdString(accepted.object()["id"].get<std::string>());
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(send(setup->port, "GET", "/jobs/" + id.toUtf8()).object().value("status", "")),
                                  QStringLiteral("running"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(send(setup->port, "GET", "/jobs/" + id.toUtf8()).object().value("status", "")),
                                  QStringLiteral("finished"), 10000);
        const Reply result = send(setup->port, "GET", "/jobs/" + id.toUtf8() + "/result");
        QCOMPARE(result.status, 200);
        QCOMPARE(result.object()["data"].size(), size_t(1));
        // Puts back the undelayed answer for later tests.
        setup->cloud.setAnswer("POST", "/v1/images/generations",
                               FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(Qt::red).toBase64().toStdString()}}})}}));
    }

    // Speech from the remote service, as wav and as mp3 (ffmpeg), with its
    // length written with a point under a decimal-comma locale.
    void speechFromTheRemoteService_data()
    {
        // Each row pairs a response format with the Content-Type expected for it.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("wav") << "wav" << QByteArray("audio/wav");
        QTest::newRow("mp3") << "mp3" << QByteArray("audio/mpeg");
    }
    void speechFromTheRemoteService()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, contentType);
        // Without a decimal-comma locale the test shows nothing, so it is skipped.
        if (!comma->active())
            QSKIP("no locale with a decimal comma can be made here");
        const Reply answer = post("/v1/audio/speech", {{"input", "The weather is lovely today, so we are going for a long walk in the park."},
                                                       {"response_format", format.toStdString()}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), contentType);
        // 2.5 s from the fake's PCM is written "2.50" with a point, despite tessro's comma locale.
        QCOMPARE(answer.header("X-Audio-Seconds"), QByteArray("2.50"));
        // An mp3 may begin with an ID3 tag or directly with a frame's 0xFF sync byte.
        QVERIFY(format == QLatin1String("wav") ? answer.body.startsWith("RIFF")
                                               : (answer.body.startsWith("ID3") || quint8(answer.body.at(0)) == 0xFF));
    }

    // The language guess of speech (job file) and the 20000 characters allowed.
    void speechLanguages()
    {
        // English text gives "en", Chinese gives "zh", and "ok" gives "de".
        const QList<QPair<std::string, std::string>> texts{
            {"The weather is lovely today, so we are going for a long walk in the park.", "en"},
            {"我們今天下午一起去公園散步，天氣非常好，陽光明媚，大家都很開心。", "zh"},
            {"ok", "de"},
        };
        for (const auto &[text, language] : texts) {
            QCOMPARE(post("/speech/generate", {{"text", text}, {"response_format", "wav"}}).status, 200);
            QTRY_COMPARE_WITH_TIMEOUT(jobs().back().value("language", std::string()), language, 30000);
        }
        // Each "e" plus a combining acute counts as one character. 20 000 of them pass, and one
        // more "e" is refused.
        std::string long20000;
        for (int i = 0; i < 20000; ++i)
            long20000 += "e\u0301";
        QCOMPARE(post("/speech/generate", {{"text", long20000}, {"language", "fr"}, {"response_format", "wav"}}).status, 200);
        QCOMPARE(post("/speech/generate", {{"text", long20000 + "e"}}).error(), QStringLiteral("Hoechstens 20000 Zeichen je Anfrage."));
    }

    // Multipart with a quoted boundary and a recording ending in CR LF, the
    // JSON form, the text form, a missing language; the temporary file is
    // named safely, private, and gone when the answer arrives, also after a
    // failure. The tessro runs with a preload that makes each removal of a
    // "tessro-…" file wait 300 ms: a file removed only after the answer was
    // handed on would still be there when the answer arrives.
    void transcriptions()
    {
        // Restarted with the slow-unlink preload. The scope guard restarts tessro normally when
        // the test returns, even after a failed check.
        qputenv("LD_PRELOAD", TESSRO_SLOW_UNLINK);
        const bool slowed = setup->restart();
        qunsetenv("LD_PRELOAD");
        QVERIFY2(slowed, setup->tessro->output().constData());
        const auto back = qScopeGuard([this] { setup->restart(); });
        const QByteArray wav = QByteArray("RIFF\x24\0\0\0WAVEdata\r\n", 18) + QByteArray(32, '\x01') + "\r\n";
        // The boundary "a=b" is quoted in the header. The file name holds a drive, "..", folders
        // and a tab, which must not shape the temporary name.
        const QByteArray form = "--a=b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:/../etc/pass\twd.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\n" + wav
                                + "\r\n--a=b\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n--a=b--\r\n";
        Reply answer = send(setup->port, "POST", "/v1/audio/transcriptions", form,
                            {{"Content-Type", "multipart/form-data; boundary=\"a=b\""}});
        QVERIFY2(answer.status == 200, answer.body.constData());
        QCOMPARE(answer.body, QByteArray(R"({"text":"Hallo Welt","language":"de"})"));
        json seen = setup->audioRequests(QStringLiteral("/transcribe")).last();
        QCOMPARE(QString::fromStdString(seen["path"].get<std::string>()), QStringLiteral("/transcribe"));
        QCOMPARE(QString::fromStdString(seen["body"]["model"].get<std::string>()), QStringLiteral("org/whisper"));
        QVERIFY(!seen["body"].contains("language"));
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(seen["file_bytes"].get<std::string>())), wav);
        // The temporary file is owner-only (0600) and lies in the private TMPDIR.
        QCOMPARE(seen["file_mode"].get<int>(), 0600);
        QCOMPARE(QString::fromStdString(seen["file_folder"].get<std::string>()), setup->temporaryFolder());
        const QString name = QString::fromStdString(seen["file_name"].get<std::string>());
        // 54 characters: "tessro-" (7), 36 for an id, then "-passwd.wav" (11). The tab and all
        // folder parts are dropped.
        QVERIFY2(name.startsWith(QStringLiteral("tessro-")) && name.endsWith(QStringLiteral("-passwd.wav")) && name.size() == 54,
                 qPrintable(name));
        // Checked at once, not polled. With each unlink slowed by 300 ms, this passes only if
        // removal finished before the answer was sent.
        QCOMPARE(temporaryEntries(), QStringList());  // removed before the answer left

        // JSON form with a data URL, language en and plain-text output. Without a file name the
        // temporary file ends in "-aufnahme.wav".
        answer = post("/speech/recognize", {{"audio", "data:audio/wav;base64," + wav.toBase64().toStdString()},
                                            {"language", "en"}, {"response_format", "text"}});
        QCOMPARE(answer.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
        QCOMPARE(answer.body, QByteArray("Hallo Welt"));
        QCOMPARE(temporaryEntries(), QStringList());
        seen = setup->audioRequests(QStringLiteral("/transcribe")).last();
        QCOMPARE(QString::fromStdString(seen["body"]["language"].get<std::string>()), QStringLiteral("en"));
        QVERIFY(QString::fromStdString(seen["file_name"].get<std::string>()).endsWith(QStringLiteral("-aufnahme.wav")));

        // A transcription without language gives "language":null. Then a 500 from the service
        // passes its message through, and the temporary file still goes.
        setup->fakes.changeBehaviour({{"audio.transcribeAnswer", {{"text", "ohne Sprache"}}}});
        answer = post("/speech/recognize", {{"audio", wav.toBase64().toStdString()}});
        QCOMPARE(answer.body, QByteArray(R"({"text":"ohne Sprache","language":null})"));
        setup->fakes.changeBehaviour({{"audio.transcribeStatus", 500}, {"audio.transcribeError", "Modell kaputt"}});
        answer = post("/speech/recognize", {{"audio", wav.toBase64().toStdString()}});
        QCOMPARE(answer.status, 500);
        QCOMPARE(answer.error(), QStringLiteral("Modell kaputt"));
        QCOMPARE(temporaryEntries(), QStringList());  // after a failure too
        // Null values clear the three behaviours for later tests.
        setup->fakes.changeBehaviour({{"audio.transcribeAnswer", nullptr}, {"audio.transcribeStatus", nullptr}, {"audio.transcribeError", nullptr}});
    }

    // The caption: the fast text role's request (with the music request's id
    // behind this Tessro's mark), its cleaned answer with the instrumental tag
    // in the header, the description when the chat engine fails, no request
    // with enhance off. Only chats count: engine control may look at the
    // engine's models meanwhile.
    void musicCaption()
    {
        // The chat answer carries a "Prompt:" label and quotes. The caption keeps only the inner
        // text and, with no lyrics, appends the instrumental tag after a comma.
        setup->chat.setAnswer("POST", "/v1/chat/completions", chatText("Prompt: \"8-bit chiptune, square lead, 150 BPM\""));
        setup->chat.clearRequests();
        const auto chats = [this] { return setup->chat.requestsTo("/v1/chat/completions"); };
        // The client's request id is passed on to the chat engine behind a 16-hex-digit mark and
        // "~".
        Reply answer = post("/music/generate", {{"prompt", "Musik für ein Retro-Spiel"}, {"seed", 7}, {"duration", 30}},
                            {{"X-Tessro-Request-Id", "lied-7"}});
        QCOMPARE(answer.header("X-Tessro-Caption"), QByteArray("8-bit chiptune, square lead, 150 BPM, instrumental, no vocals, no singing"));
        QCOMPARE(answer.header("X-Tessro-Notice"), QByteArray("Generated with MiniMax-Music3"));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), QByteArray("audio/mpeg"));
        QCOMPARE(answer.header("X-Seed"), QByteArray("7"));
        QCOMPARE(answer.header("X-Audio-Seconds"), QByteArray("2.50"));
        QCOMPARE(answer.body, QByteArray("FAKEAUDIO:8-bit chiptune, square lead, 150 BPM, instrumental, no vocals, no singing"));
        const json played = setup->audioRequests(QStringLiteral("/music")).last()["body"];
        QCOMPARE(QString::fromStdString(played["model"].get<std::string>()), QStringLiteral("mlx-community/MiniMax-Music3-4bit"));
        QCOMPARE(played["duration"].get<double>(), 30.0);
        QCOMPARE(played["seed"].get<qint64>(), 7);
        // Steps reach the audio service as 30 though the request names none.
        QCOMPARE(played["steps"].get<int>(), 30);
        QCOMPARE(chats().size(), 1);
        const FakeEngineServer::Request sent = chats().first();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}~lied-7$"))
                     .match(QString::fromLatin1(sent.header("x-tessro-request-id"))).hasMatch(),
                 sent.header("x-tessro-request-id").constData());
        const json request = sent.json();
        QCOMPARE(QString::fromStdString(request["model"].get<std::string>()), QStringLiteral("klein"));
        QCOMPARE(request["temperature"].get<double>(), 0.4);
        QCOMPARE(request["max_tokens"].get<int>(), 400);
        QCOMPARE(QByteArray::fromStdString(request["messages"][0]["content"].get<std::string>()),
                 PromptWriter::musicSystemPrompt().toUtf8());
        QCOMPARE(QString::fromStdString(request["messages"][1]["content"].get<std::string>()),
                 QStringLiteral("Wunsch: Musik für ein Retro-Spiel\nOhne Gesang (instrumental)."));

        // The chat engine fails, and lyrics are given, so the caption is the prompt unchanged with
        // no instrumental tag.
        setup->chat.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::json({{"error", "aus"}}, 503));
        answer = post("/music/generate", {{"prompt", "Walzer"}, {"lyrics", "Eins zwei drei"}});
        QCOMPARE(answer.header("X-Tessro-Caption"), QByteArray("Walzer"));
        setup->chat.clearRequests();
        // With enhance off no chat request is made. After a prompt ending in "." the tag follows
        // with a space instead of a comma.
        answer = post("/music/generate", {{"prompt", "Marsch."}, {"enhance", false}});
        QCOMPARE(answer.header("X-Tessro-Caption"), QByteArray("Marsch. instrumental, no vocals, no singing"));
        QVERIFY(chats().isEmpty());
    }

    // Along the role's fallbacks: another Tessro that refuses, one that is
    // off and a request that came from another Tessro are all served here; a
    // model missing here goes to the other Tessro, whose answers come back.
    void dispatchAlongFallbacks()
    {
        // The peer looks healthy but refuses speech with 503. The request is then served through
        // speech-generate on wolke, at 2.50 s.
        setup->peer.setAnswer("GET", "/health", FakeEngineServer::Answer::json({{"status", "ok"}}));
        setup->peer.setAnswer("POST", "/speech/generate", FakeEngineServer::Answer::json({{"error", {{"message", "voll"}}}}, 503));
        Reply answer = post("/speech/generate", {{"input", "Hallo"}, {"model", "sprache-mac"}, {"response_format", "wav"}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("X-Audio-Seconds"), QByteArray("2.50"));
        const FakeEngineServer::Request forwarded = setup->peer.requestsTo("/speech/generate").last();
        // Forwarded requests carry hop 1, the peer engine's key and the role's model.
        QCOMPARE(forwarded.header("x-tessro-hop"), QByteArray("1"));
        QCOMPARE(forwarded.header("authorization"), QByteArray("Bearer tsr_vomPeer"));
        QCOMPARE(QString::fromStdString(forwarded.json()["model"].get<std::string>()), QStringLiteral("tts-peer"));

        // The Tessro that is off is passed over the same way.
        QCOMPARE(post("/speech/generate", {{"input", "Hallo"}, {"model", "sprache-aus"}, {"response_format", "wav"}}).status, 200);

        setup->peer.clearRequests();
        // A request already marked with a hop is not forwarded again: the peer sees nothing.
        answer = post("/speech/generate", {{"input", "Hallo"}, {"model", "sprache-mac"}, {"response_format", "wav"}},
                      {{"X-Tessro-Hop", "1"}});
        QCOMPARE(answer.status, 200);
        QVERIFY(setup->peer.requestsTo("/speech/generate").isEmpty());

        FakeEngineServer::Answer audio = FakeEngineServer::Answer::text(200, "PEERAUDIO", "audio/wav");
        audio.headers = {{"X-Audio-Seconds", "3.25"}};
        setup->peer.setAnswer("POST", "/speech/generate", audio);
        // "org/fehlt" has no model folder here, so sprache-lokal falls back to sprache-mac-ende on
        // the peer. The peer's body and length header come back unchanged.
        answer = post("/speech/generate", {{"input", "Hallo"}, {"model", "sprache-lokal"}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("PEERAUDIO"));
        QCOMPARE(answer.header("X-Audio-Seconds"), QByteArray("3.25"));
        setup->peer.setAnswer("POST", "/speech/generate", FakeEngineServer::Answer::json({{"error", {{"message", "kaputt"}}}}, 502));
        // sprache-mac-ende has no fallback, so the peer's 502 and message reach the client.
        answer = post("/speech/generate", {{"input", "Hallo"}, {"model", "sprache-lokal"}});
        QCOMPARE(answer.status, 502);
        QCOMPARE(answer.error(), QStringLiteral("kaputt"));
    }

    // A picture ticket whose work went to another Tessro, where it failed:
    // polled by its status and by its result in turn while this Tessro still
    // fetches the failed answer, the two never disagree (the ticket ended
    // while its result says "keep polling"), and at the end both say failed.
    void relayedTicketTellsOneTruth()
    {
        // The peer accepts with ticket fern-1 and reports it failed at once, but its result takes
        // 2.5 s to come.
        setup->peer.setAnswer("POST", "/image/generate",
                              FakeEngineServer::Answer::json({{"id", "fern-1"}, {"object", "job"}, {"status", "queued"}}, 202));
        setup->peer.setAnswer("GET", "/jobs/fern-1",
                              FakeEngineServer::Answer::json({{"id", "fern-1"}, {"status", "failed"}, {"error", "kein Bild"}}));
        FakeEngineServer::Answer failed = FakeEngineServer::Answer::json({{"error", {{"message", "kein Bild"}}}}, 500);
        failed.delayMs = 2500;  // the failed answer takes a while to come
        setup->peer.setAnswer("GET", "/jobs/fern-1/result", failed);
        // The model string names the engine and model directly, sending the work to "mac".
        const Reply accepted = post("/v1/images/generations", {{"prompt", "Fuchs"}, {"model", "task=image;engine=mac;model=fernbild"}},
                                    {{"Prefer", "respond-async"}});
        QCOMPARE(accepted.status, 202);
        const QByteArray ticket = "/jobs/" + QByteArray::fromStdString(accepted.object()["id"].get<std::string>());
        const auto ended = [](const json &status) { return status == "failed" || status == "finished" || status == "cancelled"; };
        int pollsWhileFetching = 0;
        json status;
        Reply result;
        QDeadlineTimer deadline(20000);
        // Each round reads the status and then the result. An ended status must never come with a
        // 202 result. The loop stops at the first result other than 202, or after 20 s.
        do {
            status = send(setup->port, "GET", ticket, {}, {{"Authorization", "Bearer " + clientKey}}).object()["status"];
            result = send(setup->port, "GET", ticket + "/result", {}, {{"Authorization", "Bearer " + clientKey}});
            QVERIFY2(!(ended(status) && result.status == 202), status.dump().c_str());
            // Counts rounds made after tessro began fetching the peer's result.
            pollsWhileFetching += setup->peer.requestsTo("/jobs/fern-1/result").isEmpty() ? 0 : 1;
        } while (result.status == 202 && !deadline.hasExpired());
        QVERIFY(pollsWhileFetching > 0);  // polled while the other side's job had ended and its answer was on its way
        QVERIFY2(result.status >= 400, result.body.constData());
        QCOMPARE(send(setup->port, "GET", ticket, {}, {{"Authorization", "Bearer " + clientKey}}).object()["status"],
                 json("failed"));
    }

    // What the request log keeps of these calls (written at quit).
    void logDetails()
    {
        // Stopping tessro writes the request log, so this test ends that run.
        QVERIFY(setup->tessro->terminate());
        const json log = readJson(setup->env.dataFolder() + QStringLiteral("/api-log.json"));
        QVERIFY(log.is_array());
        QStringList lines;
        for (const json &entry : log)
            lines << QString::fromStdString(entry.value("kind", "")) + QStringLiteral(" | ")
                         + QString::fromStdString(entry.value("detail", "")) + QStringLiteral(" | ")
                         + QString::number(entry.value("status", 0));
        // Each expected line is matched as a prefix. It comes from an earlier test: two
        // references, the 500 from bild-lern, the 73-character English speech at 2.5 s, both
        // transcriptions, the captioned music and the peer's 502.
        for (const QString &expected : {
                 QStringLiteral("Bild generieren | bild-vorlagen · 1024 × 1024 · 2 Vorlagen | 200"),
                 QStringLiteral("Bild generieren | bild-lern · 1024 × 1024 | 500"),
                 QStringLiteral("Sprache generieren | speech-generate · en · anna · 73 Zeichen · 2.5 s Ton | 200"),
                 QStringLiteral("Sprache erkennen | speech-recognize · passwd.wav · de | 200"),
                 QStringLiteral("Sprache erkennen | speech-recognize · aufnahme.wav | 500"),
                 QStringLiteral("Musik generieren | music-generate · 30 s · instrumental · übertragen"),
                 QStringLiteral("Sprache generieren | sprache-mac-ende → Mac: tts-peer | 502"),
             }) {
            const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(expected); });
            // On a miss, all log lines are printed to help find the nearest entry.
            if (!found)
                qWarning().noquote() << lines.join(u'\n');
            QVERIFY2(found, qPrintable(expected));
        }
    }
};

TESSRO_TEST_MAIN(TestMediaE2E)
} // namespace tst_media_e2e
#include "tst_media_e2e.moc"
