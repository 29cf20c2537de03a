/*
 * Tests for the job store's HTTP side: which port it takes from the settings, how it starts,
 * restarts and fails, how requests reach the installed handler, what the network log and the
 * Bonjour record hold, and which leftover engines it ends. Each test seeds its own settings
 * through TestEnv or StoreFixture before building a store, because the store reads the port when
 * it is built and again on each startServer. Requests go out through fetch on a pool thread while
 * this thread keeps running its event loop, since the store answers here. Log checks read the
 * network log file back with networkLogLines.
 */
#include "StoreFixture.h"
#include "TessroProcess.h"
#include "core/api/ApiRoutes.h"
#include "core/service/Advertisement.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/platform/DataFolder.h"
#include "core/platform/ProcessTools.h"
#include "core/net/HttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

namespace {

// Builds a store for server tests with a manual clock, with leftover engines left alone, and
// listening only on the local machine; the tests expect its server to be running or failed as soon
// as the constructor returns.
std::unique_ptr<JobStore> serverStore(const std::shared_ptr<ManualClock> &clock)
{
    JobStore::Options options;
    options.clock = clock;
    options.endLeftovers = false;
    options.listenLocalOnly = true;
    return std::make_unique<JobStore>(options);
}

// The client runs on a thread of its own: the store answers on this one.
HttpExchange fetch(quint16 port, const QByteArray &path)
{
    // The request runs on the clientThreads pool with a 5000 ms limit. A blocking call on this
    // thread would stall the event loop the store answers on, so the request would never be
    // served.
    QFuture<HttpExchange> future =
        QtConcurrent::run(clientThreads(), [port, path] { return httpRequest(port, "GET", path, {}, {}, 5000); });
    // qWaitFor keeps processing events while it polls. The 8000 ms bound is longer than the
    // client's own 5000 ms limit, so a client timeout normally still comes back as a result; only
    // if even this wait runs out does a default HttpExchange come back.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 8000))
        return {};
    return future.result();
}

QString errorText(const QByteArray &body)
{
    // Parsing with no callback and exceptions off turns a body that is not JSON into a discarded
    // value instead of throwing. Such a body, or one without an "error" member, gives an empty
    // string, which then fails the comparison it is used in.
    const auto j = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (!j.is_object() || !j.contains("error"))
        return {};
    // A missing "message" gives an empty string through the default argument.
    return QString::fromStdString(j["error"].value("message", std::string()));
}

QStringList networkLogLines()
{
    QFile file(JobStore::networkLogPath());
    // A log file that does not exist yet gives an empty list, so QTRY_VERIFY can keep polling
    // until the store writes its first line.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline, so the count is one entry per
    // logged event.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The system's Python, without a version manager's wrapper in between.
QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

} // namespace

// Each slot makes its own TestEnv or StoreFixture, so no test sees the settings, log file or
// current store of another.
class TestJobStoreServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portComesFromTheSettings_data();
    void portComesFromTheSettings();
    void startsAndAnswersThroughTheHandler();
    void takenPortLeavesAFailedState();
    void restartReplacesTheServer();
    void twentyRestartsInARowLeaveTheServerRunning();
    void handlerAnswers503WhenTheStoreIsGone();
    void networkLogAppendsLines();
    void bonjourRecord_data();
    void bonjourRecord();
    void advertisedHostName_data();
    void advertisedHostName();
    void initialDraftAndCurrentStore();
    void leftoverEnginesAreEndedOnlyWhenTheyAreOurs();
};

void TestJobStoreServer::portComesFromTheSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("port");
    // Any value that is missing or outside 1 to 65535 falls back to 1235: 0, -80 and 70000 all do.
    // 65535 is the highest value kept.
    QTest::newRow("missing") << QVariant() << 1235;
    QTest::newRow("0") << QVariant(0) << 1235;
    QTest::newRow("negative") << QVariant(-80) << 1235;
    QTest::newRow("70000") << QVariant(70000) << 1235;
    QTest::newRow("65535") << QVariant(65535) << 65535;
    QTest::newRow("8080") << QVariant(8080) << 8080;
}

void TestJobStoreServer::portComesFromTheSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(int, port);
    TestEnv env;
    env.seedSettings(stored.isValid() ? nlohmann::ordered_json{{"server.port", stored.toInt()}}
                                      : nlohmann::ordered_json::object());
    QCOMPARE(JobStore::configuredPort(), port);
    // The advertised port must follow the same rule, so peers are told the port the store actually
    // listens on.
    QCOMPARE(Peers::advertisedPort(), port);
}

void TestJobStoreServer::startsAndAnswersThroughTheHandler()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    auto clock = std::make_shared<ManualClock>();
    auto store = serverStore(clock);
    QCOMPARE(store->serverState(), JobStore::ServerState::running(port));
    QVERIFY(store->server());
    QCOMPARE(JobStore::current(), store.get());

    // Until the dispatcher is installed every address is unknown.
    HttpExchange answer = fetch(port, "/v1/models");
    // The default handler answers every path with 404 and a message that names the path.
    QCOMPARE(answer.status, 404);
    QCOMPARE(errorText(answer.body), QStringLiteral("Unbekannte Adresse: /v1/models"));

    // With the API dispatcher the health route is open and the rest needs a key.
    store->setRequestHandler(&handleApiRequest);
    QCOMPARE(fetch(port, "/health").status, 200);
    QCOMPARE(fetch(port, "/v1/models").status, 401);

    // The handler gets the request by value along with the store. A fresh store has no jobs, so
    // this one answers /health with {"path":"/health","jobs":0}.
    store->setRequestHandler([](HttpRequest request, JobStore *s) -> QCoro::Task<HttpResponse> {
        co_return HttpResponse::json(QByteArray("{\"path\":\"") + request.path.toUtf8() + "\",\"jobs\":"
                                     + QByteArray::number(s->jobs().size()) + "}");
    });
    answer = fetch(port, "/health");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("{\"path\":\"/health\",\"jobs\":0}"));

    // Listener events are in the network log, one time-stamped line each.
    QTRY_VERIFY(!networkLogLines().isEmpty());
    // Each line is a UTC time stamp written with +0000, then the source (Dienst or Bonjour), a
    // colon and some text.
    const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 (Dienst|Bonjour): .+$"));
    const QStringList lines = networkLogLines();
    for (const QString &text : lines)
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    // The first event logged is the listener's own start.
    QVERIFY(lines.first().contains(QStringLiteral(" +0000 Dienst: ")));
    // Without an Avahi daemon the registration fails, is logged, and the server serves on.
    if (!QFile::exists(QStringLiteral("/run/avahi-daemon/socket")))
        QTRY_VERIFY(networkLogLines().filter(QStringLiteral(" +0000 Bonjour: ")).size() == 1);
}

void TestJobStoreServer::takenPortLeavesAFailedState()
{
    TestEnv env;
    QTcpServer blocker;
    // Port 0 lets the system pick a free port. The blocker keeps holding it, so the store's listen
    // on that port must fail.
    QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
    const quint16 port = blocker.serverPort();
    env.seedSettings({{"server.port", port}});
    auto store = serverStore(std::make_shared<ManualClock>());
    const JobStore::ServerState state = store->serverState();
    QCOMPARE(state.kind, JobStore::ServerState::Case::failed);
    const QString prefix = QStringLiteral("Port %1: ").arg(port);
    // The message is "Port N: " followed by a reason that is not empty.
    QVERIFY2(state.message.startsWith(prefix) && state.message.size() > prefix.size(), qPrintable(state.message));
    QVERIFY(!store->server());
    // The rest of the store works on.
    store->requestLog().logRequest(QStringLiteral("Tessro"), QStringLiteral("Text generieren"), QString(), 0);
    QCOMPARE(store->requestLog().log().size(), 1);
}

void TestJobStoreServer::restartReplacesTheServer()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    auto store = serverStore(std::make_shared<ManualClock>());
    HttpServer *first = store->server();
    QVERIFY(first);
    QSignalSpy changed(store.get(), &JobStore::serverStateChanged);
    store->startServer();  // same port: the old listener is closed first
    QCOMPARE(store->serverState(), JobStore::ServerState::running(port));
    QVERIFY(store->server() && store->server() != first);
    // Exactly one state-change signal per restart, even though the state is running on the same
    // port both before and after.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(fetch(port, "/x").status, 404);

    const quint16 other = freePort();
    env.seedSettings({{"server.port", other}});
    store->startServer();
    QCOMPARE(store->serverState(), JobStore::ServerState::running(other));
    QCOMPARE(fetch(other, "/x").status, 404);
    // Status 0 means no connection was made at all, not an HTTP error.
    QCOMPARE(fetch(port, "/x").status, 0);  // nothing listens on the old port
}

void TestJobStoreServer::twentyRestartsInARowLeaveTheServerRunning()
{
    // A rename restarts the server on the same port, once per new name: each
    // start must find the port free, so the old listener closes first.
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    auto store = serverStore(std::make_shared<ManualClock>());
    QSignalSpy changed(store.get(), &JobStore::serverStateChanged);
    // Twenty renames, each followed by a restart on the unchanged port.
    for (int i = 1; i <= 20; ++i) {
        Settings::setInstanceName(QStringLiteral("Büro %1").arg(i));
        store->startServer();
        QCOMPARE(store->serverState(), JobStore::ServerState::running(port));
    }
    QCOMPARE(changed.count(), 20);
    QCOMPARE(fetch(port, "/x").status, 404);
    QStringList ready = networkLogLines().filter(QStringLiteral("Dienst: bereit auf Port %1").arg(port));
    QCOMPARE(ready.size(), 21);  // the first start and twenty restarts
    // No start failed along the way, which would show if an old listener still held the port.
    QVERIFY(networkLogLines().filter(QStringLiteral("Dienst: fehlgeschlagen")).isEmpty());
}

void TestJobStoreServer::handlerAnswers503WhenTheStoreIsGone()
{
    StoreFixture f;
    HttpRequest request;
    request.path = QStringLiteral("/health");
    // A null store gets 503 straight away, whatever handler the fixture's store has installed.
    const HttpResponse gone = QCoro::waitFor(JobStore::handleServerRequest(nullptr, request));
    QCOMPARE(gone.status, 503);
    QCOMPARE(errorText(gone.body), QStringLiteral("Der Dienst wird beendet."));
    f.store->setRequestHandler([](HttpRequest r, JobStore *) -> QCoro::Task<HttpResponse> {
        co_return HttpResponse::jsonError(QStringLiteral("Test: ") + r.path, 418);
    });
    const HttpResponse installed = QCoro::waitFor(JobStore::handleServerRequest(f.store.get(), request));
    QCOMPARE(installed.status, 418);
    QCOMPARE(errorText(installed.body), QStringLiteral("Test: /health"));
    // An empty handler puts back the default, which answers 404 again.
    f.store->setRequestHandler({});  // back to the default
    const HttpResponse unknown = QCoro::waitFor(JobStore::handleServerRequest(f.store.get(), request));
    QCOMPARE(unknown.status, 404);
    QCOMPARE(errorText(unknown.body), QStringLiteral("Unbekannte Adresse: /health"));
}

void TestJobStoreServer::networkLogAppendsLines()
{
    TestEnv env;
    const QDateTime at(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
    JobStore::logNetworkEvent(QStringLiteral("Dienst: bereit"), at);
    // This event is one second later, given at +01:00. The log converts it to UTC, so it is
    // written as 14:05:10 +0000 and not 15:05:10 +0100.
    JobStore::logNetworkEvent(QStringLiteral("Bonjour: Fehler -65537"), at.addSecs(1).toOffsetFromUtc(3600));
    QFile file(JobStore::networkLogPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("2025-03-01 14:05:09 +0000 Dienst: bereit\n"
                                        "2025-03-01 14:05:10 +0000 Bonjour: Fehler -65537\n"));
}

void TestJobStoreServer::bonjourRecord_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("portText");
    // The instance name is trimmed of its spaces and tab, and the port appears as text in the TXT
    // record.
    QTest::newRow("named, port set") << "  Atelier\t" << QVariant(4321) << "Atelier" << QByteArray("4321");
    QTest::newRow("port 0") << "Atelier" << QVariant(0) << "Atelier" << QByteArray("1235");
    QTest::newRow("port 70000") << "Atelier" << QVariant(70000) << "Atelier" << QByteArray("1235");
    // For a blank name the expected value is left empty here; the test then uses
    // Peers::instanceName(), which must not be empty either.
    QTest::newRow("blank name") << " " << QVariant() << "" << QByteArray("1235");
}

void TestJobStoreServer::bonjourRecord()
{
    QFETCH(QString, instance);
    QFETCH(QVariant, port);
    QFETCH(QString, name);
    QFETCH(QByteArray, portText);
    TestEnv env;
    nlohmann::ordered_json settings{{"instance.name", instance.toStdString()}};
    if (port.isValid())
        settings["server.port"] = port.toInt();
    env.seedSettings(settings);
    const BonjourService service = Peers::bonjourService();
    const QString expectedName = name.isEmpty() ? Peers::instanceName() : name;
    QVERIFY(!expectedName.isEmpty());
    QCOMPARE(service.name, expectedName);
    QCOMPARE(service.type, QStringLiteral("_tessro._tcp"));
    // The TXT entries come in a fixed order: name, host, port, version.
    QCOMPARE(service.txt.size(), 4);
    QCOMPARE(service.txt[0], qMakePair(QStringLiteral("name"), expectedName.toUtf8()));
    QCOMPARE(service.txt[1].first, QStringLiteral("host"));
    QVERIFY(service.txt[1].second.endsWith(".local") || service.txt[1].second == "localhost");
    QCOMPARE(service.txt[2], qMakePair(QStringLiteral("port"), portText));
    QCOMPARE(service.txt[3].first, QStringLiteral("version"));
    QVERIFY(!service.txt[3].second.isEmpty());
}

void TestJobStoreServer::advertisedHostName_data()
{
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("host");
    // The computer name is cut to its first label and given a .local suffix, so
    // "atelier.example.org" becomes "atelier.local". An empty name, or one whose first label is
    // localhost such as "localhost.localdomain", gives plain "localhost".
    QTest::newRow("short name") << "atelier" << "atelier.local";
    QTest::newRow("already .local") << "atelier.local" << "atelier.local";
    QTest::newRow("other domain") << "atelier.example.org" << "atelier.local";
    QTest::newRow("none") << "" << "localhost";
    QTest::newRow("only localhost") << "localhost" << "localhost";
    QTest::newRow("localhost with domain") << "localhost.localdomain" << "localhost";
}

void TestJobStoreServer::advertisedHostName()
{
    QFETCH(QString, computer);
    QFETCH(QString, host);
    TestEnv env;
    // Replaces the computer-name lookup for this test.
    Settings::setHostFactsForTesting([computer] { return computer; }, {});
    const QString advertised = Peers::localHostName();
    const BonjourService service = Peers::bonjourService();
    // The override is cleared before any comparison, because a failing QCOMPARE returns early and
    // would otherwise leave it in place for later tests.
    Settings::setHostFactsForTesting({}, {});
    QCOMPARE(advertised, host);
    QCOMPARE(service.txt[1], qMakePair(QStringLiteral("host"), host.toUtf8()));
}

void TestJobStoreServer::initialDraftAndCurrentStore()
{
    // A complete copy of the default text model left in the older models folder.
    StoreFixture f(false);
    const QString models = Settings::modelFolder();
    // The older folder is the "models" folder next to the configured model folder.
    const QString older = QFileInfo(models).dir().absolutePath() + QStringLiteral("/models");
    const QString encoder = QStringLiteral("/lmstudio-community/Qwen3-4B-MLX-8bit");
    QVERIFY(QDir().mkpath(older + encoder));
    // An empty config.json and an empty model.safetensors are enough here for the copy to count as
    // complete.
    for (const QString &name : {QStringLiteral("/config.json"), QStringLiteral("/model.safetensors")}) {
        QFile file(older + encoder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The application ends the leftover engines itself (endLeftovers off); the
    // store still moves the model into place.
    f.makeStore();
    QVERIFY(isModelFolderComplete(models + encoder));
    // The model was moved, not copied: nothing is left in the older folder.
    QVERIFY(!QFileInfo::exists(older + encoder));

    const JobDraft &draft = f.store->imageDraft();
    QCOMPARE(draft.role, QStringLiteral("image-generate"));
    QCOMPARE(draft.style, QStringLiteral("Frei"));
    QCOMPARE(draft.width, 1024);
    QCOMPARE(draft.height, 1024);
    QCOMPARE(draft.steps, 4);
    QCOMPARE(draft.guidance, 1.0f);
    QCOMPARE(draft.count, 1);
    QVERIFY(!draft.seed && !draft.engine && !draft.model && draft.references.isEmpty());
    // This store was built without a server, so its state is stopped.
    QCOMPARE(f.store->serverState(), JobStore::ServerState::stopped());
    QCOMPARE(JobStore::current(), f.store.get());
    // Destroying the store clears the current-store pointer.
    f.store.reset();
    QVERIFY(!JobStore::current());
}

void TestJobStoreServer::leftoverEnginesAreEndedOnlyWhenTheyAreOurs()
{
    TestEnv env;
    // A leftover audio service of ours (its script lies in our data folder) and
    // its pid file, and a program of the same name that is not ours.
    auto sleeper = [](QProcess &p, const QString &script) {
        // perl -e ignores the arguments after its script, so this process only sleeps, yet its
        // command line holds the audio script path and --port 1236, as a running audio service's
        // would.
        p.start(QStringLiteral("/usr/bin/perl"), {QStringLiteral("-e"), QStringLiteral("sleep 30"), script,
                                                  QStringLiteral("--port"), QStringLiteral("1236")});
        return p.waitForStarted();
    };
    QProcess audio, decoy;
    QVERIFY(sleeper(audio, DataFolder::path(QStringLiteral("Python/tessro_audio.py"))));
    QVERIFY(sleeper(decoy, env.root() + QStringLiteral("/elsewhere/tessro_audio.py")));
    // Both are seen (counted by this test's own folder: other checkouts may run audio services too).
    QTRY_COMPARE_WITH_TIMEOUT(ProcessTools::findByCommandLine(env.root()).size(), 2, 20000);
    QDir().mkpath(DataFolder::root());
    // An empty pid file, which ending our audio service must remove.
    QFile pid(DataFolder::path(QStringLiteral("audio.pid")));
    QVERIFY(pid.open(QIODevice::WriteOnly));
    pid.close();

    JobStore::endLeftoverEngines();
    QVERIFY(audio.waitForFinished(5000));
    QVERIFY(!pid.exists());
    // The decoy runs a script of the same name outside our data folder, so it is left running.
    QCOMPARE(decoy.state(), QProcess::Running);
    decoy.kill();
    decoy.waitForFinished();

    // Two listeners on the text engine's port in turn: another program, then ours.
    const QString script = QStringLiteral(
        "import socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('127.0.0.1',1239))\ns.listen(1)\nprint('ready',flush=True)\ntime.sleep(30)\n");
    auto listen = [&](QProcess &p, const QStringList &tail) {
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Arguments after -c become the script's argv, so the tail decides whose command line the
        // listener appears to have.
        p.start(python(), QStringList{QStringLiteral("-c"), script} + tail);
        QByteArray output;
        // Output is read until "ready" appears or 15 s pass with no output. If the bind fails, the
        // process prints its error and exits, so this returns false and the test is skipped.
        while (p.waitForReadyRead(15000)) {
            output += p.readAll();
            if (output.contains("ready"))
                return true;
        }
        qWarning() << "listener did not start:" << output;
        return false;
    };
    QProcess foreign;
    if (!listen(foreign, {QStringLiteral("another-program")}))
        QSKIP("port 1239 is in use on this machine");
    JobStore::endLeftoverEngines();
    // Still running after 300 ms: a foreign program on the engine's port is not ended.
    QVERIFY(!foreign.waitForFinished(300));  // not ours: left running
    foreign.kill();
    foreign.waitForFinished();

    QProcess own;
    // This command line names omlx serve inside our data folder's text engine environment, so the
    // listener counts as ours and must be ended.
    if (!listen(own, {DataFolder::path(QStringLiteral("Engines/Text/.venv/bin/omlx")), QStringLiteral("serve")}))
        QSKIP("port 1239 was taken meanwhile");
    JobStore::endLeftoverEngines();
    QVERIFY(own.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestJobStoreServer)
#include "tst_jobstoreserver.moc"
