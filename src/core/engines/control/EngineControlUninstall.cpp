// Uninstalling engines: stop, then programs and models to the Trash.
#include "core/engines/control/EngineControl.h"

#include "core/config/Settings.h"
#include "core/engines/control/TrashPlan.h"
#include "core/installs/OMLXInstall.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/service/LocalEngines.h"

#include <QDir>
#include <QFileInfo>

using SetupTools::SetupError;

namespace {

// Relative paths resolve against the working folder, and "." and ".." are folded away without
// touching the file system.
QString cleanAbsolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// A user program goes only from ~/Applications, where Tessro installs them.
void addApplication(TrashPlan &plan, const QString &name, const std::optional<QString> &found)
{
    // An engine whose application is not found adds nothing to the plan.
    if (!found)
        return;
    const QString applications = cleanAbsolute(EngineControl::applicationsFolder());
    // Only the text is compared, with no links resolved. The trailing slash keeps
    // "~/ApplicationsOld/X" out, and ~/Applications itself is refused.
    if (!cleanAbsolute(*found).startsWith(applications + u'/'))
        throw SetupError(name + QStringLiteral(" liegt unter ") + *found
                         + QStringLiteral(", nicht in ~/Applications – bitte selbst entfernen."));
    // ~/Applications is given as the entry's enclosing root.
    plan.add(*found, applications);
}

} // namespace

QCoro::Task<void> EngineControl::uninstall(Engine engine, bool withModels)
{
    // Engines that are not on this machine have nothing to uninstall locally, so this returns
    // without running an activity.
    if (!engine.isOnThisMac())
        co_return;
    // The engine is captured by value, so the body keeps its own copy whenever runActivity calls
    // it.
    Body body = [this, engine, withModels](Token token) { return uninstallBody(engine, withModels, token); };
    co_await runActivity(engine.id, engine, std::move(body));
}

QCoro::Task<void> EngineControl::uninstallBody(Engine engine, bool withModels, Token token)
{
    report(engine.id, std::nullopt, QStringLiteral("wird deinstalliert …"));
    const QString home = QDir::homePath();
    // Every target is known and checked before anything is stopped or moved.
    TrashPlan plan;
    // This adds the plans of the catalogue models of one kind that are marked available.
    // includingShared is handed on to TrashPlan::forCatalogModel.
    const auto addRows = [&](EngineKind kind, bool includingShared) {
        for (const CatalogModel &row : CatalogModel::all())
            if (row.engine == kind && row.available)
                plan.append(TrashPlan::forCatalogModel(row, includingShared));
    };
    // Each case only collects targets, with the root each must lie under. Nothing is stopped or
    // moved until the plan has been checked below.
    switch (engine.kind) {
    case EngineKind::tessroText:
        plan.add(DataFolder::engines() + QStringLiteral("/Text"), DataFolder::engines());
        if (withModels)
            plan.add(DataFolder::models() + QStringLiteral("/Text"), DataFolder::models());
        break;
    case EngineKind::lmStudio:
        addApplication(plan, QStringLiteral("LM Studio"), lmStudioApplication());
        if (withModels)
            plan.add(home + QStringLiteral("/.lmstudio"), home);
        break;
    case EngineKind::ollama:
        // Only an Ollama found at Tessro's own install path is removed from ~/.local; any other is
        // treated as a user application and must be in ~/Applications.
        if (ollamaProgram() == std::optional<QString>(ollamaInstallPath())) {
            // Where Tessro installs it: the program and its libraries in ~/.local.
            plan.add(ollamaInstallPath(), userLocalFolder());
            plan.add(userLocalFolder() + QStringLiteral("/lib/ollama"), userLocalFolder());
        } else {
            addApplication(plan, QStringLiteral("Ollama"), ollamaApplication());
        }
        if (withModels)
            plan.add(home + QStringLiteral("/.ollama"), home);
        break;
    case EngineKind::omlx:
        addApplication(plan, QStringLiteral("oMLX"), omlxApplication());
        if (withModels)
            plan.add(OMLXInstall::modelFolder(), QStringLiteral("/"));
        break;
    case EngineKind::flux:
        plan.add(Settings::fluxAppPath(), DataFolder::engines());
        if (withModels)
            addRows(EngineKind::flux, true);
        break;
    case EngineKind::mlxAudio:
        plan.add(DataFolder::python(), DataFolder::root());
        if (withModels)
            addRows(EngineKind::mlxAudio, false);
        break;
    // ACE-Step removes only its engine folder; withModels adds nothing for it.
    case EngineKind::aceStep: plan.add(DataFolder::engines() + QStringLiteral("/ACE-Step"), DataFolder::engines()); break;
    case EngineKind::stableAudio:
        if (withModels)
            addRows(EngineKind::stableAudio, false);
        plan.add(DataFolder::engines() + QStringLiteral("/StableAudio3"), DataFolder::engines());
        break;
    case EngineKind::tessro:
    // Tessro and cloud engines have nothing local; they return before any check, stop or move.
    case EngineKind::cloud: co_return;
    }
    // A refused target throws here, before any engine is stopped.
    plan.check();

    // The store worker is stopped for every kind that reaches this point, not only the ones with a
    // quit step below.
    stopStoreWorker(engine.kind);
    switch (engine.kind) {
    case EngineKind::lmStudio: co_await quitLMStudio(token); break;
    case EngineKind::ollama: co_await quitOllama(token); break;
    case EngineKind::omlx: co_await quitOMLX(token); break;
    case EngineKind::flux:
        stopFluxWhenIdle();
        // The program ends also in the middle of an image job.
        stopLocalEngine(EngineKind::flux);
        break;
    default: break;
    }
    // A cancellation during the quit steps stops here, after the programs ended but before
    // anything is moved.
    token->check();
    plan.carryOut();
}
