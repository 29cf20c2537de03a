#include "ui/app/Readiness.h"

#include "core/config/Role.h"
#include "core/engines/control/EngineControl.h"

#include <QPointer>

Readiness::Source Readiness::systemSource(EngineControl *control)
{
    Source s;
    s.target = [](Occasion occasion) {
        const Role role = Roles::defaultRole(occasion);
        return Target{role.resolvedEngine(), role.model};
    };
    s.installed = [control = QPointer<EngineControl>(control)](const Engine &engine) -> std::optional<bool> {
        // An Ollama or LM Studio that answers is here, wherever its program lies.
        if (control && EngineControl::isFoundByAddress(engine.kind) && control->reachable().value(engine.id, false))
            return true;
        return EngineControl::isInstalled(engine);
    };
    s.modelReady = [](const Engine &engine, const QString &model) { return engine.isModelReady(model); };
    return s;
}

bool Readiness::isOccasionReady(std::optional<Occasion> occasion, const Source &source)
{
    if (!occasion)
        return true;
    const Target target = source.target(*occasion);
    // Only a sure "not installed" counts; a computer that cannot tell asks the model.
    if (target.engine.isOnThisMac() && source.installed(target.engine) == std::optional<bool>(false))
        return false;
    // No engine takes a request without a model.
    if (target.model.trimmed().isEmpty())
        return false;
    return source.modelReady(target.engine, target.model);
}
