// The official OpenAI package of the npm registry against the real binary:
// images.generate and audio.speech.create on a remote service and on the local
// FLUX program and audio service, audio.transcriptions.create with a file made
// by toFile. Installs the package itself; skips when the registry cannot be
// reached.
#include "MediaE2E.h"
#include "NodeClient.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include "TestPrograms.h"

namespace tst_media_openai_e2e {

using namespace MediaE2E;

namespace {

QString nodeFolder() { return qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/tests/e2e/media/node"); }

}  // namespace

class TestMediaOpenAIClient : public QObject {
    Q_OBJECT
private slots:
    void officialClientMakesPicturesSpeechAndTranscripts()
    {
        const NodeClient::Ready ready = NodeClient::prepare(nodeFolder(), QStringLiteral("openai"));
        if (ready.skip)
            QSKIP(qPrintable(*ready.skip));

        Setup setup;
        const QByteArray picture = png(Qt::red);
        setup.cloud.setAnswer("POST", "/v1/images/generations",
                              FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", picture.toBase64().toStdString()}}})}}));
        setup.cloud.setAnswer("POST", "/v1/chat/completions",
                              FakeEngineServer::Answer::json(
                                  {{"choices", json::array({{{"message", {{"audio", {{"data", pcm(1.25).toBase64().toStdString()}}}}}}})}}));
        QVERIFY2(setup.start(), setup.tessro->output().constData());

        const QByteArray wav = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(20, '\x02') + "\r\n";
        QProcess client;
        client.setWorkingDirectory(nodeFolder());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TESSRO_PORT"), QString::number(setup.port));
        environment.insert(QStringLiteral("TESSRO_KEY"), QString::fromLatin1(clientKey));
        environment.insert(QStringLiteral("TESSRO_WAV"), QString::fromLatin1(wav.toBase64()));
        client.setProcessEnvironment(environment);
        client.start(ready.node, {QStringLiteral("client.mjs")});
        QCOMPARE(NodeClient::runServing(client, 60000), 0);
        const QByteArray output = client.readAllStandardOutput().trimmed();
        const json seen = json::parse(output.toStdString(), nullptr, false);
        QVERIFY2(seen.is_object(), (output + client.readAllStandardError()).constData());

        // The picture as the order keeps it (written again as PNG from the service's bytes).
        const QByteArray delivered = QByteArray::fromBase64(QByteArray::fromStdString(seen["image"].get<std::string>()));
        QVERIFY(delivered.startsWith("\x89PNG"));
        QCOMPARE(QString::fromStdString(seen["revised"].get<std::string>()), QStringLiteral("Ein Fuchs im Schnee"));
        QCOMPARE(QString::fromStdString(setup.cloud.requestsTo("/v1/images/generations").first().json()["size"].get<std::string>()),
                 QStringLiteral("512x512"));

        QCOMPARE(QString::fromStdString(seen["soundHead"].get<std::string>()), QStringLiteral("RIFF"));
        QCOMPARE(QString::fromStdString(seen["soundSeconds"].get<std::string>()), QStringLiteral("1.25"));

        QCOMPARE(QString::fromStdString(seen["transcript"].get<std::string>()), QStringLiteral("Hallo Welt"));
        const json heard = setup.audioRequests(QStringLiteral("/transcribe")).last();
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(heard["file_bytes"].get<std::string>())), wav);
        QVERIFY(QString::fromStdString(heard["file_name"].get<std::string>()).endsWith(QStringLiteral("-notiz.wav")));
        QCOMPARE(QString::fromStdString(heard["body"]["language"].get<std::string>()), QStringLiteral("de"));

        // The local programs: the picture the FLUX program wrote, at the size asked for; the audio
        // service's WAV with the OpenAI voice resolved to a voice of this computer.
        const json drawn = setup.fakes.requests(QStringLiteral("flux"), QStringLiteral("/generate")).last()["body"];
        QCOMPARE(drawn["width"].get<int>(), 512);
        QCOMPARE(drawn["height"].get<int>(), 512);
        QFile written(resultPath(QString::fromStdString(drawn["output"].get<std::string>())));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(seen["localImage"].get<std::string>())), written.readAll());
        QCOMPARE(seen["localSeed"].get<std::uint64_t>(), drawn["seed"].get<std::uint64_t>());
        QCOMPARE(QString::fromStdString(seen["localSoundHead"].get<std::string>()), QStringLiteral("RIFF"));
        QCOMPARE(QString::fromStdString(seen["localSoundSeconds"].get<std::string>()), QStringLiteral("2.50"));
        const json spoken = setup.audioRequests(QStringLiteral("/speech")).last()["body"];
        QCOMPARE(QString::fromStdString(spoken["voice"].get<std::string>()), QStringLiteral("anna"));
        QCOMPARE(QString::fromStdString(spoken["format"].get<std::string>()), QStringLiteral("wav"));
    }
};

TESSRO_TEST_MAIN(TestMediaOpenAIClient)
} // namespace tst_media_openai_e2e
#include "tst_media_openai_e2e.moc"
