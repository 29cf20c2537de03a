#include "../../core/engines/FakeProgram.h"
#include "TestEnv.h"
#include "app/AppDelegate.h"
#include "app/TessroApp.h"
#include "config/Engine.h"
#include "config/Settings.h"
#include "engines/AceStepWorker.h"
#include "engines/AudioWorker.h"
#include "engines/FluxWorker.h"
#include "platform/DataFolder.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

JobStore::Options quietStore()
{
    JobStore::Options options;
    options.startServer = false;
    options.endLeftovers = false;
    return options;
}

bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Engine programs of an earlier run and of this one, each noting its SIGTERM in `record`.
struct Fakes {
    QString record;
    qint64 decoy = 0;
    bool text = false;
    QList<qint64> leftovers;

    bool start(TessroApp &app, const TestEnv &env)
    {
        record = env.root() + "/record";
        const QString audio = DataFolder::path("Python/tessro_audio.py");
        const QString flux = DataFolder::path("Engines/TessroFLUX.app/Contents/MacOS/TessroFLUX");
        const QString ace = DataFolder::path("Engines/ACE-Step/.venv/bin/acestep-api");
        const QString elsewhere = env.root() + "/elsewhere/TessroFLUX";
        if (!FakeProgram::write(audio, "audio", record) || !FakeProgram::write(flux, "flux", record)
            || !FakeProgram::write(ace, "ace", record) || !FakeProgram::write(elsewhere, "decoy", record))
            return false;
        leftovers << FakeProgram::startDetached(audio, {"--port", "1236"}, "audio", record);
        leftovers << FakeProgram::startDetached(ace, {"--host", "127.0.0.1", "--port", "1238"}, "ace", record);
        decoy = FakeProgram::startDetached(elsewhere, {"--port", "1237"}, "decoy", record);
        // The FLUX program runs as the worker's own child.
        QProcess *child = FakeProgram::startChild(flux, {"--port", "1237", "--models", "m"}, "flux", record);
        if (!child || leftovers.contains(0) || !decoy)
            return false;
        app.flux()->setProcess(child);
        QFile pid(AudioWorker::pidFilePath());
        pid.open(QIODevice::WriteOnly);
        pid.write("4242");
        pid.close();
        return startTextEngine();
    }

    // The built-in text engine listens on its port (only when the port is free
    // here): this test program itself, started with --fake-text-engine and a
    // command line that names the engine's folder in our data folder.
    bool startTextEngine()
    {
        if (!portIsFree(1239))
            return true;
        const QString folder = DataFolder::path("Engines/Text/.venv/bin/omlx");
        qint64 pid = 0;
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                     {"--fake-text-engine", folder, record}, QString(), &pid))
            return false;
        if (!QTest::qWaitFor([&] { return QFile::exists(record + ".text.started"); }, 5000))
            return false;
        leftovers << pid;
        text = true;
        return true;
    }

    QStringList expectedOrder() const
    {
        QStringList order{"audio", "flux", "ace"};
        if (text)
            order << "text";
        return order;
    }

    ~Fakes()
    {
        for (qint64 pid : leftovers + QList<qint64>{decoy})
            if (pid > 0 && FakeProgram::isAlive(pid))
                ::kill(pid, SIGKILL);
    }
};

QByteArray storedLog()
{
    QFile file(DataFolder::path("api-log.json"));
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
        app.store()->logRequest("Testprogramm", "Text generieren", "POST /v1/chat/completions", 200);
        QVERIFY(storedLog().isEmpty() || !storedLog().contains("Testprogramm"));

        if (how == "direct") {
            app.delegate()->shutDown();
            // Written before the quit work returned, without an event loop turn.
            QVERIFY(storedLog().contains("Testprogramm"));
        } else {
            std::unique_ptr<QMenu> menu(app.delegate()->statusMenu());
            QAction *quit = menu->actions().last();
            QCOMPARE(quit->text(), QStringLiteral("Tessro beenden"));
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
        QVERIFY(!app.flux()->process());
        QVERIFY(!QFile::exists(AudioWorker::pidFilePath()));
        // A program of the same name that does not run from our data folder is not ours.
        QVERIFY(FakeProgram::isAlive(fakes.decoy));
        if (!fakes.text)
            qInfo("port 1239 busy or no python3: the text engine step was not observed");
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
        QCOMPARE(app.store()->openJobCount(), open);
        std::unique_ptr<QMenu> menu(app.delegate()->statusMenu());
        QCOMPARE(menu->actions().last()->text(), title);
    }

    void launchSavesEngineListOnlyWhenChanged()
    {
        TestEnv env;
        if (!QStandardPaths::findExecutable("ollama").isEmpty() || Engine::lmStudioInstalled())
            QSKIP("this computer has user engines installed");
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const Engine &e : Engine::builtIns())
            all.push_back(e.toJson());
        env.seedSettings({{"engines", TestEnv::jsonListValue(all)}});
        {
            AppDelegate delegate;
            delegate.finishLaunching();
        }
        QStringList ids;
        for (const Engine &e : Settings::engines())
            ids << e.id;
        // Nothing installed: only the engines the shipped roles need stay.
        QCOMPARE(ids, QStringList({"tessro-text", "flux", "mlx-audio"}));

        // A list the reconciliation leaves as it is is not written back.
        nlohmann::ordered_json kept = nlohmann::ordered_json::array();
        for (const Engine &e : Settings::engines())
            kept.push_back(e.toJson());
        const QByteArray bytes = QByteArray::fromStdString(kept.dump(4)); // a form the store would not write
        env.seedSettings({{"engines", TestEnv::dataValue(bytes)}});
        {
            AppDelegate delegate;
            delegate.finishLaunching();
            QTest::qWait(20); // the launch task has nothing to refresh
        }
        QCOMPARE(UserDefaults::data("engines"), std::optional<QByteArray>(bytes));
    }
};

// The fake text engine: listens on 127.0.0.1:1239 and notes its SIGTERM.
static int fakeTextEngine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString record = QString::fromLocal8Bit(argv[3]);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 1239))
        return 1;
    static QByteArray recordPath;
    recordPath = QFile::encodeName(record);
    std::signal(SIGTERM, [](int) {
        const int fd = ::open(recordPath.constData(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t n = ::write(fd, "text\n", 5);
            ::close(fd);
        }
        std::_Exit(0);
    });
    QFile started(record + ".text.started");
    started.open(QIODevice::WriteOnly);
    started.close();
    return app.exec();
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--fake-text-engine") == 0)
        return fakeTextEngine(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestShutdown test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shutdown.moc"
