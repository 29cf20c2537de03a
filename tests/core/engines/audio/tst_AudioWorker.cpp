// The audio service worker: starting the service (shared start, failures), the
// service script under a real Python, the request bodies and answers.
#include "core/engines/EngineProcesses.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/platform/DataFolder.h"

#include "FakeEngineServer.h"
#include "FakeProgram.h"
#include "TaskFailure.h"
#include "TestFiles.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_AudioWorker {

using json = nlohmann::ordered_json;

namespace {

// Path of the interpreter the worker starts; the tests put their own scripts there in place of a
// real Python.
QString interpreter() { return DataFolder::python() + QStringLiteral("/bin/python"); }

// An interpreter that notes each start and its environment, then runs the real
// script with Debian's Python.
void recordingPython(const QString &record)
{
    // Debian's Python (scripts/bootstrap installs it), else the first on PATH.
    const QString python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
                               ? QStringLiteral("/usr/bin/python3")
                               : QStandardPaths::findExecutable(QStringLiteral("python3"));
    // QVERIFY2 returns only from this helper, marking the test failed; the caller keeps running.
    QVERIFY2(!python.isEmpty(), "python3 is needed");
    // The wrapper appends two lines per start, the arguments and then PATH, HF_HOME and
    // HF_HUB_OFFLINE, and then execs the real Python with the same arguments.
    writeExecutable(interpreter(), QStringLiteral("#!/bin/sh\necho \"start $*\" >> '%1'\necho \"PATH=$PATH HF_HOME=$HF_HOME "
                                                  "HF_HUB_OFFLINE=$HF_HUB_OFFLINE\" >> '%1'\nexec '%2' \"$@\"\n")
                                      .arg(record, python)
                                      .toUtf8());
}

} // namespace

class TestAudioWorker : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a free port through TESSRO_AUDIO_PORT, which cleanup removes again.
    void init() { qputenv("TESSRO_AUDIO_PORT", QByteArray::number(freePort())); }
    void cleanup() { qunsetenv("TESSRO_AUDIO_PORT"); }

    void startFailuresSayWhy_data()
    {
        QTest::addColumn<QByteArray>("program");  // empty: no interpreter at all
        QTest::addColumn<QString>("expected");
        // Without its Python environment the service cannot be here: what gives speech instead.
        QTest::newRow("no interpreter") << QByteArray()
                                        << QStringLiteral("Für Sprache gibt es hier noch keine Engine. Sprache kommt hier von einem "
                                                          "Dienst oder einem anderen Rechner: auf der Seite „Engines“ mit „Engine "
                                                          "hinzufügen“ eintragen.");
        // The %2 placeholder is replaced with the log path before the comparison.
        QTest::newRow("exits with 1") << QByteArray("#!/bin/sh\nexit 1\n")
                                      << QStringLiteral("Der Audiodienst startet nicht: Prozess beendet (Status 1). Siehe %2");
        QTest::newRow("never answers") << QByteArray("#!/bin/sh\nexec sleep 30\n")
                                       << QStringLiteral("Der Audiodienst startet nicht: keine Antwort nach 60 s");
    }

    void startFailuresSayWhy()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, expected);
        TestEnv env;
        if (!program.isEmpty())
            writeExecutable(interpreter(), program);
        AudioWorker worker;
        // A program that ends is given checks enough to be seen ending on a loaded machine.
        const bool silent = QByteArray(QTest::currentDataTag()) == "never answers";
        worker.setTiming({silent ? 3 : 200, 50, 30000, 1000});
        // failureOf gives the failure text of the task, or an empty string when it succeeds.
        const QString text = failureOf(worker.ensureRunning());
        QCOMPARE(text, expected.replace(QStringLiteral("%1"), interpreter()).replace(QStringLiteral("%2"), AudioWorker::logPath()));
        // The script is installed even when the start then fails.
        if (!program.isEmpty())
            QVERIFY(QFile::exists(AudioWorker::scriptPath()));  // the script was put in place first
        worker.stop();
    }

    // The real service script under Debian's Python, without the audio package:
    // it comes up, and a request for a model it cannot run fails with its text.
    void serviceRunsWithoutThePackage()
    {
        TestEnv env;
        const QString record = env.root() + QStringLiteral("/starts");
        recordingPython(record);
        addAudioModel(DataFolder::root(), QStringLiteral("org/tts"));
        AudioWorker worker;
        worker.setTiming({600, 100, 30000, 1000});

        // Two callers while the service is down: one start, both served.
        auto first = worker.ensureRunning();
        auto second = worker.ensureRunning();
        QCOMPARE(failureOf(std::move(first)), QString());
        QCOMPARE(failureOf(std::move(second)), QString());
        QFile log(record);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // Two lines in the record are one start, because the wrapper writes two lines each time.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("start %1 --port %2").arg(AudioWorker::scriptPath()).arg(AudioWorker::port()));
        // The service's PATH begins with the Python environment's bin folder, then /usr/local/bin.
        QVERIFY2(lines[1].startsWith(QStringLiteral("PATH=%1/bin:/usr/local/bin:").arg(DataFolder::python())), qPrintable(lines[1]));
        // Models are read from the models folder's hf cache with the hub kept offline.
        QVERIFY(lines[1].endsWith(QStringLiteral("HF_HOME=%1/hf HF_HUB_OFFLINE=1").arg(DataFolder::models())));
        QFile pid(DataFolder::path(QStringLiteral("audio.pid")));
        QVERIFY(pid.open(QIODevice::ReadOnly));
        // audio.pid holds the pid of the worker's child process.
        QCOMPARE(pid.readAll().toLongLong(), worker.process()->processId());

        const QString output = env.root() + QStringLiteral("/out.wav");
        const QString failure = failureOf(worker.speak(QStringLiteral("org/tts"), QStringLiteral("Hallo"),
                                                       QStringLiteral("de"), QString(), QString(), 1.0,
                                                       QStringLiteral("wav"), output));
        // The service is up but has no audio package, so the request fails with the service's own
        // text.
        QVERIFY2(failure.startsWith(QStringLiteral("Das Audiopaket mlx-audio ist nicht installiert")), qPrintable(failure));

        // Leftover services of this data folder are ended; the worker's own one is spared.
        const QString strays = env.root() + QStringLiteral("/strays");
        const qint64 one = FakeProgram::startDetached(QStringLiteral("one"), strays, AudioWorker::scriptPath(), {"--port", "1"});
        const qint64 two = FakeProgram::startDetached(QStringLiteral("two"), strays, AudioWorker::scriptPath(), {"--port", "2"});
        QVERIFY(one && two);
        // The worker's running pid is passed to end, so only the strays are ended and its own
        // service goes on.
        QCoro::waitFor(EngineProcesses::end(EngineProcesses::Program::audio, worker.runningPid()));
        QStringList ended = FakeProgram::recorded(strays);
        ended.sort();
        QCOMPARE(ended, (QStringList{"one", "two"}));
        QVERIFY(!FakeProgram::isAlive(one) && !FakeProgram::isAlive(two));
        QCOMPARE(worker.process()->state(), QProcess::Running);
        QVERIFY(QCoro::waitFor(worker.checkHealth()));
        // After the strays are ended the pid file is gone, even though the worker's service still
        // runs.
        QVERIFY(!pid.exists());

        // An unload while the service runs is sent and answered; nothing fails.
        QCoro::waitFor(worker.unload(QStringLiteral("music")));
        worker.stop();
        QCoro::waitFor(EngineProcesses::end(EngineProcesses::Program::audio, worker.runningPid()));
        // After stop and a second end the pid file stays absent.
        QVERIFY(!QFile::exists(DataFolder::path(QStringLiteral("audio.pid"))));
    }

    // The script goes into place only beside an interpreter folder; a copy
    // that differs is replaced, an equal one is left as it is.
    void scriptIsCopiedIntoPlace()
    {
        TestEnv env;
        // The reference copy of the script comes from the Qt resources.
        QFile resource(QStringLiteral(":/engines/audio/tessro_audio.py"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const QByteArray script = resource.readAll();
        AudioWorker::installScript();
        // Without a Python folder nothing is installed.
        QVERIFY(!QFile::exists(AudioWorker::scriptPath()));

        QVERIFY(QDir().mkpath(DataFolder::python() + QStringLiteral("/bin")));
        // A copy that differs only in its last byte must be replaced with the resource text.
        writeFile(AudioWorker::scriptPath(), script.chopped(1) + "#");
        AudioWorker::installScript();
        QFile installed(AudioWorker::scriptPath());
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), script);
        installed.close();

        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
        QVERIFY(installed.open(QIODevice::ReadWrite) && installed.setFileTime(old, QFileDevice::FileModificationTime));
        installed.close();
        AudioWorker::installScript();
        // An equal copy keeps its old modification time, which shows it was not rewritten.
        QCOMPARE(QFileInfo(AudioWorker::scriptPath()).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    }

    void requestsWithoutTheirModelSendNothing()
    {
        TestEnv env;
        // Each run of this interpreter leaves a mark in a .ran file beside it.
        writeExecutable(interpreter(), "#!/bin/sh\necho started >> \"$0.ran\"\nexec sleep 30\n");
        AudioWorker worker;
        const QString failure
            = failureOf(worker.transcribe(QStringLiteral("org/asr"), QStringLiteral("/tmp/x.wav"), std::nullopt));
        QCOMPARE(failure, QStringLiteral("Das Modell org/asr ist nicht geladen – auf der Seite „Engines“ bei mlx-audio herunterladen."));
        QCoro::waitFor(worker.unload(QStringLiteral("music")));  // the service is down: nothing starts
        QVERIFY(!QFile::exists(interpreter() + QStringLiteral(".ran")));
        // No process object was ever created.
        QVERIFY(!worker.process());
    }

    // The bodies and the answers, against a fake service that is already up.
    void bodiesAndAnswers()
    {
        TestEnv env;
        FakeEngineServer service;
        // The fake service listens on the worker's port and answers /health, so the sleeping
        // interpreter is never the one that serves.
        QVERIFY(service.listen(quint16(AudioWorker::port())));
        service.setAnswer("GET", "/health", FakeEngineServer::Answer::text(200, "{}", "application/json"));
        writeExecutable(interpreter(), "#!/bin/sh\nexec sleep 30\n");
        addAudioModel(DataFolder::root(), QStringLiteral("org/tts"));
        addAudioModel(DataFolder::root(), QStringLiteral("org/asr"));
        AudioWorker worker;

        // "seconds" comes back as a string, not a number.
        service.setAnswer("POST", "/speech", FakeEngineServer::Answer::text(200, R"({"seconds":"2.5"})", "application/json"));
        double seconds = -1;
        auto speaking = [&]() -> QCoro::Task<void> {
            seconds = co_await worker.speak(QStringLiteral("org/tts"), QStringLiteral("Hallo"), QString(),
                                            QStringLiteral("Anna"), QString(), 1.25, QStringLiteral("mp3"),
                                            QStringLiteral("/o/a.mp3"), QStringLiteral(""));
        };
        QCOMPARE(failureOf(speaking()), QString());
        QCOMPARE(seconds, 0.0);  // "seconds" is no number
        const json speech = json::parse(service.requestsTo("/speech").last().body.toStdString());
        QCOMPARE(QString::fromStdString(speech["voice"].get<std::string>()), QStringLiteral("Anna"));
        QCOMPARE(speech["speed"].get<double>(), 1.25);
        // An empty reference text is still sent as a key with an empty value.
        QVERIFY(speech.contains("reference_text") && speech["reference_text"] == "");
        QCOMPARE(QString::fromStdString(speech["voices_dir"].get<std::string>()), DataFolder::voices());
        QVERIFY(!speech.contains("check_model"));  // the default transcription model is not in the cache

        service.setAnswer("POST", "/transcribe", FakeEngineServer::Answer::text(200, R"({"text":"Hallo Welt","language":"de"})", "application/json"));
        const auto [text, language] = QCoro::waitFor(worker.transcribe(QStringLiteral("org/asr"), QStringLiteral("/a b.wav"), QString()));
        QCOMPARE(text, QStringLiteral("Hallo Welt"));
        QCOMPARE(language, std::optional<QString>(QStringLiteral("de")));
        const json transcription = json::parse(service.requestsTo("/transcribe").last().body.toStdString());
        // With a null language the body holds only model and file.
        QCOMPARE(transcription, json::parse(R"({"model":"org/asr","file":"/a b.wav"})"));

        const struct {
            QByteArray body;
            QString text;
        } failures[] = {{R"({"error":"Stimme fehlt"})", QStringLiteral("Stimme fehlt")},
                        {"", QStringLiteral("Der Audiodienst meldet einen Fehler.")}};
        for (const auto &failure : failures) {
            service.setAnswer("POST", "/music", FakeEngineServer::Answer::text(500, failure.body, "application/json"));
            QCOMPARE(failureOf(worker.postJSON(QStringLiteral("music"), json::object(), 5)), failure.text);
        }
        // Once every request has finished, none may still be counted.
        QCOMPARE(worker.requestsUnderWay(), 0);
    }

    void downloadedModelsAreListed()
    {
        TestEnv env;
        // Empty snapshots and .locks are not models; the list comes back sorted, so "bare" is
        // first.
        addAudioModel(DataFolder::root(), QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16"));
        addAudioModel(DataFolder::root(), QStringLiteral("bare"));
        QDir().mkpath(DataFolder::models() + QStringLiteral("/hf/hub/models--org--empty/snapshots/x"));
        QDir().mkpath(DataFolder::models() + QStringLiteral("/hf/hub/.locks"));
        QCOMPARE(AudioWorker::downloadedModels(),
                 (QStringList{QStringLiteral("bare"), QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16")}));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestAudioWorker)
} // namespace tst_AudioWorker
#include "tst_AudioWorker.moc"
