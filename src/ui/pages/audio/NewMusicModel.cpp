/*
 * Holds the draft of a new music order and submits it. Each setter stores its draft field in the
 * user defaults through keep and emits `changed`, and choosing a role also presets length and
 * steps. submit takes a snapshot of the draft and has the text service prepare a caption from the
 * description. It then queues a job and clears the texts. idleText and optionsSummary describe
 * what the next order will run on, from the chip's choice or else the role.
 */
#include "ui/pages/audio/NewMusicModel.h"

#include "core/config/AudioTexts.h"
#include "core/config/EnginePlatform.h"
#include "core/service/JobActions.h"
#include "core/service/store/Order.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AudioTextService.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/OccasionHint.h"

NewMusicModel::NewMusicModel(const WindowPieces &pieces, QObject *parent)
    : NewAudioModel(pieces, Job::Kind::music, parent), m_draft(AudioDrafts::music())
{
}

void NewMusicModel::setCaption(const QString &caption) { keep(m_draft.caption, caption, &AudioDrafts::setMusicCaption); }

void NewMusicModel::setLyrics(const QString &lyrics) { keep(m_draft.lyrics, lyrics, &AudioDrafts::setMusicLyrics); }

void NewMusicModel::setSeconds(double seconds) { keep(m_draft.seconds, seconds, &AudioDrafts::setMusicSeconds); }

void NewMusicModel::setSteps(qint64 steps) { keep(m_draft.steps, steps, &AudioDrafts::setMusicSteps); }

void NewMusicModel::setRoleName(const QString &roleName)
{
    // Picking the same role again does nothing, so length and steps the user changed stay.
    if (roleName == m_draft.roleName)
        return;
    m_draft.roleName = roleName;
    AudioDrafts::setMusicRole(roleName);
    // The presets run setSeconds and setSteps, each emitting `changed`, before this emit. Example:
    // a music role with duration 120 and no steps gives 120 seconds and 30 steps.
    applyRolePresets(roleName);
    emit changed();
}

void NewMusicModel::setEngineModel(const std::optional<QString> &engine, const std::optional<QString> &model)
{
    m_engine = engine;
    m_model = model;
    emit changed();
}

Role NewMusicModel::role() const
{
    // An unknown role name falls back to the default music role.
    return Roles::named(m_draft.roleName).value_or(Roles::defaultRole(Occasion::music));
}

QString NewMusicModel::idleText(EngineKind kind, bool ready)
{
    QString text = QStringLiteral("Beschreibe rechts bei den Parametern, was für Musik entstehen soll – in jeder Sprache. "
                                  "Ohne Liedtext wird sie instrumental.");
    // Without an engine (or its model) no order starts anything: the banner
    // above the page says how to get one.
    if (!ready)
        return text;
    // One kind adds a sentence about the first order starting the engine. Another adds one about
    // starting the audio service, but only when that kind runs here. Any other kind adds nothing.
    if (kind == EngineKind::aceStep)
        text += QStringLiteral(" Der erste Auftrag startet ACE-Step (lädt einige Minuten).");
    else if (kind == EngineKind::mlxAudio && EngineKinds::runsHere(kind))
        text += QStringLiteral(" Der erste Auftrag startet den Audiodienst.");
    return text;
}

QString NewMusicModel::idleText() const
{
    // The engine and model the next order runs on: the chip's choice, else the role's.
    Role next = role();
    // A chip engine counts only when Engine::find knows it, while a chip model counts whenever it
    // is set.
    if (Engine::find(m_engine))
        next.engine = m_engine;
    if (m_model)
        next.model = *m_model;
    // Ready means OccasionHint has no hint for these facts.
    const bool ready = !OccasionHint::of(Occasion::music, OccasionHint::factsOf(next)).has_value();
    return idleText(next.resolvedEngine().kind, ready);
}

Role NewMusicModel::submitRole() const { return AudioOrders::roleFor(m_draft.roleName, Occasion::music); }

QStringList NewMusicModel::optionsSummary() const
{
    QStringList list;
    // The model of an engine that cannot exist here is nothing to name.
    if (!EngineModelChip::isNotHere(m_engine ? m_engine : std::optional<QString>(role().resolvedEngine().id)))
        list << EngineModelChip::modelName(m_model.value_or(role().model));
    return list << AudioTexts::lengthText(m_draft.seconds) << QString::number(m_draft.steps) + QStringLiteral(" Schritte");
}

// A blank caption, or a caption still being prepared, blocks submitting. Empty lyrics are allowed.
bool NewMusicModel::canSubmit() const { return !m_preparing && !m_draft.caption.trimmed().isEmpty(); }

void NewMusicModel::applyRolePresets(const QString &roleName)
{
    const std::optional<Role> role = Roles::named(roleName);
    // A name that resolves to no role, or to a role of another occasion, leaves length and steps
    // untouched.
    if (!role || role->occasion != Occasion::music)
        return;
    setSeconds(role->duration.value_or(60.0));
    setSteps(role->steps.value_or(30));
}

void NewMusicModel::discard()
{
    setCaption(QString());
    setLyrics(QString());
    // Only caption and lyrics are cleared. Role, length, steps and chip choice stay.
    m_workspace.setComposing(Page::music, false);
}

QCoro::Task<void> NewMusicModel::submit()
{
    if (!canSubmit())
        co_return;
    const Role role = submitRole();
    const QString description = m_draft.caption.trimmed();
    // Taken at the press: a caption made for an instrumental piece never
    // travels with lyrics typed while it was written.
    const QString lyrics = m_draft.lyrics;
    const double seconds = m_draft.seconds;
    const qint64 steps = m_draft.steps;
    // Engine and model are read here too, so chip changes during preparation do not affect this
    // order.
    const std::optional<QString> engine = m_engine;
    const QString model = m_model.value_or(role.model);
    m_preparing = true;
    m_problem.reset();
    emit changed();
    // After the await, these guarded pointers reveal whether the model, store or workspace was
    // destroyed. The shared pointer keeps the service alive through the call.
    QPointer<NewMusicModel> self(this);
    QPointer<JobActions> store = m_store;
    const QPointer<Workspace> workspace(&m_workspace);
    std::shared_ptr<AudioTextService> service = m_text;
    QString caption;
    try {
        caption = co_await service->prepareMusicCaption(description, lyrics, role.enhance.value_or(true));
    } catch (...) {
        caption = description;  // the writer answers with the description itself when it cannot do better
    }
    // The preparing state ends only on a model that still exists.
    if (self) {
        m_preparing = false;
        emit changed();
    }
    if (!store)
        co_return;
    // With a full queue, submission ends with a problem notice and the draft texts remain.
    if (const std::optional<QString> full = AudioOrders::queueFullProblem(*store)) {
        if (self) {
            m_problem = full;
            emit changed();
        }
        co_return;
    }
    Job job;
    job.number = store->nextNumber();
    job.prompt = caption;
    // idea keeps the user's own words only when the caption differs from them.
    if (description != caption)
        job.idea = description;
    job.kind = Job::Kind::music;
    job.lyrics = lyrics;
    job.requestedSeconds = seconds;
    job.steps = steps;
    job.format = QStringLiteral("wav");
    // Each new order gets a random seed, not the draft's.
    job.seed = AudioOrders::randomMusicSeed();
    job.client = QStringLiteral("Tessro");
    job.role = role.name;
    job.model = model;
    // jobEngine decides the engine from the chip engine, the model and the role.
    job.engine = AudioOrders::jobEngine(engine, model, role);
    const QUuid id = store->enqueue(job, VersionOrigin{});
    if (AudioDrafts::autoplayEnabled() && workspace)
        workspace->setAutoplay(id);
    // If the model is gone, the saved draft is cleared directly in the user defaults.
    if (self) {
        setCaption(QString());
        setLyrics(QString());
    } else {
        AudioDrafts::setMusicCaption(QString());
        AudioDrafts::setMusicLyrics(QString());
    }
    // The new order is selected on the music page once the workspace still exists.
    if (workspace)
        workspace->select(Page::music, id, id);
}
