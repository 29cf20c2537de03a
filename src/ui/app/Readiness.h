#pragma once

#include "core/config/Engine.h"
#include "core/config/Occasion.h"

#include <functional>
#include <optional>

class EngineControl;

// Whether an occasion can run now: its default role's engine is installed
// (when it runs on this computer) and holds the role's model. Each question
// can be replaced, so the rule is tested without engines.
class Readiness {
public:
    struct Target {
        Engine engine;
        QString model;
    };
    struct Source {
        std::function<Target(Occasion)> target;                  // the default role's engine and model
        std::function<std::optional<bool>(const Engine &)> installed;  // none: cannot tell
        std::function<bool(const Engine &, const QString &)> modelReady;
    };

    // Roles::defaultRole, Role::resolvedEngine, EngineControl::isInstalled (an Ollama or LM
    // Studio that answered at `control`'s last check counts as installed), Engine::isModelReady.
    // `control` may be null or go first: then only the programs on disk count.
    static Source systemSource(EngineControl *control);

    // True for no occasion.
    static bool isOccasionReady(std::optional<Occasion> occasion, const Source &source);
};
