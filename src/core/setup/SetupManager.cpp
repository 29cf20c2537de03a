#include "core/setup/SetupManager.h"

#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>

bool SetupManager::isAudioPackageInstalled()
{
    const QString python = DataFolder::python();
    const QStringList versions
        = QDir(python + QStringLiteral("/lib")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QFileInfo interpreter(python + QStringLiteral("/bin/python"));
    if (!interpreter.isFile() || !interpreter.isExecutable())
        return false;
    for (const QString &version : versions)
        if (QFileInfo::exists(python + QStringLiteral("/lib/") + version + QStringLiteral("/site-packages/mlx_audio")))
            return true;
    return false;
}
