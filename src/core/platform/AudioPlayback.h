#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// One audio file played on the sound output: load, play, pause, seek and
// endless repetition. Loading returns at once; the length is published with
// durationChanged once the file is read, and an unplayable file reports
// failed() (its player is then of no use). Positions and lengths are seconds.
class AudioPlayback : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<AudioPlayback>()>;

    explicit AudioPlayback(QObject *parent = nullptr) : QObject(parent) {}
    ~AudioPlayback() override = default;

    // A player of the system's media framework, or what a test installed.
    static std::unique_ptr<AudioPlayback> create();
    // Replaces what create() makes (empty: the media framework's player again).
    static void setFactory(Factory factory);

    // Starts reading the file; false when it cannot be opened at all.
    virtual bool load(const QString &path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual double position() const = 0;
    virtual void setPosition(double seconds) = 0;
    // 0 until the file's length is known.
    virtual double duration() const = 0;
    virtual void setLoops(bool endless) = 0;

signals:
    void durationChanged(double seconds);
    void failed();
};
