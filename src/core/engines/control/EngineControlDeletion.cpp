// Deleting models: catalogue models and the models of the local text engines.
#include "core/engines/control/EngineControl.h"

#include "core/config/Settings.h"
#include "core/engines/control/ModelHub.h"
#include "core/engines/control/OMLX.h"
#include "core/engines/control/TrashPlan.h"
#include "core/installs/AudioInstall.h"
#include "core/installs/OMLXInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/service/JobStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using json = nlohmann::ordered_json;
using SetupTools::SetupError;

namespace {

std::optional<json> readJSON(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return JsonForms::parse(file.readAll());
}

QString lmStudioHome() { return QDir::homePath() + QStringLiteral("/.lmstudio"); }

// A path LM Studio lists: relative, within its folder.
bool isListedPath(const QString &path) { return ModelHub::isRelativeName(path); }

} // namespace

QString EngineControl::lmStudioModelsFolder()
{
    if (const auto settings = readJSON(lmStudioHome() + QStringLiteral("/settings.json")); settings && settings->is_object())
        if (const auto folder = JsonForms::optString(*settings, "downloadsFolder"); folder && !folder->trimmed().isEmpty())
            return QDir::cleanPath(*folder);
    return lmStudioHome() + QStringLiteral("/models");
}

QCoro::Task<void> EngineControl::deleteCatalogModel(CatalogModel model)
{
    const std::optional<Engine> engine = catalogueEngine(model);
    if (!engine)
        co_return;
    Body body = [this, model](Token) { return catalogDeleteBody(model); };
    co_await runActivity(model.id, *engine, std::move(body));
}

QCoro::Task<void> EngineControl::catalogDeleteBody(CatalogModel model)
{
    if (!model.available)
        throw SetupError(model.label + QStringLiteral(" ist nicht verfügbar."));
    report(model.id, std::nullopt, QStringLiteral("wird gelöscht …"));
    const TrashPlan plan = TrashPlan::forCatalogModel(model, false);
    plan.check();  // nothing is stopped for a removal that is refused
    if (model.engine == EngineKind::mlxAudio && m_store)
        m_store->stopAudio();
    if (model.engine == EngineKind::flux)
        stopFluxWhenIdle();
    plan.carryOut();
    co_return;
}

void EngineControl::trashTextModel(const QString &name)
{
    const QString folder = DataFolder::models() + QStringLiteral("/Text");
    for (const QString &found : TextEngineInstall::installedModelFolders()) {
        if (QFileInfo(found).fileName() == name) {
            moveToTrashIfExists(found, folder);
            return;
        }
    }
    throw SetupError(name + QStringLiteral(" liegt nicht in ") + folder + QStringLiteral("."));
}

void EngineControl::trashOMLXModel(const QString &name)
{
    const QString folder = OMLXInstall::modelFolder();
    QStringList candidates{folder + u'/' + name};
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Unsorted);
    for (const QString &entry : entries)
        if (!entry.startsWith(u'.'))
            candidates << folder + u'/' + entry + u'/' + name;
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate + QStringLiteral("/config.json"))) {
            moveToTrashIfExists(candidate, folder);
            return;
        }
    }
    throw SetupError(QStringLiteral("Der Ordner von ") + name + QStringLiteral(" ist in ") + folder
                     + QStringLiteral(" nicht zu finden."));
}

namespace {

// What deleting an LM Studio model takes, from the tool's listing.
TrashPlan lmStudioPlan(const QString &name, const QString &listing)
{
    const QString models = EngineControl::lmStudioModelsFolder();
    const auto parsed = JsonForms::parse(listing.toUtf8());
    std::optional<QString> path;
    if (parsed && parsed->is_array()) {
        for (const json &entry : *parsed) {
            if (entry.is_object() && JsonForms::optString(entry, "modelKey") == name) {
                path = JsonForms::optString(entry, "path");
                break;
            }
        }
    }
    // A path that is empty, absolute or climbs out counts as none.
    if (!path || !isListedPath(*path))
        throw SetupError(name + QStringLiteral(" ist in LM Studio nicht zu finden."));

    const QString hub = lmStudioHome() + QStringLiteral("/hub/models");
    const QString manifestFolder = hub + u'/' + *path;
    TrashPlan plan;
    QStringList targets;
    const auto keep = [&](const QString &target, const QString &root) {
        if (QFileInfo::exists(target)) {
            plan.add(target, root);
            targets << target;
        }
    };
    const auto manifest = readJSON(manifestFolder + QStringLiteral("/manifest.json"));
    if (manifest && manifest->is_object()) {
        const json dependencies = manifest->value("dependencies", json::array());
        for (const json &dependency : dependencies.is_array() ? dependencies : json::array()) {
            const json sources = dependency.is_object() ? dependency.value("sources", json::array()) : json::array();
            for (const json &source : sources.is_array() ? sources : json::array()) {
                if (!source.is_object())
                    continue;
                const auto user = JsonForms::optString(source, "user");
                const auto repo = JsonForms::optString(source, "repo");
                // A source that is empty, absolute or climbs out is skipped.
                if (user && repo && isListedPath(*user) && isListedPath(*repo))
                    keep(models + u'/' + *user + u'/' + *repo, models);
            }
        }
        keep(manifestFolder, hub);
    } else {
        QString target = models + u'/' + *path;
        if (QFileInfo(*path).suffix() == QLatin1String("gguf"))
            target = QFileInfo(target).path();
        keep(target, models);
    }
    if (std::none_of(targets.begin(), targets.end(), [&](const QString &t) { return t != manifestFolder; }))
        throw SetupError(name + QStringLiteral(" gehört fest zu LM Studio und lässt sich nicht löschen."));
    return plan;
}

} // namespace

QCoro::Task<void> EngineControl::deleteLMStudioModel(QString name, Token token)
{
    const QStringList toolArguments{QStringLiteral("ls"), QStringLiteral("--json")};
    const RunResult listing = co_await runTool(lmsPath(), toolArguments, {}, true, {}, token);
    lmStudioPlan(name, listing.output).carryOut();
}

bool EngineControl::canDeleteModels(const Engine &engine)
{
    switch (engine.kind) {
    case EngineKind::tessroText:
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    case EngineKind::omlx: return engine.isOnThisMac();
    default: return false;
    }
}

QCoro::Task<void> EngineControl::deleteModel(Engine engine, QString name)
{
    if (!canDeleteModels(engine))
        co_return;
    if (!isValidModelName(name)) {
        refuse(engine.id, QStringLiteral("„") + name + QStringLiteral("“ ist kein gültiger Modellname."));
        co_return;
    }
    Body body = [this, engine, name](Token token) { return deleteModelBody(engine, name, token); };
    co_await runActivity(engine.id, engine, std::move(body));
}

QCoro::Task<void> EngineControl::deleteModelBody(Engine engine, QString name, Token token)
{
    report(engine.id, std::nullopt, name + QStringLiteral(" wird gelöscht …"));
    switch (engine.kind) {
    case EngineKind::tessroText: {
        trashTextModel(name);
        if (isTextEngineRunning())
            co_await OMLX::reload(OMLX::textEngineBase(), TextEngineInstall::apiKey());
        break;
    }
    case EngineKind::lmStudio:
        try {
            const QStringList toolArguments{QStringLiteral("unload"), name};
            co_await runTool(lmsPath(), toolArguments, {}, false, {}, token);
        } catch (...) {
            // A refused unload, a missing tool or a cancellation: the listing decides.
        }
        co_await deleteLMStudioModel(name, token);
        break;
    case EngineKind::ollama: {
        const QStringList toolArguments{QStringLiteral("rm"), name};
        co_await runTool(ollamaToolPath(), toolArguments, {}, true, {}, token);
        break;
    }
    case EngineKind::omlx:
        trashOMLXModel(name);
        co_await OMLX::restart(engine, token);
        break;
    default: break;
    }
}
