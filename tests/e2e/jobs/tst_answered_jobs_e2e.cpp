// What the real tessro binary has answered stays: an image job whose picture
// a client received is in the job file before the answer leaves, however
// large the file, so a kill -9 right after the answer loses nothing. And what
// it keeps is the user's alone: the data folder and everything written into
// it is private (0700 folders, 0600 files), a folder of an older start too.
#include "../media/MediaE2E.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <sys/stat.h>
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

Reply paint(const Setup &setup, const std::string &prompt)
{
    const json body = {{"prompt", prompt}, {"response_format", "url"}};
    return send(setup.port, "POST", "/v1/images/generations", QByteArray::fromStdString(body.dump()),
                {{"Authorization", "Bearer " + clientKey}, {"Content-Type", "application/json"}});
}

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
