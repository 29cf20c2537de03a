#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// The store's hold on its local engine workers (the built-in text engine, the
// FLUX image program, the audio service, the ACE-Step server). The application
// makes the real workers and hands them over at start-up; the store owns them
// from then on. The text route and the engine control reach them only through
// the store. The defaults do nothing and report nothing running, which is also
// what a store without engines (tests, tools) needs.
//
// Every stop holds only the worker's own lock around the worker's stop and
// ends leftover copies of the program after releasing it.
class LocalEngines {
public:
    virtual ~LocalEngines() = default;

    // Returns once the built-in text engine answers; starts it when needed.
    // Throws SetupTools::SetupError with the start's German text.
    virtual QCoro::Task<void> ensureTextEngine() { co_return; }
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
    // Whether the worker has a child process and it runs (asked under its lock).
    virtual bool isImageRunning() { return false; }
    virtual bool isAudioServiceRunning() { return false; }
    virtual bool isMusicServerRunning() { return false; }
    // Asks a running audio service to drop the model of one kind ("music");
    // does nothing when it does not run. Never fails.
    virtual QCoro::Task<void> unloadAudio(QString kind)
    {
        Q_UNUSED(kind);
        co_return;
    }
};
