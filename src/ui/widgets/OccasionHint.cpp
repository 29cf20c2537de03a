#include "ui/widgets/OccasionHint.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"

namespace OccasionHint {

namespace {

QString label(Occasion occasion) { return Occasions::title(occasion); }

Hint toRoles(const QString &text) { return {text, Page::roles, QStringLiteral("Anlässe …")}; }
Hint toEngines(const QString &text, const QString &link) { return {text, Page::engines, link}; }

} // namespace


Facts current(Occasion occasion, const EngineControl *control) { return factsOf(Roles::defaultRole(occasion), control); }

Facts factsOf(const Role &role, const EngineControl *control)
{
    const Occasion occasion = role.occasion;
    Facts facts;
    facts.engine = role.resolvedEngine();
    facts.model = role.model;
    facts.runsHere = EngineKinds::runsHere(facts.engine.kind);
    facts.installed = facts.engine.isOnThisMac() ? EngineControl::isInstalled(facts.engine) : std::nullopt;
    // An Ollama or LM Studio that answers is there, wherever its program lies.
    if (control && EngineControl::isFoundByAddress(facts.engine.kind) && control->reachable().value(facts.engine.id, false))
        facts.installed = true;
    facts.modelReady = facts.engine.isModelReady(role.model);
    for (const Engine &e : Settings::engines()) {
        if (e.id == facts.engine.id || !e.servedOccasions().contains(occasion) || !EngineKinds::runsHere(e.kind))
            continue;
        // An engine of this computer counts once it is there.
        if (e.isOnThisMac() && EngineControl::isInstalled(e) == std::optional<bool>(false))
            continue;
        facts.otherEngine = e.name;
        break;
    }
    return facts;
}

std::optional<Hint> of(Occasion occasion, const Facts &facts)
{
    // No engine here for the work: its kind cannot be on this system, or its
    // program is surely not on this computer and does not answer. One
    // sentence for it wherever it shows, the one the API answers with.
    const bool absent = facts.engine.isOnThisMac() && (!facts.runsHere || facts.installed == std::optional<bool>(false));
    if (absent) {
        if (facts.otherEngine)
            return toRoles(QStringLiteral("Für „%1“ ist „%2“ da, aber nicht gewählt – auf der Seite „Anlässe“ wählen.")
                               .arg(label(occasion), *facts.otherEngine));
        const bool installable = occasion == Occasion::text || occasion == Occasion::vision || occasion == Occasion::music;
        return toEngines(EngineKinds::noEngineYet(occasion),
                         installable ? QStringLiteral("Engines …") : QStringLiteral("Engine hinzufügen …"));
    }
    // No engine takes a request without a model, whatever it holds.
    if (facts.model.trimmed().isEmpty())
        return toRoles(EngineKinds::noModelYet(occasion));
    if (facts.modelReady)
        return std::nullopt;
    return toEngines(QStringLiteral("%1 hat „%2“ noch nicht – auf der Seite „Engines“ laden oder unter „Anlässe“ ein anderes "
                                    "Modell wählen.")
                         .arg(facts.engine.name, facts.model),
                     QStringLiteral("Engines …"));
}

std::optional<Hint> of(Occasion occasion, const EngineControl *control) { return of(occasion, current(occasion, control)); }

std::optional<Hint> engineMissing(const Role &role, const EngineControl *control)
{
    Facts facts = factsOf(role, control);
    if (!facts.engine.isOnThisMac() || (facts.runsHere && facts.installed != std::optional<bool>(false)))
        return std::nullopt;
    facts.modelReady = true;
    return of(role.occasion, facts);
}

} // namespace OccasionHint
