/*
 * Locates the two music engines under Engines in the data folder and checks their state on disk.
 * An engine counts as installed when its virtual environment's python is an executable file. A
 * model counts as installed when all of its weight files are present. ACE-Step weights must also
 * begin like safetensors files, while Stable Audio's npz files need only exist. The port and
 * command-line texts let other code recognise the engines' processes.
 */
#include "core/installs/MusicInstall.h"

#include "core/platform/DataFolder.h"
#include "core/platform/EnvironmentPort.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

namespace MusicInstall {

QString aceStepFolder() { return DataFolder::engines() + QStringLiteral("/ACE-Step"); }
QString stableAudioFolder() { return DataFolder::engines() + QStringLiteral("/StableAudio3"); }
QString stableAudioWorkFolder() { return stableAudioFolder() + QStringLiteral("/optimized/mlx"); }

bool aceStepInstalled() { return isExecutableFile(aceStepFolder() + QStringLiteral("/.venv/bin/python")); }
bool stableAudioInstalled() { return isExecutableFile(stableAudioWorkFolder() + QStringLiteral("/.venv/bin/python")); }

// A safetensors file begins with eight bytes of header length and a JSON header.
bool looksLikeSafetensors(const QString &path)
{
    QFile file(path);
    // A missing or unopenable file counts as not safetensors.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(16);
    // The first eight bytes hold the header length, so byte index 8 is where the JSON header must
    // open. A file shorter than 16 bytes fails.
    return head.size() == 16 && head.at(8) == '{';
}

const QStringList &aceStepCheckpointFiles()
{
    // The list is a function-local static, built once, so the reference returned stays valid for
    // callers to keep.
    static const QStringList files{QStringLiteral("acestep-v15-turbo/model.safetensors"),
                                   QStringLiteral("acestep-5Hz-lm-1.7B/model.safetensors"),
                                   QStringLiteral("vae/diffusion_pytorch_model.safetensors"),
                                   QStringLiteral("Qwen3-Embedding-0.6B/model.safetensors")};
    return files;
}

bool isModelInstalled(const QString &modelID)
{
    // All four checkpoint files must pass. One missing or malformed file makes the whole model not
    // installed.
    if (modelID == u"acestep-v15-turbo") {
        const QString base = aceStepFolder() + QStringLiteral("/checkpoints/");
        for (const QString &file : aceStepCheckpointFiles())
            if (!looksLikeSafetensors(base + file))
                return false;
        return true;
    }
    QStringList files;
    // Both Stable Audio models need t5gemma_f16.npz, so without that file both report as not
    // installed.
    if (modelID == u"sa3-sm-music")
        files = {QStringLiteral("dit_sm-music_f16.npz"), QStringLiteral("same_s_decoder_f32.npz"), QStringLiteral("t5gemma_f16.npz")};
    else if (modelID == u"sa3-medium")
        files = {QStringLiteral("dit_medium_f16.npz"), QStringLiteral("same_l_decoder_f32.npz"), QStringLiteral("t5gemma_f16.npz")};
    else
        return false;
    const QString base = stableAudioWorkFolder() + QStringLiteral("/models/mlx/");
    for (const QString &file : files)
        if (!QFileInfo::exists(base + file))
            return false;
    return true;
}

int aceStepPort() { return portFromEnvironment("TESSRO_ACESTEP_PORT", 1238); }

QString aceStepCommandPattern()
{
    return QStringLiteral("acestep-api --host 127.0.0.1 --port %1").arg(aceStepPort());
}

QString stableAudioCommandPattern() { return QStringLiteral("scripts/sa3_mlx.py"); }

} // namespace MusicInstall
