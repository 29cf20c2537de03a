// The jobs of the real tessro binary: result files of the older flat layout
// move into their occasion folders at start, and the job file says so.
#include "TessroProcess.h"
#include "TestEnv.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <nlohmann/json.hpp>
#include "TestPrograms.h"

namespace tst_jobs_e2e {

using json = nlohmann::ordered_json;

// Checks that the real tessro binary moves results of the older flat layout into occasion folders
// when it starts. The test writes a dated PNG straight into Images and a second PNG outside the
// data folder. It then writes a job file with two finished image jobs that name them, starts the
// binary and polls until the in-folder file sits under bilder-neu. The job file's fileURL must be
// rewritten to match, while the outside file and its URL stay as they were.
class TestJobsE2E : public QObject {
    Q_OBJECT

private slots:
    void olderResultFilesMoveAtStart()
    {
        TestEnv env;
        const quint16 port = freePort();
        // The seeded port is the one start() is given below; no window opens, so the binary runs
        // without one.
        env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", false}});
        const QString images = env.dataFolder() + QStringLiteral("/Images");
        QVERIFY(QDir().mkpath(images));
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The name follows the flat pattern of date, time and number, and 17 matches the job's
        // number.
        QVERIFY(picture.save(images + QStringLiteral("/2025-03-01_142530_17.png")));
        const QString outside = env.root() + QStringLiteral("/elsewhere.png");
        // This result lies outside the data folder, so neither the file nor its job's URL may
        // change.
        QVERIFY(picture.save(outside));

        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const std::string other = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        // The two jobs differ only in id and file, so only the file's location decides whether it
        // moves.
        auto job = [](const std::string &jobID, const QString &file) {
            return json{{"id", jobID},
                        {"number", 17},
                        {"prompt", "a cat"},
                        {"width", 4},
                        {"height", 4},
                        {"steps", 4},
                        {"guidance", 1},
                        {"client", "test"},
                        {"receivedAt", 762532530.0},
                        {"kind", "image"},
                        {"role", "Bilder Neu"},
                        {"state", {{"finished", json::object()}}},
                        {"fileURL", QUrl::fromLocalFile(file).toString().toStdString()}};
        };
        // Order matters: saved[0] and saved[1] below are read by this position.
        const json list = json::array({job(id, images + QStringLiteral("/2025-03-01_142530_17.png")), job(other, outside)});
        QFile file(env.dataFolder() + QStringLiteral("/jobs.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(list.dump(2)));
        file.close();

        TessroProcess tessro(env);
        QVERIFY2(tessro.start(port), tessro.output().constData());
        // The job file is read beside the start-up, and the files move once it is.
        const QString moved = images + QStringLiteral("/bilder-neu/2025-03-01_142530_17.png");
        // The move happens after start() returns, so this polls for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(moved), 30000);
        QVERIFY(!QFileInfo::exists(images + QStringLiteral("/2025-03-01_142530_17.png")));
        QVERIFY(QFileInfo::exists(outside));

        // The job file may be rewritten after the move, so this waits for the new URL before
        // parsing.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(file.fileName()).contains(QUrl::fromLocalFile(moved).toEncoded()), 30000);
        const json saved = json::parse(readFile(file.fileName()).toStdString());
        // Both jobs are still there, with none dropped or added.
        QCOMPARE(saved.size(), size_t(2));
        QCOMPARE(saved[0]["fileURL"].get<std::string>(), QUrl::fromLocalFile(moved).toString().toStdString());
        QCOMPARE(saved[1]["fileURL"].get<std::string>(), QUrl::fromLocalFile(outside).toString().toStdString());
        QVERIFY(tessro.terminate());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestJobsE2E)
} // namespace tst_jobs_e2e
#include "tst_jobs_e2e.moc"
