/*
 * Builds and caches the model lists of the engines serving one kind of work. `load` walks those
 * engines one at a time, awaits `fetch` for each that is neither cached nor loading, stores the
 * result and emits changed. `reset` raises a generation counter, so a load that began earlier
 * drops its results when its await returns. `fetch` picks its source by engine kind: a cloud
 * service's model listing, a text engine's available models, or the catalogue rows whose files are
 * on disk. `choice` reads only the cache.
 */
#include "core/engines/control/EngineDiscovery.h"
#include "core/engines/control/ModelChoices.h"

#include "core/config/ModelCatalog.h"
#include "core/installs/AudioInstall.h"
#include "core/installs/MusicInstall.h"
#include "core/platform/NaturalOrder.h"

#include <QPointer>

#include <algorithm>

namespace {

// Whether the files of a catalogue row are on this computer.
bool catalogueRowPresent(const CatalogModel &row)
{
    // A flux row needs all its folders complete, the shared ones included; kinds other than these
    // four never count as present.
    switch (row.engine) {
    case EngineKind::flux: {
        const QStringList folders = CatalogModel::fluxFolders(row.id, true);
        return std::all_of(folders.begin(), folders.end(), isModelFolderComplete);
    }
    case EngineKind::mlxAudio: return AudioInstall::modelIsDownloaded(row.id).has_value();
    case EngineKind::aceStep:
    case EngineKind::stableAudio: return MusicInstall::isModelInstalled(row.id);
    default: return false;
    }
}

void sortByID(QList<ModelChoice> &list)
{
    // The natural collator puts "model-2" before "model-10"; the stable sort keeps equal ids in
    // their listed order.
    const QCollator collator = naturalCollator();
    std::stable_sort(list.begin(), list.end(),
                     [&](const ModelChoice &a, const ModelChoice &b) { return collator.compare(a.id, b.id) < 0; });
}

} // namespace

ModelChoices::ModelChoices(Occasion occasion, QObject *parent) : QObject(parent), m_occasion(occasion) {}

ModelChoices &ModelChoiceLists::forOccasion(Occasion occasion)
{
    switch (occasion) {
    case Occasion::image: return image;
    case Occasion::speech: return speech;
    case Occasion::music: return music;
    // Every other occasion, such as text, vision or transcription, reads the text list.
    default: return text;
    }
}

QCoro::Task<void> ModelChoices::load()
{
    // The lists may go while a fetch is under way (a test's, or the application's at its end).
    const QPointer<ModelChoices> self(this);
    // The generation at the start tells, after each await, whether a reset has happened since.
    const quint64 generation = m_generation;
    for (const Engine &engine : Engine::servingOccasion(m_occasion)) {
        // A reset since the start ends this walk, because its results are no longer wanted.
        if (generation != m_generation)
            co_return;
        // An engine that another running load is fetching is skipped, so no engine is fetched
        // twice at once.
        if (m_byEngine.contains(engine.id) || m_loading.contains(engine.id))
            continue;
        m_loading.insert(engine.id);
        QList<ModelChoice> list = co_await fetch(engine, m_occasion);
        // `self` is tested first: had the object gone during the await, reading m_generation would
        // touch a destroyed object.
        if (!self || generation != m_generation)
            co_return;
        // An empty list is stored as well, so that engine is not asked again until a reset.
        m_byEngine.insert(engine.id, list);
        m_loading.remove(engine.id);
        emit changed();
    }
}

std::optional<ModelChoice> ModelChoices::choice(const QString &engine, const QString &model) const
{
    const auto found = m_byEngine.constFind(engine);
    if (found == m_byEngine.constEnd())
        return std::nullopt;
    for (const ModelChoice &entry : *found)
        if (entry.id == model)
            return entry;
    return std::nullopt;
}

QCoro::Task<QList<ModelChoice>> ModelChoices::fetch(Engine engine, Occasion occasion)
{
    QList<ModelChoice> list;
    if (engine.kind == EngineKind::cloud) {
        // Whether the service as a whole serves the occasion decides only for models whose entries
        // say nothing about what they do.
        const bool served = engine.servedOccasions().contains(occasion);
        const std::vector<EngineDiscovery::ModelEntry> entries = co_await EngineDiscovery::listModels(engine);
        for (const EngineDiscovery::ModelEntry &entry : entries) {
            if (!entry.is_object())
                continue;
            const EngineDiscovery::Modalities modalities = EngineDiscovery::modelModalities(entry);
            // A model counts as described when it has "model_type" or lists outputs. Its own
            // capabilities then decide; otherwise it is kept exactly when `served` is true.
            const bool described = entry.contains("model_type") || !modalities.outputs.isEmpty();
            const bool keep = described ? EngineDiscovery::modelCapabilities(entry).contains(occasion) : served;
            const auto id = entry.find("id");
            if (!keep || id == entry.end() || !id->is_string())
                continue;
            // Image input is taken from the model's listed inputs; the service gives no limit on
            // reference images.
            list.append({QString::fromStdString(id->get<std::string>()), modalities.inputs.contains(QStringLiteral("image")),
                         std::nullopt});
        }
        sortByID(list);
    } else if (occasion == Occasion::text) {
        const QStringList names = co_await EngineDiscovery::availableModels(engine, Occasion::text);
        for (const QString &name : names)
            list.append({name, true, std::nullopt});
        sortByID(list);
    } else {
        // Catalogue rows keep catalogue order, unsorted; image rows take up to 3 reference images,
        // other rows none.
        for (const CatalogModel &row : CatalogModel::all())
            if (row.engine == engine.kind && row.occasion == occasion && catalogueRowPresent(row))
                list.append({row.id, occasion == Occasion::image,
                             occasion == Occasion::image ? std::optional<qint64>(3) : std::nullopt});
    }
    co_return list;
}

void ModelChoices::reset()
{
    // Raised before clearing, so a load still waiting on a fetch sees the mismatch and drops its
    // list.
    ++m_generation;
    m_byEngine.clear();
    m_loading.clear();
    // Readers are told so they drop what they show from the old lists.
    emit changed();
}
