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
    const QPointer<TextWorker> text(m_text);
    co_await text->ensureRunning();
}

void EngineWorkers::stopTextEngine() { AppDelegate::stopTextEngine(m_text); }

bool EngineWorkers::isTextEngineRunning()
{
    QMutexLocker held(&m_text->lock);
    return m_text->process() && m_text->process()->state() != QProcess::NotRunning;
}

QCoro::Task<void> EngineWorkers::ensureImageRunning(QString modelFolder)
{
    // Seam: the FLUX program's start (FluxWorker::ensureRunning) comes with the
    // local engines; until then a start from the engines page says so.
    Q_UNUSED(modelFolder);
    throw WorkerError(QStringLiteral("FLUX.2 lässt sich hier noch nicht starten."));
    co_return;
}

QCoro::Task<void> EngineWorkers::ensureAudioRunning()
{
    const QPointer<AudioWorker> audio(m_audio.get());
    co_await audio->ensureRunning();
}

QCoro::Task<void> EngineWorkers::ensureMusicServerRunning()
{
    // Seam: the ACE-Step server's start (AceStepWorker::ensureRunning) comes with
    // the local engines.
    throw WorkerError(QStringLiteral("ACE-Step lässt sich hier noch nicht starten."));
    co_return;
}

bool EngineWorkers::isImageRunning()
{
    QMutexLocker held(&m_flux->lock);
    return m_flux->process() && m_flux->process()->state() != QProcess::NotRunning;
}

void EngineWorkers::stopImage()
{
    {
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
    m_audio->killStrayServices();
}

void EngineWorkers::stopMusicServer()
{
    {
        QMutexLocker held(&m_ace->lock);
        m_ace->stop();
    }
    AceStepWorker::killStale();
}

bool EngineWorkers::isAudioServiceRunning()
{
    QMutexLocker held(&m_audio->lock);
    return m_audio->process() && m_audio->process()->state() != QProcess::NotRunning;
}

bool EngineWorkers::isMusicServerRunning()
{
    QMutexLocker held(&m_ace->lock);
    return m_ace->process() && m_ace->process()->state() != QProcess::NotRunning;
}

QCoro::Task<void> EngineWorkers::unloadAudio(QString kind)
{
    // The worker sends nothing while its service is down and never fails.
    const QPointer<AudioWorker> audio(m_audio.get());
    co_await audio->unload(std::move(kind));
}

EngineWorkers *EngineWorkers::install(JobStore *store)
{
    auto engines = std::make_unique<EngineWorkers>(store);
    EngineWorkers *made = engines.get();
    store->setLocalEngines(std::move(engines));
    store->setRemoteClient(CloudImages::remoteClient(&MusicEngines::convertAudio));
    return made;
}
