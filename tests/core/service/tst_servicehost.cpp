/*
 * Tests ServiceHost against a real HTTP server on the loopback address. Each case builds its own
 * environment with TestEnv, seeds settings such as server.port, and then builds a Served bundle
 * whose host starts listening as soon as it is constructed. Requests go out through fetch on a
 * client thread, while the test thread keeps its event loop running so the host can answer. Server
 * state changes are counted with a QSignalSpy and checked against the network log file that
 * networkLogLines reads back. Other cases call static helpers directly, such as
 * handleServerRequest, configuredPort, the Bonjour record builders and the default JobDraft.
 */
#include "StoreFixture.h"
#include "core/service/RequestLog.h"
#include "TessroProcess.h"
#include "core/api/ApiDispatcher.h"
#include "core/service/Advertisement.h"
#include "core/service/JobDraft.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/platform/DataFolder.h"
#include "core/net/HttpServer.h"
#include "core/service/ServiceHost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_servicehost {

namespace {

// A store with its pieces and its host with the server started on 127.0.0.1
// and `server.port`, answering through the API dispatcher's handlers or none.
struct Served {
    // Declared first so it is built before store and host, which the constructor body creates from
    // it.
    StorePieces pieces;
    std::unique_ptr<JobStore> store;
    std::unique_ptr<ServiceHost> host;

    // dispatched picks the ApiDispatcher's handlers, which serve /health and check keys elsewhere,
    // or an empty Handlers value; the restart tests get 404 for /x from the empty one.
    explicit Served(const std::shared_ptr<ManualClock> &clock, bool dispatched = false)
        : pieces(clock)
    {
        store = std::make_unique<JobStore>(pieces.storeOptions());
        const ServiceHost::Handlers handlers = dispatched ? ApiDispatcher(pieces.service()).handlers() : ServiceHost::Handlers{};
        host = std::make_unique<ServiceHost>(store.get(), handlers, ServiceHost::Options{true});
        host->startServer();
    }
    // Resetting host first destroys the host, and with it the listener, while the store and pieces
    // it uses still exist.
    ~Served() { host.reset(); }
};

// The client runs on a thread of its own: the host answers on this one.
HttpExchange fetch(quint16 port, const QByteArray &path)
{
    // Calling the blocking httpRequest on this thread would stall, because the host answers
    // through this thread's event loop; qWaitFor keeps that loop turning while it polls the
    // future.
    QFuture<HttpExchange> future =
        QtConcurrent::run(clientThreads(), [port, path] { return httpRequest(port, "GET", path, {}, {}, 5000); });
    // The client gives up after 5000 ms, inside the 8000 ms wait, so it normally finishes first;
    // if it does not, a default-built exchange is returned.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 8000))
        return {};
    return future.result();
}

QString errorText(const QByteArray &body)
{
    // With exceptions off, bad JSON parses to a discarded value that is not an object, so an empty
    // or malformed body yields an empty string instead of throwing.
    const auto j = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (!j.is_object() || !j.contains("error"))
        return {};
    return QString::fromStdString(j["error"].value("message", std::string()));
}

QStringList networkLogLines()
{
    // A log file that does not exist yet gives an empty list, which QTRY_VERIFY keeps polling;
    // SkipEmptyParts drops the empty piece after the final newline.
    QFile file(ServiceHost::networkLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestServiceHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portComesFromTheSettings_data();
    void portComesFromTheSettings();
    void startsAndAnswersThroughTheHandler();
    void takenPortLeavesAFailedState();
    void restartReplacesTheServer();
    void twentyRestartsInARowLeaveTheServerRunning();
    void handlerAnswers503WhenTheHostOrStoreIsGone();
    void networkLogAppendsLines();
    void bonjourRecord_data();
    void bonjourRecord();
    void advertisedHostName_data();
    void advertisedHostName();
    void initialDraftAndCurrentStore();
};

// A missing value, zero, a negative number or anything above 65535 falls back to 1235; 65535 and
// 8080 are used as stored.
void TestServiceHost::portComesFromTheSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("port");
    QTest::newRow("missing") << QVariant() << 1235;
    QTest::newRow("0") << QVariant(0) << 1235;
    QTest::newRow("negative") << QVariant(-80) << 1235;
    QTest::newRow("70000") << QVariant(70000) << 1235;
    QTest::newRow("65535") << QVariant(65535) << 65535;
    QTest::newRow("8080") << QVariant(8080) << 8080;
}

void TestServiceHost::portComesFromTheSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(int, port);
    TestEnv env;
    // An invalid QVariant leaves the key out entirely, so the "missing" row seeds an empty object
    // rather than a null value.
    env.seedSettings(stored.isValid() ? nlohmann::ordered_json{{"server.port", stored.toInt()}}
                                      : nlohmann::ordered_json::object());
    QCOMPARE(ServiceHost::configuredPort(), port);
    // The advertised port must agree with the configured one in every row.
    QCOMPARE(Peers::advertisedPort(), port);
}

void TestServiceHost::startsAndAnswersThroughTheHandler()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    auto clock = std::make_shared<ManualClock>();
    Served served(clock, true);
    ServiceHost *host = served.host.get();
    // Served already started the server, so the host is running on the seeded port before any
    // request is made.
    QCOMPARE(host->serverState(), ServiceHost::ServerState::running(port));
    QVERIFY(host->server());

    // With the API dispatcher the health route is open and the rest needs a key.
    QCOMPARE(fetch(port, "/health").status, 200);
    QCOMPARE(fetch(port, "/v1/models").status, 401);

    // Listener events are in the network log, one time-stamped line each.
    QTRY_VERIFY(!networkLogLines().isEmpty());
    // Each line must carry a UTC timestamp with +0000 and a Dienst or Bonjour prefix; the first
    // line comes from the listener starting.
    const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 (Dienst|Bonjour): .+$"));
    const QStringList lines = networkLogLines();
    for (const QString &text : lines)
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    QVERIFY(lines.first().contains(QStringLiteral(" +0000 Dienst: ")));
    // Without an Avahi daemon the registration fails, is logged, and the server serves on.
    if (!QFile::exists(QStringLiteral("/run/avahi-daemon/socket")))
        QTRY_VERIFY(networkLogLines().filter(QStringLiteral(" +0000 Bonjour: ")).size() == 1);
}

void TestServiceHost::takenPortLeavesAFailedState()
{
    TestEnv env;
    QTcpServer blocker;
    // Port 0 lets the system pick a free port; blocker keeps holding it, so the host's listen on
    // that port fails.
    QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
    const quint16 port = blocker.serverPort();
    env.seedSettings({{"server.port", port}});
    Served served(std::make_shared<ManualClock>());
    const ServiceHost::ServerState state = served.host->serverState();
    QCOMPARE(state.kind, ServiceHost::ServerState::Case::failed);
    const QString prefix = QStringLiteral("Port %1: ").arg(port);
    // The message must be "Port N: " followed by a non-empty reason.
    QVERIFY2(state.message.startsWith(prefix) && state.message.size() > prefix.size(), qPrintable(state.message));
    QVERIFY(!served.host->server());
    // The store and its log work on.
    QVERIFY(served.store);
    // Logging a request still works when the server failed to start.
    served.pieces.log.logRequest(QStringLiteral("Tessro"), QStringLiteral("Text generieren"), QString(), 0);
    QCOMPARE(served.pieces.log.log().size(), 1);
}

void TestServiceHost::restartReplacesTheServer()
{
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    Served served(std::make_shared<ManualClock>());
    ServiceHost *host = served.host.get();
    HttpServer *first = host->server();
    QVERIFY(first);
    QSignalSpy changed(host, &ServiceHost::serverStateChanged);
    // Listening again on the same port succeeds only because the old listener is closed first;
    // first is only compared by address afterwards and never dereferenced.
    host->startServer();  // same port: the old listener is closed first
    QCOMPARE(host->serverState(), ServiceHost::ServerState::running(port));
    QVERIFY(host->server() && host->server() != first);
    // The restart emits exactly one state change.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(fetch(port, "/x").status, 404);

    const quint16 other = freePort();
    env.seedSettings({{"server.port", other}});
    host->startServer();
    QCOMPARE(host->serverState(), ServiceHost::ServerState::running(other));
    QCOMPARE(fetch(other, "/x").status, 404);
    // Status 0 shows that the restart on the new port closed the old listener.
    QCOMPARE(fetch(port, "/x").status, 0);  // nothing listens on the old port

    // A stop closes the listener and says so once.
    host->stopServer();
    // The second stop changes nothing and emits nothing: one restart, one port change and one stop
    // add up to three signals.
    host->stopServer();
    QCOMPARE(host->serverState(), ServiceHost::ServerState::stopped());
    QVERIFY(!host->server());
    QCOMPARE(changed.count(), 3);
    QCOMPARE(fetch(other, "/x").status, 0);
}

void TestServiceHost::twentyRestartsInARowLeaveTheServerRunning()
{
    // A rename restarts the server on the same port, once per new name: each
    // start must find the port free, so the old listener closes first.
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    Served served(std::make_shared<ManualClock>());
    QSignalSpy changed(served.host.get(), &ServiceHost::serverStateChanged);
    for (int i = 1; i <= 20; ++i) {
        // Each pass sets a new instance name and then calls startServer itself on the unchanged
        // port.
        Settings::setInstanceName(QStringLiteral("Büro %1").arg(i));
        served.host->startServer();
        QCOMPARE(served.host->serverState(), ServiceHost::ServerState::running(port));
    }
    QCOMPARE(changed.count(), 20);
    QCOMPARE(fetch(port, "/x").status, 404);
    QStringList ready = networkLogLines().filter(QStringLiteral("Dienst: bereit auf Port %1").arg(port));
    // Twenty-one ready lines: one from the start in Served's constructor and one for each of the
    // twenty passes.
    QCOMPARE(ready.size(), 21);  // the first start and twenty restarts
    QVERIFY(networkLogLines().filter(QStringLiteral("Dienst: fehlgeschlagen")).isEmpty());
}

void TestServiceHost::handlerAnswers503WhenTheHostOrStoreIsGone()
{
    StoreFixture f;
    // The handler gets the request and the store the host serves.
    ServiceHost host(f.store.get(), ServiceHost::Handlers{[](HttpRequest r, JobStore *s) -> QCoro::Task<HttpResponse> {
        co_return HttpResponse::jsonError(QStringLiteral("Test: %1 %2").arg(r.path).arg(s->jobs().size()), 418);
    }}, ServiceHost::Options{});
    HttpRequest request;
    request.path = QStringLiteral("/health");
    // A null host is answered with 503 and the shutdown message, without reaching any handler.
    const HttpResponse gone = QCoro::waitFor(ServiceHost::handleServerRequest(nullptr, request));
    QCOMPARE(gone.status, 503);
    QCOMPARE(errorText(gone.body), QStringLiteral("Der Dienst wird beendet."));
    const HttpResponse handled = QCoro::waitFor(ServiceHost::handleServerRequest(&host, request));
    QCOMPARE(handled.status, 418);
    QCOMPARE(errorText(handled.body), QStringLiteral("Test: /health 0"));
    // A host made without a handler knows no address.
    ServiceHost bare(f.store.get());
    const HttpResponse unknown = QCoro::waitFor(ServiceHost::handleServerRequest(&bare, request));
    QCOMPARE(unknown.status, 404);
    QCOMPARE(errorText(unknown.body), QStringLiteral("Unbekannte Adresse: /health"));
    // A host whose store has gone answers as one that is gone.
    f.store.reset();
    const HttpResponse storeGone = QCoro::waitFor(ServiceHost::handleServerRequest(&host, request));
    QCOMPARE(storeGone.status, 503);
}

void TestServiceHost::networkLogAppendsLines()
{
    TestEnv env;
    // The first event is at 14:05:09 UTC. The second is one second later but given with a +01:00
    // offset, and it is still written as 14:05:10 +0000, so the log writes times in UTC.
    const QDateTime at(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
    ServiceHost::logNetworkEvent(QStringLiteral("Dienst: bereit"), at);
    ServiceHost::logNetworkEvent(QStringLiteral("Bonjour: Fehler -65537"), at.addSecs(1).toOffsetFromUtc(3600));
    QFile file(ServiceHost::networkLogPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("2025-03-01 14:05:09 +0000 Dienst: bereit\n"
                                        "2025-03-01 14:05:10 +0000 Bonjour: Fehler -65537\n"));
}

void TestServiceHost::bonjourRecord_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("portText");
    // Whitespace around the name is trimmed; a port of 0 or 70000 appears in the record as 1235; a
    // blank name falls back to Peers::instanceName(), which must not be empty.
    QTest::newRow("named, port set") << "  Atelier\t" << QVariant(4321) << "Atelier" << QByteArray("4321");
    QTest::newRow("port 0") << "Atelier" << QVariant(0) << "Atelier" << QByteArray("1235");
    QTest::newRow("port 70000") << "Atelier" << QVariant(70000) << "Atelier" << QByteArray("1235");
    QTest::newRow("blank name") << " " << QVariant() << "" << QByteArray("1235");
}

void TestServiceHost::bonjourRecord()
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
    // The TXT entries come in the fixed order name, host, port, version.
    QCOMPARE(service.txt.size(), 4);
    QCOMPARE(service.txt[0], qMakePair(QStringLiteral("name"), expectedName.toUtf8()));
    QCOMPARE(service.txt[1].first, QStringLiteral("host"));
    QVERIFY(service.txt[1].second.endsWith(".local") || service.txt[1].second == "localhost");
    QCOMPARE(service.txt[2], qMakePair(QStringLiteral("port"), portText));
    QCOMPARE(service.txt[3].first, QStringLiteral("version"));
    QVERIFY(!service.txt[3].second.isEmpty());
}

void TestServiceHost::advertisedHostName_data()
{
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("host");
    // A short name gets .local appended, an existing .local is kept, and any other domain is
    // replaced by .local; an empty name or localhost, with or without a domain, yields plain
    // localhost.
    QTest::newRow("short name") << "atelier" << "atelier.local";
    QTest::newRow("already .local") << "atelier.local" << "atelier.local";
    QTest::newRow("other domain") << "atelier.example.org" << "atelier.local";
    QTest::newRow("none") << "" << "localhost";
    QTest::newRow("only localhost") << "localhost" << "localhost";
    QTest::newRow("localhost with domain") << "localhost.localdomain" << "localhost";
}

void TestServiceHost::advertisedHostName()
{
    QFETCH(QString, computer);
    QFETCH(QString, host);
    TestEnv env;
    // The host name source is swapped only for the two reads and restored before the QCOMPAREs, so
    // a failing compare that returns early cannot leave later tests with the fake source.
    Settings::setHostFactsForTesting([computer] { return computer; }, {});
    const QString advertised = Peers::localHostName();
    const BonjourService service = Peers::bonjourService();
    Settings::setHostFactsForTesting({}, {});
    QCOMPARE(advertised, host);
    QCOMPARE(service.txt[1], qMakePair(QStringLiteral("host"), host.toUtf8()));
}

void TestServiceHost::initialDraftAndCurrentStore()
{
    // A complete copy of the default text model left in the older models folder.
    StoreFixture f(false);
    const QString models = Settings::modelFolder();
    // older is a sibling of the configured model folder, named models, inside the same parent
    // directory.
    const QString older = QFileInfo(models).dir().absolutePath() + QStringLiteral("/models");
    const QString encoder = QStringLiteral("/lmstudio-community/Qwen3-4B-MLX-8bit");
    QVERIFY(QDir().mkpath(older + encoder));
    // The files are created empty; only their presence is set up here.
    for (const QString &name : {QStringLiteral("/config.json"), QStringLiteral("/model.safetensors")}) {
        QFile file(older + encoder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The store moves the model into place.
    f.makeStore();
    QVERIFY(isModelFolderComplete(models + encoder));
    QVERIFY(!QFileInfo::exists(older + encoder));

    // A default-built draft must carry these values, with no seed, engine, model or references
    // set.
    const JobDraft draft;
    QCOMPARE(draft.role, QStringLiteral("image-generate"));
    QCOMPARE(draft.style, QStringLiteral("Frei"));
    QCOMPARE(draft.width, 1024);
    QCOMPARE(draft.height, 1024);
    QCOMPARE(draft.steps, 4);
    QCOMPARE(draft.guidance, 1.0f);
    QCOMPARE(draft.count, 1);
    QVERIFY(!draft.seed && !draft.engine && !draft.model && draft.references.isEmpty());
}

TESSRO_TEST_GUILESS_MAIN(TestServiceHost)
} // namespace tst_servicehost
#include "tst_servicehost.moc"
