// What the real tessro binary has answered stays: an image job whose picture
// a client received is in the job file before the answer leaves, however
// large the file, so a kill -9 right after the answer loses nothing. And what
// it keeps is the user's alone: the data folder and everything written into
// it is private (0700 folders, 0600 files), a folder of an older start too.
#include "../media/MediaE2E.h"
#include "TestFiles.h"
#include "UiScriptRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include "TestPrograms.h"

namespace tst_answered_jobs_e2e {

using namespace MediaE2E;

namespace {

// A finished image job of an older start, as the job file keeps it.
json storedJob(int number)
{
    return json{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                {"number", number},
                {"prompt", "Ein altes Bild " + std::to_string(number)},
                {"width", 1024},
                {"height", 1024},
                {"steps", 4},
                {"guidance", 1},
                {"client", "Medien"},
                {"receivedAt", 762532530.0 + number},
                {"kind", "image"},
                {"role", "image-generate"},
                {"model", "wolkenbild"},
                {"engine", "wolke"},
                {"state", {{"finished", json::object()}}},
                {"startedAt", 762532531.0 + number},
                {"finishedAt", 762532532.0 + number},
                {"fileURL", "file:///nirgends/Bild%20" + std::to_string(number) + ".png"}};
}

// The prompts of the jobs in the job file.
QSet<QString> storedPrompts(const QString &file)
{
    QSet<QString> prompts;
    const json list = json::parse(readFile(file).toStdString(), nullptr, false);
    if (!list.is_array())
        return prompts;
    for (const json &job : list)
        prompts.insert(QString::fromStdString(job.value("prompt", std::string())));
    return prompts;
}

// The rights of group and others on a path (0 when private), -1 when it is not there.
int openRights(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 077);
}

// The pictures under the data folder, sorted.
QStringList pictures(const QString &data)
{
    QStringList found;
    QDirIterator it(data, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    return found;
}

// The result files the job file names that lie under the data folder, sorted.
QStringList storedPictures(const QString &file)
{
    QStringList named;
    const json list = json::parse(readFile(file).toStdString(), nullptr, false);
    for (const json &job : list.is_array() ? list : json::array()) {
        const QString path = QUrl(QString::fromStdString(job.value("fileURL", std::string()))).toLocalFile();
        if (path.startsWith(QFileInfo(file).absolutePath() + u'/'))
            named.append(path);
    }
    named.sort();
    return named;
}

// A data folder whose disk refuses the rewritten job file while pictures
// still fit. Where the test may mount (root, a mount namespace of its own),
// a small tmpfs over the data folder, nearly filled: its disk is full. Else
// a folder in place of jobs.json: the file cannot be replaced. free() makes
// room again either way.
class RefusingDisk {
public:
    explicit RefusingDisk(const QString &data)
        : m_data(data)
    {
        m_mounted = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
                    && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                    && ::mount("tmpfs", QFile::encodeName(data).constData(), "tmpfs", 0, "size=3m,mode=0700") == 0;
        if (!m_mounted)
            qInfo("no tmpfs may be mounted here: a folder stands in place of jobs.json");
    }
    ~RefusingDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_data).constData(), MNT_DETACH);
    }
    bool isFull() const { return m_mounted; }

    // Fills the disk up to `room` bytes beyond what is on it (the job file is larger).
    void refuse(qint64 room)
    {
        if (!m_mounted) {
            QDir().mkpath(m_data + QStringLiteral("/jobs.json.tmp-folder"));
            QFile::rename(m_data + QStringLiteral("/jobs.json"), m_data + QStringLiteral("/jobs.json.aside"));
            QDir().rename(m_data + QStringLiteral("/jobs.json.tmp-folder"), m_data + QStringLiteral("/jobs.json"));
            return;
        }
        QFile filler(m_data + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush())
            ;
        filler.close();
        QVERIFY(filler.resize(std::max<qint64>(0, filler.size() - room)));
    }
    void free()
    {
        if (m_mounted) {
            QVERIFY(QFile::remove(m_data + QStringLiteral("/filler")));
            return;
        }
        QVERIFY(QDir(m_data + QStringLiteral("/jobs.json")).removeRecursively());
    }

private:
    QString m_data;
    bool m_mounted = false;
};

} // namespace

class TestAnsweredJobsE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each round: a picture answered, then kill -9 at once; the next start
    // lists it. Ten thousand stored jobs make every write of the file long.
    void answeredJobsSurviveAKill()
    {
        Setup setup;
        setup.cloud.setAnswer("POST", "/v1/images/generations",
                              FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(Qt::red).toBase64().toStdString()}}})}}));
        json list = json::array();
        for (int number = 1; number <= 10000; ++number)
            list.push_back(storedJob(number));
        const QString jobFile = setup.env.dataFolder() + QStringLiteral("/jobs.json");
        writeFile(jobFile, QByteArray::fromStdString(list.dump(2)));
        list = json();

        QStringList answered;
        for (int round = 0; round < 4; ++round) {
            QVERIFY2(setup.start(), setup.tessro->output().constData());
            const std::string prompt = "Ein Fuchs, Runde " + std::to_string(round);
            const Reply answer = paint(setup, prompt);
            QCOMPARE(answer.status, 200);
            QVERIFY(answer.object()["data"][0]["url"].is_string());
            setup.tessro->process().kill();
            QVERIFY(setup.tessro->process().waitForFinished(10000));
            answered.append(QString::fromStdString(prompt));
            const QSet<QString> stored = storedPrompts(jobFile);
            QCOMPARE(stored.size(), 10000 + round + 1);
            for (const QString &prompt : std::as_const(answered))
                QVERIFY2(stored.contains(prompt), qPrintable(prompt));
        }
        // The next start reads them all, and its own first answer keeps them.
        QVERIFY2(setup.start(), setup.tessro->output().constData());
        QCOMPARE(paint(setup, "Nach dem Neustart").status, 200);
        const QSet<QString> stored = storedPrompts(jobFile);
        QCOMPARE(stored.size(), 10000 + 5);
        for (const QString &prompt : std::as_const(answered))
            QVERIFY2(stored.contains(prompt), qPrintable(prompt));
    }

    // A disk that takes the pictures but not the rewritten job file: the
    // answer is a 500 naming the disk's reason, not a 200 for a job the file
    // lacks; the failure is in Logs/jobs.log. A refused request's jobs go with
    // their pictures and folders, also the second picture of a request for
    // two that was still being made when the first was refused: no picture
    // stays that no job names, through a kill too. Once there is room again
    // the next write holds every job that was answered.
    void aJobTheFileCannotHoldIsNotAnswered()
    {
        Setup setup;
        const FakeEngineServer::Answer picture =
            FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(Qt::red).toBase64().toStdString()}}})}});
        // The fourth picture asked for (the later of the request for two) comes late.
        const auto asked = std::make_shared<int>(0);
        setup.cloud.setHandler("POST", "/v1/images/generations", [asked, picture](const FakeEngineServer::Request &) {
            FakeEngineServer::Answer answer = picture;
            if (++*asked == 4)
                answer.delayMs = 1500;
            return answer;
        });
        const QString data = setup.env.dataFolder();
        RefusingDisk disk(data);
        json list = json::array();
        for (int number = 1; number <= 2500; ++number)
            list.push_back(storedJob(number));
        const QString jobFile = data + QStringLiteral("/jobs.json");
        writeFile(jobFile, QByteArray::fromStdString(list.dump(2)));
        QVERIFY2(setup.start(), setup.tessro->output().constData());
        disk.refuse(256 * 1024);

        const QString prefix = QStringLiteral("Der Verlauf ließ sich nicht speichern: ");
        const QStringList refusedPrompts{QStringLiteral("Ein Fuchs auf vollem Laufwerk"), QStringLiteral("Ein Dachs"),
                                         QStringLiteral("Zwei Füchse")};
        for (const QString &prompt : refusedPrompts) {
            const json body = {{"prompt", prompt.toStdString()},
                               {"response_format", "url"},
                               {"n", prompt.startsWith(QStringLiteral("Zwei")) ? 2 : 1}};
            const Reply refused = send(setup.port, "POST", "/v1/images/generations", QByteArray::fromStdString(body.dump()),
                                       {{"Authorization", "Bearer " + clientKey}, {"Content-Type", "application/json"}});
            QCOMPARE(refused.status, 500);
            const QString message = refused.error();
            if (disk.isFull())
                QCOMPARE(message, prefix + QStringLiteral("Kein freier Speicherplatz auf dem Gerät vorhanden"));
            else
                QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));
            if (prompt == refusedPrompts.first()) {
                const QString log = data + QStringLiteral("/Logs/jobs.log");
                QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(message.toUtf8()), 30000);
                QCOMPARE(readFile(log).count('\n'), 1);
            }
            // A refused single picture is gone before its answer leaves.
            if (!prompt.startsWith(QStringLiteral("Zwei")))
                QCOMPARE(pictures(data), QStringList());
        }
        QVERIFY(setup.cloud.waitUntilAllAnswered(30000));
        QCOMPARE(*asked, 4);

        disk.free();
        QCOMPARE(paint(setup, "Ein Fuchs mit Platz").status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(data + QStringLiteral("/Logs/jobs.log")).endsWith(" +0000 Der Verlauf ist wieder gespeichert.\n"), 30000);
        setup.tessro->process().kill();
        QVERIFY(setup.tessro->process().waitForFinished(10000));
        const QSet<QString> stored = storedPrompts(jobFile);
        QCOMPARE(stored.size(), 2500 + 1);
        QVERIFY(stored.contains(QStringLiteral("Ein Fuchs mit Platz")));
        // The one picture on disk is the answered one's, in its own order folder.
        QCOMPARE(pictures(data), storedPictures(jobFile));
        QCOMPARE(pictures(data).size(), 1);
        const QDir roleFolder(QFileInfo(pictures(data).first()).absolutePath() + QStringLiteral("/../.."));
        QCOMPARE(roleFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }

    // The window tells of it: the failure comes up as its alert. Only on the
    // full tmpfs is the reason known beforehand (the system's own text).
    void theWindowTellsOfARefusedJobFile()
    {
        Setup setup;
        setup.cloud.setAnswer("POST", "/v1/images/generations",
                              FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(Qt::red).toBase64().toStdString()}}})}}));
        const QString data = setup.env.dataFolder();
        RefusingDisk disk(data);
        if (!disk.isFull())
            QSKIP("no tmpfs may be mounted here");
        json list = json::array();
        for (int number = 1; number <= 2500; ++number)
            list.push_back(storedJob(number));
        writeFile(data + QStringLiteral("/jobs.json"), QByteArray::fromStdString(list.dump(2)));
        setup.changeSettings({{"ui.openWindowAtLaunch", true}});
        const QString message =
            QStringLiteral("Der Verlauf ließ sich nicht speichern: Kein freier Speicherplatz auf dem Gerät vorhanden");
        UiScriptRun::run(setup.env, setup.port, {QStringLiteral("find ") + message}, 60000, [&] {
            disk.refuse(256 * 1024);
            QCOMPARE(paint(setup, "Ein Fuchs").status, 500);
        });
    }

    void theDataFolderIsPrivate()
    {
        Setup setup;
        setup.cloud.setAnswer("POST", "/v1/images/generations",
                              FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(Qt::red).toBase64().toStdString()}}})}}));
        // What an older start left open to everyone.
        const QString data = setup.env.dataFolder();
        writeFile(data + QStringLiteral("/jobs.json"), QByteArray::fromStdString(json::array({storedJob(1)}).dump(2)));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/Images")));
        for (const QString &open : {data, data + QStringLiteral("/Images")})
            QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(data + QStringLiteral("/jobs.json"), QFileDevice::Permissions(0x6644)));
        QCOMPARE(openRights(data), 055);

        QVERIFY2(setup.start(), setup.tessro->output().constData());
        for (const QString &tightened : {data, data + QStringLiteral("/Images"), data + QStringLiteral("/jobs.json")})
            QVERIFY2(openRights(tightened) == 0, qPrintable(tightened));

        const Reply answer = paint(setup, "Ein Fuchs");
        QCOMPARE(answer.status, 200);
        QVERIFY(setup.tessro->terminate());
        // The job file, the request log with its prompts, the result and its folders.
        const json saved = json::parse(readFile(data + QStringLiteral("/jobs.json")).toStdString());
        QCOMPARE(saved.size(), size_t(2));
        const QString result = QUrl(QString::fromStdString(saved[1]["fileURL"].get<std::string>())).toLocalFile();
        QVERIFY2(result.startsWith(data + QStringLiteral("/Images/")), qPrintable(result));
        QStringList written{data + QStringLiteral("/jobs.json"), data + QStringLiteral("/api-log.json"), result};
        for (QString folder = QFileInfo(result).absolutePath(); folder != data; folder = QFileInfo(folder).absolutePath())
            written.append(folder);
        for (const QString &path : std::as_const(written))
            QVERIFY2(openRights(path) == 0, qPrintable(path + QStringLiteral(": ") + QString::number(openRights(path), 8)));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestAnsweredJobsE2E)
} // namespace tst_answered_jobs_e2e
#include "tst_answered_jobs_e2e.moc"
