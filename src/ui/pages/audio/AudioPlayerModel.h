#pragma once

#include "core/platform/AudioPlayback.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

// One audio file at a time for a result stage: load, play and pause, the
// position sampled every 0.1 s while playing, the length once the file is
// read, endless repetition on request. A file loaded or played to its end
// stands at its start. A file that cannot be played leaves no
// player: length 0 and play does nothing, silently.
class AudioPlayerModel : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayerModel(QObject *parent = nullptr);
    ~AudioPlayerModel() override;

    bool isPlaying() const { return m_playing; }
    double progress() const { return m_progress; }
    double duration() const { return m_duration; }
    bool hasPlayer() const { return bool(m_player); }
    const std::optional<QString> &path() const { return m_path; }
    bool loops() const { return m_loops; }
    // Whether new players repeat endlessly; also applied to the loaded one.
    void setLoops(bool loops);

    // Loads the file (none: unloads). The same file again, unchanged on disk,
    // does nothing; a file replaced under its name counts as new.
    void load(const std::optional<QString> &path);
    void togglePlay();
    // Jumps to the fraction (0 … 1) of the length; playing or pausing stays.
    void seek(double fraction);
    // Stops playback (the stage goes away).
    void stop();
    // One progress sample (the 0.1 s timer's work).
    void tick();

    // The progress timer's interval in milliseconds (tests shorten or stop it).
    static void setTickInterval(int ms);

signals:
    void changed();

private:
    struct FileStamp {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const std::optional<QString> &path);
    void dropPlayer();

    std::unique_ptr<AudioPlayback> m_player;
    QTimer m_timer;
    std::optional<QString> m_path;
    FileStamp m_stamp;
    bool m_playing = false;
    double m_progress = 0;
    double m_duration = 0;
    bool m_loops = false;
};
