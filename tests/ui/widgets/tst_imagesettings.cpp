// The Image settings panel: deleting the ended jobs it counted, releasing the
// image model, the folders and the idle choice.
#include "ControlPieces.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "TestEnv.h"
#include "ui/widgets/ImageSettings.h"
#include "ui/widgets/PathField.h"
#include "core/app/EngineWorkers.h"
#include "core/config/Settings.h"
#include "core/service/JobFileWrites.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/image/FluxWorker.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_imagesettings {

namespace {

// Builds a job that carries only a state and, when a path is given, a file URL made from that
// local path. An empty path leaves fileURL at its default, so the job names no file for the panel
// to delete.
Job jobIn(Job::State state, const QString &file = {})
{
    Job job;
    job.state = state;
    if (!file.isEmpty())
        job.fileURL = QUrl::fromLocalFile(file);
    return job;
}
} // namespace

// Each test builds its own JobStore and ImageSettings panel. The fixture's engine control is only
// handed to the panel, except in the release test, which needs a control wired to real engine
// workers.
class TestImageSettings : public QObject {
    Q_OBJECT
std::unique_ptr<TestEnv> m_env;  // where the control's store lives
std::unique_ptr<ControlPieces> m_service;  // engine control with its store, made afresh for each test
// Points into m_service, so cleanup clears it before m_service is destroyed.
EngineControl *m_control = nullptr;
private slots:
    void init()
    {
        // The environment is made before the control pieces, and cleanup tears them down in the
        // reverse order.
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    void cleanup()
    {
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }
    // Five jobs count as ended: three finished jobs with files in the image folder, one finished
    // job with a file elsewhere, and one failed job with no file. The two queued jobs are not
    // counted.
    void deletesTheCountedEndedJobs()
    {
        TestEnv env;
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        QList<Job> jobs;
        QStringList files;
        // The image folder must exist before QFile can create the files in it.
        QVERIFY(QDir().mkpath(Settings::imageFolder()));
        for (int i = 0; i < 3; ++i) {
            files << Settings::imageFolder() + QStringLiteral("/v%1.png").arg(i);
            // Opening for writing creates an empty file; the test later checks only whether it
            // still exists.
            QFile f(files.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            jobs << jobIn(Job::State::finished(), files.last());
        }
        // A job file can name any path: a file outside the result folders stays.
        const QString elsewhere = env.root() + QStringLiteral("/notes.txt");
        {
            QFile f(elsewhere);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        jobs << jobIn(Job::State::finished(), elsewhere);
        jobs << jobIn(Job::State::failed("kaputt"));
        const Job queuedA = jobIn(Job::State::queued());
        const Job queuedB = jobIn(Job::State::queued());
        jobs << queuedA << queuedB;
        store.setJobs(jobs);

        ImageSettings panel(WindowPieces{.store = &store, .control = m_control});
        // 3 finished with files + 1 finished elsewhere + 1 failed = 5.
        QCOMPARE(panel.endedCount(), 5);
        QVERIFY(panel.deleteAllButton()->isEnabled());
        QString asked, message, action;
        // Replaces the real question with a hook that records title, message and button label and
        // answers yes.
        panel.setConfirm([&](const QString &t, const QString &m, const QString &a) {
            asked = t;
            message = m;
            action = a;
            // One of the waiting jobs ends while the question is open: it stays.
            store.updateJob(queuedA.id, [](Job &j) { j.state = Job::State::finished(); });
            return true;
        });
        panel.deleteAllButton()->click();
        QCOMPARE(asked, QStringLiteral("5 abgeschlossene Aufträge löschen?"));
        QCOMPARE(action, QStringLiteral("Aufträge und Dateien löschen"));
        QCOMPARE(message, QStringLiteral("Bilder und Tondateien werden ebenfalls gelöscht. "
                                         "Laufende und wartende Aufträge bleiben."));
        // Left are queuedA, now finished, and queuedB, in their original order.
        QCOMPARE(store.jobs().size(), 2);
        QCOMPARE(store.jobs()[0].id, queuedA.id);
        QCOMPARE(store.jobs()[1].id, queuedB.id);
        waitForJobWrites(store);  // the files go once the job file without them is written
        for (const QString &file : files)
            QVERIFY(!QFile::exists(file));
        // Only files inside the result folders are removed; the file elsewhere is kept even though
        // its job was deleted.
        QVERIFY(QFile::exists(elsewhere));
        // Saved: a fresh store reads the one ended job left (waiting jobs are not kept on disk).
        StorePieces againPieces;
        JobStore again(againPieces.storeOptions(quietStore()));
        // The fresh store must finish loading from disk before its jobs are read.
        QCoro::waitFor(again.whenLoaded());
        QCOMPARE(again.jobs().size(), 1);
        QCOMPARE(again.jobs()[0].id, queuedA.id);
        // The count follows the store: queuedA, finished during the question, is the one ended job
        // now.
        QCOMPARE(panel.endedCount(), 1);
    }

    // With the confirmation answered no, the finished job stays. Replacing the jobs with a single
    // queued one leaves nothing ended, so the button is disabled.
    void cancellingDeletesNothing()
    {
        TestEnv env;
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        store.setJobs({jobIn(Job::State::finished())});
        ImageSettings panel(WindowPieces{.store = &store, .control = m_control});
        panel.setConfirm([](const QString &, const QString &, const QString &) { return false; });
        panel.deleteAllButton()->click();
        QCOMPARE(store.jobs().size(), 1);
        store.setJobs({jobIn(Job::State::queued())});
        QVERIFY(!panel.deleteAllButton()->isEnabled());
    }

    void releaseStopsTheImageProgramAndThePendingIdleRelease()
    {
        TestEnv env;
        // Engine control stops the image program for the panel, as the application hands it over.
        EngineWorkers workers;
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        EngineControl control(store, workers);
        FluxWorker *flux = workers.flux();
        // A parentless process running sleep for 30 seconds stands in as the image program. It
        // runs long enough to outlast every step of the test.
        auto *program = new QProcess;
        program->start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(program->waitForStarted());
        flux->setProcess(program);
        // A loaded model makes the label read "ja" and shows the release button.
        store.setModelLoaded(true);
        ImageSettings panel(WindowPieces{.store = &store, .control = &control});
        QCOMPARE(panel.loadedLabel()->text(), QStringLiteral("ja"));
        QVERIFY(!panel.releaseButton()->isHidden());

        // While a job is computed, nothing is released.
        store.setWorking(true);
        QVERIFY(!panel.releaseButton()->isEnabled());
        // Calling releaseModel directly while working also does nothing: the model stays loaded,
        // not just the button disabled.
        panel.releaseModel();
        QVERIFY(store.isModelLoaded());
        store.setWorking(false);
        QVERIFY(panel.releaseButton()->isEnabled());

        // The QPointer turns null if the process object is deleted, so the later check passes
        // whether the process was stopped or destroyed.
        QPointer<QProcess> watched(program);
        // A pending idle release is armed so the test can see the manual release drop it as well.
        store.armModelIdleTimer();
        QVERIFY(store.hasModelIdleTimer());
        panel.releaseButton()->click();
        QVERIFY(!store.isModelLoaded());
        // The pending release for idleness goes with it.
        QVERIFY(!store.hasModelIdleTimer());
        QCOMPARE(panel.loadedLabel()->text(), QStringLiteral("nein"));
        QVERIFY(panel.releaseButton()->isHidden());
        // Polls for up to 5000 ms, since the program stops only after the click returns.
        QTRY_VERIFY_WITH_TIMEOUT(!watched || watched->state() == QProcess::NotRunning, 5000);
        // The worker no longer holds any process after the release.
        QVERIFY(!flux->process());
    }

    void foldersAndIdleChoice()
    {
        TestEnv env;
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        // The settings are written before the panel is built, because the panel reads them when it
        // is constructed.
        UserDefaults::set("model.path", QStringLiteral("~/Modelle"));
        UserDefaults::set("model.idleUnloadMinutes", qint64(7));
        ImageSettings panel(WindowPieces{.store = &store, .control = m_control});
        // isVisible is true only for shown widgets, so the panel must be shown before visibility
        // is checked.
        panel.show();
        // The image program cannot run here: its model folder, memory and idle time do not show.
        QVERIFY(!panel.modelField()->isVisible());
        QVERIFY(!panel.idlePicker()->isVisible());
        QVERIFY(panel.outputField()->isVisible());
        QCOMPARE(panel.modelField()->shownText(), QStringLiteral("~/Modelle"));
        QCOMPARE(panel.modelField()->path(), QStringLiteral("~/Modelle"));
        // 7 is no option: kept until one is picked.
        QCOMPARE(panel.idlePicker()->currentIndex(), -1);
        // Showing a picker with no matching option leaves the stored 7 untouched.
        QCOMPARE(UserDefaults::integer("model.idleUnloadMinutes"), std::optional<qint64>(7));
        QStringList labels;
        for (int i = 0; i < panel.idlePicker()->count(); ++i)
            labels << panel.idlePicker()->itemText(i);
        QCOMPARE(labels, QStringList({"nie", "2 min Ruhe", "5 min Ruhe", "10 min Ruhe", "30 min Ruhe", "60 min Ruhe"}));

        QString startedIn;
        bool wantedFolder = false;
        // The hook replaces the folder dialog. It returns a path containing "..", which the panel
        // stores in normalized form: ".../Bilder/../Bilder2" becomes ".../Bilder2".
        panel.setChooser([&](const QString &start, bool directory) -> std::optional<QString> {
            startedIn = start;
            wantedFolder = directory;
            return env.root() + QStringLiteral("/Bilder/../Bilder2");
        });
        panel.outputField()->choose();
        QVERIFY(wantedFolder);
        QCOMPARE(UserDefaults::string("output.folder"), std::optional<QString>(env.root() + QStringLiteral("/Bilder2")));

        QString opened;
        // The hook replaces opening the folder in the desktop and records which folder was asked
        // for.
        panel.setOpener([&](const QString &folder) { opened = folder; });
        panel.openOutputFolder();
        QCOMPARE(opened, env.root() + QStringLiteral("/Bilder2"));
        // The folder did not exist before, so opening it also creates it.
        QVERIFY(QDir(opened).exists());
        // A path under the home directory is shown with "~" in place of the home prefix.
        QCOMPARE(PathField::abbreviated(QDir::homePath() + "/x"), QStringLiteral("~/x"));
    }
};

TESSRO_TEST_MAIN(TestImageSettings)
} // namespace tst_imagesettings
#include "tst_imagesettings.moc"
