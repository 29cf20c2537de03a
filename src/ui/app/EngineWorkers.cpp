#include "ui/app/EngineWorkers.h"

#include "core/engines/audio/AudioWorker.h"
#include "core/engines/image/FluxWorker.h"
#include "core/engines/music/AceStepWorker.h"
#include "core/engines/music/MusicEngines.h"
#include "core/engines/remote/CloudImages.h"
#include "core/service/JobStore.h"

#include <QMutexLocker>
#include <QPointer>

EngineWorkers::EngineWorkers(JobStore *store)
    : m_audio(std::make_unique<AudioWorker>())
    , m_flux(new FluxWorker(store))
    , m_ace(new AceStepWorker(store))
{
}

EngineWorkers::~EngineWorkers() = default;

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

QCoro::Task<std::pair<QString, std::optional<QString>>> EngineWorkers::transcribe(QString model, QString file,
                                                                                   std::optional<QString> language)
{
    const QPointer<AudioWorker> audio(m_audio.get());
    co_return co_await audio->transcribe(std::move(model), std::move(file), std::move(language));
}

EngineWorkers *EngineWorkers::install(JobStore *store)
{
    auto engines = std::make_unique<EngineWorkers>(store);
    EngineWorkers *made = engines.get();
    store->setLocalEngines(std::move(engines));
    store->setRemoteClient(CloudImages::remoteClient(&MusicEngines::convertAudio));
    return made;
}
