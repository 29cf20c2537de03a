#pragma once

#include "core/platform/SetupTools.h"
#include "core/service/LocalEngines.h"

#include <QStringList>
#include <memory>
#include <optional>

// The store's local engines for tests: every call is noted in `calls` (shared,
// so a test keeps reading it after the store took the engines over); a start
// throws `failure` when one is set; the running flags answer the is… calls
// (the audio service's is set by its start and cleared by its stop).
class RecordingEngines : public LocalEngines {
public:
    struct State {
        QStringList calls;
        std::optional<QString> failure;
        bool textRunning = false;
        bool imageRunning = false;
        bool audioRunning = false;
        bool musicRunning = false;
    };

    explicit RecordingEngines(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    QCoro::Task<void> ensureTextEngine() override { co_await start(QStringLiteral("ensureText")); }
    void stopTextEngine() override { m_state->calls << QStringLiteral("stopText"); }
    bool isTextEngineRunning() override { return m_state->textRunning; }
    QCoro::Task<void> ensureImageRunning(QString modelFolder) override
    {
        co_await start(QStringLiteral("ensureImage ") + modelFolder);
    }
    QCoro::Task<void> ensureAudioRunning() override
    {
        co_await start(QStringLiteral("ensureAudio"));
        m_state->audioRunning = true;
    }
    QCoro::Task<void> ensureMusicServerRunning() override { co_await start(QStringLiteral("ensureMusic")); }
    void stopImage() override { m_state->calls << QStringLiteral("stopImage"); }
    void stopAudio() override
    {
        m_state->calls << QStringLiteral("stopAudio");
        m_state->audioRunning = false;
    }
    void stopMusicServer() override { m_state->calls << QStringLiteral("stopMusic"); }
    bool isImageRunning() override { return m_state->imageRunning; }
    bool isAudioServiceRunning() override { return m_state->audioRunning; }
    bool isMusicServerRunning() override { return m_state->musicRunning; }

private:
    QCoro::Task<void> start(QString call)
    {
        m_state->calls << call;
        if (m_state->failure)
            throw SetupTools::SetupError(*m_state->failure);
        co_return;
    }
    std::shared_ptr<State> m_state;
};
