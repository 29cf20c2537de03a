/*
 * Reduces what engine control knows about one engine to one word and a tone. `of` first derives
 * the flags running, answers, absentHere and missing from the facts. It then takes the first case
 * that matches, in a fixed order: an activity, not for this system, a failed install, on offer,
 * missing, running, installed but stopped, unreachable, being checked, and two idle wordings.
 * `offered` decides whether a missing engine counts as an offer rather than a problem.
 */
#include "core/engines/control/EngineStatus.h"

#include "core/config/EnginePlatform.h"
#include "core/engines/control/EngineFacts.h"

#include <algorithm>

bool EngineStatus::offered(const Engine &engine)
{
    // Only kinds listed from the first start qualify, and then only an engine whose id matches a
    // built-in one, so an added engine of the same kind is never on offer.
    if (!EngineKinds::listedFromStart(engine.kind))
        return false;
    const QList<Engine> &builtIns = Engine::builtIns();
    return std::any_of(builtIns.begin(), builtIns.end(), [&](const Engine &e) { return e.id == engine.id; });
}

QString EngineStatus::installFailedText() { return QStringLiteral("Installation fehlgeschlagen"); }

EngineStatus EngineStatus::of(const Engine &engine, const EngineFacts &facts)
{
    EngineStatus status;
    const auto activity = facts.activity.find(engine.id);
    // Without an isInstalled function the answer stays unknown, and neither absentHere nor missing
    // can be set, since both need installed == false.
    const std::optional<bool> installed = facts.isInstalled ? facts.isInstalled(engine) : std::nullopt;
    // Unknown (nullopt) means not yet checked; for a URL engine that leads to the "wird geprüft"
    // case below.
    const std::optional<bool> reachable = facts.reachability(engine.id);
    status.running = facts.isRunning && facts.isRunning(engine);
    // An engine that answers is there even when its program is not on this disk
    // (a service of the system, a container): nothing to install, nothing Tessro can stop.
    status.answers = status.running || (EngineKinds::isReachedByURL(engine.kind) && reachable == true);
    status.absentHere = installed == false && !EngineKinds::runsHere(engine.kind);
    status.missing = installed == false && !status.answers;
    const auto look = [&status](QString text, Tone tone) {
        status.text = std::move(text);
        status.tone = tone;
    };
    // The order decides precedence: an activity hides every other state. Missing excludes
    // answering, and answering includes running, so the missing cases and the running case never
    // compete.
    if (activity != facts.activity.end()) {
        status.busy = true;
        look(activity->text, Tone::blue);
    } else if (status.absentHere) {
        look(EngineKinds::notHereText(), Tone::gray);
    } else if (status.missing && facts.errors.contains(engine.id)) {
        // An install that failed is a problem to attend to, offered or not.
        look(installFailedText(), Tone::orange);
    } else if (status.missing && offered(engine)) {
        status.offer = true;
        look(QStringLiteral("nicht installiert"), Tone::gray);
    } else if (status.missing) {
        look(QStringLiteral("nicht installiert"), Tone::orange);
    } else if (status.running) {
        // Only stableAudio reads "rechnet" while running; every other kind reads "läuft".
        look(engine.kind == EngineKind::stableAudio ? QStringLiteral("rechnet") : QStringLiteral("läuft"), Tone::green);
    } else if (installed == true && offered(engine) && reachable == false) {
        // There and not running: Tessro starts it from here.
        look(QStringLiteral("installiert"), Tone::gray);
    } else if (EngineKinds::isReachedByURL(engine.kind) && reachable == false) {
        // The wording depends on where the engine lives: on this computer it is "nicht
        // erreichbar", elsewhere "antwortet nicht".
        look(engine.isOnThisMac() ? QStringLiteral("nicht erreichbar") : QStringLiteral("antwortet nicht"), Tone::orange);
    } else if (EngineKinds::isReachedByURL(engine.kind)) {
        // Every remaining URL engine ends here: reachability still unknown, or reachable while not
        // running.
        look(QStringLiteral("wird geprüft …"), Tone::gray);
    } else if (engine.kind == EngineKind::stableAudio) {
        look(QStringLiteral("bereit"), Tone::gray);
    } else {
        // Every other kind not reached by URL, neither running nor missing, lands here.
        look(QStringLiteral("startet bei Bedarf"), Tone::gray);
    }
    return status;
}
