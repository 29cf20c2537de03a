// Local jobs end to end in one process: the store with the application's real
// engine workers, the recording fake programs at their places in the data
// folder and on free ports, Debian's ffmpeg. Jobs come in as the window and
// the media routes hand them over (JobStore::submitImage, JobStore::enqueue).
#include "FakeEngines.h"
#include "StorePieces.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/config/SpeechLanguages.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobDraft.h"
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"
#include "core/app/EngineWorkers.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_local_e2e {

using json = nlohmann::ordered_json;

namespace {

// Holds one store wired to the real engine workers, with the fake programs installed before the
// store exists. Members are built in the order they are declared: env before fakes, which takes
// it, and clock and workers before pieces, which is built from them.
struct Local {
    TestEnv env;
    FakeEngines fakes{env};
    // Time moves only through advance(). The idle-unload test at the end of
    // musicEnginesAndSwitches depends on this.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<EngineWorkers> workers = std::make_shared<EngineWorkers>();
    StorePieces pieces{clock, workers};
    std::unique_ptr<JobStore> store;

    Local()
    {
        fakes.installFlux();
        fakes.installAudio();
        fakes.installAceStep();
        fakes.installStableAudio();
        // Places the default speech, transcription and music role models in the data folder, so
        // local audio jobs find their models.
        addAudioModel(DataFolder::root(), Roles::defaultRole(Occasion::speech).model);
        addAudioModel(DataFolder::root(), Roles::defaultRole(Occasion::transcription).model);
        addAudioModel(DataFolder::root(), Roles::defaultRole(Occasion::music).model);
        // The store is built only after the programs and models are in place, and is then awaited
        // until loaded. Every test step therefore starts from a loaded store.
        store = std::make_unique<JobStore>(pieces.storeOptions());
        QCoro::waitFor(store->whenLoaded());
    }
    // Stops the image, audio and music programs before the store goes. The explicit reset makes
    // the store go after those stops rather than at member destruction.
    ~Local()
    {
        workers->stopImage();
        workers->stopAudio();
        workers->stopMusicServer();
        store.reset();
    }

    // Builds a bare job of the given kind and role. The number comes from the store, the time from
    // the manual clock, and the prompt is the one Stable Audio's argv shows later. Callers set
    // kind-specific fields such as voice, model or lyrics themselves.
    Job job(Job::Kind kind, const QString &role)
    {
        Job j;
        j.number = store->nextNumber();
        j.kind = kind;
        j.role = role;
        j.client = QStringLiteral("e2e");
        j.receivedAt = clock->now();
        j.prompt = QStringLiteral("ein ruhiger Morgen");
        return j;
    }
    // Submits one image draft the way the window does and returns the first id. Three steps are
    // what the progress check expects as "of". Seed 42 and the prompt are checked in the FLUX
    // request body.
    QUuid image()
    {
        JobDraft draft;
        draft.prompt = QStringLiteral("ein Leuchtturm");
        draft.steps = 3;
        draft.seed = 42;
        return store->submitImage(draft).value().first();
    }
    // Waits up to 20 s for the job to leave the open states. QVERIFY2 sits in a void lambda
    // because it returns from the function it is in, and this one returns a Job. On timeout the
    // failure is recorded and the still-open job is returned anyway.
    Job ended(const QUuid &id)
    {
        [&] { QVERIFY2(QTest::qWaitFor([&] { return !store->findJob(id)->state.isOpen(); }, 20000), "job still open"); }();
        return *store->findJob(id);
    }
    // The recorded requests of all programs, as "<role> <path>", in order.
    QStringList requestOrder() const
    {
        // Passing an empty role gives the events of every program. Health checks are dropped so
        // only work requests count.
        QStringList order;
        for (const json &request : fakes.events({}, QStringLiteral("request")))
            if (request["path"] != "/health")
                order << QString::fromStdString(request["role"].get<std::string>() + " " + request["path"].get<std::string>());
        return order;
    }
};

} // namespace

class TestLocalE2E : public QObject {
    Q_OBJECT

private slots:
    // Checks progress and output of one image, the FLUX start line and request, then speech
    // priority over queued images, the audio service's start and request, and failure when a
    // program writes no file.
    void imagesAndSpeech()
    {
        Local l;
        QList<Job::State> seen;
        const QUuid first = l.image();
        // Connected after submitting, so seen holds each distinct state of the first job from then
        // on. A repeated signal with the same state adds nothing.
        connect(l.store.get(), &JobStore::jobsChanged, this, [&] {
            const auto job = l.store->findJob(first);
            if (job && (seen.isEmpty() || seen.last() != job->state))
                seen << job->state;
        });
        QCOMPARE(l.pieces.textSlots.textConcurrency(), TextSlots::defaultTextConcurrencyWhileBusy);
        const Job image = l.ended(first);
        QCOMPARE(image.state, Job::State::finished());
        // Progress arrives line by line (reports read together may show only the last of them).
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.last(), Job::State::finished());
        // Every state but the last must be running out of 3 with at least i+1 steps. For example,
        // [running 1/3, running 3/3, finished] passes: 1 ≥ 1 and 3 ≥ 2. Skipped steps are allowed.
        for (qsizetype i = 0; i + 1 < seen.size(); ++i)
            QVERIFY(seen[i].kind == Job::State::Case::running && seen[i].of == 3 && seen[i].step >= i + 1);
        QCOMPARE(image.fileURL, JobStore::outputURL(image));
        // The first job of a fresh store is order 0001, version 1.
        QVERIFY(image.fileURL->toLocalFile().endsWith(QStringLiteral(" Auftrag 0001/Version 1/Version 1.png")));
        QVERIFY(!l.store->lastImage().isNull());
        QCOMPARE(l.pieces.textSlots.textConcurrency(), TextSlots::defaultTextConcurrency);

        const json start = l.fakes.events(QStringLiteral("flux"), QStringLiteral("start")).first();
        QCOMPARE(start["program"], json(fluxExecutablePath().toStdString()));
        // FLUX gets its port and the configured model folder. HF_HUB_OFFLINE keeps it from
        // reaching out for models.
        QCOMPARE(start["argv"], (json{"--port", std::to_string(l.fakes.fluxPort), "--models", Settings::modelFolder().toStdString()}));
        QCOMPARE(start["env"]["HF_HUB_OFFLINE"], json("1"));
        const json body = l.fakes.requests(QStringLiteral("flux"), QStringLiteral("/generate")).first()["body"];
        QCOMPARE(body["prompt"], json("ein Leuchtturm"));
        QCOMPARE(body["seed"], json(42));
        QCOMPARE(body["steps"], json(3));
        // FLUX writes to the staging path, not to the job's final fileURL checked above.
        QCOMPARE(body["output"], json(JobStore::stagingURL(image).toLocalFile().toStdString()));

        // A speech job overtakes an image job that came before it.
        l.fakes.setBehaviour({{"flux.lineDelayMs", 150}});
        const QUuid slow = l.image();
        const QUuid waiting = l.image();
        Job speech = l.job(Job::Kind::speech, QStringLiteral("speech-generate"));
        speech.language = QStringLiteral("de");
        speech.voice = QStringLiteral("Anna");
        const QUuid spoken = l.store->enqueue(speech, VersionOrigin{});
        QCOMPARE(l.ended(waiting).state, Job::State::finished());
        QCOMPARE(l.ended(slow).state, Job::State::finished());
        QCOMPARE(l.ended(spoken).state, Job::State::finished());
        // The first entry is the earlier image. Then "slow", already running, finishes. The speech
        // job, enqueued last, runs before "waiting".
        QCOMPARE(l.requestOrder(), (QStringList{"flux /generate", "flux /generate", "audio /speech", "flux /generate"}));
        QCOMPARE(l.store->findJob(spoken)->audioSeconds, 1.5);
        // Four images but one start: FLUX stays loaded between image jobs.
        QCOMPARE(l.fakes.events(QStringLiteral("flux"), QStringLiteral("start")).size(), 1);  // stays loaded

        // The audio service runs as the data folder's Python with the script and its port.
        const json audio = l.fakes.events(QStringLiteral("audio"), QStringLiteral("start")).first();
        QCOMPARE(audio["program"], json((DataFolder::python() + "/bin/python").toStdString()));
        QCOMPARE(audio["argv"], (json{AudioWorker::scriptPath().toStdString(), "--port", std::to_string(l.fakes.audioPort)}));
        QCOMPARE(audio["env"]["HF_HOME"], json((DataFolder::models() + "/hf").toStdString()));
        QCOMPARE(audio["env"]["HF_HUB_OFFLINE"], json("1"));
        QCOMPARE(audio["env"]["PYTHONUNBUFFERED"], json("1"));
        QCOMPARE(audio["env"]["TOKENIZERS_PARALLELISM"], json("false"));
        // The Python bin folder comes first in PATH, then /usr/local/bin.
        QVERIFY(QString::fromStdString(audio["env"]["PATH"]).startsWith(DataFolder::python() + "/bin:/usr/local/bin:"));
        // The pid file holds the process id the fake recorded at its start.
        QFile pid(DataFolder::path(QStringLiteral("audio.pid")));
        QVERIFY(pid.open(QIODevice::ReadOnly));
        QCOMPARE(pid.readAll().toLongLong(), audio["pid"].get<qint64>());
        // The script on disk is byte-identical to the bundled resource.
        QFile script(AudioWorker::scriptPath());
        QFile resource(QStringLiteral(":/engines/audio/tessro_audio.py"));
        QVERIFY(script.open(QIODevice::ReadOnly) && resource.open(QIODevice::ReadOnly));
        QCOMPARE(script.readAll(), resource.readAll());
        const json said = l.fakes.requests(QStringLiteral("audio"), QStringLiteral("/speech")).first()["body"];
        // The voice "Anna" is sent lowercased. The reference text is the sample for that voice and
        // language, and the transcription default model is named for checking.
        QCOMPARE(said["voice"], json("anna"));
        QCOMPARE(said["reference_text"], json(voiceSampleText(QStringLiteral("anna"), QStringLiteral("de"))->toStdString()));
        QCOMPARE(said["check_model"], json(Roles::defaultRole(Occasion::transcription).model.toStdString()));
        QCOMPARE(said["voices_dir"], json(DataFolder::voices().toStdString()));
        QCOMPARE(said["output"], json(JobStore::stagingURL(*l.store->findJob(spoken)).toLocalFile().toStdString()));

        // No job finishes without its file.
        l.fakes.setBehaviour({{"flux.writeFile", false}, {"audio.writeFile", false}});
        QCOMPARE(l.ended(l.image()).state, Job::State::failed(QStringLiteral("FLUX.2 hat keine Datei geliefert.")));
        QCOMPARE(l.ended(l.store->enqueue(l.job(Job::Kind::speech, QStringLiteral("speech-generate")), VersionOrigin{})).state,
                 Job::State::failed(QStringLiteral("Der Audiodienst hat keine Datei geliefert.")));
    }

    // Covers Stable Audio with mp3 conversion, ACE-Step, the switch back to images, and the idle
    // unload of all programs after one minute.
    void musicEnginesAndSwitches()
    {
        Local l;
        // One-minute idle limits are checked at the end with the manual clock.
        UserDefaults::set(QStringLiteral("model.idleUnloadMinutes"), 1);
        UserDefaults::set(QStringLiteral("audio.idleUnloadMinutes"), 1);
        QCOMPARE(l.ended(l.image()).state, Job::State::finished());
        QVERIFY(l.store->isModelLoaded());
        // The audio service runs (a speech job) before the music.
        QCOMPARE(l.ended(l.store->enqueue(l.job(Job::Kind::speech, QStringLiteral("speech-generate")), VersionOrigin{})).state,
                 Job::State::finished());

        // Stable Audio with an mp3 from ffmpeg; the FLUX program is stopped first.
        Job music = l.job(Job::Kind::music, QStringLiteral("music-generate"));
        music.model = QStringLiteral("sa3-sm-music");
        music.format = QStringLiteral("mp3");
        music.requestedSeconds = 20;
        music.lyrics = QStringLiteral("  ");
        const Job rendered = l.ended(l.store->enqueue(music, VersionOrigin{}));
        QCOMPARE(rendered.state, Job::State::finished());
        QVERIFY(rendered.fileURL->toLocalFile().endsWith(QStringLiteral("/Version 1.mp3")));
        QFile mp3(rendered.fileURL->toLocalFile());
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        QCOMPARE(mp3.read(3), QByteArray("ID3"));
        // Only the mp3 remains: no wav is left beside it.
        QVERIFY(!QFile::exists(rendered.fileURL->toLocalFile().replace(QStringLiteral(".mp3"), QStringLiteral(".wav"))));
        QCOMPARE(rendered.audioSeconds, 20.0);
        // The single SIGTERM so far is FLUX being stopped before the music. The check at 243
        // relies on this count of one.
        QCOMPARE(l.fakes.events(QStringLiteral("flux"), QStringLiteral("sigterm")).size(), 1);
        QVERIFY(!l.store->isModelLoaded());
        const json run = l.fakes.events(QStringLiteral("stable-audio"), QStringLiteral("start")).first();
        QCOMPARE(run["argv"][1], json("--prompt=ein ruhiger Morgen"));
        // The requested 20 s reaches the program as "20.0" at argv[7].
        QCOMPARE(run["argv"][7], json("20.0"));
        QCOMPARE(run["argv"].back(), json("vocals, singing, voice"));

        // ACE-Step: the task, one pending query, then the file.
        music.id = QUuid::createUuid();
        music.model = QStringLiteral("acestep-v15-turbo");
        music.lyrics = QStringLiteral("[Verse]\nLa la");
        music.steps = 4;
        // The seed is 2147483648. The expected request body carries seed 1 with use_random_seed
        // false.
        music.seed = 2147483648ULL;
        const Job composed = l.ended(l.store->enqueue(music, VersionOrigin{}));
        QCOMPARE(composed.state, Job::State::finished());
        QCOMPARE(l.fakes.requests(QStringLiteral("ace"), QStringLiteral("/release_task")).first()["body"],
                 (json{{"prompt", "ein ruhiger Morgen"},
                       {"lyrics", "[Verse]\nLa la"},
                       {"audio_duration", 20.0},
                       {"inference_steps", 4},
                       {"batch_size", 1},
                       {"audio_format", "mp3"},
                       {"use_random_seed", false},
                       {"seed", 1}}));
        // Two queries: one answered as pending, then the one that yields the file.
        QCOMPARE(l.fakes.requests(QStringLiteral("ace"), QStringLiteral("/query_result")).size(), 2);
        QFile file(composed.fileURL->toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("ID3 fake music"));

        // The image after the music frees the audio service's music model first.
        QCOMPARE(l.ended(l.image()).state, Job::State::finished());
        const QStringList order = l.requestOrder();
        QCOMPARE(order.mid(order.size() - 2), (QStringList{"audio /unload", "flux /generate"}));
        QCOMPARE(l.fakes.requests(QStringLiteral("audio"), QStringLiteral("/unload")).last()["body"], (json{{"kind", "music"}}));
        QCOMPARE(l.fakes.events(QStringLiteral("flux"), QStringLiteral("start")).size(), 2);

        // One idle minute ends all three programs.
        QVERIFY(l.store->hasModelIdleTimer() && l.store->hasAudioIdleTimer());
        // At 59 s nothing more is stopped: the total stays at the one FLUX SIGTERM from 204. The
        // next second reaches the minute. FLUX gets its second SIGTERM, and audio and ACE-Step
        // their first.
        l.clock->advance(59);
        QCOMPARE(l.fakes.events({}, QStringLiteral("sigterm")).size(), 1);
        l.clock->advance(1);
        for (const QString &role : {QStringLiteral("flux"), QStringLiteral("audio"), QStringLiteral("ace")})
            QVERIFY2(l.fakes.waitForEvents(role, QStringLiteral("sigterm"), role == u"flux" ? 2 : 1), qPrintable(role));
        QVERIFY(!l.store->isModelLoaded());
        QVERIFY(!l.store->isAudioRunning());
        // Stopping the audio service removes its pid file.
        QVERIFY(!QFile::exists(DataFolder::path(QStringLiteral("audio.pid"))));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestLocalE2E)
} // namespace tst_local_e2e
#include "tst_local_e2e.moc"
