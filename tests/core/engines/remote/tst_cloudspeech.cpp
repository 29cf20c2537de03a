// The remote speech client and the audio conversion with Debian's ffmpeg.
#include "RemoteFixture.h"

#include "core/engines/music/MusicEngines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>
#include "TestPrograms.h"

namespace tst_cloudspeech {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;

namespace {

// Drives CloudImages::speak and CloudImages::writeAudio against a fake chat-completions service
// and, where it is installed, the real ffmpeg. Each test builds a RemoteFixture and sets one
// canned answer on the chat path. It then calls speak through the helper below and inspects the
// request body, the returned seconds or error text, and the bytes written at the target. The
// conversion tests pass MusicEngines::convertAudio as the converter, and several replace the
// ffmpeg program. The leftovers helper checks that no temporary files stay behind after a write.
const QByteArray chatPath = "/v1/chat/completions";

// Builds a 200 answer whose first choice carries the sound, base64-encoded, under
// message.audio.data. With asList an empty "audios" array goes in first, and ordered_json keeps
// that order, so the reader must skip the empty list and still find "audio".
Answer soundAnswer(const QByteArray &sound, bool asList = false)
{
    json message = {{"role", "assistant"}};
    const json entry = {{"data", sound.toBase64().toStdString()}};
    if (asList) {
        message["audios"] = json::array();
        message["audio"] = entry;
    } else {
        message["audio"] = entry;
    }
    return Answer::json({{"choices", json::array({{{"message", message}}})}});
}

// Returns an empty array when the file cannot be opened, so a missing target shows up as a size or
// emptiness mismatch in the comparisons.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads an unsigned 32-bit little-endian field at a byte offset; the caller must keep offset + 4
// within the array.
quint32 le32(const QByteArray &bytes, int offset) { return qFromLittleEndian<quint32>(bytes.constData() + offset); }

// Sends the fixed role "tts" and text "Hallo" to the fixture's engine and writes to target with
// MusicEngines::convertAudio as converter; the value is the audio length in seconds.
Outcome<double> speak(RemoteFixture &f, const QString &target, std::optional<QString> voice = std::nullopt)
{
    return await(CloudImages::speak(f.engine(), QStringLiteral("tts"), QStringLiteral("Hallo"), std::move(voice),
                                    QUrl::fromLocalFile(target), &MusicEngines::convertAudio));
}

// Lists files matching the two temporary-name patterns "*.tts-*" and "*.part-*", hidden ones
// included, so a non-empty result means a write left files behind.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.tts-*"), QStringLiteral("*.part-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestCloudSpeech : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function, so an ffmpeg override set by one test never
    // reaches the next.
    void cleanup() { MusicEngines::setFFmpegProgramForTesting(std::nullopt); }

    void requestAndVoices_data()
    {
        QTest::addColumn<std::optional<QString>>("voice");
        QTest::addColumn<std::optional<QString>>("sent");
        // A known voice is sent with its canonical capitalisation, so "zephyr" becomes "Zephyr";
        // an unknown voice or none means the request carries no "audio" object at all.
        QTest::newRow("known, lower case") << std::optional<QString>(QStringLiteral("zephyr"))
                                           << std::optional<QString>(QStringLiteral("Zephyr"));
        QTest::newRow("unknown") << std::optional<QString>(QStringLiteral("anna")) << std::optional<QString>();
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>();
    }
    void requestAndVoices()
    {
        QFETCH(std::optional<QString>, voice);
        QFETCH(std::optional<QString>, sent);
        RemoteFixture f;
        f.server.setAnswer("POST", chatPath, soundAnswer(QByteArray(4800, '\1')));
        const auto out = speak(f, f.env.root() + QStringLiteral("/a.wav"), voice);
        QCOMPARE(out.error, QString());
        const json body = f.server.requestsTo(chatPath).first().json();
        // The first message is the fixed speech instruction as system prompt, the second the text
        // as user message, and modalities asks for audio only.
        QCOMPARE(dumped(body["messages"][0]), dumped(json({{"role", "system"}, {"content", CloudImages::speechInstruction().toStdString()}})));
        QCOMPARE(dumped(body["messages"][1]), dumped(json({{"role", "user"}, {"content", "Hallo"}})));
        QCOMPARE(dumped(body["modalities"]), dumped(json::array({"audio"})));
        QCOMPARE(body.contains("audio"), sent.has_value());
        if (sent)
            QCOMPARE(dumped(body["audio"]["voice"]), dumped(json(sent->toStdString())));
    }

    void voiceRetry_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<int>("requests");
        // Only a refusal naming an unknown voice, after a voice was actually sent, earns a second
        // request without the voice. "anna" is unknown, so nothing was sent to refuse, and any
        // other refusal ends after one request.
        QTest::newRow("voice refused") << "Puck" << QByteArray("unknown voice") << 2;
        QTest::newRow("no voice sent") << "anna" << QByteArray("unknown voice") << 1;
        QTest::newRow("other refusal") << "Puck" << QByteArray("too long") << 1;
    }
    void voiceRetry()
    {
        QFETCH(QString, voice);
        QFETCH(QByteArray, refusal);
        QFETCH(int, requests);
        RemoteFixture f;
        f.server.setAnswer("POST", chatPath, Answer::json({{"error", refusal.toStdString()}}, 400));
        const auto out = speak(f, f.env.root() + QStringLiteral("/a.wav"), voice);
        // Even after the retry, the reported error is the 400 refusal text with its status.
        QCOMPARE(out.error, QStringLiteral("Dienst (400): ") + QString::fromLatin1(refusal));
        const auto sent = f.server.requestsTo(chatPath);
        QCOMPARE(int(sent.size()), requests);
        if (requests == 2)
            QVERIFY(!sent.at(1).json().contains("audio"));
    }

    void pcmBecomesWav()
    {
        RemoteFixture f;
        // 48000 bytes of PCM at 24000 Hz and two bytes per frame make exactly one second, which
        // speak returns as its value.
        const QByteArray pcm(48000, '\2');
        f.server.setAnswer("POST", chatPath, soundAnswer(pcm, true));  // empty "audios", then "audio"
        const QString target = f.env.root() + QStringLiteral("/out/a.wav");
        const auto out = speak(f, target);
        QCOMPARE(out.value, 1.0);
        const QByteArray file = readAll(target);
        // 44 header bytes plus 48000 data bytes; the RIFF size field holds the total minus its
        // first 8 bytes, 48044 - 8 = 48036.
        QCOMPARE(file.size(), 48044);
        QCOMPARE(file.left(4), QByteArray("RIFF"));
        QCOMPARE(le32(file, 4), quint32(48036));
        QCOMPARE(file.mid(8, 8), QByteArray("WAVEfmt "));
        // Offset 24 is the sample rate (24000), 28 the byte rate (48000 = 24000 × 2) and 40 the
        // data length (48000); the samples follow unchanged from byte 44.
        QCOMPARE(le32(file, 24), quint32(24000));
        QCOMPARE(le32(file, 28), quint32(48000));
        QCOMPARE(le32(file, 40), quint32(48000));
        QCOMPARE(file.mid(44), pcm);
        QCOMPARE(CloudImages::wavHeader(48000, 24000), file.left(44));
    }

    void conversions_data()
    {
        QTest::addColumn<QString>("delivered");  // pcm, mp3, wav
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("starts");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("unchanged");
        // seconds is 0.5 for 24000 PCM bytes at 48000 bytes per second, and a delivered mp3 or wav
        // yields 0.0. Rows marked unchanged expect the target to equal the delivered bytes, since
        // the format already matches.
        QTest::newRow("pcm to mp3") << "pcm" << "a.mp3" << QByteArray() << 0.5 << false;
        QTest::newRow("mp3 to mp3") << "mp3" << "a.mp3" << QByteArray() << 0.0 << true;
        QTest::newRow("mp3 to wav") << "mp3" << "a.wav" << QByteArray("RIFF") << 0.0 << false;
        QTest::newRow("wav to wav") << "wav" << "a.wav" << QByteArray("RIFF") << 0.0 << true;
        // A lone 0xFF byte could be taken for the start of an MP3 frame; it must still count as
        // one byte of PCM, 1 / 48000 = 0.5 / 24000 seconds.
        QTest::newRow("one 0xFF byte is pcm") << "ff" << "a.wav" << QByteArray("RIFF") << 0.5 / 24000 << false;
    }
    void conversions()
    {
        QFETCH(QString, delivered);
        QFETCH(QString, target);
        QFETCH(QByteArray, starts);
        QFETCH(double, seconds);
        QFETCH(bool, unchanged);
        // An empty program path means no ffmpeg was found, and every row needs it for a real
        // conversion or to make its source file.
        if (MusicEngines::ffmpegProgram().isEmpty())
            QSKIP("ffmpeg is not installed (scripts/bootstrap installs it)");
        RemoteFixture f;
        const QByteArray pcm(24000, '\0');
        QByteArray sound = pcm;
        if (delivered == QLatin1String("ff"))
            sound = QByteArray(1, '\xFF');
        if (delivered != QLatin1String("pcm") && delivered != QLatin1String("ff")) {
            // Made by ffmpeg from the PCM, so the answer is a real file of that format.
            const QString wav = f.env.root() + QStringLiteral("/src.wav");
            // No converter is given; turning PCM into a wav target succeeds without one.
            const auto made = await(CloudImages::writeAudio(pcm, QUrl::fromLocalFile(wav), {}));
            QCOMPARE(made.error, QString());
            sound = readAll(wav);
            if (delivered == QLatin1String("mp3")) {
                const QString mp3 = f.env.root() + QStringLiteral("/src.mp3");
                QCOMPARE(await(MusicEngines::convertAudio(QUrl::fromLocalFile(wav), QUrl::fromLocalFile(mp3))).error,
                         QString());
                QVERIFY(!QFileInfo::exists(wav));  // the source goes after a conversion
                sound = readAll(mp3);
            }
        }
        const QString folder = f.env.root() + QStringLiteral("/out");
        const auto out = await(CloudImages::writeAudio(sound, QUrl::fromLocalFile(folder + u'/' + target),
                                                       &MusicEngines::convertAudio));
        QCOMPARE(out.error, QString());
        QCOMPARE(*out.value, seconds);
        const QByteArray file = readAll(folder + u'/' + target);
        QVERIFY(!file.isEmpty());
        if (!starts.isEmpty())
            QVERIFY(file.startsWith(starts));
        else
            QVERIFY(file.startsWith("ID3") || quint8(file.at(0)) == 0xFF);
        if (unchanged)
            QCOMPARE(file, sound);
        QVERIFY(leftovers(folder).isEmpty());
    }

    void withoutFFmpeg()
    {
        RemoteFixture f;
        // An empty program path makes ffmpeg count as absent without touching the system
        // installation.
        MusicEngines::setFFmpegProgramForTesting(QString());
        f.server.setAnswer("POST", chatPath, soundAnswer(QByteArray(480, '\1')));
        const QString folder = f.env.root() + QStringLiteral("/out");
        const auto out = speak(f, folder + QStringLiteral("/a.mp3"));
        // The mp3 target needs ffmpeg, so speak fails with the install hint, and the folder must
        // hold nothing afterwards, not even an intermediate wav.
        QCOMPARE(out.error, QStringLiteral("Für mp3 fehlt ffmpeg – als wav anfordern oder ffmpeg über die Paketverwaltung installieren."));
        QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));  // nothing stays
    }

    // ffmpeg that cannot write the rest of the MP3 ends with 0 and says so
    // only in its error output: the cut file never counts, the disk is named,
    // not the service, and nothing is left in the folder.
    void aConverterOnAFullDiskNamesTheDisk()
    {
        RemoteFixture f;
        // The fake converter finds its last argument, the output path, and writes 4096 zero bytes
        // there. It then prints a disk-full trailer error on stderr and exits 0, so failure can be
        // told only from the error output.
        const QString fake = f.env.root() + QStringLiteral("/bin/ffmpeg");
        QDir().mkpath(QFileInfo(fake).path());
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor last; do :; done\nhead -c 4096 /dev/zero > \"$last\"\n"
                     "echo \"[mp3 @ 0x55d0c] Error writing trailer of $last: No space left on device\" >&2\nexit 0\n");
        script.close();
        // Owner-executable permission lets the override be launched as a program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MusicEngines::setFFmpegProgramForTesting(fake);
        f.server.setAnswer("POST", chatPath, soundAnswer(QByteArray(48000, '\1')));
        const QString folder = f.env.dataFolder() + QStringLiteral("/Audio/Sprache");
        // The target lies under the data folder, and the expected error names that folder relative
        // to it, "Audio/Sprache", along with the system's message.
        const auto out = speak(f, folder + QStringLiteral("/.tessro-1-Version 1.mp3"));
        QCOMPARE(out.error,
                 QStringLiteral("Kein freier Speicherplatz auf dem Datenträger: Audio/Sprache (No space left on device)"));
        QVERIFY2(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 qPrintable(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' ')));
    }

    void noSound_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Empty data, data that is not base64, a message without audio and an answer without
        // choices all end in the same no-sound error with status 0.
        QTest::newRow("empty data") << QByteArray(R"({"choices":[{"message":{"audio":{"data":""}}}]})");
        QTest::newRow("not base64") << QByteArray(R"({"choices":[{"message":{"audio":{"data":"a b"}}}]})");
        QTest::newRow("no audio") << QByteArray(R"({"choices":[{"message":{"content":"Hallo"}}]})");
        QTest::newRow("no choices") << QByteArray(R"({})");
    }
    void noSound()
    {
        QFETCH(QByteArray, answer);
        RemoteFixture f;
        f.server.setAnswer("POST", chatPath, Answer::text(200, answer, "application/json"));
        QCOMPARE(speak(f, f.env.root() + QStringLiteral("/a.wav")).error,
                 QStringLiteral("Dienst (0): Der Dienst hat keinen Ton geliefert."));
    }

    void invalidAddress()
    {
        RemoteFixture f;
        Engine engine = f.engine();
        // A file: base URL must be rejected before any request is made, which the empty request
        // list confirms.
        engine.baseURL = QStringLiteral("file:///etc");
        const auto out = await(CloudImages::speak(engine, QString(), QStringLiteral("x"), std::nullopt,
                                                  QUrl::fromLocalFile(f.env.root() + QStringLiteral("/a.wav")), {}));
        QCOMPARE(out.error, QStringLiteral("Dienst (0): Die Adresse der Engine ist ungültig."));
        QVERIFY(f.server.requests().isEmpty());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestCloudSpeech)
} // namespace tst_cloudspeech
#include "tst_cloudspeech.moc"
