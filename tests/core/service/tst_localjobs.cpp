// Local engine jobs against recording engines: which engine runs a job, with
// which values (voices, music engines, defaults), its progress, and that no
// job finishes without its file.
#include "JobFixture.h"

#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/SpeechLanguages.h"
#include "core/platform/UserDefaults.h"

#include <QtTest>
#include <QCoroTimer>
#include <QTimer>
#include "TestPrograms.h"

namespace tst_localjobs {

using json = nlohmann::ordered_json;

namespace {

// Suspends until the next turn of the event loop with a zero-interval single-shot timer. Each
// progress report in generateImage then reaches the store and its jobsChanged listeners before the
// next step is reported.
QCoro::Task<void> nextTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// Engines that note every job operation and write (or leave out) the result file.
struct RecordingEngines : LocalEngines {
    // Set in the LocalJobs constructor once makeStore has made the store. generateImage reads
    // hasAudioIdleTimer through it, so it must be set before any image job runs.
    JobStore *store = nullptr;
    // Every operation is appended in call order, "require" calls included, so tests can index
    // first, last or by position.
    QList<json> calls;
    // When false, finish still records the call but writes no output file, which drives the
    // store's "no file delivered" failure path.
    bool writeFiles = true;
    bool musicServerRunning = false;
    bool audioServiceRunning = false;  // set once the audio service answered a call
    // finish never clears this, so every later operation throws the same text until a test resets
    // it.
    std::optional<std::string> failure;  // thrown by the next job operation
    // generateImage reports these (step, total) pairs in order. Clearing the list makes image jobs
    // report no progress at all.
    QList<std::pair<qint64, qint64>> steps{{1, 4}, {2, 4}, {3, 4}, {4, 4}};
    // postAudio returns this as its answer. With 2.5 the musicEngines test expects audioSeconds
    // 2.5, and with a non-number it expects 0.0.
    json audioAnswer = json{{"seconds", 2.5}};

    bool isMusicServerRunning() override { return musicServerRunning; }
    bool isAudioServiceRunning() override { return audioServiceRunning; }

    // The call is recorded before the failure is thrown, so a failing operation still counts in
    // calls. Because the throw comes before the write, a failure never leaves a file.
    void finish(json call, const QUrl &output)
    {
        call["output"] = output.toLocalFile().toStdString();
        calls << call;
        if (failure)
            throw std::runtime_error(*failure);
        if (writeFiles)
            JobFixture::writeFile(output.toLocalFile());
    }

    // The "audioTimer" entry captures whether the store had armed its audio idle timer at the
    // moment this image job ran. aceStepArmsTheAudioIdleTimer checks exactly that entry.
    QCoro::Task<void> generateImage(Job job, QString modelFolder, QUrl output, Progress progress) override
    {
        for (const auto &[step, total] : steps) {
            progress(step, total);
            co_await nextTurn();
        }
        finish({{"op", "image"},
                {"prompt", job.prompt.toStdString()},
                {"models", modelFolder.toStdString()},
                {"audioTimer", store->hasAudioIdleTimer()}},
               output);
    }
    // An absent referenceText is recorded as JSON null. Marking the audio service as running lets
    // the speech tests expect isAudioRunning afterwards. The fixed 3.0 is the audioSeconds that
    // speechVoices expects.
    QCoro::Task<double> speak(QString model, QString text, QString language, QString voice, QString instruct,
                              double speed, QString format, QUrl output, std::optional<QString> referenceText) override
    {
        json call{{"op", "speak"},         {"model", model.toStdString()},
                  {"text", text.toStdString()}, {"language", language.toStdString()},
                  {"voice", voice.toStdString()}, {"instruct", instruct.toStdString()},
                  {"speed", speed},        {"format", format.toStdString()}};
        call["reference"] = referenceText ? json(referenceText->toStdString()) : json();
        audioServiceRunning = true;
        finish(call, output);
        co_return 3.0;
    }
    // Only the model "org/missing" throws. It is recorded first, so a refused music job leaves
    // exactly one entry in calls.
    void requireAudioModel(const QString &model) override
    {
        calls << json{{"op", "require"}, {"model", model.toStdString()}};
        if (model == u"org/missing")
            throw std::runtime_error("Das Modell org/missing ist nicht geladen. Herunterladen mit ./install.sh.");
    }
    // The output path comes from the body's "output" field, or an empty string when that field is
    // missing. The recorded "path" and "timeout" let musicEngines check the route and the limit
    // the store chose.
    QCoro::Task<json> postAudio(QString path, json body, int timeoutSeconds) override
    {
        audioServiceRunning = true;
        finish({{"op", "audio"}, {"path", path.toStdString()}, {"body", body}, {"timeout", timeoutSeconds}},
               QUrl::fromLocalFile(QString::fromStdString(body.value("output", std::string()))));
        co_return audioAnswer;
    }
    // Returns the requested seconds unchanged, so a 60-second job yields audioSeconds 60.0.
    QCoro::Task<double> runStableAudio(QString model, QString caption, double seconds, bool instrumental, qint64 steps,
                                       quint64 seed, QUrl output) override
    {
        finish({{"op", "stableAudio"}, {"model", model.toStdString()}, {"caption", caption.toStdString()},
                {"seconds", seconds}, {"instrumental", instrumental}, {"steps", steps}, {"seed", seed}},
               output);
        co_return seconds;
    }
    // Always answers 30.0 seconds whatever was asked, so the ACE-Step rows can tell this answer
    // apart from the requested duration.
    QCoro::Task<double> generateMusic(QString caption, QString lyrics, double seconds, qint64 steps, quint64 seed,
                                      QString format, QUrl output) override
    {
        finish({{"op", "aceStep"}, {"caption", caption.toStdString()}, {"lyrics", lyrics.toStdString()},
                {"seconds", seconds}, {"steps", steps}, {"seed", seed}, {"format", format.toStdString()}},
               output);
        co_return 30.0;
    }
};

// A JobFixture whose store is built with RecordingEngines. engines points at the object handed to
// makeStore, so tests can change its fields while the store uses it.
struct LocalJobs : JobFixture {
    RecordingEngines *engines = nullptr;

    LocalJobs() : JobFixture(false)
    {
        auto made = std::make_shared<RecordingEngines>();
        engines = made.get();
        makeStore(made);  // the store's own local body
        engines->store = store.get();
    }

    // Queues the job and waits until it ended.
    Job run(const Job &job)
    {
        const QUuid id = store->enqueue(job, VersionOrigin{});
        // QVERIFY returns from the function it sits in when it fails, and run returns a Job, so
        // the check sits in a void lambda. It waits up to 5000 ms for the job's state to leave the
        // open states.
        [&] { QVERIFY(QTest::qWaitFor([&] { return !store->findJob(id)->state.isOpen(); }, 5000)); }();
        return *store->findJob(id);
    }
};

// Returns the description of the shipped voice whose name matches exactly, or an empty string.
// Rows marked "=<voice>" compare the sent instruction against it.
QString description(const QString &voice)
{
    for (const Voice &v : Voice::shipped())
        if (v.name == voice)
            return v.description;
    return {};
}

} // namespace

class TestLocalJobs : public QObject {
    Q_OBJECT

private slots:
    void imageJobReportsProgressAndNeedsItsFile()
    {
        LocalJobs f;
        Job image = f.job();
        // The fixture's job may carry a kind, so the kind is reset to reach the image path.
        image.kind.reset();  // a job without kind is an image job
        image.prompt = QStringLiteral("ein Leuchtturm");
        QList<Job::State> seen;
        const QUuid id = f.store->enqueue(image, VersionOrigin{});
        // The listener is connected after enqueue, and it adds a state only when it differs from
        // the last one seen. Repeated signals with the same state therefore add nothing to the
        // expected sequence.
        connect(f.store.get(), &JobStore::jobsChanged, this, [&] {
            if (const auto job = f.store->findJob(id); job && (seen.isEmpty() || seen.last() != job->state))
                seen << job->state;
        });
        QTRY_VERIFY(!f.store->findJob(id)->state.isOpen());
        QCOMPARE(seen, (QList<Job::State>{Job::State::running(1, 4), Job::State::running(2, 4),
                                          Job::State::running(3, 4), Job::State::running(4, 4),
                                          Job::State::finished()}));
        const Job done = *f.store->findJob(id);
        QCOMPARE(done.fileURL, JobStore::outputURL(done));
        // The image engine gets the configured model folder as its "models" argument.
        QCOMPARE(QString::fromStdString(f.engines->calls.at(0)["models"].get<std::string>()), Settings::modelFolder());
        QVERIFY(f.store->isModelLoaded());
        // A progress report that arrives after the job finished must not pull its state back to
        // running.
        f.store->updateProgress(id, 2, 4);  // a late report
        QCOMPARE(f.store->findJob(id)->state, Job::State::finished());

        // With no file written, the job fails with the engine-named message even though the engine
        // call itself succeeded.
        f.engines->writeFiles = false;
        QCOMPARE(f.run(f.job()).state, Job::State::failed(QStringLiteral("FLUX.2 hat keine Datei geliefert.")));
        // A thrown engine error becomes the failure text verbatim.
        f.engines->failure = "FLUX.2 meldet Status 503.";
        QCOMPARE(f.run(f.job()).state, Job::State::failed(QStringLiteral("FLUX.2 meldet Status 503.")));
        QVERIFY(!f.store->isWorking());
    }

    void speechVoices_data()
    {
        // Each row gives what the job sets and what the speak call must receive.
        QTest::addColumn<QString>("voice");     // "-": the job names none
        QTest::addColumn<QString>("model");     // "-": the job names none
        QTest::addColumn<QString>("language");  // "-": none
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("instruct");  // "=<voice>": that shipped voice's description
        QTest::addColumn<QString>("reference"); // "-": none
        const QString fixed = QStringLiteral("mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit");
        // "Anna" is sent as "anna", so names match in any case. With language "de" the voice's
        // sample sentence is sent as reference text.
        QTest::newRow("name in any case") << "Anna" << "-" << "de" << "anna" << "=anna"
                                          << "Hallo, ich bin Anna, und so klinge ich, wenn ich dir etwas vorlese.";
        // The alias "nova" resolves to "lena". The reference is lena's English sample sentence.
        QTest::newRow("openai alias") << "nova" << "-" << "en" << "lena" << "=lena"
                                      << voiceSampleText(QStringLiteral("lena"), QStringLiteral("en")).value();
        // An unknown name falls back to the default voice. With no language given, no reference
        // text is sent.
        QTest::newRow("unknown name: default voice") << "niemand" << "-" << "-" << "anna" << "=anna" << "-";
        QTest::newRow("no voice") << "-" << "-" << "fr" << "anna" << "=anna"
                                  << voiceSampleText(QStringLiteral("anna"), QStringLiteral("fr")).value();
        // The "instructions:" prefix sends an empty voice and the text after the prefix as the
        // instruction, with no reference.
        QTest::newRow("instructions") << "instructions:tiefe, ruhige Stimme" << "-" << "de" << ""
                                      << "tiefe, ruhige Stimme" << "-";
        // With the fixed-speaker model, a listed speaker is sent lowercased and with no
        // instruction. An unlisted one such as "anna" becomes "serena".
        QTest::newRow("fixed speakers: listed") << "Vivian" << fixed << "de" << "vivian" << "" << "-";
        QTest::newRow("fixed speakers: first") << "anna" << fixed << "de" << "serena" << "" << "-";
    }
    void speechVoices()
    {
        QFETCH(QString, voice);
        QFETCH(QString, model);
        QFETCH(QString, language);
        QFETCH(QString, sent);
        QFETCH(QString, instruct);
        QFETCH(QString, reference);
        LocalJobs f;
        Job speech = f.job(Job::Kind::speech, QStringLiteral("speech-generate"));
        speech.prompt = QStringLiteral("Guten Morgen");
        if (voice != u"-")
            speech.voice = voice;
        if (model != u"-")
            speech.model = model;
        if (language != u"-")
            speech.language = language;
        const Job done = f.run(speech);
        QCOMPARE(done.state, Job::State::finished());
        QCOMPARE(done.audioSeconds, 3.0);
        QVERIFY(f.store->isAudioRunning());
        const json call = f.engines->calls.at(0);
        QCOMPARE(call["op"], json("speak"));
        QCOMPARE(call["voice"], json(sent.toStdString()));
        QCOMPARE(QString::fromStdString(call["instruct"]),
                 instruct.startsWith(u'=') ? description(instruct.mid(1)) : instruct);
        QCOMPARE(call["reference"], json(reference == u"-" ? json() : json(reference.toStdString())));
        // With no model named, the job uses the default speech role's model.
        QCOMPARE(call["model"], json((model == u"-" ? Roles::defaultRole(Occasion::speech).model : model).toStdString()));
        QCOMPARE(call["language"], json((language == u"-" ? QString() : language).toStdString()));
        QCOMPARE(call["speed"], json(1.0));
        QCOMPARE(call["format"], json("wav"));
    }

    void speechSettingsAndFailures()
    {
        LocalJobs f;
        // The stored default voice replaces the built-in one for a job that names no voice.
        UserDefaults::set(QStringLiteral("speech.defaultVoice"), QStringLiteral("paul"));
        Job speech = f.job(Job::Kind::speech, QStringLiteral("speech-generate"));
        // Speed 6 and format "mp3" reach the engine unchanged.
        speech.speed = 6;
        speech.format = QStringLiteral("mp3");
        f.run(speech);
        QCOMPARE(f.engines->calls.at(0)["voice"], json("paul"));  // the default voice
        QCOMPARE(f.engines->calls.at(0)["speed"], json(6.0));
        QCOMPARE(f.engines->calls.at(0)["format"], json("mp3"));

        f.engines->writeFiles = false;
        const Job empty = f.run(f.job(Job::Kind::speech, QStringLiteral("speech-generate")));
        QCOMPARE(empty.state, Job::State::failed(QStringLiteral("Der Audiodienst hat keine Datei geliefert.")));
        // A failed speech job keeps no audio length.
        QVERIFY(!empty.audioSeconds);
    }

    // sentSteps is what the engine must receive for the requested steps.
    void musicEngines_data()
    {
        QTest::addColumn<QString>("model");  // "-": the job names none
        QTest::addColumn<qint64>("steps");
        QTest::addColumn<QString>("op");
        QTest::addColumn<qint64>("sentSteps");
        // A job without a model takes the default music role, which the expected ops map to
        // ACE-Step, and 0 steps is sent as 8.
        QTest::newRow("default role: ace-step, no steps") << "-" << qint64(0) << "aceStep" << qint64(8);
        QTest::newRow("audio service, 20 steps") << "mlx-community/MiniMax-Music3-8bit" << qint64(20) << "audio" << qint64(20);
        // Any model the catalogue does not place goes to the audio service with its steps as
        // given.
        QTest::newRow("unknown model: audio service") << "org/eigenes-modell" << qint64(5) << "audio" << qint64(5);
        QTest::newRow("stable audio, no steps") << "sa3-sm-music" << qint64(0) << "stableAudio" << qint64(8);
        QTest::newRow("stable audio, 7 steps") << "sa3-medium" << qint64(7) << "stableAudio" << qint64(7);
        // For Stable Audio, 20 steps is sent as 8 while 7 passes unchanged.
        QTest::newRow("stable audio, 20 steps") << "sa3-medium" << qint64(20) << "stableAudio" << qint64(8);
        QTest::newRow("ace-step, no steps") << "acestep-v15-turbo" << qint64(0) << "aceStep" << qint64(8);
        QTest::newRow("ace-step, 3 steps") << "acestep-v15-turbo" << qint64(3) << "aceStep" << qint64(3);
    }
    void musicEngines()
    {
        QFETCH(QString, model);
        QFETCH(qint64, steps);
        QFETCH(QString, op);
        QFETCH(qint64, sentSteps);
        LocalJobs f;
        Job music = f.job(Job::Kind::music, QStringLiteral("music-generate"));
        music.prompt = QStringLiteral("ruhiges Klavier");
        music.steps = steps;
        // Set to "ace-step" in every row, yet rows expect other ops, so the model alone picks the
        // engine.
        music.engine = QStringLiteral("ace-step");  // the engine field decides nothing
        // The native engines expect this seed unchanged, while the audio service body expects seed
        // 2.
        music.seed = 4294967296ULL;
        // Whitespace-only lyrics are passed on unchanged, not dropped.
        music.lyrics = QStringLiteral(" \n\t ");
        if (model != u"-")
            music.model = model;
        const Job done = f.run(music);
        QCOMPARE(done.state, Job::State::finished());
        // The last call is used because the audio service path records a "require" call first.
        const json call = f.engines->calls.last();
        QCOMPARE(call["op"], json(op.toStdString()));
        const QString expectedModel = model == u"-" ? Roles::defaultRole(Occasion::music).model : model;
        if (op == u"audio") {
            QCOMPARE(f.engines->calls.first(), (json{{"op", "require"}, {"model", expectedModel.toStdString()}}));
            const json body = call["body"];
            QCOMPARE(call["path"], json("music"));
            // The audio service call gets a 3600-second timeout.
            QCOMPARE(call["timeout"], json(3600));
            QCOMPARE(body, (json{{"model", expectedModel.toStdString()},
                                 {"caption", "ruhiges Klavier"},
                                 {"lyrics", " \n\t "},
                                 {"duration", 60.0},
                                 {"steps", sentSteps},
                                 {"seed", 2},
                                 {"format", "wav"},
                                 {"output", JobStore::stagingURL(done).toLocalFile().toStdString()}}));
            QCOMPARE(done.audioSeconds, 2.5);
            QVERIFY(f.store->isAudioRunning());
        } else {
            QCOMPARE(call["steps"], json(sentSteps));
            QCOMPARE(call["seed"], json(4294967296ULL));
            QCOMPARE(call["seconds"], json(60.0));
            QCOMPARE(call["caption"], json("ruhiges Klavier"));
            // Native engines do not set audioServiceRunning, so the store must not report audio as
            // running.
            QVERIFY(!f.store->isAudioRunning());
        }
        if (op == u"stableAudio") {
            QCOMPARE(call["model"], json(model.toStdString()));
            // Stable Audio always gets instrumental set to true here, and audioSeconds is the 60
            // seconds it returned.
            QCOMPARE(call["instrumental"], json(true));
            QCOMPARE(done.audioSeconds, 60.0);
        }
        if (op == u"aceStep") {
            QCOMPARE(call["lyrics"], json(" \n\t "));
            QCOMPARE(call["format"], json("wav"));
            QCOMPARE(done.audioSeconds, 30.0);
        }
    }

    void audioServiceMusicFailures()
    {
        LocalJobs f;
        Job music = f.job(Job::Kind::music, QStringLiteral("music-generate"));
        music.model = QStringLiteral("org/missing");
        const Job missing = f.run(music);
        QCOMPARE(missing.state,
                 Job::State::failed(QStringLiteral("Das Modell org/missing ist nicht geladen. Herunterladen mit ./install.sh.")));
        // The model check failed, so the body was never posted.
        QCOMPARE(f.engines->calls.size(), 1);  // required, never sent

        // A "seconds" value that is not a number still finishes the job, with audioSeconds 0.0.
        f.engines->audioAnswer = json{{"seconds", "lang"}};
        music.model = QStringLiteral("org/da");
        // Each rerun gets a fresh id, so it enqueues as a separate job.
        music.id = QUuid::createUuid();
        const Job noSeconds = f.run(music);
        QCOMPARE(noSeconds.state, Job::State::finished());
        QCOMPARE(noSeconds.audioSeconds, 0.0);

        f.engines->writeFiles = false;
        music.id = QUuid::createUuid();
        QCOMPARE(f.run(music).state, Job::State::failed(QStringLiteral("Der Audiodienst hat keine Datei geliefert.")));
    }

    // A finished ACE-Step job arms the audio idle unload itself (the server
    // stays loaded), before the next job starts; a failed one does not.
    void aceStepArmsTheAudioIdleTimer()
    {
        LocalJobs f;
        // With the music server reported as running, a finished ACE-Step job is expected to arm
        // the audio idle timer itself.
        f.engines->musicServerRunning = true;
        // With no steps, image jobs report no progress, so calls hold only the engine operations.
        f.engines->steps.clear();
        for (const bool fails : {true, false}) {
            Job music = f.job(Job::Kind::music, QStringLiteral("music-generate"));
            music.model = QStringLiteral("acestep-v15-turbo");
            f.store->enqueue(music, VersionOrigin{});
            // The image job is queued before the music job ends, so only the music job's own
            // ending can have armed the timer.
            f.store->enqueue(f.job(), VersionOrigin{});  // queued behind it: no idle pass between the two
            f.engines->failure = fails ? std::optional<std::string>("ACE-Step: kaputt") : std::nullopt;
            // The counts are cumulative over the loop. The failing pass adds aceStep and image
            // (2), and the succeeding pass adds two more (4).
            QTRY_COMPARE(f.engines->calls.size(), fails ? 2 : 4);
            QCOMPARE(f.engines->calls.last()["op"], json("image"));
            QCOMPARE(f.engines->calls.last()["audioTimer"], json(!fails));
            // Cleared before the next pass, because finish never clears it.
            f.engines->failure.reset();
        }
    }

    void resolveVoice()
    {
        TestEnv env;
        // Alias matching ignores case: "ALLOY" resolves to "anna".
        QCOMPARE(JobStore::resolveVoice(QStringLiteral("ALLOY"))->name, QStringLiteral("anna"));
        Voice own{QUuid::createUuid(), QStringLiteral("Alloy"), QStringLiteral("warm")};
        Settings::saveVoices(Voice::shipped() + QList<Voice>{own});
        // A saved voice whose name matches takes precedence over the alias.
        QCOMPARE(JobStore::resolveVoice(QStringLiteral("alloy")), own);
        UserDefaults::set(QStringLiteral("speech.defaultVoice"), QStringLiteral("otto"));
        QCOMPARE(JobStore::resolveVoice(QStringLiteral("keiner"))->name, QStringLiteral("otto"));
        UserDefaults::set(QStringLiteral("speech.defaultVoice"), QStringLiteral("gibt-es-nicht"));
        // When the stored default names no voice either, the first saved voice is used.
        QCOMPARE(JobStore::resolveVoice(QStringLiteral("keiner")), Settings::voices().first());
    }

    void sampleSentences()
    {
        QCOMPARE(speechLanguages().size(), 27);
        QCOMPARE(languageName(QStringLiteral("id")), QStringLiteral("Indonesisch"));
        // Codes are case-sensitive: "DE" has no name and returns itself, and below it gets no
        // sample sentence.
        QCOMPARE(languageName(QStringLiteral("DE")), QStringLiteral("DE"));
        QCOMPARE(voiceSampleText(QStringLiteral("anna"), QStringLiteral("de")),
                 QStringLiteral("Hallo, ich bin Anna, und so klinge ich, wenn ich dir etwas vorlese."));
        // The voice name is written with each word capitalised in the sample.
        QCOMPARE(voiceSampleText(QStringLiteral("mARIE luise"), QStringLiteral("en")),
                 QStringLiteral("Hello, I'm Marie Luise, and this is how I sound when I read something to you."));
        for (const QString &code : {QStringLiteral("auto"), QString(), QStringLiteral("DE")})
            QVERIFY(!voiceSampleText(QStringLiteral("anna"), code));
        // The sample sentence for this language must contain exactly two of this character.
        QCOMPARE(voiceSampleText(QStringLiteral("x"), QStringLiteral("fa"))->count(QChar(0x200C)), 2);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestLocalJobs)
} // namespace tst_localjobs
#include "tst_localjobs.moc"
