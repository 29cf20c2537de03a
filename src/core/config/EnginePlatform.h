#pragma once

#include "core/config/EngineKind.h"

#include <QString>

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

} // namespace EngineKinds
