/*
 * Tests the app's quit path and whether launch saves the engine list. `Fakes::start` runs small
 * engine programs, each of which writes its name to a shared record file when it gets SIGTERM. It
 * also gives the FLUX worker a child process and writes the audio pid file. The quit test triggers
 * each quit route (menu item, SIGTERM, SIGINT or a direct `shutDown` call) and then checks four
 * things: the request log is on disk, the programs ended in the order audio, flux, ace, text, the
 * worker's process and the pid file are gone, and the decoy outside the data folder still runs.
 * The title test fills the store with open and ended jobs and reads the quit item's text from the
 * status menu and the tray menu. The last test seeds the built-in engines and checks which ids
 * survive launch, and that an unchanged list is not written back.
 */
#include "FakeProgram.h"
#include "core/service/RequestLog.h"
#include "TestEnv.h"
#include "WaitForIdle.h"
#include "ui/app/AppDelegate.h"
#include "ui/app/TessroApp.h"
#include "core/config/Engine.h"
#include "core/installs/LMStudioInstall.h"
#include "core/config/Settings.h"
#include "core/engines/music/AceStepWorker.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/engines/image/FluxWorker.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"

#include <QApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include "TestPrograms.h"

namespace tst_shutdown {

namespace {

// Store options with the server and the ending of leftover programs both turned off.
AppCore::Options quietStore()
{
    AppCore::Options options;
    options.startServer = false;
    options.endLeftovers = false;
    return options;
}

// Engine programs of an earlier run and of this one, each noting its SIGTERM in `record`.
struct Fakes {
    QString record;
    qint64 decoy = 0;
    QList<qint64> leftovers;

    bool start(TessroApp &app, const TestEnv &env)
    {
        record = env.root() + "/record";
        leftovers << FakeProgram::startDetached("audio", record, DataFolder::path("Python/tessro_audio.py"),
                                                {"--port", "1236"});
        leftovers << FakeProgram::startDetached("ace", record, DataFolder::path("Engines/ACE-Step/.venv/bin/acestep-api"),
                                                {"--host", "127.0.0.1", "--port", "1238"});
        decoy = FakeProgram::startDetached("decoy", record, env.root() + "/elsewhere/TessroFLUX", {"--port", "1237"});
        // The FLUX program runs as the worker's own child.
        QProcess *child = FakeProgram::startChild(
            "flux", record, DataFolder::path("Engines/TessroFLUX.app/Contents/MacOS/TessroFLUX"),
            {"--port", "1237", "--models", "m"});
        // `startDetached` yields 0 when a program did not start, so a 0 among the leftovers or the
        // decoy means the setup failed. The text program is checked on its own at the end.
        if (!child || leftovers.contains(0) || !decoy)
            return false;
        app.flux()->setProcess(child);
        QDir().mkpath(DataFolder::root());
        // The pid file gets an arbitrary content so the quit test can see the quit work delete it.
        QFile pid(AudioInstall::pidFilePath());
        pid.open(QIODevice::WriteOnly);
        pid.write("4242");
        pid.close();

        // The built-in text engine listens on its port (moved to a free one here).
        const quint16 port = freePort();
        qputenv("TESSRO_TEXT_ENGINE_PORT", QByteArray::number(port));
        const qint64 textPid = FakeProgram::startDetached(
            "text", record, DataFolder::path("Engines/Text/.venv/bin/omlx"), {"serve", "--port", QString::number(port)},
            port);
        leftovers << textPid;
        return textPid != 0;
    }

    // The decoy is not in this list, so an exact comparison with the record also proves it never
    // got SIGTERM.
    QStringList expectedOrder() const
    {
        return {"audio", "flux", "ace", "text"};
    }

    ~Fakes()
    {
        // This kills whatever still runs, so a failed check leaves no programs behind. `pid > 0`
        // skips entries that never started.
        for (qint64 pid : leftovers + QList<qint64>{decoy})
            if (pid > 0 && FakeProgram::isAlive(pid))
                ::kill(pid, SIGKILL);
    }
};

QByteArray storedLog()
{
    QFile file(DataFolder::path("api-log.json"));
    // A missing file reads as empty, so the check before quitting passes when nothing has been
    // written yet.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT
private slots:
    void quitWritesLogAndStopsEnginesInOrder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("quit item") << "menu";
        QTest::newRow("SIGTERM") << "sigterm";
        QTest::newRow("SIGINT") << "sigint";
        QTest::newRow("quit work called directly") << "direct";
    }
    void quitWritesLogAndStopsEnginesInOrder()
    {
        QFETCH(QString, how);
        TestEnv env;
        TessroApp app(quietStore());
        app.launch();
        Fakes fakes;
        QVERIFY(fakes.start(app, env));
        app.requestLog()->logRequest("Testprogramm", "Text generieren", "POST /v1/chat/completions", 200);
        // The entry is not on disk yet, so finding it after quitting shows that the quit work
        // wrote it.
        QVERIFY(storedLog().isEmpty() || !storedLog().contains("Testprogramm"));

        if (how == "direct") {
            app.delegate()->shutDown();
            // Written before the quit work returned, without an event loop turn.
            QVERIFY(storedLog().contains("Testprogramm"));
        } else {
            // The caller owns the returned menu. The unique_ptr deletes it at scope end, and its
            // last action is the quit item.
            std::unique_ptr<QMenu> menu(app.delegate()->statusMenu());
            QAction *quit = menu->actions().last();
            QCOMPARE(quit->text(), QStringLiteral("Tessro beenden"));
            // Deferred to the first turn of the event loop, so the quit happens inside `exec`.
            // `exec` returns once the quit has ended the loop.
            QTimer::singleShot(0, [&] {
                if (how == "menu")
                    quit->trigger();
                else
                    ::raise(how == "sigterm" ? SIGTERM : SIGINT);
            });
            QCoreApplication::exec();
            QVERIFY(storedLog().contains("Testprogramm"));
        }
        // Every program of ours ended, in this order, before the quit work returned.
        QCOMPARE(FakeProgram::recorded(fakes.record), fakes.expectedOrder());
        for (qint64 pid : fakes.leftovers)
            QVERIFY(!FakeProgram::isAlive(pid));
        // The FLUX worker no longer holds the child it was given in `start`.
        QVERIFY(!app.flux()->process());
        QVERIFY(!QFile::exists(AudioInstall::pidFilePath()));
        // A program of the same name that does not run from our data folder is not ours.
        QVERIFY(FakeProgram::isAlive(fakes.decoy));
    }

    void quitTitleCountsOpenOrders_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << 0 << QStringLiteral("Tessro beenden");
        QTest::newRow("one") << 1 << QStringLiteral("Beenden (1 offene Aufträge verwerfen)");
        QTest::newRow("three") << 3 << QStringLiteral("Beenden (3 offene Aufträge verwerfen)");
    }
    void quitTitleCountsOpenOrders()
    {
        QFETCH(int, open);
        QFETCH(QString, title);
        TestEnv env;
        TessroApp app(quietStore());
        QList<Job> jobs;
        // This builds `open + 2` jobs. The first `open` alternate between queued and running, and
        // the last two are finished or failed by parity. For example, with open = 3: i = 0 is
        // queued, 1 running, 2 queued, 3 finished, 4 failed, so the count is 3.
        for (int i = 0; i < open + 2; ++i) {
            Job job;
            job.id = QUuid::createUuid();
            // Open orders (queued or running) count; ended ones do not.
            if (i < open)
                job.state = i % 2 ? Job::State::running(1, 4) : Job::State::queued();
            else
                job.state = i % 2 ? Job::State::finished() : Job::State::failed("kaputt");
            jobs << job;
        }
        app.store()->setJobs(jobs);
        QVERIFY(app.flux());
        QCOMPARE(app.store()->openJobCount(), open);
        std::unique_ptr<QMenu> menu(app.delegate()->statusMenu());
        QCOMPARE(menu->actions().last()->text(), title);

        // The tray's menu is read afresh each time it opens.
        app.delegate()->setupStatusItem();
        QSystemTrayIcon *item = app.delegate()->statusItem();
        QCOMPARE(item->toolTip(), QStringLiteral("Tessro – Klick öffnet das Fenster, Rechtsklick das Menü"));
        QMenu *tray = item->contextMenu();
        app.store()->setJobs({});
        emit tray->aboutToShow();
        QCOMPARE(tray->actions().last()->text(), QStringLiteral("Tessro beenden"));
        app.store()->setJobs(jobs);
        emit tray->aboutToShow();
        QCOMPARE(tray->actions().last()->text(), title);
    }

    void launchSavesEngineListOnlyWhenChanged()
    {
        TestEnv env;
        // Installed user engines would be kept by the reconciliation and change the expected ids.
        if (!QStandardPaths::findExecutable("ollama").isEmpty() || LMStudioInstall::isInstalled())
            QSKIP("this computer has user engines installed");
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const Engine &e : Engine::builtIns())
            all.push_back(e.toJson());
        env.seedSettings({{"engines", TestEnv::jsonListValue(all)}});
        {
            // Core and delegate are destroyed at the end of this scope, before `Settings` is read
            // back.
            AppCore core(quietStore());
            AppDelegate delegate;
            delegate.setCore(&core);
            delegate.finishLaunching();
        }
        QStringList ids;
        for (const Engine &e : Settings::engines())
            ids << e.id;
        // Nothing installed: the engines the shipped roles name stay, and the
        // ones a user can install here (rows of the Engines page from the start).
        QCOMPARE(ids, QStringList({"flux", "mlx-audio", "ace-step", "lmstudio", "ollama"}));

        // A list the reconciliation leaves as it is is not written back.
        nlohmann::ordered_json kept = nlohmann::ordered_json::array();
        for (const Engine &e : Settings::engines())
            kept.push_back(e.toJson());
        // An indent of 4 gives bytes the store itself would not produce, so any write-back would
        // change them. The byte comparison at the end therefore detects a write.
        const QByteArray bytes = QByteArray::fromStdString(kept.dump(4)); // a form the store would not write
        env.seedSettings({{"engines", TestEnv::dataValue(bytes)}});
        {
            AppCore core(quietStore());
            AppDelegate delegate;
            delegate.setCore(&core);
            delegate.finishLaunching();
            // Lets the launch task finish while the core still exists, so any write it would make
            // happens before the check.
            QVERIFY(waitForIdle()); // the launch task has nothing to refresh
        }
        QCOMPARE(UserDefaults::data("engines"), std::optional<QByteArray>(bytes));
    }
};

TESSRO_TEST_MAIN(TestShutdown)
} // namespace tst_shutdown
#include "tst_shutdown.moc"
