// What the user keeps in the result folders is never deleted or written over
// by a start of the real tessro binary: not after a factory reset that kept
// the pictures, a job file set aside or put back from an older copy, a data
// folder reached under a new home, nor a file the user put there. And kills
// during a flood of pictures onto a disk that fills and frees lose nothing:
// every answered picture is in the job file with its file, every finished job
// names a file that is there, a refused one is not kept as finished, and no
// file under a result name is left that no job names.
#include "../media/MediaE2E.h"
#include "TestFiles.h"
#include "TestPrograms.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tst_kept_files_e2e {

using namespace MediaE2E;

namespace {

// Every file below `folder`, hidden ones too, with its bytes.
QHash<QString, QByteArray> filesBelow(const QString &folder)
{
    QHash<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, readFile(path));
    }
    return files;
}

// Drops one setting from the settings file, as a reset does with all of them.
void dropSetting(const TestEnv &env, const char *key)
{
    json settings = json::parse(readFile(env.settingsFile()).toStdString());
    settings.erase(key);
    writeFile(env.settingsFile(), QByteArray::fromStdString(settings.dump(2)));
}

} // namespace

class TestKeptFilesE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three pictures are made and kept; then the job file or the folder
    // changes as a user's computer changes it; a fourth picture (in another
    // colour) is made, which writes a new job file, and the start after it
    // reads that file. Every picture kept and every file the user put there
    // is still there with its bytes, and the fourth is in an order folder of
    // its own.
    void keptFilesOutliveEveryStart_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("factory reset that kept the pictures") << QStringLiteral("reset");
        QTest::newRow("job file set aside as unreadable") << QStringLiteral("unreadable");
        QTest::newRow("older job file put back") << QStringLiteral("older");
        QTest::newRow("empty job file") << QStringLiteral("empty");
        QTest::newRow("data folder under a new home") << QStringLiteral("moved");
        QTest::newRow("files the user put there") << QStringLiteral("user");
    }
    void keptFilesOutliveEveryStart()
    {
        QFETCH(QString, change);
        Setup setup;
        setup.cloud.setAnswer("POST", "/v1/images/generations", picture(Qt::red));
        QString data = setup.env.dataFolder();
        const QString jobFile = data + QStringLiteral("/jobs.json");
        // Orders are counted from 1, as on a new computer.
        dropSetting(setup.env, "orders.nextNumber");
        QVERIFY2(setup.start(), setup.tessro->output().constData());
        QByteArray older;
        for (const char *prompt : {"Ein Fuchs", "Ein Dachs", "Ein Igel"}) {
            QCOMPARE(paint(setup, prompt).status, 200);
            if (older.isEmpty())
                older = readFile(jobFile);
        }
        QVERIFY(setup.tessro->terminate());
        const QStringList pictures = finishedJobs(jobFile).values();
        QCOMPARE(pictures.size(), 3);
        const QString firstVersion = QFileInfo(finishedJobs(jobFile).value(QStringLiteral("Ein Fuchs"))).absolutePath();
        const QString roleFolder = QFileInfo(QFileInfo(firstVersion).absolutePath()).absolutePath();

        QProcessEnvironment environment = setup.env.environment();
        if (change == u"reset") {
            // What the reset does when the pictures stay: the job list and every setting go.
            QVERIFY(QFile::remove(jobFile));
            dropSetting(setup.env, "orders.nextNumber");
        } else if (change == u"unreadable") {
            writeFile(jobFile, "[{\"prompt\": \"kaputt");
        } else if (change == u"older") {
            writeFile(jobFile, older);
        } else if (change == u"empty") {
            writeFile(jobFile, "[]");
        } else if (change == u"moved") {
            const QString home = setup.env.root() + QStringLiteral("/neu");
            QVERIFY(QDir().mkpath(home));
            QVERIFY(QDir().rename(data, home + QStringLiteral("/Tessro")));
            data = home + QStringLiteral("/Tessro");
            environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
        } else if (change == u"user") {
            writeFile(firstVersion + QStringLiteral("/Version 1.jpg"), png(Qt::green));
            const QString date = QFileInfo(QFileInfo(firstVersion).absolutePath()).fileName().left(10);
            writeFile(roleFolder + u'/' + date + QStringLiteral(" Auftrag 0004/Version 1/Version 1.png"), png(Qt::green));
            writeFile(roleFolder + u'/' + date + QStringLiteral(" Auftrag 0005/Version 1/.tessro-mein-Bild.png"), png(Qt::green));
        }
        const QString images = data + QStringLiteral("/Images");
        const QHash<QString, QByteArray> kept = filesBelow(images);
        QVERIFY(kept.size() >= 3);

        const auto startTessro = [&] {
            setup.tessro = std::make_unique<TessroProcess>(setup.env);
            setup.tessro->setEnvironment(environment);
            return setup.tessro->start(setup.port);
        };
        setup.cloud.setAnswer("POST", "/v1/images/generations", picture(Qt::blue));
        QVERIFY2(startTessro(), setup.tessro->output().constData());
        QCOMPARE(paint(setup, "Ein Otter").status, 200);
        QVERIFY(setup.tessro->terminate());
        QVERIFY2(startTessro(), setup.tessro->output().constData());
        // The job file is read beside the start; a request waits for it.
        QCOMPARE(send(setup.port, "GET", "/jobs", {}, {{"Authorization", "Bearer " + clientKey}}).status, 200);
        QVERIFY(setup.tessro->terminate());

        const QHash<QString, QByteArray> now = filesBelow(images);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            QVERIFY2(now.contains(it.key()), qPrintable(QStringLiteral("gone: ") + it.key()));
            QVERIFY2(now.value(it.key()) == it.value(), qPrintable(QStringLiteral("written over: ") + it.key()));
        }
        const QString otter = finishedJobs(data + QStringLiteral("/jobs.json")).value(QStringLiteral("Ein Otter"));
        QVERIFY2(now.value(otter) == png(Qt::blue), qPrintable(otter));
        const QString otterOrder = QFileInfo(QFileInfo(otter).absolutePath()).absolutePath();
        for (const QString &path : kept.keys())
            QVERIFY2(!path.startsWith(otterOrder + u'/'), qPrintable(otterOrder));
    }

    // Image requests flood a data folder on a 32 MiB disk that fills and
    // frees while tessro is killed every second and a half. What a client was
    // answered stays answered: a picture answered 200 is in the job file as
    // finished with its file; one answered 500 is not there as finished; every
    // finished job names a file that is there; no file stands under a result
    // name that no job names, and nothing is left under a staging name.
    void killsDuringAFloodOntoAFillingDiskLoseNothing()
    {
        if (::geteuid() != 0)
            QSKIP("a small disk of its own needs a mount namespace (root)");
        Setup setup;
        setup.cloud.setAnswer("POST", "/v1/images/generations", picture(Qt::red));
        const QString data = setup.env.dataFolder();
        const QByteArray mountPoint = QFile::encodeName(data);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=32m,mode=0700") != 0)
            QSKIP("no tmpfs may be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        // Older jobs make every write of the job file take a while.
        json list = json::array();
        for (int number = 1; number <= 3000; ++number)
            list.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                            {"number", number}, {"prompt", "Ein altes Bild " + std::to_string(number)},
                            {"width", 1024}, {"height", 1024}, {"steps", 4}, {"guidance", 1}, {"client", "Medien"},
                            {"receivedAt", 762532530.0 + number}, {"kind", "image"}, {"role", "image-generate"},
                            {"state", {{"failed", {{"_0", "alt"}}}}}, {"finishedAt", 762532532.0 + number}});
        writeFile(data + QStringLiteral("/jobs.json"), QByteArray::fromStdString(list.dump(2)));

        std::atomic<bool> flooding{true};
        QMutex lock;
        QHash<QString, int> answers;  // prompt → status (0: the connection went with the process)
        std::atomic<quint16> port{setup.port};
        for (int client = 0; client < 4; ++client) {
            clientThreads()->start([&, client] {
                for (int n = 0; flooding; ++n) {
                    const QString prompt = QStringLiteral("Flut %1-%2").arg(client).arg(n);
                    const json body = {{"prompt", prompt.toStdString()}, {"response_format", "url"}};
                    const HttpExchange answer = httpRequest(port, "POST", "/v1/images/generations",
                                                            QByteArray::fromStdString(body.dump()),
                                                            {{"Authorization", "Bearer " + clientKey},
                                                             {"Content-Type", "application/json"}},
                                                            20000);
                    QMutexLocker held(&lock);
                    answers.insert(prompt, answer.status);
                    if (answer.status == 0)
                        QThread::msleep(20);  // tessro is starting again
                }
            });
        }
        // The disk fills up to a few hundred KiB and frees again, over and over.
        clientThreads()->start([&] {
            const QString filler = data + QStringLiteral("/filler");
            while (flooding) {
                QFile file(filler);
                if (file.open(QIODevice::WriteOnly)) {
                    const QByteArray block(64 * 1024, 'x');
                    while (flooding && file.write(block) == block.size() && file.flush())
                        ;
                    file.resize(std::max<qint64>(0, file.size() - 300 * 1024));
                    file.close();
                }
                QThread::msleep(400);
                QFile::remove(filler);
                QThread::msleep(300);
            }
            QFile::remove(filler);
        });
        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < 24000) {
            QVERIFY2(setup.start(), setup.tessro->output().constData());
            QTest::qWait(1500);
            setup.tessro->process().kill();
            QVERIFY(setup.tessro->process().waitForFinished(10000));
        }
        flooding = false;
        QVERIFY(clientThreads()->waitForDone(60000));
        QFile::remove(data + QStringLiteral("/filler"));
        // One more start settles what the last kill left.
        QVERIFY2(setup.start(), setup.tessro->output().constData());
        QCOMPARE(send(setup.port, "GET", "/jobs", {}, {{"Authorization", "Bearer " + clientKey}}).status, 200);
        QVERIFY(setup.tessro->terminate());

        const QHash<QString, QString> finished = finishedJobs(data + QStringLiteral("/jobs.json"));
        int answered = 0;
        int refused = 0;
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            if (it.value() == 200) {
                ++answered;
                QVERIFY2(finished.contains(it.key()), qPrintable(QStringLiteral("answered, not kept: ") + it.key()));
            } else if (it.value() == 500) {
                ++refused;
                QVERIFY2(!finished.contains(it.key()), qPrintable(QStringLiteral("refused, kept as finished: ") + it.key()));
            }
        }
        qInfo("%d answered, %d refused, %d finished in the job file", answered, refused, int(finished.size()));
        QVERIFY(answered > 0);
        QSet<QString> named;
        for (const QString &file : finished) {
            QVERIFY2(QFileInfo(file).size() > 0, qPrintable(QStringLiteral("named, not there: ") + file));
            named.insert(file);
        }
        for (const QString &file : filesBelow(data + QStringLiteral("/Images")).keys()) {
            QVERIFY2(!QFileInfo(file).fileName().startsWith(QStringLiteral(".tessro-")), qPrintable(file));
            QVERIFY2(named.contains(file), qPrintable(QStringLiteral("no job names ") + file));
        }
    }
};

TESSRO_TEST_GUILESS_MAIN(TestKeptFilesE2E)
} // namespace tst_kept_files_e2e
#include "tst_kept_files_e2e.moc"
