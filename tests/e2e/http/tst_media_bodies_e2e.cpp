// Large media bodies against the built binary: multipart forms and Base64
// media of tens of MiB are split and decoded off the main thread on every
// media route, also for a ticket before and after its 202, so /health
// answers at once all the while.
#include "HealthPoller.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QThread>
#include <QtTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_media_bodies_e2e {

namespace {

constexpr qint64 MiB = 1024 * 1024;

enum class Body { dashes, parts, audio, image, speech, music };

// 60 MiB of Base64 that turns out not to be Base64 at its very end.
QByteArray brokenBase64()
{
    return QByteArray(60 * MiB, 'A') + "!!!!";
}

QByteArray bodyOf(Body kind)
{
    switch (kind) {
    case Body::dashes:  // under an empty boundary, every "--" is a delimiter
        return QByteArray(63 * MiB, '-');
    case Body::parts: {  // about a million empty parts
        QByteArray body;
        body.reserve(24 * MiB + 16);
        while (body.size() < 24 * MiB)
            body += "--x\r\n\r\n\r\n";
        return body + "--x--\r\n";
    }
    case Body::audio: return "{\"audio\":\"" + brokenBase64() + "\"}";
    case Body::image: return "{\"prompt\":\"p\",\"reference_images\":[\"" + brokenBase64() + "\"]}";
    case Body::speech: return "{\"input\":\"" + QByteArray(60 * MiB, 'x') + "\"}";
    case Body::music: return "{\"prompt\":\"" + QByteArray(60 * MiB, 'x') + "\",\"duration\":0}";
    }
    return {};
}

}  // namespace


class TestMediaBodiesE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TessroProcess> tessro;
    quint16 port = 0;

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        port = freePort();
        env->seedSettings({{"server.port", port}, {"server.allowWithoutKey", true}, {"ui.openWindowAtLaunch", false}});
        tessro = std::make_unique<TessroProcess>(*env);
        QVERIFY2(tessro->start(port), tessro->output().constData());
    }
    void cleanupTestCase()
    {
        if (tessro)
            QVERIFY(tessro->terminate());
    }

    void healthAnswersWhileALargeBodyIsPrepared_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<Body>("body");
        const QByteArray form = "multipart/form-data; boundary=";
        const QByteArray jsonType = "application/json";
        for (const bool ticket : {false, true}) {
            const QByteArray prefer = ticket ? " (ticket)" : "";
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(QByteArray(name + prefer).constData()); };
            row("transcription: 63 MiB of dashes") << QByteArray("/v1/audio/transcriptions") << form << Body::dashes;
            row("transcription: a million parts") << QByteArray("/v1/audio/transcriptions") << form + "x" << Body::parts;
            row("transcription: Base64") << QByteArray("/speech/recognize") << jsonType << Body::audio;
            row("image: 63 MiB of dashes") << QByteArray("/image/generate") << form << Body::dashes;
            row("image: Base64 reference") << QByteArray("/v1/images/generations") << jsonType << Body::image;
            row("speech: a long text") << QByteArray("/v1/audio/speech") << jsonType << Body::speech;
            row("music: a long prompt") << QByteArray("/music/generate") << jsonType << Body::music;
        }
    }

    // Every body here is refused with 400 once it has been read through.
    void healthAnswersWhileALargeBodyIsPrepared()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, contentType);
        QFETCH(Body, body);
        const bool ticket = QByteArray(QTest::currentDataTag()).endsWith("(ticket)");
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", contentType}};
        if (ticket)
            headers.append(qMakePair(QByteArray("Prefer"), QByteArray("respond-async")));
        const QByteArray sent = bodyOf(body);

        HealthPoller health(port);
        HttpExchange answer = httpRequest(port, "POST", path, sent, headers, 60000);
        if (ticket) {
            QCOMPARE(answer.status, 202);
            // The body is read after the 202: until the ticket has ended.
            const QByteArray location = answer.header("Location");
            for (int i = 0; i < 1200; ++i) {
                answer = httpRequest(port, "GET", location + "/result", {}, {}, 10000);
                if (answer.status != 202)
                    break;
                QThread::msleep(50);
            }
        }
        health.stop();
        QVERIFY2(answer.status == 400, qPrintable(QStringLiteral("%1 %2").arg(answer.status).arg(QString::fromUtf8(answer.body.left(300)))));
        // Answered while the body was prepared; how fast is the bench's (bench/media).
        QVERIFY2(health.answered() >= 1, qPrintable(QStringLiteral("the slowest after %1 ms").arg(health.slowest())));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestMediaBodiesE2E)
} // namespace tst_media_bodies_e2e
#include "tst_media_bodies_e2e.moc"
