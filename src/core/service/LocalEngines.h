#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

// The store's hold on its local engine workers (the FLUX image program, the
// audio service, the ACE-Step server). The application makes the real workers
// and hands them over at start-up; the store owns them from then on. The
// defaults do nothing and report nothing running, which is also what a store
// without engines (tests, tools) needs.
//
// Every stop holds only the worker's own lock around the worker's stop and
// ends leftover copies of the program after releasing it.
class LocalEngines {
public:
    virtual ~LocalEngines() = default;

    // Stops the FLUX program and ends stray copies of it.
    virtual void stopImage() {}
    // Stops the audio service and ends stray audio services.
    virtual void stopAudio() {}
    // Stops the ACE-Step server and ends a stale one.
    virtual void stopMusicServer() {}
    // Whether the worker has a child process and it runs (asked under its lock).
    virtual bool isAudioServiceRunning() { return false; }
    virtual bool isMusicServerRunning() { return false; }
    // Asks a running audio service to drop the model of one kind ("music");
    // does nothing when it does not run. Never fails.
    virtual QCoro::Task<void> unloadAudio(QString kind)
    {
        Q_UNUSED(kind);
        co_return;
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
        throw std::runtime_error("Lokale Engines sind noch nicht verfügbar.");
        co_return {};
    }
};
