/*
 * Checks the display texts for play times, tempo factors and voice descriptions through
 * data-driven Qt tests, where each _data slot adds rows that its partner slot reads by column
 * name. Times come out three ways: playTimeText rounds, clockText cuts off the fraction, and
 * lengthText shows seconds below a minute and m:ss min above. NaN, infinite, negative and
 * too-large times all show a dash. VoiceTraits parses a comma-separated English description into
 * known traits, keeps words it does not know in unknown, and returns a canonical description and a
 * German summary.
 */
#include "core/config/AudioTexts.h"
#include "core/config/VoiceTraits.h"

#include <QtTest>
#include <limits>
#include "TestPrograms.h"

namespace tst_audiotexts {

// The slots are only declared here and defined below, each _data slot before its test.
class TestAudioTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timeTexts_data();
    void timeTexts();
    void tempoTexts_data();
    void tempoTexts();
    void traits_data();
    void traits();
};

void TestAudioTexts::timeTexts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("play");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("length");
    QTest::newRow("zero") << 0.0 << "0:00" << "0:00" << "0 s";
    QTest::newRow("59.6") << 59.6 << "1:00" << "0:59" << "59 s";
    // 0.5 rounds half away from zero to 0:01 for play time, while clock and length cut off to 0.
    QTest::newRow("half away from zero") << 0.5 << "0:01" << "0:00" << "0 s";
    QTest::newRow("45") << 45.0 << "0:45" << "0:45" << "45 s";
    QTest::newRow("65.4") << 65.4 << "1:05" << "1:05" << "1:05 min";
    // 125.9 s rounds to 126 s, which is 2:06, but is cut off to 125 s, which is 2:05.
    QTest::newRow("125.9") << 125.9 << "2:06" << "2:05" << "2:05 min";
    // 4500 s is 75 minutes and stays in minutes, with no hour field.
    QTest::newRow("minutes not folded into hours") << 4500.0 << "75:00" << "75:00" << "75:00 min";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "–" << "–" << "–";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "–" << "–" << "–";
    QTest::newRow("negative") << -0.4 << "–" << "–" << "–";
    // 1e300 does not fit a 64-bit count of seconds, so it shows a dash like the other unusable
    // values.
    QTest::newRow("beyond 64 bits") << 1e300 << "–" << "–" << "–";
}

void TestAudioTexts::timeTexts()
{
    QFETCH(double, seconds);
    QFETCH(QString, play);
    QFETCH(QString, clock);
    QFETCH(QString, length);
    QCOMPARE(AudioTexts::playTimeText(seconds), play);
    QCOMPARE(AudioTexts::clockText(seconds), clock);
    QCOMPARE(AudioTexts::lengthText(seconds), length);
}

void TestAudioTexts::tempoTexts_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("text");
    // The factor is shown with two places, a decimal comma and a trailing ×; NaN and negative
    // factors give a dash.
    QTest::newRow("1.0") << 1.0 << "1,00×";
    QTest::newRow("0.85") << 0.85 << "0,85×";
    QTest::newRow("1.25") << 1.25 << "1,25×";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "–";
    QTest::newRow("negative") << -1.0 << "–";
}

void TestAudioTexts::tempoTexts()
{
    QFETCH(double, factor);
    QTEST(tempoText(factor), "text");
}

void TestAudioTexts::traits_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("unknown");
    QTest::newRow("three words") << "female, young adult, moderate pitch" << "female, young adult, moderate pitch"
                                 << "weiblich, Junge Erwachsene, Stimmlage mittel" << QStringList();
    QTest::newRow("case, blanks, empty piece") << " Female ,WHISPER,, british accent\t" << "female, whisper, british accent"
                                               << "weiblich, flüsternd, britischer Akzent" << QStringList();
    // Both words describe the same trait, so the later one replaces the earlier.
    QTest::newRow("later word wins") << "male, female" << "female" << "weiblich" << QStringList();
    // German words are not recognised. With nothing known, the canonical text is empty and the
    // summary reads "ohne Beschreibung".
    QTest::newRow("German words") << "weiblich, jung" << "" << "ohne Beschreibung" << QStringList{"weiblich", "jung"};
    QTest::newRow("empty") << "" << "" << "ohne Beschreibung" << QStringList();
    // Trimming removes blanks, tabs and no-break spaces but not a line break, so "female\n" stays
    // unknown.
    QTest::newRow("line break is not trimmed") << "female\n" << "" << "ohne Beschreibung" << QStringList{"female\n"};
    // The canonical text follows a fixed order: gender, age, pitch, style, accent. The repeated
    // "elderly" appears once.
    QTest::newRow("all traits in order") << "american accent, whisper, very low pitch, elderly, male, elderly"
                                         << "male, elderly, very low pitch, whisper, american accent"
                                         << "männlich, Älter, Stimmlage sehr tief, flüsternd, amerikanischer Akzent"
                                         << QStringList();
    // Unknown words are kept with their repeats, while known ones collapse.
    QTest::newRow("no-break space trimmed, repeats kept") << "\u00a0child\u00a0, foo, foo"
                                                           << "child" << "Kind" << QStringList{"foo", "foo"};
}

void TestAudioTexts::traits()
{
    QFETCH(QString, description);
    const VoiceTraits traits(description);
    QTEST(traits.description(), "canonical");
    QTEST(traits.summary(), "summary");
    QTEST(traits.unknown, "unknown");
    // The canonical form reads back as the same traits without the unknown words.
    VoiceTraits known = traits;
    known.unknown.clear();
    // Parsing the canonical text again must give the same traits, with only the unknown words
    // gone.
    QCOMPARE(VoiceTraits(traits.description()), known);
}

TESSRO_TEST_GUILESS_MAIN(TestAudioTexts)
} // namespace tst_audiotexts
#include "tst_audiotexts.moc"
