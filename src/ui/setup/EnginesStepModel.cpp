/*
 * Derives everything the engines step shows from live objects on each call, holding only four
 * pointers. offeredEngines orders the built-in engines, swaps in the stored copy of each by id,
 * and filters them through offers. sections then sorts each engine into present or to-install via
 * entry. entry reads the installed check, the runner's findings and choice, the control's
 * activities and the version table to choose a pill and a trailing State. setChosen and runUpdate
 * are the only writers: one passes the choice to the runner, the other starts a coroutine that
 * updates an engine and writes its freshly checked version into the shared table.
 */
#include "ui/setup/EnginesStepModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/setup/StepFormat.h"

#include <QPointer>
#include <algorithm>
#include <qcoro/qcorotask.h>

namespace {

// The update of one engine and the check after it; the version table may be
// gone by the time both have ended.
QCoro::Task<void> updateAndCheck(Engine engine, QPointer<EngineUpdates> updates)
{
    // A table that is already gone at the start means there is nothing to report into.
    if (!updates)
        co_return;
    co_await updates->update(engine);
    const EngineUpdates::Version version = co_await EngineUpdates::checkEngine(engine);
    // The table can be destroyed during either await, which makes the QPointer null. Without this
    // check the insert would reach a deleted object.
    if (!updates)
        co_return;
    // The whole table is copied, changed and set back, so only this engine's id is replaced and
    // the other versions stay.
    QHash<QString, EngineUpdates::Version> versions = updates->versions();
    versions.insert(engine.id, version);
    updates->setVersions(versions);
}

} // namespace

EnginesStepModel::EnginesStepModel(const WindowPieces &pieces)
    : m_runner(pieces.runner), m_control(pieces.control), m_updates(pieces.updates), m_manager(pieces.setup)
{
}

QList<Engine> EnginesStepModel::offeredEngines() const
{
    const QList<Engine> stored = Settings::engines();
    // Where the built-in text engine cannot run, Ollama (recommended) and LM
    // Studio take its place at the top, in that order.
    QList<Engine> order = Engine::builtIns();
    // stable_sort keeps the builtIns order within each rank (ollama 0, lmStudio 1, the rest 2). So
    // A, ollama, B, lmStudio becomes ollama, lmStudio, A, B.
    if (!builtInText())
        std::stable_sort(order.begin(), order.end(), [](const Engine &a, const Engine &b) {
            const auto rank = [](EngineKind kind) {
                return kind == EngineKind::ollama ? 0 : kind == EngineKind::lmStudio ? 1 : 2;
            };
            return rank(a.kind) < rank(b.kind);
        });
    QList<Engine> offered;
    for (const Engine &builtIn : order) {
        Engine engine = builtIn;
        // A stored engine with the same id replaces the built-in default, so its stored fields are
        // used; built-ins that are not stored keep their defaults.
        for (const Engine &candidate : stored)
            if (candidate.id == builtIn.id) {
                engine = candidate;
                break;
            }
        // offers runs after the substitution, so it judges the stored engine, not the default.
        if (offers(engine))
            offered.append(engine);
    }
    return offered;
}

EnginesStepModel::Sections EnginesStepModel::sections() const
{
    Sections sections;
    for (const Engine &engine : offeredEngines()) {
        // An installed engine with a running activity stays under to-install until the activity
        // ends, then moves to present.
        Entry e = entry(engine);
        (e.installed && !e.busy ? sections.present : sections.toInstall).append(e);
    }
    return sections;
}

EnginesStepModel::Entry EnginesStepModel::entry(const Engine &engine) const
{
    Entry e;
    e.engine = engine;
    // Only a definite true counts; an unknown (empty optional) answer and false both leave this
    // false.
    const bool installed = EngineControl::isInstalled(engine) == std::optional<bool>(true);
    // An Ollama or LM Studio the user runs counts as here once it answers.
    e.installed = installed || m_runner->found(engine);
    e.busy = m_control->activity().contains(engine.id);
    e.chosen = m_runner->isEngineChosen(engine.id);
    e.checkMark = e.installed && !e.busy;
    // An installed engine always counts as runnable here, whatever the runner says about its kind.
    e.runsHere = e.installed || m_runner->runsHere(engine.kind);
    // Pill precedence: an engine that cannot run here gets the not-here pill. Otherwise ollama
    // taking the text engine's place gets the recommended pill. Otherwise the plan decides, so
    // flux with no image plan still gets a brand-tinted pill, just with the too-large text.
    // Installed engines get no pill.
    if (!e.installed)
        e.pill = !e.runsHere ? notHerePill()
               : takesTextPlace(engine.kind) ? Pill{QStringLiteral("empfohlen"), ViewStyle::Tint::brand}
                                             : recommendation(engine.kind, m_manager->plan().image);
    e.taskLine = taskLine(engine.kind);
    const auto version = m_updates->versions().find(engine.id);
    const bool known = version != m_updates->versions().end();
    // The branches follow State's order and the first match wins. Busy beats everything, then a
    // newer latest version, then a known installed version, then the installed check, and last an
    // engine only found running. Anything else keeps State::none with empty text. With installed
    // 1.2 and latest 1.3, and isNewer holding, the text reads "Update auf 1.3".
    if (e.busy) {
        e.state = State::installing;
        e.stateText = QStringLiteral("wird installiert …");
    } else if (e.installed && known && version->installed && version->latest
               && EngineUpdates::isNewer(*version->latest, *version->installed)) {
        e.state = State::update;
        e.stateText = QStringLiteral("Update auf ") + *version->latest;
    } else if (e.installed && known && version->installed) {
        e.state = State::installedVersion;
        e.stateText = QStringLiteral("installiert · ") + *version->installed;
    } else if (installed) {
        e.state = State::installed;
        e.stateText = QStringLiteral("installiert");
    } else if (e.installed) {
        e.state = State::installed;
        e.stateText = QStringLiteral("gefunden – läuft");
    }
    return e;
}

void EnginesStepModel::setChosen(const QString &engineId, bool chosen) const
{
    // Nothing is cached here, so the next read of sections shows the new choice.
    m_runner->setEngineChosen(engineId, chosen);
}

void EnginesStepModel::runUpdate(const Engine &engine) const
{
    // The returned task is not awaited, so this returns at once. The QPointer lets the coroutine
    // notice if the table is destroyed before it ends.
    updateAndCheck(engine, QPointer<EngineUpdates>(m_updates));
}

// The runner is asked on every call; nothing is cached, so the order, pills and texts follow its
// current answer.
bool EnginesStepModel::builtInText() const { return m_runner->runsHere(EngineKind::tessroText); }

bool EnginesStepModel::takesTextPlace(EngineKind kind) const
{
    // Where the built-in text engine cannot run, Ollama is what text needs.
    return kind == EngineKind::ollama && !builtInText();
}

bool EnginesStepModel::offers(const Engine &engine) const
{
    // Where the built-in text engine runs, only the static rule applies.
    if (builtInText())
        return isOffered(engine);
    // What cannot run here is not offered; Ollama and LM Studio take the
    // built-in text engine's place, found or not.
    if (EngineControl::isInstalled(engine) == std::optional<bool>(true))
        return true;
    if (!m_runner->runsHere(engine.kind))
        return false;
    // For example, an uninstalled ollama that can run here is offered, while an uninstalled omlx
    // that can run here is hidden, because isOffered needs it installed.
    return engine.kind == EngineKind::ollama || engine.kind == EngineKind::lmStudio || isOffered(engine);
}

QString EnginesStepModel::shownText() const
{
    if (builtInText())
        return text();
    return QStringLiteral("Engines sind die Programme, die die Modelle ausführen. Die angehakten installiert Tessro am "
                          "Ende mit „Einrichten und laden“. Für Text genügt Ollama oder LM Studio; was „optional“ heißt, "
                          "brauchst du nur für etwas Bestimmtes.");
}

QString EnginesStepModel::shownFootnote() const
{
    if (builtInText())
        return footnote();
    return QStringLiteral("Später startest, stoppst und entfernst du die Engines auf der Seite „Engines“. Einen Dienst "
                          "im Netz oder einen anderen Rechner mit Tessro trägst du dort mit „Engine hinzufügen“ ein, "
                          "einen anderen Rechner auch im Schritt „Andere Rechner“.");
}

bool EnginesStepModel::isOffered(const Engine &engine)
{
    switch (engine.kind) {
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    // Only a definite installed answer offers these three kinds; an unknown answer hides them.
    case EngineKind::omlx: return EngineControl::isInstalled(engine) == std::optional<bool>(true);
    default: return true;
    }
}

EnginesStepModel::Pill EnginesStepModel::recommendation(EngineKind kind, bool planImage)
{
    switch (kind) {
    case EngineKind::flux:
        // Both flux texts keep the brand tint; only the wording follows the plan.
        return {planImage ? QStringLiteral("empfohlen") : QStringLiteral("zu groß für diesen Rechner"), ViewStyle::Tint::brand};
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    case EngineKind::omlx:
    case EngineKind::aceStep:
    case EngineKind::stableAudio: return {QStringLiteral("optional"), ViewStyle::Tint::secondary};
    default: return {QStringLiteral("empfohlen"), ViewStyle::Tint::brand};
    }
}

EnginesStepModel::Pill EnginesStepModel::notHerePill()
{
    return {EngineKinds::notHereText(), ViewStyle::Tint::secondary};
}

QList<Occasion> EnginesStepModel::taskOccasions(EngineKind kind)
{
    // What the kind serves: an engine of the kind without lists of its own.
    Engine bare;
    bare.kind = kind;
    return bare.servedOccasions();
}

QString EnginesStepModel::taskLine(EngineKind kind)
{
    return StepFormat::occasionWords(taskOccasions(kind));
}

QString EnginesStepModel::title() { return QStringLiteral("Engines"); }

QString EnginesStepModel::text()
{
    return QStringLiteral("Engines sind die Programme, die die Modelle ausführen. Die angehakten installiert Tessro mit "
                          "„Weiter“. Für Text genügt das eingebaute Tessro Text; was „optional“ heißt, brauchst du nur "
                          "für etwas Bestimmtes.");
}

QString EnginesStepModel::toInstallTitle() { return QStringLiteral("Zum Installieren"); }

QString EnginesStepModel::presentTitle() { return QStringLiteral("Schon installiert"); }

QString EnginesStepModel::footnote()
{
    return QStringLiteral("Später startest, stoppst und entfernst du die Engines auf der Seite „Engines“. Dort lassen "
                          "sich auch LM Studio, Ollama und oMLX installieren, wenn du sie neben Tessro Text nutzen "
                          "willst.");
}
