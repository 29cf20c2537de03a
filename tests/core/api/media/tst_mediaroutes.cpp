// The image, speech, transcription and music routes against a real job store
// whose local lane is scripted: the checks in their order and texts, the jobs
// they queue, the log lines, the answers, and the files they leave (none).
#include "StorePieces.h"
#include "core/gateway/ApiError.h"
#include "core/api/media/ImageRoute.h"
#include "core/api/media/MusicRoute.h"
#include "core/api/media/SpeechRoute.h"
#include "core/api/media/TranscriptionRoute.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/LocalEngines.h"
#include "core/gateway/RouteHelpers.h"
#include "core/engines/text/PromptWriter.h"

#include "CommaLocale.h"
#include "FakeEngineServer.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QCoroTimer>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_mediaroutes {

using json = nlohmann::ordered_json;

namespace {

// Builds one role entry with a fresh upper-case UUID. update() merges the presets into it, adding
// or overwriting keys: bild-vorgabe gains "size":"768x512" and "steps":8.
json role(const char *name, const char *occasion, const char *model, const char *engine, json presets = json::object())
{
    json r = {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
              {"name", name},
              {"occasion", occasion},
              {"model", model},
              {"engine", engine}};
    r.update(presets);
    return r;
}

// The routes are called directly, so the path does not choose the route; run's index does. The
// host header feeds the download links checked in imageAnswers. Extra headers are inserted after
// the defaults, and transcriptionForms passes its own "content-type" this way.
HttpRequest post(const QByteArray &path, const QByteArray &body, const QList<QPair<QString, QString>> &headers = {})
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QString::fromLatin1(path);
    request.headers.insert(QStringLiteral("host"), QStringLiteral("tessro.local:1235"));
    request.headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json"));
    for (const auto &[name, value] : headers)
        request.headers.insert(name, value);
    request.body = body;
    return request;
}

// Parses without exceptions, so a body that is not JSON yields an empty string, just as a success
// does. That is why rows that should succeed compare against QString().
QString errorOf(const HttpResponse &answer)
{
    const json body = json::parse(answer.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("error"))
        return {};
    return QString::fromStdString(body["error"]["message"].get<std::string>());
}

QString base64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// The object with a member of 300 KiB in front: a body the routes parse on a worker thread.
QByteArray large(const QByteArray &object)
{
    // object.mid(1) drops the object's opening brace, so {"prompt":" "} becomes
    // {"beilage":"xxx…","prompt":" "}. The same fields then arrive behind 300 KiB of filler.
    return "{\"beilage\":\"" + QByteArray(300 * 1024, 'x') + "\"," + object.mid(1);
}

// Recording stand-in of the local audio service's transcription.
struct RecordingEngines : LocalEngines {
    // What one transcribe call saw. The bytes and permissions are read during the call, because
    // the route removes the file afterwards.
    struct Call {
        QString model;
        QString file;
        std::optional<QString> language;
        QByteArray bytes;
        QFileDevice::Permissions permissions;
    };
    QList<Call> calls;
    // When set, the call is recorded first and then throws this text, so calls still counts the
    // failed attempt.
    std::optional<QString> failure;
    // Returned as the detected language; reset() makes the answer carry "language":null.
    std::optional<QString> language = QStringLiteral("de");
    bool slow = false;  // the service takes a moment (the store may go meanwhile)

    QCoro::Task<std::pair<QString, std::optional<QString>>> transcribe(QString model, QString file,
                                                                        std::optional<QString> wanted) override
    {
        // Reads the file while it still exists, so tests can later check its content and
        // permissions after it is gone.
        QFile recording(file);
        recording.open(QIODevice::ReadOnly);
        calls.append({model, file, wanted, recording.readAll(), recording.permissions()});
        // The 200 ms pause gives transcriptionFileGoneBeforeTheAnswer time to reset the store
        // while the service is still working.
        if (slow)
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        if (failure)
            throw std::runtime_error(failure->toStdString());
        co_return std::make_pair(QStringLiteral("Hallo Welt"), language);
    }
};

}  // namespace

// The fixture is rebuilt for each test by init() and torn down by cleanup(), so no settings, jobs,
// log lines or temporary files carry over between tests.
class TestMediaRoutes : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeEngineServer> chat;
    std::unique_ptr<StorePieces> pieces;  // the engines are the recording ones
    std::unique_ptr<JobStore> store;
    // Points into the RecordingEngines owned by pieces. It is valid only until pieces is reset in
    // cleanup().
    RecordingEngines *engines = nullptr;
    QList<Job> started;  // jobs the local lane got, as it got them

    // init() points TMPDIR here, so every temporary file a route writes lands in this folder and
    // can be listed.
    QString temporaryFolder() const { return env->root() + QStringLiteral("/tmp"); }
    // Includes hidden files but excludes "." and "..", so an empty list really means nothing was
    // left behind.
    QStringList temporaryEntries() const
    {
        return QDir(temporaryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // A request's context as the dispatcher hands it on: with the log, the slots and the engines.
    RequestContext served() const { return pieces->served(); }

    // The route's answer, its refusals as the dispatcher answers them.
    static HttpResponse answered(QCoro::Task<HttpResponse> route)
    {
        // waitFor spins the event loop until the route's task ends. ApiError::answering turns the
        // route's refusals into the HTTP answer a client would get.
        return QCoro::waitFor(ApiError::answering(std::move(route)));
    }

    // Awaits the route as the server does and notes, at the moment its answer
    // is there (before anything the route leaves behind is torn down), what
    // the temporary folder holds.
    static QCoro::Task<QStringList> entriesAtAnswer(QCoro::Task<HttpResponse> route, QString folder, HttpResponse *answer)
    {
        *answer = co_await std::move(route);
        co_return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The recording engines stand in for the local programs: none is absent.
    static MediaDispatch::Walk localWalk()
    {
        MediaDispatch::Walk walk = MediaDispatch::defaultWalk();
        walk.isAbsent = {};
        return walk;
    }

    // Index 0 is image, 1 speech, 2 transcription, and any other value music. Every call uses
    // client "app" and the fixture's store and context.
    HttpResponse run(int route, const HttpRequest &request, const MediaDispatch::Walk &walk = localWalk())
    {
        switch (route) {
        case 0: return answered(ImageRoute::runImageRoute(request, QStringLiteral("app"), store.get(), served(), walk));
        case 1: return answered(SpeechRoute::runSpeechRoute(request, QStringLiteral("app"), store.get(), served(), walk));
        case 2:
            return answered(TranscriptionRoute::runTranscriptionRoute(request, QStringLiteral("app"), store.get(), served(), walk));
        default: return answered(MusicRoute::runMusicRoute(request, QStringLiteral("app"), store.get(), served(), walk));
        }
    }
    // The paths are only labels, since run's index picks the route.
    HttpResponse image(const json &body) { return run(0, post("/image/generate", QByteArray::fromStdString(body.dump()))); }
    HttpResponse speech(const json &body) { return run(1, post("/v1/audio/speech", QByteArray::fromStdString(body.dump()))); }
    HttpResponse music(const json &body) { return run(3, post("/music/generate", QByteArray::fromStdString(body.dump()))); }

    // The jobs of the store made by the routes (the filler jobs of queue tests have no kind).
    QList<Job> routeJobs() const
    {
        QList<Job> made;
        for (const Job &job : store->jobs())
            if (job.kind)
                made << job;
        return made;
    }
    // setJobs replaces every job in the store, so the queue holds exactly count filler jobs before
    // the request arrives.
    void fillQueue(int count)
    {
        QList<Job> filler(count);
        for (Job &job : filler)
            job.engine = QStringLiteral("nirgends");  // run by the scripted lane once the request has been checked
        store->setJobs(filler);
    }

private slots:
    // Order matters: TMPDIR must point at the test folder before any route runs, and the chat
    // server must listen before its URL goes into the engine list.
    void init()
    {
        env = std::make_unique<TestEnv>();
        QDir().mkpath(temporaryFolder());
        // On Unix, QDir::tempPath() reads TMPDIR, so the routes' temporary files land in the
        // folder listed by temporaryEntries().
        qputenv("TMPDIR", temporaryFolder().toUtf8());
        chat = std::make_unique<FakeEngineServer>();
        QVERIFY(chat->listen());
        // Every chat request gets this reply. musicJobs' first row expects the caption "8-bit
        // chiptune, …", so the leading "Prompt: " does not reach the job.
        chat->setAnswer("POST", "/v1/chat/completions",
                        FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Prompt: 8-bit chiptune"}}}}})}}));
        // "lm" points at the fake chat server. "wolke" is a cloud engine opened by hand to the
        // image and speech occasions, so it can be named in requests and headers.
        const json engineList = json::array(
            {{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", chat->baseUrl().toStdString()}},
             {{"id", "wolke"}, {"name", "Wolke"}, {"kind", "cloud"}, {"baseURL", "http://wolke.invalid"},
              {"manualOccasions", json::array({"image", "speech"})}}});
        // Tests pick a role by its name in "model". bild-kaputt's size preset is malformed,
        // musik-lang's 500 s is beyond the 360 s limit, and musik-roh turns enhancement off with
        // 12.9 s. text-generate-fast on "lm" is the role whose model "klein" writes the music
        // captions.
        const json roles = json::array(
            {role("image-generate", "image", "flux.2-klein-4b", "flux"),
             role("bild-vorgabe", "image", "flux.2-klein-4b", "flux", {{"size", "768x512"}, {"steps", 8}}),
             role("bild-kaputt", "image", "flux.2-klein-4b", "flux", {{"size", "riesig"}}),
             role("bild-wolke", "image", "wolkenbild", "wolke"),
             role("speech-generate", "speech", "mlx-community/OmniVoice-bfloat16", "mlx-audio"),
             role("sprache-flott", "speech", "mlx-community/OmniVoice-bfloat16", "mlx-audio",
                  {{"speed", 5}, {"language", "fr"}, {"voice", "ben"}, {"format", "WAV"}}),
             role("speech-recognize", "transcription", "mlx-community/whisper", "mlx-audio", {{"language", "it"}}),
             role("music-generate", "music", "mlx-community/MiniMax-Music3-4bit", "mlx-audio"),
             role("musik-lang", "music", "acestep-v15-turbo", "mlx-audio", {{"duration", 500}}),
             role("musik-roh", "music", "eigene-musik", "mlx-audio", {{"enhance", false}, {"duration", 12.9}}),
             role("text-generate-fast", "text", "klein", "lm")});
        // Results and audio go under the test's root, so cleanup() removes them with the
        // environment.
        env->seedSettings({{"output.folder", (env->root() + QStringLiteral("/Bilder")).toStdString()},
                           {"audio.folder", (env->root() + QStringLiteral("/Ton")).toStdString()},
                           {"engines", TestEnv::jsonListValue(engineList)},
                           {"roles", TestEnv::jsonListValue(roles)},
                           {"roles.migrated.2", true},
                           {"roles.migrated.3", true}});
        // Ownership moves into StorePieces; engines keeps a plain pointer so tests can script and
        // inspect the recording engine.
        auto recording = std::make_unique<RecordingEngines>();
        engines = recording.get();
        pieces = std::make_unique<StorePieces>(nullptr, std::move(recording));
        started.clear();
        // Remote services answer at once: pictures and speech of the prompt.
        JobStore::RemoteClient remote;
        // Remote images carry "REMOTE:", so they cannot be confused with the local lane's "DATA:"
        // files.
        remote.generateImage = [](Engine, QString, QString prompt, qint64, qint64, QList<QUrl>) -> QCoro::Task<QByteArray> {
            co_return "REMOTE:" + prompt.toUtf8();
        };
        remote.saveImage = [](QByteArray bytes, QUrl target) {
            QDir().mkpath(QFileInfo(target.toLocalFile()).path());
            QFile file(target.toLocalFile());
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        };
        // Remote speech reports 1.5 s. speechJobs cuts " · 1.5 s Ton" from the log detail so its
        // header row can share the expected text.
        remote.speak = [](Engine, QString, QString text, std::optional<QString>, QUrl target) -> QCoro::Task<double> {
            QDir().mkpath(QFileInfo(target.toLocalFile()).path());
            QFile file(target.toLocalFile());
            file.open(QIODevice::WriteOnly);
            file.write("REMOTE:" + text.toUtf8());
            co_return 1.5;
        };
        JobStore::Options options;
        options.remote = std::move(remote);
        store = std::make_unique<JobStore>(pieces->storeOptions(std::move(options)));
        // The local lane: a prompt with "SCHEITERN" fails, everything else
        // writes "DATA:<prompt>" and lasts 2.5 s of audio.
        store->setLocalJobBody([this](QPointer<JobStore> s, Job job, QUrl output) -> QCoro::Task<void> {
            // Recorded before anything else, so tests can wait on started.size() even for jobs
            // that never finish.
            started << job;
            // The job is never finished and stays running until the store is reset, which
            // storeGoesWhileWaiting relies on.
            if (job.prompt.contains(QStringLiteral("WARTEN")))
                co_return;  // runs until the store goes
            // The idea is checked as well as the prompt because a music job's prompt is the
            // written caption. The user's own description ("SCHEITERN" in musicHeaders) is kept in
            // idea.
            if (job.prompt.contains(QStringLiteral("SCHEITERN")) || job.idea.value_or(QString()).contains(QStringLiteral("SCHEITERN"))) {
                // "Motor kaputt" reappears in the routes' 500 texts, for example "Das Bild konnte
                // nicht erzeugt werden: Motor kaputt".
                s->finishJob(job.id, JobOutcome::failure(QStringLiteral("Motor kaputt")), true);
                co_return;
            }
            // Writes "DATA:<prompt>", so answers can be compared byte for byte; a speech request
            // for "Hallo" answers "DATA:Hallo".
            QDir().mkpath(QFileInfo(output.toLocalFile()).path());
            QFile file(output.toLocalFile());
            file.open(QIODevice::WriteOnly);
            file.write("DATA:" + job.prompt.toUtf8());
            file.close();
            // Speech and music report 2.5 s, which shows up as the header "2.50" and the log text
            // "2.5 s Ton".
            if (job.kind != Job::Kind::image)
                s->setAudioSeconds(job.id, 2.5);
            s->finishJob(job.id, JobOutcome::success(output), true);
        });
    }

    // Teardown runs in reverse of creation: the store built from pieces' options goes first, and
    // TMPDIR is unset before the environment folder is removed.
    void cleanup()
    {
        store.reset();
        pieces.reset();
        chat.reset();
        qunsetenv("TMPDIR");
        env.reset();
    }

    // Every refusal: its status and text, no log line, no job, no file left.
    void refusals_data()
    {
        QTest::addColumn<int>("route");  // 0 image, 1 speech, 2 transcription, 3 music
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The same text is expected from the image, speech and music routes whenever the body is
        // not a JSON object.
        const QString objectText = QStringLiteral("Der Rumpf muss ein JSON-Objekt sein.");
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8).toBase64();
        QTest::newRow("image: array") << 0 << QByteArray("[]") << objectText;
        QTest::newRow("image: string") << 0 << QByteArray("\"x\"") << objectText;
        QTest::newRow("image: empty object") << 0 << QByteArray("{}") << "\"prompt\" fehlt oder ist leer.";
        // A prompt of only blanks and line breaks counts as missing.
        QTest::newRow("image: blank prompt") << 0 << QByteArray(R"({"prompt":" \n "})") << "\"prompt\" fehlt oder ist leer.";
        const QString sizeText = QStringLiteral("\"size\" muss die Form BREITExHOEHE haben, etwa \"1024x1024\".");
        // Blanks around the x are refused, while imageJobs shows "1024X768", "512xx512" and
        // "+1024x+1024" are taken.
        QTest::newRow("image: size with blanks") << 0 << QByteArray(R"({"prompt":"p","size":"1024 x 1024"})") << sizeText;
        QTest::newRow("image: nothing after x") << 0 << QByteArray(R"({"prompt":"p","size":"1024x"})") << sizeText;
        // A role's preset size is checked by the same rule as a requested one.
        QTest::newRow("image: role preset malformed") << 0 << QByteArray(R"({"prompt":"p","model":"bild-kaputt"})") << sizeText;
        // 1000 / 16 = 62.5, so 1000 fails the multiple-of-16 rule. The message repeats both sides
        // as received.
        QTest::newRow("image: not multiples of 16") << 0 << QByteArray(R"({"prompt":"p","size":"1000x1000"})")
                                                   << "Breite und Hoehe muessen Vielfache von 16 sein (erhalten: 1000 × 1000).";
        // Only the width is given, so the message shows the default height of 1024 next to the 0.
        QTest::newRow("image: width 0") << 0 << QByteArray(R"({"prompt":"p","width":0})")
                                       << "Breite und Hoehe muessen Vielfache von 16 sein (erhalten: 0 × 1024).";
        // 2064 = 129 × 16, so it passes the multiple check and is stopped by the 2048 limit
        // instead.
        QTest::newRow("image: too wide") << 0 << QByteArray(R"({"prompt":"p","size":"2064x512"})") << "Hoechstens 2048 Pixel je Seite.";
        QTest::newRow("image: n 5") << 0 << QByteArray(R"({"prompt":"p","n":5})") << "\"n\" muss zwischen 1 und 4 liegen.";
        QTest::newRow("image: n 0") << 0 << QByteArray(R"({"prompt":"p","n":0})") << "\"n\" muss zwischen 1 und 4 liegen.";
        // Fields of a wrong type are named, never taken for their defaults.
        for (const char *n : {R"("4")", "4.9", "true", "null", "[]"})
            QTest::addRow("image: n %s", n) << 0 << QByteArray(R"({"prompt":"p","n":)") + n + '}'
                                            << "\"n\" muss eine ganze Zahl sein.";
        // A response_format that is null or a number is refused like an unknown word, not replaced
        // by the default.
        for (const char *format : {"null", "1"})
            QTest::addRow("image: response format %s", format)
                << 0 << QByteArray(R"({"prompt":"p","response_format":)") + format + '}'
                << "\"response_format\" muss \"b64_json\" oder \"url\" sein.";
        QTest::newRow("image: guidance a string") << 0 << QByteArray(R"({"prompt":"p","guidance":"x"})")
                                                  << "\"guidance\" muss eine Zahl sein.";
        // reference_images must be an array of strings: a single string, an object, or an array
        // holding a number are all refused.
        for (const char *references : {R"("iVBO")", R"({"a":1})", "[1]"})
            QTest::addRow("image: reference_images %s", references)
                << 0 << QByteArray(R"({"prompt":"p","reference_images":)") + references + '}'
                << "\"reference_images\" muss eine Liste von Base64-Bildern sein.";
        // The message names the task that the music role belongs to and lists the image roles in
        // the order they are stored in settings.
        QTest::newRow("image: role of music")
            << 0 << QByteArray(R"({"prompt":"p","model":"music-generate"})")
            << "Der Anlass \"music-generate\" gehoert zur Aufgabe „Musik generieren“ (/music/generate), nicht zu „Bild "
               "generieren“. Anlaesse dafuer: image-generate, bild-vorgabe, bild-kaputt, bild-wolke.";
        // An empty engine name is treated as an unknown engine, not as no engine.
        QTest::newRow("image: unknown engine") << 0 << QByteArray(R"({"prompt":"p","engine":""})")
                                              << "Unbekannte Engine \"\". Die Engines nennt GET /models.";
        QTest::newRow("image: engine without images") << 0 << QByteArray(R"({"prompt":"p","engine":"mlx-audio"})")
                                                     << "Die Engine \"mlx-audio\" kann keine Bilder generieren.";
        // "wolke" is not image-generate's own engine, so a model must come with it. imageJobs
        // shows that naming the role's own engine keeps the role's model.
        QTest::newRow("image: engine of another role, no model")
            << 0 << QByteArray(R"({"prompt":"p","engine":"wolke"})")
            << "Für die Engine \"wolke\" fehlt das Modell (\"engine_model\" oder X-Tessro-Model).";
        // The index in the message is zero-based.
        QTest::newRow("image: first reference no Base64")
            << 0 << QByteArray(R"({"prompt":"p","reference_images":["kein bild"]})") << "\"reference_images\"[0] ist kein Base64-Bild.";
        // The first reference is valid and the second holds an escaped line break, so the error
        // names index 1.
        QTest::newRow("image: second reference with a line break")
            << 0 << "{\"prompt\":\"p\",\"reference_images\":[\"" + png + "\",\"iVBO\\nRw==\"]}" << "\"reference_images\"[1] ist kein Base64-Bild.";
        // One valid reference plus 16 invalid ones makes 17. The answer names the count, not
        // "[1]", which shows the count is checked before any item is decoded.
        QByteArray seventeen = "{\"prompt\":\"p\",\"reference_images\":[\"" + png + "\"";
        for (int i = 1; i < 17; ++i)
            seventeen += ",\"kein bild\"";
        QTest::newRow("image: 17 references, counted before any is read")
            << 0 << seventeen + "]}" << "\"reference_images\" nimmt hoechstens 16 Bilder (erhalten: 17).";
        // Steps are refused only after the valid reference was copied, yet refusals() requires an
        // empty temporary folder, so that copy must be removed.
        QTest::newRow("image: references written, then steps refused")
            << 0 << "{\"prompt\":\"p\",\"steps\":51,\"reference_images\":[\"" + png + "\"]}" << "\"steps\" muss zwischen 1 und 50 liegen.";
        QTest::newRow("image: steps 0") << 0 << QByteArray(R"({"prompt":"p","steps":0})") << "\"steps\" muss zwischen 1 und 50 liegen.";
        QTest::newRow("image: response format b64") << 0 << QByteArray(R"({"prompt":"p","response_format":"b64"})")
                                                    << "\"response_format\" muss \"b64_json\" oder \"url\" sein.";
        // The accepted range runs from the signed 64-bit minimum to the unsigned 64-bit maximum.
        const QString seedText
            = QStringLiteral("\"seed\" muss eine ganze Zahl zwischen -9223372036854775808 und 18446744073709551615 sein.");
        // One more than the unsigned maximum of 18446744073709551615.
        QTest::newRow("image: seed 2^64") << 0 << QByteArray(R"({"prompt":"p","seed":18446744073709551616})") << seedText;
        // Below the signed minimum of about -9.22e18.
        QTest::newRow("image: seed -1e19") << 0 << QByteArray(R"({"prompt":"p","seed":-1e19})") << seedText;
        QTest::newRow("image: seed a word") << 0 << QByteArray(R"({"prompt":"p","seed":"abc"})") << seedText;
        QTest::newRow("image: seed 1.5") << 0 << QByteArray(R"({"prompt":"p","seed":1.5})") << seedText;
        // A null seed is refused rather than read as "pick one at random".
        QTest::newRow("music: seed null") << 3 << QByteArray(R"({"prompt":"Jazz","seed":null})") << seedText;
        // Numbers beyond what a field can hold are named, never replaced by defaults.
        QTest::newRow("image: n 1e308") << 0 << QByteArray(R"({"prompt":"p","n":1e308})") << "\"n\" ist zu gross.";
        // One more than the signed 64-bit maximum.
        QTest::newRow("image: n 2^63") << 0 << QByteArray(R"({"prompt":"p","n":9223372036854775808})") << "\"n\" ist zu gross.";
        QTest::newRow("image: width 1e30") << 0 << QByteArray(R"({"prompt":"p","width":1e30})") << "\"width\" ist zu gross.";
        // A huge negative number is reported as "too large" as well.
        QTest::newRow("image: steps -1e300") << 0 << QByteArray(R"({"prompt":"p","steps":-1e300})") << "\"steps\" ist zu gross.";
        QTest::newRow("image: guidance 1e308") << 0 << QByteArray(R"({"prompt":"p","guidance":1e308})") << "\"guidance\" ist zu gross.";
        QTest::newRow("image: guidance -1e308") << 0 << QByteArray(R"({"prompt":"p","guidance":-1e308})") << "\"guidance\" ist zu gross.";
        // 150 × 1024 repetitions of "0," make a body of about 300 KiB, which is parsed off the
        // main thread and still refused as not an object.
        QTest::newRow("image: large array") << 0 << "[" + QByteArray("0,").repeated(150 * 1024) + "0]" << objectText;
        QTest::newRow("image: large, blank prompt") << 0 << large(R"({"prompt":" "})") << "\"prompt\" fehlt oder ist leer.";

        QTest::newRow("speech: array") << 1 << QByteArray("[1]") << objectText;
        // "input" is read before "text", so a wrong type there refuses the request even though
        // "text" is valid.
        QTest::newRow("speech: input a number beats text")
            << 1 << QByteArray(R"({"input":5,"text":"Hallo"})") << "\"text\" (oder \"input\") fehlt oder ist leer.";
        QTest::newRow("speech: input null") << 1 << QByteArray(R"({"input":null})") << "\"text\" (oder \"input\") fehlt oder ist leer.";
        // One character over the limit; speechCountsCharacters shows that exactly 20000 characters
        // pass.
        QTest::newRow("speech: 20001 characters")
            << 1 << "{\"input\":\"" + QByteArray(20001, 'a') + "\"}" << "Hoechstens 20000 Zeichen je Anfrage.";
        QTest::newRow("speech: role of images")
            << 1 << QByteArray(R"({"input":"Hallo","model":"bild-wolke"})")
            << "Der Anlass \"bild-wolke\" gehoert zur Aufgabe „Bild generieren“ (/image/generate), nicht zu „Sprache "
               "generieren“. Anlaesse dafuer: speech-generate, sprache-flott.";
        QTest::newRow("speech: engine without speech")
            << 1 << QByteArray(R"({"input":"Hallo","engine":"flux"})")
            << "Die Engine \"flux\" gibt es nicht oder sie kann keine Sprache erzeugen. Die Engines nennt GET /models.";
        // Unlike the image route's text, this message does not mention a header.
        QTest::newRow("speech: other engine, no model") << 1 << QByteArray(R"({"input":"Hallo","engine":"wolke"})")
                                                        << "Für die Engine \"wolke\" fehlt das Modell (\"engine_model\").";
        QTest::newRow("speech: ogg") << 1 << QByteArray(R"({"input":"Hallo","response_format":"ogg"})")
                                     << "\"response_format\" muss eines von mp3, wav, flac, opus sein.";
        // The request's speed is the string "1". speechJobs' first row shows that a string speed
        // leaves the default, so here the role's preset 5 is the value checked against 0.25 to 4.
        QTest::newRow("speech: role speed 5") << 1 << QByteArray(R"({"input":"Hallo","model":"sprache-flott","speed":"1"})")
                                              << "\"speed\" muss zwischen 0.25 und 4 liegen.";
        QTest::newRow("speech: large, input null") << 1 << large(R"({"input":null})") << "\"text\" (oder \"input\") fehlt oder ist leer.";

        const QString formText = QStringLiteral("Erwartet wird JSON mit \"audio\" (Base64) oder multipart/form-data mit dem Feld \"file\".");
        QTest::newRow("transcription: no JSON") << 2 << QByteArray("RIFF") << formText;
        // Base64 containing a line break, or audio that is not a string, counts as no usable body
        // at all, so the answer describes the accepted forms.
        QTest::newRow("transcription: Base64 with a line break") << 2 << QByteArray(R"({"audio":"UklG\nRg=="})") << formText;
        QTest::newRow("transcription: audio not a string") << 2 << QByteArray(R"({"audio":5})") << formText;
        QTest::newRow("transcription: large, audio not a string") << 2 << large(R"({"audio":5})") << formText;
        QTest::newRow("transcription: role of speech")
            << 2 << QByteArray(R"({"audio":"UklGRg==","model":"speech-generate"})")
            << "Der Anlass \"speech-generate\" gehoert zur Aufgabe „Sprache generieren“ (/speech/generate), nicht zu "
               "„Sprache erkennen“. Anlaesse dafuer: speech-recognize.";

        QTest::newRow("music: array") << 3 << QByteArray("[]") << objectText;
        // As with speech, the first key wins: a number in "prompt" refuses the request even though
        // "caption" is valid.
        QTest::newRow("music: prompt a number beats caption")
            << 3 << QByteArray(R"({"prompt":1,"caption":"Jazz"})") << "\"prompt\" (Stilbeschreibung) fehlt oder ist leer.";
        QTest::newRow("music: duration 361") << 3 << QByteArray(R"({"prompt":"Jazz","duration":361})")
                                             << "\"duration\" muss zwischen 1 und 360 Sekunden liegen.";
        // Fractions are otherwise allowed (musik-roh's 12.9 s); only the 1 to 360 range applies.
        QTest::newRow("music: duration 0.5") << 3 << QByteArray(R"({"prompt":"Jazz","duration":0.5})")
                                             << "\"duration\" muss zwischen 1 und 360 Sekunden liegen.";
        QTest::newRow("music: role duration 500") << 3 << QByteArray(R"({"prompt":"Jazz","model":"musik-lang"})")
                                                  << "\"duration\" muss zwischen 1 und 360 Sekunden liegen.";
        QTest::newRow("music: steps 31") << 3 << QByteArray(R"({"prompt":"Jazz","steps":31})") << "\"steps\" muss zwischen 1 und 30 liegen.";
        // Steps given as a string are read as a number, as "12" in musicJobs shows, so "0" is
        // refused for its value.
        QTest::newRow("music: steps 0") << 3 << QByteArray(R"({"prompt":"Jazz","steps":"0"})") << "\"steps\" muss zwischen 1 und 30 liegen.";
        // Letter case does not matter here ("FLAC" is accepted in musicJobs), but OGG is not in
        // the list.
        QTest::newRow("music: ogg") << 3 << QByteArray(R"({"prompt":"Jazz","response_format":"OGG"})")
                                    << "\"response_format\" muss eines von mp3, wav, flac, opus sein.";
        // 1e20 is above the unsigned 64-bit maximum of about 1.8e19.
        QTest::newRow("music: seed 1e20") << 3 << QByteArray(R"({"prompt":"Jazz","seed":1e20})") << seedText;
        QTest::newRow("music: large, steps 31") << 3 << large(R"({"prompt":"Jazz","steps":31})")
                                                << "\"steps\" muss zwischen 1 und 30 liegen.";
    }
    // Every refusal must leave no trace: no log line, no job, no temporary file, and no caption
    // request to the chat server.
    void refusals()
    {
        QFETCH(int, route);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const HttpResponse answer = run(route, post("/x", body));
        QCOMPARE(errorOf(answer), message);
        QCOMPARE(answer.status, 400);
        // An empty log shows that each refusal comes before the route opens its log line.
        QVERIFY(pieces->log.log().isEmpty());
        QVERIFY(store->jobs().isEmpty());
        QCOMPARE(temporaryEntries(), QStringList());
        QVERIFY(chat->requests().isEmpty());  // no caption is written for a refused music request
    }

    // On this system the occasions of these roles have no engine (the image
    // program and the audio service cannot be here, ACE-Step is not
    // installed): a checked request gets 503 with which work lacks an engine
    // and how to add one; no job, no engine named.
    void withoutAnEngineHere_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Shared ending of the image and speech texts; the music text adds installing as a second
        // way.
        const QString add = QStringLiteral("auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.");
        QTest::newRow("image") << 0 << QByteArray(R"({"prompt":"Katze"})")
                               << "Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem "
                                  "anderen Rechner: " + add;
        QTest::newRow("speech") << 1 << QByteArray(R"({"input":"Hallo"})")
                                << "Für Sprache gibt es hier noch keine Engine. Sprache kommt hier von einem Dienst oder "
                                   "einem anderen Rechner: " + add;
        QTest::newRow("music on ACE-Step, not installed")
            << 3 << QByteArray(R"({"prompt":"Jazz","model":"musik-ace"})")
            << QStringLiteral("Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder "
                              "einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
        // A request that is malformed gets its 400 before any engine lookup, so checking comes
        // first.
        QTest::newRow("a checked request first") << 0 << QByteArray(R"({"prompt":"Katze","guidance":"viel"})")
                                                 << "\"guidance\" muss eine Zahl sein.";
    }
    void withoutAnEngineHere()
    {
        QFETCH(int, route);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Adds a music role on the "ace-step" engine, copied from the shipped music role. Saving
        // must succeed, or the row would test the wrong role.
        QList<Role> roles = Settings::roles();
        Role ace = Roles::shippedRole(Occasion::music);
        ace.name = QStringLiteral("musik-ace");
        ace.engine = QStringLiteral("ace-step");
        roles << ace;
        QVERIFY(Settings::saveRoles(roles));
        // defaultWalk keeps isAbsent, unlike localWalk, so engines missing on this machine are
        // noticed.
        const HttpResponse answer = run(route, post("/x", body), MediaDispatch::defaultWalk());
        QCOMPARE(errorOf(answer), message);
        // Rows whose text starts with "Für" lack an engine and expect 503; the malformed row
        // expects 400.
        QCOMPARE(answer.status, message.startsWith(u"Für") ? 503 : 400);
        QVERIFY(store->jobs().isEmpty());
    }

    // A store that goes while a request waits for its job: 503 with its text; music still names its caption.
    void storeGoesWhileWaiting_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QByteArray>("body");
        // "WARTEN" makes the local lane start the job and never finish it, so the request waits
        // until the store goes.
        QTest::newRow("image") << 0 << QByteArray(R"({"prompt":"WARTEN"})");
        QTest::newRow("speech") << 1 << QByteArray(R"({"input":"WARTEN","language":"de"})");
        QTest::newRow("music") << 3 << QByteArray(R"({"prompt":"WARTEN","enhance":false})");
    }
    void storeGoesWhileWaiting()
    {
        QFETCH(int, route);
        QFETCH(QByteArray, body);
        const MediaDispatch::Walk walk = localWalk();
        const HttpRequest request = post("/x", body);
        // The task runs up to its first wait straight away. QTRY_COMPARE then spins the event loop
        // until the lane has the job, and only then is the store reset under it.
        QCoro::Task<HttpResponse> waiting = ApiError::answering(
            route == 0   ? ImageRoute::runImageRoute(request, QStringLiteral("app"), store.get(), served(), walk)
            : route == 1 ? SpeechRoute::runSpeechRoute(request, QStringLiteral("app"), store.get(), served(), walk)
                         : MusicRoute::runMusicRoute(request, QStringLiteral("app"), store.get(), served(), walk));
        QTRY_COMPARE(started.size(), 1);
        store.reset();
        const HttpResponse answer = QCoro::waitFor(std::move(waiting));
        QCOMPARE(answer.status, 503);
        // The route turns the store's departure into this 503 text instead of a job failure.
        QCOMPARE(errorOf(answer), QStringLiteral("Der Dienst wird beendet."));
        // Only music carries its caption header, even on this error answer.
        QCOMPARE(answer.header(QStringLiteral("X-Tessro-Caption")),
                 route == 3 ? std::optional<QString>(QStringLiteral("WARTEN, instrumental, no vocals, no singing")) : std::nullopt);
    }

    // A ticket cancelled while its job fails answers "cancelled"; its log line
    // says the same (499), never the job's 500.
    void cancelledWorkIsLoggedAsCancelled_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("image") << 0 << QByteArray(R"({"prompt":"SCHEITERN"})");
        QTest::newRow("speech") << 1 << QByteArray(R"({"input":"SCHEITERN","language":"de"})");
    }
    void cancelledWorkIsLoggedAsCancelled()
    {
        QFETCH(int, route);
        QFETCH(QByteArray, body);
        const MediaDispatch::Walk walk = localWalk();
        const HttpRequest request = post("/x", body);
        RequestContext context = served();
        // A fresh cancel token for this request only, so cancelling it cannot touch other tests.
        context.cancel = std::make_shared<RequestCancel>();
        QCoro::Task<HttpResponse> running = ApiError::answering(
            route == 0 ? ImageRoute::runImageRoute(request, QStringLiteral("app"), store.get(), context, walk)
                       : SpeechRoute::runSpeechRoute(request, QStringLiteral("app"), store.get(), context, walk));
        // Cancelled right after the route was started and before waitFor runs the event loop, so
        // the ticket is cancelled while its job fails.
        context.cancel->cancel();
        const HttpResponse answer = QCoro::waitFor(std::move(running));
        // The job still reached the lane; the cancellation decides the answer and the log line,
        // not whether the job ran.
        QCOMPARE(started.size(), 1);
        QCOMPARE(answer.status, 499);
        QCOMPARE(errorOf(answer), QStringLiteral("Der Auftrag wurde abgebrochen."));
        QCOMPARE(pieces->log.log().size(), 1);
        QCOMPARE(pieces->log.log().first().status, 499);
    }

    // Accepted image requests: the size, steps, count and engine they end up with, and their log line.
    void imageJobs_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<qint64>>("sizeStepsCount");
        QTest::addColumn<QString>("engineAndModel");
        QTest::addColumn<QString>("detail");
        using L = QList<qint64>;
        QTest::newRow("capital X") << QByteArray(R"({"prompt":"p","size":"1024X768"})") << L{1024, 768, 4, 1}
                                   << "flux flux.2-klein-4b" << "image-generate · 1024 × 768";
        QTest::newRow("double x") << QByteArray(R"({"prompt":"p","size":"512xx512"})") << L{512, 512, 4, 1}
                                  << "flux flux.2-klein-4b" << "image-generate · 512 × 512";
        QTest::newRow("signs") << QByteArray(R"({"prompt":"p","size":"+1024x+1024","n":1})") << L{1024, 1024, 4, 1}
                               << "flux flux.2-klein-4b" << "image-generate · 1024 × 1024";
        // The "width" field overrides the width taken from "size": 512x512 becomes 768 × 512.
        QTest::newRow("width as a string") << QByteArray(R"({"prompt":"p","size":"512x512","width":"768"})")
                                           << L{768, 512, 4, 1} << "flux flux.2-klein-4b" << "image-generate · 768 × 512";
        // 2.0 is a whole number and is taken as 2; the detail then adds " · 2 Bilder".
        QTest::newRow("two as a whole float") << QByteArray(R"({"prompt":"p","n":2.0})") << L{1024, 1024, 4, 2}
                                         << "flux flux.2-klein-4b" << "image-generate · 1024 × 1024 · 2 Bilder";
        // The role supplies size and steps, and its name opens the detail.
        QTest::newRow("role presets") << QByteArray(R"({"prompt":"p","model":"bild-vorgabe"})") << L{768, 512, 8, 1}
                                      << "flux flux.2-klein-4b" << "bild-vorgabe · 768 × 512";
        // engine_model is ignored when no engine is named.
        QTest::newRow("engine model without engine") << QByteArray(R"({"prompt":"p","engine_model":"x"})")
                                                     << L{1024, 1024, 4, 1} << "flux flux.2-klein-4b" << "image-generate · 1024 × 1024";
        // Naming an engine adds its display name and model to the detail. The steps string "12" is
        // read as 12.
        QTest::newRow("engine of the role, its model") << QByteArray(R"({"prompt":"p","engine":"flux","steps":"12"})")
                                                       << L{1024, 1024, 12, 1} << "flux flux.2-klein-4b"
                                                       << "image-generate · FLUX.2: flux.2-klein-4b · 1024 × 1024";
        QTest::newRow("named engine and model") << QByteArray(R"({"prompt":"p","engine":"flux","engine_model":"flux.2-dev","response_format":"url"})")
                                                << L{1024, 1024, 4, 1} << "flux flux.2-dev"
                                                << "image-generate · FLUX.2: flux.2-dev · 1024 × 1024";
    }
    // One job per requested image, each carrying the request's size, steps and count. The whole
    // request gets a single log line.
    void imageJobs()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<qint64>, sizeStepsCount);
        QFETCH(QString, engineAndModel);
        QFETCH(QString, detail);
        const HttpResponse answer = run(0, post("/image/generate", body));
        QCOMPARE(answer.status, 200);
        const QList<Job> jobs = routeJobs();
        QCOMPARE(jobs.size(), sizeStepsCount[3]);
        for (const Job &job : jobs) {
            QCOMPARE((QList<qint64>{job.width, job.height, job.steps, qint64(jobs.size())}), sizeStepsCount);
            QCOMPARE(*job.engine + u' ' + *job.model, engineAndModel);
            QCOMPARE(job.format, QStringLiteral("png"));
            QCOMPARE(job.guidance, 1.0f);
            QVERIFY(!job.regenerated);
            // The seed is chosen by the route when none is given, and it fits in 32 bits.
            QVERIFY(job.seed && *job.seed <= 4294967295u);
            QVERIFY(!job.family);  // every image an order of its own
        }
        QCOMPARE(pieces->log.log().size(), 1);
        QCOMPARE(pieces->log.log().first().kind, QStringLiteral("Bild generieren"));
        QCOMPARE(pieces->log.log().first().detail, detail);
        QCOMPARE(pieces->log.log().first().status, 200);
        QCOMPARE(json::parse(answer.body.toStdString())["data"].size(), size_t(sizeStepsCount[3]));
    }

    void imageAnswers()
    {
        // Three seeded images, as Base64, in creation order.
        HttpResponse answer = image({{"prompt", " Ein Fuchs "}, {"n", 3}, {"seed", 7}, {"guidance", 3.5}});
        QCOMPARE(answer.status, 200);
        json body = json::parse(answer.body.toStdString());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // "created" must fall within the last five seconds.
        QVERIFY(body["created"].get<qint64>() <= now && body["created"].get<qint64>() >= now - 5);
        QCOMPARE(body["data"].size(), size_t(3));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(body["data"][i]["seed"].get<std::uint64_t>(), std::uint64_t(7 + i));
            QVERIFY2(body["data"][i]["revised_prompt"] == "Ein Fuchs", body["data"][i]["revised_prompt"].dump().c_str());
            QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(body["data"][i]["b64_json"].get<std::string>())),
                     QByteArray("DATA:Ein Fuchs"));
        }
        QCOMPARE(routeJobs().first().guidance, 3.5f);

        // Seed -1: the largest unsigned value, then 0; links instead of Base64.
        answer = image({{"prompt", "Fuchs"}, {"n", 2}, {"seed", -1}, {"response_format", "url"}});
        body = json::parse(answer.body.toStdString());
        QCOMPARE(body["data"][0]["seed"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
        QCOMPARE(body["data"][1]["seed"].get<std::uint64_t>(), std::uint64_t(0));
        // Jobs 0 to 2 belong to the first request, so index 3 is the first image of this one.
        const Job first = routeJobs().at(3);
        // The link must equal fileDownloadURL for the job's file and a request with the same host
        // header.
        QCOMPARE(QString::fromStdString(body["data"][0]["url"].get<std::string>()),
                 fileDownloadURL(first.fileURL->toLocalFile(), post("/", {})));
        QVERIFY(QString::fromStdString(body["data"][0]["url"].get<std::string>())
                    .startsWith(QStringLiteral("http://tessro.local:1235/files/image-generate/")));
        QVERIFY(!body["data"][0].contains("b64_json"));

        // The largest seed and a whole number written with a point are taken;
        // a fraction or a string is refused (see refusals).
        answer = image({{"prompt", "Fuchs"}, {"seed", 18446744073709551615ull}});
        QCOMPARE(json::parse(answer.body.toStdString())["data"][0]["seed"].get<std::uint64_t>(), 18446744073709551615ull);
        // -2.0 is a whole number, taken as -2, which reads as 2^64 − 2 = 18446744073709551614.
        answer = image({{"prompt", "Fuchs"}, {"seed", -2.0}});
        QCOMPARE(json::parse(answer.body.toStdString())["data"][0]["seed"].get<std::uint64_t>(), std::uint64_t(-2));
        answer = image({{"prompt", "Fuchs"}, {"seed", "7"}});
        QCOMPARE(answer.status, 400);
    }

    void imageReferencesAreCopiedAndTheirFolderGoes()
    {
        const QByteArray jpeg("\xFF\xD8\xFF\xE0jpeg", 8);
        const QByteArray webp("RIFF\x10\0\0\0WEBP", 12);
        const QByteArray other("GIF89a");
        // The first reference arrives as a data URL, the others as bare Base64. The copy must hold
        // only the decoded bytes, without the prefix.
        const HttpResponse answer = image({{"prompt", "Collage"},
                                           {"reference_images",
                                            {("data:image/jpeg;base64," + base64(jpeg)).toStdString(), base64(webp).toStdString(),
                                             base64(other).toStdString()}}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(pieces->log.log().first().detail, QStringLiteral("image-generate · 1024 × 1024 · 3 Vorlagen"));
        const Job job = routeJobs().first();
        QVERIFY(job.references);
        // The copies are named "Vorlage <n>" and live in the folder of the job's output file. The
        // bytes named other end up as .png.
        const QString version = QFileInfo(job.fileURL->toLocalFile()).path();
        QCOMPARE(*job.references, (QStringList{version + QStringLiteral("/Vorlage 1.jpg"), version + QStringLiteral("/Vorlage 2.webp"),
                                               version + QStringLiteral("/Vorlage 3.png")}));
        QFile copy(job.references->at(0));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), jpeg);
        // The engine got the copies; the request's own folder is gone.
        QCOMPARE(started.first().references, job.references);
        QCOMPARE(temporaryEntries(), QStringList());
    }

    void imageFailures()
    {
        HttpResponse answer = image({{"prompt", "SCHEITERN"}});
        // The job's failure text is appended to the route's own message.
        QCOMPARE(answer.status, 500);
        QCOMPARE(errorOf(answer), QStringLiteral("Das Bild konnte nicht erzeugt werden: Motor kaputt"));
        QCOMPARE(pieces->log.log().last().status, 500);

        // The second of three images fails: 500 once its turn comes; the third still runs.
        store->setLocalJobBody([this](QPointer<JobStore> s, Job job, QUrl output) -> QCoro::Task<void> {
            started << job;
            if (started.size() == 3) {
                s->finishJob(job.id, JobOutcome::failure(QStringLiteral("abgebrochen")), true);
                co_return;
            }
            QDir().mkpath(QFileInfo(output.toLocalFile()).path());
            QFile file(output.toLocalFile());
            file.open(QIODevice::WriteOnly);
            file.write("x");
            s->finishJob(job.id, JobOutcome::success(output), true);
        });
        answer = image({{"prompt", "drei"}, {"n", 3}});
        QCOMPARE(errorOf(answer), QStringLiteral("Das Bild konnte nicht erzeugt werden: abgebrochen"));
        // The answer is already the 500, yet the third image still reaches the lane, bringing
        // started to 4.
        QTRY_COMPARE(started.size(), 4);

        // A result file that went before the answer was read.
        store->setLocalJobBody([](QPointer<JobStore> s, Job job, QUrl output) -> QCoro::Task<void> {
            // A success with no file written: the route reports that the result could not be read,
            // with status 500.
            s->finishJob(job.id, JobOutcome::success(output), true);  // nothing written
            co_return;
        });
        answer = image({{"prompt", "weg"}});
        QCOMPARE(errorOf(answer), QStringLiteral("Das Bild wurde erzeugt, liess sich aber nicht lesen."));
        QCOMPARE(pieces->log.log().last().status, 500);
    }

    // The queue takes the images of a request only when all fit; speech and
    // music need one place and log their refusal.
    void queueRoom_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The limit is 30 queued jobs. Two images need two places: 28 + 2 = 30 fits, while 29 + 2
        // = 31 does not. Speech and music need one place each, so 29 fits and 30 does not.
        QTest::newRow("two images at 28") << 0 << 28 << 200 << QString();
        QTest::newRow("two images at 29") << 0 << 29 << 503 << "Die Warteschlange ist voll (30). Bitte spaeter erneut versuchen.";
        QTest::newRow("speech at 29") << 1 << 29 << 200 << QString();
        QTest::newRow("speech at 30") << 1 << 30 << 503 << "Die Warteschlange ist voll (30).";
        QTest::newRow("music at 30") << 3 << 30 << 503 << "Die Warteschlange ist voll (30).";
    }
    void queueRoom()
    {
        QFETCH(int, route);
        QFETCH(int, queued);
        QFETCH(int, status);
        QFETCH(QString, message);
        fillQueue(queued);
        // A single body serves every route: speech reads "input" and music reads "prompt".
        const QByteArray body = route == 0 ? QByteArray(R"({"prompt":"p","n":2})") : QByteArray(R"({"input":"Hallo","prompt":"Jazz"})");
        const HttpResponse answer = run(route, post("/x", body));
        QCOMPARE(answer.status, status);
        QCOMPARE(errorOf(answer), message);
        if (status == 200)
            QVERIFY(!routeJobs().isEmpty());
        else
            QVERIFY(routeJobs().isEmpty());
        // Images are refused before their log line; speech and music close theirs with 503.
        QCOMPARE(pieces->log.log().size(), route == 0 && status == 503 ? 0 : 1);
        if (!pieces->log.log().isEmpty())
            QCOMPARE(pieces->log.log().first().status, status);
    }

    void speechJobs_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("languageVoiceFormatModelEngine");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("detail");
        const QString model = QStringLiteral("mlx-community/OmniVoice-bfloat16");
        // "input" wins over "text", "MP3" becomes "mp3", and the string speed "2" leaves 1.0. The
        // language is detected as "de", the voice defaults to "anna", and the text has 58
        // characters.
        QTest::newRow("input beats text, capitals format")
            << QByteArray(R"({"input":"Guten Morgen, wie geht es dir heute an diesem schönen Tag?","text":"x","response_format":"MP3","speed":"2"})")
            << QStringList{"de", "anna", "mp3", model, "mlx-audio"} << 1.0
            << "speech-generate · de · anna · 58 Zeichen";
        // An empty language is ignored, so the role's "fr" applies. The role also supplies voice
        // ben and format "WAV" as wav, while the request's numeric speed 0.25 replaces the role's
        // 5.
        QTest::newRow("role presets, empty language falls through")
            << QByteArray(R"({"text":"Bonjour","model":"sprache-flott","language":"","speed":0.25})")
            << QStringList{"fr", "ben", "wav", model, "mlx-audio"} << 0.25 << "sprache-flott · fr · ben · 7 Zeichen";
        // An empty voice stays empty, which leaves two spaces in the detail. The unknown role
        // falls back to speech-generate, and a note saying so is added.
        QTest::newRow("empty voice, unknown role with note")
            << QByteArray(R"({"input":"Hallo","voice":"","language":"nl","model":"sprecher-x"})")
            << QStringList{"nl", "", "mp3", model, "mlx-audio"} << 1.0
            << "speech-generate · nl ·  · 5 Zeichen · „sprecher-x“ unbekannt → speech-generate";
        // Instructions replace the voice: it is stored as "instructions:<text>", and the log says
        // "eigene Beschreibung".
        QTest::newRow("instructions replace the voice")
            << QByteArray(R"({"input":"Hallo","voice":"ben","instructions":"tiefe Stimme","language":"de","speed":4})")
            << QStringList{"de", "instructions:tiefe Stimme", "mp3", model, "mlx-audio"} << 4.0
            << "speech-generate · de · eigene Beschreibung · 5 Zeichen";
        QTest::newRow("empty instructions leave the voice")
            << QByteArray(R"({"input":"Hallo","voice":"ben","instructions":"","language":"de"})")
            << QStringList{"de", "ben", "mp3", model, "mlx-audio"} << 1.0 << "speech-generate · de · ben · 5 Zeichen";
        QTest::newRow("engine of the role takes the role's model")
            << QByteArray(R"({"input":"Hallo","engine":"mlx-audio","language":"de"})")
            << QStringList{"de", "anna", "mp3", model, "mlx-audio"} << 1.0 << "speech-generate · de · anna · 5 Zeichen";
        // speechJobs sets the x-tessro-engine and x-tessro-model headers only for this row,
        // recognised by "headers" in its tag.
        QTest::newRow("engine and model from the headers")
            << QByteArray(R"({"input":"Hallo","language":"de"})")
            << QStringList{"de", "anna", "mp3", "tts-1", "wolke"} << 1.0 << "speech-generate · de · anna · 5 Zeichen";
        QTest::newRow("large body")
            << large(R"({"input":"Hallo","voice":"ben","language":"de"})")
            << QStringList{"de", "ben", "mp3", model, "mlx-audio"} << 1.0 << "speech-generate · de · ben · 5 Zeichen";
    }
    void speechJobs()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, languageVoiceFormatModelEngine);
        QFETCH(double, speed);
        QFETCH(QString, detail);
        QList<QPair<QString, QString>> headers;
        // Chooses the header row by its data tag.
        if (QByteArray(QTest::currentDataTag()).contains("headers"))
            headers = {{QStringLiteral("x-tessro-engine"), QStringLiteral("wolke")}, {QStringLiteral("x-tessro-model"), QStringLiteral("tts-1")}};
        QCOMPARE(run(1, post("/speech/generate", body, headers)).status, 200);
        const Job job = routeJobs().first();
        QCOMPARE((QStringList{*job.language, *job.voice, *job.format, *job.model, *job.engine}), languageVoiceFormatModelEngine);
        QCOMPARE(*job.speed, speed);
        const json sent = json::parse(body.toStdString());
        // The prompt is "input" if present, else "text", exactly as sent.
        QCOMPARE(job.prompt, QString::fromStdString(sent.value("input", sent.value("text", std::string()))));
        QCOMPARE(job.kind, Job::Kind::speech);
        QVERIFY(!job.seed);
        // The detail ends with " · 2.5 s Ton" from the local lane or " · 1.5 s Ton" from remote
        // speech; both endings are cut so one expected text fits every row.
        QCOMPARE(pieces->log.log().first().detail.section(QStringLiteral(" · 2.5 s Ton"), 0, 0)
                     .section(QStringLiteral(" · 1.5 s Ton"), 0, 0), detail);
    }

    // 20000 user-perceived characters pass even when they take more code units.
    void speechCountsCharacters()
    {
        QString text;
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("e\u0301");
        const HttpResponse answer = speech({{"input", text.toStdString()}, {"language", "fr"}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(pieces->log.log().first().detail, QStringLiteral("speech-generate · fr · anna · 20000 Zeichen · 2.5 s Ton"));
    }

    void speechAnswer()
    {
        // The header must still read "2.50" with a point while a locale with a decimal comma is
        // active.
        CommaLocale comma;
        if (!comma.active())
            QSKIP("no locale with a decimal comma can be made here");
        HttpResponse answer = speech({{"input", "Hallo"}, {"language", "de"}, {"response_format", "opus"}});
        QCOMPARE(answer.status, 200);
        // opus is answered as audio/ogg.
        QCOMPARE(answer.contentType, QStringLiteral("audio/ogg"));
        QCOMPARE(answer.body, QByteArray("DATA:Hallo"));
        QCOMPARE(answer.header(QStringLiteral("X-Audio-Seconds")).value_or(QString()), QStringLiteral("2.50"));
        // Speech jobs have no seed, so no X-Seed header is sent.
        QVERIFY(!answer.header(QStringLiteral("X-Seed")).has_value());
        QCOMPARE(pieces->log.log().first().status, 200);
        QCOMPARE(pieces->log.log().first().detail, QStringLiteral("speech-generate · de · anna · 5 Zeichen · 2.5 s Ton"));

        answer = speech({{"input", "SCHEITERN"}, {"language", "de"}});
        QCOMPARE(answer.status, 500);
        QCOMPARE(errorOf(answer), QStringLiteral("Konnte nicht erzeugt werden: Motor kaputt"));
        QCOMPARE(pieces->log.log().last().status, 500);
        // A failed job has no audio, so no "Ton" part is logged.
        QVERIFY(!pieces->log.log().last().detail.contains(QStringLiteral("Ton")));

        store->setLocalJobBody([](QPointer<JobStore> s, Job job, QUrl output) -> QCoro::Task<void> {
            s->finishJob(job.id, JobOutcome::success(output), true);  // the file is not there
            co_return;
        });
        // The result file is missing, so the message carries no reason after the colon.
        answer = speech({{"input", "weg"}, {"language", "de"}});
        QCOMPARE(errorOf(answer), QStringLiteral("Konnte nicht erzeugt werden."));
    }

    void speechLanguage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("code");
        // An empty setting means the language is detected from the text.
        QTest::newRow("English") << "The quick brown fox jumps over the lazy dog and keeps running through the forest." << "" << "en";
        QTest::newRow("German") << "Heute scheint die Sonne und wir gehen am Nachmittag zusammen im Park spazieren." << "" << "de";
        QTest::newRow("Traditional Chinese") << "我們今天下午一起去公園散步，天氣非常好，陽光明媚，大家都很開心。" << "" << "zh";
        // "ok" is too short to detect, so the setting decides, or "de" when the setting is empty.
        QTest::newRow("too short: the setting") << "ok" << "fr" << "fr";
        QTest::newRow("too short: German") << "ok" << "" << "de";
    }
    void speechLanguage()
    {
        QFETCH(QString, text);
        QFETCH(QString, setting);
        QFETCH(QString, code);
        env->seedSettings({{"speech.language", setting.toStdString()}});
        QCOMPARE(SpeechRoute::speechLanguageCode(text), code);
    }

    void transcriptionForms_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("modelLanguageName");  // language "<none>": none sent
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<QString>("detail");
        const QByteArray wav("RIFF\x24\0\0\0WAVEfmt \r\n", 18);
        const QByteArray mp4("\0\0\0\x18" "ftypM4A ", 12);
        const QByteArray jsonType("application/json");
        // A data URL with no filename is stored as "aufnahme.wav". The language comes from the
        // role's preset "it".
        QTest::newRow("data URL, no filename")
            << jsonType << "{\"audio\":\"data:audio/wav;base64," + wav.toBase64() + "\"}"
            << QStringList{"mlx-community/whisper", "it", "aufnahme.wav"} << wav << "speech-recognize · aufnahme.wav";
        // The bytes named mp4 give the name ".m4a". An empty language is passed on as empty, not
        // replaced by the role's "it".
        QTest::newRow("MP4 without extension, empty language")
            << jsonType << "{\"audio\":\"" + mp4.toBase64() + "\",\"filename\":\"memo\",\"language\":\"\"}"
            << QStringList{"mlx-community/whisper", "", "memo.m4a"} << mp4 << "speech-recognize · memo.m4a";
        // A given extension is kept even when the bytes suggest another type.
        QTest::newRow("extension kept whatever the bytes")
            << jsonType << "{\"audio\":\"" + wav.toBase64() + "\",\"filename\":\"x.ogg\",\"language\":\"en\"}"
            << QStringList{"mlx-community/whisper", "en", "x.ogg"} << wav << "speech-recognize · x.ogg";
        // The audio decodes to the six bytes in the audio column, which get ".mp3".
        QTest::newRow("short data is mp3") << jsonType << QByteArray(R"({"audio":"AAAAZnR5","filename":"a"})")
                                           << QStringList{"mlx-community/whisper", "it", "a.mp3"} << QByteArray("\0\0\0fty", 6)
                                           << "speech-recognize · a.mp3";
        // The quoted boundary is honoured and the file part ends before the CR LF in front of the
        // next boundary. The path and the line break in the filename are stripped, and the "model"
        // part selects the role.
        QTest::newRow("multipart, quoted boundary, file ending in CR LF")
            << QByteArray("multipart/form-data; boundary=\"xyz\"")
            << "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"../../etc/pass\nwd.wav\"\r\n\r\n" + wav
                   + "\r\n--xyz\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nspeech-recognize\r\n--xyz--\r\n"
            << QStringList{"mlx-community/whisper", "it", "passwd.wav"} << wav << "speech-recognize · passwd.wav";
    }
    void transcriptionForms()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, modelLanguageName);
        QFETCH(QByteArray, audio);
        QFETCH(QString, detail);
        // Overrides post's JSON content-type with the row's own.
        const HttpResponse answer = run(2, post("/v1/audio/transcriptions", body, {{QStringLiteral("content-type"), QString::fromLatin1(contentType)}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.contentType, QStringLiteral("application/json"));
        // The JSON answer puts "text" before "language".
        QCOMPARE(answer.body, QByteArray(R"({"text":"Hallo Welt","language":"de"})"));
        QCOMPARE(engines->calls.size(), 1);
        const RecordingEngines::Call call = engines->calls.first();
        QCOMPARE(call.model, modelLanguageName[0]);
        QCOMPARE(call.language.value_or(QStringLiteral("<none>")), modelLanguageName[1]);
        QCOMPARE(call.bytes, audio);
        // The temporary file must be neither readable nor writable by group or others.
        QCOMPARE(call.permissions & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        const QString name = QFileInfo(call.file).fileName();
        QCOMPARE(QFileInfo(call.file).path(), temporaryFolder());
        QVERIFY2(name.startsWith(QStringLiteral("tessro-")) && name.endsWith(u'-' + modelLanguageName[2]), qPrintable(name));
        // "tessro-" is 7 characters, then a 36-character middle part, a "-" and the safe name:
        // "a.mp3" gives 7 + 36 + 1 + 5 = 49.
        QCOMPARE(name.size(), 7 + 36 + 1 + modelLanguageName[2].size());
        QCOMPARE(temporaryEntries(), QStringList());
        // The detected language "de" is appended to the log detail.
        QCOMPARE(pieces->log.log().first().detail, detail + QStringLiteral(" · de"));
        QCOMPARE(pieces->log.log().first().kind, QStringLiteral("Sprache erkennen"));
    }

    void transcriptionAnswersAndFailures()
    {
        const QByteArray wav = QByteArray("RIFFxxxx").toBase64();
        // With no detected language the log detail has no language and the JSON answer holds null.
        engines->language.reset();
        HttpResponse answer = run(2, post("/speech/recognize", "{\"audio\":\"" + wav + "\",\"response_format\":\"text\"}"));
        QCOMPARE(answer.contentType, QStringLiteral("text/plain; charset=utf-8"));
        QCOMPARE(answer.body, QByteArray("Hallo Welt"));
        QCOMPARE(pieces->log.log().first().detail, QStringLiteral("speech-recognize · aufnahme.wav"));  // no language, no note
        // Only the lower-case "text" gives plain text; "TEXT" is answered with JSON.
        answer = run(2, post("/speech/recognize", "{\"audio\":\"" + wav + "\",\"response_format\":\"TEXT\"}"));
        QCOMPARE(answer.body, QByteArray(R"({"text":"Hallo Welt","language":null})"));

        // The service's error text is passed on verbatim with 500.
        engines->failure = QStringLiteral("Das Modell mlx-community/whisper ist nicht geladen. Herunterladen mit ./install.sh.");
        answer = run(2, post("/speech/recognize", "{\"audio\":\"" + wav + "\"}"));
        QCOMPARE(answer.status, 500);
        QCOMPARE(errorOf(answer), *engines->failure);
        QCOMPARE(pieces->log.log().last().status, 500);
        QCOMPARE(temporaryEntries(), QStringList());  // removed after the failure too

        // A multipart body without a part "file", and one whose boundary is not in the body.
        const QByteArray form = "--B\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"a.wav\"\r\n\r\nRIFF\r\n--B--";
        answer = run(2, post("/speech/recognize", form, {{QStringLiteral("content-type"), QStringLiteral("multipart/form-data; boundary=B")}}));
        QCOMPARE(errorOf(answer), QStringLiteral("Die Tondatei fehlt."));
        // Boundary C never occurs in the body, so the form cannot be read at all.
        answer = run(2, post("/speech/recognize", form, {{QStringLiteral("content-type"), QStringLiteral("multipart/form-data; boundary=C")}}));
        QCOMPARE(errorOf(answer),
                 QStringLiteral("Erwartet wird JSON mit \"audio\" (Base64) oder multipart/form-data mit dem Feld \"file\"."));
        // Three lines come from the two text answers and the failure; neither multipart refusal is
        // logged.
        QCOMPARE(pieces->log.log().size(), 3);
    }

    // The recording's temporary file is gone by the time the answer is handed
    // on, however the request ends: answered, the service failed, no engine
    // for it here (refused after the file was written), the store gone while
    // the service worked. The recording is large enough to be decoded and
    // written on a worker thread, so the route's answer comes later, as the
    // server gets it.
    void transcriptionFileGoneBeforeTheAnswer_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("status");
        QTest::newRow("answered") << QStringLiteral("answered") << 200;
        QTest::newRow("the service fails") << QStringLiteral("fails") << 500;
        QTest::newRow("no engine for it here") << QStringLiteral("absent") << 503;
        QTest::newRow("the store goes meanwhile") << QStringLiteral("store goes") << 503;
    }
    void transcriptionFileGoneBeforeTheAnswer()
    {
        QFETCH(QString, way);
        QFETCH(int, status);
        // Only the "fails" row scripts a failure and only the "store goes" row a slow service, so
        // each row exercises just its own ending.
        engines->failure = way == u"fails" ? std::optional<QString>(QStringLiteral("Modell kaputt")) : std::nullopt;
        engines->slow = way == u"store goes";
        // defaultWalk finds no engine here, so the route refuses after the recording has already
        // been written.
        const MediaDispatch::Walk walk = way == u"absent" ? MediaDispatch::defaultWalk() : localWalk();
        // Enough bytes for the route to decode and write the recording on a worker thread.
        const QByteArray recording = "RIFF" + QByteArray(300 * 1024, '\x01');
        const HttpRequest request = post("/speech/recognize", "{\"audio\":\"" + recording.toBase64() + "\"}");
        HttpResponse answer;
        QCoro::Task<QStringList> looking = entriesAtAnswer(
            ApiError::answering(TranscriptionRoute::runTranscriptionRoute(request, QStringLiteral("app"), store.get(), served(), walk)),
            temporaryFolder(), &answer);
        // Waits until the service has the file, then removes the store during the service's 200 ms
        // pause.
        if (way == u"store goes") {
            QTRY_COMPARE(engines->calls.size(), 1);
            store.reset();
        }
        const QStringList left = QCoro::waitFor(std::move(looking));
        QCOMPARE(answer.status, status);
        QCOMPARE(left, QStringList());
        // Without an engine the service is never called.
        QCOMPARE(engines->calls.size(), way == u"absent" ? 0 : 1);
    }

    // A temporary folder that cannot be written (it is a file): 500, no log line.
    void unwritableTemporaryFolder()
    {
        QFile blocker(env->root() + QStringLiteral("/datei"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // TMPDIR now names a plain file, so no temporary file can be created under it. cleanup()
        // unsets it again.
        qputenv("TMPDIR", blocker.fileName().toUtf8());
        HttpResponse answer = image({{"prompt", "p"}, {"reference_images", {base64(QByteArray("\x89PNG", 4)).toStdString()}}});
        QCOMPARE(answer.status, 500);
        QCOMPARE(errorOf(answer), QStringLiteral("Vorlage nicht speicherbar."));
        answer = run(2, post("/speech/recognize", R"({"audio":"UklGRg=="})"));
        QCOMPARE(answer.status, 500);
        QCOMPARE(errorOf(answer), QStringLiteral("Datei konnte nicht abgelegt werden."));
        // Both failures happen before the log line is opened, and the transcription never reaches
        // the service.
        QVERIFY(pieces->log.log().isEmpty());
        QVERIFY(engines->calls.isEmpty());
    }

    void temporaryNames_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("safe");
        // Folder parts are dropped; only the last component is kept.
        QTest::newRow("path") << "../../etc/passwd" << "passwd";
        // Backslashes and control characters are dropped, not treated as separators, so
        // "a\b<tab>c…" keeps "abcd.wav".
        QTest::newRow("backslashes and controls")
            << QStringLiteral("a\\b\tc") + QChar(0) + u'd' + QChar(0x7f) + QChar(0x85) + QStringLiteral(".wav") << "abcd.wav";
        // An empty name, or one ending in a folder, becomes "audio".
        QTest::newRow("empty") << "" << "audio";
        QTest::newRow("only a folder") << "dir/" << "audio";
        // Names are cut to 100 characters while keeping the extension: 95 + ".flac" = 100.
        QTest::newRow("long") << QString(150, u'n') + ".flac" << QString(95, u'n') + ".flac";
        // A long extension is cut as well: "a." + 98 = 100 characters.
        QTest::newRow("long extension") << "a." + QString(120, u'e') << "a." + QString(98, u'e');
        // 100 characters of three bytes each would not fit a file name with the prefix.
        QTest::newRow("wide characters") << QString(120, QChar(0x97f3)) + ".wav" << QString(69, QChar(0x97f3)) + ".wav";
    }
    void temporaryNames()
    {
        QFETCH(QString, filename);
        QFETCH(QString, safe);
        QCOMPARE(TranscriptionRoute::safeFileName(filename), safe);
    }

    void musicJobs_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QList<double>>("secondsSteps");
        QTest::addColumn<QString>("formatEngine");
        QTest::addColumn<int>("chatRequests");
        using L = QList<double>;
        // The defaults are 60 s, 30 steps and mp3. The caption is the chat server's text plus the
        // instrumental suffix, written by one chat request.
        QTest::newRow("written caption, defaults") << QByteArray(R"({"prompt":" Spielmusik "})")
                                                   << "8-bit chiptune, instrumental, no vocals, no singing"
                                                   << "music-generate · 60 s · instrumental · übertragen" << L{60, 30}
                                                   << "mp3 mlx-audio" << 1;
        // "caption" stands in for "prompt". 360 s, the steps string "12" and "FLAC" are accepted.
        // With enhance off no chat request is made.
        QTest::newRow("caption key, lyrics of blanks")
            << QByteArray(R"({"caption":"Jazz","lyrics":"  ","duration":360,"steps":"12","response_format":"FLAC","enhance":false})")
            << "Jazz, instrumental, no vocals, no singing" << "music-generate · 360 s · mit Gesang · übertragen" << L{360, 12}
            << "flac mlx-audio" << 0;
        // With lyrics and enhancement off the caption is the description unchanged, and 1 s is the
        // shortest duration allowed.
        QTest::newRow("with lyrics, enhance off: the description")
            << QByteArray(R"({"prompt":"Schlager","lyrics":"La la","enhance":false,"duration":1})") << "Schlager"
            << "music-generate · 1 s · mit Gesang" << L{1, 30} << "mp3 mlx-audio" << 0;
        // The job keeps 12.9 s while the log shows 12 s. A description that already says "no
        // vocals" gets no suffix.
        QTest::newRow("role without enhance, fraction of seconds dropped in the log")
            << QByteArray(R"({"prompt":"Marsch, no vocals","model":"musik-roh"})") << "Marsch, no vocals"
            << "musik-roh · 12 s · instrumental" << L{12.9, 30} << "mp3 mlx-audio" << 0;
        // The request's 30 s replaces the role's 500, and the engine is the one the catalogue
        // gives that model.
        QTest::newRow("catalogue model: its built-in engine")
            << QByteArray(R"({"prompt":"Rock","model":"musik-lang","duration":30,"enhance":false})")
            << "Rock, instrumental, no vocals, no singing" << "musik-lang · 30 s · instrumental · übertragen" << L{30, 30}
            << "mp3 ace-step" << 0;
    }
    void musicJobs()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, caption);
        QFETCH(QString, detail);
        QFETCH(QList<double>, secondsSteps);
        QFETCH(QString, formatEngine);
        QFETCH(int, chatRequests);
        const HttpResponse answer = run(3, post("/v1/audio/music", body));
        QCOMPARE(answer.status, 200);
        // flac is answered as audio/flac and everything else here as audio/mpeg.
        QCOMPARE(answer.contentType, formatEngine.startsWith(QStringLiteral("flac")) ? QStringLiteral("audio/flac") : QStringLiteral("audio/mpeg"));
        // The licence notice only for the model whose licence asks for it (the default role's).
        QCOMPARE(answer.header(QStringLiteral("X-Tessro-Notice")).value_or(QString()),
                 body.contains("musik-") ? QString() : QStringLiteral("Generated with MiniMax-Music3"));
        QCOMPARE(answer.header(QStringLiteral("X-Tessro-Caption")).value_or(QString()), caption);
        QCOMPARE(answer.header(QStringLiteral("X-Audio-Seconds")).value_or(QString()), QStringLiteral("2.50"));
        const Job job = routeJobs().first();
        QCOMPARE(job.prompt, caption);
        // The description is "prompt", else "caption", as sent.
        const QString description = json::parse(body.toStdString()).value("prompt", json::parse(body.toStdString()).value("caption", ""))
                                        .c_str();
        // idea is kept only when the caption differs from the trimmed description.
        QCOMPARE(job.idea, caption == description.trimmed() ? std::optional<QString>() : std::optional<QString>(description.trimmed()));
        QCOMPARE((QList<double>{*job.requestedSeconds, double(job.steps)}), secondsSteps);
        QCOMPARE(*job.format + u' ' + *job.engine, formatEngine);
        // Music seeds chosen by the route stay below 2^31, and X-Seed repeats the job's seed.
        QVERIFY(job.seed && *job.seed < 2147483648u);
        QCOMPARE(answer.header(QStringLiteral("X-Seed")).value_or(QString()), QString::number(*job.seed));
        QCOMPARE(pieces->log.log().first().detail, detail + QStringLiteral(" · 2.5 s Ton"));
        QCOMPARE(chat->requests().size(), chatRequests);
        // The caption request uses text-generate-fast's model "klein", temperature 0.4, at most
        // 400 tokens, and the music system prompt.
        if (chatRequests) {
            const json sent = chat->requests().first().json();
            QVERIFY2(sent["model"] == "klein", sent["model"].dump().c_str());
            QCOMPARE(sent["temperature"].get<double>(), 0.4);
            QVERIFY2(sent["max_tokens"] == 400, sent["max_tokens"].dump().c_str());
            QCOMPARE(sent["messages"][0]["content"].get<std::string>(), PromptWriter::musicSystemPrompt().toStdString());
        }
    }

    void musicHeaders()
    {
        HttpResponse answer = music({{"prompt", "Spiel"}, {"seed", 7}});
        QCOMPARE(answer.header(QStringLiteral("X-Seed")).value_or(QString()), QStringLiteral("7"));
        // -1 reads as the unsigned maximum, just as for images.
        answer = music({{"prompt", "Spiel"}, {"seed", -1}});
        QCOMPARE(answer.header(QStringLiteral("X-Seed")).value_or(QString()), QStringLiteral("18446744073709551615"));

        // The caption loses what a header cannot carry; the job keeps it whole.
        chat->setAnswer("POST", "/v1/chat/completions",
                        FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content",
                            "Grüße\taus\r\nMünchen \u00A9 " + std::string(3000, 'x') + "\x7f"}}}}})}}));
        // Enhancement is on by default, so the chat server writes the caption; the job still fails
        // because idea keeps "SCHEITERN".
        answer = music({{"prompt", "SCHEITERN"}, {"lyrics", "Text"}});
        QCOMPARE(answer.status, 500);
        QCOMPARE(errorOf(answer), QStringLiteral("Konnte nicht erzeugt werden: Motor kaputt"));
        // The notice and caption headers are sent even with the 500.
        QCOMPARE(answer.header(QStringLiteral("X-Tessro-Notice")).value_or(QString()), QStringLiteral("Generated with MiniMax-Music3"));
        const QString header = answer.header(QStringLiteral("X-Tessro-Caption")).value_or(QString());
        // The header drops non-ASCII characters and control characters but keeps spaces ("München
        // ©" leaves two), and it is cut to 2048 characters.
        QCOMPARE(header.size(), 2048);
        QVERIFY(header.startsWith(QStringLiteral("GreausMnchen  xxx")));
        QVERIFY(routeJobs().last().prompt.startsWith(QStringLiteral("Grüße\taus\r\nMünchen")));
        // A failed job's answer carries no seed.
        QVERIFY(!answer.header(QStringLiteral("X-Seed")).has_value());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestMediaRoutes)
} // namespace tst_mediaroutes
#include "tst_mediaroutes.moc"
