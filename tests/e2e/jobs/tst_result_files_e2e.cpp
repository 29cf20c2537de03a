// Result files on the built binary where the file system makes it hard: a
// data folder that gives no file a second name (FAT, exFAT through FUSE)
// keeps every answered picture under its result name across starts and
// kills, and a start killed while it removes leftovers has told, line by
// line, what it removed.
#include "../media/MediaE2E.h"
#include "TestFiles.h"
#include "TestPrograms.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <unistd.h>

namespace tst_result_files_e2e {

using namespace MediaE2E;

namespace {

Reply paint(const Setup &setup, const std::string &prompt)
{
    const json body = {{"prompt", prompt}, {"response_format", "url"}};
    return send(setup.port, "POST", "/v1/images/generations", QByteArray::fromStdString(body.dump()),
                {{"Authorization", "Bearer " + clientKey}, {"Content-Type", "application/json"}});
}

FakeEngineServer::Answer picture(const QColor &color)
{
    return FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(color).toBase64().toStdString()}}})}});
}

// The finished jobs of the job file: prompt → result path.
QHash<QString, QString> finishedJobs(const QString &jobFile)
{
    QHash<QString, QString> found;
    const json list = json::parse(readFile(jobFile).toStdString(), nullptr, false);
    for (const json &job : list.is_array() ? list : json::array())
        if (job.contains("state") && job["state"].contains("finished"))
            found.insert(QString::fromStdString(job.value("prompt", std::string())),
                         QUrl(QString::fromStdString(job.value("fileURL", std::string()))).toLocalFile());
    return found;
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TestResultFilesE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pictures made in a folder where links and renames with flags fail,
    // with a clean end, a kill right after an answer, and starts between:
    // every answered picture is in the job file under its result name (no
    // mark), with its own bytes, after every start.
    void aFolderWithoutSecondNamesKeepsEveryResult()
    {
        Setup setup;
        QProcessEnvironment environment = setup.env.environment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSRO_NO_SECOND_NAMES));
        const QString data = setup.env.dataFolder();
        const QString jobFile = data + QStringLiteral("/jobs.json");
        const auto startTessro = [&] {
            setup.tessro = std::make_unique<TessroProcess>(setup.env);
            setup.tessro->setEnvironment(environment);
            return setup.tessro->start(setup.port);
        };
        QHash<QString, QColor> answered;
        const QList<std::pair<QColor, bool>> rounds{{Qt::red, false}, {Qt::green, true}, {Qt::blue, false}};
        int n = 0;
        for (const auto &[color, kill] : rounds) {
            setup.cloud.setAnswer("POST", "/v1/images/generations", picture(color));
            QVERIFY2(startTessro(), setup.tessro->output().constData());
            for (int i = 0; i < 2; ++i) {
                const std::string prompt = "Bild " + std::to_string(++n);
                const Reply reply = paint(setup, prompt);
                QVERIFY2(reply.status == 200, reply.body.constData());
                answered.insert(QString::fromStdString(prompt), color);
            }
            if (kill) {
                setup.tessro->process().kill();
                QVERIFY(setup.tessro->process().waitForFinished(30000));
            } else {
                QVERIFY(setup.tessro->terminate());
            }
        }
        // One more start settles what the last end left.
        QVERIFY2(startTessro(), setup.tessro->output().constData());
        QCOMPARE(send(setup.port, "GET", "/jobs", {}, {{"Authorization", "Bearer " + clientKey}}).status, 200);
        QVERIFY(setup.tessro->terminate());

        const QHash<QString, QString> finished = finishedJobs(jobFile);
        for (auto it = answered.cbegin(); it != answered.cend(); ++it) {
            const QString file = finished.value(it.key());
            QVERIFY2(!file.isEmpty(), qPrintable(QStringLiteral("answered, not kept: ") + it.key()));
            QVERIFY2(!QFileInfo(file).fileName().startsWith(QStringLiteral(".tessro-")), qPrintable(file));
            QVERIFY2(readFile(file) == png(it.value()), qPrintable(QStringLiteral("gone or changed: ") + file));
        }
        for (const QString &file : filesBelow(data + QStringLiteral("/Images")))
            QVERIFY2(!QFileInfo(file).fileName().startsWith(QStringLiteral(".tessro-")), qPrintable(file));
    }

    // Leftovers of a run whose job file never held them (a result and its
    // mark each) are removed by the next start; that start is killed midway.
    // Every leftover that is gone has its line in Logs/jobs.log.
    void aStartKilledWhileSettlingHasToldWhatItRemoved()
    {
        Setup setup;
        const QString data = setup.env.dataFolder();
        const QString role = data + QStringLiteral("/Images/image-generate");
        QStringList leftovers;
        for (int n = 1; n <= 3000; ++n) {
            const QString version = role + QStringLiteral("/2025-01-01 Auftrag %1/Version 1").arg(n, 4, 10, QLatin1Char('0'));
            QVERIFY(QDir().mkpath(version));
            const QString result = version + QStringLiteral("/Version 1.png");
            const QString mark = version + u'/' + QStringLiteral(".tessro-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-Version 1.png");
            writeFile(result, "x");
            QCOMPARE(::link(QFile::encodeName(result).constData(), QFile::encodeName(mark).constData()), 0);
            leftovers << result << mark;
        }
        setup.tessro = std::make_unique<TessroProcess>(setup.env);
        setup.tessro->process().setProgram(TessroProcess::binaryPath());
        setup.tessro->process().setProcessEnvironment(setup.env.environment());
        setup.tessro->process().start();
        QVERIFY(setup.tessro->process().waitForStarted(30000));
        // Killed once the first leftovers are gone, before the last.
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo::exists(leftovers.first()) && waited.elapsed() < 120000)
            QThread::usleep(200);
        setup.tessro->process().kill();
        QVERIFY(setup.tessro->process().waitForFinished(30000));
        const QString log = QString::fromUtf8(readFile(data + QStringLiteral("/Logs/jobs.log")));
        int gone = 0;
        for (const QString &path : std::as_const(leftovers)) {
            if (QFileInfo::exists(path))
                continue;
            ++gone;
            QVERIFY2(log.contains(path), qPrintable(QStringLiteral("removed without a line: ") + path));
        }
        qInfo("%d of %d leftovers removed before the kill", gone, int(leftovers.size()));
        QVERIFY(gone > 0);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestResultFilesE2E)
} // namespace tst_result_files_e2e
#include "tst_result_files_e2e.moc"
