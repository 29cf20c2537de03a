/*
 * Checks how waveform bars are read from WAV files and how per-voice sample files are named, found
 * and removed. For the levels, a WAV is written into the object's temporary folder and read back
 * by readWaveformLevels (synchronous) or cachedWaveformLevels (a coroutine). Each bar takes the
 * peak of the first channel over its slice, and the bars are scaled so the loudest is 1.
 * decodeCount shows whether the cache decoded the file again. The VoiceSamples tests point the
 * voices folder into the temporary folder and set it back to the default at the end.
 */
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestWav.h"
#include "core/config/SpeechLanguages.h"
#include "core/engines/audio/VoiceSamples.h"
#include "core/engines/audio/WaveformLevels.h"

#include <QCoroTask>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>
#include "TestPrograms.h"

namespace tst_audiofiles {

namespace {

// Blocks on the coroutine with QCoro::waitFor, so the cached path can be compared just like the
// synchronous reader.
QList<float> awaitLevels(const QString &path, int count)
{
    return QCoro::waitFor(WaveformLevels::cachedWaveformLevels(path, count));
}

}  // namespace

class TestAudioFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }

    void levels_data();
    void levels();
    void firstChannelOnlyAndShortHeaders();
    void unreadableFilesGiveNoLevels();
    void cacheDecodesOncePerFileVersion();

    void folderNames_data();
    void folderNames();
    void sampleLookup();
    void forgettingKeepsUserFilesAndLinks();

private:
    // Writes the samples as a WAV in the shared temporary folder and returns its path. A failed
    // write stops the run with qFatal, so a later comparison never fails for an unrelated reason.
    QString wav(const QString &name, const std::vector<float> &samples, int channels = 1)
    {
        const QString path = m_dir.filePath(name);
        if (!writeTestWav(path, samples, channels))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Created once with the test object, not per test function, so files written by one test are
    // still there for the next; init only checks that it exists.
    QTemporaryDir m_dir;
    TestEnv m_env;
};

void TestAudioFiles::levels_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("width");
    // With 1000 frames and 120 bars the integer width is 1000 / 120 = 8, and 120 × 8 = 960, so
    // frames 960–999 belong to no bar. With fewer frames than bars (100), there is one bar per
    // frame.
    QTest::newRow("1000 frames: slices of 8, the last 40 frames not looked at") << 1000 << 120 << 8;
    QTest::newRow("100 frames: one bar per frame") << 100 << 100 << 1;
    QTest::newRow("one frame") << 1 << 1 << 1;
    QTest::newRow("exactly 240: slices of 2") << 240 << 120 << 2;
}

void TestAudioFiles::levels()
{
    QFETCH(int, frames);
    QFETCH(int, bars);
    QFETCH(int, width);
    // Every sample differs, so a bar shows which samples it looked at: the
    // first of its slice and every 8th after it.
    std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = (i % 2 ? -1.0f : 1.0f) * float(i + 1) / float(frames);
    const QList<float> levels = WaveformLevels::readWaveformLevels(wav("ramp.wav", samples), 120);
    QCOMPARE(levels.size(), bars);
    float loudest = 0;
    QList<float> expected;
    for (int bar = 0; bar < bars; ++bar) {
        float value = 0;
        // Mirrors the reader's stepping: start at the slice's first frame and step by 8. With a
        // width of 8 only the first frame of each slice counts.
        for (int i = bar * width; i < std::min(bar * width + width, frames); i += 8)
            value = std::max(value, std::fabs(samples[size_t(i)]));
        expected << value;
        loudest = std::max(loudest, value);
    }
    for (int bar = 0; bar < bars; ++bar)
        QVERIFY2(qFuzzyCompare(levels[bar], expected[bar] / loudest), qPrintable(QString::number(bar)));
    // Magnitudes grow with the index, so the last covered slice is the loudest and must come out
    // as exactly 1.
    QCOMPARE(levels.last(), 1.0f);
}

void TestAudioFiles::firstChannelOnlyAndShortHeaders()
{
    // Silence: bars of 0, nothing divided by zero.
    const QList<float> silent = WaveformLevels::readWaveformLevels(wav("silence.wav", std::vector<float>(480, 0.0f)), 120);
    // All-zero input still gives the full 120 bars, each 0, instead of dividing by a zero peak.
    QCOMPARE(silent.size(), 120);
    for (float value : silent)
        QCOMPARE(value, 0.0f);

    // The loudest slice peaks at −0.5, another at 0.25: 1.0 and 0.5. The
    // second channel (louder) is not looked at.
    std::vector<float> stereo(240 * 2, 0.0f);
    // Interleaved layout: even indices are channel 0. Frame 0 is bar 0, and |−0.5| is the loudest,
    // so bar 0 becomes 1.0.
    stereo[0] = -0.5f;
    stereo[2 * 2 * 10] = 0.25f;  // frame 20: bar 10 of 120 bars of 2 frames
    // Channel 1 is 0.9 everywhere. If it were read, every bar would be near 1 and bar 10 could not
    // be 0.5.
    for (size_t i = 1; i < stereo.size(); i += 2)
        stereo[i] = 0.9f;
    const QList<float> levels = WaveformLevels::readWaveformLevels(wav("stereo.wav", stereo, 2), 120);
    QCOMPARE(levels.size(), 120);
    QCOMPARE(levels[0], 1.0f);
    QCOMPARE(levels[10], 0.5f);
    // Bar 1 covers frames 2 and 3, which are zero on channel 0.
    QCOMPARE(levels[1], 0.0f);

    // A count below 1 counts as 1.
    QCOMPARE(WaveformLevels::readWaveformLevels(m_dir.filePath("stereo.wav"), 0), QList<float>{1.0f});
}

void TestAudioFiles::unreadableFilesGiveNoLevels()
{
    // A text file with a .wav name, a missing path, a WAV with no samples, and the cached path for
    // a missing file all give an empty list, not zeroed bars.
    writeFile(m_dir.filePath("text.wav"), "not audio at all");
    QCOMPARE(WaveformLevels::readWaveformLevels(m_dir.filePath("text.wav"), 120), QList<float>());
    QCOMPARE(WaveformLevels::readWaveformLevels(m_dir.filePath("missing.wav"), 120), QList<float>());
    QCOMPARE(WaveformLevels::readWaveformLevels(wav("empty.wav", {}), 120), QList<float>());
    QCOMPARE(awaitLevels(m_dir.filePath("missing.wav"), 120), QList<float>());
}

void TestAudioFiles::cacheDecodesOncePerFileVersion()
{
    const QString path = wav("cached.wav", std::vector<float>(100, 0.5f));
    // decodeCount is a running total, so only the difference from `before` is checked.
    const int before = WaveformLevels::decodeCount();
    // 100 frames with 120 bars asked for gives 100 bars, one per frame.
    QCOMPARE(awaitLevels(path, 120).size(), 100);
    // Asked again with another count: from the cache, unchanged.
    QCOMPARE(awaitLevels(path, 10).size(), 100);
    // The second call asked for 10 bars but still got 100, and only one decode happened, so the
    // cached entry is reused whatever the count.
    QCOMPARE(WaveformLevels::decodeCount(), before + 1);

    // A new result written under the old name (a replaced version) is read anew.
    QFile::remove(path);
    wav("cached.wav", std::vector<float>(50, 0.5f));
    // Moves the modification time 5 seconds ahead, so the replaced file's time differs from the
    // first write's even when both land within the same clock tick.
    QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    QCOMPARE(awaitLevels(path, 120).size(), 50);
    // The replaced file is decoded exactly once more, and its 50 frames give 50 bars.
    QCOMPARE(WaveformLevels::decodeCount(), before + 2);
}

void TestAudioFiles::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    // Per the rows: letters, digits, '_' and '-' stay; blanks, 'ü', dots and slashes go. A result
    // left empty becomes "default", and the name is cut to 40 characters.
    QTest::newRow("kept") << "anna_2-b" << "anna_2-b";
    QTest::newRow("blanks and umlauts dropped") << "Jürgen Alt" << "JrgenAlt";
    QTest::newRow("path characters dropped") << "../x/.." << "x";
    QTest::newRow("dots only") << "..." << "default";
    QTest::newRow("empty") << "" << "default";
    QTest::newRow("first 40") << QString(50, QLatin1Char('a')) << QString(40, QLatin1Char('a'));
}

void TestAudioFiles::folderNames()
{
    QFETCH(QString, name);
    QTEST(VoiceSamples::folderName(name), "folder");
}

void TestAudioFiles::sampleLookup()
{
    VoiceSamples::setVoicesFolder(m_dir.filePath("Voices"));
    const QString anna = VoiceSamples::folder("anna");
    writeFile(anna + "/de.wav", "x");
    QCOMPARE(VoiceSamples::sampleFile("anna", "de"), std::optional<QString>(anna + "/de.wav"));
    // No en.wav exists, so the lookup gives nullopt, not a path to a missing file.
    QCOMPARE(VoiceSamples::sampleFile("anna", "en"), std::nullopt);
    // A language outside the table is looked up too, so its sample is made only once.
    QVERIFY(std::none_of(speechLanguages().begin(), speechLanguages().end(),
                         [](const auto &row) { return row.code == QStringLiteral("qz"); }));
    // "qz" is checked above to be absent from speechLanguages(), yet its file is still found.
    writeFile(anna + "/qz.wav", "x");
    QCOMPARE(VoiceSamples::sampleFile("anna", "qz"), std::optional<QString>(anna + "/qz.wav"));
    // Only plain codes are: "../x" never leaves the folder.
    writeFile(m_dir.filePath("Voices/x.wav"), "x");
    // Voices/x.wav exists one level up, but "../x" is refused. "DE" is refused too, even though
    // de.wav exists.
    QCOMPARE(VoiceSamples::sampleFile("anna", "../x"), std::nullopt);
    QCOMPARE(VoiceSamples::sampleFile("anna", "DE"), std::nullopt);
    // An own recording is the sample of every language.
    writeFile(anna + "/reference.wav", "x");
    // Once reference.wav exists, a language with no file of its own (fr) and the code refused
    // before ("../x") both get it.
    QCOMPARE(VoiceSamples::sampleFile("anna", "fr"), std::optional<QString>(anna + "/reference.wav"));
    QCOMPARE(VoiceSamples::sampleFile("anna", "../x"), std::optional<QString>(anna + "/reference.wav"));
    VoiceSamples::setVoicesFolder({});
    // An empty folder falls back to Voices under the test environment's data folder.
    QCOMPARE(VoiceSamples::voicesFolder(), m_env.dataFolder() + "/Voices");
}

void TestAudioFiles::forgettingKeepsUserFilesAndLinks()
{
    // Each voice gets user files whose names resemble samples, two plain samples (de, en), a link
    // fr.wav pointing outside, and a directory it.wav. There is also a voice folder that is itself
    // a link.
    const QString root = m_dir.filePath("Forget");
    VoiceSamples::setVoicesFolder(root);
    const QString outside = m_dir.filePath("outside");
    writeFile(outside + "/de.wav", "keep");
    const QStringList kept{"reference.wav", "reference.txt", "notes.txt", "DE.wav", "deu.wav", "my.wav.bak"};
    for (const QString &voice : {QString("anna"), QString("otto")}) {
        for (const QString &name : kept)
            writeFile(root + "/" + voice + "/" + name, "user");
        writeFile(root + "/" + voice + "/de.wav", "sample");
        writeFile(root + "/" + voice + "/en.wav", "sample");
        // A link named like a sample, pointing at a file elsewhere.
        QVERIFY(QFile::link(outside + "/de.wav", root + "/" + voice + "/fr.wav"));
        // A folder named like a sample.
        QVERIFY(QDir().mkpath(root + "/" + voice + "/it.wav"));
    }
    // A voice folder that is a link to a folder elsewhere is not entered.
    QVERIFY(QFile::link(outside, root + "/linked"));

    // Only anna's de.wav and en.wav may go; the link and the directory named like samples stay.
    VoiceSamples::forgetSamples("anna");
    auto names = [&](const QString &voice) {
        // QDir::System is included so link entries are listed as well.
        return QDir(root + "/" + voice).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    };
    QStringList expected = kept;
    expected << "fr.wav" << "it.wav";
    expected.sort();
    QCOMPARE(names("anna"), expected);
    // otto still has its de.wav and en.wav, which are the two extra entries.
    QCOMPARE(names("otto").size(), expected.size() + 2);  // another voice keeps its samples

    VoiceSamples::forgetAllSamples();
    QCOMPARE(names("otto"), expected);
    // The file behind the fr.wav links keeps its content, so removal left the link target alone.
    QCOMPARE(readFile(outside + "/de.wav"), QByteArray("keep"));
    VoiceSamples::forgetSamples("linked");
    // The linked voice folder is not entered, so the file it leads to survives.
    QVERIFY(QFileInfo::exists(outside + "/de.wav"));
    VoiceSamples::setVoicesFolder({});
}

TESSRO_TEST_GUILESS_MAIN(TestAudioFiles)
} // namespace tst_audiofiles
#include "tst_audiofiles.moc"
