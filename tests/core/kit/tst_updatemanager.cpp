/*
 * Tests UpdateManager against a local FakeEngineServer that serves one signed release manifest. A
 * FakeClock from fakeHooks drives the scheduled checks, and UserDefaults holds the automatic-check
 * switch and the last release the user was told about. ReleaseServer signs its manifest anew on
 * every request, so a test changes what is offered by calling offer, or sets status or delayMs,
 * between checks. The tests cover the check schedule, the automatic setting, one notice per
 * release, version comparison, failed and 404 answers, the rule that a check and an install
 * exclude each other, and the reasons an install is refused before anything is downloaded.
 */
#include "FakeEngineServer.h"
#include "KitFixture.h"
#include "TestEnv.h"
#include "WaitForIdle.h"
#include "core/platform/UserDefaults.h"
#include "update-host/TestSigner.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_updatemanager {

using json = nlohmann::ordered_json;

static TestSigner &signer()
{
    // One signer for the whole process, so the key that signs the server's answers is the same one
    // whose public key goes into the configuration.
    static TestSigner s;
    return s;
}

// A server that offers one release (or answers 404 or an error).
struct ReleaseServer {
    FakeEngineServer server;
    // Signed on each request inside the handler, so a later offer takes effect at the next check.
    json manifest;
    // Any status other than 200 answers with the text "nein" and that status; delayMs applies only
    // to 200 answers.
    int status = 200;
    int delayMs = 0;

    ReleaseServer()
    {
        server.listen();
        server.setHandler("GET", "/api/update/TESSRO", [this](const FakeEngineServer::Request &) {
            if (status != 200)
                return FakeEngineServer::Answer::text(status, "nein");
            auto answer = FakeEngineServer::Answer::json(
                json{{"available", true}, {"manifest", signer().signJson(manifest).toStdString()}});
            answer.delayMs = delayMs;
            return answer;
        });
        // By default 2.0 build 200 is offered, which is newer than the running app in these tests.
        offer("2.0", "200");
    }
    void offer(const QString &version, const QString &build)
    {
        // The package is said to be 10 bytes at Tessro.tar.gz on the same server;
        // showUpdatesStartsUserCheck serves exactly 10 bytes there.
        manifest = TestSigner::manifest(version, build, server.baseUrl() + "/Tessro.tar.gz", 10,
                                        QString(64, QLatin1Char('0')));
    }
    ProductConfiguration configuration()
    {
        return ProductConfiguration(VelmApp::tessro, "tessro", QUrl(server.baseUrl()), signer().publicKey());
    }
    // Counts only manifest requests, not package downloads.
    int requests() { return int(server.requestsTo("/api/update/TESSRO").size()); }
};

class TestUpdateManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void schedule();
    void automaticSwitch();
    void notice();
    void newerOrNot_data();
    void newerOrNot();
    void failures();
    void exclusiveChecks();
    void showUpdatesStartsUserCheck();
    void installRefusals();

private:
    // Counts the windows the manager asks for.
    void countWindows(UpdateManager &manager);
    // Reset in init, so each test counts its own window requests.
    int m_windows = 0;
};

void TestUpdateManager::init()
{
    KitLanguage::setAppLanguages({"de", "en"});
    useGerman();
    m_windows = 0;
}

void TestUpdateManager::countWindows(UpdateManager &manager)
{
    connect(&manager, &UpdateManager::windowRequested, this, [this] { ++m_windows; });
}

void TestUpdateManager::schedule()
{
    TestEnv env;
    ReleaseServer release;
    FakeClock clock;
    UpdateManager manager(release.configuration(), runningApp(), fakeHooks(&clock));
    // The first check is planned 8000 ms after construction.
    QCOMPARE(clock.waits, QList<qint64>{8000});
    clock.advance(7999);
    // The wait has looked at the clock again (its resumption is queued) and is
    // still waiting: a check can only begin once the wait has ended.
    QVERIFY(waitForIdle());
    // One wait is still pending, and no request was made at 7999 ms.
    QCOMPARE(clock.pending, 1);
    QCOMPARE(manager.state().kind, UpdateManager::State::idle);
    QCOMPARE(release.requests(), 0);
    clock.advance(1);
    QTRY_COMPARE(manager.state().kind, UpdateManager::State::available);
    QCOMPARE(release.requests(), 1);
    QCOMPARE(manager.lastCheck(), std::optional<QDateTime>(clock.now));
    // After a check the next wait is 43200000 ms, i.e. 12 hours.
    QCOMPARE(clock.waits, (QList<qint64>{8000, 43200000}));
    clock.advance(43200000 - 1);
    QVERIFY(waitForIdle());
    QCOMPARE(clock.pending, 1);
    QCOMPARE(manager.state().kind, UpdateManager::State::available);
    QCOMPARE(release.requests(), 1);
    clock.advance(1);
    QTRY_COMPARE(release.requests(), 2);
    // The second check queues a third wait, so the schedule keeps going.
    QTRY_COMPARE(clock.waits.size(), 3);
}

void TestUpdateManager::automaticSwitch()
{
    TestEnv env;
    ReleaseServer release;
    FakeClock clock;
    {
        UpdateManager manager(release.configuration(), runningApp(), fakeHooks(&clock));
        QVERIFY(manager.automaticChecks());
        // Automatic checks are on without any stored value; the key is written only once it is
        // changed.
        QVERIFY(!UserDefaults::contains("VelmKit.updates.automatic"));
        manager.setAutomaticChecks(false);
        QCOMPARE(UserDefaults::boolValue("VelmKit.updates.automatic"), std::optional<bool>(false));
    }
    FakeClock second;
    // A new manager reads the stored false.
    UpdateManager manager(release.configuration(), runningApp(), fakeHooks(&second));
    QVERIFY(!manager.automaticChecks());
    second.advance(8000);
    // The planned time still passes and a new wait is queued, but no request is sent.
    QTRY_COMPARE(second.waits.size(), 2);
    QCOMPARE(release.requests(), 0);
    // A check the user asks for still runs.
    QCoro::waitFor(manager.check(true));
    QCOMPARE(release.requests(), 1);
    QCOMPARE(manager.state().kind, UpdateManager::State::available);
}

void TestUpdateManager::notice()
{
    TestEnv env;
    ReleaseServer release;
    FakeClock clock;
    {
        UpdateManager manager(release.configuration(), runningApp(), fakeHooks(&clock));
        countWindows(manager);
        // A check the user asks for shows no notice window and records nothing as notified.
        QCoro::waitFor(manager.check(true));
        QCOMPARE(m_windows, 0);
        QVERIFY(!UserDefaults::contains("VelmKit.updates.notified"));
        QCoro::waitFor(manager.check(false));
        QCOMPARE(m_windows, 1);
        // A background check asks for one window and stores the release as "version (build)".
        QCOMPARE(UserDefaults::string("VelmKit.updates.notified"), std::optional<QString>("2.0 (200)"));
        QCoro::waitFor(manager.check(false));
        // The same release does not give a second notice.
        QCOMPARE(m_windows, 1);
    }
    // Also after a restart the same release gives no notice; a new build does.
    UpdateManager manager(release.configuration(), runningApp(), fakeHooks(&clock));
    countWindows(manager);
    QCoro::waitFor(manager.check(false));
    QCOMPARE(m_windows, 1);
    // Only the build changes, and that is enough for a new notice.
    release.offer("2.0", "201");
    QCoro::waitFor(manager.check(false));
    QCOMPARE(m_windows, 2);
    QCOMPARE(UserDefaults::string("VelmKit.updates.notified"), std::optional<QString>("2.0 (201)"));
}

void TestUpdateManager::newerOrNot_data()
{
    QTest::addColumn<QString>("currentVersion");
    QTest::addColumn<QString>("currentBuild");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build");
    QTest::addColumn<bool>("newer");
    // A newer version wins even with a lower build: 2.0 build 1 over 1.0 build 100.
    QTest::newRow("newer version") << "1.0" << "100" << "2.0" << "1" << true;
    QTest::newRow("same version, higher build") << "2.0" << "100" << "2.0" << "101" << true;
    QTest::newRow("same version and build") << "2.0" << "100" << "2.0" << "100" << false;
    // The build counts only when the versions are equal, so 2.0 build 999 is not newer than 3.0
    // build 1.
    QTest::newRow("older version") << "3.0" << "1" << "2.0" << "999" << false;
    QTest::newRow("no version in the app") << "" << "" << "0.0.1" << "" << true;
}

void TestUpdateManager::newerOrNot()
{
    QFETCH(QString, currentVersion);
    QFETCH(QString, currentBuild);
    QFETCH(QString, version);
    QFETCH(QString, build);
    QFETCH(bool, newer);
    TestEnv env;
    ReleaseServer release;
    FakeClock clock;
    AppDir app = runningApp(currentVersion, currentBuild);
    // Resetting makes version and build absent rather than empty; with nothing known, any release
    // counts as newer.
    if (currentVersion.isEmpty()) {
        app.version.reset();
        app.build.reset();
    }
    UpdateManager manager(release.configuration(), app, fakeHooks(&clock));
    // A release known from before is cleared when the next check finds nothing newer.
    release.offer("99.0", "1");
    QCoro::waitFor(manager.check(true));
    QVERIFY(manager.available());
    release.offer(version, build);
    QCoro::waitFor(manager.check(true));
    QCOMPARE(manager.state().kind, newer ? UpdateManager::State::available : UpdateManager::State::upToDate);
    QCOMPARE(manager.available().has_value(), newer);
    if (newer)
        QCOMPARE(manager.available()->version, version);
}

void TestUpdateManager::failures()
{
    TestEnv env;
    ReleaseServer release;
    FakeClock clock;
    UpdateManager manager(release.configuration(), runningApp(), fakeHooks(&clock));
    QCoro::waitFor(manager.check(true));
    const auto found = manager.lastCheck();
    QVERIFY(found);
    // Moving the clock makes any later update of lastCheck visible against found.
    clock.advance(1000);

    release.status = 500;
    QCoro::waitFor(manager.check(false));
    // A failed background check goes back to idle with no text and keeps both the known release
    // and lastCheck.
    QCOMPARE(manager.state(), UpdateManager::State(UpdateManager::State::idle));
    QVERIFY(manager.available());
    QCOMPARE(manager.lastCheck(), found);

    QCoro::waitFor(manager.check(true));
    // A failed user check shows the reason with host and HTTP status, and still keeps the known
    // release.
    QCOMPARE(manager.state(), UpdateManager::State::failedWith(
                                  "Prüfen nicht möglich: updates.invalid antwortet nicht wie erwartet (HTTP 500)."));
    QVERIFY(manager.available());
    QCOMPARE(manager.lastCheck(), found);
    useEnglish();
    QCoro::waitFor(manager.check(true));
    // The text follows the language in effect at the time of the check.
    QCOMPARE(manager.state().text,
             QStringLiteral("Could not check: updates.invalid returned an unexpected answer (HTTP 500)."));

    // 404 is a successful check.
    release.status = 404;
    QCoro::waitFor(manager.check(true));
    QCOMPARE(manager.state().kind, UpdateManager::State::upToDate);
    // The 404 counts as a check, so lastCheck moves to now and the known release is cleared.
    QCOMPARE(manager.lastCheck(), std::optional<QDateTime>(clock.now));
    QVERIFY(!manager.available());
}

void TestUpdateManager::exclusiveChecks()
{
    TestEnv env;
    ReleaseServer release;
    // The 300 ms delay keeps the first check running while the other calls are tried.
    release.delayMs = 300;
    FakeClock clock;
    UpdateManager manager(release.configuration(), runningApp(), fakeHooks(&clock));
    QCoro::waitFor(manager.check(true));
    QCOMPARE(manager.state().kind, UpdateManager::State::available);
    const int before = release.requests();

    auto first = manager.check(true);
    // The state becomes checking before the request is answered, so the next calls already see it.
    QCOMPARE(manager.state().kind, UpdateManager::State::checking);
    QCoro::waitFor(manager.check(true)); // returns at once
    QCOMPARE(manager.state().kind, UpdateManager::State::checking);
    // No update starts while a check runs.
    QCoro::waitFor(manager.installUpdate());
    QCOMPARE(manager.state().kind, UpdateManager::State::checking);
    QCoro::waitFor(std::move(first));
    // The second check sent no request of its own.
    QCOMPARE(release.requests(), before + 1);
    QCOMPARE(manager.state().kind, UpdateManager::State::available);
    // installUpdate did not start a download while the check ran.
    QVERIFY(release.server.requestsTo("/Tessro.tar.gz").isEmpty());
}

void TestUpdateManager::showUpdatesStartsUserCheck()
{
    TestEnv env;
    ReleaseServer release;
    release.status = 500;
    FakeClock clock;
    UpdateManager manager(release.configuration(), runningApp(), fakeHooks(&clock));
    countWindows(manager);
    // showUpdates asks for a window and starts a user check; with status 500 that check ends as
    // failed, with its reason shown.
    manager.showUpdates();
    QCOMPARE(m_windows, 1);
    QTRY_COMPARE(manager.state().kind, UpdateManager::State::failed);
    QVERIFY(manager.state().text.startsWith("Prüfen nicht möglich: "));

    // During a download the window comes up, and no check starts.
    release.status = 200;
    QCoro::waitFor(manager.check(true));
    // The 2000 ms delay keeps the download running while the test calls showUpdates and check.
    release.server.setAnswer("GET", "/Tessro.tar.gz", [] {
        FakeEngineServer::Answer a = FakeEngineServer::Answer::text(200, "0123456789", "application/gzip");
        a.delayMs = 2000;
        return a;
    }());
    auto update = manager.installUpdate();
    // The state becomes downloading before any bytes arrive.
    QCOMPARE(manager.state().kind, UpdateManager::State::downloading);
    const int requests = release.requests();
    QSignalSpy changes(&manager, &UpdateManager::changed);
    manager.showUpdates();
    QCOMPARE(m_windows, 2);
    // A check would have left "downloading" before it asks anything.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(manager.state().kind, UpdateManager::State::downloading);
    QCOMPARE(release.requests(), requests);
    // A check during a download returns without a request and leaves the state alone.
    QCoro::waitFor(manager.check(true));
    QCOMPARE(release.requests(), requests);
    QCOMPARE(manager.state().kind, UpdateManager::State::downloading);
    manager.cancelDownload();
    // Cancelling makes the pending installUpdate end, and the state becomes failed.
    QCoro::waitFor(std::move(update));
    QCOMPARE(manager.state().kind, UpdateManager::State::failed);
}

void TestUpdateManager::installRefusals()
{
    TestEnv env;
    ReleaseServer release;
    FakeClock clock;
    QList<QUrl> opened;
    bool readOnly = false;
    QStringList unwritable;
    UpdateManager::Hooks hooks = fakeHooks(&clock);
    // The hooks record opened URLs, and the tests set read-only and writable places by path.
    hooks.openUrl = [&opened](const QUrl &url) { opened.append(url); };
    hooks.readOnly = [&readOnly](const QString &) { return readOnly; };
    hooks.writable = [&unwritable](const QString &path) { return !unwritable.contains(path); };
    UpdateManager manager(release.configuration(), runningApp(), hooks);

    // No release: nothing happens.
    QCoro::waitFor(manager.installUpdate());
    QCOMPARE(manager.state().kind, UpdateManager::State::idle);

    QCoro::waitFor(manager.check(true));
    // When shouldInstall returns false, the install is declined and the release stays available.
    manager.shouldInstall = [] { return false; };
    QCoro::waitFor(manager.installUpdate());
    QCOMPARE(manager.state().kind, UpdateManager::State::available);
    // An empty function restores the default, so the later refusals come from the location checks.
    manager.shouldInstall = {};

    readOnly = true;
    QCoro::waitFor(manager.installUpdate());
    // A read-only location refuses the install, asks the user to move the app, and opens the
    // package URL in the browser.
    QCOMPARE(manager.state(), UpdateManager::State::failedWith(
                                  "Bitte die App zuerst in den Ordner „Programme“ bewegen. Das Paket wird im Browser geladen."));
    QCOMPARE(opened, QList<QUrl>{QUrl(release.server.baseUrl() + "/Tessro.tar.gz")});

    readOnly = false;
    // An unwritable parent folder refuses the install, and so does an unwritable bundle folder
    // below it.
    unwritable = {"/nowhere"};
    QCoro::waitFor(manager.installUpdate());
    QCOMPARE(manager.state().text,
             QStringLiteral("Die App darf sich an ihrem Ort nicht selbst ersetzen. Das Paket wird im Browser geladen – "
                            "bitte von Hand installieren."));
    unwritable = {"/nowhere/Tessro.AppDir"};
    useEnglish();
    QCoro::waitFor(manager.installUpdate());
    QCOMPARE(manager.state().text,
             QStringLiteral("The app is not allowed to replace itself where it is. The package opens in your browser – "
                            "please install it by hand."));
    // Each of the three refusals opened the package in the browser, and none downloaded it.
    QCOMPARE(opened.size(), 3);
    QVERIFY(release.server.requestsTo("/Tessro.tar.gz").isEmpty());
}

TESSRO_TEST_GUILESS_MAIN(TestUpdateManager)
} // namespace tst_updatemanager
#include "tst_updatemanager.moc"
