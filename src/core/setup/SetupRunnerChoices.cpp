// The rules the wizard's steps share: chosen, present, recommended, left to
// install, and the one-time preselection.
#include "core/setup/SetupRunner.h"

#include "core/config/LocalTextModel.h"
#include "core/engines/control/EngineControl.h"
#include "core/setup/SetupManager.h"

namespace {

// The id under which the plan's text model sits in the model choice, the switched set and the
// preselected set, next to catalogue model ids; it never names a catalogue model here.
const QString textModelMarker = QStringLiteral("text-model");

} // namespace

// Without a built-in engine of the kind the answer is false. A found engine counts even where its
// program cannot run here; a chosen one counts only where it can.
bool SetupRunner::willHaveEngine(EngineKind kind) const
{
    const std::optional<Engine> engine = firstBuiltIn(kind);
    if (!engine)
        return false;
    return found(*engine) || (m_engineChoice.contains(engine->id) && runsHere(kind));
}

// Installation is checked first. Otherwise only kinds found by address count, and only when the
// reachability answer is exactly true: an unset operation or an unknown answer means not found.
bool SetupRunner::found(const Engine &engine) const
{
    if (installed(engine))
        return true;
    // Ollama and LM Studio the user runs count once they answer.
    return EngineControl::isFoundByAddress(engine.kind) && m_ops.reachable
        && m_ops.reachable(engine.id) == std::optional<bool>(true);
}

// Matches by id and returns the first stored record with that id, so settings such as a changed
// address come from the user's record.
Engine SetupRunner::storedOr(const Engine &builtIn, const QList<Engine> &stored)
{
    for (const Engine &own : stored)
        if (own.id == builtIn.id)
            return own;
    return builtIn;
}

// The order is fixed, Ollama then LM Studio. A kind without a built-in engine or whose program
// cannot run here is left out, so the list holds zero to two engines.
QList<Engine> SetupRunner::textCandidates() const
{
    const QList<Engine> stored = m_ops.engines();
    QList<Engine> candidates;
    for (EngineKind kind : {EngineKind::ollama, EngineKind::lmStudio}) {
        const std::optional<Engine> engine = firstBuiltIn(kind);
        if (!engine || !runsHere(kind))
            continue;
        candidates.append(storedOr(*engine, stored));
    }
    return candidates;
}

// Takes the first found candidate, so when both are found Ollama wins.
std::optional<Engine> SetupRunner::foundTextEngine() const
{
    for (const Engine &engine : textCandidates())
        if (found(engine))
            return engine;
    return std::nullopt;
}

bool SetupRunner::foundTextEngineAnswers() const
{
    // Always false where the built-in text engine runs. Otherwise the found engine must be of a
    // kind that lists models, and its published list must not be empty.
    const std::optional<Engine> text = runsHere(EngineKind::tessroText) ? std::nullopt : foundTextEngine();
    return text && LocalTextModel::loadsListModels(text->kind) && !m_ops.engineModels(text->id).isEmpty();
}

// The built-in text engine is returned wherever it runs, even if it is neither installed nor
// chosen. Otherwise a found engine beats a chosen one: with Ollama chosen and LM Studio answering,
// LM Studio is returned.
std::optional<Engine> SetupRunner::textEngine() const
{
    if (runsHere(EngineKind::tessroText))
        return firstBuiltIn(EngineKind::tessroText);
    if (const std::optional<Engine> engine = foundTextEngine())
        return engine;
    for (const Engine &engine : textCandidates())
        if (m_engineChoice.contains(engine.id))
            return engine;
    return std::nullopt;
}

// Uses the engine's own name for the plan's model when LocalTextModel knows one for that kind.
// With no engine or no mapping it falls back to the plan's label.
QString SetupRunner::textModelName() const
{
    const SetupPlan plan = m_ops.plan();
    const std::optional<Engine> engine = textEngine();
    if (engine)
        if (const auto local = LocalTextModel::find(engine->kind, plan.textModel))
            return local->name;
    return plan.textModelLabel;
}

// Follows the same lookup as the name, so the size shown always matches the name shown.
double SetupRunner::textModelGB() const
{
    const SetupPlan plan = m_ops.plan();
    const std::optional<Engine> engine = textEngine();
    if (engine)
        if (const auto local = LocalTextModel::find(engine->kind, plan.textModel))
            return local->gb;
    return plan.textModelGB;
}

// For example, id "ollama" gives "engine-ollama". The "engine-" prefix is what keeps engine jobs
// out of the limit of two parallel model jobs.
QString SetupRunner::engineJob(const Engine &engine) { return QStringLiteral("engine-") + engine.id; }

bool SetupRunner::runsHere(EngineKind kind) const { return !m_ops.runsHere || m_ops.runsHere(kind); }

// True for a kind that cannot run here but is already installed or answering.
bool SetupRunner::mayBeHere(EngineKind kind) const
{
    return runsHere(kind) || willHaveEngine(kind);
}

// Keeps only engines reported as not installed, exactly false. An unknown answer drops the engine
// just as installed does. The result follows the order of Engine::builtIns.
QList<Engine> SetupRunner::chosenEngines() const
{
    const QList<Engine> stored = m_ops.engines();
    QList<Engine> engines;
    for (const Engine &builtIn : Engine::builtIns()) {
        if (!m_engineChoice.contains(builtIn.id))
            continue;
        const Engine engine = storedOr(builtIn, stored);
        if (m_ops.isInstalled(engine) == std::optional<bool>(false) && runsHere(engine.kind))
            engines.append(engine);
    }
    return engines;
}

// All four conditions must hold, so a ticked model counts as no work once it is present or its
// engine will not be there.
bool SetupRunner::textModelChosen() const
{
    const std::optional<Engine> engine = textEngine();
    return engine && willHaveEngine(engine->kind) && m_modelChoice.contains(textModelMarker) && !textModelPresent();
}

// Three places count as present: the built-in engine's folder by repository, LM Studio's list
// under the id "lmstudio" by the plan's model name whichever text engine is used, and the text
// engine's own list by its local name.
bool SetupRunner::textModelPresent() const
{
    const SetupPlan plan = m_ops.plan();
    if (!plan.textRepo.isEmpty() && m_ops.hasTextModel(plan.textRepo))
        return true;
    if (!plan.textModel.isEmpty() && m_ops.engineModels(QStringLiteral("lmstudio")).contains(plan.textModel))
        return true;
    const std::optional<Engine> engine = textEngine();
    if (!engine || !LocalTextModel::loadsListModels(engine->kind))
        return false;
    const auto local = LocalTextModel::find(engine->kind, plan.textModel);
    return local && m_ops.engineModels(engine->id).contains(local->name);
}

// The built-in folder is checked by repository. Otherwise the text engine's list must hold the
// repository id as written.
bool SetupRunner::extraPresent(const QString &repo) const
{
    if (runsHere(EngineKind::tessroText))
        return m_ops.hasTextModel(repo);
    const std::optional<Engine> engine = textEngine();
    return engine && m_ops.engineModels(engine->id).contains(repo);
}

// First, the plan's recommendations whose engine will be there.
QList<CatalogModel> SetupRunner::recommendedModels() const
{
    const SetupPlan plan = m_ops.plan();
    QList<CatalogModel> models;
    for (const CatalogModel &model : CatalogModel::recommendedExtras(plan.image, plan.music))
        if (willHaveEngine(model.engine))
            models.append(model);
    // A kind of work whose recommended model's engine cannot run here gets the
    // first catalogue model of an engine the user will have (ACE-Step's music).
    for (const CatalogModel &recommended : CatalogModel::recommendedExtras(true, true)) {
        // Skipped when the recommended engine runs here or the occasion is already covered. The
        // second loop looks at image and music whatever the plan says. At most one substitute is
        // added per occasion: the first available model in catalogue order whose engine runs here
        // and will be had.
        if (runsHere(recommended.engine)
            || std::any_of(models.begin(), models.end(), [&](const CatalogModel &m) { return m.occasion == recommended.occasion; }))
            continue;
        for (const CatalogModel &model : CatalogModel::all())
            if (model.occasion == recommended.occasion && model.available && runsHere(model.engine)
                && willHaveEngine(model.engine)) {
                models.append(model);
                break;
            }
    }
    return models;
}

QList<CatalogModel> SetupRunner::otherChosenModels() const
{
    const SetupPlan plan = m_ops.plan();
    // Plain recommendations are listed even when their engine will not be there. A chosen model of
    // that kind is then in neither list, and chosenModels drops it.
    const QList<CatalogModel> recommended = CatalogModel::recommendedExtras(plan.image, plan.music) + recommendedModels();
    QList<CatalogModel> models;
    for (const CatalogModel &model : CatalogModel::all()) {
        if (!m_modelChoice.contains(model.id))
            continue;
        if (std::none_of(recommended.begin(), recommended.end(), [&model](const CatalogModel &r) { return r.id == model.id; }))
            models.append(model);
    }
    return models;
}

QList<CatalogModel> SetupRunner::chosenModels() const
{
    QList<CatalogModel> models;
    // Recommended models are filtered by the choice here; the other list holds only chosen ones
    // already.
    for (const CatalogModel &model : recommendedModels() + otherChosenModels())
        if (m_modelChoice.contains(model.id))
            models.append(model);
    return models;
}

// Cheapest checks come first: engines and the text model, then undownloaded models, then extras
// that are not present.
bool SetupRunner::hasWork() const
{
    if (!chosenEngines().isEmpty() || textModelChosen())
        return true;
    for (const CatalogModel &model : chosenModels())
        if (!m_ops.isDownloaded(model))
            return true;
    return std::any_of(m_extras.begin(), m_extras.end(),
                       [this](const ExtraModel &extra) { return !extraPresent(extra.repo); });
}

// For example, an undownloaded 4.0 GB model, a 2.5 GB text model and an extra of unknown size (0)
// give 6.5.
double SetupRunner::selectedGB() const
{
    double total = 0;
    for (const CatalogModel &model : chosenModels())
        if (!m_ops.isDownloaded(model))
            total += model.sizeGB;
    if (textModelChosen())
        total += textModelGB();
    for (const ExtraModel &extra : m_extras)
        if (!extraPresent(extra.repo))
            total += extra.gb;
    return total;
}

void SetupRunner::prepare()
{
    // The flag is set before any work, so later calls and changed handlers do nothing.
    if (m_prepared)
        return;
    m_prepared = true;
    const SetupPlan plan = m_ops.plan();
    // Text that has an engine already (a service, another computer) wants no
    // text engine or text model ticked on its behalf.
    const bool textServed = this->textServed();
    for (const Engine &engine : Engine::builtIns()) {
        // Skips engines that are installed or of unknown state, cannot run here, or were switched
        // by the user.
        if (m_ops.isInstalled(engine) != std::optional<bool>(false) || !runsHere(engine.kind)
            || m_switched.contains(engine.id))
            continue;
        switch (engine.kind) {
        case EngineKind::ollama:
            // Where the built-in text engine cannot run, Ollama takes its place
            // unless a text engine of the user's is found.
            if (runsHere(EngineKind::tessroText) || textEngine() || textServed)
                continue;
            break;
        case EngineKind::lmStudio:
        case EngineKind::omlx:
        case EngineKind::aceStep:
        // These kinds are never preselected. Flux is preselected only for image plans.
        case EngineKind::stableAudio: continue;
        case EngineKind::flux:
            if (!plan.image)
                continue;
            break;
        default: break;
        }
        // Only ids ticked here are recorded as preselected, so followFound never unticks what the
        // user had ticked.
        if (!m_engineChoice.contains(engine.id))
            m_preselected.insert(engine.id);
        m_engineChoice.insert(engine.id);
    }
    // Catalogue models are ticked but not recorded as preselected, so followFound leaves them
    // ticked.
    for (const CatalogModel &model : CatalogModel::recommendedExtras(plan.image, plan.music))
        if (!m_ops.isDownloaded(model) && mayBeHere(model.engine) && !m_switched.contains(model.id))
            m_modelChoice.insert(model.id);
    // A found Ollama or LM Studio that holds a model answers already: its
    // recommended model is offered, not ticked.
    const std::optional<Engine> text = textEngine();
    const bool answers = foundTextEngineAnswers();
    if (text && !textModelPresent() && !answers && !textServed && mayBeHere(text->kind)
        && !m_switched.contains(textModelMarker) && !m_modelChoice.contains(textModelMarker)) {
        m_preselected.insert(textModelMarker);
        m_modelChoice.insert(textModelMarker);
    }
    // Emitted even when nothing was ticked.
    emit changed();
}

void SetupRunner::followFound()
{
    // After the start, or with nothing preselected, the choices stay as they are.
    if (!m_prepared || m_started || m_preselected.isEmpty())
        return;
    // Only what the preselection ticked and the user left alone follows.
    const auto follows = [this](const QString &id) { return m_preselected.contains(id) && !m_switched.contains(id); };
    const QList<Engine> stored = m_ops.engines();
    // Checked only for Ollama, and only when it is not found itself.
    const auto otherText = [this] { return foundTextEngine().has_value() || textServed(); };
    bool untick = false;
    for (const Engine &builtIn : Engine::builtIns()) {
        if (!m_engineChoice.contains(builtIn.id) || !follows(builtIn.id))
            continue;
        const Engine engine = storedOr(builtIn, stored);
        // Found itself; or Ollama, ticked where the built-in text engine cannot run,
        // once text has an engine of the user's.
        if (found(engine) || (engine.kind == EngineKind::ollama && otherText())) {
            m_engineChoice.remove(engine.id);
            m_preselected.remove(engine.id);
            untick = true;
        }
    }
    // The found text engine lists models of its own (or text is served already):
    // the plan's model is offered there, not ticked, as when it is found before the preselection.
    if (m_modelChoice.contains(textModelMarker) && follows(textModelMarker)
        && (foundTextEngineAnswers() || textServed())) {
        m_modelChoice.remove(textModelMarker);
        m_preselected.remove(textModelMarker);
        untick = true;
    }
    if (untick)
        emit changed();
}

// Precedence is done, cancelled, activity, error, pending. A cancelled job whose engine still
// holds an error therefore shows cancelled. The activity pair holds progress first and text
// second.
SetupRunner::ItemState SetupRunner::jobState(const QString &key, bool done) const
{
    if (done)
        return ItemState::done();
    if (m_cancelled.contains(key))
        return ItemState::cancelled();
    if (const auto activity = m_ops.activity(key))
        return ItemState::working(activity->second, activity->first);
    if (const auto error = m_ops.error(key))
        return ItemState::failed(*error);
    return ItemState::pending();
}
