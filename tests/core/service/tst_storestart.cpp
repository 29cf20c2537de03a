#include "TestFiles.h"
// The real binary: the store loads its files, listens on `server.port`, logs
// the listener to Logs/network.log, and keeps running when the port is taken.
#include "CompleteSetup.h"
#include "TessroProcess.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/JsonForms.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QUuid>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_storestart {

using json = nlohmann::ordered_json;

class TestStoreStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsItsFilesAndListens();
    void takenPortIsLoggedAndTheAppRunsOn();
    void newJobsFollowTheStoredOnesFromTheFirstRequest_data();
    void newJobsFollowTheStoredOnesFromTheFirstRequest();
};

void TestStoreStart::loadsItsFilesAndListens()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    json line = json::object();
    line["id"] = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    line["time"] = 790000000.0;
    line["client"] = "App";
    line["kind"] = "Text generieren";
    line["detail"] = "/v1/chat/completions";
    line["status"] = 0;
    writeFile(env.dataFolder() + QStringLiteral("/api-log.json"), QByteArray::fromStdString(json::array({line}).dump()));

    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(env.dataFolder() + QStringLiteral("/Logs/network.log"))
                    .contains(QByteArray(" +0000 Dienst: bereit auf Port ") + QByteArray::number(port)), 30000);
    QVERIFY(tessro.terminate());

    // The line that was in progress at the last quit was loaded, marked and written back at quit.
    const auto doc = JsonForms::parse(readFile(env.dataFolder() + QStringLiteral("/api-log.json")));
    QVERIFY(doc && doc->is_array() && !doc->empty());
    const json &first = (*doc)[0];
    QCOMPARE(first["id"].get<std::string>(), std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    QCOMPARE(first["status"].get<int>(), 499);
    QCOMPARE(first["detail"].get<std::string>(), std::string("/v1/chat/completions · Tessro neu gestartet"));
}

void TestStoreStart::takenPortIsLoggedAndTheAppRunsOn()
{
    TestEnv env;
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::Any, 0));
    const quint16 port = blocker.serverPort();
    env.seedSettings({{"server.port", port}, {"onboarding.done", true}});
    // The window's script shows the failure on the service page: the application went on after it.
    QTemporaryFile script;
    QVERIFY(script.open());
    script.write("choose Dienst (Port, Adressen)\nfind Dienst läuft nicht\n");
    script.flush();
    qputenv("TESSRO_UI_SCRIPT", script.fileName().toUtf8());
    TessroProcess tessro(env);
    tessro.start(port, 3000);  // the blocker accepts, so this returns at once
    qunsetenv("TESSRO_UI_SCRIPT");
    QTRY_VERIFY_WITH_TIMEOUT(
        readFile(env.dataFolder() + QStringLiteral("/Logs/network.log")).contains(" +0000 Dienst: fehlgeschlagen"),
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(tessro.output().contains("ui-script: end") || tessro.output().contains("ui-script: failed"),
                             30000);
    QVERIFY2(tessro.output().contains("ui-script: end"), tessro.output().constData());
    QCOMPARE(tessro.process().state(), QProcess::Running);
    QVERIFY(tessro.terminate());
}

// The job file is read beside the start-up: a job asked for at once still
// follows the stored ones (its number and its order's number come after theirs),
// and none of the stored jobs is lost when the store is written again. With
// the window opened at launch, the Bild page shows the stored orders and the
// new one.
void TestStoreStart::newJobsFollowTheStoredOnesFromTheFirstRequest_data()
{
    QTest::addColumn<bool>("windowAtLaunch");
    QTest::newRow("window closed") << false;
    QTest::newRow("window open on the Bild page") << true;
}

void TestStoreStart::newJobsFollowTheStoredOnesFromTheFirstRequest()
{
    QFETCH(bool, windowAtLaunch);
    TestEnv env;
    const quint16 port = freePort();
    const QByteArray key = "tsr_storeStartKey0001";
    const json clients = json::array(
        {{{"id", "7A1C2A3B-0000-4000-8000-0000000000CC"}, {"name", "Skript"}, {"key", key.toStdString()}}});
    env.seedSettings({{"server.port", port}, {"server.clients", TestEnv::jsonListValue(clients)},
                      {"ui.openWindowAtLaunch", windowAtLaunch}, {"ui.page", "image"}, {"onboarding.done", true}});
    // Nothing left to set up, so no setup page takes the window's place.
    // Images come from a service that does not answer: the job is taken, then fails.
    Engine service{QStringLiteral("wolke"), QStringLiteral("Wolke"), EngineKind::cloud,
                   QStringLiteral("http://127.0.0.1:%1/v1").arg(freePort()), {}, {}, {}, {}, {}};
    service.manualOccasions = QList<Occasion>{Occasion::image};
    Settings::saveEngines({service});
    QList<Role> roles = Settings::roles();
    for (Role &role : roles)
        if (role.occasion == Occasion::image)
            role.engine = service.id;
    Settings::saveRoles(roles);
    CompleteSetup::lay();
    // Large enough that its reading is still going on when the first request comes.
    constexpr int stored = 40000;
    json jobs = json::array();
    for (int n = 1; n <= stored; ++n) {
        jobs.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                        {"number", n},
                        {"prompt", std::string(300, 'p')},
                        {"width", 1024},
                        {"height", 1024},
                        {"steps", 4},
                        {"guidance", 3.5},
                        {"client", "Skript"},
                        {"receivedAt", 790000000.0 + n},
                        {"kind", "image"},
                        {"orderNumber", (n + 1) / 2},
                        {"state", {{"finished", json::object()}}}});
    }
    const QString jobsFile = env.dataFolder() + QStringLiteral("/jobs.json");
    writeFile(jobsFile, QByteArray::fromStdString(jobs.dump()));

    QTemporaryFile script;
    QVERIFY(script.open());
    // The stored orders' prompt, then the new order's.
    script.write("find " + QByteArray(300, 'p') + "\nfind Ein Leuchtturm im Sturm\n");
    script.flush();
    if (windowAtLaunch)
        qputenv("TESSRO_UI_SCRIPT", script.fileName().toUtf8());
    TessroProcess tessro(env);
    const bool started = tessro.start(port);
    qunsetenv("TESSRO_UI_SCRIPT");
    QVERIFY2(started, tessro.output().constData());
    const HttpExchange answer =
        httpRequest(port, "POST", "/v1/images/generations", R"({"prompt":"Ein Leuchtturm im Sturm"})",
                    {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}, {"Prefer", "respond-async"}},
                    30000);
    QVERIFY2(answer.status == 202, answer.raw.constData());
    // The service does not answer, so the job ends at once and the store is written.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(jobsFile).contains("\"number\": " + QByteArray::number(stored + 1)), 30000);
    if (windowAtLaunch) {
        QTRY_VERIFY_WITH_TIMEOUT(tessro.output().contains("ui-script: end") || tessro.output().contains("ui-script: failed"),
                                 30000);
        QVERIFY2(tessro.output().contains("ui-script: end"), tessro.output().constData());
    }
    QVERIFY(tessro.terminate());
    const auto saved = JsonForms::parse(readFile(jobsFile));
    QVERIFY(saved && saved->is_array());
    QCOMPARE(saved->size(), size_t(stored + 1));
    const json &added = saved->back();
    QCOMPARE(added["number"].get<int>(), stored + 1);
    QCOMPARE(added["orderNumber"].get<int>(), stored / 2 + 1);
    QCOMPARE((*saved)[0]["number"].get<int>(), 1);
}

TESSRO_TEST_GUILESS_MAIN(TestStoreStart)
} // namespace tst_storestart
#include "tst_storestart.moc"
