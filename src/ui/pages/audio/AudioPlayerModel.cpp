/*
 * Plays one audio file for a result stage through a platform AudioPlayback. load replaces the
 * player only when the path or the file's size and modification time change. A QTimer samples the
 * position while playing and turns a finished play back to the start. Signals from a dropped
 * player are ignored by comparing it with the current one. Every change of state is announced
 * through changed.
 */
#include "ui/pages/audio/AudioPlayerModel.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {
// Shared by all models. A new interval reaches a running model the next time play starts.
int tickInterval = 100;
}

AudioPlayerModel::AudioPlayerModel(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(tickInterval);
    connect(&m_timer, &QTimer::timeout, this, &AudioPlayerModel::tick);
}

AudioPlayerModel::~AudioPlayerModel() { stop(); }

void AudioPlayerModel::setTickInterval(int ms) { tickInterval = ms; }

AudioPlayerModel::FileStamp AudioPlayerModel::stampOf(const std::optional<QString> &path)
{
    // No path and a missing file give the same default stamp (size -1), so a file that later
    // appears counts as changed.
    if (!path)
        return {};
    const QFileInfo info(*path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified()};
}

void AudioPlayerModel::setLoops(bool loops)
{
    m_loops = loops;
    if (m_player)
        m_player->setLoops(loops);
}

void AudioPlayerModel::dropPlayer()
{
    if (m_player) {
        m_player->stop();
        m_player.release()->deleteLater();  // it may be inside one of its own signals
    }
    // Clearing the player also stops sampling. Afterwards hasPlayer is false and play does
    // nothing.
    m_timer.stop();
    m_playing = false;
}

void AudioPlayerModel::load(const std::optional<QString> &path)
{
    const FileStamp stamp = stampOf(path);
    // A failed load also records the path and stamp, so loading the same unchanged file again does
    // not retry.
    if (path == m_path && stamp == m_stamp)
        return;
    dropPlayer();
    m_path = path;
    m_stamp = stamp;
    m_duration = 0;
    m_progress = 0;
    if (path) {
        std::unique_ptr<AudioPlayback> player = AudioPlayback::create();
        // A file that cannot be loaded leaves no player. The unused one is destroyed at the end of
        // the block.
        if (player->load(*path)) {
            player->setLoops(m_loops);
            AudioPlayback *raw = player.get();
            connect(raw, &AudioPlayback::durationChanged, this, [this, raw](double seconds) {
                // A signal from a player that was replaced in the meantime is dropped.
                if (m_player.get() != raw)
                    return;
                // A non-finite or non-positive length is shown as 0.
                m_duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
                emit changed();
            });
            connect(raw, &AudioPlayback::failed, this, [this, raw] {
                if (m_player.get() != raw)
                    return;
                dropPlayer();
                m_duration = 0;
                m_progress = 0;
                emit changed();
            });
            m_player = std::move(player);
        }
    }
    emit changed();
}

void AudioPlayerModel::togglePlay()
{
    if (!m_player)
        return;
    if (m_playing) {
        m_player->pause();
        m_playing = false;
        m_timer.stop();
    } else {
        m_player->play();
        m_playing = true;
        // An interval of 0 or less plays without position samples.
        m_timer.setInterval(tickInterval);
        if (tickInterval > 0)
            m_timer.start();
    }
    emit changed();
}

void AudioPlayerModel::seek(double fraction)
{
    if (!m_player)
        return;
    // A NaN fraction seeks to 0, and values outside 0 … 1 are clamped. For example, 0.5 of a 120 s
    // file seeks to 60 s.
    const double x = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    m_player->setPosition(m_player->duration() * x);
    // Progress is read back from the player, so it shows where the player actually landed.
    m_progress = m_player->position();
    emit changed();
}

void AudioPlayerModel::stop()
{
    if (m_player)
        m_player->stop();
    m_timer.stop();
    // Stopping something that is not playing changes nothing visible, so no signal is sent.
    if (m_playing) {
        m_playing = false;
        emit changed();
    }
}

void AudioPlayerModel::tick()
{
    if (!m_player)
        return;
    m_progress = m_player->position();
    // The player stopping on its own while the model believes it plays means the end of the file
    // was reached.
    if (m_playing && !m_player->isPlaying()) {
        // A file played once to its end stands at its start again, as a new
        // one does: "0:00" before its length, and the next play starts there
        // (the media framework's player stays at the end).
        m_playing = false;
        m_timer.stop();
        m_player->setPosition(0);
        m_progress = 0;
    }
    emit changed();
}
