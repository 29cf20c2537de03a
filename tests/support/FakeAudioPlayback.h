#pragma once

#include "core/platform/AudioPlayback.h"

#include <QList>
#include <QPointer>

// A player without sound output, driven by a manual clock: its position runs
// with FakeAudioPlayback::now while it plays, it stops at its end (and stays
// there, as the media framework's player does) unless it loops. The length is the WAV's (read with libsndfile), published after a
// turn of the event loop; a file that is no audio reports failed() then.
class FakeAudioPlayback final : public AudioPlayback {
public:
    FakeAudioPlayback();
    ~FakeAudioPlayback() override;

    // Installs the fake as what AudioPlayback::create makes, and removes it.
    static void install();
    static void uninstall();
    // The manual clock in seconds; tests move it forward.
    static double now;
    // Every fake made since install(), oldest first (null once destroyed).
    static QList<QPointer<FakeAudioPlayback>> made;

    bool load(const QString &path) override;
    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override;
    double position() const override;
    void setPosition(double seconds) override;
    double duration() const override { return m_duration; }
    void setLoops(bool endless) override { m_loops = endless; }

    QString path() const { return m_path; }
    bool loops() const { return m_loops; }
    int playCount() const { return m_playCount; }

private:
    void settle() const;

    QString m_path;
    double m_duration = 0;
    bool m_loops = false;
    int m_playCount = 0;
    mutable bool m_playing = false;
    mutable double m_base = 0;
    mutable double m_startedAt = 0;
};
