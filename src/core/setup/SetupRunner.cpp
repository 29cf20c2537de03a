// The runner's state, its operations and its jobs: queueing, the pump, cancel and retry.
#include "core/setup/SetupRunner.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/CancelToken.h"
#include "core/setup/SetupManager.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Job ids with this prefix are engine installs; mayStart lets them start without counting against
// the parallel model limit.
const QString enginePrefix = QStringLiteral("engine-");
// Job id of the planned text model's install.
const QString textJob = QStringLiteral("text");
// Job id of the built-in text engine's install; when that engine runs here, extras wait on it.
const QString textEngineJob = QStringLiteral("engine-tessro-text");

// Bridges a runner job to the setup manager's text-model install, which runs under the manager's
// own token. It returns at once if the manager is gone or the job is already cancelled; otherwise
// a cancel of the job's token is forwarded to setup->cancel for the textModel item.
QCoro::Task<void> installTextModelUnder(QPointer<SetupManager> setup, SetupRunner::Token token)
{
    if (!setup || token->isCancelled())
        co_return;
    // The setup manager runs the install under its own token; the job's token reaches it.
    const CancelToken::Subscription subscription =
        token->onCancel(setup, [setup] { setup->cancel(SetupManager::Item::textModel); });
    // The subscription is held across this await, so a cancel is forwarded for as long as the
    // install runs.
    co_await setup->install(SetupManager::Item::textModel);
}

// Same pattern for pulling a model into an engine by name: a cancel of the job's token cancels
// engine control's activity under the engine id.
QCoro::Task<void> pullModelUnder(EngineControl *control, QString name, Engine engine, SetupRunner::Token token)
{
    if (token->isCancelled())
        co_return;
    // The load runs as the engine's activity; the job's token cancels it.
    const QString id = engine.id;
    // The lambda captures a copy of the id, because engine is moved into downloadModel on the next
    // line.
    const CancelToken::Subscription subscription = token->onCancel(control, [control, id] { control->cancel(id); });
    co_await control->downloadModel(std::move(name), std::move(engine));
}

// Runs the engine's program install as an engine-control activity keyed by the engine id, passing
// the job's token so that a cancel reaches the activity; the body receives engine control's inner
// token.
QCoro::Task<void> installEngineUnder(EngineControl *control, Engine engine, SetupRunner::Token token)
{
    EngineControl::Body body = [control, engine](EngineControl::Token inner) {
        return control->installProgram(engine, std::move(inner));
    };
    co_await control->runActivity(engine.id, engine, std::move(body), std::move(token));
}

} // namespace

// Builds the working operations, each a thin lambda over engine control, the setup manager or
// static lookups; the second constructor and setOperations accept any other set.
SetupRunner::Operations SetupRunner::Operations::defaults(SetupManager *setup, EngineControl *control)
{
    Operations ops;
    ops.installEngine = [control](Engine engine, Token token) {
        return installEngineUnder(control, std::move(engine), std::move(token));
    };
    ops.startEngine = [control](Engine engine) { return control->start(std::move(engine)); };
    ops.installCatalogModel = [control](CatalogModel model, Token token) {
        return control->installCatalogModel(std::move(model), std::move(token));
    };
    ops.downloadModel = [control](QString repo, Engine engine, Token token) {
        return control->downloadCatalogModel(std::move(repo), std::move(engine), std::move(token));
    };
    // The manager is held as a QPointer, so a text job that outlives it returns instead of calling
    // into it.
    ops.installTextModel = [setup = QPointer(setup)](Token token) { return installTextModelUnder(setup, std::move(token)); };
    ops.pullModel = [control](QString name, Engine engine, Token token) {
        return pullModelUnder(control, std::move(name), std::move(engine), std::move(token));
    };
    ops.refreshAll = [control] { return control->refreshAll(); };
    ops.isInstalled = [](const Engine &engine) { return EngineControl::isInstalled(engine); };
    ops.isDownloaded = [](const CatalogModel &model) { return CatalogModel::isDownloaded(model); };
    ops.hasTextModel = [](const QString &repo) { return !repo.isEmpty() && TextEngineInstall::hasModel(repo); };
    ops.plan = [setup] { return setup->plan(); };
    ops.engines = [] { return Settings::engines(); };
    // The lookups return nullopt when engine control has no entry for the key, which lets callers
    // tell an unknown state from a known false or empty one.
    ops.activity = [control](const QString &key) -> std::optional<std::pair<std::optional<double>, QString>> {
        const auto &activity = control->activity();
        const auto found = activity.constFind(key);
        if (found == activity.constEnd())
            return std::nullopt;
        return std::make_pair(found->progress, found->text);
    };
    ops.error = [control](const QString &key) -> std::optional<QString> {
        const auto &errors = control->errors();
        const auto found = errors.constFind(key);
        if (found == errors.constEnd())
            return std::nullopt;
        return *found;
    };
    ops.reachable = [control](const QString &engineId) -> std::optional<bool> {
        const auto &reachable = control->reachable();
        const auto found = reachable.constFind(engineId);
        if (found == reachable.constEnd())
            return std::nullopt;
        return *found;
    };
    ops.engineModels = [control](const QString &engineId) { return control->models().value(engineId); };
    // Nullopt means the setup manager has no status recorded for the text model item yet.
    ops.textModelStatus = [setup]() -> std::optional<SetupTools::ItemStatus> {
        const auto &status = setup->status();
        const auto found = status.constFind(SetupManager::Item::textModel);
        if (found == status.constEnd())
            return std::nullopt;
        return *found;
    };
    ops.runsHere = [](EngineKind kind) { return EngineKinds::runsHere(kind); };
    // Text counts as served only when roles are saved and no text occasion lacks an engine.
    ops.textServed = [setup] {
        return SetupManager::hasSavedRoles() && !setup->occasionsWithoutEngine().contains(Occasion::text);
    };
    return ops;
}

// Fraction of an item that is done, from 0 to 1: done counts as 1 and working as its reported
// progress (0 when unknown). Every other case counts as 0, and a NaN or infinite progress also
// gives 0.
double SetupRunner::ItemState::share() const
{
    double value = 0;
    if (kind == Case::done)
        value = 1;
    else if (kind == Case::working)
        value = progress.value_or(0);
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

// Uses the default operations, then connects the live update signals of engine control and the
// setup manager.
SetupRunner::SetupRunner(SetupManager *setup, EngineControl *control, QObject *parent)
    : SetupRunner(Operations::defaults(setup, control), parent)
{
    // Live progress: the rows read engine control and the setup manager. Before
    // the start, the preselection follows what engine control finds.
    const auto follow = [this] {
        // Changes from engine control or the setup manager repaint only after the run has started.
        if (m_started)
            emit changed();
    };
    connect(control, &EngineControl::changed, this, follow);
    connect(control, &EngineControl::changed, this, &SetupRunner::followFound);
    connect(setup, &SetupManager::changed, this, follow);
}

SetupRunner::SetupRunner(Operations operations, QObject *parent) : QObject(parent), m_ops(std::move(operations)) {}

// Each running token is cancelled on destruction; the tasks hold the runner through a QPointer, so
// those that end later skip finished().
SetupRunner::~SetupRunner()
{
    for (const Running &entry : std::as_const(m_running))
        entry.token->cancel();
}

void SetupRunner::setOperations(Operations operations)
{
    m_ops = std::move(operations);
    emit changed();
}

void SetupRunner::setStarted(bool started)
{
    // A one-way latch: only false to true takes effect, so a started runner cannot be reset, and
    // repeated calls emit nothing.
    if (m_started == started || !started)
        return;
    m_started = true;
    emit changed();
}

// ---- choices ----

bool SetupRunner::hasExtra(const QString &repo) const
{
    return std::any_of(m_extras.begin(), m_extras.end(), [&repo](const ExtraModel &m) { return m.repo == repo; });
}

void SetupRunner::removeExtras(const QString &repo)
{
    // removeIf returns how many entries went; every entry with that repo is removed, and changed
    // fires only if at least one was present.
    if (m_extras.removeIf([&repo](const ExtraModel &m) { return m.repo == repo; }) > 0)
        emit changed();
}

void SetupRunner::appendExtra(const ExtraModel &model)
{
    m_extras.append(model);
    emit changed();
}

void SetupRunner::setModelChosen(const QString &id, bool chosen)
{
    // The id is marked as switched even when the choice does not change, so later engine ticks in
    // setEngineChosen no longer move this model.
    m_switched.insert(id);
    // changed fires only when membership actually flips.
    const bool changedNow = chosen ? !m_modelChoice.contains(id) : m_modelChoice.contains(id);
    if (chosen)
        m_modelChoice.insert(id);
    else
        m_modelChoice.remove(id);
    if (changedNow)
        emit changed();
}

void SetupRunner::setEngineChosen(const QString &id, bool chosen)
{
    // Ticking a built-in engine whose kind cannot run here is ignored entirely and not even
    // recorded as switched; unticking always goes on, and so do ids that are not built-ins.
    if (chosen)
        for (const Engine &engine : Engine::builtIns())
            if (engine.id == id && !runsHere(engine.kind))
                return;
    m_switched.insert(id);
    const bool changedNow = chosen ? !m_engineChoice.contains(id) : m_engineChoice.contains(id);
    // A model that stands in for one whose engine cannot run here follows the
    // tick of its engine, unless the user switched it.
    const SetupPlan plan = m_ops.plan();
    // Catalogue models that recommendedExtras gives for the plan's image and music flags never
    // follow the engine tick.
    const QList<CatalogModel> planned = CatalogModel::recommendedExtras(plan.image, plan.music);
    const QList<CatalogModel> before = recommendedModels();
    if (chosen)
        m_engineChoice.insert(id);
    else
        m_engineChoice.remove(id);
    const QList<CatalogModel> after = recommendedModels();
    // Ticking walks the new list and unticking the old one, so the loop sees the models that the
    // tick adds or removes.
    for (const CatalogModel &model : chosen ? after : before) {
        // A model follows when it is missing from either snapshot, meaning this engine change made
        // it enter or leave the recommended list.
        const bool follows = std::none_of(before.begin(), before.end(), [&model](const CatalogModel &m) { return m.id == model.id; })
                          || std::none_of(after.begin(), after.end(), [&model](const CatalogModel &m) { return m.id == model.id; });
        if (!follows || m_switched.contains(model.id) || planned.contains(model))
            continue;
        if (chosen && !m_ops.isDownloaded(model))
            m_modelChoice.insert(model.id);
        else if (!chosen)
            m_modelChoice.remove(model.id);
    }
    if (changedNow)
        emit changed();
}

void SetupRunner::setStartedEngines(const QList<Engine> &engines)
{
    m_startedEngines = engines;
    emit changed();
}

void SetupRunner::setStartedText(bool startedText)
{
    m_startedText = startedText;
    emit changed();
}

// ---- jobs ----

std::optional<Engine> SetupRunner::firstBuiltIn(EngineKind kind) const
{
    for (const Engine &engine : Engine::builtIns())
        if (engine.kind == kind)
            return engine;
    return std::nullopt;
}

// Only a definite true counts; an unknown (nullopt) state counts as not installed.
bool SetupRunner::installed(const Engine &engine) const { return m_ops.isInstalled(engine) == std::optional<bool>(true); }

// The work captures a copy of the current operations, so a later setOperations does not change
// jobs already built.
SetupRunner::Work SetupRunner::engineWork(const Engine &engine) const
{
    const Operations ops = m_ops;
    return [ops, engine](Token token) -> QCoro::Task<void> { return runEngineWork(ops, engine, std::move(token)); };
}

SetupRunner::Work SetupRunner::catalogueWork(const CatalogModel &model) const
{
    const Operations ops = m_ops;
    const std::optional<Engine> engine = firstBuiltIn(model.engine);
    // The engine is resolved now as the first built-in of the model's kind; if there is none,
    // runCatalogueWork skips the engine step.
    return [ops, engine, model](Token token) { return runCatalogueWork(ops, engine, model, std::move(token)); };
}

SetupRunner::Work SetupRunner::textWork() const
{
    const Operations ops = m_ops;
    return [ops](Token token) { return runTextWork(ops, std::move(token)); };
}

SetupRunner::Work SetupRunner::extraWork(const QString &repo) const
{
    const Operations ops = m_ops;
    // When the built-in text engine cannot run here, extras are pulled by name into the chosen
    // text engine; with no text engine, runExtraWork gets nullopt and does nothing.
    if (!runsHere(EngineKind::tessroText)) {
        const std::optional<Engine> engine = textEngine();
        return [ops, engine, repo](Token token) -> QCoro::Task<void> {
            if (!engine)
                return runExtraWork(ops, std::nullopt, repo, std::move(token));
            return runPullWork(ops, *engine, repo, std::move(token));
        };
    }
    const std::optional<Engine> engine = firstBuiltIn(EngineKind::tessroText);
    return [ops, engine, repo](Token token) -> QCoro::Task<void> {
        return runExtraWork(ops, engine, repo, std::move(token));
    };
}

// After the install, only an engine of kind lmStudio goes further. It is started only when its
// install is confirmed and it is not known to answer; an unknown reachability counts as not
// answering.
QCoro::Task<void> SetupRunner::runEngineWork(Operations ops, Engine engine, Token token)
{
    co_await ops.installEngine(engine, token);
    // LM Studio's server is started after its install unless it answers already.
    if (token->isCancelled() || engine.kind != EngineKind::lmStudio)
        co_return;
    if (ops.isInstalled(engine) == std::optional<bool>(true) && ops.reachable(engine.id) != std::optional<bool>(true))
        co_await ops.startEngine(engine);
}

QCoro::Task<void> SetupRunner::runCatalogueWork(Operations ops, std::optional<Engine> engine, CatalogModel model,
                                                Token token)
{
    // An engine still missing gets one more install attempt first.
    if (engine && ops.isInstalled(*engine) != std::optional<bool>(true))
        co_await ops.installEngine(*engine, token);
    // A cancel that arrives during the engine install stops the job before the model install.
    if (token->isCancelled())
        co_return;
    co_await ops.installCatalogModel(model, token);
}

// After the text model install, engine control's state is refreshed unless the job was cancelled.
QCoro::Task<void> SetupRunner::runTextWork(Operations ops, Token token)
{
    co_await ops.installTextModel(token);
    if (!token->isCancelled())
        co_await ops.refreshAll();
}

QCoro::Task<void> SetupRunner::runPullWork(Operations ops, Engine engine, QString name, Token token)
{
    // Either operation may be empty; an empty one is skipped rather than called.
    if (ops.pullModel)
        co_await ops.pullModel(name, engine, token);
    if (!token->isCancelled() && ops.refreshAll)
        co_await ops.refreshAll();
}

// Gives the job ids an extra text model waits for. With the built-in engine running here, that is
// only its install job. Otherwise the extra waits for the text job, for the text engine's install
// job when there is one, and for the extra listed just before it. Example: extras [a, b, c] make c
// wait for b and b for a, so downloads into an external engine run one by one in list order.
QSet<QString> SetupRunner::extraAfter(const QString &repo) const
{
    if (runsHere(EngineKind::tessroText))
        return {textEngineJob};
    QSet<QString> after{textJob};
    if (const std::optional<Engine> engine = textEngine())
        after.insert(engineJob(*engine));
    for (qsizetype i = 1; i < m_extras.size(); ++i)
        if (m_extras.at(i).repo == repo)
            after.insert(m_extras.at(i - 1).repo);
    return after;
}

QCoro::Task<void> SetupRunner::runExtraWork(Operations ops, std::optional<Engine> engine, QString repo, Token token)
{
    if (engine)
        co_await ops.downloadModel(repo, *engine, token);
}

void SetupRunner::enqueue(const QString &id, const QSet<QString> &after, Work work)
{
    // Re-enqueuing clears the id's cancelled and ended marks, so a retried job shows as pending
    // again.
    m_cancelled.remove(id);
    m_ended.remove(id);
    m_queue.append(Job{id, after, std::move(work)});
    // pump may launch the job at once, before changed is emitted.
    pump();
    emit changed();
}

// Ids in after that were never enqueued, or have already ended, do not block; only queued or
// running ones do.
bool SetupRunner::mayStart(const Job &job) const
{
    // A job whose id still runs (a cancelled task not yet ended) waits for it.
    if (m_running.contains(job.id))
        return false;
    for (const QString &dependency : job.after) {
        if (m_running.contains(dependency))
            return false;
        if (std::any_of(m_queue.begin(), m_queue.end(), [&dependency](const Job &j) { return j.id == dependency; }))
            return false;
    }
    if (job.id.startsWith(enginePrefix))
        return true;
    const auto keys = m_running.keys();
    const auto models = std::count_if(keys.begin(), keys.end(), [](const QString &id) { return !id.startsWith(enginePrefix); });
    // Example: with parallel 2 and "engine-x", "a" and "b" running, two model jobs count, so a
    // third model job waits, while another engine job could still start.
    return models < parallel;
}

void SetupRunner::pump()
{
    // A pump called while a pass is running only asks for one more pass, instead of scanning the
    // same queue in a nested call.
    if (m_pumping) {
        m_pumpAgain = true;
        return;
    }
    m_pumping = true;
    do {
        m_pumpAgain = false;
        for (qsizetype index = 0; index < m_queue.size();) {
            if (!mayStart(m_queue.at(index))) {
                ++index;
                continue;
            }
            launch(m_queue.takeAt(index));
            // takeAt shifts the later entries, and the scan restarts from the front, so earlier
            // queued jobs are always checked first against the new running set.
            index = 0;
        }
    } while (m_pumpAgain);
    m_pumping = false;
    updateBusy();
}

void SetupRunner::launch(Job job)
{
    // The fresh token and the running entry are registered at once, so mayStart and cancel see the
    // job before its body begins.
    const Token token = CancelToken::make();
    // The serial tells this launch apart from later launches under the same id.
    const quint64 serial = ++m_serial;
    m_running.insert(job.id, Running{token, serial});
    // The body starts on the next turn of the event loop, after its entry is in place.
    QPointer<SetupRunner> self(this);
    // The timer has the runner as its context, so if the runner is destroyed before the next turn,
    // the lambda does not run.
    QTimer::singleShot(0, this, [self, id = job.id, serial, work = std::move(job.work), token]() mutable {
        [[maybe_unused]] auto task = runJob(self, id, serial, std::move(work), token);
    });
}

QCoro::Task<void> SetupRunner::runJob(QPointer<SetupRunner> self, QString id, quint64 serial, Work work, Token token)
{
    // A job cancelled before its turn skips its work but still reports finished, so its running
    // entry is removed; catching every exception ensures finished is always reached.
    if (!token->isCancelled() && work) {
        try {
            co_await work(token);
        } catch (...) {
            // The work records its own failures; nothing reaches the runner.
        }
    }
    if (self)
        self->finished(id, serial);
}

void SetupRunner::finished(const QString &id, quint64 serial)
{
    // Only the task's own entry: a retried job under the same id keeps its own.
    const auto found = m_running.constFind(id);
    // A stale task, one whose serial no longer matches after a cancel and retry, leaves the newer
    // entry alone and only triggers another pump.
    if (found != m_running.constEnd() && found->serial == serial) {
        m_running.erase(found);
        // The end is noted only for the task that owns the entry.
        noteEnd(id);
    }
    pump();
    emit changed();
}

void SetupRunner::updateBusy()
{
    const bool busy = !m_running.isEmpty() || !m_queue.isEmpty();
    // changed is emitted only when the busy state flips.
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

QStringList SetupRunner::queuedIds() const
{
    QStringList ids;
    for (const Job &job : m_queue)
        ids.append(job.id);
    return ids;
}

QStringList SetupRunner::runningIds() const
{
    QStringList ids = m_running.keys();
    ids.sort();
    return ids;
}

// Queues an install job for each chosen engine id, looking the id up among the stored engines
// first and then among the built-ins.
void SetupRunner::queueEngines()
{
    const QList<Engine> stored = m_ops.engines();
    for (const QString &id : QStringList(m_engineChoice.begin(), m_engineChoice.end())) {
        std::optional<Engine> engine;
        for (const Engine &candidate : stored)
            if (candidate.id == id) {
                engine = candidate;
                break;
            }
        if (!engine)
            for (const Engine &candidate : Engine::builtIns())
                if (candidate.id == id) {
                    engine = candidate;
                    break;
                }
        // Unknown ids are skipped. So are engines that are installed, engines whose install state
        // is unknown (value_or(true)) and engines whose kind cannot run here.
        if (!engine || m_ops.isInstalled(*engine).value_or(true) || !runsHere(engine->kind))
            continue;
        enqueue(enginePrefix + engine->id, {}, engineWork(*engine));
    }
}

void SetupRunner::start()
{
    struct Candidate {
        QString id;
        double gb = 0;
        QSet<QString> after;
        Work work;
    };
    QList<Candidate> candidates;
    const SetupPlan plan = m_ops.plan();
    // The text job only when its row would show: chosen, its engine there, not yet present.
    if (textModelChosen())
        candidates.append({textJob, textModelGB(), {engineJob(*textEngine())}, textWork()});
    // Catalogue candidates must be chosen and not yet downloaded; each waits on the install job of
    // the first built-in of its kind, which blocks only if that job is queued or running.
    for (const CatalogModel &model : recommendedModels() + otherChosenModels()) {
        if (!m_modelChoice.contains(model.id) || m_ops.isDownloaded(model))
            continue;
        QSet<QString> after;
        if (const auto engine = firstBuiltIn(model.engine))
            after.insert(enginePrefix + engine->id);
        candidates.append({model.id, model.sizeGB, after, catalogueWork(model)});
    }
    for (const ExtraModel &extra : m_extras)
        if (!extraPresent(extra.repo))
            candidates.append({extra.repo, extra.gb, extraAfter(extra.repo), extraWork(extra.repo)});
    // stable_sort keeps discovery order among equal sizes, and since pump scans front to back,
    // smaller downloads take free slots first. Example: sizes 5, 2, 2 are queued as 2, 2, 5, with
    // the two 2s in their original order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.gb < b.gb; });
    for (Candidate &candidate : candidates)
        enqueue(candidate.id, candidate.after, std::move(candidate.work));
}

// ---- cancel and retry ----

QString SetupRunner::logList(const QStringList &items)
{
    // Quotes each item for the log and turns control characters and line or paragraph separators
    // into spaces, so one entry stays on one line; for example an item "a\nb" is logged as "a b".
    QStringList quoted;
    for (QString item : items) {
        for (QChar &c : item)
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        quoted.append(u'"' + item + u'"');
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

void SetupRunner::log(const QString &text) const { SetupManager::log(text); }

// Drops the whole queue and cancels every running token; the ids of both go into m_cancelled.
void SetupRunner::cancelAll()
{
    QSet<QString> ids;
    for (const Job &job : std::as_const(m_queue))
        ids.insert(job.id);
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        ids.insert(it.key());
        it->token->cancel();
    }
    m_queue.clear();
    m_cancelled.unite(ids);
    // Running entries remain until their tasks call finished, so busy stays true while any of them
    // runs.
    m_busy = !m_running.isEmpty();
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    log(QStringLiteral("Alles abgebrochen: ") + logList(sorted));
    emit changed();
}

void SetupRunner::cancel(const QString &id)
{
    QSet<QString> ids{id};
    // Cancelling a built-in engine's job cascades to every recommended or chosen catalogue model
    // of that engine's kind. If it is the built-in text engine or the current text engine, the
    // text job and every extra are cancelled too. Any other id cancels only itself.
    if (id.startsWith(enginePrefix)) {
        for (const Engine &engine : Engine::builtIns()) {
            if (enginePrefix + engine.id != id)
                continue;
            for (const CatalogModel &model : recommendedModels() + otherChosenModels())
                if (model.engine == engine.kind)
                    ids.insert(model.id);
            if (engine.kind == EngineKind::tessroText || (textEngine() && textEngine()->id == engine.id)) {
                ids.insert(textJob);
                for (const ExtraModel &extra : std::as_const(m_extras))
                    ids.insert(extra.repo);
            }
            break;
        }
    }
    // Queued jobs are removed outright; running ones only get their token cancelled and stay in
    // m_running until they finish.
    m_queue.removeIf([&ids](const Job &job) { return ids.contains(job.id); });
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it)
        if (ids.contains(it.key()))
            it->token->cancel();
    m_cancelled.unite(ids);
    m_busy = !m_queue.isEmpty() || !m_running.isEmpty();
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    log(QStringLiteral("Abgebrochen: ") + logList(sorted));
    emit changed();
}

// Requeues one job by the kind of its id: built-in engine install, text job, catalogue model or
// extra. Any other id is only cleared from the cancelled set and logged.
void SetupRunner::retry(const QString &id)
{
    m_cancelled.remove(id);
    const auto engine = std::find_if(Engine::builtIns().begin(), Engine::builtIns().end(),
                                     [&id](const Engine &e) { return enginePrefix + e.id == id; });
    if (id.startsWith(enginePrefix) && engine != Engine::builtIns().end()) {
        const Operations ops = m_ops;
        const Engine target = *engine;
        // The models that failed for want of this engine go again after it.
        QStringList waiting;
        // The failed rows are collected from the current item states before the engine is
        // requeued: model rows of the engine's kind, and for rows that are not catalogue models,
        // those whose text engine is this engine.
        for (const Item &row : items()) {
            if (row.id.startsWith(enginePrefix) || row.state.kind != ItemState::Case::failed)
                continue;
            const std::optional<CatalogModel> model = CatalogModel::find(row.id);
            const std::optional<Engine> text = textEngine();
            if ((model && model->engine == target.kind) || (!model && text && text->id == target.id))
                waiting << row.id;
        }
        // The engine job is queued with no prerequisites, and the recursive retries below queue
        // each waiting model with its own prerequisites.
        enqueue(id, {}, [ops, target](Token token) { return ops.installEngine(target, std::move(token)); });
        for (const QString &model : waiting)
            retry(model);
    } else if (id == textJob) {
        const std::optional<Engine> engine = textEngine();
        // With no text engine, the text job waits on the built-in text engine's job id.
        enqueue(id, engine ? QSet<QString>{engineJob(*engine)} : QSet<QString>{textEngineJob}, textWork());
    } else if (const auto model = CatalogModel::find(id)) {
        const Operations ops = m_ops;
        const CatalogModel row = *model;
        const std::optional<Engine> engine = firstBuiltIn(model->engine);
        enqueue(id, engine ? QSet<QString>{engineJob(*engine)} : QSet<QString>{},
                [ops, row](Token token) { return ops.installCatalogModel(row, std::move(token)); });
    } else if (hasExtra(id)) {
        // When the built-in text engine runs here, a retried extra is queued with no prerequisites
        // at all.
        enqueue(id, runsHere(EngineKind::tessroText) ? QSet<QString>{} : extraAfter(id), extraWork(id));
    }
    log(QStringLiteral("Erneut versucht: ") + id);
    emit changed();
}
