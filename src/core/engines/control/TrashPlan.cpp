/*
 * Collects the deletions that remove one catalogue model and carries them out. forCatalogModel
 * adds steps by engine kind: whole folders through add, which go to the Trash, or single files
 * through addEntry, which are deleted while their link targets go to the Trash. check tests every
 * existing path against its root, and carryOut runs check over all steps before it changes
 * anything.
 */
#include "core/engines/control/TrashPlan.h"

#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/installs/AudioInstall.h"
#include "core/installs/MusicInstall.h"
#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The folder holding the Stable Audio weight files.
QString stableAudioWeights() { return DataFolder::engines() + QStringLiteral("/StableAudio3/optimized/mlx/models/mlx"); }

bool otherFluxModelPresent(const CatalogModel &model)
{
    for (const CatalogModel &row : CatalogModel::all()) {
        // Only other available flux rows count, and only when all their folders are complete.
        if (row.engine != EngineKind::flux || row.id == model.id || !row.available)
            continue;
        const QStringList folders = CatalogModel::fluxFolders(row.id, true);
        if (std::all_of(folders.begin(), folders.end(), isModelFolderComplete))
            return true;
    }
    return false;
}

} // namespace

TrashPlan TrashPlan::forCatalogModel(const CatalogModel &model, bool includingShared)
{
    TrashPlan plan;
    switch (model.engine) {
    case EngineKind::flux: {
        // The shared folders go whenever no other flux model is present; otherwise only when the
        // caller includes them.
        const bool shared = otherFluxModelPresent(model) ? includingShared : true;
        for (const QString &folder : CatalogModel::fluxFolders(model.id, shared))
            plan.add(folder, Settings::modelFolder());
        break;
    }
    case EngineKind::mlxAudio:
        // The cache folder checked against the models folder's "hf" root.
        plan.add(AudioInstall::modelCacheFolder(model.id), DataFolder::models() + QStringLiteral("/hf"));
        break;
    case EngineKind::aceStep:
        // The whole ACE-Step checkpoints folder goes, whatever the model id.
        plan.add(DataFolder::engines() + QStringLiteral("/ACE-Step/checkpoints"), DataFolder::engines());
        break;
    case EngineKind::stableAudio: {
        // Any id other than "sa3-sm-music" gets the medium model's file names.
        const bool small = model.id == u"sa3-sm-music";
        QStringList files = small ? QStringList{QStringLiteral("dit_sm-music_f16.npz"), QStringLiteral("same_s_decoder_f32.npz"),
                                                QStringLiteral("same_s_encoder_f32.npz")}
                                  : QStringList{QStringLiteral("dit_medium_f16.npz"), QStringLiteral("same_l_decoder_f32.npz"),
                                                QStringLiteral("same_l_encoder_f32.npz")};
        // The text encoder is shared: it goes with the last of the two models.
        if (!MusicInstall::isModelInstalled(small ? QStringLiteral("sa3-medium") : QStringLiteral("sa3-sm-music")))
            files << QStringLiteral("t5gemma_f16.npz");
        // Each weight file is a single entry, checked against the engines folder.
        for (const QString &file : files)
            plan.addEntry(stableAudioWeights() + u'/' + file, DataFolder::engines());
        break;
    }
    default: break;
    }
    return plan;
}

// A folder step: its whole path goes to the Trash.
void TrashPlan::add(const QString &path, const QString &root) { m_steps.append({path, root, false, {}}); }

void TrashPlan::addEntry(const QString &entry, const QString &root)
{
    // With its links resolved, the entry may name another place: that goes to the Trash.
    const QString resolved = QFileInfo(entry).canonicalFilePath();
    // Example: an entry that links to /Volumes/X/w.npz gets that path as its target. A plain file
    // resolves to its own cleaned absolute path, and a missing entry to an empty one, so both get
    // no target.
    const QString target = !resolved.isEmpty() && resolved != QDir::cleanPath(QFileInfo(entry).absoluteFilePath())
        ? resolved
        : QString();
    m_steps.append({entry, root, true, target});
}

void TrashPlan::check() const
{
    for (const Step &step : m_steps) {
        if (step.deleteEntry) {
            // A link's target lies anywhere but in the folders that are never moved.
            if (!step.target.isEmpty() && QFileInfo::exists(step.target))
                EngineControl::checkTrashTarget(step.target, QStringLiteral("/"));
            // exists() is false for a link whose target is gone, so isSymLink is asked as well.
            if (QFileInfo(step.path).exists() || QFileInfo(step.path).isSymLink())
                EngineControl::checkTrashTarget(step.path, step.root);
        } else if (QFileInfo(step.path).exists() || QFileInfo(step.path).isSymLink()) {
            EngineControl::checkTrashTarget(step.path, step.root);
        }
    }
}

void TrashPlan::carryOut() const
{
    // Every step is checked before the first one is carried out.
    check();
    for (const Step &step : m_steps) {
        if (!step.deleteEntry) {
            EngineControl::moveToTrashIfExists(step.path, step.root);
            continue;
        }
        // The link's target goes to the Trash first; then the entry itself is removed.
        if (!step.target.isEmpty())
            EngineControl::moveToTrashIfExists(step.target, QStringLiteral("/"));
        QFile::remove(step.path);  // a failure is of no consequence
    }
}
