// The job runner and job completion with a scripted local lane and recorded engines.
#include "JobFixture.h"
#include "core/service/JobFileWrites.h"

#include "core/platform/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>
#include "TestPrograms.h"

namespace tst_runner {

namespace {

// Engines that record what the store asks of them.
struct FakeEngines : LocalEngines {
    // How often each stop call was made, checked by the idle-timer and engine-switch tests.
    int imageStops = 0;
    int audioStops = 0;
    int musicStops = 0;
    // The kinds passed to unloadAudio, in call order.
    QStringList unloads;
    // What isAudioServiceRunning reports. Tests set it, and stopAudio clears it so a later refresh
    // sees the service stopped.
    bool audioRunning = false;
    void stopImage() override { ++imageStops; }
    void stopAudio() override
    {
        ++audioStops;
        audioRunning = false;
    }
    void stopMusicServer() override { ++musicStops; }
    bool isAudioServiceRunning() override { return audioRunning; }
    // The music server never reports as running, so any music stops a test counts come from the
    // store's own calls.
    bool isMusicServerRunning() override { return false; }
    // Records the kind and finishes at once, without suspending.
    QCoro::Task<void> unloadAudio(QString kind) override
    {
        unloads.append(kind);
        co_return;
    }
};

// A new store of the fixture on fake engines, returned.
FakeEngines *installFakes(JobFixture &f)
{
    // The local shared_ptr ends with this function. The returned raw pointer stays valid only as
    // long as the store made here keeps its own copy.
    auto engines = std::make_shared<FakeEngines>();
    f.makeJobStore(engines);
    return engines.get();
}

// Adds a cloud engine with id "wolke" to the saved engines. Jobs whose engine is "wolke" then run
// outside the local lane, as remoteJobsRunBesideTheLocalOne checks.
void seedCloudEngine()
{
    Engine cloud;
    cloud.id = QStringLiteral("wolke");
    cloud.name = QStringLiteral("Wolke");
    cloud.kind = EngineKind::cloud;
    cloud.baseURL = QStringLiteral("http://127.0.0.1:9");
    QList<Engine> engines = Settings::engines();
    engines.append(cloud);
    Settings::saveEngines(engines);
}

// Dereferences findJob without a check, so it is only called with ids still in the store.
Job::State stateOf(JobStore &store, const QUuid &id) { return store.findJob(id)->state; }

} // namespace

class TestRunner : public QObject {
    Q_OBJECT

private slots:
    // Queued as image, music, speech. Once the image job ends, speech runs before music, and music
    // runs last.
    void speechOvertakesEarlierJobs()
    {
        JobFixture f;
        const QUuid image = f.store->enqueue(f.job(Job::Kind::image), VersionOrigin{});
        const QUuid music = f.store->enqueue(f.job(Job::Kind::music, QStringLiteral("music-generate")), VersionOrigin{});
        const QUuid speech = f.store->enqueue(f.job(Job::Kind::speech, QStringLiteral("speech-generate")), VersionOrigin{});
        // enqueue marks the first local job running at once. The start itself is only recorded in
        // f.started after the event loop turns.
        QCOMPARE(stateOf(*f.store, image), Job::State::running(0, 4));
        QCOMPARE(stateOf(*f.store, music), Job::State::queued());
        QVERIFY(f.store->isWorking());
        JobFixture::turn();
        QCOMPARE(f.started.size(), 1);
        QCOMPARE(f.started.at(0).job.id, image);
        // A local job writes to its staging URL, not to its final output URL.
        QCOMPARE(f.started.at(0).output, JobStore::stagingURL(*f.store->findJob(image)));

        f.store->finishJob(image, JobOutcome::failure(QStringLiteral("x")), true);
        // The freed lane takes speech, although music was queued before it.
        QCOMPARE(stateOf(*f.store, speech), Job::State::running(0, 0));
        QCOMPARE(stateOf(*f.store, music), Job::State::queued());
        f.store->finishJob(speech, JobOutcome::failure(QStringLiteral("x")), true);
        QCOMPARE(stateOf(*f.store, music), Job::State::running(0, 0));
        // lastKind follows the kind of the job the lane started last.
        QCOMPARE(f.store->lastKind(), Job::Kind::music);
    }

    void workingFlagIsAnnounced()
    {
        JobFixture f;
        QList<bool> seen;  // the flag as each announcement finds it
        QObject::connect(f.store.get(), &JobStore::isWorkingChanged, [&] { seen.append(f.store->isWorking()); });
        const QUuid first = f.store->enqueue(f.job(Job::Kind::image), VersionOrigin{});
        const QUuid second = f.store->enqueue(f.job(Job::Kind::image), VersionOrigin{});
        // The second enqueue finds the flag already set and announces nothing.
        QCOMPARE(seen, QList<bool>{true});
        // The lane frees and takes the next job at once: both changes are told.
        f.store->finishJob(first, JobOutcome::failure(QStringLiteral("x")), true);
        QCOMPARE(seen, (QList<bool>{true, false, true}));
        f.store->finishJob(second, JobOutcome::failure(QStringLiteral("x")), true);
        QCOMPARE(seen, (QList<bool>{true, false, true, false}));
        // A remote job's end frees no lane and tells nothing.
        f.store->finishJob(second, JobOutcome::failure(QStringLiteral("x")), false);
        QCOMPARE(seen.size(), 4);
    }

    void remoteJobsRunBesideTheLocalOne()
    {
        JobFixture f;
        seedCloudEngine();
        Job remote = f.job();
        remote.engine = QStringLiteral("wolke");
        const QUuid r1 = f.store->enqueue(remote, VersionOrigin{});
        // A fresh id makes the second enqueue a distinct remote job and not the same job again.
        remote.id = QUuid::createUuid();
        const QUuid r2 = f.store->enqueue(remote, VersionOrigin{});
        Job cloudMusic = f.job(Job::Kind::music, QStringLiteral("music-generate"));
        cloudMusic.engine = QStringLiteral("wolke");  // music never goes to a service
        Job unknown = f.job();
        unknown.engine = QStringLiteral("gibt-es-nicht");
        const QUuid local = f.store->enqueue(unknown, VersionOrigin{});
        const QUuid music = f.store->enqueue(cloudMusic, VersionOrigin{});
        // Both remote jobs run together, and the lane still starts the job whose engine is unknown
        // as a local one.
        QCOMPARE(stateOf(*f.store, r1), Job::State::running(0, 0));
        QCOMPARE(stateOf(*f.store, r2), Job::State::running(0, 0));
        QCOMPARE(stateOf(*f.store, local), Job::State::running(0, 4));
        QCOMPARE(f.store->localJobID(), local);
        // Music on "wolke" still waits for the local lane, which the unknown-engine job holds.
        QCOMPARE(stateOf(*f.store, music), Job::State::queued());
        QVERIFY(f.store->findJob(r1)->startedAt);
        f.store->finishJob(local, JobOutcome::failure(QStringLiteral("x")), true);
        // Once the local job ends, the lane takes the music job.
        QCOMPARE(stateOf(*f.store, music), Job::State::running(0, 0));
    }

    // The log line of the call that waits for a job reads "computing" from the job's start on,
    // like the order page; a second job queued behind leaves its own line waiting until its turn.
    void waitingCallComputesWhenItsJobStarts()
    {
        // Two log entries; each job below is tied to one through requestEntry.
        JobFixture f;
        const QUuid first = f.log().logRequest(QStringLiteral("Notizen"), QStringLiteral("Bild"), QString(), 0);
        const QUuid second = f.log().logRequest(QStringLiteral("Notizen"), QStringLiteral("Bild"), QString(), 0);
        auto startedAt = [&f](const QUuid &id) {
            for (const LogEntry &e : f.log().log())
                if (e.id == id)
                    return e.startedAt;
            return std::optional<QDateTime>();
        };
        Job a = f.job();
        a.requestEntry = first;
        Job b = f.job();
        b.requestEntry = second;
        f.store->enqueue(a, VersionOrigin{});
        f.store->enqueue(b, VersionOrigin{});
        // QTRY_COMPARE turns the event loop until the first job has started.
        QTRY_COMPARE(f.started.size(), 1);
        // The waiting entry gets the job's start time from the fixture clock.
        QCOMPARE(startedAt(first), std::optional<QDateTime>(f.clock->now()));
        QCOMPARE(startedAt(second), std::nullopt);
    }

    // A StoreFixture store, on which this image job fails with the message below instead of
    // starting.
    void standInBodyFailsLocalJobs()
    {
        StoreFixture f;
        Job job;
        job.kind = Job::Kind::image;
        const QUuid id = f.store->enqueue(job, VersionOrigin{});
        JobFixture::turn();
        // The failure leaves the lane free, so the store is no longer working.
        QCOMPARE(stateOf(*f.store, id), Job::State::failed(QStringLiteral("Lokale Engines sind noch nicht verfügbar.")));
        QVERIFY(!f.store->isWorking());
    }

    void idleUnload_data()
    {
        QTest::addColumn<qint64>("minutes");  // -1: setting missing (10)
        QTest::addColumn<bool>("armed");
        QTest::newRow("never") << qint64(0) << false;
        QTest::newRow("below one") << qint64(-5) << false;
        QTest::newRow("ten") << qint64(10) << true;
        QTest::newRow("missing") << qint64(-1) << true;
    }
    void idleUnload()
    {
        QFETCH(qint64, minutes);
        QFETCH(bool, armed);
        JobFixture f;
        // The "missing" row leaves the setting unset, which is expected to arm the timer like ten
        // minutes.
        if (minutes != -1)
            UserDefaults::set(QStringLiteral("model.idleUnloadMinutes"), QVariant::fromValue(minutes));
        FakeEngines *engines = installFakes(f);
        // With the model loaded and nothing queued, processQueue decides whether to arm the model
        // idle timer.
        f.store->setModelLoaded(true);
        f.store->processQueue();
        QCOMPARE(f.store->hasModelIdleTimer(), armed);
        // 599 then 1 more on the fake clock: the image stop comes exactly at 600, ten minutes
        // counted in seconds, and not a tick earlier.
        f.clock->advance(599);
        QCOMPARE(engines->imageStops, 0);
        f.clock->advance(1);
        QCOMPARE(engines->imageStops, armed ? 1 : 0);
        // A fired timer unloads the model. Rows that arm no timer keep it loaded.
        QCOMPARE(f.store->isModelLoaded(), !armed);
    }

    void queueingCancelsIdleTimers()
    {
        JobFixture f;
        FakeEngines *engines = installFakes(f);
        engines->audioRunning = true;
        f.store->setModelLoaded(true);
        // The store learns that the audio service runs, so processQueue arms the audio idle timer
        // as well.
        f.store->refreshAudioRunning();
        f.store->processQueue();
        QVERIFY(f.store->hasModelIdleTimer());
        QVERIFY(f.store->hasAudioIdleTimer());
        f.clock->advance(300);
        // Queueing while idle disarms both timers, so the 600 that follow stop nothing.
        const QUuid id = f.store->enqueue(f.job(Job::Kind::speech), VersionOrigin{});
        QVERIFY(!f.store->hasModelIdleTimer());
        QVERIFY(!f.store->hasAudioIdleTimer());
        f.clock->advance(600);
        QCOMPARE(engines->imageStops, 0);
        QCOMPARE(engines->audioStops, 0);

        // Idle again: the audio timer stops the audio service and ACE-Step.
        f.store->finishJob(id, JobOutcome::failure(QStringLiteral("x")), true);
        QVERIFY(f.store->hasAudioIdleTimer());
        f.clock->advance(600);
        QCOMPARE(engines->audioStops, 1);
        QCOMPARE(engines->musicStops, 1);
        QVERIFY(!f.store->isAudioRunning());
    }

    void engineSwitches()
    {
        JobFixture f;
        FakeEngines *engines = installFakes(f);
        f.store->setModelLoaded(true);
        // A music job while the image model is loaded stops the image engine once and marks the
        // model unloaded.
        const QUuid m1 = f.store->enqueue(f.job(Job::Kind::music), VersionOrigin{});
        JobFixture::turn();
        QCOMPARE(engines->imageStops, 1);
        QVERIFY(!f.store->isModelLoaded());
        f.store->finishJob(m1, JobOutcome::failure(QStringLiteral("x")), true);
        const QUuid m2 = f.store->enqueue(f.job(Job::Kind::music), VersionOrigin{});
        // A second music job finds nothing loaded and stops nothing.
        JobFixture::turn();
        QCOMPARE(engines->imageStops, 1);
        f.store->finishJob(m2, JobOutcome::failure(QStringLiteral("x")), true);
        const QUuid i1 = f.store->enqueue(f.job(Job::Kind::image), VersionOrigin{});
        JobFixture::turn();
        // The image job after music unloads "music".
        QCOMPARE(engines->unloads, QStringList{QStringLiteral("music")});
        f.store->finishJob(i1, JobOutcome::failure(QStringLiteral("x")), true);
        const QUuid s1 = f.store->enqueue(f.job(Job::Kind::speech), VersionOrigin{});
        JobFixture::turn();
        f.store->finishJob(s1, JobOutcome::failure(QStringLiteral("x")), true);
        f.store->enqueue(f.job(Job::Kind::image), VersionOrigin{});
        JobFixture::turn();
        QCOMPARE(engines->unloads.size(), 1);  // an image after speech unloads nothing
        // Five jobs were enqueued and the lane started every one of them.
        QCOMPARE(f.started.size(), 5);
    }

    // The audio service stays while the local lane runs speech, also when a
    // remote job is listed (and running) before it.
    void stopAudioLooksAtTheLocalJob()
    {
        JobFixture f;
        seedCloudEngine();
        FakeEngines *engines = installFakes(f);
        Job remote = f.job();
        remote.engine = QStringLiteral("wolke");
        f.store->enqueue(remote, VersionOrigin{});
        const QUuid speech = f.store->enqueue(f.job(Job::Kind::speech), VersionOrigin{});
        // runningJob gives the remote job, the first listed. stopAudio must still see that the
        // local lane runs speech.
        QCOMPARE(f.store->runningJob()->id, remote.id);
        f.store->stopAudio();
        QCOMPARE(engines->audioStops, 0);
        f.store->finishJob(speech, JobOutcome::failure(QStringLiteral("x")), true);
        f.store->enqueue(f.job(Job::Kind::image), VersionOrigin{});
        // With speech done and an image job on the lane, the audio service is reported running.
        // Refreshing lets stopAudio stop it.
        engines->audioRunning = true;
        f.store->refreshAudioRunning();
        QVERIFY(f.store->isAudioRunning());
        f.store->stopAudio();
        QCOMPARE(engines->audioStops, 1);
        QVERIFY(!f.store->isAudioRunning());
    }

    void completionOfLocalImage()
    {
        JobFixture f;
        const QUuid first = f.store->enqueue(f.job(), VersionOrigin{});
        const QUuid second = f.store->enqueue(f.job(), VersionOrigin{});
        const QUrl output = JobStore::outputURL(*f.store->findJob(first));
        JobFixture::writeImage(output.toLocalFile(), Qt::green);
        // A local success finishes the first job and hands the lane to the second.
        f.store->finishJob(first, JobOutcome::success(output), true);
        const Job done = *f.store->findJob(first);
        QCOMPARE(done.state, Job::State::finished());
        QCOMPARE(done.fileURL, output);
        QCOMPARE(done.finishedAt, f.clock->now());
        QCOMPARE(f.store->lastImage().pixelColor(0, 0), QColor(Qt::green));
        // A local image success leaves the model marked loaded.
        QVERIFY(f.store->isModelLoaded());
        QCOMPARE(stateOf(*f.store, second), Job::State::running(0, 4));
        // The job file is written asynchronously, so its size is checked only after the writes
        // have landed.
        waitForJobWrites(*f.store);
        QVERIFY(QFile(JobStore::jobsFilePath()).size() > 0);
    }

    void completionOfRemoteImageAndSpeech()
    {
        JobFixture f;
        f.store->setWorking(true);  // keeps the lane from starting anything
        Job image = f.job();
        image.state = Job::State::running(0, 0);
        Job speech = f.job(Job::Kind::speech);
        speech.state = Job::State::running(0, 0);
        // Both jobs are put in as running with no lane start, as jobs on a service would be.
        f.store->setJobs({image, speech});
        const QString file = f.env.root() + QStringLiteral("/r.png");
        JobFixture::writeImage(file, Qt::blue);
        f.store->finishJob(image.id, JobOutcome::success(QUrl::fromLocalFile(file)), false);
        QCOMPARE(f.store->lastImage().pixelColor(0, 0), QColor(Qt::blue));
        // A remote image neither loads the model nor changes the working flag.
        QVERIFY(!f.store->isModelLoaded());
        QVERIFY(f.store->isWorking());
        // The duration set before completion is still on the job after it finishes.
        f.store->setAudioSeconds(speech.id, 2.5);
        f.store->finishJob(speech.id, JobOutcome::success(QUrl::fromLocalFile(f.env.root() + QStringLiteral("/s.wav"))), false);
        QCOMPARE(f.store->findJob(speech.id)->audioSeconds, 2.5);
        // A speech completion leaves lastImage at the blue remote image.
        QCOMPARE(f.store->lastImage().pixelColor(0, 0), QColor(Qt::blue));
    }

    void failedJobAndUnknownID()
    {
        JobFixture f;
        const QUuid a = f.store->enqueue(f.job(), VersionOrigin{});
        const QUuid b = f.store->enqueue(f.job(), VersionOrigin{});
        // Ending an unknown id as local still frees the lane, so b starts even though a never
        // finished.
        f.store->finishJob(QUuid::createUuid(), JobOutcome::failure(QStringLiteral("x")), true);
        QVERIFY(f.store->isWorking());  // the next job, b, started at once
        QCOMPARE(stateOf(*f.store, b), Job::State::running(0, 4));
        // A failure reported as remote stores its message on the job, sets finishedAt and leaves
        // no file. It sets no error message on the store, which failedRegeneration shows is used
        // for failed regenerations.
        f.store->finishJob(a, JobOutcome::failure(QStringLiteral("Die Engine antwortet nicht.")), false);
        const Job failed = *f.store->findJob(a);
        QCOMPARE(failed.state, Job::State::failed(QStringLiteral("Die Engine antwortet nicht.")));
        QVERIFY(failed.finishedAt);
        QVERIFY(!failed.fileURL);
        QVERIFY(!f.store->errorMessage());
    }

    // Version 3 regenerated as version 5: version 5 takes its place; a folder
    // "Version 51" beside it is never taken for "Version 5".
    void replacement()
    {
        JobFixture f;
        QSignalSpy shown(f.store.get(), &JobStore::versionShown);
        // Versions 1 to 4 of one order. Version 3 is based on the order's first job, and version 4
        // on version 3.
        const QUuid order = f.store->enqueue(f.job(), VersionOrigin{});
        VersionOrigin join;
        join.family = order;
        const QUuid v2 = f.store->enqueue(f.job(), join);
        join.basedOn = order;
        const QUuid v3 = f.store->enqueue(f.job(), join);
        join.basedOn = v3;
        const QUuid v4 = f.store->enqueue(f.job(), join);
        for (const QUuid &id : {order, v2, v3, v4}) {
            const QUrl out = JobStore::outputURL(*f.store->findJob(id));
            JobFixture::writeImage(out.toLocalFile());
            f.store->finishJob(id, JobOutcome::success(out), true);
        }
        VersionOrigin again;
        again.family = order;
        again.basedOn = v3;
        again.regenerated = true;
        again.replaces = v3;
        // Until it finishes, the regeneration is numbered as the next version, 5, with its own
        // folder.
        const QUuid v5 = f.store->enqueue(f.job(), again);
        Job five = *f.store->findJob(v5);
        QCOMPARE(five.version, qint64(5));
        const QString folder5 = *JobStore::versionFolder(five);
        const QString orderFolder = QFileInfo(folder5).absolutePath();
        // A reference in "Version 51". Its path starts with folder5's path, yet it must not be
        // moved along with version 5.
        const QString beside = orderFolder + QStringLiteral("/Version 51/Vorlage 1.png");
        JobFixture::writeFile(beside);
        JobFixture::writeFile(folder5 + QStringLiteral("/Vorlage 1.png"));
        f.store->updateJob(v5, [&](Job &job) {
            job.references = QStringList{folder5 + QStringLiteral("/Vorlage 1.png"), beside};
        });
        const QUrl out5 = JobStore::outputURL(five);
        JobFixture::writeImage(out5.toLocalFile(), Qt::yellow);
        // On success, version 5 takes version 3's place. Its file and its references inside
        // folder5 move to "Version 3", and folder5 goes.
        f.store->finishJob(v5, JobOutcome::success(out5), true);

        QVERIFY(!f.store->findJob(v3));
        const Job replaced = *f.store->findJob(v5);
        QCOMPARE(replaced.version, qint64(3));
        QCOMPARE(replaced.basedOn, order);  // what version 3's was
        QVERIFY(!replaced.replaces);
        const QString folder3 = orderFolder + QStringLiteral("/Version 3");
        QCOMPARE(replaced.fileURL, QUrl::fromLocalFile(folder3 + QStringLiteral("/Version 3.png")));
        QVERIFY(QFileInfo::exists(folder3 + QStringLiteral("/Version 3.png")));
        QVERIFY(!QFileInfo::exists(folder5));
        QCOMPARE(*replaced.references, (QStringList{folder3 + QStringLiteral("/Vorlage 1.png"), beside}));
        QVERIFY(QFileInfo::exists(beside));
        // Jobs based on the replaced version now point to its replacement.
        QCOMPARE(f.store->findJob(v4)->basedOn, v5);
        QCOMPARE(f.store->lastImage().pixelColor(0, 0), QColor(Qt::yellow));
        // versionShown fires once, with the order id and the job that replaced version 3.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).value<QUuid>(), order);
        QCOMPARE(shown.at(0).at(1).value<QUuid>(), v5);
    }

    void failedRegeneration_data()
    {
        QTest::addColumn<bool>("oldDeleted");
        QTest::addColumn<QString>("message");
        // While version 3 still exists, the message names it. Once it is deleted, the message is
        // generic.
        QTest::newRow("old version there") << false << QStringLiteral("Neu generieren von Version 3 gescheitert: boom");
        QTest::newRow("old version deleted") << true << QStringLiteral("Neu generieren gescheitert: boom");
    }
    void failedRegeneration()
    {
        QFETCH(bool, oldDeleted);
        QFETCH(QString, message);
        JobFixture f;
        const QUuid order = f.store->enqueue(f.job(), VersionOrigin{});
        VersionOrigin join;
        join.family = order;
        const QUuid v2 = f.store->enqueue(f.job(), join);
        const QUuid v3 = f.store->enqueue(f.job(), join);
        // Failures give versions 1 to 3 without result files, so only version 3's job matters
        // here.
        for (const QUuid &id : {order, v2, v3})
            f.store->finishJob(id, JobOutcome::failure(QStringLiteral("x")), true);
        // The join still has only `family` set, so v4 replaces v3 without the regenerated flag.
        join.replaces = v3;
        const QUuid v4 = f.store->enqueue(f.job(), join);
        const QString folder4 = *JobStore::versionFolder(*f.store->findJob(v4));
        JobFixture::writeFile(folder4 + QStringLiteral("/Version 4.png"));
        if (oldDeleted)
            f.store->removeJobs({v3});
        // A failed regeneration sets the store's error message and removes the new job entirely.
        f.store->finishJob(v4, JobOutcome::failure(QStringLiteral("boom")), true);
        QCOMPARE(f.store->errorMessage(), message);
        QVERIFY(!f.store->findJob(v4));
        waitForJobWrites(*f.store);  // its folder goes once the job file without it is written
        QVERIFY(!QFileInfo::exists(folder4));
        QCOMPARE(bool(f.store->findJob(v3)), !oldDeleted);
    }

    void noReplacementWhenOldIsGoneOrOpen_data()
    {
        QTest::addColumn<bool>("oldRunning");
        QTest::newRow("deleted") << false;
        QTest::newRow("running") << true;
    }
    void noReplacementWhenOldIsGoneOrOpen()
    {
        QFETCH(bool, oldRunning);
        JobFixture f;
        const QUuid order = f.store->enqueue(f.job(), VersionOrigin{});
        VersionOrigin join;
        join.family = order;
        // The new job replaces the first version, which is then deleted or left running on the
        // local lane.
        join.replaces = order;
        const QUuid v2 = f.store->enqueue(f.job(), join);
        if (!oldRunning) {
            f.store->finishJob(order, JobOutcome::failure(QStringLiteral("x")), true);
            f.store->removeJobs({order});
        }
        // Finishing as remote keeps the lane as it is. In the running row the old job stays open.
        f.store->finishJob(v2, JobOutcome::success(JobStore::outputURL(*f.store->findJob(v2))), false);
        const Job job = *f.store->findJob(v2);
        // With nothing to replace, the job keeps its own version number and its replaces field is
        // cleared.
        QCOMPARE(job.version, qint64(2));
        QVERIFY(!job.replaces);
        QCOMPARE(job.state, Job::State::finished());
    }

    void replacingTheFirstVersion()
    {
        JobFixture f;
        QSignalSpy shown(f.store.get(), &JobStore::versionShown);
        const QUuid order = f.store->enqueue(f.job(), VersionOrigin{});
        f.store->finishJob(order, JobOutcome::success(JobStore::outputURL(*f.store->findJob(order))), true);
        VersionOrigin again;
        again.family = order;
        again.replaces = order;
        const QUuid v2 = f.store->enqueue(f.job(), again);
        f.store->finishJob(v2, JobOutcome::success(JobStore::outputURL(*f.store->findJob(v2))), true);
        // A replacement of the first version takes number 1. versionShown fires once, with the
        // order id.
        QCOMPARE(f.store->findJob(v2)->version, qint64(1));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).value<QUuid>(), order);
    }

    void progressReports()
    {
        JobFixture f;
        const QUuid id = f.store->enqueue(f.job(), VersionOrigin{});
        // Progress moves the state to running(2, 4) and marks the model loaded.
        f.store->updateProgress(id, 2, 4);
        QCOMPARE(stateOf(*f.store, id), Job::State::running(2, 4));
        QVERIFY(f.store->isModelLoaded());
        f.store->finishJob(id, JobOutcome::failure(QStringLiteral("x")), true);
        // Progress arriving after the job ended leaves its failed state unchanged.
        f.store->updateProgress(id, 4, 4);
        QCOMPARE(stateOf(*f.store, id), Job::State::failed(QStringLiteral("x")));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestRunner)
} // namespace tst_runner
#include "tst_runner.moc"
