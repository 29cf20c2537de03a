#pragma once

#include "core/config/Engine.h"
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
// Whether the engine can be there on this system: one on this computer of a
// kind that runs here, or one reached at another computer. An engine that
// cannot (a stored list from another computer, the placeholder an occasion
// without engine resolves to) is neither shown nor named.
bool existsHere(const Engine &engine);
// Whether the built-in engine of the kind is listed from the first start,
// installed or not, so that it can be installed or started from its row:
// where the built-in engines cannot run, the programs a user installs or
// starts here (Ollama, LM Studio, ACE-Step).
bool listedFromStart(EngineKind kind);
// The short note beside a kind that cannot run here.
QString notHereText();
// What an occasion whose engine cannot be here shows and answers: which kind
// of work has no engine yet and how to add one, without naming any engine
// that cannot be here: "Für Bilder gibt es hier noch keine Engine. Bilder
// kommen hier von einem Dienst oder einem anderen Rechner: …"
QString noEngineYet(Occasion occasion);
// Its first sentence alone, where the way to an engine is said otherwise:
// "Für Bilder gibt es hier noch keine Engine."
QString noEngineHere(Occasion occasion);
// An occasion that names no model: "Für „Bild erkennen“ ist kein Modell
// gewählt – auf der Seite „Anlässe“ eines wählen." (window and API alike).
QString noModelYet(Occasion occasion);
// Its short form, where an engine's name would stand (a table's cell, a
// picker's placeholder, a popover's line): "noch keine Engine", with a
// capital first letter for `capital`.
QString noEngineWord(bool capital = false);
// How to start an installed Ollama or LM Studio of this computer that does
// not answer: "auf der Seite „Engines“ mit „Starten“ starten …"; empty for
// other kinds.
QString startWay(EngineKind kind);
// The message of an install or start refused for such a kind: "Diese Engine
// gibt es für dieses System nicht." (the kind is not named).
QString notHereMessage(EngineKind kind);
// Where work of the occasion comes from on this system and how to set that
// up, in one sentence: "Bilder kommen hier von einem Dienst oder einem anderen
// Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen."
QString fromElsewhereText(Occasion occasion);
// A kind that cannot run here asked for work of the occasion: noEngineYet
// when the kind cannot run here, else notHereMessage and fromElsewhereText.
QString notHereFix(EngineKind kind, Occasion occasion);
// The work a kind that cannot run here was meant for: text for the built-in
// text engine and oMLX, image for FLUX, speech for the audio service, music
// for Stable Audio; none for kinds that run here.
std::optional<Occasion> notHereOccasion(EngineKind kind);
// A text request for the built-in text engine while it is not there: that
// text has no engine yet and where it comes from here; else where it is
// installed.
QString builtInTextMissing();
// A sound file asked for in a format other than wav while ffmpeg, which
// converts it, is missing: "Für mp3 fehlt ffmpeg – als wav anfordern oder …"
// with what the user can do here: install ffmpeg through the system's package
// manager, or the audio service, which brings ffmpeg, where that can run.
QString ffmpegMissing(const QString &extension);
// An occasion that points at such a kind: "Diese Engine gibt es für dieses
// System nicht – eine Engine wählen, die hier läuft, oder auf der Seite
// „Engines“ eine hinzufügen." (the kind is not named).
QString notHereChooseOther(EngineKind kind);

} // namespace EngineKinds
