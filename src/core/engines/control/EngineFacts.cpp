/*
 * Fills an EngineFacts from one engine control at one moment. The activity, error, reachability
 * and model maps are copied into the facts, so later changes in the control don't show in them.
 * The installation, running and model-count questions stay callables that ask again each time they
 * are called; the running one holds a pointer to the control, which must therefore outlive the
 * facts.
 */
#include "core/engines/control/EngineFacts.h"

#include "core/engines/control/EngineCheck.h"

std::optional<bool> EngineFacts::reachability(const QString &id) const
{
    // An id never reported gives nothing, to tell apart from a known false.
    const auto found = reachable.find(id);
    if (found == reachable.end())
        return std::nullopt;
    return *found;
}

EngineFacts EngineFacts::of(const EngineControl &control)
{
    EngineFacts facts;
    facts.activity = control.activity();
    facts.errors = control.errors();
    facts.reachable = control.reachable();
    facts.models = control.models();
    facts.isInstalled = [](const Engine &e) { return EngineControl::isInstalled(e); };
    const EngineControl *held = &control;
    facts.isRunning = [held](const Engine &e) { return held->isRunning(e); };
    facts.localModelCount = [](EngineKind kind) { return EngineCheck::completeness(kind).complete; };
    return facts;
}
