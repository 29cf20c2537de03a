// Engine versions: parsing and comparing them, reading them from the
// programs and the release services, the full check, and updates that run as
// the engine's activity and never leave an engine without its program.
#include "core/config/Engine.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"
#include "core/service/JobStore.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/PropertyList.h"

#include "FakeEngineServer.h"
#include "QuietStore.h"
#include "RecordingEngines.h"
#include "StorePieces.h"
#include "TestEnv.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "core/setup/SetupManager.h"
#include <QtTest>
#include "TestPrograms.h"

namespace tst_engineupdates {

namespace {

void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The id must name an engine that Engine::find knows, because its result is dereferenced without a
// check.
Engine builtIn(const QString &id) { return *Engine::find(id); }

} // namespace

// Each test slot gets a fresh environment, fake server and control stack from init, and cleanup
// tears them all down again, so no state carries from one test to the next.
class TestEngineUpdates : public QObject {
    Q_OBJECT

private slots:
    // The order matters: the server must listen before its port can go into the environment
    // variables. Those variables send the release lookups and downloads to the fake server. Store,
    // control and setup manager are then built in that order, each from the one before.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_server = std::make_unique<FakeEngineServer>();
        QVERIFY(m_server->listen());
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(m_server->port());
        qputenv("TESSRO_GITHUB_API", base);
        qputenv("TESSRO_LMSTUDIO_DOWNLOAD_URL", base + "/download/latest/linux/x64");
        qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", base + "/ollama.tgz");
        m_oldPath = qgetenv("PATH");
        // The old PATH is kept in m_oldPath so cleanup can restore it; the narrowed PATH leaves
        // only the system folders to search.
        qputenv("PATH", "/usr/bin:/bin");
        // RecordingEngines shares m_engines, so the calls the engines receive (such as stopAudio)
        // can be read in the tests afterwards.
        m_pieces = std::make_unique<StorePieces>(nullptr, std::make_shared<RecordingEngines>(m_engines));
        m_store = std::make_unique<JobStore>(m_pieces->storeOptions(quietStore()));
        m_control = std::make_unique<EngineControl>(*m_store, *m_pieces->engines);
        m_setup = std::make_unique<SetupManager>(m_control.get());
        m_control->setSecondForTesting(10);
        // The refresher finishes at once, so no refresh work runs after an update.
        m_control->setRefresher([](EngineControl *, Engine) -> QCoro::Task<void> { co_return; });
    }

    // Teardown runs in reverse order of construction: the setup manager holds the control, and the
    // control was built from the store and the pieces' engines. The server goes next, then the
    // variables that pointed at it, then PATH, and the test environment last.
    void cleanup()
    {
        m_setup.reset();
        m_control.reset();
        m_store.reset();
        m_pieces.reset();
        m_server.reset();
        for (const char *name : {"TESSRO_GITHUB_API", "TESSRO_LMSTUDIO_DOWNLOAD_URL", "TESSRO_OLLAMA_DOWNLOAD_URL"})
            qunsetenv(name);
        qputenv("PATH", m_oldPath);
        m_env.reset();
    }

    // isNewer compares numbers rather than text, so 0.10.0 beats 0.9.9 because 10 > 9. Missing
    // trailing parts count as zero, so 1.2.0 equals 1.2, while the extra build number 7 makes
    // 0.3.31-7 newer than 0.3.31. A leading v is ignored.
    void versionsCompareByTheirNumbers_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same build") << "0.3.31-7" << "0.3.31-7" << false;
        QTest::newRow("next build") << "0.3.32-1" << "0.3.31-7" << true;
        QTest::newRow("build number counts") << "0.3.31-7" << "0.3.31" << true;
        QTest::newRow("trailing zero") << "1.2.0" << "1.2" << false;
        QTest::newRow("ten after nine") << "0.10.0" << "0.9.9" << true;
        QTest::newRow("older") << "0.9.9" << "0.10.0" << false;
        QTest::newRow("leading v") << "v1.3" << "1.2.9" << true;
    }

    void versionsCompareByTheirNumbers()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, newer);
        QCOMPARE(EngineUpdates::isNewer(a, b), newer);
        // parseVersion splits at the dash as well as at the dots. Text with no digits gives an
        // empty list, and a part too large for qint64 is dropped, so 1.99999999999999999999.2
        // becomes {1, 2}.
        QCOMPARE(EngineUpdates::parseVersion("0.3.31-7"), (QList<qint64>{0, 3, 31, 7}));
        QCOMPARE(EngineUpdates::parseVersion("ohne"), QList<qint64>{});
        QCOMPARE(EngineUpdates::parseVersion("1.99999999999999999999.2"), (QList<qint64>{1, 2}));
    }

    // Only flux has a second value newer than its first (1.1 over 1.0). Ollama's 0.5.0 equals 0.5,
    // lmstudio is unchanged, and omlx appears only in the second list, so the count is 1.
    void pendingCountsOnlyKnownNewerVersions()
    {
        EngineUpdates updates(m_setup.get(), m_control.get());
        updates.setVersions({{"flux", "1.0"}, {"ollama", "0.5"}, {"lmstudio", "0.3.31-7"}},
                            {{"flux", "1.1"}, {"ollama", "0.5.0"}, {"lmstudio", "0.3.31-7"}, {"omlx", "9"}});
        QCOMPARE(updates.pendingCount(), 1);
    }

    // appVersion reads CFBundleShortVersionString from Contents/Info.plist. A missing file gives
    // nullopt, and a plus becomes a dash, so 0.3.31+7 reads as 0.3.31-7. A value that is not a
    // string, such as the number 3.0, also gives nullopt.
    void theBundleVersionIsRead()
    {
        const QString bundle = m_env->root() + "/X.app";
        QCOMPARE(EngineUpdates::appVersion(bundle), std::nullopt);
        writeFile(bundle + "/Contents/Info.plist",
                  PropertyList::encode(QVariantMap{{"CFBundleShortVersionString", QStringLiteral("0.3.31+7")}}));
        QCOMPARE(EngineUpdates::appVersion(bundle), QStringLiteral("0.3.31-7"));
        writeFile(bundle + "/Contents/Info.plist", PropertyList::encode(QVariantMap{{"CFBundleShortVersionString", 3.0}}));
        QCOMPARE(EngineUpdates::appVersion(bundle), std::nullopt);
    }

    void theNewestVersionsComeFromTheReleaseServices()
    {
        // The HEAD request for the latest download gets a 302 whose Location names the AppImage.
        // The second HEAD answers 200 and ends the chain. The version is taken from that final
        // file name, and the URL is returned with it.
        FakeEngineServer::Answer redirect = FakeEngineServer::Answer::text(302, {});
        redirect.headers << qMakePair(QByteArray("Location"), QByteArray("/files/LM-Studio-0.3.32-1-x64.AppImage"));
        m_server->setAnswer("HEAD", "/download/latest/linux/x64", redirect);
        m_server->setAnswer("HEAD", "/files/LM-Studio-0.3.32-1-x64.AppImage", FakeEngineServer::Answer::text(200, {}));
        const auto lmStudio = QCoro::waitFor(EngineUpdates::latestLMStudio());
        QVERIFY(lmStudio);
        QCOMPARE(lmStudio->first, QStringLiteral("0.3.32-1"));
        QCOMPARE(lmStudio->second.path(), QStringLiteral("/files/LM-Studio-0.3.32-1-x64.AppImage"));

        // latestOllama reads tag_name from the latest release and strips a leading v. Without a
        // tag_name field the result is nullopt.
        m_server->setAnswer("GET", "/repos/ollama/ollama/releases/latest", FakeEngineServer::Answer::json({{"tag_name", "v0.5.7"}}));
        QCOMPARE(QCoro::waitFor(EngineUpdates::latestOllama()), QStringLiteral("0.5.7"));
        m_server->setAnswer("GET", "/repos/ollama/ollama/releases/latest", FakeEngineServer::Answer::json({{"tag_name", "0.5.8"}}));
        QCOMPARE(QCoro::waitFor(EngineUpdates::latestOllama()), QStringLiteral("0.5.8"));
        m_server->setAnswer("GET", "/repos/ollama/ollama/releases/latest", FakeEngineServer::Answer::json({{"tag", "0.5.8"}}));
        QCOMPARE(QCoro::waitFor(EngineUpdates::latestOllama()), std::nullopt);
    }

    // The script prints two version lines; only the "ollama version is" line counts, so the client
    // warning's 0.5.9 is ignored.
    void theInstalledVersionsAreReadFromTheComputer()
    {
        writeFile(QDir::homePath() + "/Applications/Ollama/bin/ollama",
                  "#!/bin/sh\necho 'ollama version is 0.5.4'\necho 'Warning: client version 0.5.9'\n", true);
        QCOMPARE(QCoro::waitFor(EngineUpdates::installedOllama()), QStringLiteral("0.5.4"));
        // Of the two dist-info folders, the test expects the one under python3.11 (0.5.1), not the
        // newer 0.5.5 under python3.12.
        QDir().mkpath(DataFolder::python() + "/lib/python3.11/site-packages/mlx_audio-0.5.1.dist-info");
        QDir().mkpath(DataFolder::python() + "/lib/python3.12/site-packages/mlx_audio-0.5.5.dist-info");
        QCOMPARE(EngineUpdates::audioPackageVersion(), QStringLiteral("0.5.1"));
    }

    void aFullCheckWithoutNetworkKnowsOnlyTheFixedVersions()
    {
        m_server.reset();  // nothing answers
        // Even with nothing listening, checkAll finishes, stamps lastCheck and holds an entry for
        // every built-in engine. Only the engines with fixed versions get a latest value. The
        // three that need a release service stay empty, lmstudio gets the unreadable note, and
        // ace-step gets its source-install note, so nothing is pending.
        EngineUpdates updates(m_setup.get(), m_control.get());
        QCoro::waitFor(updates.checkAll());
        QVERIFY(!updates.isChecking());
        QVERIFY(updates.lastCheck());
        QCOMPARE(updates.versions().size(), Engine::builtIns().size());
        QCOMPARE(updates.versions().value("tessro-text").latest, QStringLiteral("0.7.0"));
        QCOMPARE(updates.versions().value("flux").latest, QStringLiteral("1.1"));
        QCOMPARE(updates.versions().value("mlx-audio").latest, QStringLiteral("0.5.5"));
        for (const char *id : {"lmstudio", "ollama", "omlx"})
            QCOMPARE(updates.versions().value(id).latest, std::nullopt);
        QCOMPARE(updates.versions().value("lmstudio").note, EngineUpdates::unreadableNote());
        QCOMPARE(updates.versions().value("ace-step").note,
                 QStringLiteral("Kommt als Quellcode von GitHub; für eine neue Fassung deinstallieren und neu installieren."));
        QCOMPARE(updates.pendingCount(), 0);
    }

    void anOMLXUpdateIsRefusedBeforeAnythingIsQuit()
    {
        const QString record = m_env->root() + "/calls";
        writeFile(QDir::homePath() + "/.omlx/bin/omlx", "#!/bin/sh\necho \"omlx $*\" >> '" + record.toUtf8() + "'\n", true);
        m_server->setAnswer("GET", "/repos/jundot/omlx/releases/latest",
                            FakeEngineServer::Answer::json({{"tag_name", "v0.9.0"},
                                                            {"assets", {{{"name", "oMLX-0.9.0.dmg"},
                                                                         {"browser_download_url", "https://x/oMLX-0.9.0.dmg"}}}}}));
        QCoro::waitFor(EngineUpdates(m_setup.get(), m_control.get()).update(builtIn("omlx")));
        const QString error = m_control->errors().value("omlx");
        QVERIFY2(error.contains(QStringLiteral("gibt es nur als Disk-Image")) || error.contains(QStringLiteral("nicht zu finden")),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists(record));
    }

    // The download answers 404. The error must end with the HTTP status, and the old program must
    // be left byte for byte as it was.
    void anOllamaUpdateKeepsTheOldProgramWhenTheNewOneDoesNotArrive()
    {
        const QString program = QDir::homePath() + "/Applications/Ollama/bin/ollama";
        writeFile(program, "#!/bin/sh\necho alt\n", true);
        m_server->setAnswer("GET", "/ollama.tgz", FakeEngineServer::Answer::text(404, "weg"));
        QCoro::waitFor(EngineUpdates(m_setup.get(), m_control.get()).update(builtIn("ollama")));
        QVERIFY(m_control->errors().value("ollama").endsWith(QStringLiteral("scheiterte: HTTP 404.")));
        QFile file(program);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("#!/bin/sh\necho alt\n"));
    }

    // An engine reached at another machine's address is left alone: the update records no error
    // and no activity for it.
    void anEngineElsewhereIsNotUpdated()
    {
        Engine peer;
        peer.id = "studio";
        peer.kind = EngineKind::tessro;
        peer.baseURL = "http://192.0.2.1:1235";
        QCoro::waitFor(EngineUpdates(m_setup.get(), m_control.get()).update(peer));
        QVERIFY(!m_control->errors().contains("studio"));
        QVERIFY(!m_control->activity().contains("studio"));
    }

    // Forcing runsHere for every kind makes the audio update proceed on this machine. The uv
    // download URL points at a path the fake server has no answer for, so the Python step fails.
    // The test requires that the audio service was stopped first and that the error names the
    // failed uv download. The variable and runsHere are reset at once, so later tests are
    // unaffected.
    void anAudioUpdateStopsTheServiceAndReportsThePythonFailure()
    {
        // As on a system where the audio service's models run.
        m_setup->setRunsHere([](EngineKind) { return true; });
        qputenv("TESSRO_UV_DOWNLOAD_URL", "http://127.0.0.1:" + QByteArray::number(m_server->port()) + "/uv.tar.gz");
        QCoro::waitFor(EngineUpdates(m_setup.get(), m_control.get()).update(builtIn("mlx-audio")));
        qunsetenv("TESSRO_UV_DOWNLOAD_URL");
        m_setup->setRunsHere({});
        QVERIFY(m_engines->calls.contains("stopAudio"));
        QVERIFY2(m_control->errors().value("mlx-audio").startsWith(QStringLiteral("uv ließ sich nicht laden")),
                 qPrintable(m_control->errors().value("mlx-audio")));
    }

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_server;
    std::unique_ptr<StorePieces> m_pieces;
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<EngineControl> m_control;
    std::unique_ptr<SetupManager> m_setup;  // the audio update installs its Python item
    // Shared with the RecordingEngines created in init, which writes the calls it receives here.
    std::shared_ptr<RecordingEngines::State> m_engines = std::make_shared<RecordingEngines::State>();
    QByteArray m_oldPath;
};

TESSRO_TEST_GUILESS_MAIN(TestEngineUpdates)
} // namespace tst_engineupdates
#include "tst_engineupdates.moc"
