// The real binary: started as a user would, ended with SIGTERM.
#include "FakeProgram.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QtTest>
#include <csignal>
#include "TestPrograms.h"

namespace tst_binaryquit {

class TestBinaryQuit : public QObject {
    Q_OBJECT
private slots:
    void sigtermWritesLogAndEndsEnginesInOrder()
    {
        TestEnv env;
        // Free ports for the HTTP service and for the text engine keep parallel test runs from
        // colliding. The seeded settings also keep the window closed at launch.
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", false}});
        QDir().mkpath(env.dataFolder());
        QFile log(env.dataFolder() + "/api-log.json");
        QVERIFY(log.open(QIODevice::WriteOnly));
        // The log starts as "[ ]". At the end it must read back as "[]", which shows that the quit
        // rewrote it rather than leaving it untouched.
        log.write("[ ]");
        log.close();

        // The built-in text engine's port, moved to a free one.
        const quint16 textPort = freePort();
        // The variable is set before the process starts, so the started application inherits it.
        qputenv("TESSRO_TEXT_ENGINE_PORT", QByteArray::number(textPort));
        TessroProcess tessro(env);
        QVERIFY(tessro.start(port));
        // Any positive HTTP status shows that the service answers before the fake engines are
        // started.
        QCOMPARE(httpRequest(port, "GET", "/health").status > 0, true);

        // Engine programs of ours that only the application may end, and one that is not ours.
        const QString record = env.root() + "/record";
        const QString data = env.dataFolder();
        const qint64 app = tessro.process().processId();
        // Starts the fake engine detached, passing its name, the record path, the application's
        // pid, a listen port (0 for none), the program path it poses as and its arguments. The
        // call then waits up to 5 s for the started marker and returns 0 if the marker never
        // appears, which the check below catches.
        auto start = [&](const QString &name, const QString &program, const QStringList &args, quint16 listen = 0) {
            qint64 pid = 0;
            QProcess::startDetached(TESSRO_FAKE_ENGINE,
                                    QStringList{name, record, QString::number(app), QString::number(listen), program} + args,
                                    QString(), &pid);
            const bool started = QTest::qWaitFor([&] { return QFile::exists(FakeProgram::startedMarker(record, name)); }, 5000);
            return started ? pid : 0;
        };
        const qint64 ace = start("ace", data + "/Engines/ACE-Step/.venv/bin/acestep-api",
                                 {"--host", "127.0.0.1", "--port", "1238"});
        const qint64 flux = start("flux", data + "/Engines/TessroFLUX.app/Contents/MacOS/TessroFLUX", {"--port", "1237"});
        const qint64 audio = start("audio", data + "/Python/tessro_audio.py", {"--port", "1236"});
        const qint64 text = start("text", data + "/Engines/Text/.venv/bin/omlx",
                                  {"serve", "--port", QString::number(textPort)}, textPort);
        // The decoy has the audio engine's script name and port but lives outside the data folder,
        // so it must survive the quit.
        const qint64 decoy = start("decoy", env.root() + "/elsewhere/tessro_audio.py", {"--port", "1236"});
        QVERIFY(ace && flux && audio && text && decoy);

        QVERIFY(tessro.terminate());
        QCOMPARE(tessro.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(tessro.process().exitCode(), 0);
        // The record holds the engines in the order they were ended: audio, flux, ace, and the
        // text engine last.
        QCOMPARE(FakeProgram::recorded(record), QStringList({"audio", "flux", "ace", "text"}));
        // The decoy must still be alive; the test then kills it itself so it does not outlive the
        // run.
        QVERIFY(FakeProgram::isAlive(decoy));
        ::kill(decoy, SIGKILL);

        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().trimmed(), QByteArray("[]")); // written again at quit
    }
};

TESSRO_TEST_GUILESS_MAIN(TestBinaryQuit)
} // namespace tst_binaryquit
#include "tst_binaryquit.moc"
