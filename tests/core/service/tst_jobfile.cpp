/*
 * Checks how the job store reads and writes its JSON job file and how result waiters depend on it.
 * Job::toJson and Job::fromJson are compared key by key against the stored forms of every field
 * and each of the four states. Stores are built over a test data folder with StoreFixture, and
 * makeStore builds a new one so it loads what is on disk. Tests call waitForJobWrites before
 * reading the file back, because saving runs apart from the test. Other tests cover files set
 * aside when they cannot be read or opened, failed writes that are reported until one succeeds,
 * and result() answering only once the file holds the ended job.
 */
#include "CommaLocale.h"
#include "core/service/RequestLog.h"
#include "core/service/JobFileWrites.h"
#include "TestFiles.h"
#include "StoreFixture.h"
#include "core/platform/JsonForms.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>
#include <limits>
#include "TestPrograms.h"

namespace tst_jobfile {

using json = nlohmann::ordered_json;

namespace {

// A UTC time with 250 milliseconds, so the check of receivedAt can show that fractions of a second
// survive encoding (791784306.25).
const QDateTime received(QDate(2026, 2, 3), QTime(4, 5, 6, 250), Qt::UTC);

// Every optional field is set, so encoding must write all keys in their stored order; the seed is
// the largest quint64 and the file URL has spaces, to check full 64-bit range and
// percent-encoding.
Job fullJob()
{
    Job job;
    job.id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    job.number = 7;
    job.prompt = QStringLiteral("Ein Leuchtturm");
    job.width = 1024;
    job.height = 768;
    job.steps = 4;
    job.guidance = 1.1f;
    job.seed = 18446744073709551615ull;
    job.client = QStringLiteral("Tessro");
    job.idea = QStringLiteral("Leuchtturm");
    job.style = QStringLiteral("Frei");
    job.family = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    job.version = 2;
    job.basedOn = job.family;
    job.wish = QStringLiteral("heller");
    job.regenerated = true;
    job.receivedAt = received;
    job.kind = Job::Kind::speech;
    job.language = QStringLiteral("de");
    job.voice = QStringLiteral("anna");
    job.speed = 1.25;
    job.lyrics = QStringLiteral("la la");
    job.requestedSeconds = 30.5;
    job.format = QStringLiteral("wav");
    job.audioSeconds = 12.75;
    job.role = QStringLiteral("speech-generate");
    job.model = QStringLiteral("m");
    job.engine = QStringLiteral("mlx-audio");
    job.references = QStringList{QStringLiteral("/tmp/a b.png")};
    job.orderNumber = 12;
    job.orderFolder = QStringLiteral("2026-02-03 Auftrag 0012");
    job.replaces = job.family;
    job.state = Job::State::failed(QStringLiteral("kaputt"));
    job.startedAt = received.addSecs(1);
    job.finishedAt = received.addSecs(3);
    job.fileURL = QUrl::fromLocalFile(QStringLiteral("/data/2026-02-03 Auftrag 0012/Version 2/Version 2.wav"));
    return job;
}

// Only the keys a reader needs; leaving out client or receivedAt makes the file unreadable. Each
// call makes a new random id, so several of these jobs can sit in one list.
json minimalJobJson(int number, const char *state = R"({"finished":{}})")
{
    json j = json::object();
    j["id"] = JsonForms::uuidText(QUuid::createUuid()).toStdString();
    j["number"] = number;
    j["prompt"] = "p";
    j["width"] = 0;
    j["height"] = 0;
    j["steps"] = 0;
    j["guidance"] = 0;
    j["client"] = "Tessro";
    j["receivedAt"] = 700000000.5;
    j["state"] = json::parse(state);
    return j;
}

} // namespace

class TestJobFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodesInTheStoredForms();
    void statesRoundTrip_data();
    void statesRoundTrip();
    void absentOptionalsAreLeftOutAndNullReadsAsAbsent();
    void nonFiniteNumbersNeverBlockSaving();
    void unreadableFileIsSetAside_data();
    void unreadableFileIsSetAside();
    void filesThatCannotBeOpenedAreSetAside();
    void loadEndsOpenJobsAndSetsCounters();
    void saveWritesEndedJobsOnly();
    void everyWriteHoldsTheWholeList();
    void cancelEndsOnlyQueuedJobs();
    void resultWaitsForTheEndOfAJob();
    void resultComesOnceTheJobFileHoldsTheJob();
    void aFailedWriteIsKnownLoggedOnceAndClearedByTheNext();
    void familyJobsListAnOrdersVersions();
    void durationFollowsTheClock();
    void lastImageComesFromTheNewestFinishedImage();
};

void TestJobFile::encodesInTheStoredForms()
{
    // The file uses an ordered JSON type, so key order is insertion order and the joined list
    // checks the order that toJson writes.
    const json j = fullJob().toJson();
    QStringList keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys << QString::fromStdString(it.key());
    QCOMPARE(keys.join(u','),
             QStringLiteral("id,number,prompt,width,height,steps,guidance,seed,client,idea,style,family,version,"
                            "basedOn,wish,regenerated,receivedAt,kind,language,voice,speed,lyrics,requestedSeconds,"
                            "format,audioSeconds,role,model,engine,references,orderNumber,orderFolder,replaces,state,"
                            "startedAt,finishedAt,fileURL"));
    // Ids are written in upper case, although lower case is accepted on reading.
    QCOMPARE(j["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    QCOMPARE(j["receivedAt"].get<double>(), 791784306.25);
    // guidance is the float 1.1f; writing it as the nearest double would show digits beyond 1.1,
    // and this check rules that out.
    QCOMPARE(j["guidance"].dump(), "1.1");
    {
        // A user's locale with a decimal comma changes nothing.
        CommaLocale comma;
        // The locale check runs only where a comma locale could be set up.
        if (comma.active())
            QCOMPARE(fullJob().toJson()["guidance"].dump(), "1.1");
    }
    // The seed is written as an exact unsigned integer, not rounded through a double.
    QCOMPARE(j["seed"].dump(), "18446744073709551615");
    QCOMPARE(j["kind"], "speech");
    // A state is an object with its case name as the only key; the failed case keeps its message
    // under "_0".
    QCOMPARE(j["state"].dump(), R"({"failed":{"_0":"kaputt"}})");
    QCOMPARE(j["fileURL"], "file:///data/2026-02-03%20Auftrag%200012/Version%202/Version%202.wav");

    QString error;
    const auto back = Job::fromJson(j, &error);
    QVERIFY2(back, qPrintable(error));
    // Decoding and encoding again must give the same JSON, and the file URL and end time must come
    // back to the same values.
    QCOMPARE(back->toJson(), j);
    QCOMPARE(back->fileURL->toLocalFile(), fullJob().fileURL->toLocalFile());
    QCOMPARE(back->finishedAt, fullJob().finishedAt);
}

void TestJobFile::statesRoundTrip_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("form");
    QTest::newRow("queued") << 0 << R"({"queued":{}})";
    QTest::newRow("running") << 1 << R"({"running":{"step":3,"of":8}})";
    QTest::newRow("finished") << 2 << R"({"finished":{}})";
    QTest::newRow("failed") << 3 << R"({"failed":{"_0":"abgebrochen"}})";
}

void TestJobFile::statesRoundTrip()
{
    QFETCH(int, which);
    QFETCH(QString, form);
    // One array of states, in the same order as the data rows, so which picks the state that
    // matches each form.
    const Job::State states[] = {Job::State::queued(), Job::State::running(3, 8), Job::State::finished(),
                                 Job::State::failed(QStringLiteral("abgebrochen"))};
    QCOMPARE(QString::fromStdString(Job::stateToJson(states[which]).dump()), form);
    // Keys that are no case names are ignored on reading.
    json withExtra = json::parse(form.toStdString());
    // An unknown key next to the case name must not make the state ambiguous or unreadable.
    withExtra["extra"] = 1;
    QCOMPARE(Job::stateFromJson(withExtra), states[which]);
}

void TestJobFile::absentOptionalsAreLeftOutAndNullReadsAsAbsent()
{
    Job job;
    job.client = QStringLiteral("App");
    job.state = Job::State::finished();
    const json written = job.toJson();
    // A job with only defaults writes ten keys, the same ones minimalJobJson provides; every
    // absent optional is left out, not written as null.
    QCOMPARE(written.size(), size_t(10));
    for (const char *key : {"seed", "idea", "kind", "regenerated", "fileURL", "finishedAt", "references"})
        QVERIFY2(!written.contains(key), key);

    json read = minimalJobJson(1);
    read["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";  // lower case is read too
    // Explicit nulls read the same as missing keys, and an unknown key is skipped.
    read["seed"] = nullptr;
    read["kind"] = nullptr;
    read["fileURL"] = nullptr;
    read["unknownKey"] = "ignored";
    const auto back = Job::fromJson(read);
    QVERIFY(back);
    QCOMPARE(back->id, QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")));
    QVERIFY(!back->seed && !back->kind && !back->fileURL);
    // A job with no kind counts as an image.
    QCOMPARE(back->effectiveKind(), Job::Kind::image);
}

void TestJobFile::nonFiniteNumbersNeverBlockSaving()
{
    StoreFixture f;
    Job job = fullJob();
    // Non-finite numbers cannot be written as JSON: the test expects NaN guidance to be stored as
    // 0 and infinite or NaN optionals to be left out, while the finite requestedSeconds stays.
    job.guidance = std::numeric_limits<float>::quiet_NaN();
    job.speed = std::numeric_limits<double>::infinity();
    job.audioSeconds = std::numeric_limits<double>::quiet_NaN();
    f.store->setJobs({job});
    f.store->saveJobs();
    waitForJobWrites(*f.store);
    QVERIFY(!f.store->errorMessage());

    const auto doc = JsonForms::parse(readFile(JobStore::jobsFilePath()));
    QVERIFY(doc && doc->size() == 1);
    QVERIFY(!(*doc)[0].contains("speed"));
    QVERIFY(!(*doc)[0].contains("audioSeconds"));
    QCOMPARE((*doc)[0]["guidance"].get<double>(), 0.0);
    QCOMPARE((*doc)[0]["requestedSeconds"].get<double>(), 30.5);

    // Reloading the saved file must give back the job without an error, so the written form is
    // readable again.
    f.makeStore();
    QCOMPARE(f.store->jobs().size(), 1);
    QVERIFY(!f.store->errorMessage());
}

void TestJobFile::unreadableFileIsSetAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // The bad job comes second, after a valid one, so one bad entry has to reject the whole list.
    auto without = [](const char *key) {
        json j = minimalJobJson(1);
        j.erase(key);
        return QByteArray::fromStdString(json::array({minimalJobJson(2), j}).dump());
    };
    auto with = [](const char *key, json value) {
        json j = minimalJobJson(1);
        j[key] = value;
        return QByteArray::fromStdString(json::array({j}).dump());
    };
    QTest::newRow("not json") << QByteArray("[{");
    QTest::newRow("not a list") << QByteArray("{}");
    QTest::newRow("client missing") << without("client");
    QTest::newRow("receivedAt missing") << without("receivedAt");
    QTest::newRow("unknown kind") << with("kind", "video");
    QTest::newRow("two state cases") << with("state", json::parse(R"({"queued":{},"finished":{}})"));
    QTest::newRow("running without of") << with("state", json::parse(R"({"running":{"step":1}})"));
    QTest::newRow("failed without _0") << with("state", json::parse(R"({"failed":{}})"));
    QTest::newRow("wrong type") << with("number", "seven");
    // An empty string is not accepted as a file URL.
    QTest::newRow("bad url") << with("fileURL", "");
}

void TestJobFile::unreadableFileIsSetAside()
{
    QFETCH(QByteArray, content);
    // Each row puts a file that cannot be read in place before the store loads it.
    StoreFixture f(false);
    writeFile(JobStore::jobsFilePath(), content);
    f.makeStore();
    QVERIFY(f.store->jobs().isEmpty());
    QVERIFY(f.store->errorMessage());
    QVERIFY2(f.store->errorMessage()->startsWith(QStringLiteral("Der Verlauf ließ sich nicht lesen: ")),
             qPrintable(*f.store->errorMessage()));
    // Nothing was loaded, so numbering starts again at 1.
    QCOMPARE(f.store->nextNumber(), 1);

    // The unreadable file is kept under a new name; a save cannot write over it.
    QVERIFY(!QFile::exists(JobStore::jobsFilePath()));
    // The file is renamed with a "jobs.json.unreadable-" prefix and exactly one such copy must
    // exist, holding the original bytes.
    const QStringList aside = QDir(f.env.dataFolder()).entryList({QStringLiteral("jobs.json.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(f.env.dataFolder() + u'/' + aside.first()), content);
    // Saving now writes a new job file at the usual path; the set-aside copy must keep its
    // content.
    f.store->saveJobs();
    waitForJobWrites(*f.store);
    QCOMPARE(readFile(f.env.dataFolder() + u'/' + aside.first()), content);
}

// A job file or log that is there but cannot be opened (here: a folder in its
// place; for a user, missing rights) is kept aside like an unreadable one.
void TestJobFile::filesThatCannotBeOpenedAreSetAside()
{
    StoreFixture f(false);
    // Writing a file inside each path makes a folder where the job file and the request log should
    // be.
    writeFile(JobStore::jobsFilePath() + QStringLiteral("/inside"), "jobs");
    writeFile(RequestLog::logFilePath() + QStringLiteral("/inside"), "log");
    f.makeStore();
    QVERIFY(f.store->errorMessage());
    QVERIFY2(f.store->errorMessage()->startsWith(QStringLiteral("Der Verlauf ließ sich nicht lesen: ")),
             qPrintable(*f.store->errorMessage()));
    const QDir data(f.env.dataFolder());
    // Both folders are moved aside with their contents, so they are listed as directories.
    const QStringList jobsAside = data.entryList({QStringLiteral("jobs.json.unreadable-*")}, QDir::Dirs);
    const QStringList logAside = data.entryList({QStringLiteral("api-log.json.unreadable-*")}, QDir::Dirs);
    QCOMPARE(jobsAside.size(), 1);
    QCOMPARE(logAside.size(), 1);
    QCOMPARE(readFile(data.filePath(jobsAside.first() + QStringLiteral("/inside"))), QByteArray("jobs"));
    QCOMPARE(readFile(data.filePath(logAside.first() + QStringLiteral("/inside"))), QByteArray("log"));
}

void TestJobFile::loadEndsOpenJobsAndSetsCounters()
{
    StoreFixture f(false);
    json queued = minimalJobJson(4, R"({"queued":{}})");
    // Jobs that were queued or running when the file was written; this one also has a client other
    // than "Tessro".
    json running = minimalJobJson(9, R"({"running":{"step":1,"of":4}})");
    running["client"] = "Fenster";
    json finished = minimalJobJson(7);
    finished["orderNumber"] = 12;
    writeFile(JobStore::jobsFilePath(), QByteArray::fromStdString(json::array({queued, running, finished}).dump()));
    f.makeStore();

    const JobList &jobs = f.store->jobs();
    QCOMPARE(jobs.size(), 3);
    for (int i : {0, 1}) {
        // Loading ends every open job as failed with this message and gives it no end time; the
        // finished job keeps its state.
        QCOMPARE(jobs[i].state, Job::State::failed(QStringLiteral("Anwendung wurde beendet")));
        QVERIFY(!jobs[i].finishedAt);
    }
    QCOMPARE(jobs[2].state, Job::State::finished());
    // The loaded running job's client comes back as "Tessro", not the "Fenster" stored in the
    // file.
    QCOMPARE(jobs[1].client, QStringLiteral("Tessro"));
    // Counters continue after the highest values found: job numbers 4, 9 and 7 give 10, and order
    // number 12 gives 13.
    QCOMPARE(f.store->nextNumber(), 10);
    QCOMPARE(f.store->nextOrderNumber(), 13);
    // Loading changes only what is in memory; the file still holds the old client until something
    // saves.
    QVERIFY(readFile(JobStore::jobsFilePath()).contains("Fenster"));  // changed only by the next save

    writeFile(JobStore::jobsFilePath(), QByteArray::fromStdString(json::array({minimalJobJson(3)}).dump()));
    f.makeStore();
    QCOMPARE(f.store->nextNumber(), 4);
    // With no order number in the file, order numbering starts at 1.
    QCOMPARE(f.store->nextOrderNumber(), 1);
}

void TestJobFile::saveWritesEndedJobsOnly()
{
    StoreFixture f;
    f.store->saveJobs();
    waitForJobWrites(*f.store);
    // An empty store saves an empty JSON array.
    QCOMPARE(JsonForms::parse(readFile(JobStore::jobsFilePath())), std::optional<json>(json::array()));

    Job open = fullJob();
    open.id = QUuid::createUuid();
    // A running job is not ended, so it must be left out of the file.
    open.state = Job::State::running(1, 2);
    Job done = fullJob();
    done.state = Job::State::finished();
    f.store->setJobs({open, done});
    f.store->saveJobs();
    waitForJobWrites(*f.store);
    const QByteArray bytes = readFile(JobStore::jobsFilePath());
    // The bytes must be indented, and the saved entry must equal done's own encoding.
    QVERIFY(bytes.contains("\n  {\n    \"id\""));  // pretty-printed
    const auto doc = JsonForms::parse(bytes);
    QCOMPARE(doc->size(), size_t(1));
    QCOMPARE((*doc)[0], done.toJson());
}

// Writes one after another, with jobs changed, removed and added between
// them (the unchanged ones are not encoded again): each file is exactly the
// ended jobs of that moment, pretty-printed as one array.
void TestJobFile::everyWriteHoldsTheWholeList()
{
    StoreFixture f;
    QList<Job> jobs;
    // 700 jobs where every seventh, starting at index 3, stays queued, so the file must leave out
    // those 100 open jobs.
    for (int i = 0; i < 700; ++i) {
        Job job = fullJob();
        job.id = QUuid::createUuid();
        job.number = i + 1;
        if (i % 7 == 3)
            job.state = Job::State::queued();
        jobs.append(job);
    }
    f.store->setJobs(jobs);
    // Builds the expected file from the store's current ended jobs, indented by two spaces, and
    // compares the bytes exactly.
    const auto expectFile = [&f] {
        waitForJobWrites(*f.store);
        json ended = json::array();
        for (const Job &job : f.store->jobs())
            if (job.state.isEnded())
                ended.push_back(job.toJson());
        return readFile(JobStore::jobsFilePath()) == QByteArray::fromStdString(ended.dump(2));
    };
    f.store->saveJobs();
    QVERIFY(expectFile());
    QVERIFY(f.store->updateJob(jobs.at(300).id, [](Job &job) { job.prompt = QStringLiteral("Geändert"); }));
    f.store->saveJobs();
    QVERIFY(expectFile());
    QVERIFY(readFile(JobStore::jobsFilePath()).contains("Geändert"));
    // Cancelling a queued job ends it and saves by itself, without a call to saveJobs.
    f.store->cancelJob(jobs.at(3).id);  // queued: now ended, and saved
    QVERIFY(expectFile());
    f.store->removeJobs({jobs.at(0).id, jobs.at(699).id});
    f.store->saveJobs();
    QVERIFY(expectFile());
    // An empty list has to give exactly "[]", so no indent or newline is left behind.
    f.store->setJobs({});
    f.store->saveJobs();
    QVERIFY(expectFile());
    QCOMPARE(readFile(JobStore::jobsFilePath()), QByteArray("[]"));
}

void TestJobFile::cancelEndsOnlyQueuedJobs()
{
    StoreFixture f;
    Job queued = fullJob();
    queued.id = QUuid::createUuid();
    queued.state = Job::State::queued();
    // Without an end time the cancel below has to set one from the clock.
    queued.finishedAt.reset();
    Job running = fullJob();
    running.state = Job::State::running(1, 4);
    f.store->setJobs({queued, running});

    // A running job ignores cancel, and an unknown id changes nothing.
    f.store->cancelJob(running.id);
    QCOMPARE(f.store->findJob(running.id)->state, Job::State::running(1, 4));
    f.store->cancelJob(QUuid::createUuid());

    // The outer optional is set when the coroutine resumes; the inner one is what result gave.
    std::optional<std::optional<Job>> woke;
    auto wait = [](JobStore *s, QUuid id, std::optional<std::optional<Job>> *out) -> QCoro::Task<> {
        *out = co_await s->result(id);
    };
    wait(f.store.get(), queued.id, &woke);
    // The waiter is registered for the queued job and stays suspended until that job ends.
    QCOMPARE(f.store->jobWaiterCount(queued.id), 1);

    f.clock->advance(5);
    f.store->cancelJob(queued.id);
    const Job ended = *f.store->findJob(queued.id);
    // Cancelling ends the queued job as failed with "abgebrochen" and records the clock's current
    // time as its end.
    QCOMPARE(ended.state, Job::State::failed(QStringLiteral("abgebrochen")));
    QCOMPARE(ended.finishedAt, f.clock->now());
    QTRY_VERIFY(woke && *woke);  // once the job file holds it
    QCOMPARE((*woke)->state, ended.state);
    waitForJobWrites(*f.store);
    const auto doc = JsonForms::parse(readFile(JobStore::jobsFilePath()));
    // Only the cancelled job is ended, so it is the only entry in the file; the running job is
    // still left out.
    QCOMPARE(doc->size(), size_t(1));
    QCOMPARE((*doc)[0]["state"].dump(), R"({"failed":{"_0":"abgebrochen"}})");
}

void TestJobFile::resultWaitsForTheEndOfAJob()
{
    StoreFixture f;
    Job finished = fullJob();
    finished.state = Job::State::finished();
    Job queued = fullJob();
    queued.id = QUuid::createUuid();
    queued.state = Job::State::queued();
    f.store->setJobs({finished, queued});

    auto run = [](JobStore *s, QUuid id, QList<std::optional<Job>> *out, int tag, QList<int> *order)
        -> QCoro::Task<> {
        auto job = co_await s->result(id);
        out->append(job);
        order->append(tag);
    };
    QList<std::optional<Job>> results;
    QList<int> order;
    // A job that has already ended, and an id the store does not know, both answer before run
    // returns, so the order is 0 then 1 and the unknown id gives no job.
    run(f.store.get(), finished.id, &results, 0, &order);  // ended: at once
    run(f.store.get(), QUuid::createUuid(), &results, 1, &order);  // unknown: at once, no job
    QCOMPARE(order, (QList<int>{0, 1}));
    QVERIFY(results[0] && !results[1]);

    // Three waiters on the same queued job must all stay suspended, even after pending events have
    // run.
    for (int tag : {2, 3, 4})
        run(f.store.get(), queued.id, &results, tag, &order);
    StoreFixture::settle();
    QCOMPARE(order.size(), 2);

    Job done = queued;
    done.state = Job::State::finished();
    done.fileURL = QUrl::fromLocalFile(QStringLiteral("/x/Version 1.png"));
    // Waking with the ended job resumes all three in the order they began to wait, each with that
    // job's state and file URL, and removes them.
    f.store->wakeWaiters(done);
    QCOMPARE(f.store->jobWaiterCount(queued.id), 0);
    StoreFixture::settle();
    QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
    for (int i = 2; i < 5; ++i) {
        QCOMPARE(results[i]->state, Job::State::finished());
        QCOMPARE(results[i]->fileURL, done.fileURL);
    }
    f.store->wakeWaiters(done);  // nobody waits: nothing happens
}

// What a caller learns of an ended job is on disk by then, however long the
// write of a large file takes; the main thread turns meanwhile.
void TestJobFile::resultComesOnceTheJobFileHoldsTheJob()
{
    StoreFixture f;
    QList<Job> jobs;
    // Ten thousand ended jobs make the file large, so the write takes long enough to watch the
    // event loop during it.
    for (int i = 0; i < 10000; ++i) {
        Job old = fullJob();
        old.id = QUuid::createUuid();
        jobs.append(old);
    }
    Job queued = fullJob();
    queued.id = QUuid::createUuid();
    queued.state = Job::State::queued();
    queued.finishedAt.reset();
    jobs.append(queued);
    f.store->setJobs(jobs);

    QByteArray onDisk;
    bool woke = false;
    auto wait = [](JobStore *s, QUuid id, QByteArray *file, bool *done) -> QCoro::Task<> {
        const std::optional<Job> job = co_await s->result(id);
        *file = readFile(JobStore::jobsFilePath());
        *done = bool(job);
    };
    wait(f.store.get(), queued.id, &onDisk, &woke);
    int turns = 0;
    // A zero-interval timer counts event loop turns; turns > 0 shows the main thread kept running
    // while the file was written.
    QTimer ticking;
    connect(&ticking, &QTimer::timeout, [&turns] { ++turns; });
    ticking.start(0);
    f.store->cancelJob(queued.id);
    QTRY_VERIFY(woke);
    QVERIFY(turns > 0);
    // When the waiter resumes, the file it reads must already hold the cancelled job and its
    // state.
    QVERIFY(onDisk.contains(JsonForms::uuidText(queued.id).toUtf8()));
    QVERIFY(onDisk.contains(R"("_0": "abgebrochen")"));
    // Ended before anyone asked: the answer still waits for the save.
    Job later = fullJob();
    later.id = QUuid::createUuid();
    later.state = Job::State::queued();
    later.finishedAt.reset();
    jobs.append(later);
    f.store->setJobs(jobs);
    // Cancelled before anyone waits, so the job has ended but the save may still be running when
    // the wait begins.
    f.store->cancelJob(later.id);
    woke = false;
    wait(f.store.get(), later.id, &onDisk, &woke);
    QTRY_VERIFY(woke);
    QVERIFY(onDisk.contains(JsonForms::uuidText(later.id).toUtf8()));
}

// A job file that cannot be replaced (here a folder stands in its place):
// the store knows why until a write succeeds, the window's message says it,
// and the log has one line for the failure and one for the recovery.
void TestJobFile::aFailedWriteIsKnownLoggedOnceAndClearedByTheNext()
{
    StoreFixture f;
    QList<Job> jobs;
    for (int i = 0; i < 3; ++i) {
        Job queued = fullJob();
        queued.id = QUuid::createUuid();
        queued.state = Job::State::queued();
        queued.finishedAt.reset();
        jobs.append(queued);
    }
    f.store->setJobs(jobs);
    // A folder at the job file's path makes every write fail until the folder is gone.
    QVERIFY(QDir().mkpath(JobStore::jobsFilePath()));
    // Waits on a job, cancels it so a save starts, and returns once result answers, which happens
    // after that save has finished or failed.
    const auto endAndWait = [&f](const QUuid &id) {
        bool woke = false;
        auto wait = [](JobStore *s, QUuid job, bool *done) -> QCoro::Task<> {
            co_await s->result(job);
            *done = true;
        };
        wait(f.store.get(), id, &woke);
        f.store->cancelJob(id);
        QTRY_VERIFY(woke);
    };
    const auto logLines = [] {
        QStringList lines = QString::fromUtf8(readFile(JobStore::jobFileLogPath())).split(u'\n', Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.mid(QStringLiteral("2026-01-01 00:00:00 +0000 ").size());
        return lines;
    };

    endAndWait(jobs[0].id);
    const std::optional<QString> problem = f.store->jobFileProblem();
    QVERIFY(problem);
    // The message has to carry a reason after its fixed start, not just the prefix.
    QVERIFY2(problem->startsWith(QStringLiteral("Der Verlauf ließ sich nicht speichern: "))
                 && problem->size() > QStringLiteral("Der Verlauf ließ sich nicht speichern: ").size(),
             qPrintable(*problem));
    QCOMPARE(f.store->errorMessage(), problem);
    endAndWait(jobs[1].id);
    // A second failure with the same reason keeps the same problem and adds no new log line.
    QCOMPARE(f.store->jobFileProblem(), problem);
    QCOMPARE(logLines(), QStringList{*problem});

    QVERIFY(QDir(JobStore::jobsFilePath()).removeRecursively());
    // With the folder gone the next write succeeds: the problem and the message are cleared, one
    // recovery line is logged, and the file holds all three ended jobs.
    endAndWait(jobs[2].id);
    QVERIFY(!f.store->jobFileProblem());
    QVERIFY(!f.store->errorMessage());
    QCOMPARE(logLines(), (QStringList{*problem, QStringLiteral("Der Verlauf ist wieder gespeichert.")}));
    const auto doc = JsonForms::parse(readFile(JobStore::jobsFilePath()));
    QVERIFY(doc);
    QCOMPARE(doc->size(), size_t(3));
}

void TestJobFile::familyJobsListAnOrdersVersions()
{
    StoreFixture f;
    Job first, other, second, third;
    // Two jobs name first as their family; other is unrelated.
    second.family = first.id;
    third.family = first.id;
    f.store->setJobs({first, other, second, third});
    // The family is its head followed by its members in list order; a job with no members forms a
    // family of one.
    const QList<Job> versions = f.store->familyJobs(first.id);
    QCOMPARE(versions.size(), 3);
    QCOMPARE(versions[0].id, first.id);
    QCOMPARE(versions[1].id, second.id);
    QCOMPARE(versions[2].id, third.id);
    QCOMPARE(f.store->familyJobs(other.id).size(), 1);
}

void TestJobFile::durationFollowsTheClock()
{
    Job job;
    // With no start time there is no duration.
    QVERIFY(!job.duration());
    job.startedAt = received;
    // Without an end time the duration runs to the time passed in.
    QCOMPARE(*job.duration(received.addSecs(4)), 4.0);
    QCOMPARE(*job.duration(received.addSecs(9)), 9.0);
    job.finishedAt = received.addMSecs(2500);
    // Once an end time exists it is used instead of the time passed in, giving 2.5 seconds.
    QCOMPARE(*job.duration(received.addSecs(9)), 2.5);
}

void TestJobFile::lastImageComesFromTheNewestFinishedImage()
{
    StoreFixture f(false);
    const QString older = f.env.root() + QStringLiteral("/older.png");
    // A small 3×2 image on disk, so the loaded picture can be told apart by its size.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(older));

    json a = minimalJobJson(1);
    a["fileURL"] = QUrl::fromLocalFile(older).toString().toStdString();
    json speech = minimalJobJson(2);
    speech["kind"] = "speech";
    // A later finished speech job with a file must not count as the last image.
    speech["fileURL"] = "file:///nowhere.wav";
    writeFile(JobStore::jobsFilePath(), QByteArray::fromStdString(json::array({a, speech}).dump()));
    f.makeStore();
    QCOMPARE(f.store->lastImage().size(), QSize(3, 2));

    // A newer finished image with no file gives an empty image; the older file is not used
    // instead.
    json b = minimalJobJson(3);  // the newest finished image, without a file
    writeFile(JobStore::jobsFilePath(), QByteArray::fromStdString(json::array({a, b, speech}).dump()));
    f.makeStore();
    QVERIFY(f.store->lastImage().isNull());
}

TESSRO_TEST_GUILESS_MAIN(TestJobFile)
} // namespace tst_jobfile
#include "tst_jobfile.moc"
