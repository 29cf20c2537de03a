/*
 * Writes a mono 16-bit WAV of 36000 samples at 24000 Hz, so 1.5 seconds, and loads it into the
 * real player. The length must come within 0.01 s of that value and be announced by
 * durationChanged, with no failure and without playback starting.
 */
#include "TestWav.h"
#include "core/platform/AudioPlayback.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_audioplayback {

// The media framework's player reads a WAV file's length without playing it.
class TestAudioPlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realPlayerReadsTheLength()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("one-and-a-half.wav");
        QVERIFY(writeTestWav(path, std::vector<float>(36000, 0.1f), 1, 24000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        auto player = AudioPlayback::create();
        QSignalSpy lengths(player.get(), &AudioPlayback::durationChanged);
        QSignalSpy failures(player.get(), &AudioPlayback::failed);
        QVERIFY(player->load(path));
        // Stops waiting on a failure as well as on a length, so a broken backend fails at once and
        // not only after 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0 || !failures.isEmpty(), 10000);
        QVERIFY(failures.isEmpty());
        QVERIFY2(std::abs(player->duration() - 1.5) < 0.01, qPrintable(QString::number(player->duration())));
        QVERIFY(!lengths.isEmpty());
        QVERIFY(!player->isPlaying());
        // A file that does not exist makes load return false.
        QVERIFY(!player->load(dir.filePath("missing.wav")));
    }
};

TESSRO_TEST_MAIN(TestAudioPlayback)
} // namespace tst_audioplayback
#include "tst_audioplayback.moc"
