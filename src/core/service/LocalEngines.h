#pragma once

#include "core/config/EnginePlatform.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/SetupTools.h"
#include "core/service/Job.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

// The local engine workers (the built-in text engine, the FLUX image program,
// the audio service, the ACE-Step server, the Stable Audio runner). The
// application core makes and holds the real workers and hands them to the
// store's runner and to engine control. The defaults do nothing, report
// nothing running, and fail every job with "Lokale Engines sind noch nicht
// verfügbar.", which is also what a store without engines (tests, tools)
// needs.
//
// Every stop ends the worker's own process, then the leftover copies of the
// program (EngineProcesses; the grace awaited on the event loop). Failures of the
// job operations are exceptions whose what() is the German text (UTF-8).
class LocalEngines {
public:
    using json = nlohmann::ordered_json;
    // Step and total of an image under way.
    using Progress = std::function<void(qint64 step, qint64 total)>;

    virtual ~LocalEngines() = default;

    // Returns once the built-in text engine answers; starts it when needed.
    // Throws SetupTools::SetupError with the start's German text. Without a
    // worker only the missing engine is reported.
    virtual QCoro::Task<void> ensureTextEngine()
    {
        if (!TextEngineInstall::isInstalled())
            throw SetupTools::SetupError(EngineKinds::builtInTextMissing());
        co_return;
    }
    // Stops the built-in text engine and ends what still listens on its port.
    virtual void stopTextEngine() {}
    virtual bool isTextEngineRunning() { return false; }

    // Returns once the program answers (FLUX: for this model folder; the audio
    // service; the ACE-Step server), starting it when needed; a launch under
    // way is shared. Throws the worker's error.
    virtual QCoro::Task<void> ensureImageRunning(QString modelFolder)
    {
        Q_UNUSED(modelFolder);
        co_return;
    }
    virtual QCoro::Task<void> ensureAudioRunning() { co_return; }
    virtual QCoro::Task<void> ensureMusicServerRunning() { co_return; }

    // Stops the FLUX program and ends stray copies of it.
    virtual void stopImage() {}
    // Stops the audio service and ends stray audio services.
    virtual void stopAudio() {}
    // Stops the ACE-Step server and ends a stale one.
    virtual void stopMusicServer() {}
    // Whether the worker has a child process and it runs.
    virtual bool isImageRunning() { return false; }
    virtual bool isAudioServiceRunning() { return false; }
    virtual bool isMusicServerRunning() { return false; }
    // The image program's memory in MB; zeros when it does not run or answer.
    struct ImageMemory {
        qint64 activeMB = 0;
        qint64 cacheMB = 0;
        qint64 peakMB = 0;
    };
    virtual QCoro::Task<ImageMemory> imageMemory() { co_return ImageMemory{}; }
    // Asks a running audio service to drop the model of one kind ("music");
    // does nothing when it does not run. Never fails.
    virtual QCoro::Task<void> unloadAudio(QString kind)
    {
        Q_UNUSED(kind);
        co_return;
    }

    // ---- the work of local jobs ----
    // One image on the FLUX program (started with the model folder when needed).
    virtual QCoro::Task<void> generateImage(Job job, QString modelFolder, QUrl output, Progress progress)
    {
        Q_UNUSED(job);
        Q_UNUSED(modelFolder);
        Q_UNUSED(output);
        Q_UNUSED(progress);
        unavailable();
        co_return;
    }
    // Speech on the audio service; the seconds of audio.
    virtual QCoro::Task<double> speak(QString model, QString text, QString language, QString voice, QString instruct,
                                      double speed, QString format, QUrl output, std::optional<QString> referenceText)
    {
        Q_UNUSED(model);
        Q_UNUSED(text);
        Q_UNUSED(language);
        Q_UNUSED(voice);
        Q_UNUSED(instruct);
        Q_UNUSED(speed);
        Q_UNUSED(format);
        Q_UNUSED(output);
        Q_UNUSED(referenceText);
        unavailable();
        co_return 0.0;
    }
    // Fails when the audio service's model cache lacks the model.
    virtual void requireAudioModel(const QString &model)
    {
        Q_UNUSED(model);
        unavailable();
    }
    // A request to the audio service (started when needed); its answer object.
    virtual QCoro::Task<json> postAudio(QString path, json body, int timeoutSeconds)
    {
        Q_UNUSED(path);
        Q_UNUSED(body);
        Q_UNUSED(timeoutSeconds);
        unavailable();
        co_return json::object();
    }
    // One Stable Audio run into the output; the seconds of music.
    virtual QCoro::Task<double> runStableAudio(QString model, QString caption, double seconds, bool instrumental,
                                               qint64 steps, quint64 seed, QUrl output)
    {
        Q_UNUSED(model);
        Q_UNUSED(caption);
        Q_UNUSED(seconds);
        Q_UNUSED(instrumental);
        Q_UNUSED(steps);
        Q_UNUSED(seed);
        Q_UNUSED(output);
        unavailable();
        co_return 0.0;
    }
    // One generation on the ACE-Step server (started when needed); the seconds of music.
    virtual QCoro::Task<double> generateMusic(QString caption, QString lyrics, double seconds, qint64 steps, quint64 seed,
                                              QString format, QUrl output)
    {
        Q_UNUSED(caption);
        Q_UNUSED(lyrics);
        Q_UNUSED(seconds);
        Q_UNUSED(steps);
        Q_UNUSED(seed);
        Q_UNUSED(format);
        Q_UNUSED(output);
        unavailable();
        co_return 0.0;
    }

    // The transcript of a recording (a file path) by the local audio service,
    // and the language it names. Failures are thrown; what() is the German
    // text (UTF-8). Without engines every call fails.
    virtual QCoro::Task<std::pair<QString, std::optional<QString>>> transcribe(QString model, QString file,
                                                                                std::optional<QString> language)
    {
        Q_UNUSED(model);
        Q_UNUSED(file);
        Q_UNUSED(language);
        unavailable();
        co_return {};
    }

    // ---- what engine control found on the disk ----
    // Whether an engine of `kind` is installed here, by `ask` (the disk) once
    // per kind until engine control forgets the verdicts, which it does at each
    // of its changes: a request names its engine without a look at the disk.
    std::optional<bool> installedVerdict(EngineKind kind, const std::function<std::optional<bool>()> &ask)
    {
        const auto known = m_installed.find(kind);
        if (known != m_installed.end())
            return known->second;
        return m_installed[kind] = ask();
    }
    void forgetInstalled() { m_installed.clear(); }

protected:
    [[noreturn]] static void unavailable()
    {
        throw std::runtime_error("Lokale Engines sind noch nicht verfügbar.");
    }

private:
    std::map<EngineKind, std::optional<bool>> m_installed;
};
