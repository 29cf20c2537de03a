// Result files on the built binary where the file system makes it hard: a
// data folder that gives no file a second name (FAT, exFAT through FUSE)
// keeps every answered picture under its result name across starts and
// kills; "Neu generieren" in place of a version whose save the disk refuses
// leaves the old version with its file for the next start; and a start
// killed while it removes leftovers has told, line by line, what it removed.
#include "../media/MediaE2E.h"
#include "TestFiles.h"
#include "TestPrograms.h"
#include "UiScriptRun.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <unistd.h>

namespace tst_result_files_e2e {

using namespace MediaE2E;

namespace {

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

    // A picture, then "Neu generieren" in its place in the window; the
    // service's second picture comes while the disk refuses the job file
    // (or not), and Tessro ends. The next start shows the version with a
    // file: the old picture when the save never landed, the new one when it
    // did; nothing is left under a mark.
    void aVersionMadeAgainWhoseSaveFailsKeepsItsFile_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("the save is refused") << true;
        QTest::newRow("the save lands") << false;
    }
    void aVersionMadeAgainWhoseSaveFailsKeepsItsFile()
    {
        QFETCH(bool, refused);
        FakeEngineServer service;
        QVERIFY(service.listen());
        service.setModels(json::array({{{"id", "gpt-image-1"}, {"output_modalities", {"image"}}}}));
        TestEnv env;
        const QString flag = env.root() + QStringLiteral("/voll");
        int pictures = 0;
        service.setHandler("POST", "/v1/images/generations", [&](const FakeEngineServer::Request &) {
            // From the second picture on, the disk refuses the job file.
            if (++pictures == 2 && refused)
                writeFile(flag, "voll");
            const QColor color = pictures == 1 ? QColor(Qt::red) : QColor(Qt::blue);
            return FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png(color).toBase64().toStdString()}}})}});
        });
        service.setFallback(FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", "Hallo."}}}}})}}));
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(freePort()));  // no Ollama answers
        qputenv("LD_PRELOAD", TESSRO_REFUSE_JOB_SAVES);
        qputenv("TESSRO_REFUSE_SAVES", flag.toUtf8());
        const auto restore = qScopeGuard([] {
            qunsetenv("TESSRO_OLLAMA_PORT");
            qunsetenv("LD_PRELOAD");
            qunsetenv("TESSRO_REFUSE_SAVES");
        });
        QStringList steps{"click Selbst einrichten", "choose Engines", "find Engine hinzufügen",
                          "pick Engine hinzufügen=Dienst mit OpenAI-Schnittstelle (externer Anbieter oder anderer Rechner)",
                          "type Name=Dienst", "type Adresse=" + service.baseUrl() + "/v1", "click Prüfen",
                          "click Hinzufügen", "find Bild generieren",
                          "choose Bild", "type Was soll auf dem Bild zu sehen sein?=Ein Leuchtturm im Sturm",
                          "click Erstellen", "find Version 1 von 1", "click Optionen",
                          "click Version 1 ersetzen", "click Neu generieren"};
        steps << QStringLiteral("wait 3000");
        UiScriptRun::run(env, port, steps, 200000);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pictures, 2);
        qunsetenv("LD_PRELOAD");
        QCOMPARE(readFile(env.dataFolder() + QStringLiteral("/Logs/jobs.log")).contains("Der Verlauf ließ sich nicht speichern"),
                 refused);

        // The next start settles what the end left.
        TessroProcess again(env);
        QVERIFY2(again.start(port), again.output().constData());
        QVERIFY(again.terminate());
        const QString data = env.dataFolder();
        const json jobs = json::parse(readFile(data + QStringLiteral("/jobs.json")).toStdString(), nullptr, false);
        QStringList files;
        for (const json &job : jobs.is_array() ? jobs : json::array())
            if (job.contains("fileURL"))
                files << QUrl(QString::fromStdString(job["fileURL"].get<std::string>())).toLocalFile();
        QCOMPARE(files.size(), 1);
        QCOMPARE(QFileInfo(files.first()).fileName(), QStringLiteral("Version 1.png"));
        QVERIFY2(readFile(files.first()) == png(refused ? QColor(Qt::red) : QColor(Qt::blue)), qPrintable(files.first()));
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
