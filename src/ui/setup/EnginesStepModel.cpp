#include "ui/setup/EnginesStepModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/setup/StepFormat.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace {

// The update of one engine and the check after it; the version table may be
// gone by the time both have ended.
QCoro::Task<void> updateAndCheck(Engine engine, QPointer<EngineUpdates> updates)
{
    co_await EngineUpdates::update(engine);
    const EngineUpdates::Version version = co_await EngineUpdates::checkEngine(engine);
    if (!updates)
        co_return;
    QHash<QString, EngineUpdates::Version> versions = updates->versions();
    versions.insert(engine.id, version);
    updates->setVersions(versions);
}

} // namespace

EnginesStepModel::EnginesStepModel(SetupRunner *runner, EngineControl *control, EngineUpdates *updates,
                                   SetupManager *manager)
    : m_runner(runner), m_control(control), m_updates(updates), m_manager(manager)
{
}

QList<Engine> EnginesStepModel::offeredEngines() const
{
    const QList<Engine> stored = Settings::engines();
    QList<Engine> offered;
    for (const Engine &builtIn : Engine::builtIns()) {
        Engine engine = builtIn;
        for (const Engine &candidate : stored)
            if (candidate.id == builtIn.id) {
                engine = candidate;
                break;
            }
        if (isOffered(engine))
            offered.append(engine);
    }
    return offered;
}

EnginesStepModel::Sections EnginesStepModel::sections() const
{
    Sections sections;
    for (const Engine &engine : offeredEngines()) {
        Entry e = entry(engine);
        (e.installed && !e.busy ? sections.present : sections.toInstall).append(e);
    }
    return sections;
}

EnginesStepModel::Entry EnginesStepModel::entry(const Engine &engine) const
{
    Entry e;
    e.engine = engine;
    e.installed = EngineControl::isInstalled(engine) == std::optional<bool>(true);
    e.busy = m_control->activity().contains(engine.id);
    e.chosen = m_runner->isEngineChosen(engine.id);
    e.checkMark = e.installed && !e.busy;
    e.runsHere = e.installed || m_runner->runsHere(engine.kind);
    if (!e.installed)
        e.pill = e.runsHere ? recommendation(engine.kind, m_manager->plan().image) : notHerePill();
    e.taskLine = taskLine(engine.kind);
    const auto version = m_updates->versions().find(engine.id);
    const bool known = version != m_updates->versions().end();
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
    } else if (e.installed) {
        e.state = State::installed;
        e.stateText = QStringLiteral("installiert");
    }
    return e;
}

void EnginesStepModel::setChosen(const QString &engineId, bool chosen) const
{
    m_runner->setEngineChosen(engineId, chosen);
}

void EnginesStepModel::runUpdate(const Engine &engine) const
{
    updateAndCheck(engine, QPointer<EngineUpdates>(m_updates));
}

bool EnginesStepModel::isOffered(const Engine &engine)
{
    switch (engine.kind) {
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    case EngineKind::omlx: return EngineControl::isInstalled(engine) == std::optional<bool>(true);
    default: return true;
    }
}

EnginesStepModel::Pill EnginesStepModel::recommendation(EngineKind kind, bool planImage)
{
    switch (kind) {
    case EngineKind::flux:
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
