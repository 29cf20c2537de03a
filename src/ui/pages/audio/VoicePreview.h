#pragma once

#include "core/config/Voice.h"
#include "core/platform/AudioPlayback.h"
#include "core/service/Job.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class JobActions;

// Plays a voice's sample ("Hörprobe"): the own recording or the sample of the
// language in the voice's folder, or, when there is none, makes it first with
// a speech job of client "Hörprobe" and plays its result. One sample plays at
// a time; `busy` names the voice being made, `playing` the voice playing,
// `error` the last problem. One previewer for the program's life, made by
// the application and handed to the Speech page's settings.
class VoicePreview : public QObject {
    Q_OBJECT
public:
    explicit VoicePreview(QObject *parent = nullptr);

    const std::optional<QString> &busy() const { return m_busy; }
    const std::optional<QString> &playing() const { return m_playing; }
    const std::optional<QString> &error() const { return m_error; }

    // Stops the voice when it plays; else plays its sample, making it first
    // when needed. A click on the voice being made is ignored.
    void play(const Voice &voice, const QString &language, JobActions *store);
    // Plays one file and marks the voice as playing until it ended.
    void playFile(const QString &path, const QString &name);
    // The sample job of a voice (not queued).
    static Job sampleJob(const Voice &voice, const QString &language, qint64 number);

    // How long after a sample of `seconds` its playing mark is looked at
    // (milliseconds; the length + 0.2 s). Tests put a shorter wait in place.
    void setMarkDelay(std::function<int(double seconds)> delay);

    // Forgets marks and player (tests).
    void reset();

signals:
    void changed();

private:
    QCoro::Task<void> makeAndPlay(QPointer<JobActions> store, QUuid job, QString name);
    void stopPlayer();
    void checkMark(AudioPlayback *player, double seconds);

    std::unique_ptr<AudioPlayback> m_player;
    std::optional<QString> m_busy;
    std::optional<QString> m_playing;
    std::optional<QString> m_error;
    std::function<int(double)> m_markDelay;  // none: the length + 0.2 s
};
