/*
 * Implements the local-engine interface over four workers owned here: the audio worker, the FLUX
 * image worker, the music server worker and the text worker. Each request or check is passed on to
 * the matching worker, while stable audio goes straight to MusicEngines because no worker holds
 * it. Each single stop ends the worker's own process and then asks EngineProcesses to end that
 * program's leftovers soon. stopAllNow does the same for every program with endNow. ownPid lets
 * start-up spare the processes this run already started.
 */
#include "core/app/EngineWorkers.h"

#include "core/engines/EngineProcesses.h"

#include "core/engines/audio/AudioWorker.h"
#include "core/engines/image/FluxWorker.h"
#include "core/engines/music/AceStepWorker.h"
#include "core/engines/music/MusicEngines.h"
#include "core/engines/text/TextWorker.h"

#include <QPointer>

// Each worker is made here and kept for the object's whole life; the methods below use them
// without a null check.
EngineWorkers::EngineWorkers()
    : m_audio(std::make_unique<AudioWorker>())
    , m_flux(std::make_unique<FluxWorker>())
    , m_ace(std::make_unique<AceStepWorker>())
    , m_text(std::make_unique<TextWorker>())
{
}

EngineWorkers::~EngineWorkers() = default;

QCoro::Task<void> EngineWorkers::ensureTextEngine()
{
    // The worker is held in a QPointer before the await, so the coroutine keeps a guarded
    // reference across the suspension rather than going back through m_text.
    const QPointer<TextWorker> text(m_text.get());
    co_await text->ensureRunning();
}

void EngineWorkers::stopTextEngine()
{
    m_text->stop();
    EngineProcesses::endSoon(EngineProcesses::Program::text);
}

bool EngineWorkers::isTextEngineRunning()
{
    // A process that is starting counts as running here, because any state but NotRunning passes;
    // ownPid below is stricter and needs Running.
    return m_text->process() && m_text->process()->state() != QProcess::NotRunning;
}

QCoro::Task<void> EngineWorkers::ensureImageRunning(QString modelFolder)
{
    const QPointer<FluxWorker> flux(m_flux.get());
    co_await flux->ensureRunning(std::move(modelFolder));
}

QCoro::Task<void> EngineWorkers::ensureAudioRunning()
{
    const QPointer<AudioWorker> audio(m_audio.get());
    co_await audio->ensureRunning();
}

QCoro::Task<void> EngineWorkers::ensureMusicServerRunning()
{
    const QPointer<AceStepWorker> ace(m_ace.get());
    co_await ace->ensureRunning();
}

bool EngineWorkers::isImageRunning() { return m_flux->isRunning(); }

void EngineWorkers::stopImage()
{
    m_flux->stop();
    EngineProcesses::endSoon(EngineProcesses::Program::image);
}

void EngineWorkers::stopAudio()
{
    m_audio->stop();
    EngineProcesses::endSoon(EngineProcesses::Program::audio);
}

void EngineWorkers::stopMusicServer()
{
    m_ace->stop();
    EngineProcesses::endSoon(EngineProcesses::Program::musicServer);
}

// Start-up spares the pid returned here, so a program without a running worker process gets
// nullopt and all its leftovers are ended.
std::optional<qint64> EngineWorkers::ownPid(EngineProcesses::Program program) const
{
    using EngineProcesses::Program;
    switch (program) {
    case Program::audio: return m_audio->runningPid();
    case Program::image: return m_flux->runningPid();
    case Program::musicServer: return m_ace->runningPid();
    // Stable audio has no worker of its own, so it never has a pid to spare.
    case Program::stableAudio: break;
    case Program::text:
        // A text process still in Starting has no pid reported yet, so the switch falls through to
        // nullopt.
        if (m_text->process() && m_text->process()->state() == QProcess::Running)
            return m_text->process()->processId();
        break;
    }
    return std::nullopt;
}

void EngineWorkers::stopAllNow(EngineWorkers *workers)
{
    using EngineProcesses::Program;
    for (Program program : EngineProcesses::allPrograms) {
        // With null workers the loop still ends every program's leftovers through endNow; only the
        // stops of the workers' own processes are skipped.
        if (workers) {
            switch (program) {
            case Program::audio: workers->m_audio->stop(); break;
            case Program::image: workers->m_flux->stop(); break;
            case Program::musicServer: workers->m_ace->stop(); break;
            case Program::stableAudio: break;  // a child of its job: it does not outlive Tessro
            case Program::text: workers->m_text->stop(); break;
            }
        }
        EngineProcesses::endNow(program);
    }
}

bool EngineWorkers::isAudioServiceRunning() { return m_audio->isRunning(); }

bool EngineWorkers::isMusicServerRunning() { return m_ace->isRunning(); }

QCoro::Task<LocalEngines::ImageMemory> EngineWorkers::imageMemory()
{
    const QPointer<FluxWorker> flux(m_flux.get());
    const FluxWorker::Health health = co_await flux->health();
    // The FLUX health readings map one to one onto ImageMemory: active, cache and peak, all in
    // megabytes.
    co_return ImageMemory{health.activeMB, health.cacheMB, health.peakMB};
}

QCoro::Task<void> EngineWorkers::unloadAudio(QString kind)
{
    // The worker sends nothing while its service is down and never fails.
    return m_audio->unload(std::move(kind));
}

QCoro::Task<void> EngineWorkers::generateImage(Job job, QString modelFolder, QUrl output, Progress progress)
{
    return m_flux->generate(std::move(job), std::move(output), std::move(modelFolder), std::move(progress));
}

QCoro::Task<double> EngineWorkers::speak(QString model, QString text, QString language, QString voice, QString instruct,
                                         double speed, QString format, QUrl output,
                                         std::optional<QString> referenceText)
{
    // The output URL becomes a local path for the audio worker; by QUrl's rules a URL that is not
    // a local file gives an empty string.
    return m_audio->speak(std::move(model), std::move(text), std::move(language), std::move(voice),
                          std::move(instruct), speed, std::move(format), output.toLocalFile(),
                          std::move(referenceText));
}

// The model check is static on AudioWorker and does not involve this object's audio worker.
void EngineWorkers::requireAudioModel(const QString &model) { AudioWorker::requireModel(model); }

QCoro::Task<LocalEngines::json> EngineWorkers::postAudio(QString path, json body, int timeoutSeconds)
{
    return m_audio->postJSON(std::move(path), std::move(body), timeoutSeconds);
}

QCoro::Task<double> EngineWorkers::runStableAudio(QString model, QString caption, double seconds, bool instrumental,
                                                  qint64 steps, quint64 seed, QUrl output)
{
    // Stable audio runs through MusicEngines rather than a held worker, which matches stopAllNow
    // having nothing of it to stop.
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
    co_return co_await audio->transcribe(std::move(model), std::move(file), std::move(language));
}
