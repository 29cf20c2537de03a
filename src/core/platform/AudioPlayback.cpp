/*
 * Gives AudioPlayback its default player, a QMediaPlayer wired to its own QAudioOutput, and lets
 * tests swap in another through a process-wide factory. The player's millisecond durations and
 * positions are turned into the seconds the interface uses. Player errors and invalid media both
 * become failed().
 */
#include "core/platform/AudioPlayback.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace {

// QMediaPlayer with its own output; the file's length comes when the media is loaded.
class MediaPlayback final : public AudioPlayback {
public:
    MediaPlayback()
    {
        // Sound goes to this player's own output object, which lives exactly as long as the
        // player.
        m_player.setAudioOutput(&m_output);
        connect(&m_player, &QMediaPlayer::durationChanged, this,
                [this](qint64 ms) { emit durationChanged(double(ms) / 1000.0); });
        connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
            if (error != QMediaPlayer::NoError)
                emit failed();
        });
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            // An unusable file is also caught through the media status, not only through the error
            // signal.
            if (status == QMediaPlayer::InvalidMedia)
                emit failed();
        });
    }

    bool load(const QString &path) override
    {
        const QFileInfo info(path);
        // Only a missing or unreadable file fails here. A file the player cannot decode still
        // loads, and reports failed() later.
        if (!info.isFile() || !info.isReadable())
            return false;
        m_player.setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
        return true;
    }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    double position() const override { return double(m_player.position()) / 1000.0; }
    // Seconds become milliseconds by truncation, so 1.9999 s seeks to 1999 ms.
    void setPosition(double seconds) override { m_player.setPosition(qint64(seconds * 1000.0)); }
    double duration() const override { return double(m_player.duration()) / 1000.0; }
    void setLoops(bool endless) override { m_player.setLoops(endless ? QMediaPlayer::Infinite : QMediaPlayer::Once); }

private:
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

AudioPlayback::Factory &factory()
{
    // A function-local static gives one factory for the process, made on first use. It stays empty
    // until setFactory installs one.
    static AudioPlayback::Factory made;
    return made;
}

} // namespace

std::unique_ptr<AudioPlayback> AudioPlayback::create()
{
    // An empty factory, never set or reset to empty, falls back to the media player.
    if (factory())
        return factory()();
    return std::make_unique<MediaPlayback>();
}

void AudioPlayback::setFactory(Factory made) { factory() = std::move(made); }
