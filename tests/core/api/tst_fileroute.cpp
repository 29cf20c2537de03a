// Path safety of the file download route.
#include "core/api/FileRoute.h"
#include "core/net/StreamWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_fileroute {

// Keeps what a streamed answer sends, with the turns of the event loop seen
// so far when each piece came.
class CapturingWriter : public StreamWriter {
public:
    // Passes a null argument to the StreamWriter base; because transmit is overridden, nothing is
    // sent anywhere.
    CapturingWriter() : StreamWriter(nullptr) {}
    QByteArray bytes;
    QList<int> turnsAt;
    // Raised by the zero-interval timer in largeFileLetsTheLoopRunBetweenSlices each time the
    // event loop turns.
    int turns = 0;

protected:
    // Appends each piece, records the turn count at that moment and finishes at once with true, so
    // the writer never holds the stream back.
    QCoro::Task<bool> transmit(QByteArray piece) override
    {
        bytes += piece;
        turnsAt << turns;
        co_return true;
    }
};

// Builds a temporary tree with an Images and an Audio folder, a file outside both and three links,
// then calls FileRoute::serve with the path rest and both folder roots.
class TestFileRoute : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_images, m_audio;

    // Makes the parent folders first. A failed QVERIFY returns only from this helper and records
    // the failure.
    void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_images = m_dir.filePath(QStringLiteral("Images"));
        m_audio = m_dir.filePath(QStringLiteral("Audio"));
        write(m_images + QStringLiteral("/image-generate/x.PNG"), "PNG1");
        write(m_images + QStringLiteral("/2026-12-12 Auftrag 0001/Version 1.png"), "PNG2");
        write(m_images + QStringLiteral("/a/b/c/d.png"), "PNG4");
        write(m_images + QStringLiteral("/a/b/c/d/e.png"), "PNG5");
        write(m_images + QStringLiteral("/a+b.png"), "PLUS");
        write(m_images + QStringLiteral("/in-audio.mp3"), "MP3X");
        write(m_audio + QStringLiteral("/song.mp3"), "MP3");
        write(m_audio + QStringLiteral("/bild.png"), "PNGA");
        write(m_dir.filePath(QStringLiteral("secret.png")), "SECRET");
        // Links: one pointing out of the folder, one folder link out, one staying inside.
        QFile::link(m_dir.filePath(QStringLiteral("secret.png")), m_images + QStringLiteral("/out.png"));
        QFile::link(m_dir.path(), m_images + QStringLiteral("/up"));
        QFile::link(m_images + QStringLiteral("/a/b/c/d.png"), m_images + QStringLiteral("/inside.png"));
        // A folder whose name looks like a png, so a name that passes the pattern must still
        // resolve to a regular file.
        QDir().mkpath(m_images + QStringLiteral("/folder.png"));
    }

    // A large file leaves the disk in slices read off the main thread: even a
    // peer that takes every byte at once lets the event loop run between
    // them, and what arrives is the file.
    void largeFileLetsTheLoopRunBetweenSlices()
    {
        QByteArray content;
        // Number text is added until it exceeds 3 MiB plus 7 bytes, so the final slice is a
        // partial one and the content is not uniform.
        for (int i = 0; content.size() < 3 * 1024 * 1024 + 7; ++i)
            content += QByteArray::number(i) + ' ';
        write(m_images + QStringLiteral("/gross.png"), content);
        const HttpResponse answer = FileRoute::serve(QStringLiteral("gross.png"), m_images, m_audio);
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.stream);
        QCOMPARE(answer.streamLength, content.size());

        auto writer = std::make_shared<CapturingWriter>();
        QTimer loop;
        connect(&loop, &QTimer::timeout, this, [&] { ++writer->turns; });
        // A zero-interval timer fires on each pass of the event loop, counting turns while waitFor
        // runs the stream.
        loop.start(0);
        QCoro::waitFor(answer.stream(writer));
        QCOMPARE(writer->bytes, content);
        // More than four pieces, and a later piece seeing more turns than the first, show that the
        // slices arrived across different loop turns.
        QVERIFY(writer->turnsAt.size() > 4);
        QVERIFY2(writer->turnsAt.last() > writer->turnsAt.first(), qPrintable(QString::number(writer->turnsAt.last())));
    }

    // 400 is for names that fail the pattern: an empty name, more than four parts, other
    // extensions, hidden names, dot parts, empty parts, reserved characters and bad escapes. 404
    // is for valid names that are not a regular file in their extension's folder, or whose link
    // leads outside it.
    void serve_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");  // expected body for 200
        const QByteArray invalid;
        QTest::newRow("empty") << "" << 400 << invalid;
        QTest::newRow("upper-case extension") << "image-generate/x.PNG" << 200 << QByteArray("PNG1");
        QTest::newRow("encoded spaces") << "2026-12-12%20Auftrag%200001/Version%201.png" << 200 << QByteArray("PNG2");
        // Decoding comes before splitting, so %2F acts as a separator and reaches x.PNG.
        QTest::newRow("encoded slash is a separator") << "image-generate%2Fx.PNG" << 200 << QByteArray("PNG1");
        QTest::newRow("four parts") << "a/b/c/d.png" << 200 << QByteArray("PNG4");
        QTest::newRow("five parts") << "a/b/c/d/e.png" << 400 << invalid;
        QTest::newRow("audio") << "song.mp3" << 200 << QByteArray("MP3");
        QTest::newRow("mp4") << "a.mp4" << 400 << invalid;
        QTest::newRow("no extension") << "a" << 400 << invalid;
        QTest::newRow("hidden") << ".hidden.png" << 400 << invalid;
        QTest::newRow("dot dot") << "a/../b.png" << 400 << invalid;
        QTest::newRow("encoded dot dot") << "%2E%2E/secret.png" << 400 << invalid;
        QTest::newRow("dot part") << "./d.png" << 400 << invalid;
        QTest::newRow("double slash") << "a//b.png" << 400 << invalid;
        QTest::newRow("leading slash") << "/etc/x.png" << 400 << invalid;
        QTest::newRow("trailing slash") << "a/b.png/" << 400 << invalid;
        QTest::newRow("backslash") << "a%5C..%5Csecret.png" << 400 << invalid;
        QTest::newRow("nul") << "x%00.png" << 400 << invalid;
        QTest::newRow("plus") << "a+b.png" << 400 << invalid;
        QTest::newRow("ampersand") << "a&b.png" << 400 << invalid;
        // An invalid escape is left undecoded, and the remaining % then fails the name pattern.
        QTest::newRow("bad encoding kept as is") << "a%zz.png" << 400 << invalid;
        // Each extension is looked up only in its own folder: png in Images, mp3 in Audio.
        QTest::newRow("png from audio folder") << "bild.png" << 404 << invalid;
        QTest::newRow("mp3 from image folder") << "in-audio.mp3" << 404 << invalid;
        QTest::newRow("missing") << "nichts.png" << 404 << invalid;
        QTest::newRow("folder") << "folder.png" << 404 << invalid;
        QTest::newRow("link out of the folder") << "out.png" << 404 << invalid;
        QTest::newRow("folder link out") << "up/secret.png" << 404 << invalid;
        QTest::newRow("link inside the folder") << "inside.png" << 200 << QByteArray("PNG4");
    }
    void serve()
    {
        QFETCH(QString, rest);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const HttpResponse answer = FileRoute::serve(rest, m_images, m_audio);
        QCOMPARE(answer.status, status);
        if (status == 200) {
            QCOMPARE(answer.body, body);
            // The content type follows the extension, so mp3 gives audio/mpeg and every other
            // accepted name gives image/png.
            QCOMPARE(answer.contentType, rest.endsWith(QLatin1String("mp3")) ? QStringLiteral("audio/mpeg") : QStringLiteral("image/png"));
        } else {
            const QByteArray message = status == 400 ? "Ungueltiger Dateiname." : "Datei nicht gefunden.";
            // Both errors share the same JSON shape and differ only in the message.
            QCOMPARE(answer.body, QByteArray(R"({"error":{"message":")" + message + R"(","type":"tessro_error"}})"));
        }
    }
};

TESSRO_TEST_GUILESS_MAIN(TestFileRoute)
} // namespace tst_fileroute
#include "tst_fileroute.moc"
