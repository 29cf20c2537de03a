// Order numbers, folders, versions, reference copies, removal and relocation.
#include "StorePieces.h"
#include "JobFixture.h"
#include "TestEnv.h"
#include "core/config/Settings.h"
#include "core/service/JobFileWrites.h"

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/service/BuiltinEngines.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>
#include <unistd.h>
#include "TestPrograms.h"

namespace tst_orders {

using json = nlohmann::ordered_json;

class TestOrders : public QObject {
    Q_OBJECT

    static void writeJobFile(const QList<Job> &jobs)
    {
        json list = json::array();
        for (const Job &job : jobs)
            list.push_back(job.toJson());
        JobFixture::writeFile(JobStore::jobsFilePath(), QByteArray::fromStdString(list.dump(2)));
    }

private slots:
    void counters_data()
    {
        QTest::addColumn<qint64>("ownCounter");
        QTest::addColumn<qint64>("stored");  // -1: missing
        QTest::addColumn<qint64>("expected");
        QTest::newRow("fresh install") << qint64(1) << qint64(-1) << qint64(1);
        QTest::newRow("setting ahead") << qint64(5) << qint64(9) << qint64(9);
        QTest::newRow("store ahead") << qint64(12) << qint64(9) << qint64(12);
    }
    void counters()
    {
        QFETCH(qint64, ownCounter);
        QFETCH(qint64, stored);
        QFETCH(qint64, expected);
        JobFixture f;
        if (stored >= 0)
            UserDefaults::set(QStringLiteral("orders.nextNumber"), QVariant::fromValue(stored));
        f.store->setNextOrderNumber(ownCounter);
        const QUuid id = f.store->enqueue(f.job(), VersionOrigin{});
        const Job job = *f.store->findJob(id);
        QCOMPARE(job.orderNumber, expected);
        QCOMPARE(job.version, qint64(1));
        QCOMPARE(*job.orderFolder, JobStore::orderFolderName(job.receivedAt, expected));
        QVERIFY(job.orderFolder->endsWith(QStringLiteral(" Auftrag %1").arg(expected, 4, 10, QLatin1Char('0'))));
        QCOMPARE(f.store->nextOrderNumber(), expected + 1);
        // The setting follows on the next turn of the event loop.
        QTRY_COMPARE(UserDefaults::integer(QStringLiteral("orders.nextNumber")), expected + 1);
        QCOMPARE(f.store->nextNumber(), job.number + 1);
    }

    void orderFolderNames()
    {
        const QDateTime date(QDate(2025, 3, 1), QTime(12, 0));
        QCOMPARE(JobStore::orderFolderName(date, 7), QStringLiteral("2025-03-01 Auftrag 0007"));
        QCOMPARE(JobStore::orderFolderName(date, 12345), QStringLiteral("2025-03-01 Auftrag 12345"));
    }

    void voiceSamplesBelongToNoOrder()
    {
        JobFixture f;
        Job sample = f.job(Job::Kind::speech, QStringLiteral("speech-generate"));
        sample.client = QStringLiteral("Hörprobe");
        sample.number = 17;
        sample.format = QStringLiteral("wav");
        const QUuid id = f.store->enqueue(sample, VersionOrigin{});
        const Job job = *f.store->findJob(id);
        QCOMPARE(job.version, qint64(1));
        QVERIFY(!job.orderNumber);
        QVERIFY(!job.orderFolder);
        QCOMPARE(f.store->nextOrderNumber(), qint64(1));
        const QString stamp = job.receivedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
        QCOMPARE(JobStore::outputURL(job).toLocalFile(),
                 Settings::audioFolder() + QStringLiteral("/Speech/speech-generate/") + stamp + QStringLiteral("_17.wav"));
    }

    void familyVersusOrigin()
    {
        JobFixture f;
        const QUuid first = f.store->enqueue(f.job(), VersionOrigin{});
        const Job a = *f.store->findJob(first);

        VersionOrigin joins;
        joins.family = first;
        joins.basedOn = first;
        joins.wish = QStringLiteral("heller");
        joins.regenerated = true;
        const Job b = *f.store->findJob(f.store->enqueue(f.job(), joins));
        QCOMPARE(b.version, qint64(2));
        QCOMPARE(b.orderNumber, a.orderNumber);
        QCOMPARE(b.orderFolder, a.orderFolder);
        QCOMPARE(b.basedOn, first);
        QCOMPARE(b.wish, QStringLiteral("heller"));
        QCOMPARE(b.regenerated, true);
        QCOMPARE(f.store->nextOrderNumber(), qint64(2));

        // Its own family but an origin without one: a new order, the family's next version.
        Job own = f.job();
        own.family = first;
        own.basedOn = first;  // cleared by the empty origin
        const Job c = *f.store->findJob(f.store->enqueue(own, VersionOrigin{}));
        QCOMPARE(c.version, qint64(3));
        QCOMPARE(c.orderNumber, qint64(2));
        QVERIFY(c.orderFolder != a.orderFolder);
        QVERIFY(!c.basedOn);
        QVERIFY(!c.regenerated);
    }

    void versionsAfterGaps()
    {
        JobFixture f;
        const QUuid order = QUuid::createUuid();
        Job one = f.ended(f.job());
        one.id = order;
        Job three = f.ended(f.job());
        three.family = order;
        three.version = 3;
        Job bare = f.ended(f.job());  // no version: counts as 1
        bare.family = order;
        f.store->setJobs({one, three, bare});
        VersionOrigin origin;
        origin.family = order;
        QCOMPARE(f.store->findJob(f.store->enqueue(f.job(), origin))->version, qint64(4));
    }

    void roleFolders_data()
    {
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<QString>("folder");
        QTest::newRow("capitals, umlaut, blanks")
            << std::optional<QString>(QStringLiteral("Große Bilder")) << Role::cleanName(QStringLiteral("Große Bilder"));
        QTest::newRow("none") << std::optional<QString>() << QStringLiteral("ohne-anlass");
        QTest::newRow("cleans to nothing") << std::optional<QString>(QStringLiteral("!!!")) << QStringLiteral("ohne-anlass");
        QTest::newRow("dot") << std::optional<QString>(QStringLiteral(".")) << QStringLiteral("ohne-anlass");
        QTest::newRow("dot dot") << std::optional<QString>(QStringLiteral("..")) << QStringLiteral("ohne-anlass");
    }
    void roleFolders()
    {
        QFETCH(std::optional<QString>, role);
        QFETCH(QString, folder);
        TestEnv env;
        QCOMPARE(JobStore::outputFolder(Job::Kind::image, role), Settings::imageFolder() + u'/' + folder);
        QCOMPARE(JobStore::outputFolder(Job::Kind::music, role), Settings::audioFolder() + QStringLiteral("/Music/") + folder);
    }

    void fileExtensions_data()
    {
        QTest::addColumn<std::optional<QString>>("format");
        QTest::addColumn<std::optional<QString>>("extension");
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>(QStringLiteral("png"));
        QTest::newRow("upper") << std::optional<QString>(QStringLiteral("MP3")) << std::optional<QString>(QStringLiteral("mp3"));
        QTest::newRow("path") << std::optional<QString>(QStringLiteral("../p")) << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>();
        QTest::newRow("too long") << std::optional<QString>(QStringLiteral("abcdefghi")) << std::optional<QString>();
        QTest::newRow("dot") << std::optional<QString>(QStringLiteral("p.ng")) << std::optional<QString>();
    }
    void fileExtensions()
    {
        QFETCH(std::optional<QString>, format);
        QFETCH(std::optional<QString>, extension);
        Job job;
        job.format = format;
        QCOMPARE(JobStore::fileExtension(job), extension);
    }

    // A stored format that is a path fails the job at its start; nothing is written.
    void badFormatFailsAtStart()
    {
        JobFixture f;
        Job bad = f.job();
        bad.format = QStringLiteral("../p");
        const QUuid id = f.store->enqueue(bad, VersionOrigin{});
        const Job job = *f.store->findJob(id);
        QCOMPARE(job.state, Job::State::failed(QStringLiteral("Ungültiges Dateiformat „../p“.")));
        QVERIFY(job.finishedAt);
        JobFixture::turn();
        QVERIFY(f.started.isEmpty());
        QVERIFY(!QFileInfo::exists(Settings::imageFolder()));
        QVERIFY(!f.store->isWorking());
    }

    void referenceCopies()
    {
        JobFixture f;
        const QString source = f.env.root() + QStringLiteral("/in");
        JobFixture::writeFile(source + QStringLiteral("/Photo.JPG"), "jpg");
        JobFixture::writeFile(source + QStringLiteral("/b.png"), "png");
        JobFixture::writeFile(source + QStringLiteral("/plain"), "plain");
        Job j = f.job();
        j.references = QStringList{source + QStringLiteral("/Photo.JPG"), source + QStringLiteral("/b.png"),
                                   source + QStringLiteral("/plain"), source + QStringLiteral("/missing.png"),
                                   source};
        const Job job = *f.store->findJob(f.store->enqueue(j, VersionOrigin{}));
        const QString folder = *JobStore::versionFolder(job);
        QCOMPARE(*job.references,
                 (QStringList{folder + QStringLiteral("/Vorlage 1.jpg"), folder + QStringLiteral("/Vorlage 2.png"),
                              folder + QStringLiteral("/Vorlage 3.png"), source + QStringLiteral("/missing.png"),
                              source}));
        QFile copy(folder + QStringLiteral("/Vorlage 3.png"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("plain"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no temporary file left
    }

    // A reference already in the target folder, also when reached through a
    // link to that folder, keeps its path and its content.
    void referenceAlreadyThere()
    {
        JobFixture f;
        const QString folder = f.env.root() + QStringLiteral("/target");
        JobFixture::writeFile(folder + QStringLiteral("/Vorlage 1.png"), "original");
        const QString link = f.env.root() + QStringLiteral("/link");
        QVERIFY(QFile::link(folder, link));
        const QString viaLink = link + QStringLiteral("/Vorlage 1.png");
        QCOMPARE(f.store->copyReference(0, folder + QStringLiteral("/Vorlage 1.png"), folder), folder + QStringLiteral("/Vorlage 1.png"));
        QCOMPARE(f.store->copyReference(0, viaLink, folder), viaLink);
        QFile kept(folder + QStringLiteral("/Vorlage 1.png"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("original"));

        // A link to the target file from elsewhere: the copy lands, the content stays.
        const QString other = f.env.root() + QStringLiteral("/other");
        QDir().mkpath(other);
        QVERIFY(QFile::link(folder + QStringLiteral("/Vorlage 1.png"), other + QStringLiteral("/ref.png")));
        QCOMPARE(f.store->copyReference(0, other + QStringLiteral("/ref.png"), folder), folder + QStringLiteral("/Vorlage 1.png"));
        kept.close();
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("original"));
    }

    // Jobs without an order share the "Vorlagen" folder: a later copy never
    // takes the place of an earlier job's copy.
    void sharedTemplatesFolder()
    {
        JobFixture f;
        const QString source = f.env.root() + QStringLiteral("/in");
        JobFixture::writeFile(source + QStringLiteral("/a.png"), "first");
        JobFixture::writeFile(source + QStringLiteral("/b.png"), "second");
        QList<Job> made;
        for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("b.png")}) {
            Job j = f.job(Job::Kind::speech, QStringLiteral("speech-generate"));
            j.client = QStringLiteral("Hörprobe");
            j.references = QStringList{source + u'/' + name};
            made.append(*f.store->findJob(f.store->enqueue(j, VersionOrigin{})));
        }
        const QString folder = Settings::imageFolder() + QStringLiteral("/speech-generate/Vorlagen");
        QCOMPARE(made.at(0).references->first(), folder + QStringLiteral("/Vorlage 1.png"));
        QCOMPARE(made.at(1).references->first(), folder + QStringLiteral("/Vorlage 1 (2).png"));
        QFile first(folder + QStringLiteral("/Vorlage 1.png"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("first"));
    }

    void removal()
    {
        JobFixture f;
        const QUuid order = QUuid::createUuid();
        Job v1 = f.job();
        v1.id = order;
        v1.version = 1;
        v1.orderNumber = 1;
        v1.orderFolder = QStringLiteral("2025-03-01 Auftrag 0001");
        Job v2 = v1;
        v2.id = QUuid::createUuid();
        v2.family = order;
        v2.version = 2;
        const QString file1 = JobStore::outputURL(v1).toLocalFile();
        const QString file2 = JobStore::outputURL(v2).toLocalFile();
        JobFixture::writeImage(file1, Qt::red);
        JobFixture::writeImage(file2, Qt::blue);
        Job queued = f.job();
        queued.state = Job::State::running(0, 4);
        f.store->setJobs({f.ended(v1, QUrl::fromLocalFile(file1)), f.ended(v2, QUrl::fromLocalFile(file2)), queued});

        // Open jobs stay and nothing is written.
        f.store->removeJobs({queued.id});
        QVERIFY(!QFileInfo::exists(JobStore::jobsFilePath()));
        QCOMPARE(f.store->jobs().size(), 3);

        // One of two versions: only its version folder goes, once the job
        // file without it is written; the preview shows the older image.
        f.store->removeJobs({v2.id});
        QVERIFY(QFileInfo::exists(file2));
        waitForJobWrites(*f.store);
        QVERIFY(!QFileInfo::exists(*JobStore::versionFolder(v2)));
        QVERIFY(QFileInfo::exists(file1));
        QVERIFY(QFileInfo::exists(JobStore::jobsFilePath()));
        QCOMPARE(f.store->lastImage().pixelColor(0, 0), QColor(Qt::red));

        // The last version: its order folder goes too.
        const QString orderFolder = QFileInfo(*JobStore::versionFolder(v1)).absolutePath();
        f.store->removeJobs({v1.id});
        waitForJobWrites(*f.store);
        QVERIFY(!QFileInfo::exists(orderFolder));
        QVERIFY(f.store->lastImage().isNull());
        QCOMPARE(f.store->jobs().size(), 1);
    }

    void removalKeepsForeignOrderFolder()
    {
        JobFixture f;
        Job j = f.job();
        j.orderFolder = QStringLiteral("Meine Bilder");  // written by hand: not our pattern
        const QString version = *JobStore::versionFolder(j);
        JobFixture::writeFile(version + QStringLiteral("/Version 1.png"));
        JobFixture::writeFile(QFileInfo(version).absolutePath() + QStringLiteral("/notes.txt"));
        f.store->setJobs({f.ended(j)});
        f.store->removeJobs({j.id});
        waitForJobWrites(*f.store);
        QVERIFY(!QFileInfo::exists(version));
        QVERIFY(QFileInfo::exists(QFileInfo(version).absolutePath() + QStringLiteral("/notes.txt")));
    }

    // Paths from the job file never reach outside the result folders.
    void removalStaysInsideResultFolders()
    {
        TestEnv env;
        const QString outside = env.dataFolder() + QStringLiteral("/outside");
        JobFixture::writeFile(outside + QStringLiteral("/Version 1/keep.txt"));
        JobFixture::writeFile(outside + QStringLiteral("/precious.png"));
        Job j;
        j.kind = Job::Kind::image;
        j.role = QStringLiteral("image-generate");
        j.orderFolder = QStringLiteral("../../outside");
        j.state = Job::State::finished();
        j.fileURL = QUrl::fromLocalFile(outside + QStringLiteral("/precious.png"));
        Job k = j;
        k.id = QUuid::createUuid();
        k.orderFolder = QStringLiteral("2025-01-01 Auftrag 0001/../../../outside");
        writeJobFile({j, k});

        auto clock = std::make_shared<ManualClock>();
        StorePieces pieces(clock);
        JobStore store(pieces.storeOptions());
        QCoro::waitFor(store.whenLoaded());
        QCOMPARE(store.jobs().size(), 2);
        QVERIFY(!JobStore::versionFolder(store.jobs().first()));
        store.removeEndedJobs();
        QVERIFY(store.jobs().isEmpty());
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/Version 1/keep.txt")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/precious.png")));
    }

    void relocationAtStart()
    {
        TestEnv env;
        const QString flat = Settings::imageFolder() + QStringLiteral("/old.png");
        const QString elsewhere = env.dataFolder() + QStringLiteral("/elsewhere/keep.png");
        JobFixture::writeImage(flat);
        JobFixture::writeImage(elsewhere);
        Job moved;
        moved.role = QStringLiteral("Große Bilder");
        moved.state = Job::State::finished();
        moved.fileURL = QUrl::fromLocalFile(flat);
        Job stays = moved;
        stays.id = QUuid::createUuid();
        stays.fileURL = QUrl::fromLocalFile(elsewhere);
        writeJobFile({moved, stays});

        StorePieces pieces(std::make_shared<ManualClock>());
        JobStore store(pieces.storeOptions());
        const QString target = JobStore::outputFolder(Job::Kind::image, moved.role) + QStringLiteral("/old.png");
        // The job file is read on a worker thread; the files move once it is taken in.
        QTRY_VERIFY(store.isLoaded());
        QVERIFY(QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(flat));
        QCOMPARE(store.findJob(moved.id)->fileURL, QUrl::fromLocalFile(target));
        QCOMPARE(store.findJob(stays.id)->fileURL, QUrl::fromLocalFile(elsewhere));
        waitForJobWrites(store);
        QFile file(JobStore::jobsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(QUrl::fromLocalFile(target).toEncoded()));
    }

    // The start settles what a run left under staging names against the job
    // file read whole. A staging name is the store's mark of a result it
    // made: when the job file holds the job as finished with that name, the
    // mark goes and the result stays (or takes its name, when only the
    // staging file is there); when it does not, the staging file goes, and
    // the file under its result name only when it is the very same file. A
    // file under a result name that is not the same file is the user's and
    // stays, whatever the job file says. With a job file that could not be
    // read, nothing can be told to be unsaved: a mark beside its very file
    // goes, one whose name is free takes it, and nothing else is removed.
    void theStartSettlesStagingFilesOnly_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("job file read") << true;
        QTest::newRow("job file unreadable") << false;
    }
    void theStartSettlesStagingFilesOnly()
    {
        QFETCH(bool, readable);
        TestEnv env;
        const QString role = QFileInfo(Settings::imageFolder()).absoluteFilePath() + QStringLiteral("/image-generate/");
        const auto staging = [](const QUuid &id, const QString &name) {
            return QStringLiteral(".tessro-") + id.toString(QUuid::WithoutBraces).toUpper() + u'-' + name;
        };
        const QString order1 = role + QStringLiteral("2025-01-01 Auftrag 0001/");
        const QString order2 = role + QStringLiteral("2025-01-01 Auftrag 0002/");
        // A saved job whose mark stayed (a kill before it went), one whose
        // result has only its staging name, a job never saved with its
        // result linked, one whose engine was still writing, a failed one.
        Job saved;
        saved.state = Job::State::finished();
        saved.fileURL = QUrl::fromLocalFile(order1 + QStringLiteral("Version 1/Version 1.png"));
        Job savedUnplaced;
        savedUnplaced.state = Job::State::finished();
        savedUnplaced.fileURL = QUrl::fromLocalFile(order1 + QStringLiteral("Version 3/Version 3.png"));
        Job failed;
        failed.state = Job::State::failed(QStringLiteral("kaputt"));
        const QUuid unsaved = QUuid::createUuid();
        const QUuid writing = QUuid::createUuid();

        const QString savedResult = order1 + QStringLiteral("Version 1/Version 1.png");
        const QString savedMark = order1 + QStringLiteral("Version 1/") + staging(saved.id, QStringLiteral("Version 1.png"));
        const QString unplaced = order1 + QStringLiteral("Version 3/") + staging(savedUnplaced.id, QStringLiteral("Version 3.png"));
        const QString unsavedResult = order2 + QStringLiteral("Version 1/Version 1.png");
        const QString unsavedMark = order2 + QStringLiteral("Version 1/") + staging(unsaved, QStringLiteral("Version 1.png"));
        const QString partial = order1 + QStringLiteral("Version 2/") + staging(writing, QStringLiteral("Version 2.png"));
        const QString failedStaging = order1 + QStringLiteral("Version 2/") + staging(failed.id, QStringLiteral("Version 2.jpg"));
        const QString sample = role + staging(unsaved, QStringLiteral("2025-01-01_120000_7.wav"));
        // The user's: under the names a staging file stands for, and elsewhere.
        const QStringList users{order1 + QStringLiteral("Version 2/Version 2.png"), order1 + QStringLiteral("Version 2/Version 2.jpg"),
                                role + QStringLiteral("2025-01-01 Auftrag 0017/Version 1/Version 1.png"),
                                role + QStringLiteral("Urlaub/Version 1/Version 1.png"),
                                order1 + QStringLiteral("Version 2/.tessro-kein-Auftrag.png")};
        for (const QString &file : users + QStringList{savedResult, unplaced, unsavedResult, partial, failedStaging, sample})
            JobFixture::writeFile(file, file.toUtf8());
        QVERIFY(QFile::link(env.root(), role + QStringLiteral("2025-01-01 Auftrag 0099")));  // a link's number does not count
        for (const auto &[result, mark] : {std::pair{savedResult, savedMark}, std::pair{unsavedResult, unsavedMark}})
            QCOMPARE(::link(QFile::encodeName(result).constData(), QFile::encodeName(mark).constData()), 0);

        const JobList jobs{saved, savedUnplaced, failed};
        const ResultFileOwner::Sweep sweep = ResultFileOwner::settleAtStart(readable ? &jobs : nullptr, JobStore::orderRoots());
        QCOMPARE(sweep.highestOrder, qint64(17));
        for (const QString &file : users)
            QCOMPARE(JobFixture::readFile(file), file.toUtf8());
        QCOMPARE(JobFixture::readFile(savedResult), savedResult.toUtf8());
        QCOMPARE(JobFixture::readFile(order1 + QStringLiteral("Version 3/Version 3.png")), unplaced.toUtf8());
        // Unknown without a job file: a staging file whose name is free takes it.
        QCOMPARE(sweep.placed.size(), readable ? 1 : 2);
        // Never saved: the linked result goes, with the folders made for it, only when that is known.
        QCOMPARE(QFileInfo::exists(unsavedResult), !readable);
        QCOMPARE(QFileInfo::exists(order2), !readable);
        QCOMPARE(QFileInfo::exists(role + QStringLiteral("2025-01-01_120000_7.wav")), !readable);
        for (const QString &file : {savedMark, unplaced, unsavedMark, sample})
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        // A staging file whose result name the user's file holds: it goes when
        // known to be unsaved; without a job file it may be a saved job's only copy.
        QCOMPARE(QFileInfo::exists(partial), !readable);
        QCOMPARE(QFileInfo::exists(failedStaging), !readable);
    }

    // A result is written under its staging name. When its job ends it gets
    // its result name at once (the next free one when the user's file has
    // it) as a second name of the same file; the staging name stays as the
    // store's mark until a write of the job file that holds the job
    // succeeded. While the disk refuses the job file, an answer about the
    // job is refused.
    void aResultKeepsItsMarkUntilTheJobFileHoldsIt_data()
    {
        QTest::addColumn<bool>("nameTaken");
        QTest::newRow("name free") << false;
        QTest::newRow("a file of that name came") << true;
    }
    void aResultKeepsItsMarkUntilTheJobFileHoldsIt()
    {
        QFETCH(bool, nameTaken);
        JobFixture f;
        const QUuid id = f.store->enqueue(f.job(), VersionOrigin{});
        JobFixture::turn();
        QCOMPARE(f.started.size(), 1);
        const QString output = f.started.first().output.toLocalFile();
        const QString folder = *JobStore::versionFolder(*f.store->findJob(id));
        const QString prefix = folder + QStringLiteral("/.tessro-") + id.toString(QUuid::WithoutBraces).toUpper() + u'-';
        QCOMPARE(output, prefix + QStringLiteral("Version 1.png"));
        JobFixture::writeImage(output);
        const QString named = folder + QStringLiteral("/Version 1.png");
        if (nameTaken)
            JobFixture::writeFile(named, "mein Bild");
        waitForJobWrites(*f.store);
        QFile::remove(JobStore::jobsFilePath());
        QVERIFY(QDir().mkpath(JobStore::jobsFilePath()));  // the job file cannot be replaced

        f.store->finishJob(id, JobOutcome::success(f.started.first().output), true);
        const QString result = nameTaken ? folder + QStringLiteral("/Version 1 (2).png") : named;
        const QString mark = prefix + QFileInfo(result).fileName();
        QCOMPARE(f.store->findJob(id)->fileURL, QUrl::fromLocalFile(result));
        QVERIFY(!QImage(result).isNull());
        QCOMPARE(QFileInfo(mark).size(), QFileInfo(result).size());
        QTRY_VERIFY(f.store->jobFileProblem());
        QCOMPARE(f.store->unsavedReason({id}), f.store->jobFileProblem());
        QVERIFY(QFileInfo::exists(mark));

        QVERIFY(QDir(JobStore::jobsFilePath()).removeRecursively());
        f.store->saveJobs();
        QTRY_VERIFY(!QFileInfo::exists(mark));
        QVERIFY(!QImage(result).isNull());
        QVERIFY(!f.store->unsavedReason({id}));
        if (nameTaken)
            QCOMPARE(JobFixture::readFile(named), QByteArray("mein Bild"));
        QVERIFY(JobFixture::readFile(JobStore::jobsFilePath()).contains(QUrl::fromLocalFile(result).toEncoded()));
    }

    // A failed job leaves nothing under its staging names. A refused one
    // leaves the list at once, with its file and folders when no write of the
    // job file is under way; when one is (it may still hold the job), they go
    // once a write without it succeeded, and until then a crash leaves the
    // start to decide.
    void failedAndRefusedResultsLeaveNothing_data()
    {
        QTest::addColumn<bool>("writeUnderWay");
        QTest::newRow("no write under way") << false;
        QTest::newRow("a write under way") << true;
    }
    void failedAndRefusedResultsLeaveNothing()
    {
        QFETCH(bool, writeUnderWay);
        JobFixture f;
        const QUuid failing = f.store->enqueue(f.job(), VersionOrigin{});
        JobFixture::turn();
        const QString failedOutput = f.started.at(0).output.toLocalFile();
        JobFixture::writeFile(failedOutput);
        JobFixture::writeFile(QFileInfo(failedOutput).path() + u'/' + QFileInfo(failedOutput).completeBaseName() + QStringLiteral(".wav"));
        f.store->finishJob(failing, JobOutcome::failure(QStringLiteral("kaputt")), true);
        QCOMPARE(QDir(QFileInfo(failedOutput).path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        const QUuid refused = f.store->enqueue(f.job(), VersionOrigin{});
        JobFixture::turn();
        const QString output = f.started.at(1).output.toLocalFile();
        JobFixture::writeImage(output);
        waitForJobWrites(*f.store);
        QFile::remove(JobStore::jobsFilePath());
        QVERIFY(QDir().mkpath(JobStore::jobsFilePath()));
        f.store->finishJob(refused, JobOutcome::success(f.started.at(1).output), true);
        QTRY_VERIFY(f.store->jobFileProblem());  // the write that held it failed
        QVERIFY(f.store->unsavedReason({refused}));
        const QString folder = QFileInfo(output).path();
        if (writeUnderWay)
            f.store->saveJobs();
        f.store->discardRefused({refused});
        QVERIFY(!f.store->findJob(refused));
        waitForJobWrites(*f.store);
        QCOMPARE(QFileInfo::exists(folder), writeUnderWay);
        QVERIFY(QDir(JobStore::jobsFilePath()).removeRecursively());
        f.store->saveJobs();
        QTRY_VERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(JobStore::outputFolder(Job::Kind::image, f.job().role) + u'/'
                                   + JobStore::orderFolderName(f.job().receivedAt, 2)));
    }

    // After a reset that kept the pictures (no job file, no stored counter),
    // or beside an order folder put there by hand, a new order never writes
    // into a folder that is there: the numbering goes on past the disk.
    void newOrdersGoPastTheFoldersOnDisk()
    {
        JobFixture f(false);
        const QDateTime today = f.clock->now();
        const QString role = JobStore::outputFolder(Job::Kind::image, QStringLiteral("image-generate"));
        JobFixture::writeFile(role + u'/' + JobStore::orderFolderName(today, 1) + QStringLiteral("/Version 1/Version 1.png"));
        JobFixture::writeFile(DataFolder::path(QStringLiteral("Text/text-generate/"))
                              + JobStore::orderFolderName(today.addDays(-3), 6) + QStringLiteral("/Version 1/Prompt.md"));
        f.makeJobStore();
        QCOMPARE(f.store->nextOrderNumber(), qint64(7));
        // One made by hand while it runs is stepped over.
        QVERIFY(QDir().mkpath(role + u'/' + JobStore::orderFolderName(today, 7)));
        const Job job = *f.store->findJob(f.store->enqueue(f.job(), VersionOrigin{}));
        QCOMPARE(job.orderNumber, qint64(8));
    }

    void builtinEngines()
    {
        TestEnv env;
        QVERIFY(!BuiltinEngines::idForModel(std::nullopt));
        QVERIFY(!BuiltinEngines::idForModel(QStringLiteral("no-such-model")));
        const CatalogModel &row = CatalogModel::all().first();
        const std::optional<QString> id = BuiltinEngines::idForModel(row.id);
        QVERIFY(id);
        QCOMPARE(Engine::find(id)->kind, row.engine);
    }

    void ticketsCollectJobs()
    {
        JobFixture f;
        const QUuid ticket = QUuid::createUuid();
        const QUuid a = f.store->enqueue(f.job(), VersionOrigin{}, ticket);
        f.store->enqueue(f.job(), VersionOrigin{});
        const QUuid c = f.store->enqueue(f.job(), VersionOrigin{}, ticket);
        QCOMPARE(f.store->ticketJobIDs(ticket), (QList<QUuid>{a, c}));
        QVERIFY(f.store->ticketJobIDs(QUuid::createUuid()).isEmpty());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestOrders)
} // namespace tst_orders
#include "tst_orders.moc"
