// Which engines are installed on this computer, and keeping the stored engine
// list in step with them.
#include "core/engines/control/EngineDiscovery.h"
#include "core/engines/control/EngineControl.h"

#include "core/installs/LMStudioInstall.h"
#include "core/service/LocalEngines.h"
#include "core/installs/TextEngineInstall.h"
#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/installs/MusicInstall.h"
#include "core/installs/AudioInstall.h"
#include "core/platform/FileChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Whether the engine's install is judged on this computer's disk: not another
// Tessro's, nor one addressed at another computer.
bool judgedHere(const Engine &engine)
{
    // A Tessro engine gets no verdict from this computer's disk, whatever its address.
    if (engine.kind == EngineKind::tessro)
        return false;
    if (EngineKinds::isReachedByURL(engine.kind)) {
        const QUrl url(engine.baseURL.trimmed());
        if (!url.isValid() || url.host().isEmpty())
            return false;
        const QString host = url.host();
        if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") && host != QLatin1String("::1"))
            return false;
    }
    return true;
}

} // namespace

// When LocalEngines is given, the verdict for the kind comes from it, and the direct disk check is
// handed over as a lambda it may call. Engines not judged here return nullopt before LocalEngines
// is asked. Without LocalEngines the disk is checked directly.
std::optional<bool> EngineControl::isInstalled(const Engine &engine, LocalEngines *known)
{
    if (!known)
        return isInstalled(engine);
    if (!judgedHere(engine))
        return std::nullopt;
    return known->installedVerdict(engine.kind, [&engine] { return isInstalled(engine); });
}

std::optional<bool> EngineControl::isInstalled(const Engine &engine)
{
    if (!judgedHere(engine))
        return std::nullopt;
    // Only the kinds listed here have a disk check. oMLX counts as installed when either its
    // command-line tool or its application is found.
    switch (engine.kind) {
    case EngineKind::tessroText: return TextEngineInstall::isInstalled();
    case EngineKind::lmStudio: return LMStudioInstall::isInstalled();
    case EngineKind::ollama: return ollamaProgram().has_value();
    case EngineKind::omlx: return omlxTool().has_value() || omlxApplication().has_value();
    case EngineKind::flux: return FileChecks::isExecutable(fluxExecutablePath());
    case EngineKind::mlxAudio: return AudioInstall::isPackageInstalled();
    case EngineKind::aceStep: return MusicInstall::aceStepInstalled();
    case EngineKind::stableAudio: return MusicInstall::stableAudioInstalled();
    case EngineKind::tessro:
    case EngineKind::cloud: return std::nullopt;
    }
    return std::nullopt;
}

// The match is by id alone, so a stored engine whose address differs from the built-in one still
// counts as built-in.
bool EngineControl::isBuiltIn(const Engine &engine)
{
    for (const Engine &builtIn : Engine::builtIns())
        if (builtIn.id == engine.id)
            return true;
    return false;
}

// Each test below returns false to keep the engine. Only a built-in engine that is not listed from
// the start, is known not to be installed, is not busy or reachable, is not in keep, and is used
// by no role may be dropped.
bool EngineControl::isDroppable(const Engine &engine, const QSet<QString> &keep) const
{
    if (!isBuiltIn(engine) || EngineKinds::listedFromStart(engine.kind))
        return false;
    // A nullopt verdict (no judgement here) keeps the engine just as true does; only a definite
    // false lets it go on.
    if (isInstalled(engine) != std::optional<bool>(false))
        return false;
    // An address the user gave (an Ollama or LM Studio started elsewhere) is theirs.
    if (isFoundByAddress(engine.kind))
        for (const Engine &builtIn : Engine::builtIns())
            if (builtIn.id == engine.id && builtIn.trimmedBaseURL() != engine.trimmedBaseURL())
                return false;
    if (m_activity.contains(engine.id) || m_reachable.value(engine.id, false))
        return false;
    if (keep.contains(engine.id))
        return false;
    // A role keeps the engine when it names the engine, or when it resolves to it. The named
    // engine counts only if it serves the role's occasion; otherwise the occasion's default engine
    // counts.
    for (const Role &role : Settings::roles()) {
        if (role.engine && *role.engine == engine.id)
            return false;
        std::optional<Engine> resolved;
        if (role.engine)
            if (auto named = Engine::find(role.engine); named && named->servedOccasions().contains(role.occasion))
                resolved = named;
        if (!resolved)
            resolved = Engine::defaultFor(role.occasion);
        if (resolved->id == engine.id)
            return false;
    }
    return true;
}

// The stored order is kept minus the droppable engines. Missing built-ins (by id) are then
// appended if they are listed from the start or known to be installed.
QList<Engine> EngineControl::reconcileEngines(const QList<Engine> &engines, const QSet<QString> &keep) const
{
    QList<Engine> result;
    for (const Engine &engine : engines)
        if (!isDroppable(engine, keep))
            result.append(engine);
    for (const Engine &builtIn : Engine::builtIns()) {
        const bool present = std::any_of(result.cbegin(), result.cend(),
                                         [&](const Engine &e) { return e.id == builtIn.id; });
        if (!present && (EngineKinds::listedFromStart(builtIn.kind) || isInstalled(builtIn) == std::optional<bool>(true)))
            result.append(builtIn);
    }
    return result;
}

// Built-ins are judged only by EngineKinds::existsHere, not by installation, and only ids absent
// from the list are returned.
QList<Engine> EngineControl::missingDefaultEngines(const QList<Engine> &engines)
{
    QList<Engine> missing;
    for (const Engine &builtIn : Engine::builtIns())
        if (EngineKinds::existsHere(builtIn)
            && std::none_of(engines.cbegin(), engines.cend(), [&](const Engine &e) { return e.id == builtIn.id; }))
            missing.append(builtIn);
    return missing;
}

// The list is taken by value and each cloud engine is asked in turn. A detection that yields
// nothing leaves that engine's stored occasions as they were.
QCoro::Task<QList<Engine>> EngineControl::refreshCloudModels(QList<Engine> engines)
{
    for (Engine &engine : engines) {
        if (engine.kind != EngineKind::cloud)
            continue;
        if (auto occasions = co_await EngineDiscovery::detectCloudOccasions(engine))
            engine.occasions = *occasions;
    }
    co_return engines;
}

QCoro::Task<void> EngineControl::prepareAtLaunch()
{
    const QList<Engine> refreshed = co_await refreshCloudModels(Settings::engines());
    // The user may have changed the list while the services were asked.
    QList<Engine> merged = Settings::engines();
    // Engines removed from the stored list in the meantime are not brought back, because only
    // engines already in merged are updated, matched by id.
    for (const Engine &engine : refreshed) {
        // Only remote services were asked; the others keep what the user stored meanwhile.
        if (engine.kind != EngineKind::cloud)
            continue;
        for (Engine &current : merged) {
            if (current.id == engine.id) {
                current.occasions = engine.occasions;
                break;
            }
        }
    }
    // Settings are written only when an occasion list actually changed.
    if (merged != Settings::engines())
        Settings::saveEngines(merged);
}
