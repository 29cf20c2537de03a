/*
 * Shows one audio job's result inside a Stage, in one of three shapes: a player with waveform when
 * the job has a local file, a spinner with model and elapsed time while its state is open, or a
 * warning symbol otherwise. The constructor and setJob derive the path with audioFile; a changed
 * path reloads the player, requests new waveform levels and checks a pending autoplay. rebuild
 * replaces the stage content only when the shape changes and otherwise just refreshes labels. A
 * one-second timer updates the running time, the player's changed signal updates the play
 * controls, and hiding or destroying the stage stops playback.
 */
#include "ui/pages/audio/AudioStage.h"

#include "core/engines/audio/WaveformLevels.h"
#include "core/service/store/OrderTexts.h"
#include "core/config/AudioTexts.h"
#include "ui/widgets/Workspace.h"
#include "core/config/AudioDrafts.h"
#include "ui/pages/audio/AudioPlayerModel.h"
#include "ui/pages/audio/WaveformView.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Both time labels get a fixed width and monospaced digits, so changing times keep one width and
// the play button between them stays put.
QLabel *timeLabel(Qt::Alignment alignment, QWidget *parent)
{
    auto *label = ViewStyle::label(QString(), ViewStyle::monospacedDigits(ViewStyle::caption()), ViewStyle::Tint::secondary,
                                   parent);
    label->setFixedWidth(44);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

AudioStage::AudioStage(const Job &job, const QString &modelLabel, bool offersLoop, Workspace &workspace, QWidget *parent)
    : QWidget(parent), m_job(job), m_modelLabel(modelLabel), m_offersLoop(offersLoop), m_workspace(workspace),
      m_player(new AudioPlayerModel(this)), m_stage(new Stage(260, nullptr, this))
{
    setObjectName(QStringLiteral("audioStage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stage);
    connect(m_player, &AudioPlayerModel::changed, this, &AudioStage::refreshPlayer);
    // The clock runs for the stage's whole life; tickTime returns at once unless the pending
    // shape's time label exists.
    auto *clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &AudioStage::tickTime);
    clock->start();

    // Set up the player: loop, the file, and a due autoplay.
    m_player->setLoops(m_offersLoop && AudioDrafts::loopEnabled());
    m_file = audioFile(m_job);
    m_player->load(m_file);
    rebuild();
    loadLevels();
    autoplayCheck();
}

// Stops the player before it, a child object, is deleted with the stage.
AudioStage::~AudioStage() { m_player->stop(); }

std::optional<QString> AudioStage::audioFile(const Job &job)
{
    // Only a finished job with a file URL gives a path; a queued, running or failed job gives
    // none, which makes rebuild pick the pending or failed shape.
    if (job.state.kind == Job::State::Case::finished && job.fileURL)
        return job.fileURL->toLocalFile();
    return std::nullopt;
}

void AudioStage::setJob(const Job &job, const QString &modelLabel)
{
    m_job = job;
    m_modelLabel = modelLabel;
    const std::optional<QString> file = audioFile(job);
    // Two empty optionals compare equal, as do two equal paths, so only a real change of file
    // reloads the player and the levels.
    if (file != m_file) {
        m_file = file;
        fileChanged();
    }
    // Runs even when the file is unchanged, so the pending word and the player labels follow the
    // job's new state.
    rebuild();
}

void AudioStage::fileChanged()
{
    m_player->load(m_file);
    loadLevels();
    rebuild();
    autoplayCheck();
}

void AudioStage::autoplayCheck()
{
    // The workspace holds at most one job id due for autoplay; it fires only for this stage's job
    // and only once a file is there.
    if (!m_file || m_workspace.autoplay() != m_job.id)
        return;
    // Cleared before playing so the autoplay happens once: a later setJob or rebuild finds nothing
    // due.
    m_workspace.setAutoplay(std::nullopt);
    m_player->togglePlay();
}

void AudioStage::applyLoop() { m_player->setLoops(m_offersLoop && AudioDrafts::loopEnabled()); }

void AudioStage::seek(double fraction) { m_player->seek(fraction); }

void AudioStage::loadLevels()
{
    // Each call takes a new request number, so the check below drops an answer to any earlier
    // call. Clearing first keeps the previous file's levels from showing meanwhile.
    const quint64 request = ++m_levelRequest;
    if (m_waveform)
        m_waveform->setLevels({});
    if (!m_file)
        return;
    QPointer<AudioStage> self(this);
    const QString file = *m_file;
    // The lambda captures nothing and takes the stage pointer, path and request number as
    // parameters, so they live in the coroutine frame after loadLevels has returned; the QPointer
    // turns null if the stage is deleted while waiting.
    [](QPointer<AudioStage> self, QString file, quint64 request) -> QCoro::Task<void> {
        const QList<float> levels = co_await WaveformLevels::cachedWaveformLevels(file, 120);
        // A late answer for a file the stage no longer shows is dropped.
        if (self && self->m_levelRequest == request && self->m_waveform)
            self->m_waveform->setLevels(levels);
    }(self, file, request);
}

void AudioStage::rebuild()
{
    // For example, a queued job without a file gives "pending", and a job without a file whose
    // state is no longer open gives "failed".
    const QString shape = m_file ? QStringLiteral("file") : m_job.state.isOpen() ? QStringLiteral("pending")
                                                                                : QStringLiteral("failed");
    // Same file or failed shape: the existing content, waveform included, stays and only the
    // player labels are refreshed.
    if (shape == m_shape && shape != QLatin1String("pending")) {
        refreshPlayer();
        return;
    }
    // Still pending: only the word switches between running and waiting, and the time is updated,
    // leaving spinner and model label in place. If m_word has turned null, the content is built
    // anew.
    if (shape == m_shape && m_word) {
        m_word->setText(m_job.state.kind == Job::State::Case::running ? QStringLiteral("rechnet mit")
                                                                      : QStringLiteral("wartet auf"));
        tickTime();
        return;
    }
    // The QPointer members of widgets from an earlier shape turn null once those widgets are
    // deleted, which is what refreshPlayer and tickTime test before touching them.
    m_shape = shape;
    auto *content = new QWidget;
    if (shape == QLatin1String("file")) {
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(18);
        column->setAlignment(Qt::AlignCenter);
        m_waveform = new WaveformView(content);
        // For example, a stage 600 wide gives a waveform 504 wide, and one 150 wide gives the
        // minimum of 120; resizeEvent keeps this up to date.
        m_waveform->setFixedWidth(std::max(120, width() - 96));
        connect(m_waveform, &WaveformView::clicked, this, &AudioStage::seek);
        column->addWidget(m_waveform);
        auto *row = new QHBoxLayout;
        row->setSpacing(18);
        row->addStretch(1);
        m_position = timeLabel(Qt::AlignRight, content);
        m_position->setObjectName(QStringLiteral("playPosition"));
        row->addWidget(m_position);
        m_play = new SymbolButton(QStringLiteral("play-circle-fill"), QStringLiteral("Abspielen"), 52,
                                  ViewStyle::Tint::brand, content);
        m_play->setObjectName(QStringLiteral("playButton"));
        m_play->setAutoRaise(true);
        // The button only toggles; refreshPlayer swaps its symbol and help text when the player
        // reports the change.
        connect(m_play, &QToolButton::clicked, m_player, &AudioPlayerModel::togglePlay);
        row->addWidget(m_play);
        m_length = timeLabel(Qt::AlignLeft, content);
        m_length->setObjectName(QStringLiteral("playLength"));
        row->addWidget(m_length);
        row->addStretch(1);
        column->addLayout(row);
    } else if (shape == QLatin1String("pending")) {
        auto *column = new QVBoxLayout(content);
        column->setSpacing(10);
        column->setAlignment(Qt::AlignCenter);
        column->addWidget(new Spinner(20, content), 0, Qt::AlignHCenter);
        m_word = ViewStyle::label(m_job.state.kind == Job::State::Case::running ? QStringLiteral("rechnet mit")
                                                                                : QStringLiteral("wartet auf"),
                                  ViewStyle::caption(), ViewStyle::Tint::secondary, content);
        m_word->setObjectName(QStringLiteral("pendingWord"));
        column->addWidget(m_word, 0, Qt::AlignHCenter);
        QFont font = ViewStyle::callout();
        font.setWeight(QFont::Medium);
        auto *model = ViewStyle::label(m_modelLabel, font, ViewStyle::Tint::primary, content);
        model->setObjectName(QStringLiteral("pendingModel"));
        column->addWidget(model, 0, Qt::AlignHCenter);
        m_time = ViewStyle::label(QString(), ViewStyle::monospacedDigits(ViewStyle::caption()), ViewStyle::Tint::secondary,
                                  content);
        m_time->setObjectName(QStringLiteral("pendingTime"));
        column->addWidget(m_time, 0, Qt::AlignHCenter);
    } else {
        auto *column = new QVBoxLayout(content);
        column->setAlignment(Qt::AlignCenter);
        auto *symbol = new SymbolView(QStringLiteral("exclamation-triangle"), 40, ViewStyle::Tint::tertiary, content);
        symbol->setObjectName(QStringLiteral("stageSymbol"));
        symbol->setAccessibleName(QStringLiteral("gescheitert"));
        column->addWidget(symbol, 0, Qt::AlignHCenter);
    }
    m_stage->setContent(content);
    // The new labels are filled at once instead of waiting for the next tick or player change.
    tickTime();
    refreshPlayer();
    // A freshly made waveform starts without levels, so they are requested again for it.
    if (m_waveform && m_file)
        loadLevels();
}

void AudioStage::refreshPlayer()
{
    // Only the file shape has a play button; in the pending and failed shapes there is nothing to
    // update.
    if (!m_play)
        return;
    const bool playing = m_player->isPlaying();
    m_play->setSymbol(playing ? QStringLiteral("pause-circle-fill") : QStringLiteral("play-circle-fill"));
    m_play->setHelp(playing ? QStringLiteral("Anhalten") : QStringLiteral("Abspielen"));
    m_position->setText(AudioTexts::playTimeText(m_player->progress()));
    m_length->setText(AudioTexts::playTimeText(m_player->duration()));
    // The played share is progress over duration, for example 30 of 120 gives 0.25; a duration of
    // 0 gives 0 instead of a division by zero.
    m_waveform->setPlayed(m_player->duration() > 0 ? m_player->progress() / m_player->duration() : 0);
}

void AudioStage::tickTime()
{
    if (!m_time)
        return;
    // The time label stays hidden until the job has a start time.
    m_time->setVisible(m_job.startedAt.has_value());
    if (m_job.startedAt)
        m_time->setText(OrderTexts::elapsedText(m_job, ViewClock::shared().now()));
}

void AudioStage::resizeEvent(QResizeEvent *event)
{
    // The waveform fills the stage, 24 points in from each side.
    if (m_waveform)
        m_waveform->setFixedWidth(std::max(120, width() - 96));
    QWidget::resizeEvent(event);
}

void AudioStage::hideEvent(QHideEvent *event)
{
    // Hiding the stage, for example when another page is shown, stops playback.
    m_player->stop();
    QWidget::hideEvent(event);
}
