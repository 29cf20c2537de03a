// Stable Audio runs and the conversion of sound files with ffmpeg.
#include "core/engines/music/MusicEngines.h"
#include "core/config/EnginePlatform.h"

#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/SetupTools.h"
#include "core/platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <charconv>

namespace MusicEngines {

namespace {

// Function-local static that only setFFmpegProgramForTesting sets; nullopt means the normal lookup
// is used.
std::optional<QString> &programOverride()
{
    static std::optional<QString> program;
    return program;
}

bool isExecutableFile(const QString &path)
{
    // An empty path is rejected first, so an empty result from the PATH lookup counts as missing.
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// "%.1f" whatever locale is in force.
QString oneDecimal(double value)
{
    // std::to_chars ignores the locale, so 12.34 always gives "12.3" with a dot.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The music environment of a generation, offline.
QMap<QString, QString> stableAudioEnvironment()
{
    // These are passed as the environment of the Stable Audio run; HF_HUB_OFFLINE keeps the hub
    // library from downloading.
    return {{QStringLiteral("HF_HOME"), DataFolder::models() + QStringLiteral("/hf")},
            {QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1")},
            {QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false")},
            {QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1")}};
}

} // namespace

// Lookup order: the test override, then ffmpeg inside the Python data folder, then PATH. The
// result is an empty string when nothing is found.
QString ffmpegProgram()
{
    if (programOverride())
        return *programOverride();
    const QString beside = DataFolder::python() + QStringLiteral("/bin/ffmpeg");
    if (isExecutableFile(beside))
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

void setFFmpegProgramForTesting(std::optional<QString> program) { programOverride() = std::move(program); }

QCoro::Task<void> convertAudio(QUrl input, QUrl output)
{
    const QString source = QFileInfo(input.toLocalFile()).absoluteFilePath();
    const QString target = QFileInfo(output.toLocalFile()).absoluteFilePath();
    const QString extension = QFileInfo(target).suffix();
    const QString program = ffmpegProgram();
    // A missing program fails before anything runs, with a text naming the target extension.
    if (!isExecutableFile(program))
        throw SetupTools::SetupError(EngineKinds::ffmpegMissing(extension));
    // -y lets ffmpeg overwrite an existing target; only errors are logged.
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-i"), source};
    // Only mp3 targets get the 192k bitrate; other formats use ffmpeg's defaults.
    if (extension.toLower() == QLatin1String("mp3"))
        arguments << QStringLiteral("-b:a") << QStringLiteral("192k");
    arguments << target;
    const SetupTools::RunResult run
        = co_await SetupTools::run(std::make_shared<SetupTools::ProcessHolder>(), program, arguments, {}, false);
    // A crash that reports exit status 0 is turned into 15, so it is never read as success.
    const int status = run.crashed && run.status == 0 ? 15 : run.status;
    if (const std::optional<QString> problem = WholeFile::converted(program, target, status, run.output)) {
        // A cut file never stands at the output.
        QFile::remove(target);
        throw SetupTools::SetupError(*problem);
    }
    // The source is removed only after a successful conversion.
    QFile::remove(source);
}

// "a/b.mp3" gives "a/b.wav", "a/b" gives "a/b.wav", and "a/b.WAV" is returned unchanged.
QString stableAudioWavPath(const QString &output)
{
    const QFileInfo info(output);
    if (info.suffix().toLower() == QLatin1String("wav"))
        return output;
    const QString base = info.suffix().isEmpty() ? output : output.left(output.size() - info.suffix().size() - 1);
    return base + QStringLiteral(".wav");
}

QStringList stableAudioArguments(const QString &model, const QString &caption, double seconds, bool instrumental,
                                 qint64 steps, quint64 seed, const QString &wavPath)
{
    // Only "sa3-medium" selects the medium model and the same-l decoder; any other name gets
    // sm-music with same-s.
    const bool medium = model == u"sa3-medium";
    // Seconds are clamped to 1 … 380 and written with one decimal, steps to 1 … 8, and the seed is
    // taken modulo 2147483647.
    QStringList arguments{MusicInstall::stableAudioWorkFolder() + QStringLiteral("/scripts/sa3_mlx.py"),
                          QStringLiteral("--prompt=") + caption,
                          QStringLiteral("--dit"),
                          medium ? QStringLiteral("medium") : QStringLiteral("sm-music"),
                          QStringLiteral("--decoder"),
                          medium ? QStringLiteral("same-l") : QStringLiteral("same-s"),
                          QStringLiteral("--seconds"),
                          oneDecimal(std::clamp(seconds, 1.0, 380.0)),
                          QStringLiteral("--steps"),
                          QString::number(std::clamp<qint64>(steps, 1, 8)),
                          QStringLiteral("--seed"),
                          QString::number(seed % 2147483647ULL),
                          QStringLiteral("--cfg"),
                          QStringLiteral("1.0"),
                          QStringLiteral("--out"),
                          wavPath};
    // Instrumental runs steer away from vocals through a negative prompt.
    if (instrumental)
        arguments << QStringLiteral("--negative-prompt") << QStringLiteral("vocals, singing, voice");
    return arguments;
}

QCoro::Task<double> runStableAudio(QString model, QString caption, double seconds, bool instrumental, qint64 steps,
                                   quint64 seed, QUrl output, std::shared_ptr<CancelToken> cancellation)
{
    const QString target = QFileInfo(output.toLocalFile()).absoluteFilePath();
    const QString wav = stableAudioWavPath(target);
    const QString folder = QFileInfo(target).absolutePath();
    // The output folder must exist before the script writes the WAV into it.
    if (!QDir().mkpath(folder))
        throw SetupTools::SetupError(DataFolder::folderNotMade(folder));
    // Only a file this run writes counts.
    QFile::remove(wav);

    const QString python = MusicInstall::stableAudioWorkFolder() + QStringLiteral("/.venv/bin/python");
    const QMap<QString, QString> environment = stableAudioEnvironment();
    const QStringList arguments = stableAudioArguments(model, caption, seconds, instrumental, steps, seed, wav);
    const SetupTools::RunResult result = co_await SetupTools::run(cancellation, python, arguments, environment, false);
    // The exit status is not looked at: the WAV file alone decides.
    if (QFileInfo(wav).size() <= 0) {
        // The reason is taken from the last lines of the script's output, or a generic text when
        // there are none.
        const QString reason = SetupTools::lastOutputLines(result.output);
        throw SetupTools::SetupError(QStringLiteral("Stable Audio: ")
                                     + (reason.isEmpty() ? QStringLiteral("kein Ergebnis") : reason));
    }
    // A non-WAV target is made by converting the WAV, which also removes it. A WAV target is only
    // passed to WholeFile::settle.
    if (wav != target)
        co_await convertAudio(QUrl::fromLocalFile(wav), QUrl::fromLocalFile(target));
    else if (const std::optional<QString> problem = WholeFile::settle(wav))
        throw SetupTools::SetupError(*problem);
    // Returns the clamped length, so 500 s comes back as 380.
    co_return std::clamp(seconds, 1.0, 380.0);
}

} // namespace MusicEngines
