/*
 * Simulates a player's timeline without sound: while playing, the position is m_base plus how far
 * the manual clock has moved since m_startedAt, and settle() folds an end or a loop into that
 * state before any call reads or changes it. install() swaps the AudioPlayback factory so each
 * player the code under test creates is a fake recorded in `made`; uninstall() sets an empty
 * factory.
 */
#include "FakeAudioPlayback.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sndfile.h>

#include <cmath>

double FakeAudioPlayback::now = 0;
QList<QPointer<FakeAudioPlayback>> FakeAudioPlayback::made;

FakeAudioPlayback::FakeAudioPlayback() = default;
FakeAudioPlayback::~FakeAudioPlayback() = default;

void FakeAudioPlayback::install()
{
    // Resetting the clock and the list lets each test start at time zero with only its own players
    // in `made`.
    now = 0;
    made.clear();
    AudioPlayback::setFactory([] {
        auto player = std::make_unique<FakeAudioPlayback>();
        made.append(player.get());
        return std::unique_ptr<AudioPlayback>(std::move(player));
    });
}

void FakeAudioPlayback::uninstall()
{
    AudioPlayback::setFactory({});
    made.clear();
}

bool FakeAudioPlayback::load(const QString &path)
{
    // A missing path fails at once; an existing file libsndfile cannot open still returns true,
    // and failed() follows on the next event loop turn because length stays -1.
    if (!QFileInfo(path).isFile())
        return false;
    m_path = path;
    SF_INFO info{};
    double length = -1;
    if (SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info)) {
        // E.g. 48,000 frames at 24,000 Hz give a length of 2 seconds.
        if (info.samplerate > 0)
            length = double(info.frames) / info.samplerate;
        sf_close(file);
    }
    // Emitting on a later turn lets a caller that connects after load() returns still receive the
    // result.
    QTimer::singleShot(0, this, [this, length] {
        if (length < 0) {
            emit failed();
            return;
        }
        m_duration = length;
        emit durationChanged(length);
    });
    return true;
}

void FakeAudioPlayback::settle() const
{
    if (!m_playing || m_duration <= 0)
        return;
    // E.g. base 1, started at 2, now 5: position 4. With a duration of 3 a looping player moves to
    // base 1 from time 5, and a non-looping one stops at 3.
    const double position = m_base + (now - m_startedAt);
    if (position < m_duration)
        return;
    if (m_loops) {
        m_base = std::fmod(position, m_duration);
        m_startedAt = now;
        return;
    }
    m_playing = false;
    m_base = m_duration;
}

void FakeAudioPlayback::play()
{
    settle();
    if (m_playing)
        return;  // a file still being read starts once it is (as the media framework's player does)
    m_playing = true;
    // playCount counts only real starts, not play() calls on a player already running.
    m_startedAt = now;
    ++m_playCount;
}

void FakeAudioPlayback::pause()
{
    settle();
    if (!m_playing)
        return;
    // Folding the elapsed time into m_base keeps position() still while paused.
    m_base += now - m_startedAt;
    m_playing = false;
}

void FakeAudioPlayback::stop()
{
    m_playing = false;
    m_base = 0;
}

bool FakeAudioPlayback::isPlaying() const
{
    settle();
    return m_playing;
}

double FakeAudioPlayback::position() const
{
    settle();
    return m_playing ? m_base + (now - m_startedAt) : m_base;
}

void FakeAudioPlayback::setPosition(double seconds)
{
    settle();
    // Before durationChanged, m_duration is 0, so any seek then lands on 0.
    m_base = std::clamp(seconds, 0.0, m_duration);
    m_startedAt = now;
}
