#pragma once

// Lays down on disk what the setup's status check looks for, so that a
// started Tessro finds nothing to set up and keeps the page it was asked to
// show: the audio Python environment, the audio models, the FLUX model, the
// built-in text engine and the text model this computer's plan names.

#include "ControlPieces.h"
#include "core/config/ModelCatalog.h"
#include "core/engines/control/EngineControl.h"
#include "core/installs/AudioInstall.h"
#include "core/platform/DataFolder.h"
#include "core/setup/SetupManager.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace CompleteSetup {

inline void touch(const QString &path, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

inline void lay()
{
    touch(DataFolder::python() + QStringLiteral("/bin/python"), true);
    QDir().mkpath(DataFolder::python() + QStringLiteral("/lib/python3.12/site-packages/mlx_audio"));
    for (const char *repo : {"mlx-community/OmniVoice-bfloat16", "mlx-community/whisper-large-v3-turbo-asr-fp16",
                             "mlx-community/MiniMax-Music3-4bit"})
        touch(AudioInstall::modelCacheFolder(QString::fromLatin1(repo)) + QStringLiteral("/snapshots/a/config.json"));
    for (const QString &folder : CatalogModel::fluxFolders(QStringLiteral("flux.2-klein-4b"), true)) {
        touch(folder + QStringLiteral("/config.json"));
        touch(folder + QStringLiteral("/w.safetensors"));
    }
    touch(DataFolder::engines() + QStringLiteral("/Text/.venv/bin/omlx"), true);
    // The plan's text model, as this computer's plan names it.
    ControlPieces core;
    const SetupManager setup{&core.control};
    touch(DataFolder::models() + QStringLiteral("/Text/") + setup.plan().textRepo
          + QStringLiteral("/config.json"));
}

} // namespace CompleteSetup
