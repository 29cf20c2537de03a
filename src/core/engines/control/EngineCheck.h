#pragma once

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class EngineControl;
class StoreClock;

// The check of one engine in its detail pane: it refreshes the engine, lasts
// at least half a second, and composes one German status line that begins
// with the time of day ("14:03:27: antwortet, 12 Modelle"), good (green) or a
// problem (orange). The composing steps are plain functions.
namespace EngineCheck {

struct Line {
    QString text;
    bool ok = true;
    bool operator==(const Line &) const = default;
};

enum class Group { answering, media, builtIn };
Group groupOf(EngineKind kind);

// Whether a catalogue model's files are on this computer (whatever its
// availability): FLUX through all its folders, shared ones included, the
// audio models through the model cache, the music models through their check.
bool filesPresent(const CatalogModel &model);
// The available catalogue rows of a media kind and how many of them are complete.
struct Completeness {
    int complete = 0;
    int rows = 0;
};
Completeness completeness(EngineKind kind);

// LM Studio, Ollama, oMLX, another Tessro, a remote service: `reachable` is the
// last answer (none: never checked), `models` the number of names it listed.
Line answering(EngineKind kind, std::optional<bool> reachable, int models, bool hasKey, bool onThisMac);
// The line after the key probe of a remote service (none: no probe was made).
Line afterProbe(const Line &line, EngineKind kind, int models, const std::optional<std::pair<bool, QString>> &probe);
// FLUX, the audio service, ACE-Step, Stable Audio; `installed` as
// EngineControl::isInstalled answers.
Line media(EngineKind kind, std::optional<bool> installed, Completeness models);
// The built-in text engine.
Line builtIn(bool installed, const std::optional<QString> &version, int models);

// The time of day in front of a line (hours, minutes, seconds).
QString timeText(const QDateTime &now);

// The least time a check takes.
inline constexpr double minimumSeconds = 0.5;

// Runs the check: refreshes the engine through `control`, waits until
// `minimumSeconds` have passed on `clock`, composes the line and, for a
// remote service that answered, probes its key. An engine surely not there
// reads as its row on the Engines page ("nicht installiert", "Installation
// fehlgeschlagen"), not "antwortet nicht". `engine` is read anew at each
// step (the user may edit it meanwhile). The line carries the time of day.
QCoro::Task<Line> run(std::function<Engine()> engine, EngineControl *control, std::shared_ptr<StoreClock> clock);

} // namespace EngineCheck
