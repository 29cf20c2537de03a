// The real tessro binary with its data folder on a small disk of its own,
// filled until only a few dozen KiB are free: speech from a remote service
// made into MP3 by Debian's ffmpeg, music from ACE-Step and a picture from a
// remote service. An answered result is whole: a request whose result could
// not be written is answered 500 naming the disk, never the service, and
// never 200 with a cut file; no finished job in the job file names a cut
// file, and nothing written half stays in the result folders.
#include "../media/MediaE2E.h"
#include "TestFiles.h"
#include "TestPrograms.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tst_whole_results_e2e {

using namespace MediaE2E;

namespace {

const QString diskFull = QStringLiteral("Kein freier Speicherplatz auf dem Datenträger: ");

// A picture that PNG cannot make small: a few hundred KiB of noise.
QByteArray noisyPng()
{
    QImage image(320, 320, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

FakeEngineServer::Answer speechAnswer(double seconds)
{
    return FakeEngineServer::Answer::json(
        {{"choices", json::array({{{"message", {{"audio", {{"data", pcm(seconds).toBase64().toStdString()}}}}}}})}});
}

FakeEngineServer::Answer pictureAnswer(const QByteArray &png)
{
    return FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png.toBase64().toStdString()}}})}});
}

// The bytes free for this user on the file system of `folder`.
qint64 freeBytes(const QString &folder)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return -1;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

// Fills the disk of `folder` with one file until `left` bytes are free.
bool fillUntil(const QString &filler, qint64 left)
{
    QFile file(filler);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (freeBytes(QFileInfo(filler).path()) - block.size() >= left)
        if (file.write(block) != block.size())
            return false;
    return true;
}

// The jobs of the job file by prompt: state name, its message and the result path.
struct StoredJob {
    QString state;
    QString message;
    QString file;
};
QHash<QString, StoredJob> storedJobs(const QString &jobFile)
{
    QHash<QString, StoredJob> jobs;
    const json list = json::parse(readFile(jobFile).toStdString(), nullptr, false);
    for (const json &job : list.is_array() ? list : json::array()) {
        StoredJob stored;
        if (job.contains("state") && job["state"].is_object() && !job["state"].empty()) {
            stored.state = QString::fromStdString(job["state"].begin().key());
            const json &payload = job["state"].begin().value();
            if (payload.is_object() && payload.contains("_0") && payload["_0"].is_string())
                stored.message = QString::fromStdString(payload["_0"].get<std::string>());
        }
        stored.file = QUrl(QString::fromStdString(job.value("fileURL", std::string()))).toLocalFile();
        jobs.insert(QString::fromStdString(job.value("prompt", std::string())), stored);
    }
    return jobs;
}

} // namespace

class TestWholeResultsE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resultsOnANearlyFullDiskAreWholeOrNameTheDisk_data()
    {
        QTest::addColumn<QString>("kind");     // speech, music, image
        QTest::addColumn<int>("freeKiB");      // left free before the request
        QTest::addColumn<bool>("refused");     // else it may be answered too, whole
        // The 0.9 s of speech are a WAV of 43 KiB and an MP3 of 19 KiB: the
        // WAV fits, the MP3 beside it does not, at once or only its end; at
        // 64 KiB both may fit.
        QTest::newRow("speech, 48 KiB free") << "speech" << 48 << true;
        QTest::newRow("speech, 56 KiB free") << "speech" << 56 << true;
        QTest::newRow("speech, 64 KiB free") << "speech" << 64 << false;
        QTest::newRow("music, 48 KiB free") << "music" << 48 << true;
        QTest::newRow("picture, 48 KiB free") << "image" << 48 << true;
    }
    void resultsOnANearlyFullDiskAreWholeOrNameTheDisk()
    {
        QFETCH(QString, kind);
        QFETCH(int, freeKiB);
        QFETCH(bool, refused);
        if (::geteuid() != 0)
            QSKIP("a small disk of its own needs a mount namespace (root)");
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg is not installed (scripts/bootstrap installs it)");
        Setup setup;
        const QByteArray largePng = noisyPng();
        setup.cloud.setAnswer("POST", "/v1/chat/completions", speechAnswer(0.9));
        setup.cloud.setAnswer("POST", "/v1/images/generations", pictureAnswer(png(Qt::red)));

        // The data folder the setup made moves onto a 1 MiB disk of its own.
        const QString data = setup.env.dataFolder();
        const QString before = data + QStringLiteral(".vorher");
        QVERIFY(QDir().rename(data, before));
        QVERIFY(QDir().mkpath(data));
        const QByteArray mountPoint = QFile::encodeName(data);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            QSKIP("no tmpfs may be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), before + QStringLiteral("/."), data}), 0);
        QVERIFY2(setup.start(), setup.tessro->output().constData());

        const auto ask = [&](const std::string &prompt) {
            if (kind == u"speech")
                return send(setup.port, "POST", "/v1/audio/speech",
                            QByteArray::fromStdString(json({{"input", prompt}, {"response_format", "mp3"}}).dump()));
            if (kind == u"music")
                return send(setup.port, "POST", "/music/generate",
                            QByteArray::fromStdString(
                                json({{"prompt", prompt}, {"model", "musik-ace"}, {"response_format", "wav"}}).dump()));
            return send(setup.port, "POST", "/v1/images/generations",
                        QByteArray::fromStdString(json({{"prompt", prompt}, {"response_format", "b64_json"}}).dump()));
        };
        // With room enough: the whole result, which the job file names.
        const Reply roomy = ask("Mit Platz");
        QCOMPARE(roomy.status, 200);
        QVERIFY(!roomy.body.isEmpty());

        // Only a few dozen KiB free; the result is larger.
        if (kind == u"music")
            setup.fakes.changeBehaviour({{"ace.fileBody", std::string(300 * 1024, 'M')}});
        else if (kind == u"image")
            setup.cloud.setAnswer("POST", "/v1/images/generations", pictureAnswer(largePng));
        const QString filler = data + QStringLiteral("/filler");
        QVERIFY(fillUntil(filler, qint64(freeKiB) * 1024));
        const Reply tight = ask("Ohne Platz");
        QFile::remove(filler);

        // Answered only whole, else refused naming the disk, never the service.
        if (refused || tight.status != 200) {
            QCOMPARE(tight.status, 500);
            QVERIFY2(tight.error().contains(diskFull), qPrintable(tight.error()));
            QVERIFY2(!tight.error().contains(QStringLiteral("Dienst (")), qPrintable(tight.error()));
        } else {
            QCOMPARE(tight.body, roomy.body);
        }

        QVERIFY(setup.tessro->terminate());
        const QHash<QString, StoredJob> stored = storedJobs(data + QStringLiteral("/jobs.json"));
        // Music keeps its caption, with "instrumental, …" after the prompt.
        const auto jobOf = [&](const QString &prompt) {
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                if (it.key().startsWith(prompt))
                    return std::optional<StoredJob>(it.value());
            return std::optional<StoredJob>();
        };
        QSet<QString> named;
        const auto wholeAsAnswered = [&](const QString &prompt, const Reply &answer) {
            const std::optional<StoredJob> found = jobOf(prompt);
            QVERIFY2(found, qPrintable(QStringList(stored.keys()).join(QStringLiteral(" | "))));
            const StoredJob job = *found;
            QCOMPARE(job.state, QStringLiteral("finished"));
            named.insert(job.file);
            if (kind == u"image")  // the picture's answer carries it as base64 in JSON
                QCOMPARE(readFile(job.file), QByteArray::fromBase64(QByteArray::fromStdString(
                                                 answer.object()["data"][0]["b64_json"].get<std::string>())));
            else
                QCOMPARE(readFile(job.file), answer.body);
        };
        wholeAsAnswered(QStringLiteral("Mit Platz"), roomy);
        if (QTest::currentTestFailed())
            return;
        if (tight.status == 200) {
            wholeAsAnswered(QStringLiteral("Ohne Platz"), tight);
            if (QTest::currentTestFailed())
                return;
        } else {
            const StoredJob job = jobOf(QStringLiteral("Ohne Platz")).value_or(StoredJob());
            QCOMPARE(job.state, QStringLiteral("failed"));
            QVERIFY2(job.message.startsWith(diskFull), qPrintable(job.message));
            QVERIFY(job.file.isEmpty());
        }

        // Nothing written half stays: every file of the result folders is a
        // finished job's whole result.
        for (const QString &folder : {data + QStringLiteral("/Audio"), data + QStringLiteral("/Images")}) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QVERIFY2(named.contains(path), qPrintable(QStringLiteral("left behind: ") + path));
            }
        }
    }
};

TESSRO_TEST_GUILESS_MAIN(TestWholeResultsE2E)
} // namespace tst_whole_results_e2e
#include "tst_whole_results_e2e.moc"
