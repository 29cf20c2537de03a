#pragma once

#include "core/config/Engine.h"
#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "ui/widgets/Page.h"

#include <QString>
#include <optional>

class EngineControl;

// Why an order page's occasion cannot run yet and what fixes it on this
// computer, in one line, with the page that does it: the one wording of each
// such state. The composers show it in place of their status while they
// cannot send, the banner above the page shows the same line, and the
// Anlässe rows take the line of a missing engine from here; no engine for
// the work reads as the API answers it (EngineKinds::noEngineYet).
namespace OccasionHint {

// What decides it: the occasion's default role, its engine and what is known of them.
struct Facts {
    Engine engine;                     // the default role's engine
    QString model;                     // the role's model
    bool runsHere = true;              // the engine's kind exists for this system
    std::optional<bool> installed;     // for an engine on this computer; none: cannot tell
    bool modelReady = true;            // the engine holds the model
    std::optional<QString> otherEngine;  // a set-up engine that runs here and can do the work
};

struct Hint {
    QString text;
    Page page = Page::engines;  // where it is fixed
    QString link;               // the link that opens that page
    bool operator==(const Hint &) const = default;
};

// The facts of one occasion ("Anlass") as the settings and the engine controller tell them now;
// with `control`, an Ollama or LM Studio that answered at its last check counts as installed,
// as the window's readiness counts it.
Facts factsOf(const Role &role, const EngineControl *control = nullptr);
// Those of the occasion's default role.
Facts current(Occasion occasion, const EngineControl *control = nullptr);
// None when nothing keeps the occasion from running.
std::optional<Hint> of(Occasion occasion, const Facts &facts);
std::optional<Hint> of(Occasion occasion, const EngineControl *control = nullptr);
// Why the role has no engine to run on here: its engine cannot exist on this
// system or is not installed. None while it has one (a missing model is no
// missing engine).
std::optional<Hint> engineMissing(const Role &role, const EngineControl *control = nullptr);

} // namespace OccasionHint
