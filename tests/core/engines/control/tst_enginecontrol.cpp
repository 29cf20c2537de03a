/*
 * Exercises EngineControl end to end. Each slot gets a fresh TestEnv and ControlPieces from init,
 * drives runActivity, report, cancel and setReachability on that control, and reads back
 * activity(), errors(), reachable(), models() and the setup log. Most activity tests replace the
 * real refresher with recordRefreshes, so the closing check that follows every activity can be
 * seen without a server. The static answers of isInstalled, reconcileEngines,
 * missingDefaultEngines and prepareAtLaunch are checked against files written into the test
 * environment. EngineProcesses is checked against detached fake programs.
 */
#include "ControlFixture.h"
#include "ControlPieces.h"
#include "FakeProgram.h"
#include "TestFiles.h"
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "core/engines/EngineProcesses.h"
#include "core/platform/UserDefaults.h"
#include "core/config/Role.h"
#include "core/installs/LMStudioInstall.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"

#include <QCoroTimer>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>
#include "core/platform/CancelToken.h"
#include <qcoro/qcorotask.h>
#include <csignal>
#include <stdexcept>
#include "TestPrograms.h"

namespace tst_enginecontrol {

namespace {

// Reduces engines to their ids in list order, so reconcile results and default lists can be
// compared as plain string lists.
QStringList ids(const QList<Engine> &engines)
{
    QStringList list;
    for (const Engine &e : engines)
        list << e.id;
    return list;
}

// Pointers to ControlFixture's static helpers, so the tests can call builtIn(...), engine(...) and
// setupLog() without the class prefix.
constexpr auto builtIn = &ControlFixture::builtIn;
constexpr auto engine = &ControlFixture::engine;
constexpr auto setupLog = &ControlFixture::setupLog;


// Suspends only the calling coroutine until the timer's first timeout. The event loop keeps
// running meanwhile, so the control and other activities go on.
QCoro::Task<void> sleepMs(int ms)
{
    QTimer timer;
    timer.start(ms);
    co_await timer;
}

} // namespace

// m_control points into m_service, so it is valid only between init and cleanup of one slot.
class TestEngineControl : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> m_env;              // where the control's store lives
    std::unique_ptr<ControlPieces> m_service;    // made afresh for each test
    EngineControl *m_control = nullptr;          // its engine control
private:
    bool m_refreshed = false;
    // Ids passed to the refresher installed by recordRefreshes, in call order; cleared each time
    // that refresher is installed.
    QStringList m_refreshedIDs;

    // Instead of querying the engine, the replacement refresher records its id and reports it
    // reachable with models given out of order. Tests that expect {"a-model", "b-model"} therefore
    // show that the control sorts the model list it stores.
    void recordRefreshes()
    {
        m_refreshedIDs.clear();
        m_control->setRefresher([this](EngineControl *control, Engine e) -> QCoro::Task<void> {
            m_refreshedIDs << e.id;
            control->setReachability(e.id, true, {"b-model", "a-model"});
            co_return;
        });
    }

private slots:
    // The environment is built before the pieces so the control's store lives inside it.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    // Teardown runs in reverse order of init, and the raw pointer is cleared before its owner is
    // destroyed.
    void cleanup()
    {
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    // A second runActivity on a key that is still running returns without calling its body. Before
    // the body reports anything, the activity shows no fraction and the start text. Afterwards the
    // entry is gone and the refresher has run once for the engine id.
    void activityShowsStartTextAndRunsOncePerKey()
    {
        TestEnv env;
        recordRefreshes();
        EngineControl &control = *m_control;
        const Engine flux = builtIn("flux");
        int runs = 0;
        std::optional<EngineControl::Activity> seenAtStart;
        auto body = [&](EngineControl::Token) -> QCoro::Task<void> {
            ++runs;
            seenAtStart = control.activity().value("flux");
            co_await sleepMs(30);
            control.report("flux", 0.5, "wird geladen …");
            co_await sleepMs(30);
        };
        // Not awaited yet, but the activity entry already exists when runActivity returns.
        auto first = control.runActivity("flux", flux, body);
        QVERIFY(control.activity().contains("flux"));
        QCoro::waitFor(control.runActivity("flux", flux, body)); // dropped: the first still runs
        QCOMPARE(runs, 1);
        QCoro::waitFor(std::move(first));
        QCOMPARE(runs, 1);
        // seenAtStart was read before report was called, so it holds the initial Activity: no
        // fraction and the start text.
        QCOMPARE(seenAtStart, (EngineControl::Activity{std::nullopt, "startet …"}));
        QVERIFY(!control.activity().contains("flux"));
        QVERIFY(!control.errors().contains("flux"));
        QCOMPARE(m_refreshedIDs, QStringList{"flux"});
        QCOMPARE(control.reachable().value("flux"), true);
        // The refresher handed over b-model, a-model; the stored list comes back sorted.
        QCOMPARE(control.models().value("flux"), QStringList({"a-model", "b-model"}));
        // A successful run adds nothing to the setup log.
        QCOMPARE(setupLog(), QStringList());
    }

    // A thrown std::runtime_error becomes the stored error text for the key, plus one setup log
    // line of the form "<engine name> · <key>: <message>". The refresher still runs after the
    // failure, and the next run removes the error before its body starts.
    void failureIsStoredAndClearedByTheNextRun()
    {
        TestEnv env;
        recordRefreshes();
        EngineControl &control = *m_control;
        const Engine ace = builtIn("ace-step");
        QCoro::waitFor(control.runActivity("ace-step", ace, [](EngineControl::Token) -> QCoro::Task<void> {
            throw std::runtime_error("ACE-Step ist nicht installiert (Seite „Engines“).");
            co_return;
        }));
        QCOMPARE(control.errors().value("ace-step"), QStringLiteral("ACE-Step ist nicht installiert (Seite „Engines“)."));
        QVERIFY(!control.activity().contains("ace-step"));
        QCOMPARE(setupLog(), QStringList{"ACE-Step · ace-step: ACE-Step ist nicht installiert (Seite „Engines“)."});
        QCOMPARE(m_refreshedIDs, QStringList{"ace-step"});

        bool errorGoneAtStart = false;
        QCoro::waitFor(control.runActivity("ace-step", ace, [&](EngineControl::Token) -> QCoro::Task<void> {
            errorGoneAtStart = !control.errors().contains("ace-step");
            co_return;
        }));
        QVERIFY(errorGoneAtStart);
        QVERIFY(!control.errors().contains("ace-step"));
    }

    // Two rows: the body throws Cancelled, or it cancels its token and then throws an ordinary
    // error.
    void cancellationLeavesNoError_data()
    {
        QTest::addColumn<bool>("throwCancelled");
        QTest::newRow("cancellation error") << true;
        QTest::newRow("failure after the task was cancelled") << false;
    }
    // Either way the cancelled token decides: no error is stored and the log line ends in
    // "abgebrochen". The key differs from the engine id, so the log names both engine and key,
    // while the refresher receives the engine id "flux".
    void cancellationLeavesNoError()
    {
        QFETCH(bool, throwCancelled);
        TestEnv env;
        recordRefreshes();
        EngineControl &control = *m_control;
        const Engine flux = builtIn("flux");
        QCoro::waitFor(control.runActivity("flux.2-klein-4b", flux,
                                           [throwCancelled](EngineControl::Token token) -> QCoro::Task<void> {
                                               token->cancel();
                                               if (throwCancelled)
                                                   throw EngineControl::Cancelled();
                                               throw std::runtime_error("Verbindung verloren");
                                               co_return;
                                           }));
        QVERIFY(!control.errors().contains("flux.2-klein-4b"));
        QVERIFY(!control.activity().contains("flux.2-klein-4b"));
        QCOMPARE(setupLog(), QStringList{"FLUX.2 · flux.2-klein-4b: abgebrochen"});
        QCOMPARE(m_refreshedIDs, QStringList{"flux"});
    }

    // With the default refresher restored, cancelling a running activity still ends with a real
    // models request to the fake server. The engine is marked reachable and the models "b", "a"
    // come back sorted.
    void closingCheckOfACancelledActivityStillRuns()
    {
        TestEnv env;
        EngineControl &control = *m_control;
        control.setRefresher({});  // the real check
        FakeEngineServer service;
        QVERIFY(service.listen());
        service.setModels({{{"id", "b"}}, {{"id", "a"}}});
        const Engine cloud = engine("probe-cloud", EngineKind::cloud, service.baseUrl() + "/v1");
        // Polls every 10 ms. cancel sets the token, and the Cancelled thrown afterwards is what
        // the control treats as a cancellation rather than a failure.
        auto body = [](EngineControl::Token token) -> QCoro::Task<void> {
            // Waits until the caller cancels the activity.
            while (!token->isCancelled())
                co_await sleepMs(10);
            throw EngineControl::Cancelled();
        };
        auto running = control.runActivity("probe-cloud", cloud, body);
        QVERIFY(control.activity().contains("probe-cloud"));
        // Cancelled while the task has not yet been awaited; waitFor then drives it to its end and
        // the closing check.
        control.cancel("probe-cloud");
        QCoro::waitFor(std::move(running));
        QCOMPARE(control.reachable().value("probe-cloud"), true);
        QCOMPARE(control.models().value("probe-cloud"), QStringList({"a", "b"}));
        QCOMPARE(setupLog(), QStringList{"probe-cloud · probe-cloud: abgebrochen"});
        QVERIFY(!control.errors().contains("probe-cloud"));
    }

    // Equality compares the fraction and the text. A NaN fraction never equals itself, so two
    // activities that are otherwise the same but hold NaN compare unequal.
    void activityEquality()
    {
        using A = EngineControl::Activity;
        QVERIFY((A{std::nullopt, "x"} == A{std::nullopt, "x"}));
        QVERIFY(!(A{0.5, "x"} == A{std::nullopt, "x"}));
        QVERIFY((A{0.5, "x"} == A{0.5, "x"}));
        QVERIFY(!(A{std::nan(""), "x"} == A{std::nan(""), "x"}));
    }

    void isInstalled_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("installedFile");
        QTest::addColumn<int>("expected"); // 0 false, 1 true, 2 none
        const QString flux = "Engines/TessroFLUX.app/Contents/MacOS/TessroFLUX";
        QTest::newRow("flux missing") << "flux" << "" << "" << 0;
        QTest::newRow("flux present") << "flux" << "" << flux << 1;
        QTest::newRow("ace-step present") << "ace-step" << "" << "Engines/ACE-Step/.venv/bin/python" << 1;
        QTest::newRow("text engine present") << "tessro-text" << "" << "Engines/Text/.venv/bin/omlx" << 1;
        QTest::newRow("text engine on localhost, missing") << "tessro-text" << "http://localhost:1239" << "" << 0;
        QTest::newRow("ollama on another computer") << "ollama" << "http://192.168.1.20:11434" << "" << 2;
        QTest::newRow("0.0.0.0 is not this computer") << "lmstudio" << "http://0.0.0.0:1234" << "" << 2;
        QTest::newRow("address without host") << "omlx" << "not a url" << "" << 2;
        QTest::newRow("another computer's service") << "peer" << "http://127.0.0.1:1235" << "" << 2;
    }
    void isInstalled()
    {
        QFETCH(QString, id);
        QFETCH(QString, baseURL);
        QFETCH(QString, installedFile);
        QFETCH(int, expected);
        TestEnv env;
        // "peer" is not a built-in id, so it is made as a user engine of kind tessro.
        Engine e = id == "peer" ? engine("peer", EngineKind::tessro, baseURL) : builtIn(id);
        if (!baseURL.isEmpty())
            e.baseURL = baseURL;
        // Installed files are written as executables under the data folder before the check.
        if (!installedFile.isEmpty())
            writeExecutable(DataFolder::path(installedFile));
        const std::optional<bool> answer = EngineControl::isInstalled(e);
        QCOMPARE(answer.has_value() ? int(*answer) : 2, expected);
    }

    // One answer to "is LM Studio installed": its program is there, with its
    // command-line tool or without (LM Studio lays that down at its first
    // start); the occasions' default engine follows the same answer.
    void lmStudioIsInstalledWithItsProgram()
    {
        TestEnv env;
        Engine lm = builtIn("lmstudio");
        QCOMPARE(EngineControl::isInstalled(lm), std::optional<bool>(false));
        QCOMPARE(Engine::defaultFor(Occasion::text).id, QStringLiteral("ollama"));
        writeExecutable(QDir::homePath() + "/.lmstudio/bin/lms");  // a tool left without its program
        QCOMPARE(EngineControl::isInstalled(lm), std::optional<bool>(false));
        QCOMPARE(Engine::defaultFor(Occasion::text).id, QStringLiteral("ollama"));
        QFile::remove(QDir::homePath() + "/.lmstudio/bin/lms");
        // Only the program in ~/Applications counts as installed, and from then on the text
        // occasion's default switches from ollama to lmstudio.
        writeExecutable(QDir::homePath() + "/Applications/LM-Studio.AppImage");
        QCOMPARE(EngineControl::isInstalled(lm), std::optional<bool>(true));
        QCOMPARE(Engine::defaultFor(Occasion::text).id, QStringLiteral("lmstudio"));
    }

    // reconcileEngines keeps the stored order, and additions come after it in built-in order. An
    // engine is kept for any of these reasons: a kept id, a current activity, reachability, a role
    // naming it, an address elsewhere, being a user engine, being listed from the first start, or
    // an installed program.
    void reconcileDropsUnneededAndAppendsInstalled()
    {
        TestEnv env;
        // A real ollama or lmstudio on this machine would count as installed and change every
        // expected list.
        if (!QStandardPaths::findExecutable("ollama").isEmpty() || LMStudioInstall::isInstalled())
            QSKIP("this computer has user engines installed");
        const Engine peer = engine("mac-studio", EngineKind::tessro, "http://10.0.0.5:1235");
        const Engine mine = engine("my-cloud", EngineKind::cloud, "https://api.example.com/v1");
        Engine remoteOllama = builtIn("ollama");
        remoteOllama.baseURL = "http://192.168.1.20:11434";
        QList<Engine> stored = Engine::builtIns();
        // Replaces the built-in at index 5 with ollama set to a LAN address.
        stored.replace(5, remoteOllama);
        stored << peer << mine;
        // Nothing installed: what no role needs goes, except engines addressed elsewhere, user engines
        // and the programs listed from the first start (ACE-Step, LM Studio, Ollama).
        QCOMPARE(ids(m_control->reconcileEngines(stored, {})),
                 QStringList({"flux", "mlx-audio", "ace-step", "lmstudio", "ollama", "mac-studio", "my-cloud"}));
        // The ids to keep and a running activity keep an engine.
        QCOMPARE(ids(m_control->reconcileEngines(stored, {"omlx"})),
                 QStringList({"flux", "mlx-audio", "ace-step", "lmstudio", "ollama", "omlx", "mac-studio", "my-cloud"}));
        // report alone creates an activity for the key, and that activity keeps stable-audio in
        // the result.
        m_control->report("stable-audio", std::nullopt, "wird installiert …");
        QCOMPARE(ids(m_control->reconcileEngines(stored, {})),
                 QStringList({"flux", "mlx-audio", "ace-step", "lmstudio", "ollama", "stable-audio", "mac-studio", "my-cloud"}));
        // The empty run ends the stable-audio activity, so it no longer keeps the engine in the
        // later checks.
        QCoro::waitFor(m_control->runActivity("stable-audio", builtIn("stable-audio"),
                                                           [](EngineControl::Token) -> QCoro::Task<void> { co_return; }));

        // An LM Studio that answers stays, wherever its program lies.
        m_control->setReachability("lmstudio", true, {"m"});
        QVERIFY(ids(m_control->reconcileEngines(stored, {})).contains("lmstudio"));
        // Reset, so reachability does not keep lmstudio in the checks that follow.
        m_control->setReachability("lmstudio", false, {});
        // Those listed from the first start stay at any address and come back when missing, in built-in order.
        Engine ownPort = builtIn("lmstudio");
        ownPort.baseURL = "http://localhost:4321";
        // omlx is dropped because nothing needs it. ace-step and ollama are appended after the
        // kept lmstudio, which keeps its own port.
        QCOMPARE(ids(m_control->reconcileEngines({ownPort, builtIn("omlx")}, {})),
                 QStringList({"lmstudio", "ace-step", "ollama"}));

        // A role naming an engine keeps it.
        QList<Role> roles = Settings::roles();
        roles.first().engine = "lmstudio";
        // Saved through Settings, so reconcileEngines reads the role from the store.
        QVERIFY(Settings::saveRoles(roles));
        QVERIFY(ids(m_control->reconcileEngines(stored, {})).contains("lmstudio"));

        // An installed built-in engine that is missing is appended at the end, with its built-in values.
        writeExecutable(DataFolder::path("Engines/StableAudio3/optimized/mlx/.venv/bin/python"));
        const QList<Engine> result = m_control->reconcileEngines({peer, builtIn("flux")}, {});
        QCOMPARE(ids(result), QStringList({"mac-studio", "flux", "ace-step", "lmstudio", "ollama", "stable-audio"}));
        QCOMPARE(result.last(), builtIn("stable-audio"));
    }

    // prepareAtLaunch asks each stored remote engine for its models and sets its occasions from
    // the modalities they declare. Text+image input with text output becomes text and vision. The
    // engine on freePort, where nothing answers, keeps its stored occasions, and the built-in is
    // left unchanged.
    void launchRefreshesRemoteOccasions()
    {
        TestEnv env;
        FakeEngineServer service;
        QVERIFY(service.listen());
        service.setAnswer("GET", "/v1/models",
                          FakeEngineServer::Answer::json(
                              {{"object", "list"},
                               {"data",
                                {{{"id", "vision-model"},
                                  {"architecture",
                                   {{"input_modalities", {"text", "image"}}, {"output_modalities", {"text"}}}}}}}}));
        Engine cloud = engine("my-cloud", EngineKind::cloud, service.baseUrl() + "/v1");
        cloud.occasions = QList<Occasion>{Occasion::image};
        Engine gone = engine("gone-cloud", EngineKind::cloud, "http://127.0.0.1:" + QString::number(freePort()));
        gone.occasions = QList<Occasion>{Occasion::speech};
        Settings::saveEngines({cloud, gone, builtIn("flux")});

        QCoro::waitFor(EngineControl::prepareAtLaunch());
        const QList<Engine> stored = Settings::engines();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[0].occasions, std::optional<QList<Occasion>>(QList<Occasion>{Occasion::text, Occasion::vision}));
        QCOMPARE(stored[1].occasions, gone.occasions); // no answer: kept
        QCOMPARE(stored[2], builtIn("flux"));

        // Nothing changed: the stored list is not written again.
        const QByteArray before = *UserDefaults::data("engines");
        // Prefixing the stored bytes with a space marks them. If they are still the same
        // afterwards, prepareAtLaunch did not write the list back.
        UserDefaults::set("engines", QByteArray(" " + before));
        QCoro::waitFor(EngineControl::prepareAtLaunch());
        QCOMPARE(UserDefaults::data("engines"), std::optional<QByteArray>(" " + before));
    }

    // Only ace-step, lmstudio and ollama are ever reported missing, in that order. Each one
    // already present by id drops out, and other engines remove nothing.
    void missingDefaultEngines()
    {
        TestEnv env;
        // Only those that can be here.
        QCOMPARE(ids(EngineControl::missingDefaultEngines({})), QStringList({"ace-step", "lmstudio", "ollama"}));
        QCOMPARE(EngineControl::missingDefaultEngines(Engine::builtIns()), QList<Engine>());
        QCOMPARE(ids(EngineControl::missingDefaultEngines({builtIn("ollama"), engine("x", EngineKind::cloud, "")})),
                 QStringList({"ace-step", "lmstudio"}));
    }

    // find matches a process by program path and by arguments. The own server has the music
    // server's path under the data folder and port 1238. The same program on port 12380, and a
    // program from another folder with the same arguments, do not match.
    void endsOnlyOwnEngineProcesses()
    {
        TestEnv env;
        const QString record = env.root() + "/record";
        const QStringList args{"--host", "127.0.0.1", "--port", "1238"};
        const qint64 ownPid = FakeProgram::startDetached("own", record,
                                                         DataFolder::path("Engines/ACE-Step/.venv/bin/acestep-api"), args);
        const qint64 otherPortPid
            = FakeProgram::startDetached("otherport", record, DataFolder::path("Engines/ACE-Step/.venv/bin/acestep-api"),
                                         {"--host", "127.0.0.1", "--port", "12380"});
        const qint64 elsewherePid = FakeProgram::startDetached("elsewhere", record, env.root() + "/other/acestep-api", args);
        QVERIFY(ownPid && otherPortPid && elsewherePid);

        QCOMPARE(EngineProcesses::find(EngineProcesses::Program::musicServer), QList<qint64>{ownPid});
        // endNow ends only the matching process.
        EngineProcesses::endNow(EngineProcesses::Program::musicServer);
        QVERIFY(!FakeProgram::isAlive(ownPid)); // gone before the call returned
        QCOMPARE(FakeProgram::recorded(record), QStringList{"own"});
        QVERIFY(FakeProgram::isAlive(otherPortPid));
        QVERIFY(FakeProgram::isAlive(elsewherePid));
        ::kill(otherPortPid, SIGKILL);
        ::kill(elsewherePid, SIGKILL);
    }

    void programIgnoringTermIsKilled()
    {
        TestEnv env;
        const qint64 pid
            = FakeProgram::startDetached("stubborn", env.root() + "/record", DataFolder::path("Python/tessro_audio.py"),
                                         {"--port", "1236"}, 0, FakeProgram::Obeys::nobody);
        QVERIFY(pid);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(EngineProcesses::find(EngineProcesses::Program::audio), QList<qint64>{pid});
        EngineProcesses::endNow(EngineProcesses::Program::audio, std::nullopt, 300);
        QVERIFY(!FakeProgram::isAlive(pid));
        QVERIFY(timer.elapsed() < 2500);
    }
};

TESSRO_TEST_MAIN(TestEngineControl)
} // namespace tst_enginecontrol
#include "tst_enginecontrol.moc"
