/*
 * Holds the wizard's state without widgets: the current step, what the footer buttons show and do,
 * starting the runner's setup, and finishing. Reading and writing the page goes through two
 * replaceable functions. By default they use the settings' page name and the window state, or only
 * store the page when no window state lives. Each appearance raises a visit counter, marks the
 * model as searching, arms a time limit and runs the preparation steps one after another. A later
 * disappearance or appearance changes the counter, so an older run stops before its next step and
 * its timer does nothing.
 */
#include "ui/setup/SetupWizardModel.h"

#include "ui/widgets/WindowState.h"
#include "core/config/Engine.h"
#include "core/engines/control/EngineControl.h"
#include "core/config/Settings.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include <QTimer>

// The first step comes from whether the runner has already started, so a wizard rebuilt during an
// install opens on the done step.
SetupWizardModel::SetupWizardModel(bool onboarding, std::function<void()> close, const WindowPieces &pieces,
                                   QObject *parent)
    : QObject(parent), m_onboarding(onboarding), m_close(std::move(close)), m_runner(pieces.runner),
      m_step(initialStep(pieces.runner->started(), onboarding)), m_preparation(Preparation::shared(pieces))
{
    // A missing setting, or a name no page matches, both fall back to the setup page.
    m_getPage = [] {
        const QString raw = Settings::pageName().value_or(QStringLiteral("setup"));
        return Pages::fromRawValue(raw).value_or(Page::setup);
    };
    // The window state is held weakly: once it is destroyed, the page is only stored and no window
    // is changed.
    m_setPage = [state = QPointer<WindowState>(pieces.windowState)](Page page) {
        if (state)
            state->setPage(page);
        else
            Pages::store(page);
    };
    // Runner changes are forwarded as the model's own signal, so anything watching the footer also
    // sees progress and lock changes.
    connect(pieces.runner, &SetupRunner::changed, this, &SetupWizardModel::changed);
}

SetupStep SetupWizardModel::initialStep(bool started, bool onboarding)
{
    if (started)
        return SetupStep::done;
    // A started runner wins over everything else; otherwise onboarding false gives mac and true
    // gives welcome.
    return onboarding ? SetupStep::welcome : SetupStep::mac;
}

void SetupWizardModel::setStep(SetupStep step)
{
    // Emitting nothing for an unchanged step keeps views from rebuilding needlessly.
    if (step == m_step)
        return;
    m_step = step;
    emit changed();
}

void SetupWizardModel::choose(SetupStep step)
{
    if (step == SetupStep::welcome || locked())
        return;
    // This compares raw order: while the checks run, the engines step and the steps before it stay
    // choosable, and later ones do not.
    if (searching() && SetupSteps::rawValue(step) > SetupSteps::rawValue(SetupStep::engines))
        return;
    setStep(step);
}

bool SetupWizardModel::locked() const { return m_runner->started(); }

void SetupWizardModel::move(int offset)
{
    // When the raw value plus the offset names no step, the step stays as it is.
    if (const auto next = SetupSteps::fromRawValue(SetupSteps::rawValue(m_step) + offset))
        setStep(*next);
}

bool SetupWizardModel::showsSkip() const { return m_onboarding && m_step != SetupStep::done; }

bool SetupWizardModel::showsBack() const
{
    // Back is shown from the engines step on and hidden once the setup has started, matching the
    // list's lock.
    return SetupSteps::rawValue(m_step) >= SetupSteps::rawValue(SetupStep::engines) && !m_runner->started();
}

QString SetupWizardModel::primaryLabel() const
{
    if (m_step != SetupStep::done)
        return QStringLiteral("Weiter");
    // On the done step, a runner with queued work that has not yet started offers to start it;
    // otherwise the button only finishes.
    if (!m_runner->started() && m_runner->hasWork())
        return QStringLiteral("Einrichten und laden");
    return QStringLiteral("Fertig");
}

QString SetupWizardModel::skipLabel() { return QStringLiteral("Abbrechen – selbst einrichten"); }

QString SetupWizardModel::backLabel() { return QStringLiteral("Zurück"); }

bool SetupWizardModel::primaryEnabled() const
{
    // This follows the same rule as choose: during the search, steps before engines may still
    // advance.
    return !searching() || SetupSteps::rawValue(m_step) < SetupSteps::rawValue(SetupStep::engines);
}

bool SetupWizardModel::searching() const { return m_searching && !m_runner->prepared() && !m_runner->started(); }

QString SetupWizardModel::searchingText() { return QStringLiteral("Suche nach Engines …"); }

void SetupWizardModel::primaryAction()
{
    if (!primaryEnabled())
        return;
    // Before the done step, the primary button only advances, for example from engines to the next
    // raw step.
    if (m_step != SetupStep::done) {
        move(+1);
        return;
    }
    if (!m_runner->started() && m_runner->hasWork()) {
        startSetup();
        return;
    }
    // finish may end this model (the window drops the wizard): the step is set first.
    const QPointer<SetupWizardModel> self(this);
    finish();
    // Outside onboarding the wizard stays alive as a page, so it goes back to mac for the next
    // time it is shown.
    if (self && !m_onboarding)
        setStep(SetupStep::mac);
}

void SetupWizardModel::finish()
{
    Settings::setOnboardingDone();
    // Only a window standing on the setup page is moved to text; any other page is left alone.
    if (page() == Page::setup)
        setPage(Page::text);
    if (m_close)
        m_close();
}

void SetupWizardModel::open(Page target)
{
    const std::function<void(Page)> set = m_setPage;  // finish may end this model
    finish();
    set(target);
}

void SetupWizardModel::startSetup()
{
    // The choices are read once and used for both the log and the started record. The started flag
    // is set before the jobs are queued and run, and changed comes last, so views see the locked
    // state.
    const QList<Engine> engines = m_runner->chosenEngines();
    const bool text = m_runner->textModelChosen();
    QStringList names, models, extras;
    for (const Engine &engine : engines)
        names << engine.name;
    for (const CatalogModel &model : m_runner->chosenModels())
        models << model.id;
    for (const SetupRunner::ExtraModel &extra : m_runner->extras())
        extras << extra.repo;
    // The repo is named only when a text model is chosen; otherwise summaryLine writes a dash.
    const std::optional<QString> repo = text ? std::optional(m_runner->plan().textRepo) : std::nullopt;
    SetupManager::log(summaryLine(names, repo, models, extras));
    m_runner->setStartedEngines(engines);
    m_runner->setStartedText(text);
    m_runner->setStarted(true);
    m_runner->queueEngines();
    m_runner->start();
    emit changed();
}

QString SetupWizardModel::summaryLine(const QStringList &engines, const std::optional<QString> &textRepo,
                                      const QStringList &models, const QStringList &extras)
{
    // The log writes line breaks as blanks; the lists blank every control character.
    return QStringLiteral("Einrichten und laden: Engines ") + SetupRunner::logList(engines)
        + QStringLiteral(", Textmodell ") + textRepo.value_or(QStringLiteral("–")) + QStringLiteral(", Modelle ")
        + SetupRunner::logList(models) + QStringLiteral(", weitere ") + SetupRunner::logList(extras);
}

Page SetupWizardModel::page() const { return m_getPage(); }

void SetupWizardModel::setPage(Page page) { m_setPage(page); }

void SetupWizardModel::setPageAccess(PageGetter get, PageSetter set)
{
    // Both functions are replaced together, so reading and writing always use the same page
    // source.
    m_getPage = std::move(get);
    m_setPage = std::move(set);
}

namespace {

// Each helper awaits only while its object still lives, so a destroyed service ends its step at
// once.
QCoro::Task<void> refreshList(QPointer<Recommendations> list)
{
    if (list)
        co_await list->refreshOnce();
}

QCoro::Task<void> checkVersions(QPointer<EngineUpdates> updates)
{
    if (updates)
        co_await updates->checkAll();
}

QCoro::Task<void> checkItems(QPointer<SetupManager> setup)
{
    if (setup)
        co_await setup->refresh();
}

} // namespace

// Every service except engine control is captured weakly, so a preparation can outlive the pieces
// it was built from.
SetupWizardModel::Preparation SetupWizardModel::Preparation::shared(const WindowPieces &pieces)
{
    Preparation p;
    p.recommendations = [list = QPointer<Recommendations>(pieces.recommendations)] { return refreshList(list); };
    p.engines = [control = pieces.control] { return control->refreshAll(); };
    p.setup = [manager = QPointer<SetupManager>(pieces.setup)] { return checkItems(manager); };
    const QPointer<EngineUpdates> table(pieces.updates);
    // When the table is gone this reports false, so the version check is skipped rather than
    // called.
    p.versionsEmpty = [table] { return table && table->versions().isEmpty(); };
    p.versions = [table] { return checkVersions(table); };
    const QPointer<SetupRunner> held(pieces.runner);
    p.prepare = [held] {
        if (held)
            held->prepare();
    };
    return p;
}

QCoro::Task<void> SetupWizardModel::appeared()
{
    ++m_visit;
    m_searching = true;
    // A check that hangs holds the steps back for a bounded time only.
    const int visit = m_visit;
    // The timer is tied to this object and to the visit number. For example, appear gives visit 1,
    // disappear gives 2, appear again gives 3; when the first timer fires, 1 ≠ 3 and it does
    // nothing.
    QTimer::singleShot(m_searchLimit, this, [this, visit] {
        if (m_visit == visit && m_searching) {
            m_searching = false;
            emit changed();
        }
    });
    emit changed();
    // The preparation is passed by value, so a setPreparation call during a run does not change
    // the steps of that run.
    return runPreparation(QPointer<SetupWizardModel>(this), m_visit, m_preparation);
}

QCoro::Task<void> SetupWizardModel::runPreparation(QPointer<SetupWizardModel> self, int visit, Preparation steps)
{
    // Each step runs to its end; the next starts only while this visit lasts.
    auto stays = [&self, visit] { return self && self->m_visit == visit; };
    co_await steps.recommendations();
    if (!stays())
        co_return;
    co_await steps.engines();
    if (!stays())
        co_return;
    co_await steps.setup();
    if (!stays())
        co_return;
    // The versions are fetched only while the table is empty, so a later appearance skips a
    // network check already done.
    if (steps.versionsEmpty()) {
        co_await steps.versions();
        if (!stays())
            co_return;
    }
    // The preselection runs only after every check has passed for this visit; after it, only the
    // model's survival is checked before the search ends.
    steps.prepare();
    if (!self)
        co_return;
    self->m_searching = false;
    emit self->changed();
}
