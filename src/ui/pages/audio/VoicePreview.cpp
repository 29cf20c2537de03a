/*
 * Plays one voice sample at a time and keeps three marks for the settings panel: the voice whose
 * sample is being made, the voice that is playing, and the last error. play uses a stored sample
 * file when there is one. Otherwise it enqueues a speech job through JobActions, and makeAndPlay
 * awaits the result and plays its file. playFile owns a single AudioPlayback, and timers armed on
 * its duration clear the playing mark once the sound ends.
 */
#include "ui/pages/audio/VoicePreview.h"

#include "core/config/Role.h"
#include "core/config/SpeechLanguages.h"
#include "core/engines/audio/VoiceSamples.h"
#include "core/service/JobActions.h"
#include "ui/pages/audio/AudioOrders.h"

#include <QTimer>
#include <cmath>

namespace {

// Milliseconds until the playing mark is checked: the injected delay if one is set, else the
// duration clamped to 0–86400 s plus 0.2 s. For example, 3.5 s gives 3700, and NaN or a negative
// value gives 200.
int delayFor(const std::function<int(double)> &markDelay, double seconds)
{
    if (markDelay)
        return markDelay(seconds);
    const double safe = std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 86400.0) : 0;
    return int((safe + 0.2) * 1000);
}

const QString playFailure = QStringLiteral("Die Hörprobe ließ sich nicht abspielen.");

} // namespace

VoicePreview::VoicePreview(QObject *parent) : QObject(parent) {}

void VoicePreview::setMarkDelay(std::function<int(double)> delay) { m_markDelay = std::move(delay); }

void VoicePreview::reset()
{
    stopPlayer();
    m_busy.reset();
    m_playing.reset();
    m_error.reset();
    emit changed();
}

void VoicePreview::stopPlayer()
{
    if (m_player) {
        m_player->stop();
        // Released and deleted later rather than at once, since this can run inside the player's
        // own failed signal; m_player is then empty, so pending checks for the old player find a
        // mismatch.
        m_player.release()->deleteLater();
    }
}

Job VoicePreview::sampleJob(const Voice &voice, const QString &language, qint64 number)
{
    const Role role = Roles::defaultRole(Occasion::speech);
    Job job;
    job.number = number;
    // The sample text in the requested language, else in English, else empty.
    job.prompt = voiceSampleText(voice.name, language).value_or(voiceSampleText(voice.name, QStringLiteral("en")).value_or(QString()));
    job.client = QStringLiteral("Hörprobe");
    job.kind = Job::Kind::speech;
    job.language = language;
    job.voice = voice.name;
    job.speed = 1.0;
    job.format = QStringLiteral("wav");
    job.role = role.name;
    job.model = role.model;
    job.engine = AudioOrders::jobEngine(std::nullopt, role.model, role);
    return job;
}

void VoicePreview::play(const Voice &voice, const QString &language, JobActions *store)
{
    // A second press on the playing voice stops it.
    if (m_playing == voice.name) {
        stopPlayer();
        m_playing.reset();
        emit changed();
        return;
    }
    if (m_busy == voice.name)
        return;  // its sample is being made; a second job would only repeat it
    stopPlayer();
    m_playing.reset();
    m_error.reset();
    if (const std::optional<QString> file = VoiceSamples::sampleFile(voice.name, language)) {
        playFile(*file, voice.name);
        return;
    }
    // Without a store, or with a full queue, the sample cannot be made and the error is shown
    // instead.
    if (!store || store->queuedCount() >= JobSource::maxQueued) {
        m_error = QStringLiteral("Die Warteschlange ist voll.");
        emit changed();
        return;
    }
    const QUuid id = store->enqueue(sampleJob(voice, language, store->nextNumber()), VersionOrigin{});
    m_busy = voice.name;
    emit changed();
    // Not awaited: play returns while the job runs, and the busy mark shows the wait.
    makeAndPlay(store, id, voice.name);
}

QCoro::Task<void> VoicePreview::makeAndPlay(QPointer<JobActions> store, QUuid id, QString name)
{
    // The parameters are taken by value so they outlive the suspension; self tells whether this
    // object was destroyed while waiting.
    const QPointer<VoicePreview> self(this);
    const std::optional<Job> ended = co_await store->result(id);
    if (!self)
        co_return;
    m_busy.reset();
    if (ended && ended->state.kind == Job::State::Case::failed)
        m_error = ended->state.message;
    emit changed();
    // Played only when the job finished with a file; a missing result just clears the busy mark.
    if (ended && ended->state.kind == Job::State::Case::finished && ended->fileURL)
        playFile(ended->fileURL->toLocalFile(), name);
}

void VoicePreview::playFile(const QString &path, const QString &name)
{
    stopPlayer();
    std::unique_ptr<AudioPlayback> player = AudioPlayback::create();
    if (!player->load(path)) {
        m_playing.reset();
        m_error = playFailure;
        emit changed();
        return;
    }
    AudioPlayback *raw = player.get();
    connect(raw, &AudioPlayback::durationChanged, this, [this, raw](double seconds) {
        // The check is armed once the duration is known, and only for the current player; the
        // timer uses raw as context, so it is dropped if that player is deleted first.
        if (m_player.get() == raw)
            QTimer::singleShot(delayFor(m_markDelay, seconds), raw, [this, raw, seconds] { checkMark(raw, seconds); });
    });
    connect(raw, &AudioPlayback::failed, this, [this, raw] {
        if (m_player.get() != raw)
            return;
        stopPlayer();
        m_playing.reset();
        m_error = playFailure;
        emit changed();
    });
    raw->play();
    m_player = std::move(player);
    m_playing = name;
    emit changed();
}

void VoicePreview::checkMark(AudioPlayback *player, double seconds)
{
    if (m_player.get() != player)
        return;  // stopped or replaced: a newer sample keeps its mark
    if (player->isPlaying()) {
        // Started late: look again shortly, so the mark never outlives the sound.
        QTimer::singleShot(delayFor(m_markDelay, 0), player, [this, player, seconds] { checkMark(player, seconds); });
        return;
    }
    // The sound has ended, so the mark is cleared.
    m_playing.reset();
    emit changed();
}
