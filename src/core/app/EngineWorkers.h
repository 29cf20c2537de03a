#pragma once

#include "core/engines/EngineProcesses.h"
#include "core/service/LocalEngines.h"

#include <memory>

class AceStepWorker;
class AudioWorker;
class FluxWorker;
class TextWorker;

// The real local engine workers, each owned here; the application core owns
// this object and hands it to those who run or control engines (the store's
// runner, engine control). Each stop ends the worker's own process, then
// EngineProcesses ends the program's leftovers (awaited on the event loop).
class EngineWorkers : public LocalEngines {
public:
    EngineWorkers();
    ~EngineWorkers() override;

    AudioWorker *audio() const { return m_audio.get(); }
    FluxWorker *flux() const { return m_flux.get(); }
    AceStepWorker *ace() const { return m_ace.get(); }
    TextWorker *text() const { return m_text.get(); }

    QCoro::Task<void> ensureTextEngine() override;
    void stopTextEngine() override;
    bool isTextEngineRunning() override;
    QCoro::Task<void> ensureImageRunning(QString modelFolder) override;
    QCoro::Task<void> ensureAudioRunning() override;
    QCoro::Task<void> ensureMusicServerRunning() override;
    bool isImageRunning() override;

    void stopImage() override;
    void stopAudio() override;
    void stopMusicServer() override;
    bool isAudioServiceRunning() override;
    bool isMusicServerRunning() override;
    QCoro::Task<ImageMemory> imageMemory() override;
    QCoro::Task<void> unloadAudio(QString kind) override;
    QCoro::Task<std::pair<QString, std::optional<QString>>> transcribe(QString model, QString file,
                                                                        std::optional<QString> language) override;

    QCoro::Task<void> generateImage(Job job, QString modelFolder, QUrl output, Progress progress) override;
    QCoro::Task<double> speak(QString model, QString text, QString language, QString voice, QString instruct,
                              double speed, QString format, QUrl output, std::optional<QString> referenceText) override;
    void requireAudioModel(const QString &model) override;
    QCoro::Task<json> postAudio(QString path, json body, int timeoutSeconds) override;
    QCoro::Task<double> runStableAudio(QString model, QString caption, double seconds, bool instrumental, qint64 steps,
                                       quint64 seed, QUrl output) override;
    QCoro::Task<double> generateMusic(QString caption, QString lyrics, double seconds, qint64 steps, quint64 seed,
                                      QString format, QUrl output) override;

    // The quit work's stops, waiting blocking (the event loop has ended): each
    // program in EngineProcesses' order, the worker's own process first (when
    // there are workers), then every leftover of ours.
    static void stopAllNow(EngineWorkers *workers);
    // The pid of the worker's own running process of `program`; none without one.
    std::optional<qint64> ownPid(EngineProcesses::Program program) const;

private:
    std::unique_ptr<AudioWorker> m_audio;
    std::unique_ptr<FluxWorker> m_flux;
    std::unique_ptr<AceStepWorker> m_ace;
    std::unique_ptr<TextWorker> m_text;
};
