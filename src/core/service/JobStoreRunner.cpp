// The job runner: remote jobs start at once side by side, local jobs one at a
// time (speech first), engines freed between kinds and after idle minutes.
#include "core/service/JobStore.h"

#include "core/config/Engine.h"
#include "core/config/Settings.h"
#include "core/service/LocalEngines.h"
#include "core/service/RequestLog.h"

#include <QMetaObject>

namespace {

// A job the remote lane runs: an image or speech job of a `cloud` engine.
bool isRemoteJob(const Job &job)
{
    // Music jobs always run in the local lane, whatever engine they name; an image or speech job
    // counts as remote only when Engine::find knows its engine and that engine is of the cloud
    // kind, so an unknown engine name keeps the job local.
    if (job.effectiveKind() == Job::Kind::music)
        return false;
    const std::optional<Engine> engine = Engine::find(job.engine);
    return engine && engine->kind == EngineKind::cloud;
}

} // namespace

// The body set here replaces the built-in localJobBody for every later local job; setting an empty
// body restores the built-in one, because runLocalJob falls back to it when m_localBody is empty.
void JobStore::setLocalJobBody(LocalJobBody body) { m_localBody = std::move(body); }

// A job with a version folder gets a file named after its version inside that folder: version 3 of
// a png job becomes ".../Version 3/Version 3.png". A job without one lands directly in its role
// folder, named after the receipt time and job number, as
// "yyyy-MM-dd_HHmmss_<number>.<extension>".
QUrl JobStore::outputURL(const Job &job)
{
    const QString extension = fileExtension(job).value_or(QStringLiteral("png"));
    if (const std::optional<QString> folder = versionFolder(job)) {
        return QUrl::fromLocalFile(*folder + QStringLiteral("/Version ") + QString::number(job.version.value_or(1))
                                   + u'.' + extension);
    }
    const QString stamp = job.receivedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    return QUrl::fromLocalFile(outputFolder(job.effectiveKind(), job.role) + u'/' + stamp + u'_'
                               + QString::number(job.number) + u'.' + extension);
}

// Ends a job that never ran as failed. The job is marked as ended but not yet saved, waiters are
// woken with a copy taken before the change is noted, and the job list is written at once.
void JobStore::endUnstarted(Job &job, const QString &message)
{
    job.state = Job::State::failed(message);
    job.finishedAt = m_clock->now();
    noteEnded(job);
    const Job ended = job;
    noteJobChange(job);
    Q_EMIT jobsChanged();
    wakeWaiters(ended);
    saveJobs();
}

// A stored format that is no plain extension would name a file outside the
// version folder: such a job fails before anything is written.
void JobStore::noteEnded(const Job &job) { m_unsavedEnds.insert(job.id, 0); }

// Returns true when the job was ended here. A job without a format passes as png; a stored format
// that fails the extension pattern (one to eight lower-case letters or digits after lowering),
// such as "../x", fails the job with a message naming the format.
bool JobStore::failIfUnstartable(Job &job)
{
    if (fileExtension(job))
        return false;
    endUnstarted(job, QStringLiteral("Ungültiges Dateiformat „%1“.").arg(job.format.value_or(QString())));
    return true;
}

void JobStore::noteRequestStarted(const Job &job)
{
    if (job.requestEntry && m_requestLog)
        m_requestLog->markRequestStarted(*job.requestEntry);
}

// Each queued remote job is switched to running with zero progress and its staging URL before its
// run is posted, so listeners see it start even though the service call begins on a later turn.
void JobStore::startRemoteJobs()
{
    for (qsizetype i = 0; i < jobList().size(); ++i) {
        if (jobList().at(i).state.kind != Job::State::Case::queued || !isRemoteJob(jobList().at(i)))
            continue;
        Job &job = jobList().edit(i);
        if (failIfUnstartable(job))
            continue;
        job.state = Job::State::running(0, 0);
        job.startedAt = m_clock->now();
        noteRequestStarted(job);
        const QUrl output = stagingURL(job);
        const std::optional<Engine> engine = Engine::find(job.engine);
        noteJobChange(job);
        Q_EMIT jobsChanged();
        if (!engine)
            continue;
        // Started from the event loop, so that a job that ends at once never
        // re-enters this pass.
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<JobStore>(this), job = jobList().at(i), engine = *engine, output] {
                if (self)
                    self->runRemoteJob(job, engine, output);
            },
            Qt::QueuedConnection);
    }
}

void JobStore::processQueue()
{
    startRemoteJobs();
    // The loop repeats only when the chosen job ended as unstartable; every other pass returns.
    // After startRemoteJobs no remote job is still queued, so the first search finds only local
    // speech jobs, which go before any other local job in list order.
    for (;;) {
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < jobList().size() && chosen < 0; ++i) {
            const Job &job = jobList().at(i);
            if (job.state.kind == Job::State::Case::queued && job.effectiveKind() == Job::Kind::speech)
                chosen = i;
        }
        for (qsizetype i = 0; i < jobList().size() && chosen < 0; ++i) {
            const Job &job = jobList().at(i);
            if (job.state.kind == Job::State::Case::queued && !isRemoteJob(job))
                chosen = i;
        }
        // This check comes after the searches, so a busy lane returns without arming the idle
        // timers.
        if (m_isWorking)
            return;
        if (chosen < 0) {
            armModelIdleTimer();
            armAudioIdleTimer();
            return;
        }
        Job &job = jobList().edit(chosen);
        if (failIfUnstartable(job))
            continue;

        m_isWorking = true;
        const Job::Kind kind = job.effectiveKind();
        // An image job's running state carries its step count as the total, while speech and music
        // jobs start with zero.
        job.state = Job::State::running(0, kind == Job::Kind::image ? job.steps : 0);
        job.startedAt = m_clock->now();
        noteRequestStarted(job);
        const QUrl output = stagingURL(job);
        // The kind that ran before is handed on so prepareEngines can free the engine the new kind
        // conflicts with.
        const std::optional<Job::Kind> previous = m_lastKind;
        m_lastKind = kind;
        m_localJob = job.id;
        const Job started = job;
        noteJobChange(job);
        Q_EMIT jobsChanged();
        Q_EMIT isWorkingChanged();
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<JobStore>(this), started, previous, output] { startLocalJob(self, started, previous, output); },
            Qt::QueuedConnection);
        return;
    }
}

QCoro::Task<void> JobStore::startLocalJob(QPointer<JobStore> store, Job job, std::optional<Job::Kind> previous,
                                          QUrl output)
{
    // The store may be gone by the time the queued call runs.
    if (!store)
        co_return;
    co_await store->runLocalJob(std::move(job), previous, std::move(output));
}

QCoro::Task<void> JobStore::runLocalJob(Job job, std::optional<Job::Kind> previousKind, QUrl output)
{
    QPointer<JobStore> self(this);
    const QUuid id = job.id;
    co_await prepareEngines(job.effectiveKind(), previousKind);
    if (!self)
        co_return;
    const LocalJobBody body = m_localBody ? m_localBody : LocalJobBody(&JobStore::localJobBody);
    QString failure;
    try {
        co_await body(self, std::move(job), std::move(output));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // A body that threw before ending its job still ends it and frees the lane.
    if (!failure.isEmpty() && self && self->m_localJob == id)
        self->finishJob(id, JobOutcome::failure(failure), true);
}

// A switch from music to image only unloads the music audio engine. A music job stops a loaded
// image model, cancelling the model idle timer first so it does not stop the model again later.
// Every other switch keeps the engines loaded.
QCoro::Task<void> JobStore::prepareEngines(Job::Kind kind, std::optional<Job::Kind> previousKind)
{
    QPointer<JobStore> self(this);
    if (kind == Job::Kind::image && previousKind == Job::Kind::music) {
        co_await m_engines->unloadAudio(QStringLiteral("music"));
        co_return;
    }
    if (kind == Job::Kind::music && m_isModelLoaded) {
        if (m_idleTask)
            m_idleTask->cancel();
        m_engines->stopImage();
        setModelLoaded(false);
    }
    Q_UNUSED(self);
}

// Rearming always cancels the earlier timer, so only the latest idle period counts: 10 minutes
// waits 600 seconds. Zero or fewer minutes turns unloading off. When the timer fires while the
// lane works or jobs are queued, it does nothing; processQueue arms it again once the queue runs
// empty.
void JobStore::armModelIdleTimer()
{
    if (m_idleTask)
        m_idleTask->cancel();
    const int minutes = Settings::modelIdleUnloadMinutes();
    if (minutes <= 0 || !m_isModelLoaded)
        return;
    m_idleTask = m_clock->after(minutes * 60.0, this, [this] {
        if (m_isWorking || queuedCount() != 0)
            return;
        m_engines->stopImage();
        setModelLoaded(false);
    });
}

void JobStore::cancelModelIdleTimer()
{
    if (m_idleTask)
        m_idleTask->cancel();
}

// This is armed only while the audio service or the music server is running. When it fires on an
// idle lane, it stops both and refreshes the running state.
void JobStore::armAudioIdleTimer()
{
    if (m_audioIdleTask)
        m_audioIdleTask->cancel();
    const int minutes = Settings::audioIdleUnloadMinutes();
    if (minutes <= 0)
        return;
    if (!m_engines->isAudioServiceRunning() && !m_engines->isMusicServerRunning())
        return;
    m_audioIdleTask = m_clock->after(minutes * 60.0, this, [this] {
        if (m_isWorking || queuedCount() != 0)
            return;
        m_engines->stopAudio();
        m_engines->stopMusicServer();
        refreshAudioRunning();
    });
}

bool JobStore::canStopAudio() const
{
    // Decided by the job the local lane runs: a remote job listed before it
    // says nothing about the audio service.
    if (!m_isWorking)
        return true;
    // With the lane busy, audio may stop only when the local job is an image job; a local job that
    // can no longer be found blocks the stop.
    const std::optional<Job> local = m_localJob ? findJob(*m_localJob) : std::nullopt;
    return local && local->effectiveKind() == Job::Kind::image;
}

void JobStore::stopAudio()
{
    if (!canStopAudio())
        return;
    // The audio idle timer is cancelled because nothing is left for it to stop.
    if (m_audioIdleTask)
        m_audioIdleTask->cancel();
    m_engines->stopAudio();
    refreshAudioRunning();
}
