#include "core/engines/music/MusicEngines.h"

#include "core/platform/DataFolder.h"
#include "core/platform/SetupTools.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace MusicEngines {

namespace {

std::optional<QString> &programOverride()
{
    static std::optional<QString> program;
    return program;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace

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
    if (!isExecutableFile(program))
        throw SetupTools::SetupError(QStringLiteral("Für ") + extension
                                     + QStringLiteral(" fehlt ffmpeg – als wav anfordern oder mlx-audio installieren."));
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-i"), source};
    if (extension.toLower() == QLatin1String("mp3"))
        arguments << QStringLiteral("-b:a") << QStringLiteral("192k");
    arguments << target;
    co_await SetupTools::run(std::make_shared<SetupTools::ProcessHolder>(), program, arguments, {}, true);
    QFile::remove(source);
}

} // namespace MusicEngines
