/*
 * Wraps the local engine workers behind the LocalEngines interface that the job store calls.
 * install builds one instance, gives it to the store and sets the store's remote client. Each call
 * either passes straight to one worker (text, FLUX, ACE-Step or audio) or, for Stable Audio, to
 * the static MusicEngines helpers. Starting an engine is awaited through a QPointer to its worker.
 * Stopping takes the worker's own lock and then clears leftover processes outside that lock.
 */
#include "ui/app/EngineWorkers.h"

#include "ui/app/AppDelegate.h"

#include "core/engines/audio/AudioWorker.h"
#include "core/engines/image/FluxWorker.h"
#include "core/engines/music/AceStepWorker.h"
#include "core/engines/music/MusicEngines.h"
#include "core/engines/remote/CloudImages.h"
#include "core/engines/text/TextWorker.h"
#include "core/service/JobStore.h"

#include <QMutexLocker>
#include <QPointer>

// The audio worker is built without the store and owned by the unique_ptr. The FLUX, ACE-Step and
// text workers get the store and are kept only as raw pointers.
EngineWorkers::EngineWorkers(JobStore *store)
    : m_audio(std::make_unique<AudioWorker>())
    , m_flux(new FluxWorker(store))
    , m_ace(new AceStepWorker(store))
    , m_text(new TextWorker(store))
{
}

EngineWorkers::~EngineWorkers() = default;

QCoro::Task<void> EngineWorkers::ensureTextEngine()
{
    // The awaited call goes through a guarded pointer that lives in the coroutine frame, not
    // through a member read via this.
    const QPointer<TextWorker> text(m_text);
    co_await text->ensureRunning();
}

void EngineWorkers::stopTextEngine() { AppDelegate::stopTextEngine(m_text); }

bool EngineWorkers::isTextEngineRunning()
{
    // The worker's lock is held while its process pointer is read, so the check does not race with
    // the worker replacing or clearing that process.
    QMutexLocker held(&m_text->lock);
    // A worker with no process counts as stopped, as does one whose process is in any state other
    // than NotRunning.
    return m_text->process() && m_text->process()->state() != QProcess::NotRunning;
}

QCoro::Task<void> EngineWorkers::ensureImageRunning(QString modelFolder)
{
    const QPointer<FluxWorker> flux(m_flux);
    co_await flux->ensureRunning(std::move(modelFolder));
}

QCoro::Task<void> EngineWorkers::ensureAudioRunning()
{
    const QPointer<AudioWorker> audio(m_audio.get());
    co_await audio->ensureRunning();
}

QCoro::Task<void> EngineWorkers::ensureMusicServerRunning()
{
    const QPointer<AceStepWorker> ace(m_ace);
    co_await ace->ensureRunning();
}

bool EngineWorkers::isImageRunning() { return m_flux->isRunning(); }

void EngineWorkers::stopImage()
{
    {
        // The lock covers only stop(). killStrayWorkers runs after it is released, so the cleanup
        // never runs under the worker's lock.
        QMutexLocker held(&m_flux->lock);
        m_flux->stop();
    }
    FluxWorker::killStrayWorkers();
}

void EngineWorkers::stopAudio()
{
    {
        QMutexLocker held(&m_audio->lock);
        m_audio->stop();
    }
    // Leftover audio services are cleared through the instance, after the lock is released.
    m_audio->killStrayServices();
}

void EngineWorkers::stopMusicServer()
{
    {
        QMutexLocker held(&m_ace->lock);
        m_ace->stop();
    }
    // ACE-Step's stale servers are cleared through a static call after the lock is released, the
    // same order as the other stops.
    AceStepWorker::killStale();
}

bool EngineWorkers::isAudioServiceRunning() { return m_audio->isRunning(); }

bool EngineWorkers::isMusicServerRunning() { return m_ace->isRunning(); }

// Not a coroutine: the worker's task is returned as it is, so awaiting this awaits the worker
// directly.
QCoro::Task<void> EngineWorkers::unloadAudio(QString kind)
{
    // The worker sends nothing while its service is down and never fails.
    return m_audio->unload(std::move(kind));
}

QCoro::Task<void> EngineWorkers::generateImage(Job job, QString modelFolder, QUrl output, Progress progress)
{
    // The worker takes the output before the model folder, the reverse of this method's own order.
    return m_flux->generate(std::move(job), std::move(output), std::move(modelFolder), std::move(progress));
}

QCoro::Task<double> EngineWorkers::speak(QString model, QString text, QString language, QString voice, QString instruct,
                                         double speed, QString format, QUrl output,
                                         std::optional<QString> referenceText)
{
    // The worker gets a local file path: the output URL is turned into one with toLocalFile.
    return m_audio->speak(std::move(model), std::move(text), std::move(language), std::move(voice),
                          std::move(instruct), speed, std::move(format), output.toLocalFile(),
                          std::move(referenceText));
}

void EngineWorkers::requireAudioModel(const QString &model) { AudioWorker::requireModel(model); }

QCoro::Task<LocalEngines::json> EngineWorkers::postAudio(QString path, json body, int timeoutSeconds)
{
    return m_audio->postJSON(std::move(path), std::move(body), timeoutSeconds);
}

QCoro::Task<double> EngineWorkers::runStableAudio(QString model, QString caption, double seconds, bool instrumental,
                                                  qint64 steps, quint64 seed, QUrl output)
{
    // Stable Audio runs through the static MusicEngines helpers, not through a worker held here.
    return MusicEngines::runStableAudio(std::move(model), std::move(caption), seconds, instrumental, steps, seed,
                                        std::move(output));
}

QCoro::Task<double> EngineWorkers::generateMusic(QString caption, QString lyrics, double seconds, qint64 steps,
                                                 quint64 seed, QString format, QUrl output)
{
    return m_ace->generate(std::move(caption), std::move(lyrics), seconds, steps, seed, std::move(format),
                           std::move(output));
}

QCoro::Task<std::pair<QString, std::optional<QString>>> EngineWorkers::transcribe(QString model, QString file,
                                                                                   std::optional<QString> language)
{
    const QPointer<AudioWorker> audio(m_audio.get());
    // The pair the worker returns is passed on unchanged.
    co_return co_await audio->transcribe(std::move(model), std::move(file), std::move(language));
}

EngineWorkers *EngineWorkers::install(JobStore *store)
{
    // The raw pointer is taken before ownership moves into the store, so the caller can still
    // reach the instance afterwards.
    auto engines = std::make_unique<EngineWorkers>(store);
    EngineWorkers *made = engines.get();
    store->setLocalEngines(std::move(engines));
    // The remote client is given MusicEngines::convertAudio as its conversion function.
    store->setRemoteClient(CloudImages::remoteClient(&MusicEngines::convertAudio));
    return made;
}
