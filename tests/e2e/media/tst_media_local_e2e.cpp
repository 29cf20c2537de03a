// The media routes of the real tessro binary on the local engine programs:
// the recording fakes at the places and on the ports where tessro starts
// them (FLUX, the audio service, ACE-Step, Stable Audio) and Debian's ffmpeg.
// What one store does with its engines is shown in tst_local_e2e; here the
// routes, the application's start of the programs and their ends at quit (the
// idle minutes end them in tst_local_e2e, on a clock the test moves).
#include "MediaE2E.h"
#include "core/config/ModelCatalog.h"
#include "core/service/TextSlots.h"
#include "core/config/Settings.h"
#include "core/config/SpeechLanguages.h"
#include "core/config/Voice.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/installs/MusicInstall.h"
#include "core/platform/DataFolder.h"
#include "core/service/JobStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include "TestFiles.h"
#include "TestPrograms.h"

namespace tst_media_local_e2e {

using namespace MediaE2E;

namespace {

// Serializes the JSON value to its compact text form so it can be sent as a request body.
QByteArray body(const json &value) { return QByteArray::fromStdString(value.dump()); }

QString text(const json &value) { return QString::fromStdString(value.get<std::string>()); }

// Base64 bytes for the first reference image; the test only compares them byte for byte with the
// copy the FLUX program receives, so they matter only as file content.
const QByteArray jpeg = QByteArray::fromBase64(
    "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////"
    "////////////////2wBDAf//////////////////////////////////////////////////////////////////////////////////////"
    "wAARCAABAAEDASIAAhEBAxEB/8QAFAABAAAAAAAAAAAAAAAAAAAAA//EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAUAQEAAAAAAAAAAAAAAAAAAAAA/"
    "8QAFBEBAAAAAAAAAAAAAAAAAAAAAP/aAAwDAQACEQMRAD8AP//Z");

}  // namespace

// Drives one running tessro and its recording fakes through every test function in declaration
// order, so each function sees the requests, starts and signals left by the ones before it; that
// is why several functions first take a count or a mark.
class TestMediaLocalE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<Setup> setup;

    // The fakes record every start, request and signal, and their behaviour can be changed while
    // tessro runs.
    FakeEngines &fakes() { return setup->fakes; }
    // Sends the body to tessro's port and waits for the full reply; extra headers such as Prefer
    // go along unchanged.
    Reply post(const QByteArray &path, const json &value, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return send(setup->port, "POST", path, body(value), headers);
    }
    // The health route's JSON carries the queue length, the running flag and the text limit that
    // several tests poll.
    json health() { return send(setup->port, "GET", "/health").object(); }
    // The programs' requests from the `from`th on, as "<role> <path>" (health checks left out).
    QStringList requestOrder(qsizetype from = 0) const
    {
        // Collects every recorded request across all fake programs in recording order, so the list
        // shows how tessro interleaved its engines.
        QStringList order;
        for (const json &request : setup->fakes.events({}, QStringLiteral("request")))
            if (request["path"] != "/health")
                order << QString::fromStdString(request["role"].get<std::string>() + " " + request["path"].get<std::string>());
        // Dropping the first `from` entries lets a test look only at requests made after a mark it
        // took earlier.
        return order.mid(from);
    }
    // Counting a role's events before and after an action shows what that action caused, even
    // though earlier tests left events of their own.
    qsizetype count(const QString &role, const QString &event) const { return setup->fakes.events(role, event).size(); }
    // The temporary folder's entries that requests could leave (Qt keeps its runtime folder there, too).
    QStringList temporaryEntries() const
    {
        // Only the names requests could create are matched, so Qt's own runtime folder there does
        // not make the check fail.
        return QDir(setup->temporaryFolder())
            .entryList({QStringLiteral("tessro-*"), QStringLiteral("vorlage*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    // One setup serves the whole case; it starts tessro and the fakes once, and every later test
    // shares them.
    void initTestCase()
    {
        setup = std::make_unique<Setup>();
        // On failure, tessro's collected output becomes the message, so a start that went wrong
        // can be read in the test log.
        QVERIFY2(setup->start(), setup->tessro->output().constData());
    }

    // Destroying the setup ends tessro and the fakes after the last test, which has already asked
    // tessro to quit.
    void cleanupTestCase() { setup.reset(); }

    // Images on the FLUX program: its command line, the route's body with the
    // seeds' bit patterns, the result at its order path in the answer;
    // references reach the program as copies in each order's folder and
    // nothing stays in the temporary folder.
    void imagesOnFlux()
    {
        // A seed of -1 with n of 2 checks the seed handling: as a 64-bit unsigned pattern -1 is
        // 2^64-1, and the second image's seed wraps round to 0, as the expected seeds below show.
        const Reply answer = post("/image/generate", {{"prompt", "Ein Leuchtturm"}, {"model", "bild-lokal"}, {"seed", -1}, {"n", 2},
                                                      {"reference_images", {"data:image/jpeg;base64," + jpeg.toBase64().toStdString(),
                                                                            png(Qt::green).toBase64().toStdString()}}});
        QCOMPARE(answer.status, 200);

        // As the first media test, exactly one FLUX start is expected for both images, so the
        // program is reused within a request.
        const QList<json> starts = fakes().events(QStringLiteral("flux"), QStringLiteral("start"));
        QCOMPARE(starts.size(), 1);
        QCOMPARE(text(starts[0]["program"]), fluxExecutablePath());
        // Comparing the dumped JSON arrays checks the arguments' order and exact text, not just
        // their presence.
        QCOMPARE(QString::fromStdString(starts[0]["argv"].dump()),
                 QString::fromStdString(json({"--port", std::to_string(fakes().fluxPort), "--models", Settings::modelFolder().toStdString()}).dump()));
        // HF_HUB_OFFLINE must be "1" in the program's environment, so the Hugging Face hub is
        // never asked for downloads.
        QCOMPARE(text(starts[0]["env"]["HF_HUB_OFFLINE"]), QStringLiteral("1"));

        const QList<json> generated = fakes().requests(QStringLiteral("flux"), QStringLiteral("/generate"));
        // One /generate request per image: n of 2 makes two separate program calls, not one batch.
        QCOMPARE(generated.size(), 2);
        const json data = answer.object()["data"];
        const std::uint64_t seeds[] = {std::numeric_limits<std::uint64_t>::max(), 0};
        for (int i = 0; i < 2; ++i) {
            const json sent = generated[i]["body"];
            QCOMPARE(text(sent["prompt"]), QStringLiteral("Ein Leuchtturm"));
            // Size, steps, guidance and the model name come from the local model's defaults, since
            // the route's body names none of them.
            QCOMPARE(sent["width"].get<int>(), 1024);
            QCOMPARE(sent["height"].get<int>(), 1024);
            QCOMPARE(sent["steps"].get<int>(), 3);
            QCOMPARE(sent["guidance"].get<double>(), 1.0);
            QCOMPARE(text(sent["model"]), QStringLiteral("flux.2-klein-4b"));
            QCOMPARE(sent["seed"].get<std::uint64_t>(), seeds[i]);
            QCOMPARE(data[i]["seed"].get<std::uint64_t>(), seeds[i]);
            // The output path the program was told to write is resolved before it is compared with
            // the data folder's layout.
            const QString output = resultPath(text(sent["output"]));
            QVERIFY2(output.startsWith(setup->env.dataFolder() + QStringLiteral("/Images/bild-lokal/"))
                         && output.endsWith(QStringLiteral("/Version 1/Version 1.png")),
                     qPrintable(output));
            // The answer's base64 image must match the file on disk exactly, so the client gets
            // what was stored.
            QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(data[i]["b64_json"].get<std::string>())), readFile(output));
            QVERIFY(readFile(output).startsWith("\x89PNG"));
            // Each image's references are its own copies, beside its result.
            const json references = sent["references"];
            // Both references arrive for each image, in the order they were sent, named Vorlage 1
            // and Vorlage 2 with their own extensions.
            QCOMPARE(references.size(), size_t(2));
            const QString folder = QFileInfo(output).path();
            QCOMPARE(text(references[0]), folder + QStringLiteral("/Vorlage 1.jpg"));
            QCOMPARE(text(references[1]), folder + QStringLiteral("/Vorlage 2.png"));
            QCOMPARE(readFile(text(references[0])), jpeg);
            QCOMPARE(readFile(text(references[1])), png(Qt::green));
        }
        // Once the request has finished, no tessro-* or vorlage* entry may remain in the temporary
        // folder from decoding the references.
        QCOMPARE(temporaryEntries(), QStringList());
    }

    // A ticket's poll shows the image's steps while the text limit is
    // lowered; the limit is back once the image is done.
    void progressOnATicket()
    {
        // Slowing each line the fake FLUX prints gives polls time to see the steps in between.
        fakes().changeBehaviour({{"flux.lineDelayMs", 250}});
        // The guard restores the default delay even when a QCOMPARE returns early, so later tests
        // are not slowed down.
        const auto fast = qScopeGuard([this] { fakes().changeBehaviour({{"flux.lineDelayMs", nullptr}}); });
        // Prefer: respond-async makes the route answer 202 with a ticket id instead of waiting for
        // the image.
        const Reply accepted = post("/image/generate", {{"prompt", "Schritte"}, {"model", "bild-lokal"}, {"steps", 6}},
                                    {{"Prefer", "respond-async"}});
        QCOMPARE(accepted.status, 202);
        // The ticket's poll path is /jobs/ followed by the id from the 202 answer.
        const QByteArray ticket = "/jobs/" + QByteArray::fromStdString(accepted.object()["id"].get<std::string>());
        QList<int> steps;
        QSet<int> totals;
        bool lowered = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const json polled = send(setup->port, "GET", ticket).object();
                // Progress is only gathered while the job is running and reports it; waiting or
                // finished polls add nothing.
                if (polled.value("status", "") == "running" && polled.contains("progress")) {
                    totals << polled["progress"]["of"].get<int>();
                    steps << polled["progress"]["step"].get<int>();
                    // The lowered text limit only has to be seen once during the image, so the
                    // flag stays true after the first hit.
                    lowered = lowered || health()["text"]["limit"].get<int>() == TextSlots::defaultTextConcurrencyWhileBusy;
                }
                // The wait ends on "finished" or after 15 seconds, which fails the QVERIFY.
                return polled.value("status", "") == "finished";
            },
            15000));
        // Every poll must report 6 as the total, the steps the request asked for, never a default.
        QCOMPARE(totals, QSet<int>{6});
        QVERIFY(lowered);
        // Polls see the steps grow (step 0 until the program's first report).
        QVERIFY(!steps.isEmpty());
        // Steps must never go down, must grow between the first and last poll, and never pass 6;
        // the message gives the poll count.
        QVERIFY2(std::is_sorted(steps.begin(), steps.end()) && steps.first() < steps.last() && steps.last() <= 6,
                 qPrintable(QString::number(steps.size())));
        // After the image is done, the text limit is back at its normal value.
        QCOMPARE(health()["text"]["limit"].get<int>(), TextSlots::defaultTextConcurrency);
    }

    // Speech on the audio service that tessro starts: its command line,
    // environment, process-id file and script; the route's voice (an OpenAI
    // alias), guessed language, the voice's sample sentence and the
    // transcription model to check with.
    void speechOnTheAudioService()
    {
        const std::string words = "Guten Morgen, wie geht es dir heute? Das Wetter ist wunderbar und wir gehen spazieren.";
        // The OpenAI voice alias "alloy" is sent; the service must receive tessro's own voice
        // "anna" instead.
        const Reply answer = post("/v1/audio/speech", {{"model", "sprache-hier"}, {"input", words}, {"voice", "alloy"}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), QByteArray("audio/mpeg"));
        // The seconds header and the body come from the fake audio service's answer and are passed
        // through unchanged.
        QCOMPARE(answer.header("X-Audio-Seconds"), QByteArray("2.50"));
        QCOMPARE(answer.body, "FAKEAUDIO:" + QByteArray::fromStdString(words));

        const QList<json> starts = fakes().events(QStringLiteral("audio"), QStringLiteral("start"));
        QCOMPARE(starts.size(), 1);
        // The audio service runs under the Python in tessro's data folder, with the installed
        // script as its first argument.
        QCOMPARE(text(starts[0]["program"]), DataFolder::python() + QStringLiteral("/bin/python"));
        QCOMPARE(QString::fromStdString(starts[0]["argv"].dump()),
                 QString::fromStdString(json({AudioWorker::scriptPath().toStdString(), "--port", std::to_string(fakes().audioPort)}).dump()));
        QCOMPARE(text(starts[0]["env"]["HF_HOME"]), DataFolder::models() + QStringLiteral("/hf"));
        // The data folder's Python bin comes first on PATH, ahead of /usr/local/bin, so its
        // programs are found first.
        QVERIFY(text(starts[0]["env"]["PATH"]).startsWith(DataFolder::python() + QStringLiteral("/bin:/usr/local/bin:")));
        // The process-id file must hold the pid of the program the fake recorded at its start.
        QCOMPARE(readFile(DataFolder::path(QStringLiteral("audio.pid"))).toLongLong(), starts[0]["pid"].get<qint64>());
        // The script tessro installs must be byte for byte the one in the source tree.
        QCOMPARE(readFile(AudioWorker::scriptPath()),
                 readFile(qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src/core/engines/audio/tessro_audio.py")));

        // Only the last /speech request is read, since later tests add more to the same log.
        const json said = setup->audioRequests(QStringLiteral("/speech")).last()["body"];
        QCOMPARE(text(said["model"]), QStringLiteral("mlx-community/OmniVoice-bfloat16"));
        // No language was sent; "de" is the language tessro guessed from the German input.
        QCOMPARE(text(said["language"]), QStringLiteral("de"));
        QCOMPARE(text(said["voice"]), QStringLiteral("anna"));
        QString description;
        // The voice's description is looked up in the settings, so the test follows whatever text
        // the settings hold for "anna".
        for (const Voice &voice : Settings::voices())
            if (voice.name == u"anna")
                description = voice.description;
        QVERIFY(!description.isEmpty());
        QCOMPARE(text(said["instruct"]), description);
        // The reference text is the voice's German sample sentence, matching the guessed language.
        QCOMPARE(text(said["reference_text"]), *voiceSampleText(QStringLiteral("anna"), QStringLiteral("de")));
        QCOMPARE(text(said["check_model"]), QStringLiteral("org/whisper"));
        QCOMPARE(text(said["voices_dir"]), DataFolder::voices());
        QCOMPARE(said["speed"].get<double>(), 1.0);
        QCOMPARE(text(said["format"]), QStringLiteral("mp3"));
        // The file the service was told to write must be what the client got back.
        QCOMPARE(readFile(resultPath(text(said["output"]))), answer.body);
    }

    // Speech asked for while an image request's first image is being made
    // comes before that request's second image.
    void speechOvertakesAnEarlierImage()
    {
        // Slow FLUX lines keep the first image busy long enough for the speech request to arrive
        // while it runs.
        fakes().changeBehaviour({{"flux.lineDelayMs", 200}});
        const auto fast = qScopeGuard([this] { fakes().changeBehaviour({{"flux.lineDelayMs", nullptr}}); });
        // The mark lets the order check below ignore all requests of earlier tests.
        const qsizetype mark = requestOrder().size();
        const qsizetype generated = fakes().requests(QStringLiteral("flux"), QStringLiteral("/generate")).size();
        // The image request is started without waiting, so the speech request can be sent while it
        // runs.
        QNetworkReply *images = start(setup->port, "POST", "/image/generate", body({{"prompt", "Zwei"}, {"model", "bild-lokal"}, {"n", 2}}));
        // The speech request is only sent once the first image of this request has reached FLUX,
        // so it lands between the two images.
        QVERIFY(QTest::qWaitFor([&] { return fakes().requests(QStringLiteral("flux"), QStringLiteral("/generate")).size() > generated; }, 10000));
        QCOMPARE(post("/speech/generate", {{"model", "sprache-hier"}, {"text", "Ich zuerst."}}).status, 200);
        QCOMPARE(finish(images).status, 200);
        // Speech must come between the two images of the same request, not after both.
        QCOMPARE(requestOrder(mark), (QStringList{"flux /generate", "audio /speech", "flux /generate"}));
    }

    // Music on the three engines through the route: the FLUX program is ended
    // first; Stable Audio's command line with the caption as one argument and
    // an mp3 from ffmpeg; ACE-Step's task and polling from its own folder;
    // the audio service's music model freed before the next image.
    void musicOnEveryEngine()
    {
        // FLUX is still running from the images before; its sigterm count is taken so the music
        // request's end of it can be seen.
        const qsizetype fluxEnds = count(QStringLiteral("flux"), QStringLiteral("sigterm"));
        // The prompt starts with a dash to check that the caption reaches Stable Audio as one
        // "--prompt=" argument and is not read as an option.
        Reply answer = post("/music/generate", {{"model", "musik-sa"}, {"prompt", "-Ruhiges Klavier"}, {"duration", 20},
                                                {"seed", 5}, {"steps", 4}});
        QCOMPARE(answer.status, 200);
        // Exactly one more sigterm for FLUX: the image program is ended before music starts.
        QCOMPARE(count(QStringLiteral("flux"), QStringLiteral("sigterm")), fluxEnds + 1);
        QCOMPARE(answer.header("Content-Type"), QByteArray("audio/mpeg"));
        // The body starts with an ID3 tag, the answer being the mp3 ffmpeg made from the WAV.
        QVERIFY(answer.body.startsWith("ID3"));
        QCOMPARE(answer.header("X-Audio-Seconds"), QByteArray("20.00"));
        QCOMPARE(answer.header("X-Seed"), QByteArray("5"));
        const QString caption = QString::fromUtf8(answer.header("X-Tessro-Caption"));
        QVERIFY2(caption.startsWith(QStringLiteral("-Ruhiges Klavier")), qPrintable(caption));
        const json run = fakes().events(QStringLiteral("stable-audio"), QStringLiteral("start")).last();
        const QString work = MusicInstall::stableAudioWorkFolder();
        QCOMPARE(text(run["program"]), work + QStringLiteral("/.venv/bin/python"));
        // Index 15 is the value after "--out" in the expected argument list below: script 0,
        // prompt 1, then seven option pairs up to "--out" at 14.
        const QString wav = text(run["argv"][15]);
        QVERIFY2(wav.startsWith(setup->env.dataFolder() + QStringLiteral("/Audio/Music/musik-sa/"))
                     && resultPath(wav).endsWith(QStringLiteral("/Version 1.wav")),
                 qPrintable(wav));
        const json expected = {(work + QStringLiteral("/scripts/sa3_mlx.py")).toStdString(),
                               ("--prompt=" + caption).toStdString(),
                               "--dit", "sm-music", "--decoder", "same-s", "--seconds", "20.0", "--steps", "4", "--seed", "5",
                               "--cfg", "1.0", "--out", wav.toStdString(), "--negative-prompt", "vocals, singing, voice"};
        QCOMPARE(QString::fromStdString(run["argv"].dump()), QString::fromStdString(expected.dump()));
        // chopped(3) drops "wav" from the path and "mp3" is added, so the mp3 beside the WAV must
        // equal the answer.
        QCOMPARE(readFile(resultPath(wav).chopped(3) + QStringLiteral("mp3")), answer.body);
        // The WAV path must not exist any more once the mp3 has been made.
        QVERIFY(!QFileInfo::exists(wav));

        // A seed of 2147483648 is one above the largest 32-bit signed value; the X-Seed header
        // must echo it in full.
        answer = post("/music/generate", {{"model", "musik-ace"}, {"prompt", "Sommerlied"}, {"lyrics", "[Verse]\nLa la"},
                                          {"duration", 30}, {"seed", 2147483648LL}, {"steps", 12}, {"response_format", "wav"}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("ID3 fake music"));
        QCOMPARE(answer.header("X-Seed"), QByteArray("2147483648"));
        const json ace = fakes().events(QStringLiteral("ace"), QStringLiteral("start")).last();
        QCOMPARE(QString::fromStdString(ace["argv"].dump()),
                 QString::fromStdString(json({"--host", "127.0.0.1", "--port", std::to_string(fakes().acePort)}).dump()));
        QCOMPARE(text(ace["cwd"]), MusicInstall::aceStepFolder());
        // The task body sent to ACE-Step holds 8 inference steps and seed 1, not the 12 steps and
        // the seed of the request, with wav as its format.
        QCOMPARE(QString::fromStdString(fakes().requests(QStringLiteral("ace"), QStringLiteral("/release_task")).last()["body"].dump()),
                 QString::fromStdString(json({{"prompt", "Sommerlied"}, {"lyrics", "[Verse]\nLa la"}, {"audio_duration", 30.0},
                                              {"inference_steps", 8}, {"batch_size", 1}, {"audio_format", "wav"},
                                              {"use_random_seed", false}, {"seed", 1}}).dump()));
        const QList<json> polls = fakes().requests(QStringLiteral("ace"), QStringLiteral("/query_result"));
        QCOMPARE(polls.size(), 2);  // one answer "still running", then the file
        // The polls ask for the task id the fake gave when the task was released.
        QCOMPARE(QString::fromStdString(polls.last()["body"].dump()), QStringLiteral(R"({"task_id_list":["task-1"]})"));

        // Music without a model runs on the audio service, which leaves its music model loaded.
        QCOMPARE(post("/music/generate", {{"prompt", "Walzer"}, {"enhance", false}}).status, 200);
        const qsizetype mark = requestOrder().size();
        QCOMPARE(post("/image/generate", {{"prompt", "Danach"}, {"model", "bild-lokal"}}).status, 200);
        // Before the next image, tessro asks the audio service to unload, and only then sends FLUX
        // its request.
        QCOMPARE(requestOrder(mark), (QStringList{"audio /unload", "flux /generate"}));
        // The unload request names only the music model, so other loaded kinds are not named in
        // it.
        QCOMPARE(QString::fromStdString(setup->audioRequests(QStringLiteral("/unload")).last()["body"].dump()),
                 QStringLiteral(R"({"kind":"music"})"));
    }

    // No job counts as done without its file, and the engines' own failure
    // texts reach the client.
    void failuresReachTheClient_data()
    {
        // Each row gives the fakes' behaviour changes, the route, the request body and the exact
        // error text the client must get.
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("message");
        QTest::newRow("image without file")
            << QByteArray(R"({"flux.writeFile": false})") << QByteArray("/image/generate")
            << QByteArray(R"({"prompt": "Leer", "model": "bild-lokal"})")
            << "Das Bild konnte nicht erzeugt werden: FLUX.2 hat keine Datei geliefert.";
        // The fake FLUX prints a step line and then an error line; the error's own text must end
        // the client's message.
        const json errorLines = {{"flux.lines", {json({{"step", 1}, {"total", 3}}).dump(), json({{"error", "Speicher voll"}}).dump()}}};
        QTest::newRow("image error line")
            << QByteArray::fromStdString(errorLines.dump()) << QByteArray("/image/generate")
            << QByteArray(R"({"prompt": "Leer", "model": "bild-lokal"})")
            << "Das Bild konnte nicht erzeugt werden: Speicher voll";
        QTest::newRow("speech without file")
            << QByteArray(R"({"audio.writeFile": false})") << QByteArray("/speech/generate")
            << QByteArray(R"({"text": "Hallo", "model": "sprache-hier"})")
            << "Konnte nicht erzeugt werden: Der Audiodienst hat keine Datei geliefert.";
        QTest::newRow("speech refused")
            << QByteArray(R"({"audio.speechStatus": 500, "audio.speechError": "Stimme fehlt"})") << QByteArray("/speech/generate")
            << QByteArray(R"({"text": "Hallo", "model": "sprache-hier"})") << "Konnte nicht erzeugt werden: Stimme fehlt";
        QTest::newRow("music without file")
            << QByteArray(R"({"audio.writeFile": false})") << QByteArray("/music/generate")
            << QByteArray(R"({"prompt": "Leer", "enhance": false})")
            << "Konnte nicht erzeugt werden: Der Audiodienst hat keine Datei geliefert.";
        QTest::newRow("ACE-Step empty file")
            << QByteArray(R"({"ace.fileBody": ""})") << QByteArray("/music/generate")
            << QByteArray(R"({"prompt": "Leer", "model": "musik-ace"})")
            << "Konnte nicht erzeugt werden: ACE-Step hat keine Datei geliefert.";
        // Empty lines around the program's output must not reach the message; only the line that
        // says what failed appears.
        QTest::newRow("Stable Audio without WAV")
            << QByteArray(R"({"stable-audio.writeWav": false, "stable-audio.output": ["", "Fehler: kein Speicher", ""]})")
            << QByteArray("/music/generate") << QByteArray(R"({"prompt": "Leer", "model": "musik-sa"})")
            << "Konnte nicht erzeugt werden: Stable Audio: Fehler: kein Speicher";
    }
    void failuresReachTheClient()
    {
        QFETCH(QByteArray, behaviour);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, request);
        QFETCH(QString, message);
        // The parsed changes are kept, so the undo below can reset exactly the keys this row
        // changed.
        json changes = json::parse(behaviour.toStdString());
        fakes().changeBehaviour(changes);
        // Setting each changed key to null puts the fake's default back, even when a comparison
        // fails and returns early.
        const auto undo = qScopeGuard([&] {
            for (auto &[key, value] : changes.items())
                value = nullptr;
            fakes().changeBehaviour(changes);
        });
        const Reply answer = post(path, json::parse(request.toStdString()));
        // Every failure row must be answered with status 500, never as a finished job.
        QCOMPARE(answer.status, 500);
        QCOMPARE(answer.error(), message);
    }

    // The queue takes 30 jobs: with 28 waiting, an image request for two
    // more is taken and one for three is refused; with 30, speech, music and
    // images are refused.
    void queueRoom()
    {
        // With FLUX on hold, the first image never finishes, so every later job stays waiting in
        // the queue.
        fakes().changeBehaviour({{"flux.hold", true}});
        const auto release = qScopeGuard([this] { fakes().changeBehaviour({{"flux.hold", nullptr}}); });
        const QList<QPair<QByteArray, QByteArray>> later{{"Prefer", "respond-async"}};
        const qsizetype generated = fakes().requests(QStringLiteral("flux"), QStringLiteral("/generate")).size();
        // This first job is sent and awaited until it reaches FLUX, so it counts as running and
        // not as queued.
        QCOMPARE(post("/image/generate", {{"prompt", "Halt"}, {"model", "bild-lokal"}}, later).status, 202);
        QVERIFY(QTest::qWaitFor([&] { return fakes().requests(QStringLiteral("flux"), QStringLiteral("/generate")).size() > generated; }, 10000));
        // Seven requests for four images each put 7 × 4 = 28 jobs in the queue.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(post("/image/generate", {{"prompt", "Warten"}, {"model", "bild-lokal"}, {"n", 4}}, later).status, 202);
        // The queue length is polled since accepting a request and counting it in health need not
        // happen together.
        QTRY_COMPARE_WITH_TIMEOUT(health()["queued"].get<int>(), 28, 30000);

        // Three more images would make 31, above the 30 allowed, so the whole request is refused
        // and none of its images queued.
        Reply refused = post("/image/generate", {{"prompt", "Zu viel"}, {"model", "bild-lokal"}, {"n", 3}});
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.error(), QStringLiteral("Die Warteschlange ist voll (30). Bitte spaeter erneut versuchen."));
        // A full queue gives no Retry-After header.
        QVERIFY(!refused.hasHeader("Retry-After"));
        // Two more images make exactly 30, so this request is taken.
        QCOMPARE(post("/image/generate", {{"prompt", "Passt"}, {"model", "bild-lokal"}, {"n", 2}}, later).status, 202);
        QTRY_COMPARE_WITH_TIMEOUT(health()["queued"].get<int>(), 30, 30000);

        const QList<QPair<QByteArray, json>> full{
            {"/image/generate", {{"prompt", "Eins"}, {"model", "bild-lokal"}}},
            {"/speech/generate", {{"text", "Hallo"}, {"model", "sprache-hier"}}},
            {"/music/generate", {{"prompt", "Marsch"}, {"enhance", false}}},
        };
        // With 30 waiting, each route is refused whatever its kind, and each error starts with the
        // queue's size.
        for (const auto &[route, request] : full) {
            refused = post(route, request);
            QCOMPARE(refused.status, 503);
            QVERIFY2(refused.error().startsWith(QStringLiteral("Die Warteschlange ist voll (30).")), qPrintable(refused.error()));
        }
        // The refused requests added nothing: the queue still holds 30.
        QCOMPARE(health()["queued"].get<int>(), 30);

        // Releasing the hold lets FLUX finish; the queue must empty and nothing run before the
        // quit test.
        fakes().changeBehaviour({{"flux.hold", nullptr}});
        QTRY_VERIFY_WITH_TIMEOUT(health()["queued"].get<int>() == 0 && !health()["running"].get<bool>(), 60000);
    }

    // Quitting tessro ends every program it started and removes the
    // audio service's process-id file.
    void quitEndsEveryProgram()
    {
        // Stable Audio is left out; these three are the programs tessro keeps running between
        // jobs.
        const QStringList roles{QStringLiteral("flux"), QStringLiteral("audio"), QStringLiteral("ace")};
        QMap<QString, qsizetype> ends;
        for (const QString &role : roles)
            ends[role] = count(role, QStringLiteral("sigterm"));
        // The process-id file still exists from the speech test, so its removal at quit can be
        // checked.
        QVERIFY(QFileInfo::exists(DataFolder::path(QStringLiteral("audio.pid"))));
        QVERIFY(setup->tessro->terminate());
        for (const QString &role : roles)
            QVERIFY2(fakes().waitForEvents(role, QStringLiteral("sigterm"), int(ends[role]) + 1, 5000), qPrintable(role));
        // Quitting removes the audio service's process-id file.
        QVERIFY(!QFileInfo::exists(DataFolder::path(QStringLiteral("audio.pid"))));
    }
};

TESSRO_TEST_MAIN(TestMediaLocalE2E)
} // namespace tst_media_local_e2e
#include "tst_media_local_e2e.moc"
