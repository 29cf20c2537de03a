// The built-in text engine's model files: download from a fake model hub on
// 127.0.0.1, the trash, and the engine's reload.
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "core/engines/text/TextWorker.h"
#include "core/platform/SetupTools.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <memory>

using json = nlohmann::ordered_json;

namespace {

// Wraps TextWorker::downloadModel so that a test gets "ok" or the SetupError text. Reports are
// collected only when a list is passed.
QCoro::Task<QString> downloadOutcome(QString repo, QList<std::pair<std::optional<double>, QString>> *reports)
{
    try {
        // Named before co_await: g++ 12 mishandles temporaries with captures inside a co_await expression.
        auto downloading = TextWorker::downloadModel(repo, [reports](std::optional<double> fraction, QString text) {
            if (reports)
                reports->append({fraction, text});
        });
        co_await std::move(downloading);
        co_return QStringLiteral("ok");
    } catch (const SetupTools::SetupError &error) {
        co_return error.text();
    }
}

// A file that cannot be opened reads as "<missing>", so a failed comparison shows why.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lists every file below the folder, hidden ones included, as sorted relative paths. Leftovers in
// hidden folders such as .tessro-partial show up, and the order of iteration does not affect
// comparisons.
QStringList filesUnder(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    names.sort();
    return names;
}

}  // namespace

class TestTextWorkerModels : public QObject {
    Q_OBJECT
private slots:
    // Each test gets its own hub on a local port. TESSRO_MODEL_HUB points the worker's model
    // listing, downloads and admin calls at that hub.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_hub = std::make_unique<FakeEngineServer>();
        QVERIFY(m_hub->listen());
        qputenv("TESSRO_MODEL_HUB", m_hub->baseUrl().toUtf8());
        m_models = m_env->dataFolder() + QStringLiteral("/Models/Text");
    }
    void cleanup()
    {
        m_hub.reset();
        m_env.reset();
        qunsetenv("TESSRO_MODEL_HUB");
    }

    // The listing holds 3007 bytes of model files plus a 10-byte .gitattributes entry that is
    // never fetched. Under a megabyte, the first report reads "0 MB von 0 MB" at fraction 0, and
    // the last report stops at 0.99 rather than 1.
    void downloadStoresTheWholeModel()
    {
        serveModel("org/tiny", {{"config.json", "{\"a\":1}"}, {"weights/w.bin", QByteArray(3000, 'w')}});
        QList<std::pair<std::optional<double>, QString>> reports;
        QCOMPARE(QCoro::waitFor(downloadOutcome(QStringLiteral("org/tiny"), &reports)), QStringLiteral("ok"));
        QCOMPARE(filesUnder(m_models), (QStringList{"org/tiny/config.json", "org/tiny/weights/w.bin"}));
        QCOMPARE(readAll(m_models + "/org/tiny/weights/w.bin"), QByteArray(3000, 'w'));
        // The hidden entry of the list is not fetched; the working area is gone.
        QVERIFY(m_hub->requestsTo("/org/tiny/resolve/main/.gitattributes").isEmpty());
        QVERIFY(!QFileInfo::exists(m_models + "/.tessro-partial"));
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.first().first, std::optional<double>(0.0));
        QCOMPARE(reports.first().second, QStringLiteral("0 MB von 0 MB"));
        QCOMPARE(reports.last().first, std::optional<double>(0.99));
        QVERIFY(TextEngineInstall::hasModel(QStringLiteral("org/tiny")));
    }

    // An older copy of the model is on disk. b.bin answers 404 after 300 ms, so config.json is
    // already complete when the download fails, and the error text starts with the failing file's
    // name.
    void failedFileKeepsTheOldModelAndTheCompleteFiles()
    {
        QVERIFY(QDir().mkpath(m_models + "/org/tiny"));
        writeFile(m_models + "/org/tiny/config.json", "old");
        serveModel("org/tiny", {{"config.json", "new"}, {"b.bin", "bbbb"}});
        FakeEngineServer::Answer missing = FakeEngineServer::Answer::text(404, "gone");
        missing.delayMs = 300;  // after config.json has arrived
        m_hub->setAnswer("GET", "/org/tiny/resolve/main/b.bin", missing);
        const QString outcome = QCoro::waitFor(downloadOutcome(QStringLiteral("org/tiny"), nullptr));
        QVERIFY2(outcome.startsWith(QStringLiteral("b.bin: ")), qPrintable(outcome));
        QCOMPARE(readAll(m_models + "/org/tiny/config.json"), QByteArray("old"));
        // The complete file waits under its own name, nothing under a temporary one.
        QCOMPARE(filesUnder(m_models + "/.tessro-partial"), (QStringList{"org/tiny/config.json"}));

        // The next attempt fetches only what is missing and replaces the model.
        serveModel("org/tiny", {{"config.json", "new"}, {"b.bin", "bbbb"}});
        m_hub->clearRequests();
        QCOMPARE(QCoro::waitFor(downloadOutcome(QStringLiteral("org/tiny"), nullptr)), QStringLiteral("ok"));
        QVERIFY(m_hub->requestsTo("/org/tiny/resolve/main/config.json").isEmpty());
        QCOMPARE(m_hub->requestsTo("/org/tiny/resolve/main/b.bin").size(), 1);
        QCOMPARE(filesUnder(m_models), (QStringList{"org/tiny/b.bin", "org/tiny/config.json"}));
        QCOMPARE(readAll(m_models + "/org/tiny/config.json"), QByteArray("new"));
    }

    // Each row gives a repo id, the body that the hub returns for every unrouted request, and
    // optionally a hub address to use instead of the local one. Every row must end with the same
    // "not known or not answering" message.
    void refusedLists_data()
    {
        QTest::addColumn<QString>("repo");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("hub");
        QTest::newRow("no siblings") << "org/none" << QByteArray("{\"error\":\"Repository not found\"}") << "";
        QTest::newRow("not json") << "org/none" << QByteArray("<html>") << "";
        QTest::newRow("file outside the model") << "org/evil"
            << QByteArray("{\"siblings\":[{\"rfilename\":\"w/../../../../evil\",\"size\":1}]}") << "";
        QTest::newRow("id leaving the folder") << "../up" << QByteArray("{\"siblings\":[]}") << "";
        QTest::newRow("hub not reachable") << "org/x" << QByteArray() << "http://127.0.0.1:1";
        QTest::newRow("not a web address") << "org/x" << QByteArray() << "file:///etc";
    }
    // Besides the message, the test checks that no model file was requested and that nothing was
    // written outside the models folder, either by the repo id or by a listed file name.
    void refusedLists()
    {
        QFETCH(QString, repo);
        QFETCH(QByteArray, list);
        QFETCH(QString, hub);
        if (!hub.isEmpty())
            qputenv("TESSRO_MODEL_HUB", hub.toUtf8());
        m_hub->setFallback(FakeEngineServer::Answer::text(404, list, "application/json"));
        QCOMPARE(QCoro::waitFor(downloadOutcome(repo, nullptr)),
                 QStringLiteral("Hugging Face kennt %1 nicht oder antwortet nicht.").arg(repo));
        QVERIFY(m_hub->requestsTo("/up/resolve/main/x").isEmpty());
        QVERIFY(!QFileInfo::exists(m_env->dataFolder() + "/Models/up"));
        QVERIFY(!QFileInfo::exists(m_env->root() + "/evil"));
    }

    // Sizes use decimal units. Below 10⁹ bytes the value is shown in whole megabytes, rounded:
    // 1500000 bytes shows as 2 MB and 999400000 as 999 MB. Above that, gigabytes are shown with
    // one decimal and a comma separator: 1240000000 bytes shows as "1,2 GB".
    void byteSizes_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 MB";
        QTest::newRow("rounded megabytes") << 1'500'000.0 << "2 MB";
        QTest::newRow("just below a gigabyte") << 999'400'000.0 << "999 MB";
        QTest::newRow("gigabytes") << 1'240'000'000.0 << "1,2 GB";
        QTest::newRow("large") << 12'345'000'000.0 << "12,3 GB";
    }
    void byteSizes()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(SetupTools::byteSizeText(bytes), text);
    }

    // The model is stored as owner/alpha but trashed by its name "alpha" alone. A second trash of
    // the same name throws a SetupError that names the models folder.
    void trashMovesTheNamedModel()
    {
        QVERIFY(QDir().mkpath(m_models + "/owner/alpha"));
        writeFile(m_models + "/owner/alpha/config.json", "{}");
        TextWorker::trashModel(QStringLiteral("alpha"));
        QVERIFY(!QFileInfo::exists(m_models + "/owner/alpha"));
        QVERIFY(TextEngineInstall::installedModelNames().isEmpty());
        try {
            TextWorker::trashModel(QStringLiteral("alpha"));
            QFAIL("no error");
        } catch (const SetupTools::SetupError &error) {
            QCOMPARE(error.text(), QStringLiteral("alpha liegt nicht in %1.").arg(m_models));
        }
    }

    // Login accepts only the key "tessro-k" and returns a session cookie, and reload answers 200
    // only when that cookie is sent. With the wrong key the worker stops after the failed login,
    // so the hub sees a single reload request across both calls.
    void reloadLogsInFirst()
    {
        m_hub->setHandler("POST", "/admin/api/login", [](const FakeEngineServer::Request &request) {
            if (request.json().value("api_key", "") != "tessro-k")
                return FakeEngineServer::Answer::text(401, "no");
            FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(200, "{}");
            answer.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=s1; Path=/")));
            return answer;
        });
        m_hub->setHandler("POST", "/admin/api/reload", [](const FakeEngineServer::Request &request) {
            return FakeEngineServer::Answer::text(request.header("cookie") == "session=s1" ? 200 : 401, "{}");
        });
        QVERIFY(QCoro::waitFor(TextWorker::reloadEngine(m_hub->baseUrl(), QStringLiteral("tessro-k"))));
        QVERIFY(!QCoro::waitFor(TextWorker::reloadEngine(m_hub->baseUrl(), QStringLiteral("wrong"))));
        QCOMPARE(m_hub->requestsTo("/admin/api/reload").size(), 1);
    }

private:
    // The QFile closes and flushes when it goes out of scope.
    void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // Serves a model listing that always includes a 10-byte .gitattributes entry with no file
    // behind it, plus one file answer per entry under /<repo>/resolve/main/. Calling it again for
    // the same repo replaces the earlier answers.
    void serveModel(const QByteArray &repo, const QList<std::pair<QByteArray, QByteArray>> &files)
    {
        json siblings = json::array({{{"rfilename", ".gitattributes"}, {"size", 10}}});
        for (const auto &[name, data] : files) {
            siblings.push_back({{"rfilename", name.toStdString()}, {"size", data.size()}});
            m_hub->setAnswer("GET", "/" + repo + "/resolve/main/" + name,
                             FakeEngineServer::Answer::text(200, data, "application/octet-stream"));
        }
        m_hub->setAnswer("GET", "/api/models/" + repo, FakeEngineServer::Answer::json({{"siblings", siblings}}));
    }

    std::unique_ptr<TestEnv> m_env;
    // The same hub serves the model listing, the file downloads and the engine's admin endpoints.
    std::unique_ptr<FakeEngineServer> m_hub;
    QString m_models;
};

// The tests need an event loop for the hub and the coroutines, but no GUI.
QTEST_GUILESS_MAIN(TestTextWorkerModels)
#include "tst_TextWorkerModels.moc"
