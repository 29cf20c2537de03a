// Result files: what a start keeps and removes for every state a result can
// be left in, and a version made again whose save did not land.
#include "JobFixture.h"
#include "TestEnv.h"
#include "core/config/Settings.h"
#include "core/service/JobFileWrites.h"
#include "core/service/ResultFileOwner.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <unistd.h>
#include "TestPrograms.h"

namespace tst_resultfileowner {

// Each test builds files with marks from the two ids below and checks what
// ResultFileOwner::settleAtStart leaves. QTest runs all slots on one object, so every data row of
// a test uses the same two marks.
class TestResultFileOwner : public QObject {
    Q_OBJECT

    // ".O-" and ".N-" stand for the marks of the old and the new job.
    QUuid m_old = QUuid::createUuid();
    // The id behind ".N-". It only has to differ from m_old so that the two jobs' marks differ.
    QUuid m_new = QUuid::createUuid();

    // Turns the short spelling of a data row into a real file name: ".O-Version 1.png" becomes
    // markPrefix(m_old) + "Version 1.png". QString::replace swaps every occurrence, not just the
    // first.
    QString expand(QString name) const
    {
        name.replace(QStringLiteral(".O-"), ResultFileOwner::markPrefix(m_old));
        name.replace(QStringLiteral(".N-"), ResultFileOwner::markPrefix(m_new));
        return name;
    }
    // The inverse of expand, so a listing of real names can be compared with data rows. A mark
    // prefix met anywhere in a name is turned back into its short form.
    QString shorten(QString name) const
    {
        name.replace(ResultFileOwner::markPrefix(m_old), QStringLiteral(".O-"));
        name.replace(ResultFileOwner::markPrefix(m_new), QStringLiteral(".N-"));
        return name;
    }
    // "name=content" for every file in `folder`, sorted; links show as one content.
    QStringList contents(const QString &folder) const
    {
        QStringList found;
        // QDir::Hidden is needed because the mark names begin with a dot and would otherwise be
        // left out. Sorting by name makes the result compare in order with the sorted `after`
        // column.
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            found << shorten(name) + u'=' + QString::fromUtf8(JobFixture::readFile(folder + u'/' + name));
        return found;
    }

private slots:
    // "Neu generieren" whose save does not land: the old version's file
    // stepped aside under its job's mark, the new one took its name. A start
    // with the job file as it was puts the old one back; once the save
    // lands, the old file goes and the new one stays. Never a version
    // without its file.
    void aVersionMadeAgainKeepsAFileWhateverLands_data()
    {
        // True: the job file written after the regeneration reaches disk. False: the file on disk
        // is put back to its bytes from before, as after a kill ahead of the save.
        QTest::addColumn<bool>("saved");
        QTest::newRow("killed before the save") << false;
        QTest::newRow("saved") << true;
    }
    void aVersionMadeAgainKeepsAFileWhateverLands()
    {
        QFETCH(bool, saved);
        JobFixture f;
        // Enqueues a job and turns the event loop so the job starts and its output path is
        // recorded in f.started. It writes an image of `color` there, plus a reference "Vorlage
        // 1.png" whose content is the colour's name (red gives "#ff0000"). It then makes the job
        // name that reference and finishes it successfully.
        const auto run = [&f](const VersionOrigin &origin, Qt::GlobalColor color) {
            const QUuid id = f.store->enqueue(f.job(), origin);
            JobFixture::turn();
            const QString output = f.started.last().output.toLocalFile();
            JobFixture::writeImage(output, color);
            JobFixture::writeFile(QFileInfo(output).path() + QStringLiteral("/Vorlage 1.png"), QColor(color).name().toUtf8());
            f.store->updateJob(id, [&output](Job &job) { job.references = QStringList{QFileInfo(output).path() + QStringLiteral("/Vorlage 1.png")}; });
            f.store->finishJob(id, JobOutcome::success(f.started.last().output), true);
            return id;
        };
        // Version 1, red, with its red reference.
        const QUuid old = run(VersionOrigin{}, Qt::red);
        waitForJobWrites(*f.store);
        // The job file as it stands with only version 1. The unsaved branch writes it back to
        // disk.
        const QByteArray before = JobFixture::readFile(JobStore::jobsFilePath());
        const Job first = *f.store->findJob(old);
        const QString result = first.fileURL->toLocalFile();
        const QString folder = QFileInfo(result).path();

        // Regenerating version 1 in place: the new job must take version number 1 and the same
        // file name, with no "Version 2" folder made.
        VersionOrigin again;
        again.family = old;
        again.replaces = old;
        again.regenerated = true;
        const QUuid made = run(again, Qt::blue);
        const Job now = *f.store->findJob(made);
        QCOMPARE(now.version, qint64(1));
        QCOMPARE(now.fileURL, QUrl::fromLocalFile(result));
        QCOMPARE(*now.references, QStringList{folder + QStringLiteral("/Vorlage 1.png")});
        QVERIFY(!QFileInfo::exists(QFileInfo(folder).path() + QStringLiteral("/Version 2")));
        // Before any save: the old version's files beside, under its marks.
        QCOMPARE(QImage(result).pixelColor(0, 0), QColor(Qt::blue));
        // The old red result now lies beside the new one under the old job's mark, and the blue
        // file holds the plain name.
        QCOMPARE(QImage(ResultFileOwner::markOf(result, old)).pixelColor(0, 0), QColor(Qt::red));

        JobList jobs;
        // Saved: the store's writes have landed, so the job list read at start holds the new job.
        if (saved) {
            waitForJobWrites(*f.store);
            jobs.append(now);
        } else {
            // Unsaved: pending job-file writes finish first, so they cannot overwrite the old
            // bytes written back next. The job list then holds the first job, as a reader of that
            // file would find it.
            waitForJobFileWrites();
            JobFixture::writeFile(JobStore::jobsFilePath(), before);  // the save never landed
            jobs.append(first);
        }
        ResultFileOwner::settleAtStart(&jobs, JobStore::orderRoots());
        // Whichever job the list holds owns the plain names: blue and its reference when saved,
        // red and its reference when not.
        const Qt::GlobalColor kept = saved ? Qt::blue : Qt::red;
        QCOMPARE(QImage(result).pixelColor(0, 0), QColor(kept));
        QCOMPARE(JobFixture::readFile(folder + QStringLiteral("/Vorlage 1.png")), QColor(kept).name().toUtf8());
        // Only the two plain names are left, and no marked file remains, since Hidden is listed
        // here too.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("Version 1.png"), QStringLiteral("Vorlage 1.png")}));
    }

    // Files in one version folder ("name=content", or "name@other" for a
    // second name of `other`), the jobs the job file holds ("O:name": the old
    // job names that file; "unreadable": no job file could be read; a path
    // under "/alte/Heimat" names it where the data folder was before), and
    // what the folder holds after the start.
    void theStartKeepsWhatTheJobFileNames_data()
    {
        // Rows of "name=content" or "name@other", in an order where a link's target comes before
        // the link.
        QTest::addColumn<QStringList>("before");
        // Rows of "O:path" or "N:path", or "unreadable" alone.
        QTest::addColumn<QStringList>("jobFile");
        // The sorted folder listing expected after the start, in contents() form.
        QTest::addColumn<QStringList>("after");
        // An empty job list: no job names any file.
        const QStringList none;
        QTest::newRow("saved, its mark still there") << QStringList{"Version 1.png=A", ".O-Version 1.png@Version 1.png"}
                                                     << QStringList{"O:Version 1.png"} << QStringList{"Version 1.png=A"};
        QTest::newRow("saved, only its mark (no second name, or a kill before the rename)")
            << QStringList{".O-Version 1.png=A"} << QStringList{"O:Version 1.png"} << QStringList{"Version 1.png=A"};
        QTest::newRow("saved where the data folder was before")
            << QStringList{".O-Version 1.png=A"}
            << QStringList{"O:/alte/Heimat/Tessro/Images/image-generate/2025-01-01 Auftrag 0001/Version 1/Version 1.png"}
            << QStringList{"Version 1.png=A"};
        QTest::newRow("never saved, linked") << QStringList{"Version 1.png=A", ".O-Version 1.png@Version 1.png"} << none
                                             << none;
        QTest::newRow("never saved, still being written") << QStringList{".O-Version 1.png=A"} << none << none;
        QTest::newRow("never saved, the user's file under its name")
            << QStringList{"Version 1.png=mein Bild", ".O-Version 1.png=A"} << none << QStringList{"Version 1.png=mein Bild"};
        QTest::newRow("never saved, but another job names its result name")
            << QStringList{"Version 1.png=A", ".N-Version 1.png@Version 1.png"} << QStringList{"O:Version 1.png"}
            << QStringList{"Version 1.png=A"};
        // A job whose result path is the marked name itself keeps that file untouched; the mark is
        // not stripped.
        QTest::newRow("the job file names the mark itself")
            << QStringList{".O-Version 1.png=A"} << QStringList{"O:.O-Version 1.png"} << QStringList{".O-Version 1.png=A"};
        QTest::newRow("a file without a mark, named by no job") << QStringList{"Version 1.png=A", "Notiz.txt=B"} << none
                                                                << QStringList{"Notiz.txt=B", "Version 1.png=A"};
        // A version made again: the old files stepped aside under the old
        // job's marks, the new result moved in under the old name.
        QTest::newRow("made again, killed before the save (linked)")
            << QStringList{".O-Version 1.png=alt", "Version 1.png=neu", ".N-Version 1.png@Version 1.png"}
            << QStringList{"O:Version 1.png"} << QStringList{"Version 1.png=alt"};
        QTest::newRow("made again, killed before the save (no second name)")
            << QStringList{".O-Version 1.png=alt", ".N-Version 1.png=neu"} << QStringList{"O:Version 1.png"}
            << QStringList{"Version 1.png=alt"};
        QTest::newRow("made again, killed while stepping aside")
            << QStringList{".O-Version 1.png=alt", "Vorlage 1.png=alte Vorlage", ".N-Version 1.png=neu"}
            << QStringList{"O:Version 1.png", "O:Vorlage 1.png"} << QStringList{"Version 1.png=alt", "Vorlage 1.png=alte Vorlage"};
        QTest::newRow("made again, killed after the save (linked)")
            << QStringList{".O-Version 1.png=alt", "Version 1.png=neu", ".N-Version 1.png@Version 1.png"}
            << QStringList{"N:Version 1.png"} << QStringList{"Version 1.png=neu"};
        QTest::newRow("made again, killed after the save (no second name)")
            << QStringList{".O-Version 1.png=alt", ".N-Version 1.png=neu"} << QStringList{"N:Version 1.png"}
            << QStringList{"Version 1.png=neu"};
        // Without a job file no content is lost. A mark that is a second name of its plain file
        // goes. A mark whose plain name is free takes that name. A mark whose plain name holds
        // other content (D) stays as it is.
        QTest::newRow("job file unreadable")
            << QStringList{"Version 1.png=A", ".O-Version 1.png@Version 1.png", ".N-Version 2.png=B", ".N-Vorlage 1.png=C",
                           "Vorlage 1.png=D"}
            << QStringList{"unreadable"} << QStringList{".N-Vorlage 1.png=C", "Version 1.png=A", "Version 2.png=B", "Vorlage 1.png=D"};
    }
    void theStartKeepsWhatTheJobFileNames()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, jobFile);
        QFETCH(QStringList, after);
        TestEnv env;
        // The version folder is made absolute, since the job paths built below are formed from it.
        const QString folder = QFileInfo(Settings::imageFolder()).absoluteFilePath()
            + QStringLiteral("/image-generate/2025-01-01 Auftrag 0001/Version 1");
        QVERIFY(QDir().mkpath(folder));
        for (const QString &entry : std::as_const(before)) {
            // An '@' row makes a hard link with POSIX link(existing, new). The part after '@' must
            // already exist, so it must come earlier in `before`. A return of 0 means the link was
            // made.
            if (const qsizetype at = entry.indexOf(u'@'); at > 0) {
                const QString linked = folder + u'/' + expand(entry.mid(at + 1));
                QCOMPARE(::link(QFile::encodeName(linked).constData(), QFile::encodeName(folder + u'/' + expand(entry.left(at))).constData()), 0);
            } else {
                // An '=' row writes a plain file with the text after '=' as its content.
                const qsizetype eq = entry.indexOf(u'=');
                JobFixture::writeFile(folder + u'/' + expand(entry.left(eq)), entry.mid(eq + 1).toUtf8());
            }
        }
        JobList jobs;
        QHash<QUuid, Job> byID;
        for (const QString &entry : std::as_const(jobFile)) {
            // "unreadable" adds no job. It only makes settleAtStart get a null list below.
            if (entry == QLatin1String("unreadable"))
                continue;
            // Any row not starting with 'O' belongs to the new job. mid(2) drops the "O:" or "N:"
            // prefix.
            const QUuid id = entry.startsWith(u'O') ? m_old : m_new;
            // Rows are grouped by id, so one job can carry both a result and references, as in the
            // "stepping aside" row.
            Job &job = byID[id];
            job.id = id;
            job.state = Job::State::finished();
            const QString name = expand(entry.mid(2));
            // Absolute paths, such as those under "/alte/Heimat", are kept as given. Other names
            // are placed in the version folder.
            const QString path = name.startsWith(u'/') ? name : folder + u'/' + name;
            // A name starting with "Vorlage" is added to the job's references. Any other name
            // becomes its result, and a later one replaces an earlier one.
            if (QFileInfo(path).fileName().startsWith(QLatin1String("Vorlage")))
                job.references = job.references.value_or(QStringList()) << path;
            else
                job.fileURL = QUrl::fromLocalFile(path);
        }
        for (const Job &job : std::as_const(byID))
            jobs.append(job);
        QStringList told;
        const bool unreadable = jobFile.contains(QStringLiteral("unreadable"));
        // A null job list stands for a job file that could not be read. The callback collects
        // every message settleAtStart reports.
        ResultFileOwner::settleAtStart(unreadable ? nullptr : &jobs, JobStore::orderRoots(),
                                   [&told](const QString &event) { told << event; });
        QCOMPARE(contents(folder), after);
        // A content that is gone was told, under one of its names, before it went.
        QHash<QString, QString> contentOf;
        // Maps each written name to its content. Link rows have no '=', get -1 from indexOf and
        // are skipped here.
        for (const QString &entry : std::as_const(before)) {
            const qsizetype eq = entry.indexOf(u'=');
            if (eq > 0)
                contentOf.insert(entry.left(eq), entry.mid(eq + 1));
        }
        // Gives each link name its target's content. This needs the first loop to have run, since
        // targets come from '=' rows.
        for (const QString &entry : std::as_const(before)) {
            const qsizetype at = entry.indexOf(u'@');
            if (at > 0)
                contentOf.insert(entry.left(at), contentOf.value(entry.mid(at + 1)));
        }
        QSet<QString> kept;
        // section(u'=', 1) takes the text after the first '=', which is the content that survived.
        for (const QString &entry : std::as_const(after))
            kept.insert(entry.section(u'=', 1));
        // Every content not kept must have been reported under at least one of its names. For
        // example, in "never saved, linked" content A goes, and a report naming either "Version
        // 1.png" or its mark passes.
        for (auto it = contentOf.cbegin(); it != contentOf.cend(); ++it) {
            if (kept.contains(it.value()))
                continue;
            bool toldOf = false;
            for (auto other = contentOf.cbegin(); other != contentOf.cend(); ++other)
                toldOf = toldOf || (other.value() == it.value()
                                    && told.contains(QStringLiteral("Unfertige Ergebnisdatei entfernt: ") + folder + u'/' + expand(other.key())));
            // On failure, the message names the entry whose content vanished without a report.
            QVERIFY2(toldOf, qPrintable(it.key()));
        }
    }
};

TESSRO_TEST_GUILESS_MAIN(TestResultFileOwner)
} // namespace tst_resultfileowner
#include "tst_resultfileowner.moc"
