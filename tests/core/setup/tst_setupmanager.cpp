// The setup manager: the status check, the installs of the Python
// environment and the audio models with their step texts and the setup log,
// and uv, fetched once for concurrent callers.
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/SetupTools.h"
#include "core/platform/UserDefaults.h"
#include "core/config/EnginePlatform.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/setup/Recommendations.h"
#include "core/service/JobFileWrites.h"
#include "core/service/JobStore.h"
#include "core/setup/SetupManager.h"

#include "FakeEngineServer.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "ControlPieces.h"
#include "TestEnv.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_setupmanager {

using Item = SetupManager::Item;
using Status = SetupManager::Status;
using json = nlohmann::ordered_json;

namespace {

void writeScript(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList lines(const QString &path) { return QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts); }

// Every status the item showed, as "<case> <progress> <text>".
class StatusLog : public QObject {
public:
    StatusLog(SetupManager &manager, Item item) : m_manager(manager), m_item(item)
    {
        connect(&manager, &SetupManager::changed, this, [this] {
            if (!m_manager.status().contains(m_item))
                return;
            const Status s = m_manager.status().value(m_item);
            static const char *names[] = {"missing", "installed", "working", "failed", "skipped"};
            QString line = QString::fromLatin1(names[int(s.kind)]);
            if (s.progress)
                line += u' ' + QString::number(*s.progress);
            if (!s.text.isEmpty())
                line += u' ' + s.text;
            if (m_lines.isEmpty() || m_lines.last() != line)
                m_lines << line;
        });
    }
    QStringList lines() const { return m_lines; }

private:
    SetupManager &m_manager;
    Item m_item;
    QStringList m_lines;
};

QByteArray tarWithUV(const QString &root, bool withProgram)
{
    const QString top = root + "/uv-pack/uv-x86_64-unknown-linux-gnu";
    QDir().mkpath(top);
    if (withProgram)
        writeScript(top + "/uv", "exit 0\n");
    else
        writeScript(top + "/uvx", "exit 0\n");
    const QString archive = root + "/uv.tar.gz";
    QProcess tar;
    tar.start("/usr/bin/tar", {"-czf", archive, "-C", root + "/uv-pack", "uv-x86_64-unknown-linux-gnu"});
    tar.waitForFinished();
    QDir(root + "/uv-pack").removeRecursively();
    return readFile(archive);
}

} // namespace

class TestSetupManager : public QObject {
    Q_OBJECT
    std::unique_ptr<ControlPieces> m_service;    // made afresh for each test
    EngineControl *m_control = nullptr;          // its engine control

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
        m_server = std::make_unique<FakeEngineServer>();
        QVERIFY(m_server->listen());
        m_oldPath = qgetenv("PATH");
        // No uv on the path: only what the tests put in place.
        qputenv("PATH", "/usr/bin:/bin");
        qputenv("TESSRO_UV_DOWNLOAD_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(m_server->port()) + "/uv.tar.gz");
        qputenv("TESSRO_MODEL_HUB", QByteArray("http://127.0.0.1:") + QByteArray::number(m_server->port()));
        m_manager = std::make_unique<SetupManager>(m_control);
        // The installers are tested as where their programs run; this system's rule has its own test.
        m_manager->setRunsHere([](EngineKind) { return true; });
        m_control->setSecondForTesting(20);
        m_record = m_env->root() + "/record";
    }

    void cleanup()
    {
        m_manager.reset();
        m_server.reset();
        qputenv("PATH", m_oldPath);
        qunsetenv("TESSRO_UV_DOWNLOAD_URL");
        qunsetenv("TESSRO_MODEL_HUB");
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    // ---- uv ----

    void uvIsFetchedOnceForConcurrentCallers()
    {
        m_server->setAnswer("GET", "/uv.tar.gz", FakeEngineServer::Answer::text(200, tarWithUV(m_env->root(), true),
                                                                                 "application/gzip"));
        StatusLog log(*m_manager, Item::python);
        auto first = SetupTools::ensureUV({}, m_manager->uvReporter());
        auto second = SetupTools::ensureUV({}, m_manager->uvReporter());
        const QString a = QCoro::waitFor(std::move(first));
        const QString b = QCoro::waitFor(std::move(second));
        QCOMPARE(a, DataFolder::path("Tools/uv"));
        QCOMPARE(b, a);
        QCOMPARE(m_server->requestsTo("/uv.tar.gz").size(), 1);
        QVERIFY(!QFileInfo::exists(DataFolder::path("Tools/uv.tar.gz")));
        // The side step shows on the Python item and ends with the item checked again.
        QCOMPARE(log.lines(), (QStringList{"working uv wird geladen …", "missing"}));
        // Found in Tools from now on, nothing loaded again.
        QCOMPARE(QCoro::waitFor(SetupTools::ensureUV()), a);
        QCOMPARE(m_server->requestsTo("/uv.tar.gz").size(), 1);
    }

    void uvOnThePathIsUsedWithoutADownload()
    {
        writeScript(m_env->root() + "/bin/uv", "exit 0\n");
        qputenv("PATH", (m_env->root() + "/bin:/usr/bin:/bin").toUtf8());
        QCOMPARE(QCoro::waitFor(SetupTools::ensureUV()), m_env->root() + "/bin/uv");
        QVERIFY(m_server->requests().isEmpty());
    }

    void aFailedUVDownloadFailsThePythonItem_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withProgram");
        QTest::addColumn<QString>("message");
        QTest::newRow("archive without uv") << 200 << false << "uv ließ sich nicht entpacken.";
        QTest::newRow("not found") << 404 << true << "uv ließ sich nicht laden:";
    }

    void aFailedUVDownloadFailsThePythonItem()
    {
        QFETCH(int, status);
        QFETCH(bool, withProgram);
        QFETCH(QString, message);
        m_server->setAnswer("GET", "/uv.tar.gz", FakeEngineServer::Answer::text(status, tarWithUV(m_env->root(), withProgram)));
        QCoro::waitFor(m_manager->install(Item::python));
        const Status result = m_manager->status().value(Item::python);
        QCOMPARE(result.kind, Status::Case::failed);
        QVERIFY2(result.text.startsWith(message), qPrintable(result.text));
        QVERIFY(!QFileInfo::exists(DataFolder::path("Tools/uv")));
        const QStringList log = lines(SetupTools::setupLogPath());
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().section(u' ', 1).startsWith(QStringLiteral("Python für Ton: ") + message));
    }

    // ---- the Python environment ----

    void thePythonEnvironmentIsBuiltStepByStep()
    {
        const QString ffmpeg = m_env->root() + "/pkgs/ffmpeg-linux64";
        writeScript(ffmpeg, "exit 0\n");
        putFakeUV(ffmpeg.toUtf8());
        StatusLog log(*m_manager, Item::python);
        QCoro::waitFor(m_manager->install(Item::python));
        QCOMPARE(m_manager->status().value(Item::python), Status::installed());
        QCOMPARE(log.lines(), (QStringList{"working startet …", "working Python 3.12 wird geladen …",
                                          "working mlx-audio wird installiert …", "working ffmpeg wird verknüpft …",
                                          "installed"}));
        const QString python = DataFolder::python() + "/bin/python";
        QCOMPARE(lines(m_record), (QStringList{"uv venv --python 3.12 " + DataFolder::python(),
                                              "uv pip install --python " + python + " mlx-audio==0.5.5 imageio-ffmpeg",
                                              "python ffmpeg"}));
        // The link points at the last line alone.
        QCOMPARE(QFileInfo(DataFolder::python() + "/bin/ffmpeg").symLinkTarget(), ffmpeg);
        QVERIFY(readFile(m_record + ".env").contains("UV_CACHE_DIR=" + DataFolder::path("Tools/cache").toUtf8()));

        // Again: the interpreter is there, so no venv; the link is made anew.
        QFile::remove(m_record);
        QCoro::waitFor(m_manager->install(Item::python));
        QCOMPARE(lines(m_record).first(), "uv pip install --python " + python + " mlx-audio==0.5.5 imageio-ffmpeg");
        QCOMPARE(QFileInfo(DataFolder::python() + "/bin/ffmpeg").symLinkTarget(), ffmpeg);
    }

    void ffmpegMustBeAnExecutableFile_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("missing file") << QByteArray("/nowhere/ffmpeg");
        QTest::newRow("nothing") << QByteArray("");
        QTest::newRow("path then a warning") << QByteArray("@FFMPEG@\\nWarnung: alt");
    }

    void ffmpegMustBeAnExecutableFile()
    {
        QFETCH(QByteArray, answer);
        const QString ffmpeg = m_env->root() + "/pkgs/ffmpeg";
        writeScript(ffmpeg, "exit 0\n");
        answer.replace("@FFMPEG@", ffmpeg.toUtf8());
        putFakeUV(answer);
        QCoro::waitFor(m_manager->install(Item::python));
        QCOMPARE(m_manager->status().value(Item::python),
                 Status::failed(QStringLiteral("imageio-ffmpeg nennt kein ausführbares ffmpeg.")));
        QVERIFY(!QFileInfo(DataFolder::python() + "/bin/ffmpeg").isSymLink());
    }

    // ---- install orchestration ----

    void anItemBeingInstalledIsNotInstalledTwice()
    {
        m_manager->setStatus(Item::speech, Status::working(0.5, QStringLiteral("läuft")));
        QCoro::waitFor(m_manager->install(Item::speech));
        QCOMPARE(m_manager->status().value(Item::speech), Status::working(0.5, QStringLiteral("läuft")));
        QVERIFY(!QFileInfo::exists(SetupTools::setupLogPath()));
    }

    void aCancelBetweenStepsLeavesTheItemMissing()
    {
        // uv's package step ends well although terminated: the cancel lands between steps.
        // It comes once the package step runs with its trap in place, however slow the start.
        const QString inStep = m_env->root() + "/in-package-step";
        putFakeUV("/none", "trap 'exit 0' TERM; : > '" + inStep.toUtf8() + "'; sleep 1 & wait");
        auto task = m_manager->install(Item::python);
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!QFileInfo::exists(inStep))
                return;
            watch.stop();
            m_manager->cancel(Item::python);
        });
        watch.start(5);
        QCoro::waitFor(std::move(task));
        QCOMPARE(m_manager->status().value(Item::python), Status::missing());
        QVERIFY(lines(SetupTools::setupLogPath()).last().endsWith(QStringLiteral(" Python für Ton: abgebrochen")));
    }

    void aCancelThatEndsARunningProgramFailsWithTheRunnersMessage()
    {
        // The cancel comes once the program has spoken, however slow the machine is.
        const QString spoken = m_env->root() + "/uv-spoke";
        putFakeUV("/none", "echo Pakete werden geladen; : > '" + spoken.toUtf8() + "'; sleep 5");
        auto task = m_manager->install(Item::python);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(spoken), 20000);
        m_manager->cancel(Item::python);
        QCoro::waitFor(std::move(task));
        const QString message = QStringLiteral("uv scheiterte (15): Pakete werden geladen");
        QCOMPARE(m_manager->status().value(Item::python), Status::failed(message));
        QVERIFY(lines(SetupTools::setupLogPath()).last().endsWith(QStringLiteral(" Python für Ton: ") + message));
    }

    void aCancelledUVDownloadFailsWithTheDownloadsMessage()
    {
        // No uv anywhere: the archive comes from a server that takes its time.
        FakeEngineServer::Answer slow = FakeEngineServer::Answer::text(200, "x");
        slow.delayMs = 5000;
        m_server->setAnswer("GET", "/uv.tar.gz", slow);
        auto task = m_manager->install(Item::python);
        QTRY_COMPARE(m_server->requestsTo("/uv.tar.gz").size(), 1);
        m_manager->cancel(Item::python);
        QCoro::waitFor(std::move(task));
        const Status result = m_manager->status().value(Item::python);
        QCOMPARE(result.kind, Status::Case::failed);
        QVERIFY2(result.text.startsWith(QStringLiteral("uv ließ sich nicht laden: ")), qPrintable(result.text));
        QVERIFY(!QFileInfo::exists(DataFolder::path("Tools/uv.tar.gz")));
    }

    // ---- audio models ----

    void anAudioModelIsLoadedByTheEnvironmentWithTheRepositoryAsArgument()
    {
        putAudioEnvironment();
        m_server->setAnswer("GET", "/api/models/mlx-community/OmniVoice-bfloat16",
                            FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "a"}, {"size", 2000000}}, {{"rfilename", "b"}, {"size", 400000}}}}}));
        StatusLog log(*m_manager, Item::speech);
        StatusLog python(*m_manager, Item::python);
        QCoro::waitFor(m_manager->install(Item::speech));
        QCOMPARE(m_manager->status().value(Item::speech), Status::installed());
        const QStringList calls = lines(m_record);
        QCOMPARE(calls.size(), 1);
        const QString hub = QStringLiteral("http://127.0.0.1:") + QString::number(m_server->port());
        QCOMPARE(calls.first(), "repo=mlx-community/OmniVoice-bfloat16 home=" + DataFolder::models()
                                    + "/hf xet=1 endpoint=" + hub + " code-has-repo=no");
        QCOMPARE(log.lines().first(), "working startet …");
        QCOMPARE(log.lines().at(1), "working 0 0 MB von 2 MB");
        // The watcher measures the cache folder while the download runs.
        static const QRegularExpression half(QStringLiteral("^working 0\\.5\\d* 1 MB von 2 MB$"));
        QVERIFY2(!log.lines().filter(half).isEmpty(), qPrintable(log.lines().join(" | ")));
        QCOMPARE(log.lines().last(), "installed");
        // The Python item was not touched.
        QVERIFY(python.lines().isEmpty());
    }

    void anAudioModelFirstBuildsTheEnvironmentAndSettlesThePythonItem()
    {
        writeScript(m_env->root() + "/pkgs/ffmpeg", "exit 0\n");
        putFakeUV(m_env->root().toUtf8() + "/pkgs/ffmpeg");
        StatusLog log(*m_manager, Item::transcription);
        QCoro::waitFor(m_manager->install(Item::transcription));
        // The side step ends with the Python item as the check finds it.
        QCOMPARE(log.lines().at(1), "working zuerst Python …");
        QCOMPARE(m_manager->status().value(Item::python), Status::installed());
        QCOMPARE(m_manager->status().value(Item::transcription), Status::installed());
    }

    // ---- status check ----

    void theCheckFindsWhatIsOnDisk()
    {
        putAudioEnvironment();
        QDir().mkpath(DataFolder::python() + "/lib/python3.12/site-packages/mlx_audio");
        const QString snapshot = DataFolder::models() + "/hf/hub/models--mlx-community--whisper-large-v3-turbo-asr-fp16/snapshots/abc";
        QDir().mkpath(snapshot);
        QFile config(snapshot + "/config.json");
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.close();
        m_manager->setStatus(Item::speech, Status::failed(QStringLiteral("alt")));
        m_manager->setStatus(Item::music, Status::working(std::nullopt, QStringLiteral("läuft")));
        QCoro::waitFor(m_manager->refresh());
        QCOMPARE(m_manager->status().value(Item::python), Status::installed());
        QCOMPARE(m_manager->status().value(Item::transcription), Status::installed());
        QCOMPARE(m_manager->status().value(Item::speech), Status::missing());
        QCOMPARE(m_manager->status().value(Item::music), Status::working(std::nullopt, QStringLiteral("läuft")));
        QCOMPARE(m_manager->status().value(Item::textEngine), Status::missing());
        QVERIFY(m_manager->needsSetup());
    }

    void aRefreshNeverOverwritesAnInstallThatBeganMeanwhile()
    {
        // The default text occasion on LM Studio: its tool is asked, slowly.
        UserDefaults::set("roles", QByteArray(R"([{"id":"6B1F0C4E-2B49-4E3A-9F57-0A9E1F1B2C3D","name":"text-generate",)"
                                              R"("occasion":"text","model":"qwen/qwen3.5-9b","engine":"lmstudio"}])"));
        writeScript(QDir::homePath() + "/.lmstudio/bin/lms",
                    "sleep 0.3\necho '[{\"modelKey\":\"qwen/qwen3.5-9b\"},{\"path\":\"x\"}]'\n");
        auto refresh = m_manager->refresh();
        QTimer::singleShot(100, [this] { m_manager->setStatus(Item::textModel, Status::working(0.1, QStringLiteral("lädt"))); });
        QCoro::waitFor(std::move(refresh));
        QCOMPARE(m_manager->status().value(Item::textModel), Status::working(0.1, QStringLiteral("lädt")));
        // Checked alone, the tool's list names the occasion's model.
        QVERIFY(QCoro::waitFor(m_manager->check(Item::textModel)));
    }

    void needsSetupBeforeAnyCheckIsFalse() { QVERIFY(!m_manager->needsSetup()); }

    // ---- what the plan decides ----

    void imageAndMusicAreSkippedWhenThePlanLeavesThemOut()
    {
        // 16 GiB, 12 GB usable: the shipped list's 16 GB tier, no room for images or music.
        m_manager->setHardware(Hardware{16, "Test", 500, 12});
        QVERIFY(!m_manager->plan().image);
        QCoro::waitFor(m_manager->refresh());
        QCOMPARE(m_manager->status().value(Item::image), Status::skipped(QStringLiteral("braucht mindestens 16 GB")));
        QCOMPARE(m_manager->status().value(Item::music), Status::skipped(QStringLiteral("braucht mindestens 32 GB")));
        // Skipped items never count; the missing Python environment does.
        QVERIFY(m_manager->needsSetup());
        m_manager->setHardware(Hardware{64, "Test", 500, 48});
        QCoro::waitFor(m_manager->refresh());
        QCOMPARE(m_manager->status().value(Item::music), Status::missing());
    }

    // On this system the built-in text engine, FLUX and the audio service
    // cannot run: every item only they serve is skipped with a note when
    // absent, never counts for needsSetup, and an install fetches nothing.
    // What is on disk is still installed.
    void itemsOfEnginesThatCannotRunHereAreSkipped()
    {
        m_manager->setRunsHere({});
        m_manager->setHardware(Hardware{64, "Test", 500, 48});
        QDir().mkpath(DataFolder::python() + "/lib/python3.12/site-packages/mlx_audio");
        putAudioEnvironment();
        QCoro::waitFor(m_manager->refresh());
        const QHash<Item, QString> notes{{Item::speech, "Diese Engine gibt es für dieses System nicht."},
                                         {Item::transcription, "Diese Engine gibt es für dieses System nicht."},
                                         {Item::music, "Diese Engine gibt es für dieses System nicht."},
                                         {Item::image, "Diese Engine gibt es für dieses System nicht."},
                                         {Item::textEngine, "Diese Engine gibt es für dieses System nicht."},
                                         {Item::textModel, "Diese Engine gibt es für dieses System nicht."}};
        for (auto it = notes.cbegin(); it != notes.cend(); ++it)
            QCOMPARE(m_manager->status().value(it.key()), Status::skipped(it.value()));
        QCOMPARE(m_manager->status().value(Item::python), Status::installed());
        QVERIFY(!m_manager->needsSetup());

        QCoro::waitFor(m_manager->install(Item::speech));
        QCOMPARE(m_manager->status().value(Item::speech), Status::skipped(notes.value(Item::speech)));
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(lines(SetupTools::setupLogPath()).last().endsWith("Sprachausgabe (OmniVoice): Diese Engine gibt es für dieses System nicht."));
    }

    void theOccasionsOfANewInstallation()
    {
        m_manager->setHardware(Hardware{16, "Test", 500, 12});
        QList<Role> roles = m_manager->applyPlan();
        QStringList names;
        for (const Role &role : roles)
            names << role.name + u'=' + role.engine.value_or("") + u'/' + role.model;
        // Nothing installed: the built-in engine with the plan's repository folder,
        // no image and no music occasion.
        QCOMPARE(names, (QStringList{"text-generate=tessro-text/Qwen3-4B-MLX-4bit",
                                     "text-generate-fast=tessro-text/Qwen3-4B-MLX-4bit",
                                     "image-recognize=tessro-text/Qwen3-4B-MLX-4bit",
                                     "speech-generate=mlx-audio/mlx-community/OmniVoice-bfloat16",
                                     "speech-recognize=mlx-audio/mlx-community/whisper-large-v3-turbo-asr-fp16"}));
        QCOMPARE(roles[0].imagesTo, QStringLiteral("image-recognize"));
        QCOMPARE(roles[1].reasoning, QStringLiteral("none"));
        QCOMPARE(roles[3].voice, QStringLiteral("anna"));
        QCOMPARE(roles[3].format, QStringLiteral("mp3"));

        // Only Ollama has models: its first one, and a fast candidate it holds.
        m_control->setReachability("ollama", true, {"llama3:8b", "qwen/qwen3.5-4b"});
        UserDefaults::set("speech.defaultVoice", QStringLiteral("  bert "));
        m_manager->setHardware(Hardware{64, "Test", 500, 48});
        roles = m_manager->applyPlan();
        m_control->setReachability("ollama", false, {});
        QCOMPARE(roles.size(), 7);
        QCOMPARE(roles[0].engine, QStringLiteral("ollama"));
        QCOMPARE(roles[0].model, QStringLiteral("llama3:8b"));
        QCOMPARE(roles[1].model, QStringLiteral("qwen/qwen3.5-4b"));
        QCOMPARE(roles[2].name, QStringLiteral("image-generate"));
        QCOMPARE(roles[2].steps, qint64(4));
        QCOMPARE(roles[4].name, QStringLiteral("speech-generate"));
        QCOMPARE(roles[4].voice, QStringLiteral("bert"));
        QCOMPARE(roles[6].name, QStringLiteral("music-generate"));
        QCOMPARE(roles[6].duration, 60.0);
    }

    // Where the built-in text engine cannot run and no engine holds a text
    // model, the text occasions point at the wizard's engine with the plan's
    // model under that engine's name; without one they stay as shipped, on no
    // engine that was neither chosen nor found. The other kinds of work stay
    // as shipped where their planned engine cannot run (image and music too),
    // unless a model of an engine that runs here is chosen.
    void theOccasionsWhereTheBuiltInEnginesCannotRun_data()
    {
        QTest::addColumn<QString>("chosen");  // empty: none chosen
        QTest::addColumn<QString>("text");    // engine/model; empty: as shipped
        QTest::addColumn<QString>("music");   // engine/model; empty: as shipped
        QTest::addColumn<QString>("vision");  // engine/model of image reading; empty: as shipped
        // The plan's qwen3:4b reads no images: image reading names no model yet.
        QTest::newRow("none chosen") << "" << "" << "" << "";
        QTest::newRow("Ollama") << "ollama" << "ollama/qwen3:4b" << "" << "ollama/";
        QTest::newRow("LM Studio") << "lmstudio" << "lmstudio/qwen/qwen3-4b" << "" << "lmstudio/";
        QTest::newRow("Ollama, ACE-Step's model") << "ollama+acestep-v15-turbo" << "ollama/qwen3:4b"
                                                  << "ace-step/acestep-v15-turbo" << "ollama/";
    }
    void theOccasionsWhereTheBuiltInEnginesCannotRun()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, text);
        QFETCH(QString, music);
        QFETCH(QString, vision);
        m_manager->setRunsHere({});
        m_manager->setHardware(Hardware{16, "Test", 500, 12});
        const QStringList parts = chosen.split(u'+');
        QList<CatalogModel> models;
        if (parts.size() > 1)
            models << *CatalogModel::find(parts[1]);
        const QList<Role> roles = m_manager->applyPlan(chosen.isEmpty() ? std::nullopt : Engine::find(parts[0]), models);
        QHash<QString, QString> shipped;
        for (const Role &role : Roles::shipped())
            shipped.insert(role.name, role.engine.value_or("") + u'/' + role.model);
        QStringList names, expected;
        for (const Role &role : roles) {
            names << role.name + u'=' + role.engine.value_or("") + u'/' + role.model;
            const QString own = role.occasion == Occasion::text     ? text
                                : role.occasion == Occasion::vision ? vision
                                : role.occasion == Occasion::music  ? music
                                                                    : QString();
            expected << role.name + u'=' + (own.isEmpty() ? shipped.value(role.name) : own);
        }
        QCOMPARE(names, expected);
        QCOMPARE(roles.size(), 7);  // every kind of work is named, image and music too
    }

    // Where the built-in text engine cannot run, the shipped text occasions
    // name the model the plan picks for this computer, by the name of the
    // engine they resolve to: never a model of another engine. The plan's
    // key follows the computer's figures and the list; a planned model the
    // engine has no name for leaves the shipped model as it was.
    void theShippedTextOccasionsNameThePlannedModel_data()
    {
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("ollama");
        QTest::addColumn<QString>("reader");  // image reading's model: the planned one where it reads images, else none
        QTest::newRow("8 GB") << qint64(8) << "qwen/qwen3.5-2b" << "qwen3.5:2b" << "qwen3.5:2b";
        QTest::newRow("16 GB") << qint64(16) << "qwen/qwen3-4b" << "qwen3:4b" << "";
        QTest::newRow("24 GB") << qint64(24) << "google/gemma-3-12b" << "gemma3:12b" << "gemma3:12b";
        QTest::newRow("64 GB") << qint64(64) << "qwen/qwen3-30b-a3b" << "qwen3:30b" << "";
    }
    void theShippedTextOccasionsNameThePlannedModel()
    {
        QFETCH(qint64, memory);
        QFETCH(QString, key);
        QFETCH(QString, ollama);
        QFETCH(QString, reader);
        QVERIFY(!EngineKinds::runsHere(EngineKind::tessroText));
        m_manager->setHardware(Hardware{memory, "Test", 500, memory * 3 / 4});
        QCOMPARE(Settings::plannedTextModel(), std::optional<QString>(key));
        const auto shipped = [](const char *name) {
            for (const Role &role : Roles::shipped())
                if (role.name == QLatin1String(name))
                    return std::make_pair(role.resolvedEngine().id, role.model);
            return std::make_pair(QString(), QString());
        };
        for (const char *name : {"text-generate", "text-generate-fast"})
            QCOMPARE(shipped(name), std::make_pair(QStringLiteral("ollama"), ollama));
        QCOMPARE(shipped("image-recognize"), std::make_pair(QStringLiteral("ollama"), reader));
        QCOMPARE(Roles::defaultRole(Occasion::text).model, ollama);

        // With LM Studio installed the occasions resolve to it: its name for the model.
        QDir().mkpath(QDir::homePath() + "/Applications");
        writeScript(QDir::homePath() + "/Applications/LM-Studio.AppImage", "exit 0\n");
        writeScript(QDir::homePath() + "/.lmstudio/bin/lms", "exit 0\n");
        QCOMPARE(shipped("text-generate"), std::make_pair(QStringLiteral("lmstudio"), key));
    }

    void aPlanWithoutALocalNameLeavesTheShippedTextModel()
    {
        m_manager->setHardware(Hardware{16, "Test", 500, 12});
        QCOMPARE(Settings::plannedTextModel(), std::optional<QString>("qwen/qwen3-4b"));
        const QString resource = m_env->root() + "/list.json";
        QFile list(resource);
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Its only tier names a model the list does not hold.
        list.write(R"({"updated":"2030-01-01","imagePeakGB":13,"musicPeakGB":26,"tiers":[{"minMemoryGB":8,"text":"fehlt",)"
                   R"("parallel":2,"image":false,"music":false,"note":"n"}],"textModels":[]})");
        list.close();
        Recommendations recommendations({resource, m_env->root() + "/none.json", QUrl()});
        {
            SetupManager listed(m_control, &recommendations);
            listed.setHardware(Hardware{16, "Test", 500, 12});
            QCOMPARE(Settings::plannedTextModel(), std::optional<QString>("fehlt"));
            QCOMPARE(Roles::shippedRole(Occasion::text).model, QStringLiteral("qwen/qwen3.6-35b-a3b"));
        }
        // A manager without the list plans from its own again.
        m_manager->setHardware(Hardware{16, "Test", 500, 12});
        QCOMPARE(Settings::plannedTextModel(), std::optional<QString>("qwen/qwen3-4b"));
    }

    // Occasions whose engine cannot run here, or is absent (an Ollama neither
    // installed nor answering), follow an engine that can do their work once
    // it appears; a text occasion on an Ollama that answers without its model
    // takes the engine's model; occasions set by hand stay, absent or not.
    void occasionsFollowEnginesThatRunHere_data()
    {
        QTest::addColumn<QString>("appears");
        QTest::addColumn<QStringList>("expected");  // name=engine/model of the followed occasions
        QTest::newRow("nothing") << "" << QStringList{"text-generate=tessro-text/Qwen3-4B-MLX-4bit",
                                                    "speech-generate=mlx-audio/mlx-community/OmniVoice-bfloat16",
                                                    "speech-recognize=mlx-audio/mlx-community/whisper-large-v3-turbo-asr-fp16",
                                                    "text-generate-fast=ollama/gemma3:12b"};
        QTest::newRow("Ollama gains a model")
            << "ollama" << QStringList{"text-generate=ollama/llama3.2:1b",
                                       "speech-generate=mlx-audio/mlx-community/OmniVoice-bfloat16",
                                       "speech-recognize=mlx-audio/mlx-community/whisper-large-v3-turbo-asr-fp16",
                                       "text-generate-fast=ollama/llama3.2:1b"};
        QTest::newRow("a remote service") << "service" << QStringList{"text-generate=dienst/gpt-4o-mini",
                                                                     "speech-generate=dienst/tts-1",
                                                                     "speech-recognize=dienst/whisper-1",
                                                                     "text-generate-fast=dienst/gpt-4o-mini"};
        QTest::newRow("another computer") << "peer" << QStringList{"text-generate=buero/text-generate",
                                                                  "speech-generate=buero/speech-generate",
                                                                  "speech-recognize=buero/speech-recognize",
                                                                  "text-generate-fast=buero/text-generate-fast"};
    }
    void occasionsFollowEnginesThatRunHere()
    {
        QFETCH(QString, appears);
        QFETCH(QStringList, expected);
        m_manager->setRunsHere({});
        m_manager->setHardware(Hardware{16, "Test", 500, 12});
        EngineControl &control = *m_control;
        Role mine = Roles::newRole(Occasion::text, {});
        mine.name = QStringLiteral("mein-text");
        mine.engine = QStringLiteral("lmstudio");
        mine.model = QStringLiteral("eigenes");
        QList<Role> planned;
        for (const Role &role : m_manager->applyPlan(Engine::find("tessro-text")))
            if (role.name == u"text-generate" || role.occasion == Occasion::speech || role.occasion == Occasion::transcription)
                planned << role;
        // The plan of the other platform, as a restored backup brings it.
        planned[0].engine = QStringLiteral("tessro-text");
        planned[0].model = QStringLiteral("Qwen3-4B-MLX-4bit");
        for (Role &role : planned)
            if (role.occasion != Occasion::text)
                role.engine = QStringLiteral("mlx-audio");
        // What a wizard stored for an Ollama that never came.
        Role fast = Roles::shippedRole(Occasion::text);
        fast.name = QStringLiteral("text-generate-fast");
        fast.engine = QStringLiteral("ollama");
        fast.model = QStringLiteral("gemma3:12b");
        Settings::saveRoles(planned + QList<Role>{fast, mine});
        // Chosen on the Anlässe page: stays on its LM Studio, which is not here either.
        Settings::setRolesSetByHand({mine.id});

        FakeEngineServer service;
        QVERIFY(service.listen());
        service.setModels(json::array({{{"id", "gpt-4o-mini"}}, {{"id", "tts-1"}}, {{"id", "whisper-1"}}}));
        Engine added;
        if (appears == u"ollama") {
            added = *Engine::find("ollama");
            Settings::saveEngines({added});
            control.setReachability("ollama", true, {"nomic-embed-text", "llama3.2:1b"});  // text from the one that writes
        } else if (appears == u"service") {
            added = Engine{"dienst", "Dienst", EngineKind::cloud, service.baseUrl() + "/v1", {}, {}, {}, {}, {}};
            added.occasions = QList<Occasion>{Occasion::text, Occasion::vision, Occasion::speech, Occasion::transcription};
            Settings::saveEngines({added});
            QCoro::waitFor(control.refresh(added));
        } else if (appears == u"peer") {
            added = Engine{"buero", "Büro", EngineKind::tessro, "http://192.0.2.9:1235", {}, {}, {}, {}, {}};
            Settings::saveEngines({added});
            control.setReachability("buero", true, {});
        }
        QCOMPARE(m_manager->followEngines(), appears != u"");
        QStringList followed;
        for (const Role &role : Settings::roles()) {
            if (role.name == u"mein-text")
                QCOMPARE(role.engine.value_or("") + u'/' + role.model, QStringLiteral("lmstudio/eigenes"));
            else
                followed << role.name + u'=' + role.engine.value_or("") + u'/' + role.model;
        }
        QCOMPARE(followed, expected);
        // Followed once: a second look changes nothing.
        QVERIFY(!m_manager->followEngines());
    }

    // Image reading on an Ollama that answers names a model that reads images,
    // as Ollama says of its models (else as the list's table says of a model it
    // knows), or none yet: never a text model known not to read images; a
    // model nobody describes stays where it is named. The wizard's plan names
    // one known to read images, or none.
    void imageReadingNamesAModelThatReadsImages_data()
    {
        QTest::addColumn<QStringList>("models");     // what Ollama holds
        QTest::addColumn<QStringList>("readers");    // those it says read images (the others it says only write)
        QTest::addColumn<QStringList>("unsaid");     // those it says nothing of
        QTest::addColumn<QString>("before");      // the occasion's model
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("planned");     // what the wizard's plan for this Ollama names
        const QString other = QStringLiteral("qwen/qwen3.6-35b-a3b");  // a model of another engine, from a backup
        QTest::newRow("none reads images") << QStringList{"llama3.2:1b"} << QStringList{} << QStringList{} << other << "" << "";
        QTest::newRow("one says it does") << QStringList{"llama3.2:1b", "gemma3:4b"} << QStringList{"gemma3:4b"} << QStringList{}
                                          << other << "gemma3:4b" << "gemma3:4b";
        QTest::newRow("a listed model that does") << QStringList{"qwen3:4b", "gemma3:12b"} << QStringList{}
                                                  << QStringList{"qwen3:4b", "gemma3:12b"} << other << "gemma3:12b" << "gemma3:12b";
        QTest::newRow("a listed model that does not") << QStringList{"qwen3:4b"} << QStringList{} << QStringList{"qwen3:4b"}
                                                      << other << "" << "";
        QTest::newRow("a text model it holds gives way") << QStringList{"llama3.2:1b", "gemma3:4b"} << QStringList{"gemma3:4b"}
                                                         << QStringList{} << "llama3.2:1b" << "gemma3:4b" << "gemma3:4b";
        // Nobody says what it does: the occasion keeps it, and a fresh plan names none.
        QTest::newRow("an undescribed model stays") << QStringList{"llava:7b"} << QStringList{} << QStringList{"llava:7b"}
                                                    << "llava:7b" << "llava:7b" << "";
    }
    void imageReadingNamesAModelThatReadsImages()
    {
        QFETCH(QStringList, models);
        QFETCH(QStringList, readers);
        QFETCH(QStringList, unsaid);
        QFETCH(QString, before);
        QFETCH(QString, expected);
        QFETCH(QString, planned);
        m_manager->setRunsHere({});
        Settings::setOnboardingDone();
        Role reading = Roles::shippedRole(Occasion::vision);
        reading.engine = QStringLiteral("ollama");
        reading.model = before;
        Settings::saveRoles({Roles::shippedRole(Occasion::text), reading});
        Settings::saveEngines({*Engine::find("ollama")});
        QMap<QString, QList<Occasion>> said;
        for (const QString &model : models)
            if (!unsaid.contains(model))
                said.insert(model, readers.contains(model) ? QList<Occasion>{Occasion::text, Occasion::vision}
                                                           : QList<Occasion>{Occasion::text});
        m_control->setReachability("ollama", true, models);
        m_control->setModelOccasions("ollama", said);
        QVERIFY(m_manager->followEngines());
        QCOMPARE(Roles::named("image-recognize")->engine, std::optional<QString>("ollama"));
        QCOMPARE(Roles::named("image-recognize")->model, expected);
        QVERIFY(!m_manager->followEngines());
        for (const Role &role : m_manager->applyPlan(Engine::find("ollama")))
            if (role.occasion == Occasion::vision)
                QCOMPARE(role.model, planned);
    }

    // Without saved occasions nothing is saved before the wizard; once it is
    // behind the user, the shipped occasions follow too.
    void theShippedOccasionsFollowOnlyAfterTheWizard()
    {
        m_manager->setRunsHere({});
        Settings::saveEngines({*Engine::find("ollama")});
        m_control->setReachability("ollama", true, {"llama3.2:1b"});
        QVERIFY(!m_manager->followEngines());
        QVERIFY(!SetupManager::hasSavedRoles());
        Settings::setOnboardingDone();
        QVERIFY(m_manager->followEngines());
        QCOMPARE(Roles::defaultRole(Occasion::text).engine, QStringLiteral("ollama"));
        QCOMPARE(Roles::defaultRole(Occasion::text).model, QStringLiteral("llama3.2:1b"));
        QVERIFY(m_manager->occasionsWithoutEngine().contains(Occasion::speech));
        QVERIFY(!m_manager->occasionsWithoutEngine().contains(Occasion::text));
    }

    void theTextDefaultsFollowTheParallelSlots_data()
    {
        QTest::addColumn<qint64>("parallel");
        QTest::addColumn<qint64>("concurrency");
        QTest::addColumn<qint64>("whileBusy");
        QTest::newRow("12") << qint64(12) << qint64(8) << qint64(4);
        QTest::newRow("8") << qint64(8) << qint64(8) << qint64(4);
        QTest::newRow("6") << qint64(6) << qint64(6) << qint64(3);
        QTest::newRow("1") << qint64(1) << qint64(1) << qint64(1);
    }

    void theTextDefaultsFollowTheParallelSlots()
    {
        QFETCH(qint64, parallel);
        QFETCH(qint64, concurrency);
        QFETCH(qint64, whileBusy);
        SetupPlan plan;
        plan.textRepo = QStringLiteral("mlx-community/Qwen3.5-9B-MLX-4bit");
        plan.parallel = parallel;
        // Without saved occasions nothing changes.
        SetupManager::applyTextDefaults(plan);
        QVERIFY(!UserDefaults::contains("text.concurrency"));
        m_manager->setHardware(Hardware{64, "Test", 500, 48});
        Settings::saveRoles(m_manager->applyPlan());
        SetupManager::applyTextDefaults(plan);
        QCOMPARE(UserDefaults::integer("text.concurrency"), concurrency);
        QCOMPARE(UserDefaults::integer("text.concurrencyWhileBusy"), whileBusy);
        for (const Role &role : Settings::roles()) {
            const bool text = role.occasion == Occasion::text || role.occasion == Occasion::vision;
            if (text) {
                QCOMPARE(role.model, QStringLiteral("Qwen3.5-9B-MLX-4bit"));
                QCOMPARE(role.engine, QStringLiteral("tessro-text"));
            } else {
                QVERIFY(role.model != QStringLiteral("Qwen3.5-9B-MLX-4bit"));
            }
        }
    }

    void aPlanWithoutModelNeverLoadsAnEmptyOne()
    {
        // A list whose only tier names a model the list does not hold.
        const QString resource = m_env->root() + "/list.json";
        QFile list(resource);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(R"({"updated":"2030-01-01","imagePeakGB":13,"musicPeakGB":26,"tiers":[{"minMemoryGB":8,"text":"fehlt",)"
                   R"("parallel":2,"image":false,"music":false,"note":"n"}],"textModels":[]})");
        list.close();
        Recommendations recommendations({resource, m_env->root() + "/none.json", QUrl()});
        {
            SetupManager listed(m_control, &recommendations);
            listed.setRunsHere([](EngineKind) { return true; });
            listed.setHardware(Hardware{16, "Test", 500, 12});
            QCOMPARE(listed.plan().textRepo, QString());
            QCOMPARE(listed.plan().textModel, QStringLiteral("fehlt"));
            QCoro::waitFor(listed.install(Item::textModel));
            QCOMPARE(listed.status().value(Item::textModel),
                     Status::failed(QStringLiteral("Die Empfehlungsliste nennt kein Textmodell für diesen Rechner.")));
            // Nothing was installed on the way.
            QVERIFY(!listed.status().contains(Item::textEngine));
            for (const Role &role : listed.applyPlan())
                QVERIFY2(!role.model.isEmpty(), qPrintable(role.name));
        }

        // No tiers at all: a plan without a model.
        const SetupPlan empty = SetupPlan::derive(Hardware{16, "Test", 500, 12}, RecommendationList{},
                                                  QStringLiteral("qwen/qwen3-4b"), {});
        QCOMPARE(empty.note, QStringLiteral("Die Empfehlungsliste nennt keine Stufen."));
        QCOMPARE(empty.textRepo, QString());
        QCOMPARE(empty.textModel, QString());
        QCOMPARE(empty.textModelLabel, QString());
        QCOMPARE(empty.parallel, 1);
        QVERIFY(!empty.image && !empty.music && !empty.isChoice);
    }

    void removingTheDataLeavesLogsAndEngines()
    {
        UserDefaults::set("server.port", qint64(1300));
        const QString data = m_env->dataFolder();
        for (const char *file : {"jobs.json", "text-history.json", "Voices/a.wav", "Engines/x", "api-log.json"}) {
            QDir().mkpath(QFileInfo(data + u'/' + QString::fromLatin1(file)).path());
            QFile f(data + u'/' + QString::fromLatin1(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SetupManager::removeData();
        QVERIFY(UserDefaults::keys().isEmpty());
        QStringList left = QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        std::sort(left.begin(), left.end());
        QCOMPARE(left, (QStringList{"Engines", "Logs", "api-log.json"}));
        QVERIFY(lines(SetupTools::setupLogPath()).last().endsWith(" Werkseinstellungen"));
    }

    void removingTheDataOutwaitsAJobFileWrite()
    {
        // A large list keeps the writer thread busy while the data goes; its
        // file must not come back afterwards.
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        Job ended;
        ended.state = Job::State::finished();
        ended.prompt = QString(200, u'x');
        store.setJobs(QList<Job>(20000, ended));
        store.saveJobs();
        SetupManager::removeData();
        const QString file = DataFolder::path(QStringLiteral("jobs.json"));
        QVERIFY(!QFileInfo::exists(file));
        waitForJobFileWrites();
        QVERIFY(!QFileInfo::exists(file));
    }

private:
    // A uv in Tools that records its calls and makes the interpreter; the
    // interpreter answers the ffmpeg question with `ffmpegAnswer`.
    void putFakeUV(const QByteArray &ffmpegAnswer, const QByteArray &pipStep = {})
    {
        const QString python = m_env->root() + "/python-fake";
        writeScript(python, "echo \"python ffmpeg\" >> '" + m_record.toUtf8() + "'\nprintf 'Hinweis\\n" + ffmpegAnswer + "\\n'\n");
        writeScript(DataFolder::path("Tools/uv"),
                    "echo \"uv $*\" >> '" + m_record.toUtf8() + "'\nenv >> '" + m_record.toUtf8() + ".env'\n"
                    "if [ \"$1\" = venv ]; then mkdir -p \"$4/bin\"; cp '" + python.toUtf8() + "' \"$4/bin/python\"; fi\n"
                    "if [ \"$1\" = pip ]; then " + (pipStep.isEmpty() ? QByteArray("mkdir -p \"$(dirname \"$4\")/../lib/python3.12/site-packages/mlx_audio\"") : pipStep) + "\nfi\n");
    }

    // An interpreter that records how it was asked to load a model and fills the cache.
    void putAudioEnvironment()
    {
        QDir().mkpath(DataFolder::python() + "/lib/python3.12/site-packages/mlx_audio");
        writeScript(DataFolder::python() + "/bin/python",
                    "case \"$2\" in *\"$3\"*) has=yes;; *) has=no;; esac\n"
                    "echo \"repo=$3 home=$HF_HOME xet=$HF_HUB_DISABLE_XET endpoint=$HF_ENDPOINT code-has-repo=$has\" >> '"
                        + m_record.toUtf8() + "'\n"
                    "d=\"$HF_HOME/hub/models--$(echo \"$3\" | sed 's|/|--|g')\"\nmkdir -p \"$d\"\n"
                    "sleep 0.1\nhead -c 1200000 /dev/zero > \"$d/blob\" 2>/dev/null || true\nsleep 0.15\n");
    }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_server;
    std::unique_ptr<SetupManager> m_manager;
    QByteArray m_oldPath;
    QString m_record;
};

TESSRO_TEST_GUILESS_MAIN(TestSetupManager)
} // namespace tst_setupmanager
#include "tst_setupmanager.moc"
