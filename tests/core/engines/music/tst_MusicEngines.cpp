// Stable Audio runs, conversions with Debian's ffmpeg, and the installation of
// the music engines and their model files with recording fake tools.
#include "FakeEngines.h"
#include "TaskFailure.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "core/engines/music/MusicEngines.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/SetupTools.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_MusicEngines {

using json = nlohmann::ordered_json;

namespace {

QString ffmpeg()
{
    // qFatal ends the whole test run if ffmpeg is not on PATH.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (program.isEmpty())
        qFatal("ffmpeg is needed (scripts/bootstrap installs it)");
    return program;
}

// A short WAV file made by ffmpeg itself.
void makeWav(const QString &path)
{
    // ffmpeg does not create missing folders, so the parent is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess run;
    // lavfi's sine source makes 0.3 s of 440 Hz, so no input file is needed.
    run.start(ffmpeg(), {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", path});
    // A failed QVERIFY here returns only from this helper; the calling test goes on.
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitCode(), 0);
}

using Reports = QList<std::pair<std::optional<double>, QString>>;

// Install fixture: fake git and uv at the paths the installer uses, a fast folder watch, and every
// progress report collected in order.
struct Install {
    TestEnv env;
    FakeEngines fakes{env};
    Reports reports;
    MusicEngines::Progress progress = [this](std::optional<double> fraction, QString text) {
        reports.append({fraction, text});
    };

    Install()
    {
        // Links the recording fake under the tools folder as uv and under the test root as git.
        FakeEngines::link(SetupTools::toolsFolder() + QStringLiteral("/uv"));
        FakeEngines::link(env.root() + QStringLiteral("/bin/git"));
        MusicEngines::setGitProgramForTesting(env.root() + QStringLiteral("/bin/git"));
        MusicEngines::setRepositoryHostForTesting(QStringLiteral("http://git.test"));
        MusicEngines::setWatchIntervalForTesting(50);
    }
    // The test hooks are static, so they are reset to let later tests run with the defaults.
    ~Install()
    {
        MusicEngines::setGitProgramForTesting({});
        MusicEngines::setRepositoryHostForTesting({});
        MusicEngines::setWatchIntervalForTesting(0);
    }
    // The commands run, as program name and arguments.
    QList<QStringList> commands() const
    {
        // Start events of every program, keeping only the program's file name so paths under the
        // test root do not matter.
        QList<QStringList> found;
        for (const json &start : fakes.events({}, QStringLiteral("start"))) {
            QStringList line{QFileInfo(QString::fromStdString(start["program"])).fileName()};
            for (const json &argument : start["argv"])
                line << QString::fromStdString(argument);
            found << line;
        }
        return found;
    }
};

} // namespace

class TestMusicEngines : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { MusicEngines::setFFmpegProgramForTesting(std::nullopt); }

    void stableAudioArguments_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("steps");
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<bool>("instrumental");
        QTest::addColumn<QStringList>("expected");  // after the script
        // medium maps to dit medium with decoder same-l; 0.4 s rises to 1.0, 0 steps to 1, seed
        // 2147483648 to 1.
        QTest::newRow("medium, short") << "sa3-medium" << "Regen" << 0.4 << qint64(0) << quint64(2147483648ULL) << false
                                       << QStringList{"--prompt=Regen", "--dit", "medium", "--decoder", "same-l",
                                                      "--seconds", "1.0", "--steps", "1", "--seed", "1", "--cfg",
                                                      "1.0", "--out", "/m/a.wav"};
        // sm-music uses decoder same-s; 500 s drops to 380.0 and 12 steps to 8. instrumental adds
        // the negative prompt last. The caption is joined with = so one starting with a dash stays
        // a single argument.
        QTest::newRow("small, long, instrumental")
            << "sa3-sm-music" << "-Trommeln" << 500.0 << qint64(12) << quint64(7) << true
            << QStringList{"--prompt=-Trommeln", "--dit", "sm-music", "--decoder", "same-s", "--seconds", "380.0",
                           "--steps", "8", "--seed", "7", "--cfg", "1.0", "--out", "/m/a.wav", "--negative-prompt",
                           "vocals, singing, voice"};
        // The uppercase id is not matched as medium and gets the sm-music settings.
        QTest::newRow("other id, a minute")
            << "SA3-MEDIUM" << "x" << 60.0 << qint64(1) << quint64(0) << false
            << QStringList{"--prompt=x", "--dit", "sm-music", "--decoder", "same-s", "--seconds", "60.0", "--steps",
                           "1", "--seed", "0", "--cfg", "1.0", "--out", "/m/a.wav"};
    }
    void stableAudioArguments()
    {
        QFETCH(QString, model);
        QFETCH(QString, caption);
        QFETCH(double, seconds);
        QFETCH(qint64, steps);
        QFETCH(quint64, seed);
        QFETCH(bool, instrumental);
        QFETCH(QStringList, expected);
        TestEnv env;
        const QStringList arguments
            = MusicEngines::stableAudioArguments(model, caption, seconds, instrumental, steps, seed, "/m/a.wav");
        // The script path comes first, before the arguments compared below.
        QCOMPARE(arguments.first(), MusicInstall::stableAudioWorkFolder() + QStringLiteral("/scripts/sa3_mlx.py"));
        QCOMPARE(arguments.mid(1), expected);
        // A .WAV output is used as it is; any other extension is replaced by .wav.
        QCOMPARE(MusicEngines::stableAudioWavPath("/m/song.WAV"), QStringLiteral("/m/song.WAV"));
        QCOMPARE(MusicEngines::stableAudioWavPath("/m/song.mp3"), QStringLiteral("/m/song.wav"));
    }

    void stableAudioRuns()
    {
        TestEnv env;
        FakeEngines fakes(env);
        fakes.installStableAudio();
        const QString folder = env.root() + QStringLiteral("/Musik");

        // A WAV output is written directly, with the music environment, offline.
        const QString direct = folder + QStringLiteral("/song.WAV");
        // Asking for 500 s resolves to 380, the same limit as the arguments.
        const double seconds = QCoro::waitFor(MusicEngines::runStableAudio(
            "sa3-medium", "Regen", 500, true, 3, 1, QUrl::fromLocalFile(direct)));
        QCOMPARE(seconds, 380.0);
        // The direct output begins with a RIFF header.
        QCOMPARE(readFile(direct).left(4), QByteArray("RIFF"));
        const json start = fakes.events(QStringLiteral("stable-audio"), QStringLiteral("start")).last();
        QCOMPARE(start["argv"][0], json((MusicInstall::stableAudioWorkFolder() + "/scripts/sa3_mlx.py").toStdString()));
        QCOMPARE(start["argv"].back(), json("vocals, singing, voice"));
        QCOMPARE(start["env"]["HF_HUB_OFFLINE"], json("1"));
        QCOMPARE(start["env"]["HF_HUB_DISABLE_XET"], json("1"));
        QCOMPARE(start["env"]["TOKENIZERS_PARALLELISM"], json("false"));
        QCOMPARE(start["env"]["HF_HOME"], json((DataFolder::models() + "/hf").toStdString()));

        // mp3: the script writes song.wav, ffmpeg makes the mp3 at 192k, the WAV goes.
        const QString recorded = env.root() + QStringLiteral("/ffmpeg-arguments");
        const QString wrapper = env.root() + QStringLiteral("/bin/ffmpeg");
        // The wrapper appends its arguments to `recorded` and then runs the real ffmpeg.
        writeFile(wrapper, QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nexec '%2' \"$@\"\n").arg(recorded, ffmpeg()).toUtf8());
        QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MusicEngines::setFFmpegProgramForTesting(wrapper);
        const QString mp3 = folder + QStringLiteral("/song.mp3");
        QCOMPARE(failureOf(MusicEngines::runStableAudio("sa3-sm-music", "Regen", 1, false, 8, 0, QUrl::fromLocalFile(mp3))),
                 QString());
        QVERIFY(QFileInfo(mp3).size() > 0);
        // After conversion the intermediate song.wav is removed.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/song.wav")));
        QCOMPARE(readFile(recorded).left(1000).trimmed(),
                 QStringLiteral("-y -loglevel error -i %1/song.wav -b:a 192k %1/song.mp3").arg(folder).toUtf8());

        // Without ffmpeg the WAV stays and the run names the format.
        MusicEngines::setFFmpegProgramForTesting(QString());
        QCOMPARE(failureOf(MusicEngines::runStableAudio("sa3-sm-music", "x", 1, false, 8, 0, QUrl::fromLocalFile(mp3))),
                 QStringLiteral("Für mp3 fehlt ffmpeg – als wav anfordern oder ffmpeg über die Paketverwaltung installieren."));
        QVERIFY(QFile::exists(folder + QStringLiteral("/song.wav")));
    }

    void stableAudioWithoutResult()
    {
        TestEnv env;
        FakeEngines fakes(env);
        fakes.installStableAudio();
        const QString wav = env.root() + QStringLiteral("/Musik/lied.wav");
        writeFile(wav, "vom letzten Mal");  // a file from before never counts
        // The expected text is the last three non-empty output lines joined by spaces; "Lade" and
        // the empty line are left out.
        fakes.setBehaviour({{"stable-audio.writeWav", false}, {"stable-audio.output", {"Lade", "", "Fehler A", "Fehler B", "Ende"}}});
        QCOMPARE(failureOf(MusicEngines::runStableAudio("sa3-sm-music", "x", 5, false, 8, 0, QUrl::fromLocalFile(wav))),
                 QStringLiteral("Stable Audio: Fehler A Fehler B Ende"));
        // The stale file at the output path is removed, not reported as a result.
        QVERIFY(!QFile::exists(wav));
        fakes.setBehaviour({{"stable-audio.writeWav", false}});
        QCOMPARE(failureOf(MusicEngines::runStableAudio("sa3-sm-music", "x", 5, false, 8, 0, QUrl::fromLocalFile(wav))),
                 QStringLiteral("Stable Audio: kein Ergebnis"));
        // An exit status of 1 with a WAV written still succeeds.
        fakes.setBehaviour({{"stable-audio.exit", 1}});  // the WAV alone decides
        QCOMPARE(failureOf(MusicEngines::runStableAudio("sa3-sm-music", "x", 5, false, 8, 0, QUrl::fromLocalFile(wav))),
                 QString());
    }

    void ffmpegConverts_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("magic");
        // The leading bytes each format's file starts with.
        QTest::newRow("mp3") << "mp3" << QByteArray("ID3");
        QTest::newRow("flac") << "flac" << QByteArray("fLaC");
        QTest::newRow("opus") << "opus" << QByteArray("OggS");
    }
    void ffmpegConverts()
    {
        QFETCH(QString, extension);
        QFETCH(QByteArray, magic);
        TestEnv env;
        const QString wav = env.root() + QStringLiteral("/in.wav");
        makeWav(wav);
        const QString out = env.root() + QStringLiteral("/out.") + extension;
        // A successful conversion removes the WAV input.
        QCOMPARE(failureOf(MusicEngines::convertAudio(QUrl::fromLocalFile(wav), QUrl::fromLocalFile(out))), QString());
        QCOMPARE(readFile(out).left(magic.size()), magic);
        QVERIFY(!QFile::exists(wav));

        // Input ffmpeg cannot read fails with a text starting "ffmpeg scheiterte (" and leaves the
        // input in place.
        writeFile(wav, "kein Ton");
        const QString failure = failureOf(MusicEngines::convertAudio(QUrl::fromLocalFile(wav), QUrl::fromLocalFile(out)));
        QVERIFY2(failure.startsWith(QStringLiteral("ffmpeg scheiterte (")), qPrintable(failure));
        QVERIFY(QFile::exists(wav));
    }

    void aceStepInstall()
    {
        Install i;
        const QString folder = MusicInstall::aceStepFolder();
        // A fresh install clones the repository from the test host, then syncs the environment.
        QCOMPARE(failureOf(MusicEngines::installEngine(EngineKind::aceStep, i.progress)), QString());
        QCOMPARE(i.commands(), (QList<QStringList>{
                                   {"git", "clone", "-q", "--depth", "1", "http://git.test/ace-step/ACE-Step-1.5.git", folder},
                                   {"uv", "sync", "--project", folder, "-q"}}));
        QCOMPARE(i.reports, (Reports{{0.05, QStringLiteral("wird von GitHub geholt …")},
                                     {0.3, QStringLiteral("Python-Umgebung wird eingerichtet (einige GB) …")}}));
        const json sync = i.fakes.events(QStringLiteral("uv"), QStringLiteral("start")).last();
        QCOMPARE(sync["env"]["HF_HUB_DISABLE_XET"], json("1"));
        QCOMPARE(sync["env"]["TOKENIZERS_PARALLELISM"], json("false"));
        QVERIFY(MusicEngines::aceStepInstalled());

        // The folder exists: no clone, the environment step again.
        QCOMPARE(failureOf(MusicEngines::installEngine(EngineKind::aceStep, i.progress)), QString());
        QCOMPARE(i.commands().size(), 3);
        QCOMPARE(i.commands().last().at(1), QStringLiteral("sync"));
        // Installing flux here runs no command: the count stays 3.
        QCOMPARE(failureOf(MusicEngines::installEngine(EngineKind::flux, i.progress)), QString());
        QCOMPARE(i.commands().size(), 3);
    }

    void stableAudioInstall()
    {
        Install i;
        const QString work = MusicInstall::stableAudioWorkFolder();
        const QStringList venv{"uv", "venv", "--seed", "--python", "3.11", work + "/.venv"};
        const QStringList packages{"uv", "pip", "install", "-q", "--python", work + "/.venv/bin/python", "-r",
                                   work + "/requirements.txt"};
        // A fresh install clones, creates the venv and installs the requirements.
        QCOMPARE(failureOf(MusicEngines::installEngine(EngineKind::stableAudio, i.progress)), QString());
        QCOMPARE(i.commands(),
                 (QList<QStringList>{{"git", "clone", "-q", "--depth", "1",
                                      "http://git.test/Stability-AI/stable-audio-3.git", MusicInstall::stableAudioFolder()},
                                     venv, packages}));
        QCOMPARE(i.reports.last(), (std::pair<std::optional<double>, QString>{0.3, QStringLiteral("Python-Umgebung wird eingerichtet …")}));
        QCOMPARE(failureOf(MusicEngines::installEngine(EngineKind::stableAudio, i.progress)), QString());
        // With the venv already there, the second install only installs the packages.
        QCOMPARE(i.commands().mid(3), (QList<QStringList>{packages}));  // the environment exists
    }

    void installFailuresAndCancel()
    {
        Install i;
        i.fakes.setBehaviour({{"git.exit", 128}});
        // The message carries the exit code and git's output, empty here.
        QCOMPARE(failureOf(MusicEngines::installEngine(EngineKind::aceStep, i.progress)),
                 QStringLiteral("git scheiterte (128): "));

        i.fakes.setBehaviour({{"git.hang", true}});
        auto cancellation = CancelToken::make();
        auto install = MusicEngines::installEngine(EngineKind::aceStep, i.progress, cancellation);
        // Two git starts: the failed run above and this hanging one.
        QVERIFY(i.fakes.waitForEvents(QStringLiteral("git"), QStringLiteral("start"), 2));
        cancellation->cancel();
        // Cancelling ends the install with "abgebrochen" and sends SIGTERM to git.
        QCOMPARE(failureOf(std::move(install)), QStringLiteral("abgebrochen"));
        QVERIFY(i.fakes.waitForEvents(QStringLiteral("git"), QStringLiteral("sigterm"), 1));
        // Neither install step reached uv.
        QCOMPARE(i.fakes.events(QStringLiteral("uv"), QStringLiteral("start")).size(), 0);
    }

    void aceStepCheckpoints()
    {
        Install i;
        i.fakes.installAceStep();
        const QString checkpoints = MusicInstall::aceStepFolder() + QStringLiteral("/checkpoints/");
        const QString broken = checkpoints + QStringLiteral("vae/diffusion_pytorch_model.safetensors");
        const QString valid = checkpoints + QStringLiteral("acestep-v15-turbo/model.safetensors");
        // Of the two model files, the download step removes the one written as ten digits and
        // keeps the other; the .cache folder also goes.
        writeFile(broken, "0123456789");
        writeFile(valid, QByteArray(8, '\0') + "{\"a\":1}        ");
        writeFile(checkpoints + QStringLiteral(".cache/teil"), "x");
        // The fake download writes nothing and does not pause.
        i.fakes.setBehaviour({{"ace-download.write", false}, {"ace-download.pauseMs", 0}});
        QCOMPARE(failureOf(MusicEngines::downloadCheckpoints("acestep-v15-turbo", i.progress)), QString());
        QVERIFY(!QFile::exists(broken));
        QVERIFY(QFile::exists(valid));
        QVERIFY(!QFile::exists(checkpoints + QStringLiteral(".cache")));
        QVERIFY(!i.reports.isEmpty());
        // The first report shows 0 MB of the expected size, with a fraction near zero.
        QCOMPARE(i.reports.first().second, QStringLiteral("0 MB von 8,4 GB"));
        QVERIFY(i.reports.first().first.value() < 0.001);
        const json download = i.fakes.events(QStringLiteral("ace-download"), QStringLiteral("start")).last();
        QCOMPARE(download["argv"], json::array());
        QCOMPARE(download["env"]["HF_HOME"], json((DataFolder::models() + "/hf").toStdString()));

        // The watch ends with the download: no report comes after it.
        i.fakes.setBehaviour({{"ace-download.pauseMs", 150}});
        QCOMPARE(failureOf(MusicEngines::downloadCheckpoints("acestep-v15-turbo", i.progress)), QString());
        QVERIFY(MusicEngines::isModelInstalled("acestep-v15-turbo"));
        const qsizetype reported = i.reports.size();
        QTRY_COMPARE(MusicEngines::runningFolderWatches(), 0);
        QCOMPARE(i.reports.size(), reported);

        // Beyond the expected size the fraction stays at 0.99.
        Reports watched;
        bool stop = false;
        // An expected size of 1000 below what the folder holds: the fraction is capped at 0.99,
        // and 1000 shows as 0 MB.
        auto watch = MusicEngines::watchFolderSize(
            checkpoints, [&](std::optional<double> f, QString t) { watched.append({f, t}); }, 1000, [&] { return stop; });
        // The first report comes at once, before any interval passes.
        QVERIFY(!watched.isEmpty());
        QCOMPARE(watched.first(), (std::pair<std::optional<double>, QString>{0.99, QStringLiteral("0 MB von 0 MB")}));
        // The stop flag is read by the watch, which ends once it sees true.
        stop = true;
        QCoro::waitFor(std::move(watch));
    }

    void stableAudioCheckpoints()
    {
        Install i;
        i.fakes.installStableAudio();
        QCOMPARE(failureOf(MusicEngines::downloadCheckpoints("sa3-medium", i.progress)), QString());
        // Stable Audio reports a single report with no fraction.
        QCOMPARE(i.reports, (Reports{{std::nullopt, QStringLiteral("wird geladen …")}}));
        const json run = i.fakes.events(QStringLiteral("sa-install"), QStringLiteral("start")).last();
        // The install script downloads only the medium model, with pip skipped through the
        // environment.
        QCOMPARE(run["argv"], (json{(MusicInstall::stableAudioWorkFolder() + "/scripts/install.py").toStdString(),
                                    "--download", "medium"}));
        QCOMPARE(run["env"]["INSTALL_SKIP_PIP"], json("1"));
        QVERIFY(MusicEngines::isModelInstalled("sa3-medium"));
        QVERIFY(!MusicEngines::isModelInstalled("sa3-sm-music"));

        // whisper starts no download for the music engines: no failure and no new report.
        QCOMPARE(failureOf(MusicEngines::downloadCheckpoints("whisper", i.progress)), QString());
        QCOMPARE(i.reports.size(), 1);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestMusicEngines)
} // namespace tst_MusicEngines
#include "tst_MusicEngines.moc"
