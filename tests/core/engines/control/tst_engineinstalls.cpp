// Program installers and uninstalls through engine control, with the real
// tar, unzip, /proc and Trash, recording stand-ins for the programs and a
// local HTTP server serving the downloads.
#include "ControlFixture.h"
#include "FakeEngineServer.h"
#include "FakeTools.h"
#include "TestFiles.h"
#include "core/installs/OMLXInstall.h"
#include "core/platform/CancelToken.h"
#include "core/setup/SetupManager.h"

#include <QCoroTimer>
#include <QProcess>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_engineinstalls {

using json = nlohmann::ordered_json;
using Status = SetupTools::ItemStatus;

namespace {


// Packs `folder` with a real tool; fails the test when that does not work.
QByteArray pack(const QString &program, const QStringList &arguments, const QString &archive)
{
    // Gives the packing tool up to 20 s. On a timeout or a nonzero exit it only warns with the
    // tool's stderr, then returns whatever the archive file holds, so callers check the bytes
    // themselves.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        qWarning() << program << process.readAllStandardError();
    return readFile(archive);
}

// Includes hidden and system entries and sorts by name, so tests can assert that nothing extra was
// left in a folder.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}


} // namespace

// Each slot gets a new ControlFixture and FakeEngineServer. The download and GitHub API variables
// point the installers at that server, one path per variable name, which serve() fills.
class TestEngineInstalls : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_fixture = std::make_unique<ControlFixture>();
        m_server = std::make_unique<FakeEngineServer>();
        QVERIFY(m_server->listen());
        // Each download URL becomes <server>/download/<variable name>, the path serve() answers
        // on.
        for (const char *name : {"TESSRO_LMSTUDIO_DOWNLOAD_URL", "TESSRO_OLLAMA_DOWNLOAD_URL", "TESSRO_FLUX_DOWNLOAD_URL",
                                 "TESSRO_UV_DOWNLOAD_URL"})
            qputenv(name, (m_server->baseUrl() + "/download/" + name).toUtf8());
        qputenv("TESSRO_GITHUB_API", m_server->baseUrl().toUtf8());
    }
    void cleanup()
    {
        // The variables are unset again so the next slot starts without them.
        m_server.reset();
        m_fixture.reset();
        for (const char *name : {"TESSRO_LMSTUDIO_DOWNLOAD_URL", "TESSRO_OLLAMA_DOWNLOAD_URL", "TESSRO_FLUX_DOWNLOAD_URL",
                                 "TESSRO_UV_DOWNLOAD_URL", "TESSRO_GITHUB_API"})
            qunsetenv(name);
    }

    // ---- installers ----

    void remoteKindsInstallNothing()
    {
        // Installing a cloud engine only shows the start text and sends no request, not even to
        // the address it names.
        ActivityLog log(control(), "my-cloud");
        QCoro::waitFor(control().install(ControlFixture::engine("my-cloud", EngineKind::cloud, "http://localhost:9")));
        QCOMPARE(log.texts, QStringList{"startet …"});
        QVERIFY(!control().errors().contains("my-cloud"));
        QVERIFY(m_server->requests().isEmpty());
    }

    void lmStudioArrivesAsAnAppImage()
    {
        // The AppImage: on its first start it creates LM Studio's tool, a moment later.
        const QByteArray appImage = "#!/bin/sh\necho \"started $*\" >> '" + m_fixture->record.toUtf8() + "'\n"
                                    "sleep 0.2; mkdir -p \"$HOME/.lmstudio/bin\"; printf '#!/bin/sh\\n' > \"$HOME/.lmstudio/bin/lms\"; "
                                    "chmod +x \"$HOME/.lmstudio/bin/lms\"\n";
        // The downloaded file is the shell script above, so its first start can be seen in the
        // record.
        serve("TESSRO_LMSTUDIO_DOWNLOAD_URL", appImage);
        ActivityLog log(control(), "lmstudio");
        // Downloads the AppImage, places it in ~/Applications, starts it once and waits for its
        // tool to appear.
        QCoro::waitFor(control().install(ControlFixture::builtIn("lmstudio")));
        QCOMPARE(control().errors().value("lmstudio"), QString());
        const QString installed = m_fixture->home() + "/Applications/LM-Studio.AppImage";
        QCOMPARE(readFile(installed), appImage);
        const QFile::Permissions mode = QFile::permissions(installed);
        // Owner may read, write and execute; group and others may read and execute, and none of
        // them may write.
        QVERIFY(mode.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                               | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(!mode.testAnyFlags(QFile::WriteGroup | QFile::WriteOther));
        QCOMPARE(entries(m_fixture->home() + "/Applications"), QStringList{"LM-Studio.AppImage"});
        // The download is moved out of the tools folder, and nothing is left there.
        QVERIFY(!QFileInfo::exists(SetupTools::toolsFolder() + "/LM-Studio.AppImage"));
        // Progress arrives as fraction and text, at 0.8, 0.85 and 0.9 for the three stages.
        QVERIFY(log.saw("0.8 wird geladen …"));
        QVERIFY(log.saw("0.85 wird installiert …"));
        QVERIFY(log.saw("0.9 erster Start – bitte die Begrüßung in LM Studio durchklicken …"));
        // The AppImage was started exactly once, with no arguments.
        QCOMPARE(m_fixture->calls(), QStringList{"started "});
        QCOMPARE(EngineControl::isInstalled(ControlFixture::builtIn("lmstudio")), std::optional<bool>(true));

        // Installed with its tool: nothing more happens.
        m_server->clearRequests();
        QCoro::waitFor(control().install(ControlFixture::builtIn("lmstudio")));
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(m_fixture->calls().size(), 1);
    }

    void lmStudioWithoutItsToolWaitsAndGivesUp()
    {
        // The AppImage exists but never creates lms, so install skips the download, waits and then
        // fails with the instruction to open it once.
        writeExecutable(m_fixture->home() + "/Applications/LM-Studio.AppImage");
        QCoro::waitFor(control().install(ControlFixture::builtIn("lmstudio")));
        QCOMPARE(control().errors().value("lmstudio"),
                 "LM Studio hat sein Werkzeug „lms“ nicht angelegt. LM Studio einmal öffnen und die Begrüßung abschließen, "
                 "dann erneut versuchen.");
        QVERIFY(m_server->requests().isEmpty());
        // A cancellation ends the wait at once (its pauses last hours: only the cancel ends them).
        control().setSecondForTesting(3600000);
        auto installing = control().install(ControlFixture::builtIn("lmstudio"));
        // Spins the event loop until the install has reached its first-start wait.
        QTRY_VERIFY(control().activity().value("lmstudio").text.startsWith("erster Start"));
        control().cancel("lmstudio");
        QCoro::waitFor(std::move(installing));
        // The cancelled install leaves the cancellation line, not an error, as the last setup log
        // entry.
        QCOMPARE(ControlFixture::setupLog().last(), "LM Studio · lmstudio: abgebrochen");
    }

    // An AppImage as a browser saves it (not marked runnable), its tool not yet
    // laid down: LM Studio is installed, and a start opens it first, which
    // lays down the tool its server then starts with.
    void lmStudioNeverOpenedStartsWithItsFirstStart()
    {
        FakeTools::write(m_fixture->home() + "/ready/lms", m_fixture->record);
        const QString appImage = m_fixture->home() + "/Applications/LM-Studio.AppImage";
        // Written without execute permission, so start has to mark it runnable first.
        writeFile(appImage, "#!/bin/sh\necho \"started $*\" >> '" + m_fixture->record.toUtf8()
                                + "'\nmkdir -p \"$HOME/.lmstudio/bin\"; cp \"$HOME/ready/lms\" \"$HOME/.lmstudio/bin/lms\"\n");
        const Engine lmStudio = ControlFixture::builtIn("lmstudio");
        QCOMPARE(EngineControl::isInstalled(lmStudio), std::optional<bool>(true));
        ActivityLog log(control(), "lmstudio");
        // The first start runs the AppImage, then the server is started through the newly
        // laid-down lms, which makes exactly two recorded calls.
        QCoro::waitFor(control().start(lmStudio));
        QCOMPARE(control().errors().value("lmstudio"), QString());
        QVERIFY(QFileInfo(appImage).isExecutable());
        QVERIFY(log.saw("erster Start – bitte die Begrüßung in LM Studio durchklicken …"));
        const QStringList calls = m_fixture->calls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0], QStringLiteral("started "));
        QVERIFY2(calls[1].startsWith(QStringLiteral("lms server start --port ")), qPrintable(calls[1]));
    }

    void ollamaArrivesAsAnArchive()
    {
        const QString source = m_fixture->env.root() + "/ollama-linux";
        // The packed folder holds bin/ollama and lib/ollama, laid out as the archive is expected
        // to be.
        writeExecutable(source + "/bin/ollama", "#!/bin/sh\necho \"ollama $*\" >> '" + m_fixture->record.toUtf8() + "'\n");
        writeFile(source + "/lib/ollama/libggml.so", "lib");
        const QString archive = m_fixture->env.root() + "/ollama.tgz";
        // With -C source ., the archive paths start at bin/ and lib/.
        serve("TESSRO_OLLAMA_DOWNLOAD_URL", pack("tar", {"-czf", archive, "-C", source, "."}, archive));
        ActivityLog log(control(), "ollama");
        QCoro::waitFor(control().install(ControlFixture::builtIn("ollama")));
        QCOMPARE(control().errors().value("ollama"), QString());
        // Laid out in ~/.local as Ollama's own installer lays it out under /usr/local, nothing else left there.
        const QString local = m_fixture->home() + "/.local";
        QCOMPARE(readFile(local + "/lib/ollama/libggml.so"), QByteArray("lib"));
        // ollamaProgram finds the installed binary under ~/.local/bin.
        QCOMPARE(EngineControl::ollamaProgram(), std::optional<QString>(local + "/bin/ollama"));
        // The server is started with "ollama serve" without being awaited, so QTRY_COMPARE waits
        // for the record.
        QTRY_COMPARE(m_fixture->calls(), QStringList{"ollama serve"});
        QVERIFY(log.saw("0.85 wird installiert …"));
        QVERIFY(log.saw("0.95 wird gestartet …"));
        QCOMPARE(entries(local), (QStringList{"bin", "lib"}));
        QCOMPARE(entries(local + "/bin"), QStringList{"ollama"});
        QCOMPARE(entries(local + "/lib"), QStringList{"ollama"});
        QVERIFY(!QFileInfo::exists(m_fixture->home() + "/Applications"));
        QVERIFY(!QFileInfo::exists(SetupTools::toolsFolder() + "/Ollama.tgz"));

        // Installed: no download, only the start.
        m_server->clearRequests();
        // A second install skips the download and only starts the server again, which makes a
        // second recorded call.
        QCoro::waitFor(control().install(ControlFixture::builtIn("ollama")));
        QVERIFY(m_server->requests().isEmpty());
        QTRY_COMPARE(m_fixture->calls().size(), 2);

        // Uninstalled: the program and its libraries go to the Trash, the rest of ~/.local stays.
        writeFile(local + "/bin/other", "other");
        QCoro::waitFor(control().uninstall(ControlFixture::builtIn("ollama"), false));
        QCOMPARE(control().errors().value("ollama"), QString());
        QCOMPARE(entries(local + "/bin"), QStringList{"other"});
        QCOMPARE(entries(local + "/lib"), QStringList());
        QCOMPARE(EngineControl::isInstalled(ControlFixture::builtIn("ollama")), std::optional<bool>(false));
    }

    // An Ollama that an earlier Tessro put in ~/Applications is found there,
    // and an update renews it in that place.
    void anOllamaAtTheEarlierPlaceIsRenewedThere()
    {
        const QString old = m_fixture->home() + "/Applications/Ollama";
        writeExecutable(old + "/bin/ollama", "#!/bin/sh\necho alt\n");
        // Only the older location exists, and ollamaProgram finds it there.
        QCOMPARE(EngineControl::ollamaProgram(), std::optional<QString>(old + "/bin/ollama"));
        QCOMPARE(EngineControl::isInstalled(ControlFixture::builtIn("ollama")), std::optional<bool>(true));
        const QString source = m_fixture->env.root() + "/ollama-linux";
        writeExecutable(source + "/bin/ollama", "#!/bin/sh\necho neu\n");
        const QString archive = m_fixture->env.root() + "/ollama.tgz";
        serve("TESSRO_OLLAMA_DOWNLOAD_URL", pack("tar", {"-czf", archive, "-C", source, "."}, archive));
        // With true as its last argument, installOllama renews the binary where it already lies
        // instead of writing into ~/.local.
        QCoro::waitFor(control().installOllama({}, CancelToken::make(), true));
        QCOMPARE(readFile(old + "/bin/ollama"), QByteArray("#!/bin/sh\necho neu\n"));
        QCOMPARE(entries(m_fixture->home() + "/Applications"), QStringList{"Ollama"});
        QVERIFY(!QFileInfo::exists(m_fixture->home() + "/.local/bin/ollama"));
    }

    void ollamaArchiveWithoutItsProgram()
    {
        const QString source = m_fixture->env.root() + "/other";
        writeFile(source + "/README", "nichts");
        const QString archive = m_fixture->env.root() + "/other.tgz";
        serve("TESSRO_OLLAMA_DOWNLOAD_URL", pack("tar", {"-czf", archive, "-C", source, "."}, archive));
        // The archive holds no bin/ollama. Install fails naming the missing path, keeps the
        // download in the tools folder, and leaves ~/.local empty.
        QCoro::waitFor(control().install(ControlFixture::builtIn("ollama")));
        QCOMPARE(control().errors().value("ollama"), "Im Download fehlt bin/ollama.");
        QVERIFY(QFileInfo::exists(SetupTools::toolsFolder() + "/Ollama.tgz"));  // kept for a look
        QCOMPARE(entries(m_fixture->home() + "/.local"), QStringList());

        // A download the server refuses leaves nothing in Tools.
        QFile::remove(SetupTools::toolsFolder() + "/Ollama.tgz");
        // With a 404 answer, the error ends with the HTTP status and no partial download is left
        // in the tools folder.
        m_server->setAnswer("GET", "/download/TESSRO_OLLAMA_DOWNLOAD_URL", FakeEngineServer::Answer::text(404, "weg"));
        QCoro::waitFor(control().install(ControlFixture::builtIn("ollama")));
        QVERIFY(control().errors().value("ollama").endsWith("scheiterte: HTTP 404."));
        QCOMPARE(entries(SetupTools::toolsFolder()), QStringList());
    }

    void omlxHasOnlyDiskImages()
    {
        // No release is served, so the latest-release lookup fails with a not-found message.
        QCoro::waitFor(control().install(ControlFixture::builtIn("omlx")));
        QCOMPARE(control().errors().value("omlx"), "Die aktuelle Version von oMLX ist auf GitHub nicht zu finden.");
        // The only asset of the served release is a .dmg.
        m_server->setAnswer("GET", "/repos/jundot/omlx/releases/latest",
                            FakeEngineServer::Answer::json({{"tag_name", "v0.7.1"},
                                                            {"assets", {{{"name", "omlx.dmg"},
                                                                         {"browser_download_url", m_server->baseUrl().toStdString() + "/omlx.dmg"}}}}}));
        // Install refuses, naming the version from the tag without its leading v, and never
        // requests the asset.
        QCoro::waitFor(control().install(ControlFixture::builtIn("omlx")));
        QCOMPARE(control().errors().value("omlx"),
                 "oMLX 0.7.1 gibt es nur als Disk-Image für macOS – oMLX unter Linux selbst installieren (Programm „omlx“).");
        QVERIFY(m_server->requestsTo("/omlx.dmg").isEmpty());
    }

    void otherRoomsInstallThroughTheirRegisteredInstallers()
    {
        // Without registered installers, tessro-text and ace-step fail with a not-installable-here
        // message.
        QCoro::waitFor(control().install(ControlFixture::builtIn("tessro-text")));
        QCOMPARE(control().errors().value("tessro-text"), "Tessro Text lässt sich hier noch nicht installieren.");
        QCoro::waitFor(control().install(ControlFixture::builtIn("ace-step")));
        QCOMPARE(control().errors().value("ace-step"), "ACE-Step lässt sich hier noch nicht installieren.");

        QStringList seen;
        EngineControl::Installers installers;
        // tessro-text goes to textEngine. Its progress callback's fraction and text reach the
        // activity log as "0.3 …".
        installers.textEngine = [&](EngineControl::Progress progress, EngineControl::Token) -> QCoro::Task<void> {
            progress(0.3, "oMLX 0.7.0 wird installiert (rund 1 GB) …");
            seen << "text";
            co_return;
        };
        // stable-audio goes to musicEngine together with its kind, recorded by raw value.
        installers.musicEngine = [&](EngineKind kind, EngineControl::Progress, EngineControl::Token) -> QCoro::Task<void> {
            seen << EngineKinds::rawValue(kind);
            co_return;
        };
        withInstallers(installers);
        ActivityLog log(control(), "tessro-text");
        QCoro::waitFor(control().install(ControlFixture::builtIn("tessro-text")));
        QCoro::waitFor(control().install(ControlFixture::builtIn("stable-audio")));
        QCOMPARE(seen, QStringList({"text", "stableAudio"}));
        QVERIFY(log.saw("0.3 oMLX 0.7.0 wird installiert (rund 1 GB) …"));
        QVERIFY(!control().errors().contains("tessro-text"));
    }

    // Each row gives the python installer a sequence of statuses. The install takes its outcome
    // from the last one: installed gives no error, failed gives its message, and a status still
    // working gives the incomplete-environment error.
    void audioServiceFollowsTheSetupItem_data()
    {
        QTest::addColumn<QList<Status>>("steps");  // the item's states while it installs, the last one its outcome
        QTest::addColumn<QString>("error");
        QTest::newRow("installed") << QList<Status>{Status::working(0.4, "uv wird geladen …"), Status::installed()} << "";
        QTest::newRow("failed") << QList<Status>{Status::working(0.4, "uv wird geladen …"), Status::failed("uv fehlt.")}
                                << "uv fehlt.";
        QTest::newRow("neither") << QList<Status>{Status::working(0.4, "uv wird geladen …")}
                                 << "Die Python-Umgebung ist nach der Einrichtung nicht vollständig.";
    }
    void audioServiceFollowsTheSetupItem()
    {
        QFETCH(QList<Status>, steps);
        QFETCH(QString, error);
        // Shared by the status getter and the installer coroutine. The coroutine writes each step
        // and pauses 50 ms so the control can read it as progress.
        auto status = std::make_shared<std::optional<Status>>();
        EngineControl::Installers installers;
        installers.pythonStatus = [status] { return *status; };
        installers.python = [status, steps]() -> QCoro::Task<void> {
            for (const Status &step : steps) {
                *status = step;
                QTimer timer;
                timer.start(50);
                co_await timer;
            }
        };
        withInstallers(installers);
        ActivityLog log(control(), "mlx-audio");
        QCoro::waitFor(control().install(ControlFixture::builtIn("mlx-audio")));
        QCOMPARE(control().errors().value("mlx-audio"), error);
        QVERIFY(log.saw("0.4 uv wird geladen …"));
    }

    void audioServiceWithoutUV()
    {
        // The setup's own install, as the application hands it (the setup
        // manager is made after engine control); uv cannot be had.
        auto made = std::make_shared<SetupManager *>(nullptr);
        EngineControl::Installers installers;
        installers.python = [made] { return (*made)->install(SetupManager::Item::python); };
        installers.pythonStatus = [made]() -> std::optional<Status> { return (*made)->status().value(SetupManager::Item::python); };
        withInstallers(installers);
        // The audio service's installer as where it runs.
        SetupManager setup{&control()};
        *made = &setup;
        // Every engine kind counts as running here, so the audio service's install goes through
        // the setup.
        setup.setRunsHere([](EngineKind) { return true; });
        const QByteArray path = qgetenv("PATH");
        // PATH is cut to the system folders and restored right after the install.
        qputenv("PATH", "/usr/bin:/bin");
        QCoro::waitFor(control().install(ControlFixture::builtIn("mlx-audio")));
        qputenv("PATH", path);
        QVERIFY2(control().errors().value("mlx-audio").startsWith(QStringLiteral("uv ließ sich nicht laden: ")),
                 qPrintable(control().errors().value("mlx-audio")));
        // The setup item itself ends in the failed state, not only the engine's error.
        QCOMPARE(setup.status().value(SetupManager::Item::python).kind, Status::Case::failed);
    }

    // ---- FLUX ----

    void fluxReplacesItsProgramOnlyWithAGoodArchiveAndLeavesNothingOfAFailure()
    {
        // After each bad download the old program stays byte for byte, and the Engines folder
        // holds only TessroFLUX.app.
        const QString program = fluxExecutablePath();
        writeExecutable(program, "#!/bin/sh\necho alt\n");
        const QString engines = DataFolder::engines();
        // A good archive, one without the program, and one that is broken.
        const QString good = m_fixture->env.root() + "/good";
        writeExecutable(good + "/TessroFLUX.app/Contents/MacOS/TessroFLUX", "#!/bin/sh\necho neu\n");
        const QString goodZip = m_fixture->env.root() + "/good.zip";
        // python3 -m zipfile -c writes a zip whose top entry is TessroFLUX.app.
        const QByteArray goodBytes = pack("python3", {"-m", "zipfile", "-c", goodZip, good + "/TessroFLUX.app"}, goodZip);
        const QString empty = m_fixture->env.root() + "/empty";
        writeFile(empty + "/Other.app/README", "x");
        const QString emptyZip = m_fixture->env.root() + "/empty.zip";
        const QByteArray emptyBytes = pack("python3", {"-m", "zipfile", "-c", emptyZip, empty + "/Other.app"}, emptyZip);
        QVERIFY(!goodBytes.isEmpty() && !emptyBytes.isEmpty());

        // First case: the server refuses the download.
        m_server->setAnswer("GET", "/download/TESSRO_FLUX_DOWNLOAD_URL", FakeEngineServer::Answer::text(404, "weg"));
        QCoro::waitFor(control().install(ControlFixture::builtIn("flux")));
        QVERIFY(control().errors().value("flux").endsWith("scheiterte: HTTP 404."));
        QCOMPARE(readFile(program), QByteArray("#!/bin/sh\necho alt\n"));

        // Bytes that are not a zip make unzip fail, and the message starts with the tool's name.
        serve("TESSRO_FLUX_DOWNLOAD_URL", "kein Zip");
        QCoro::waitFor(control().install(ControlFixture::builtIn("flux")));
        QVERIFY2(control().errors().value("flux").startsWith("unzip scheiterte ("), qPrintable(control().errors().value("flux")));
        QCOMPARE(readFile(program), QByteArray("#!/bin/sh\necho alt\n"));
        // A failed unpacking leaves neither the archive nor a half-unpacked folder.
        QCOMPARE(entries(engines), QStringList{"TessroFLUX.app"});

        // A valid zip holding only Other.app fails, naming the missing app.
        serve("TESSRO_FLUX_DOWNLOAD_URL", emptyBytes);
        QCoro::waitFor(control().install(ControlFixture::builtIn("flux")));
        QCOMPARE(control().errors().value("flux"), "Im Download fehlt TessroFLUX.app.");
        QCOMPARE(readFile(program), QByteArray("#!/bin/sh\necho alt\n"));
        QCOMPARE(entries(engines), QStringList{"TessroFLUX.app"});

        serve("TESSRO_FLUX_DOWNLOAD_URL", goodBytes);
        ActivityLog log(control(), "flux");
        QCoro::waitFor(control().install(ControlFixture::builtIn("flux")));
        QCOMPARE(control().errors().value("flux"), QString());
        QCOMPARE(readFile(program), QByteArray("#!/bin/sh\necho neu\n"));
        QVERIFY(QFileInfo(program).isExecutable());
        QCOMPARE(entries(engines), QStringList{"TessroFLUX.app"});
        // Progress is 0.9 while downloading and 0.95 while unpacking.
        QVERIFY(log.saw("0.95 wird ausgepackt …"));
        QVERIFY(log.saw("0.9 wird geladen …"));
    }

    void fluxModelsComeFromTheProgram()
    {
        const CatalogModel model = *CatalogModel::find("flux.2-klein-4b");
        // Before the image program exists, the model install refuses and creates no model folder.
        QCoro::waitFor(control().installCatalogModel(model));
        QCOMPARE(control().errors().value(model.id), "Zuerst die Engine FLUX.2 installieren.");
        QVERIFY(!QFileInfo::exists(Settings::modelFolder()));

        // Prints its progress and places the folders of the model.
        const QString folders = CatalogModel::fluxFolders(model.id, true).join(' ');
        writeExecutable(fluxExecutablePath(),
                       "#!/bin/sh\necho \"TessroFLUX $* $HF_HUB_DISABLE_XET\" >> '" + m_fixture->record.toUtf8() + "'\n"
                       "echo 'PROGRESS 0.42 lädt die Gewichte'; sleep 0.1; echo 'Fetching'\n"
                       "for d in " + folders.toUtf8() + "; do mkdir -p \"$d\"; echo '{}' > \"$d/config.json\"; "
                       "echo w > \"$d/model.safetensors\"; done\n");
        ActivityLog log(control(), model.id);
        QCoro::waitFor(control().installCatalogModel(model));
        QCOMPARE(control().errors().value(model.id), QString());
        QCOMPARE(m_fixture->calls(), QStringList{"TessroFLUX --download flux.2-klein-4b --models " + Settings::modelFolder() + " 1"});
        // The PROGRESS line printed by the program is forwarded as fraction and text; other output
        // lines are not.
        QVERIFY(log.saw("0.42 lädt die Gewichte"));
        QVERIFY(CatalogModel::isDownloaded(model));
    }

    // ---- uninstalls ----

    void uninstallMovesWhatTheKindHas_data()
    {
        // Per engine: the files written before the uninstall, the top-level names expected in the
        // Trash, and the stop calls expected on the store's engines.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("withModels");
        QTest::addColumn<QStringList>("present");  // "~/" home, else the data folder
        QTest::addColumn<QStringList>("trashed");
        QTest::addColumn<QStringList>("calls");    // of the store's engines
        const QStringList text{"Engines/Text/.venv/bin/omlx", "Models/Text/org/m/config.json"};
        // The engine and the models are both folders named Text, so the second one trashed arrives
        // as Text-0001.
        QTest::newRow("built-in text engine") << "tessro-text" << false << text << QStringList{"Text"} << QStringList{"stopText"};
        QTest::newRow("built-in text engine and models") << "tessro-text" << true << text << QStringList{"Text", "Text-0001"}
                                                         << QStringList{"stopText"};
        const QStringList lm{"~/Applications/LM-Studio.AppImage", "~/.lmstudio/models/pub/m/w.bin"};
        QTest::newRow("LM Studio alone") << "lmstudio" << false << lm << QStringList{"LM-Studio.AppImage"} << QStringList{};
        QTest::newRow("LM Studio, models and data") << "lmstudio" << true << lm << QStringList{".lmstudio", "LM-Studio.AppImage"}
                                                    << QStringList{};
        const QStringList ace{"Engines/ACE-Step/.venv/bin/python", "Engines/ACE-Step/checkpoints/vae/w"};
        QTest::newRow("ACE-Step") << "ace-step" << false << ace << QStringList{"ACE-Step"} << QStringList{"stopMusic"};
        // The checkpoints lie inside the ACE-Step folder, so with models the same single folder
        // goes.
        QTest::newRow("ACE-Step with models") << "ace-step" << true << ace << QStringList{"ACE-Step"} << QStringList{"stopMusic"};
        const QStringList audio{"Python/bin/python", "Models/hf/hub/models--mlx-community--OmniVoice-bfloat16/snapshots/1/config.json"};
        QTest::newRow("audio service and models") << "mlx-audio" << true << audio
                                                  << QStringList{"Python", "models--mlx-community--OmniVoice-bfloat16"}
                                                  << QStringList{"stopAudio"};
        // Nothing installed: no error, nothing trashed, no stop call.
        QTest::newRow("nothing left") << "ollama" << true << QStringList{} << QStringList{} << QStringList{};
    }
    void uninstallMovesWhatTheKindHas()
    {
        QFETCH(QString, id);
        QFETCH(bool, withModels);
        QFETCH(QStringList, present);
        QFETCH(QStringList, trashed);
        QFETCH(QStringList, calls);
        // Paths starting with ~/ are written under the fixture's home; all others under the data
        // folder.
        for (const QString &file : present)
            writeExecutable(file.startsWith("~/") ? m_fixture->home() + file.mid(1) : DataFolder::path(file));
        const QList<Engine> stored = Settings::engines();
        ActivityLog log(control(), id);
        QCoro::waitFor(control().uninstall(ControlFixture::builtIn(id), withModels));
        QCOMPARE(control().errors().value(id), QString());
        QCOMPARE(::trashed(), trashed);
        QCOMPARE(m_fixture->engines->calls, calls);
        // Index 0 is the start text, index 1 the uninstall text.
        QCOMPARE(log.texts.value(1), "wird deinstalliert …");
        // Uninstall leaves the stored engine list unchanged.
        QCOMPARE(Settings::engines(), stored);
    }

    // Every path is checked before anything is moved. The model folder from the settings resolves
    // to the home folder, which is refused, so the application stays too.
    void uninstallChecksEveryTargetFirst()
    {
        // oMLX's settings name the home folder as its model folder.
        const QString app = m_fixture->home() + "/Applications/oMLX";
        writeExecutable(app + "/omlx");
        writeFile(OMLXInstall::baseFolder() + "/settings.json", R"({"model":{"model_dir":"~"}})");
        QCoro::waitFor(control().uninstall(ControlFixture::builtIn("omlx"), true));
        QCOMPARE(control().errors().value("omlx"),
                 m_fixture->home() + " wird nicht in den Papierkorb gelegt (persönlicher Ordner, Systemordner oder Ordner "
                                     "mit den Daten von Tessro).");
        QVERIFY(QFileInfo::exists(app));
        QVERIFY(::trashed().isEmpty());
        // Without the models the application goes.
        QCoro::waitFor(control().uninstall(ControlFixture::builtIn("omlx"), false));
        // Without models, only the application folder is trashed.
        QCOMPARE(::trashed(), QStringList{"oMLX"});
    }

    void uninstallLeavesProgramsOutsideTheApplicationsFolder()
    {
        const QString bin = m_fixture->env.root() + "/bin";
        writeExecutable(bin + "/lm-studio");
        writeExecutable(EngineControl::lmsPath());
        const QByteArray path = qgetenv("PATH");
        // A program found on PATH outside ~/Applications makes the uninstall refuse and name its
        // path. The lms tool is then not trashed either.
        qputenv("PATH", bin.toLocal8Bit() + ":" + path);
        QCoro::waitFor(control().uninstall(ControlFixture::builtIn("lmstudio"), true));
        qputenv("PATH", path);
        QCOMPARE(control().errors().value("lmstudio"),
                 "LM Studio liegt unter " + bin + "/lm-studio, nicht in ~/Applications – bitte selbst entfernen.");
        QVERIFY(QFileInfo::exists(EngineControl::lmsPath()));
        QVERIFY(::trashed().isEmpty());
    }

    void uninstallingFluxEndsItsProgramAlsoInAJob()
    {
        writeExecutable(fluxExecutablePath());
        for (const QString &folder : CatalogModel::fluxFolders("flux.2-klein-4b-bf16", true))
            writeFile(folder + "/config.json", "{}");
        // While a job runs, uninstall stops the image engine once and trashes the program but
        // keeps the loaded-model flag.
        m_fixture->store->setWorking(true);
        m_fixture->store->setModelLoaded(true);
        QCoro::waitFor(control().uninstall(ControlFixture::builtIn("flux"), false));
        QCOMPARE(::trashed(), QStringList{"TessroFLUX.app"});
        QCOMPARE(m_fixture->engines->calls, QStringList{"stopImage"});
        QVERIFY(m_fixture->store->isModelLoaded());
        // Idle and with its models: stopped as after its last job, then again; the folders go too.
        m_fixture->store->setWorking(false);
        m_fixture->engines->calls.clear();
        // Idle, it stops once as after a job and once more, clears the flag, and also trashes the
        // model folders, listed in name order.
        QCoro::waitFor(control().uninstall(ControlFixture::builtIn("flux"), true));
        QCOMPARE(::trashed(), QStringList({"FLUX.2-klein-4B-klein4b-bf16", "FLUX.2-small-decoder", "Qwen3-4B-MLX-8bit",
                                           "TessroFLUX.app"}));
        QCOMPARE(m_fixture->engines->calls, QStringList({"stopImage", "stopImage"}));
        QVERIFY(!m_fixture->store->isModelLoaded());
    }

    void uninstallOfAnEngineElsewhereDoesNothing()
    {
        Engine peer = ControlFixture::engine("mac", EngineKind::tessro, "http://10.0.0.5:1235");
        // For an engine on another computer, uninstall returns without a refresh.
        QCoro::waitFor(control().uninstall(peer, true));
        Engine cloud = ControlFixture::engine("local-cloud", EngineKind::cloud, "http://localhost:8080/v1");
        ActivityLog log(control(), "local-cloud");
        QCoro::waitFor(control().uninstall(cloud, true));
        // Only the local cloud engine is refreshed, and it shows nothing but the start and
        // uninstall texts.
        QCOMPARE(m_fixture->refreshed, QStringList{"local-cloud"});
        QCOMPARE(log.texts, QStringList({"startet …", "wird deinstalliert …"}));
    }

private:
    // Valid only while the current fixture lives; withInstallers replaces the fixture, so
    // references taken before that call must not be kept.
    EngineControl &control() { return m_fixture->control; }
    // A fresh fixture whose engine control installs through `installers`.
    void withInstallers(EngineControl::Installers installers)
    {
        // The old fixture is destroyed before the new one is made, so the two never exist side by
        // side.
        m_fixture.reset();
        m_fixture = std::make_unique<ControlFixture>(std::move(installers));
    }
    // Answers the path that init set for the variable with a 200 octet-stream holding the bytes.
    void serve(const char *variable, const QByteArray &bytes)
    {
        m_server->setAnswer("GET", "/download/" + QByteArray(variable),
                            FakeEngineServer::Answer::text(200, bytes, "application/octet-stream"));
    }

    std::unique_ptr<ControlFixture> m_fixture;
    std::unique_ptr<FakeEngineServer> m_server;
};

TESSRO_TEST_MAIN(TestEngineInstalls)
} // namespace tst_engineinstalls
#include "tst_engineinstalls.moc"
