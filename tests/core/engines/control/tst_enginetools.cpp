// Starting and stopping engines, outside tools, quitting the user's engine
// programs (real /proc), pauses, and the Trash.
#include "ControlFixture.h"
#include "FakeEngineServer.h"
#include "FakeProgram.h"
#include "TestFiles.h"
#include "core/platform/CancelToken.h"
#include "core/platform/ProcessTools.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include "TestPrograms.h"

namespace tst_enginetools {

using json = nlohmann::ordered_json;

namespace {

// Returns true only when pause throws EngineControl::Cancelled, meaning the token cut it short,
// and false when the pause runs its full length. Any other exception passes through to the caller.
QCoro::Task<bool> pauseWasCancelled(EngineControl &control, double seconds, EngineControl::Token token)
{
    try {
        co_await control.pause(seconds, token);
    } catch (const EngineControl::Cancelled &) {
        co_return true;
    }
    co_return false;
}

// Builds the exact refusal text that checkTrashTarget is expected to carry, so trashTargets
// compares whole messages. The path is put in as given, so callers must pass the same absolute
// form they hand to checkTrashTarget.
QString refusal(const QString &path)
{
    return path + " wird nicht in den Papierkorb gelegt (persönlicher Ordner, Systemordner oder Ordner mit den Daten von Tessro).";
}

// Turns checkTrashTarget's outcome into a string: the exception's what() read as UTF-8 when it
// throws, and an empty string when it accepts the path. Only std::exception and its subclasses are
// caught.
QString trashError(const QString &path, const QString &root)
{
    try {
        EngineControl::checkTrashTarget(path, root);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Ollama's server answering no models, and its program in ~/Applications
// recording its calls; empty when the server cannot listen.
QString installOllama(ControlFixture &fixture, FakeEngineServer &ollama)
{
    // Callers check for the empty result, so a port that cannot be bound fails the test instead of
    // pointing the engine at nothing.
    if (!ollama.listen())
        return {};
    // An empty model list still answers the /v1/models readiness check successfully.
    ollama.setModels(json::array());
    // The program goes under the fixture's home, where the engine is expected to look for it.
    // FakeTools::write with fixture.record makes each call append its command line to the record
    // that fixture.calls() reads.
    const QString program = fixture.home() + "/Applications/Ollama/bin/ollama";
    FakeTools::write(program, fixture.record);
    return program;
}

} // namespace

// Each slot builds its own ControlFixture, so no engine state carries from one test to the next.
// Each _data slot feeds the slot of the same name through QFETCH, one run per row.
class TestEngineTools : public QObject {
    Q_OBJECT
private slots:
    // The port comes from the base URL when it names one. With no port, an empty URL or a string
    // that does not parse as an address, 1234 is expected.
    void lmStudioServerPort_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("port");
        QTest::newRow("its default port") << "http://localhost:1234/v1" << "1234";
        QTest::newRow("another port") << "http://127.0.0.1:5678" << "5678";
        QTest::newRow("no port") << "http://localhost/v1" << "1234";
        QTest::newRow("empty") << "" << "1234";
        QTest::newRow("no address") << "::kaputt::" << "1234";
    }
    void lmStudioServerPort()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, port);
        ControlFixture fixture;
        // A recording fake sits at the path EngineControl::lmsPath() returns, so start and stop
        // run it and not a real tool.
        FakeTools::write(EngineControl::lmsPath(), fixture.record);
        Engine lm = ControlFixture::builtIn("lmstudio");
        lm.baseURL = baseURL;
        QCoro::waitFor(fixture.control.start(lm));
        // Exactly one recorded call shows that start runs the tool once, with the port taken from
        // the row.
        QCOMPARE(fixture.calls(), QStringList{"lms server start --port " + port});
        QVERIFY(!fixture.control.errors().contains("lmstudio"));
        QCoro::waitFor(fixture.control.stop(lm));
        // last() is used because the start's call stays in the record ahead of the stop's.
        QCOMPARE(fixture.calls().last(), "lms server stop");
        // The engine id is refreshed once after the start and once after the stop, which gives two
        // equal entries.
        QCOMPARE(fixture.refreshed, QStringList({"lmstudio", "lmstudio"}));
    }

    void startAndStopThroughTheStore()
    {
        ControlFixture fixture;
        EngineControl &control = fixture.control;
        QStringList texts;
        // The connection dies with this context object at the end of the test, before texts and
        // the other captured locals go out of scope.
        QObject watching;  // the watch ends with the test
        // On every changed signal the current activity text of each id is sampled. An id appears
        // in activity() only while its action runs, so texts gathers intermediate states such as
        // the starting message.
        connect(&control, &EngineControl::changed, &watching, [&] {
            for (const QString &id : QStringList{"tessro-text", "flux", "mlx-audio", "ace-step", "stable-audio", "my-cloud"})
                if (control.activity().contains(id))
                    texts << id + ": " + control.activity().value(id).text;
        });
        // Five built-in starts are expected to produce four store calls in this order, so one of
        // these ids reaches no ensure call. The image call carries Settings::modelFolder().
        for (const char *id : {"tessro-text", "flux", "mlx-audio", "ace-step", "stable-audio"})
            QCoro::waitFor(control.start(ControlFixture::builtIn(id)));
        // A cloud engine makes no store call, yet it shows a starting activity and ends without an
        // error.
        QCoro::waitFor(control.start(ControlFixture::engine("my-cloud", EngineKind::cloud, "https://api.example.com")));
        QCOMPARE(fixture.engines->calls,
                 QStringList({"ensureText", "ensureImage " + Settings::modelFolder(), "ensureAudio", "ensureMusic"}));
        // The audio start is expected to set the store's audio flag.
        QVERIFY(fixture.store->isAudioRunning());
        QVERIFY(texts.contains("flux: wird gestartet …"));
        QVERIFY(texts.contains("my-cloud: wird gestartet …"));
        QVERIFY(!control.errors().contains("my-cloud"));

        // Clearing the calls lets the stop assertion see only stop calls.
        fixture.engines->calls.clear();
        // The model is marked loaded so the assertion that follows shows that one of the stops
        // unloads it.
        fixture.store->setModelLoaded(true);
        for (const char *id : {"tessro-text", "flux", "mlx-audio", "ace-step", "stable-audio"})
            QCoro::waitFor(control.stop(ControlFixture::builtIn(id)));
        // As with the starts, five stops give four store calls.
        QCOMPARE(fixture.engines->calls, QStringList({"stopText", "stopImage", "stopAudio", "stopMusic"}));
        QVERIFY(!fixture.store->isModelLoaded());
        QVERIFY(texts.contains("ace-step: wird gestoppt …"));
        for (const char *id : {"tessro-text", "flux", "mlx-audio", "ace-step", "stable-audio"})
            QVERIFY(!control.errors().contains(id));
    }

    void kindsOfTheOtherPlatformAreRefused()
    {
        ControlFixture fixture;
        // An empty rule means this system's own rule, per the comment. Every id in the loop below
        // is then expected to be unavailable here, while ace-step is not.
        fixture.control.setPlatformRuleForTesting({});  // this system's own rule
        QStringList texts;
        QObject watching;
        connect(&fixture.control, &EngineControl::changed, &watching, [&] {
            for (const QString &id : fixture.control.activity().keys())
                texts << id;
        });
        // Both start and install are refused with the same text. The install uses an id with "-2"
        // appended, so its error entry is separate from the start's, and the second check cannot
        // pass on the first one's leftover.
        for (const char *id : {"tessro-text", "flux", "mlx-audio", "omlx", "stable-audio"}) {
            const Engine engine = ControlFixture::builtIn(id);
            const QString expected = QStringLiteral("Diese Engine gibt es für dieses System nicht.");
            QCoro::waitFor(fixture.control.start(engine));
            QCOMPARE(fixture.control.errors().value(id), expected);
            Engine other = engine;
            other.id += "-2";
            QCoro::waitFor(fixture.control.install(other));
            QCOMPARE(fixture.control.errors().value(other.id), expected);
        }
        // The refusal comes before any activity, so no changed signal ever saw an activity key.
        QVERIFY(texts.isEmpty());  // no activity ran
        QVERIFY(fixture.engines->calls.isEmpty());
        // What exists here still starts.
        QCoro::waitFor(fixture.control.start(ControlFixture::builtIn("ace-step")));
        QCOMPARE(fixture.engines->calls, QStringList{"ensureMusic"});
        QVERIFY(!fixture.control.errors().contains("ace-step"));
    }

    void imageStopWaitsForTheStoreAndAudioFlagFollowsTheStart()
    {
        ControlFixture fixture;
        // A working store keeps its FLUX program, without a message.
        fixture.store->setWorking(true);
        fixture.store->setModelLoaded(true);
        QCoro::waitFor(fixture.control.stop(ControlFixture::builtIn("flux")));
        QVERIFY(fixture.engines->calls.isEmpty());
        QVERIFY(fixture.store->isModelLoaded());
        QVERIFY(!fixture.control.errors().contains("flux"));
        // A failed audio start leaves the flag and the idle countdown alone.
        fixture.engines->failure = "Der Audiodienst startet nicht.";
        QCoro::waitFor(fixture.control.start(ControlFixture::builtIn("mlx-audio")));
        QCOMPARE(fixture.control.errors().value("mlx-audio"), "Der Audiodienst startet nicht.");
        // A failed start must leave both the audio flag and the idle timer as they were.
        QVERIFY(!fixture.store->isAudioRunning());
        QVERIFY(!fixture.store->hasAudioIdleTimer());
    }

    void ollamaStartsItsServerAndWaitsForIt()
    {
        ControlFixture fixture;
        FakeEngineServer ollama;
        const QString program = installOllama(fixture, ollama);
        QVERIFY(!program.isEmpty());
        Engine engine = ControlFixture::builtIn("ollama");
        // Pointing the engine at the fake server sends its readiness checks there.
        engine.baseURL = ollama.baseUrl();
        QCoro::waitFor(fixture.control.start(engine));
        QVERIFY(!fixture.control.errors().contains("ollama"));
        // The command line can reach the record after start returns, so this polls until it
        // appears or the QTRY timeout passes.
        QTRY_COMPARE(fixture.calls(), QStringList{"ollama serve"});
        // A single request shows that the server already answered, so the first check succeeded
        // and no retries followed.
        QCOMPARE(ollama.requestsTo("/v1/models").size(), 1);  // answered at the first check
        QVERIFY(QFileInfo::exists(DataFolder::logs() + "/ollama.log"));

        // No answer within the checks: no error, the closing check shows it.
        engine.baseURL = "http://127.0.0.1:" + QString::number(freePort());
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(fixture.control.start(engine));
        QVERIFY(!fixture.control.errors().contains("ollama"));
        QCOMPARE(fixture.refreshed.last(), "ollama");
    }

    void ollamaStopEndsItsServerAndReportsOneThatStays()
    {
        ControlFixture fixture;
        FakeEngineServer ollama;
        const QString program = installOllama(fixture, ollama);
        QVERIFY(!program.isEmpty());
        // Each fake program is expected to write its name to this file when it is signalled, so
        // the file shows which processes stop signalled.
        const QString record = fixture.env.root() + "/signals";
        // Both processes run the same program. Only the one started with "serve" should be ended,
        // and the one started with "run x" must survive.
        const qint64 server = FakeProgram::startDetached("server", record, program, {"serve"});
        const qint64 other = FakeProgram::startDetached("other", record, program, {"run", "x"});
        // Nothing started here outlives the test, whatever it finds.
        const auto ending = qScopeGuard([=] {
            for (qint64 pid : {server, other})
                if (pid > 0)
                    ::kill(pid_t(pid), SIGKILL);
        });
        // This check comes after the guard, so a failed start of either process still leaves the
        // other one cleaned up.
        QVERIFY(server && other);
        Engine engine = ControlFixture::builtIn("ollama");
        engine.baseURL = ollama.baseUrl();
        // No system service: the server that answers on was started elsewhere.
        const QString units = fixture.env.root() + "/systemd";
        QVERIFY(QDir().mkpath(units));
        fixture.control.setServiceFoldersForTesting({units});
        QCoro::waitFor(fixture.control.stop(engine));
        QCOMPARE(fixture.control.errors().value("ollama"),
                 "Ollama läuft weiter – es wurde außerhalb von Tessro gestartet; bitte dort beenden.");
        // Only the "serve" process was signalled. The in-process fake server keeps answering,
        // which leads to the message above.
        QTRY_COMPARE(FakeProgram::recorded(record), QStringList{"server"});
        QVERIFY(FakeProgram::isAlive(other));
        // Eleven requests, ten checks and a last one, because the fake server never stops
        // answering during stop.
        QCOMPARE(ollama.requestsTo("/v1/models").size(), 11);  // ten checks and the last

        // Run by systemd: the message says how that service ends, and no tray.
        QFile unit(units + "/ollama.service");
        QVERIFY(unit.open(QIODevice::WriteOnly));
        unit.close();
        QCoro::waitFor(fixture.control.stop(engine));
        QCOMPARE(fixture.control.errors().value("ollama"),
                 "Ollama läuft als Systemdienst weiter – beenden mit „sudo systemctl stop ollama“.");

        // With nothing listening at the base URL, stop records no error.
        engine.baseURL = "http://127.0.0.1:" + QString::number(freePort());
        QCoro::waitFor(fixture.control.stop(engine));
        QVERIFY(!fixture.control.errors().contains("ollama"));
    }

    void omlxNeedsItsTool()
    {
        ControlFixture fixture;
        const Engine omlx = ControlFixture::builtIn("omlx");
        // With no tool under ~/.omlx/bin and none on the PATH, start stores the install hint. The
        // test relies on the environment's PATH holding no omlx.
        QCoro::waitFor(fixture.control.start(omlx));
        QCOMPARE(fixture.control.errors().value("omlx"),
                 "Das Werkzeug „omlx“ fehlt (~/.omlx/bin/omlx oder im PATH). oMLX installieren, dann erneut versuchen.");
        // Stop without the tool also fails, with a message beginning "omlx ließ sich nicht
        // starten".
        QCoro::waitFor(fixture.control.stop(omlx));
        QVERIFY(fixture.control.errors().value("omlx").startsWith("omlx ließ sich nicht starten"));

        // With the recording fake in place under the fixture's home, start and stop run it and
        // clear the earlier error.
        FakeTools::write(fixture.home() + "/.omlx/bin/omlx", fixture.record);
        QCoro::waitFor(fixture.control.start(omlx));
        QCoro::waitFor(fixture.control.stop(omlx));
        QVERIFY(!fixture.control.errors().contains("omlx"));
        // Start passes --timeout 90, and stop takes no arguments.
        QCOMPARE(fixture.calls(), QStringList({"omlx start --timeout 90", "omlx stop"}));
    }

    void failingToolNamesItsLastLines()
    {
        ControlFixture fixture;
        // The tool prints four lines and exits with 2. The expected message holds the exit code
        // and only the last three lines joined by spaces, so "eins" is dropped.
        FakeTools::write(EngineControl::lmsPath(), fixture.record, "echo eins; echo zwei; echo drei; echo vier; exit 2\n");
        QCoro::waitFor(fixture.control.stop(ControlFixture::builtIn("lmstudio")));
        QCOMPARE(fixture.control.errors().value("lmstudio"), "lms scheiterte (2): zwei drei vier");
        // The same message also goes to the setup log, prefixed with the engine's display name and
        // id.
        QCOMPARE(ControlFixture::setupLog(), QStringList{"LM Studio · lmstudio: lms scheiterte (2): zwei drei vier"});
    }

    void cancellingTheActivityEndsItsTool()
    {
        ControlFixture fixture;
        // A tool that never ends by itself: the start returns only once it was ended.
        FakeTools::write(EngineControl::lmsPath(), fixture.record, "exec sleep infinity\n");
        const Engine lm = ControlFixture::builtIn("lmstudio");
        // The start task is not awaited yet. It runs until it suspends, and the QTRY below waits
        // until the tool was actually called.
        auto starting = fixture.control.start(lm);
        QTRY_COMPARE(fixture.calls().size(), 1);
        // Cancelling by id must let the pending start finish with no error and no activity left,
        // and the log records only "abgebrochen".
        fixture.control.cancel("lmstudio");
        QCoro::waitFor(std::move(starting));
        QVERIFY(!fixture.control.errors().contains("lmstudio"));
        QVERIFY(!fixture.control.activity().contains("lmstudio"));
        QCOMPARE(ControlFixture::setupLog(), QStringList{"LM Studio · lmstudio: abgebrochen"});

        // An activity whose token is cancelled before it begins starts no tool.
        auto token = CancelToken::make();
        // The token is cancelled before runActivity is entered.
        token->cancel();
        const QStringList arguments{"ls"};
        // The body would run "lms ls". The count stays at the start's single call, which shows
        // that the body's tool never ran.
        QCoro::waitFor(fixture.control.runActivity("lmstudio", lm, [&](EngineControl::Token t) -> QCoro::Task<void> {
            co_await EngineControl::runTool(EngineControl::lmsPath(), arguments, {}, true, {}, t);
        }, token));
        QCOMPARE(fixture.calls().size(), 1);
    }

    void pauseEndsAtOnceWhenCancelled()
    {
        ControlFixture fixture;
        // A "second" of 3600000 ms turns a 30-second pause into hours, so only the cancel after 50
        // ms can end it within the test.
        fixture.control.setSecondForTesting(3600000);  // a pause of hours: only the cancel ends it
        auto token = CancelToken::make();
        QTimer::singleShot(50, [token] { token->cancel(); });
        QVERIFY(QCoro::waitFor(pauseWasCancelled(fixture.control, 30, token)));
        // With a normal second, a 0.05 s pause and a fresh token end on their own, so no Cancelled
        // is thrown.
        fixture.control.setSecondForTesting(1000);
        QVERIFY(!QCoro::waitFor(pauseWasCancelled(fixture.control, 0.05, CancelToken::make())));
    }

    void quittingEndsOnlyTheProgramsProcesses()
    {
        ControlFixture fixture;
        const QString appImage = fixture.home() + "/Applications/LM-Studio.AppImage";
        FakeTools::write(appImage, fixture.record);
        const QString record = fixture.env.root() + "/signals";
        // This process runs the AppImage path itself.
        const qint64 app = FakeProgram::startDetached("app", record, appImage, {});
        // What the AppImage starts runs from its mount and names the image in APPIMAGE.
        qputenv("APPIMAGE", appImage.toLocal8Bit());
        // The child runs from a mount path that shares nothing with the image path, so only
        // APPIMAGE ties it to the program.
        const qint64 child = FakeProgram::startDetached("child", record, "/tmp/.mount_lm/lm-studio", {"--type=renderer"});
        qunsetenv("APPIMAGE");
        // The stranger's path only starts with the image path. It must not count as the program.
        const qint64 stranger = FakeProgram::startDetached("stranger", record, appImage + ".old", {});
        const auto ending = qScopeGuard([=] {
            for (qint64 pid : {app, child, stranger})
                if (pid > 0)
                    ::kill(pid_t(pid), SIGKILL);
        });
        // The check sits after the guard, so any process that did start is still killed.
        QVERIFY(app && child && stranger);
        // findProgram is expected to return the app and the child in that order, and never the
        // stranger.
        QCOMPARE(ProcessTools::findProgram(appImage, std::nullopt, true), QList<qint64>({app, child}));

        // Without its tool the polite stop is skipped; a failing one is ignored.
        auto token = CancelToken::make();
        // No lms tool exists yet, so quitting goes straight to signalling the program's processes.
        QCoro::waitFor(fixture.control.quitLMStudio(token));
        // Both are signalled; they may note it in either order.
        QTRY_COMPARE(FakeProgram::recorded(record).size(), 2);
        QStringList ended = FakeProgram::recorded(record);
        ended.sort();
        QCOMPARE(ended, QStringList({"app", "child"}));
        QVERIFY(FakeProgram::isAlive(stranger));
        // An lms that exits with 1 is still called with "server stop", and quitLMStudio completes
        // without throwing. The uncancelled token is reused.
        FakeTools::write(EngineControl::lmsPath(), fixture.record, "exit 1\n");
        QCoro::waitFor(fixture.control.quitLMStudio(token));
        QCOMPARE(fixture.calls().last(), "lms server stop");
    }

    void trashTargets_data()
    {
        // A value starting with "/" is taken as an absolute path, and anything else is joined to
        // the TestEnv root by place().
        QTest::addColumn<QString>("path");  // relative to the test's root; "~" the home folder
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("allowed");
        // Only paths strictly below their root are allowed. The root itself, paths outside it,
        // ".." climbing out, the home and data folders, a folder above the data folder, "/" and
        // /usr are refused.
        QTest::newRow("inside its root") << "home/Applications/Tool" << "home/Applications" << true;
        QTest::newRow("deep inside") << "data/Tessro/Models/Text/org/m" << "data/Tessro/Models" << true;
        QTest::newRow("the root itself") << "home/Applications" << "home/Applications" << false;
        QTest::newRow("outside its root") << "home/Documents" << "home/Applications" << false;
        QTest::newRow("climbing out") << "home/Applications/../Documents" << "home/Applications" << false;
        QTest::newRow("the home folder") << "home" << "/" << false;
        QTest::newRow("the data folder") << "data/Tessro" << "/" << false;
        QTest::newRow("a folder holding the data folder") << "data" << "/" << false;
        QTest::newRow("the system's root") << "/" << "/" << false;
        QTest::newRow("a system folder") << "/usr" << "/" << false;
    }
    void trashTargets()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(bool, allowed);
        TestEnv env;
        // Relative values are joined to this test's TestEnv root, and absolute ones stay
        // unchanged.
        const auto place = [&](const QString &relative) {
            return relative.startsWith(u'/') ? relative : env.root() + u'/' + relative;
        };
        // An allowed path must give an empty string. A refused one must give the exact refusal
        // text built from the same placed path.
        QCOMPARE(trashError(place(path), place(root)), allowed ? QString() : refusal(place(path)));
    }

    void trashMovesWhatExists()
    {
        ControlFixture fixture;
        const QString folder = fixture.home() + "/Applications/Tool";
        // A file inside keeps the folder from being empty.
        writeFile(folder + "/bin/tool", "x");
        // The folder leaves its place and shows up in the trash under its last name, "Tool".
        EngineControl::moveToTrashIfExists(folder, EngineControl::applicationsFolder());
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(trashed(), QStringList{"Tool"});
        // Nothing there: nothing happens.
        EngineControl::moveToTrashIfExists(folder, EngineControl::applicationsFolder());
        QCOMPARE(trashed(), QStringList{"Tool"});
    }
};

TESSRO_TEST_MAIN(TestEngineTools)
} // namespace tst_enginetools
#include "tst_enginetools.moc"
