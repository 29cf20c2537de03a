/*
 * Defines the built-in catalogue of image, speech, transcription and music models and checks on
 * disk whether their files and programs are present. isDownloaded dispatches by engine kind: FLUX
 * rows go through fluxFolders and isModelFolderComplete, and audio and music rows through the
 * install modules. downloaded and Engine::isModelReady build on isDownloaded.
 * migrateDefaultTextModel moves the text encoder that FLUX needs from an older sibling "models"
 * folder into Settings::modelFolder, then removes emptied folders and a cached copy. The catalogue
 * is built once, on first use, and is only read afterwards.
 */
#include "core/config/ModelCatalog.h"
#include "core/config/Engine.h"
#include "core/config/Settings.h"

#include "core/installs/TextEngineInstall.h"
#include "core/installs/AudioInstall.h"
#include "core/installs/MusicInstall.h"
#include "core/installs/AudioInstall.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A path relative to the model folder, shared by fluxFolders and migrateDefaultTextModel so that
// both look at the same encoder folder.
const QString textEncoder = QStringLiteral("lmstudio-community/Qwen3-4B-MLX-8bit");

// Includes hidden and system entries but not "." and ".."; a folder that does not exist yields an
// empty list.
QStringList names(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// isFile rules out directories, which can also carry the executable bit.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

const QList<CatalogModel> &CatalogModel::all()
{
    static const QList<CatalogModel> list = [] {
        // The parameter order differs from the struct's field order: `note` comes last here but
        // before `available` in the struct, and `voices` always starts as nullopt.
        auto row = [](const char *id, const char *label, EngineKind engine, Occasion occasion, double size,
                      const char *license, bool commercial, bool available, const char *note) {
            return CatalogModel{QString::fromUtf8(id), QString::fromUtf8(label), engine, occasion, size,
                                QString::fromUtf8(license), commercial, QString::fromUtf8(note), available, std::nullopt};
        };
        QList<CatalogModel> rows{
            row("flux.2-klein-4b", "FLUX.2 klein 4B (8 Bit)", EngineKind::flux, Occasion::image, 8.2, "Apache 2.0", true,
                true, "Schnell (1024 × 1024 in 15–20 s), Spitze 13 GB."),
            row("flux.2-klein-4b-bf16", "FLUX.2 klein 4B (volle Genauigkeit)", EngineKind::flux, Occasion::image, 12.4,
                "Apache 2.0", true, true, "Etwas feinere Bilder, doppelt so viel Speicher wie 8 Bit."),
            row("flux.2-klein-9b", "FLUX.2 klein 9B", EngineKind::flux, Occasion::image, 26.0, "FLUX Non-Commercial",
                false, false, "Nur nichtgewerblich; Laden erfordert eine Anmeldung bei Hugging Face."),
            row("mlx-community/OmniVoice-bfloat16", "OmniVoice", EngineKind::mlxAudio, Occasion::speech, 2.0,
                "Apache 2.0", true, true, "Über 600 Sprachen, Stimmen nach Beschreibung, gleichbleibend je Sprache."),
            row("mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit", "Qwen3-TTS 1.7B", EngineKind::mlxAudio,
                Occasion::speech, 3.1, "Apache 2.0", true, true,
                "10 Sprachen, 9 feste Sprecher; für Deutsch am besten „serena“."),
            row("mlx-community/whisper-large-v3-turbo-asr-fp16", "Whisper large-v3 turbo", EngineKind::mlxAudio,
                Occasion::transcription, 1.6, "MIT", true, true, "99 Sprachen, prüft auch die Hörproben der Stimmen."),
            row("mlx-community/parakeet-tdt-0.6b-v3", "Parakeet 0.6B v3", EngineKind::mlxAudio, Occasion::transcription,
                2.5, "CC BY 4.0", true, true, "25 europäische Sprachen, sehr schnell."),
            row("mlx-community/MiniMax-Music3-4bit", "MiniMax Music 3 (4 Bit)", EngineKind::mlxAudio, Occasion::music,
                9.2, "MiniMax Community", true, true,
                "Gewerblich frei bis 20 Mio. USD Umsatz, Nennung „MiniMax-Music3“ Pflicht. Spitze 26 GB."),
            row("mlx-community/MiniMax-Music3-8bit", "MiniMax Music 3 (8 Bit)", EngineKind::mlxAudio, Occasion::music,
                14.2, "MiniMax Community", true, true,
                "Etwas besser als 4 Bit, braucht mehr Speicher. Lizenz wie 4 Bit."),
            row("acestep-v15-turbo", "ACE-Step 1.5 Turbo", EngineKind::aceStep, Occasion::music, 8.4, "MIT", true, true,
                "Mit und ohne Gesang, 50+ Sprachen, bis 10 min. Rund 9 s für 30 s Musik; der erste Auftrag nach dem "
                "Start lädt einige Minuten."),
            row("sa3-sm-music", "Stable Audio 3 small (Musik)", EngineKind::stableAudio, Occasion::music, 1.9,
                "Stability Community", true, true,
                "Instrumentale Musik und Loops, 10 s in gut 1 s. Gewerblich frei bis 1 Mio. USD Jahresumsatz, darüber "
                "Lizenz von Stability AI."),
            row("sa3-medium", "Stable Audio 3 medium", EngineKind::stableAudio, Occasion::music, 6.5,
                "Stability Community", true, true, "Bessere Qualität, etwa 2× Echtzeit. Lizenz wie small."),
        };
        // Index 4 is the fifth row, the Qwen3-TTS speech model. Inserting a row before it would
        // move these voices to another model.
        rows[4].voices = QStringList{"serena", "vivian", "uncle_fu", "ryan", "aiden", "ono_anna", "sohee", "eric", "dylan"};
        return rows;
    }();
    return list;
}

// Catalogue ids are distinct, so the first match is the only one.
std::optional<CatalogModel> CatalogModel::find(const QString &id)
{
    for (const CatalogModel &m : all())
        if (m.id == id)
            return m;
    return std::nullopt;
}

QStringList CatalogModel::fluxFolders(const QString &id, bool withSupport)
{
    // Only the bf16 id selects the bf16 weights folder; every other id gets the 8-bit folder. With
    // withSupport, fluxFolders("flux.2-klein-4b", true) gives three paths: weights, decoder and
    // text encoder.
    const QString base = Settings::modelFolder() + u'/';
    const QString weights = base + QStringLiteral("black-forest-labs/FLUX.2-klein-4B-")
        + (id == u"flux.2-klein-4b-bf16" ? QStringLiteral("klein4b-bf16") : QStringLiteral("klein4b-8bit"));
    if (!withSupport)
        return {weights};
    return {weights, base + QStringLiteral("black-forest-labs/FLUX.2-small-decoder"), base + textEncoder};
}

bool CatalogModel::isDownloaded(const CatalogModel &model)
{
    switch (model.engine) {
    case EngineKind::flux: {
        // A row marked unavailable never counts as downloaded, whatever is on disk; this also
        // keeps the 9B row from being checked against 4B folders.
        if (!model.available)
            return false;
        const QStringList folders = fluxFolders(model.id, true);
        // All folders, weights as well as decoder and encoder, must each be complete.
        return std::all_of(folders.begin(), folders.end(), isModelFolderComplete);
    }
    case EngineKind::mlxAudio: return AudioInstall::modelIsDownloaded(model.id).has_value();
    case EngineKind::aceStep:
    case EngineKind::stableAudio: return MusicInstall::isModelInstalled(model.id);
    // Other kinds have no catalogue files to check.
    default: return false;
    }
}

QStringList CatalogModel::downloaded(Occasion occasion)
{
    QStringList ids;
    for (const CatalogModel &m : all())
        if (m.occasion == occasion && isDownloaded(m))
            ids << m.id;
    return ids;
}

QList<CatalogModel> CatalogModel::recommendedExtras(bool image, bool music)
{
    QStringList ids;
    // The ids are collected in the order of the result. An id missing from the catalogue is
    // skipped silently. recommendedExtras(false, true) gives OmniVoice, Whisper and the 4-bit
    // MiniMax model.
    if (image)
        ids << QStringLiteral("flux.2-klein-4b");
    ids << QStringLiteral("mlx-community/OmniVoice-bfloat16") << QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16");
    if (music)
        ids << QStringLiteral("mlx-community/MiniMax-Music3-4bit");
    QList<CatalogModel> models;
    for (const QString &id : ids)
        if (auto model = find(id))
            models.append(*model);
    return models;
}

bool isModelFolderComplete(const QString &folder)
{
    const QStringList entries = names(folder);
    // Only the top folder is checked for the configuration file, so a folder whose config.json
    // sits only in a subfolder is incomplete.
    const bool configured = entries.contains(QStringLiteral("config.json")) || entries.contains(QStringLiteral("model_index.json"));
    auto hasWeights = [](const QStringList &list) {
        return std::any_of(list.begin(), list.end(), [](const QString &n) { return n.endsWith(QStringLiteral(".safetensors")); });
    };
    // Weights directly in the folder settle the answer; otherwise one level of subfolders is
    // searched. A folder with config.json and "transformer/x.safetensors" counts as complete.
    if (hasWeights(entries))
        return configured;
    for (const QString &name : entries)
        if (hasWeights(names(folder + u'/' + name)))
            return configured;
    // Without any .safetensors file the folder is incomplete even when it is configured.
    return false;
}

// The executable's place inside the application bundle that Settings::fluxAppPath points to.
QString fluxExecutablePath() { return Settings::fluxAppPath() + QStringLiteral("/Contents/MacOS/TessroFLUX"); }

void migrateDefaultTextModel()
{
    // cleanPath drops a trailing slash, so the dir() of the model folder below really is its
    // parent. For example, "/x/Models/" leads to an older folder of "/x/models".
    const QString modelFolder = QDir::cleanPath(Settings::modelFolder());
    const QString target = modelFolder + u'/' + textEncoder;
    const QString older = QFileInfo(modelFolder).dir().absolutePath() + QStringLiteral("/models");
    const QString source = older + u'/' + textEncoder;

    // The move happens only when the target is incomplete and the source is complete. The target
    // is removed first so that a leftover partial copy cannot block the rename.
    if (!isModelFolderComplete(target) && isModelFolderComplete(source)) {
        QDir().mkpath(QFileInfo(target).dir().absolutePath());
        QDir(target).removeRecursively();
        QDir().rename(source, target);
    }
    // The inner folder comes first, so once it is removed the outer folder can be empty and be
    // removed in the same pass.
    for (const QString &folder : {older + QStringLiteral("/lmstudio-community"), older}) {
        if (!QFileInfo(folder).isDir())
            continue;
        QStringList left = names(folder);
        // A stray .DS_Store alone does not keep a folder alive.
        left.removeAll(QStringLiteral(".DS_Store"));
        if (left.isEmpty())
            QDir(folder).removeRecursively();
    }
    // The cached copy is deleted only once the target is complete, so the encoder always has at
    // least one complete copy on disk.
    if (isModelFolderComplete(target))
        QDir(QDir::homePath() + QStringLiteral("/.cache/huggingface/hub/models--lmstudio-community--Qwen3-4B-MLX-8bit"))
            .removeRecursively();
}

// Kinds with their own installs need both the program and the model. Every other kind, such as
// ollama, lmStudio or cloud, answers true without any check.
bool Engine::isModelReady(const QString &model) const
{
    switch (kind) {
    // The model must be among the names the installed text engine reports, compared exactly.
    case EngineKind::tessroText: return TextEngineInstall::isInstalled() && TextEngineInstall::installedModelNames().contains(model);
    case EngineKind::flux: {
        // The program must be an executable regular file. An id that is not in the catalogue is
        // not ready.
        if (!isExecutableFile(fluxExecutablePath()))
            return false;
        const auto row = CatalogModel::find(model);
        return row && CatalogModel::isDownloaded(*row);
    }
    case EngineKind::mlxAudio:
        return AudioInstall::isPackageInstalled() && AudioInstall::modelIsDownloaded(model).has_value();
    case EngineKind::aceStep: return MusicInstall::aceStepInstalled() && MusicInstall::isModelInstalled(model);
    case EngineKind::stableAudio: return MusicInstall::stableAudioInstalled() && MusicInstall::isModelInstalled(model);
    default: return true;
    }
}
