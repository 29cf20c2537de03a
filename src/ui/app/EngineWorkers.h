#pragma once

#include "core/service/LocalEngines.h"

#include <memory>

class AceStepWorker;
class AudioWorker;
class FluxWorker;
class JobStore;

// The real local engine workers, handed to the store at start-up: the FLUX
// program's and ACE-Step server's workers are children of the store (where
// the service finds them); the audio worker is owned here, and this object
// is owned by the store.
class EngineWorkers : public LocalEngines {
public:
    explicit EngineWorkers(JobStore *store);
    ~EngineWorkers() override;

    AudioWorker *audio() const { return m_audio.get(); }
    FluxWorker *flux() const { return m_flux; }
    AceStepWorker *ace() const { return m_ace; }

    void stopImage() override;
    void stopAudio() override;
    void stopMusicServer() override;
    bool isAudioServiceRunning() override;
    bool isMusicServerRunning() override;
    QCoro::Task<void> unloadAudio(QString kind) override;
    QCoro::Task<std::pair<QString, std::optional<QString>>> transcribe(QString model, QString file,
                                                                        std::optional<QString> language) override;

    // Makes the workers, hands them and the remote client to the store.
    static EngineWorkers *install(JobStore *store);

private:
    std::unique_ptr<AudioWorker> m_audio;
    FluxWorker *m_flux = nullptr;
    AceStepWorker *m_ace = nullptr;
};
