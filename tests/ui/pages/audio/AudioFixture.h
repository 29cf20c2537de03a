#pragma once

#include "../orders/OrdersFixture.h"
#include "FakeAudioPlayback.h"
#include "RecordingEngines.h"
#include "TestWav.h"
#include "core/engines/audio/VoiceSamples.h"
#include "core/engines/text/PromptWriter.h"
#include "ui/pages/audio/AudioPlayerModel.h"
#include "ui/pages/audio/AudioTextService.h"
#include "ui/pages/audio/VoicePreview.h"

#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>

// A text model and language recogniser for the audio pages' tests: answers
// (or fails) after a delay, recording what it was asked; `during` runs while
// it waits. Captions it prepares are the description with " (prepared)".
class FakeAudioTextService : public AudioTextService {
public:
    QString answer = QStringLiteral("freundlicher Text");
    bool fails = false;
    int delayMs = 0;
    std::function<void()> during;
    QStringList asked;            // "speech|text|wish", "caption|…", "revise|…"
    QStringList languageTexts;    // texts whose language was asked for
    QString language = QStringLiteral("en");

    static QString failure()
    {
        return PromptWriter::WriterError::server(QStringLiteral("Dienst antwortet nicht")).description();
    }

    QCoro::Task<QString> reviseSpeechText(QString text, QString wish) override
    {
        asked << QStringLiteral("speech|") + text + QLatin1Char('|') + wish;
        co_return co_await respond(answer);
    }
    QCoro::Task<QString> prepareMusicCaption(QString description, QString lyrics, bool enhance) override
    {
        asked << QStringLiteral("caption|") + description + QLatin1Char('|') + lyrics + QLatin1Char('|')
                     + (enhance ? QStringLiteral("enhance") : QStringLiteral("plain"));
        co_return co_await respond(description + QStringLiteral(" (prepared)"));
    }
    QCoro::Task<QString> reviseMusicCaption(QString caption, QString wish, QString lyrics, QStringList earlier) override
    {
        asked << QStringLiteral("revise|") + caption + QLatin1Char('|') + wish + QLatin1Char('|') + lyrics
                     + QLatin1Char('|') + earlier.join(QLatin1Char(';'));
        co_return co_await respond(answer);
    }
    QString languageCode(const QString &text) override
    {
        languageTexts << text;
        return language;
    }

private:
    QCoro::Task<QString> respond(QString text)
    {
        if (during)
            QTimer::singleShot(0, during);
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (fails)
            throw PromptWriter::WriterError::server(QStringLiteral("Dienst antwortet nicht"));
        co_return text;
    }
};

// The orders fixture plus the fake text service to hand the pages, the fake
// player, a temporary Voices folder and a runner that starts a job and leaves
// it running.
struct AudioFixture : OrdersFixture {
    std::shared_ptr<FakeAudioTextService> text = std::make_shared<FakeAudioTextService>();
    // The store's engines: whether the audio service's process runs, what was asked of them.
    std::shared_ptr<RecordingEngines::State> engines;
    QTemporaryDir files;
    VoicePreview preview;  // the Speech page's sample player

    explicit AudioFixture(std::shared_ptr<RecordingEngines::State> state = std::make_shared<RecordingEngines::State>(),
                          JobStore::RemoteClient remote = {})
        : OrdersFixture(QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC), std::make_shared<RecordingEngines>(state),
                        std::move(remote)),
          engines(std::move(state))
    {
        FakeAudioPlayback::install();
        AudioPlayerModel::setTickInterval(0);
        VoiceSamples::setVoicesFolder(files.filePath(QStringLiteral("Voices")));
        preview.setMarkDelay([](double seconds) { return int(seconds * 1000) + 20; });
        store->setLocalJobBody([](QPointer<JobStore>, Job, QUrl) -> QCoro::Task<void> { co_return; });
    }
    // The orders fixture's pieces with the fake text service and the sample player.
    WindowPieces window()
    {
        WindowPieces handed = OrdersFixture::window();
        handed.audioText = text;
        handed.voicePreview = &preview;
        return handed;
    }

    ~AudioFixture()
    {
        preview.reset();
        VoiceSamples::setVoicesFolder({});
        AudioPlayerModel::setTickInterval(100);
        FakeAudioPlayback::uninstall();
    }

    // A WAV of that many seconds (8 kHz) in the fixture's folder.
    QString wav(const QString &name, double seconds = 1.0) const
    {
        const QString path = files.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        writeTestWav(path, std::vector<float>(size_t(seconds * 8000), 0.25f), 1, 8000);
        return path;
    }

    // A finished speech version with a result file.
    Job speech(const QString &prompt, qint64 number = 1, const std::optional<QUuid> &family = std::nullopt)
    {
        Job j = job(prompt, Job::Kind::speech);
        j.version = number;
        j.family = family;
        j.fileURL = QUrl::fromLocalFile(wav(QStringLiteral("speech-%1-%2.wav").arg(number).arg(prompt.size())));
        return j;
    }
    // A finished music version with a result file.
    Job music(const QString &caption, qint64 number = 1, const std::optional<QUuid> &family = std::nullopt)
    {
        Job j = job(caption, Job::Kind::music);
        j.version = number;
        j.family = family;
        j.steps = 30;
        j.requestedSeconds = 60;
        j.seed = 42;
        j.lyrics = QString();
        j.fileURL = QUrl::fromLocalFile(wav(QStringLiteral("music-%1-%2.wav").arg(number).arg(caption.size())));
        return j;
    }
    // Fills the queue to its limit with queued image jobs.
    void fillQueue()
    {
        QList<Job> jobs = store->jobs().toList();
        for (int i = 0; i < JobStore::maxQueued; ++i) {
            Job j = job(QStringLiteral("wartet %1").arg(i));
            j.state = Job::State::queued();
            j.client = QStringLiteral("Andere");
            jobs << j;
        }
        store->setJobs(jobs);
    }
};
