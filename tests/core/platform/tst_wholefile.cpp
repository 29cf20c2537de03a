// Results written whole or not at all, and the verdict on a converter's run:
// a full disk is named as such, never passed off as a finished file.
#include "TestEnv.h"
#include "TestFiles.h"
#include "core/platform/WholeFile.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include "TestPrograms.h"

namespace tst_wholefile {

namespace {

// Every entry of a folder, hidden ones too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A 64 KiB file system of its own at `folder`, holding `before` at `path`
// when given, then filled up; false when this process may not mount one.
bool mountFullDisk(const QString &folder, const QString &path, const QByteArray &before)
{
    QDir().mkpath(folder);
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=64k"),
                 QStringLiteral("tmpfs"), folder});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        return false;
    if (!before.isEmpty())
        writeFile(path, before);
    QFile filler(folder + QStringLiteral("/.voll"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(1024, 'x');
    while (filler.write(block) == block.size()) {
    }
    return true;
}

} // namespace

class TestWholeFile : public QObject {
    Q_OBJECT

private slots:
    // Whatever the disk does, the path holds the new bytes whole or what it
    // held before, and nothing else is left in the folder.
    void writesWholeOrNothing_data()
    {
        QTest::addColumn<QString>("disk");     // "plain", "missing folder", "full"
        QTest::addColumn<QByteArray>("before"); // the file's bytes before (empty: none)
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        const QByteArray large(256 * 1024, 'a');
        QTest::newRow("new file") << "plain" << QByteArray() << large << QString();
        QTest::newRow("over a file") << "plain" << QByteArray("alt") << QByteArray("neu") << QString();
        QTest::newRow("empty bytes") << "plain" << QByteArray() << QByteArray() << QString();
        QTest::newRow("missing folder")
            << "missing folder" << QByteArray() << QByteArray("neu")
            << "Die Datei ließ sich nicht in fehlt schreiben (No such file or directory).";
        QTest::newRow("full disk, new file")
            << "full" << QByteArray() << large
            << "Kein freier Speicherplatz auf dem Datenträger: klein (No space left on device)";
        QTest::newRow("full disk keeps the file before")
            << "full" << QByteArray("alt") << large
            << "Kein freier Speicherplatz auf dem Datenträger: klein (No space left on device)";
    }
    void writesWholeOrNothing()
    {
        QFETCH(QString, disk);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        TestEnv env;
        QString folder = env.root() + (disk == u"plain" ? QStringLiteral("/plain") : disk == u"full" ? QStringLiteral("/klein") : QStringLiteral("/fehlt"));
        const QString path = folder + QStringLiteral("/.tessro-1-Version 1.mp3");
        const auto unmount = qScopeGuard([&] {
            if (disk == u"full")
                QProcess::execute(QStringLiteral("umount"), {folder});
        });
        if (disk == u"full") {
            if (!mountFullDisk(folder, path, before))
                QSKIP("mounting a small file system needs the rights of root");
        } else if (disk == u"plain") {
            QVERIFY(QDir().mkpath(folder));
            if (!before.isEmpty())
                writeFile(path, before);
        }
        const QStringList earlier = entries(folder);

        const std::optional<QString> said = WholeFile::write(path, bytes);

        QCOMPARE(said.value_or(QString()), problem);
        if (problem.isEmpty()) {
            QCOMPARE(readFile(path), bytes);
            QCOMPARE(entries(folder), QStringList{QStringLiteral(".tessro-1-Version 1.mp3")});
        } else {
            QCOMPARE(readFile(path), before);
            QCOMPARE(entries(folder), earlier);
        }
    }

    // A converter's run counts only when it ended with 0, printed nothing
    // (it runs with "-loglevel error") and left a non-empty file; what it
    // printed about a full disk names the disk.
    void judgesAConvertersRun_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("size");  // of the output; -1: none
        QTest::addColumn<QString>("problem");
        const QString full = QStringLiteral("Kein freier Speicherplatz auf dem Datenträger: Musik (No space left on device)");
        QTest::newRow("whole") << 0 << QString() << 21645 << QString();
        QTest::newRow("trailer not written, status 0")
            << 0 << "[mp3 @ 0x55d0] Error writing trailer of /x/a.mp3: No space left on device\n" << 4096 << full;
        QTest::newRow("frames not written, status 1")
            << 1 << "av_interleaved_write_frame(): No space left on device\nConversion failed!\n" << 0 << full;
        QTest::newRow("quota")
            << 1 << "Error writing trailer of a.mp3: Disk quota exceeded\n" << 8192
            << "Kein freier Speicherplatz auf dem Datenträger: Musik (Disk quota exceeded)";
        QTest::newRow("bad input") << 1 << "in.wav: Invalid data found when processing input\n" << -1
                                   << "ffmpeg scheiterte (1): in.wav: Invalid data found when processing input";
        QTest::newRow("an error printed, status 0")
            << 0 << "Eins\nZwei\nDrei\nVier\n" << 21645 << "ffmpeg scheiterte (0): Zwei Drei Vier";
        QTest::newRow("no file") << 0 << QString() << -1 << "ffmpeg hat keine Datei geliefert.";
        QTest::newRow("empty file") << 0 << QString() << 0 << "ffmpeg hat keine Datei geliefert.";
    }
    void judgesAConvertersRun()
    {
        QFETCH(int, status);
        QFETCH(QString, printed);
        QFETCH(int, size);
        QFETCH(QString, problem);
        TestEnv env;
        const QString output = env.root() + QStringLiteral("/Musik/a.mp3");
        QVERIFY(QDir().mkpath(env.root() + QStringLiteral("/Musik")));
        if (size >= 0)
            writeFile(output, QByteArray(size, '\xFF'));
        const std::optional<QString> said
            = WholeFile::converted(QStringLiteral("/usr/bin/ffmpeg"), output, status, printed);
        QCOMPARE(said.value_or(QString()), problem);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestWholeFile)
} // namespace tst_wholefile
#include "tst_wholefile.moc"
