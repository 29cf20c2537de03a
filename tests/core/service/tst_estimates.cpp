// Time estimates, ticket status and the window's image submission.
#include "JobFixture.h"
#include "core/service/JobDraft.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"

#include "core/config/Role.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_estimates {

namespace {

// Holds whatever slot a waiting coroutine gets; it is shared through a shared_ptr so the test can
// read the outcome after the coroutine has been suspended and resumed.
struct Probe {
    std::optional<TextSlot> outcome;
};

// Asks the text slots for a slot, with 100 as the first argument and an optional ticket, and
// stores the answer in the probe; callers do not keep the returned task, so the probe is the only
// way to see what came back.
QCoro::Task<> waitForSlot(TextSlots *textSlots, std::shared_ptr<Probe> probe, std::optional<QUuid> ticket)
{
    probe->outcome = co_await textSlots->acquireTextSlot(100, std::nullopt, std::nullopt, std::nullopt, ticket);
}

} // namespace

class TestEstimates : public QObject {
    Q_OBJECT

    // A finished job of the kind that took `seconds`.
    static Job sample(JobFixture &f, std::optional<Job::Kind> kind, double seconds,
                      std::optional<double> requested = std::nullopt)
    {
        // The job's duration is the gap between startedAt and finishedAt on the fixture clock, so
        // for example 2.5 seconds puts finishedAt 2500 ms after startedAt.
        Job job;
        job.kind = kind;
        // Music estimates use this as the divisor, so samples of that kind pass the requested
        // length as well.
        job.requestedSeconds = requested;
        job.state = Job::State::finished();
        job.startedAt = f.clock->now();
        job.finishedAt = f.clock->now().addMSecs(qint64(seconds * 1000));
        return job;
    }

    // A bare query job with no state or times, used only as the argument to the estimate methods.
    static Job of(std::optional<Job::Kind> kind, std::optional<double> requested = std::nullopt)
    {
        Job job;
        job.kind = kind;
        job.requestedSeconds = requested;
        return job;
    }

private slots:
    // Samples are medians taken at index count/2 of the sorted list: {4, 8, 6, 20} sorts to 4, 6,
    // 8, 20 and index 2 gives 8, the upper of the two middle values; {3, 1, 2} sorts to 1, 2, 3
    // and index 1 gives 2; no samples gives 10.
    void typicalSeconds_data()
    {
        QTest::addColumn<QList<double>>("imageSamples");
        QTest::addColumn<double>("image");
        QTest::newRow("no sample") << QList<double>{} << 10.0;
        QTest::newRow("upper middle") << QList<double>{4, 8, 6, 20} << 8.0;
        QTest::newRow("odd count") << QList<double>{3, 1, 2} << 2.0;
    }
    void typicalSeconds()
    {
        QFETCH(QList<double>, imageSamples);
        QFETCH(double, image);
        JobFixture f;
        QList<Job> jobs;
        // All samples have no kind, so they must count as image jobs for the first two comparisons
        // to hold.
        for (double s : imageSamples)
            jobs.append(sample(f, std::nullopt, s));  // no kind: an image
        f.store->setJobs(jobs);
        QCOMPARE(f.store->typicalSeconds(of(Job::Kind::image)), image);
        QCOMPARE(f.store->typicalSeconds(of(std::nullopt)), image);
        // No speech or music samples exist here, so these are the fixed defaults: 6 for speech, 90
        // for music without a requested length, and 45 for music with 30 requested seconds,
        // whatever image samples are present.
        QCOMPARE(f.store->typicalSeconds(of(Job::Kind::speech)), 6.0);
        QCOMPARE(f.store->typicalSeconds(of(Job::Kind::music, 30)), 45.0);
        QCOMPARE(f.store->typicalSeconds(of(Job::Kind::music)), 90.0);
    }

    void onlyTheLastTwentyCount()
    {
        JobFixture f;
        QList<Job> jobs;
        // Five slow jobs come first and twenty fast ones after them, so only the newest twenty
        // samples should decide the estimate.
        for (int i = 0; i < 5; ++i)
            jobs.append(sample(f, Job::Kind::speech, 100));
        for (int i = 0; i < 20; ++i)
            jobs.append(sample(f, Job::Kind::speech, 2));
        // A failed job is appended last with a long time; it ends up later than every finished
        // sample but must not count.
        Job failed = sample(f, Job::Kind::speech, 500);
        failed.state = Job::State::failed(QStringLiteral("x"));
        jobs.append(failed);
        f.store->setJobs(jobs);
        QCOMPARE(f.store->typicalSeconds(of(Job::Kind::speech)), 2.0);
    }

    void musicPerRequestedSecond()
    {
        JobFixture f;
        // 120 seconds for 60 requested seconds is 2 seconds per requested second, so a request of
        // 30 seconds gives 60.
        f.store->setJobs({sample(f, Job::Kind::music, 120, 60)});
        QCOMPARE(f.store->typicalSeconds(of(Job::Kind::music, 30)), 60.0);
        // A sample and a request below one second: the 10-second sample with 0.5 requested must
        // give 5 for a 0.5-second request.
        f.store->setJobs({sample(f, Job::Kind::music, 10, 0.5)});
        QCOMPARE(f.store->typicalSeconds(of(Job::Kind::music, 0.5)), 5.0);
    }

    // With one 40-second image sample the typical time is 40. The expected values fit 40 × (1 −
    // step/total) when progress is known (5 of 20 gives 30), 40 minus the elapsed time when it is
    // not (15 s gives 25), and never less than 1 (last step, or 50 s elapsed).
    void remainingSeconds_data()
    {
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("startedAgo");  // -1: never started
        QTest::addColumn<double>("left");
        QTest::newRow("step 5 of 20") << qint64(5) << qint64(20) << 10.0 << 30.0;
        QTest::newRow("last step") << qint64(20) << qint64(20) << 10.0 << 1.0;
        QTest::newRow("no progress, long ago") << qint64(0) << qint64(0) << 50.0 << 1.0;
        QTest::newRow("no progress, 15 s ago") << qint64(0) << qint64(0) << 15.0 << 25.0;
        QTest::newRow("never started") << qint64(0) << qint64(0) << -1.0 << 40.0;
    }
    void remainingSeconds()
    {
        QFETCH(qint64, step);
        QFETCH(qint64, total);
        QFETCH(double, startedAgo);
        QFETCH(double, left);
        JobFixture f;
        f.store->setJobs({sample(f, Job::Kind::image, 40)});
        Job job = of(Job::Kind::image);
        // A negative startedAgo leaves the job in its default state with no start time, so the
        // full typical time of 40 is expected.
        if (startedAgo >= 0) {
            job.state = Job::State::running(step, total);
            job.startedAt = f.clock->now().addMSecs(qint64(-startedAgo * 1000));
        }
        QCOMPARE(f.store->remainingSeconds(job), left);
    }

    void typicalTextSeconds()
    {
        JobFixture f;
        QVERIFY(!f.store->typicalTextSeconds());
        // Text requests are timed from the log: this one waits 1 second before it is marked
        // started and then works 6 seconds.
        const QUuid worked = f.log().logRequest(QStringLiteral("a"), QStringLiteral("Text generieren"), {}, 0);
        f.clock->advance(1);
        f.log().markRequestStarted(worked);
        f.clock->advance(6);
        f.log().finishRequest(worked, 200);
        QCOMPARE(f.store->typicalTextSeconds(), 6.0);  // work time, without the wait
        // A request that ends with status 500 must not count, even though it took 100 seconds.
        const QUuid refused = f.log().logRequest(QStringLiteral("a"), QStringLiteral("Text generieren"), {}, 0);
        f.clock->advance(100);
        f.log().finishRequest(refused, 500);
        for (int i = 0; i < 2; ++i) {
            // Requests of this second action count too; they are never marked started, so their 9
            // seconds run from logging to finishing.
            const QUuid plain = f.log().logRequest(QStringLiteral("a"), QStringLiteral("Bild erkennen"), {}, 0);
            f.clock->advance(9);
            f.log().finishRequest(plain, 200);
        }
        QCOMPARE(f.store->typicalTextSeconds(), 9.0);  // 6, 9, 9: index 1
    }

    void ticketOfARunningJob()
    {
        // Both jobs share the ticket; the first one enqueued gets the progress update, so it is
        // the running one.
        JobFixture f;
        const QUuid ticket = QUuid::createUuid();
        QVERIFY(!f.store->ticketJobs(ticket));
        const QUuid running = f.store->enqueue(f.job(), VersionOrigin{}, ticket);
        f.store->enqueue(f.job(), VersionOrigin{}, ticket);
        f.store->updateProgress(running, 3, 8);
        JobStore::TicketStatus expected;
        expected.running = true;
        expected.step = 3;
        expected.of = 8;
        // With no samples the image typical time is 10: the running job has 10 × (1 − 3/8) = 6.25
        // seconds left and the second job on the ticket adds 10, giving 16.25.
        expected.estimate = 10.0 * (1.0 - 3.0 / 8.0) + 10.0;
        QCOMPARE(f.store->ticketJobs(ticket), expected);

        f.store->updateProgress(running, 0, 0);  // no progress known: step and of absent
        QVERIFY(!f.store->ticketJobs(ticket)->step);
        QVERIFY(!f.store->ticketJobs(ticket)->of);
    }

    void ticketOfQueuedJobs()
    {
        JobFixture f;
        // These two jobs have no ticket; one runs and one waits, so two jobs are ahead of the
        // ticket's jobs.
        const QUuid other = f.store->enqueue(f.job(), VersionOrigin{});  // another client's, running
        f.store->enqueue(f.job(), VersionOrigin{});                      // queued before ours
        const QUuid ticket = QUuid::createUuid();
        f.store->enqueue(f.job(), VersionOrigin{}, ticket);
        f.store->enqueue(f.job(), VersionOrigin{}, ticket);
        const auto status = f.store->ticketJobs(ticket);
        QVERIFY(status);
        QVERIFY(!status->running);
        QCOMPARE(status->ahead, 2);
        // The estimate is the one queued job ahead plus the ticket's own two jobs at 10 seconds
        // each, plus what the running job still needs.
        QCOMPARE(*status->estimate, 10.0 + 10.0 + 10.0 + f.store->remainingSeconds(*f.store->findJob(other)));
        QVERIFY(!status->step);

        // A speech job that came later still goes first.
        f.store->enqueue(f.job(Job::Kind::speech), VersionOrigin{});
        QCOMPARE(f.store->ticketJobs(ticket)->ahead, 3);

        // All ended: no status.
        for (const QUuid &id : f.store->ticketJobIDs(ticket))
            f.store->cancelJob(id);
        QVERIFY(!f.store->ticketJobs(ticket));
    }

    void ticketWaitingForTextSlot()
    {
        JobFixture f;
        // One finished 6-second text request makes the typical text time 6.
        const QUuid worked = f.log().logRequest(QStringLiteral("a"), QStringLiteral("Text generieren"), {}, 0);
        f.clock->advance(6);
        f.log().finishRequest(worked, 200);
        QList<std::shared_ptr<Probe>> probes;
        // These ticketless waiters take every slot, so the two ticketed waiters after them have to
        // queue.
        for (int i = 0; i < f.textSlots().textConcurrency(); ++i) {
            probes.append(std::make_shared<Probe>());
            waitForSlot(&f.textSlots(), probes.last(), std::nullopt);
        }
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        for (const QUuid &ticket : {first, second}) {
            probes.append(std::make_shared<Probe>());
            waitForSlot(&f.textSlots(), probes.last(), ticket);
        }
        // Runs pending events so every waiting coroutine has made its request before the status is
        // read.
        StoreFixture::settle();
        QCOMPARE(f.textSlots().textConcurrency(), 8);
        const auto status = f.store->ticketJobs(second);
        QVERIFY(status);
        QCOMPARE(status->ahead, 2);
        // The expected numbers depend on 8 slots: three text durations of 6 seconds shared over 8
        // slots is 18/8 = 2.25 seconds.
        QCOMPARE(*status->estimate, 3 * 6.0 / 8);
        // A ticket that never asked for anything has no status.
        QVERIFY(!f.store->ticketJobs(QUuid::createUuid()));
    }

    // With 28 jobs already queued, two more are accepted and three are refused as a whole; zero or
    // a negative count gives an empty list, not a refusal.
    void submitQueueLimit_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("made");  // -1: refused
        QTest::newRow("too many") << qint64(3) << -1;
        QTest::newRow("fits") << qint64(2) << 2;
        QTest::newRow("none") << qint64(0) << 0;
        QTest::newRow("negative") << qint64(-4) << 0;
    }
    void submitQueueLimit()
    {
        QFETCH(qint64, count);
        QFETCH(int, made);
        JobFixture f;
        f.store->setWorking(true);
        QList<Job> queued;
        for (int i = 0; i < 28; ++i)
            queued.append(f.job());
        f.store->setJobs(queued);
        JobDraft draft;
        draft.count = count;
        const auto ids = f.store->submitImage(draft);
        QCOMPARE(ids.has_value(), made >= 0);
        if (ids)
            QCOMPARE(ids->size(), made);
        // A refused submission leaves the queue as it was; max turns the −1 marker into 0.
        QCOMPARE(f.store->queuedCount(), 28 + std::max(made, 0));
    }

    void submitSeeds_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<QList<quint64>>("seeds");
        // Each image takes the next seed after the one before, counting up from the draft's seed.
        QTest::newRow("counting") << quint64(41) << QList<quint64>{41, 42, 43};
        // At the largest quint64 the next seed wraps to 0.
        QTest::newRow("wraps") << std::numeric_limits<quint64>::max()
                               << QList<quint64>{std::numeric_limits<quint64>::max(), 0};
    }
    void submitSeeds()
    {
        QFETCH(quint64, seed);
        QFETCH(QList<quint64>, seeds);
        JobFixture f;
        JobDraft draft;
        draft.seed = seed;
        draft.count = seeds.size();
        const QList<QUuid> ids = *f.store->submitImage(draft);
        QList<quint64> made;
        for (const QUuid &id : ids)
            made.append(*f.store->findJob(id)->seed);
        QCOMPARE(made, seeds);
    }

    void submitMakesImageJobs()
    {
        JobFixture f;
        const QString source = f.env.root() + QStringLiteral("/ref.png");
        JobFixture::writeImage(source);
        JobDraft draft;
        // The idea is trimmed of spaces and newlines, while the prompt below must come back
        // unchanged, with its spaces.
        draft.idea = QStringLiteral("  ein Leuchtturm \n");
        draft.prompt = QStringLiteral("  a lighthouse ");
        draft.count = 2;
        // A role that is not for images is replaced by the default image role, which also supplies
        // the model and engine.
        draft.role = QStringLiteral("text-generate");  // not an image role: the default image role
        draft.references = {QUrl::fromLocalFile(source)};
        const QList<QUuid> ids = *f.store->submitImage(draft);
        QCOMPARE(ids.size(), 2);
        const Job a = *f.store->findJob(ids.at(0));
        const Job b = *f.store->findJob(ids.at(1));
        const Role role = Roles::defaultRole(Occasion::image);
        for (const Job &job : {a, b}) {
            QCOMPARE(job.client, QStringLiteral("Tessro"));
            QCOMPARE(job.kind, Job::Kind::image);
            QCOMPARE(job.format, QStringLiteral("png"));
            QCOMPARE(job.idea, QStringLiteral("ein Leuchtturm"));
            QCOMPARE(job.prompt, QStringLiteral("  a lighthouse "));
            QCOMPARE(job.style, QStringLiteral("Frei"));
            QCOMPARE(job.role, role.name);
            QCOMPARE(job.model, role.model);
            QCOMPARE(job.engine, role.resolvedEngine().id);
            // No seed is set in the draft, so each job gets one that fits in 32 bits.
            QVERIFY(job.seed && *job.seed <= 4294967295ull);
            // The reference image is copied into each job's own version folder under a fixed name,
            // and the copy must exist.
            QCOMPARE(job.references->first(), *JobStore::versionFolder(job) + QStringLiteral("/Vorlage 1.png"));
            QVERIFY(QFileInfo::exists(job.references->first()));
        }
        // The first job of a submission heads the family; the second names it as family and gets
        // the next version, its own order folder and the next number.
        QVERIFY(!a.family);
        QCOMPARE(b.family, a.id);
        QCOMPARE(a.version, qint64(1));
        QCOMPARE(b.version, qint64(2));
        QVERIFY(a.orderFolder != b.orderFolder);
        QCOMPARE(b.number, a.number + 1);

        // An idea that is only blank characters is left absent; the draft's own engine and model
        // override the ones the role would give.
        draft.idea = QStringLiteral(" \n ");
        draft.count = 1;
        draft.engine = QStringLiteral("mein-dienst");
        draft.model = QStringLiteral("mein-modell");
        const Job c = *f.store->findJob(f.store->submitImage(draft)->first());
        QVERIFY(!c.idea);
        QCOMPARE(c.engine, QStringLiteral("mein-dienst"));
        QCOMPARE(c.model, QStringLiteral("mein-modell"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestEstimates)
} // namespace tst_estimates
#include "tst_estimates.moc"
