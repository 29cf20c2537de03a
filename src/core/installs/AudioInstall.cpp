/*
 * Answers questions about the Python audio service's files on disk: whether its interpreter and
 * mlx_audio package are in place, where a model hub repository sits in its model cache, and which
 * snapshot of it is complete. It also gives the port, the command-line text and the pid file path
 * that other code uses to find its process. Each call reads the file system afresh and keeps no
 * state.
 */
#include "core/installs/AudioInstall.h"

#include "core/platform/DataFolder.h"
#include "core/platform/EnvironmentPort.h"

#include <QDir>
#include <QFileInfo>

namespace AudioInstall {

bool isPackageInstalled()
{
    const QString python = DataFolder::python();
    const QStringList versions
        = QDir(python + QStringLiteral("/lib")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The interpreter must be an executable file. After that, any lib/<version> folder will do, so
    // every Python version present is searched for mlx_audio.
    const QFileInfo interpreter(python + QStringLiteral("/bin/python"));
    if (!interpreter.isFile() || !interpreter.isExecutable())
        return false;
    for (const QString &version : versions)
        if (QFileInfo::exists(python + QStringLiteral("/lib/") + version + QStringLiteral("/site-packages/mlx_audio")))
            return true;
    return false;
}

QString modelCacheFolder(const QString &repository)
{
    QString name = repository;
    // Every slash is replaced, not only the first: "org/name" becomes "org--name", which gives
    // .../hf/hub/models--org--name.
    name.replace(u'/', QStringLiteral("--"));
    return DataFolder::models() + QStringLiteral("/hf/hub/models--") + name;
}

std::optional<QString> modelIsDownloaded(const QString &repository)
{
    const QString snapshots = modelCacheFolder(repository) + QStringLiteral("/snapshots");
    const QStringList entries
        = QDir(snapshots).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Snapshots are tried in file-system listing order, so when several hold a config.json,
    // whichever is listed first is returned. A missing snapshots folder lists as empty and gives
    // nullopt.
    for (const QString &entry : entries) {
        const QString folder = snapshots + u'/' + entry;
        if (QFileInfo::exists(folder + QStringLiteral("/config.json")))
            return folder;
    }
    return std::nullopt;
}

int port() { return portFromEnvironment("TESSRO_AUDIO_PORT", 1236); }

QString commandPattern() { return QStringLiteral("tessro_audio.py --port"); }

QString pidFilePath() { return DataFolder::path(QStringLiteral("audio.pid")); }

} // namespace AudioInstall
