#pragma once

#include "core/config/EngineKind.h"
#include "core/config/Occasion.h"

#include <QString>
#include <optional>

// What of each engine kind exists on this system.
namespace EngineKinds {

// Whether the kind's program can run on this system. The built-in text
// engine's server, the FLUX program, the audio service's models, oMLX and
// Stable Audio exist only for the other platform; LM Studio, Ollama, ACE-Step,
// remote services and other computers run here.
bool runsHere(EngineKind kind);
// Whether Tessro starts and stops engines of the kind: not a remote service
// or another Tessro (whoever runs them stops them), not Stable Audio (one run
// per job).
bool isStartedByTessro(EngineKind kind);
// The short note beside a kind that cannot run here.
QString notHereText();
// The message of an install or start refused for such a kind.
QString notHereMessage(EngineKind kind);
// Where work of the occasion comes from on this system and how to set that
// up, in one sentence: "Bilder kommen hier von einem Dienst oder einem anderen
// Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen."
QString fromElsewhereText(Occasion occasion);
// A kind that cannot run here asked for work of the occasion: notHereMessage
// followed by fromElsewhereText.
QString notHereFix(EngineKind kind, Occasion occasion);
// The work a kind that cannot run here was meant for: text for the built-in
// text engine and oMLX, image for FLUX, speech for the audio service, music
// for Stable Audio; none for kinds that run here.
std::optional<Occasion> notHereOccasion(EngineKind kind);
// A text request for the built-in text engine while it is not there: where
// it cannot be, what gives text here instead; else where it is installed.
QString builtInTextMissing();
// An occasion that points at such a kind: "<Name> gibt es für dieses System
// nicht – eine Engine wählen, die hier läuft, oder auf der Seite „Engines“
// eine hinzufügen."
QString notHereChooseOther(EngineKind kind);

} // namespace EngineKinds
