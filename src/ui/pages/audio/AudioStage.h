#pragma once

#include "core/service/Job.h"

#include "ui/pages/audio/WaveformView.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class AudioPlayerModel;
class QLabel;
class Stage;
class SymbolButton;
class WaveformView;
class Workspace;

// The result stage of a speech or music version: while it waits or runs a
// spinner, the model and the running time; when it is finished its waveform
// with play and pause, the position and the length (a click into the
// waveform jumps there); otherwise a warning sign. It plays the file through
// its own player, repeats music endlessly while "ui.loop" is on, and starts a
// new version by itself once when the last submission asked for it.
class AudioStage : public QWidget {
    Q_OBJECT
public:
    // A due autoplay is `workspace`'s.
    AudioStage(const Job &job, const QString &modelLabel, bool offersLoop, Workspace &workspace, QWidget *parent = nullptr);
    ~AudioStage() override;

    // The file the stage plays: the finished job's file, else none.
    static std::optional<QString> audioFile(const Job &job);

    const Job &job() const { return m_job; }
    // A new state of the same version (its file may have arrived).
    void setJob(const Job &job, const QString &modelLabel);
    // "ui.loop" changed.
    void applyLoop();
    // Jumps to the fraction of the length.
    void seek(double fraction);

    AudioPlayerModel *player() const { return m_player; }
    WaveformView *waveform() const { return m_waveform; }
    QLabel *positionLabel() const { return m_position; }
    QLabel *lengthLabel() const { return m_length; }
    QLabel *pendingWord() const { return m_word; }
    QLabel *pendingTime() const { return m_time; }

protected:
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void fileChanged();
    void autoplayCheck();
    void loadLevels();
    void refreshPlayer();
    void tickTime();

    Job m_job;
    QString m_modelLabel;
    bool m_offersLoop;
    Workspace &m_workspace;
    std::optional<QString> m_file;
    quint64 m_levelRequest = 0;
    AudioPlayerModel *m_player;
    Stage *m_stage;
    QPointer<WaveformView> m_waveform;
    QPointer<SymbolButton> m_play;
    QPointer<QLabel> m_position;
    QPointer<QLabel> m_length;
    QPointer<QLabel> m_word;
    QPointer<QLabel> m_time;
    QString m_shape;
};
