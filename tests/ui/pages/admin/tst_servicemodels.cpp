// The pages "Anwendungen", "Protokoll" and "Dienst" without widgets, on a
// real job store (its server where the page restarts it), the real login
// item in the test's folders and fake engines.
#include "AdminFixture.h"
#include "CommaLocale.h"
#include "TessroProcess.h"
#include "core/engines/control/EngineDiscovery.h"
#include "core/api/ApiDispatcher.h"
#include "core/config/ClientList.h"
#include "core/platform/Autostart.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/JobStoreClock.h"
#include "ui/pages/admin/AppsPageModel.h"
#include "ui/pages/admin/LogPageModel.h"
#include "ui/pages/admin/ServicePageModel.h"

#include <QDir>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_servicemodels {

namespace {

// Runs the GET on a separate client thread pool and waits with QTest::qWaitFor, which keeps
// processing this thread's events meanwhile, so anything in this thread that must act for the
// reply to arrive still gets to run. httpRequest receives 8000 as its last argument and the wait
// gives up after 10000 ms, returning a default HttpExchange.
HttpExchange fetch(quint16 port, const QByteArray &path, const QByteArray &key)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    // An empty key sends no Authorization header at all. The keyless checks in
    // appsRenewedKeyIsRefusedAtTheNextRequest rely on this.
    if (!key.isEmpty())
        headers.append({"Authorization", "Bearer " + key});
    // headers is captured by value in the lambda, because the request runs on another thread after
    // this function's locals may be gone.
    QFuture<HttpExchange> future =
        QtConcurrent::run(clientThreads(), [port, path, headers] { return httpRequest(port, "GET", path, {}, headers, 8000); });
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        return {};
    return future.result();
}

// Builds the metadata for logged calls with the fixed address 10.0.0.2. A null purpose leaves
// LogMeta's purpose at its default.
LogMeta meta(const char *purpose = nullptr)
{
    LogMeta m;
    m.address = QStringLiteral("10.0.0.2");
    if (purpose)
        m.purpose = QString::fromUtf8(purpose);
    return m;
}

} // namespace

// Qt Test calls init before and cleanup after every test slot, so each test starts from its own
// AdminViews with a fresh store, log, clock and desktop double.
class TestServiceModels : public QObject {
    Q_OBJECT
    std::unique_ptr<AdminViews> views;

private Q_SLOTS:
    void init() { views = std::make_unique<AdminViews>(); }
    void cleanup() { views.reset(); }

    // ---- Applications ----

    void appsHeaderFollowsTheState()
    {
        AppsPageModel page(&views->pieces.log);
        // With no client and no shared key the header warns and starts with the "no application
        // yet" text.
        QVERIFY(page.headerWarns());
        QVERIFY(page.headerText().startsWith(QStringLiteral("Noch keine Anwendung eingetragen")));
        // The caption is secondary while the switch is off.
        QCOMPARE(page.allowCaptionTone(), ViewStyle::Tint::secondary);
        // Beside the switch, on and off: what it opens to every web page.
        QVERIFY(page.allowCaption().endsWith(QStringLiteral("Eingeschaltet kann jede Webseite, die ein Browser hier "
                                                            "öffnet, Chat, Bilder, /files/ und /jobs benutzen.")));
        // Letting calls in without a key removes the warning and turns the caption orange.
        page.setAllowWithoutKey(true);
        QVERIFY(!page.headerWarns());
        QCOMPARE(page.allowCaptionTone(), ViewStyle::Tint::orange);
        QCOMPARE(page.allowCaption(), QStringLiteral("Wer die Adresse kennt, kann Tessro benutzen, auch jede Webseite, "
                                                     "die ein Browser hier öffnet: Chat, Bilder, /files/ und /jobs. Im "
                                                     "Protokoll steht dann seine Adresse statt eines Namens."));
        page.setAllowWithoutKey(false);
        // A shared key stored under server.apiKey also removes the warning, even with blanks
        // around it. Removing the key brings the warning back.
        UserDefaults::set(QStringLiteral("server.apiKey"), QStringLiteral(" alt "));
        QVERIFY(!page.headerWarns());
        UserDefaults::remove(QStringLiteral("server.apiKey"));
        QVERIFY(page.headerWarns());
        // Once a client exists the header changes to the text about sending each application's
        // key.
        page.addClient();
        QVERIFY(page.headerText().startsWith(QStringLiteral("Jede Anwendung schickt ihren Schlüssel")));
        // Logging of content starts on. Switching it off writes false under log.content.
        QVERIFY(page.logContent());
        page.setLogContent(false);
        QCOMPARE(UserDefaults::boolValue(QStringLiteral("log.content")), std::optional<bool>(false));
    }

    void appsAddRenameShareAndKeys()
    {
        AppsPageModel page(&views->pieces.log);
        // With an empty list and nothing selected there is nothing to renew or remove, yet the
        // guide can be copied. Compare the end of this test, where one client remains but none is
        // selected and the guide cannot be copied.
        QVERIFY(!page.canRenew() && !page.canRemove() && page.canCopyGuide());
        page.addClient();
        page.addClient();
        // Two adds give two clients with the same default name but distinct ids and keys, each key
        // starting with tsr_. The newest one becomes the selection.
        const QList<AppClient> clients = Settings::clients();
        QCOMPARE(clients.size(), 2);
        QCOMPARE(clients[0].name, QStringLiteral("Neue Anwendung"));
        QCOMPARE(clients[1].name, QStringLiteral("Neue Anwendung"));
        QVERIFY(clients[0].id != clients[1].id && clients[0].key != clients[1].key);
        QVERIFY(clients[0].key.startsWith(QStringLiteral("tsr_")));
        QCOMPARE(page.selection(), std::optional<QUuid>(clients[1].id));
        // Keys show in full until toggled.
        QCOMPARE(page.keyText(clients[0]), clients[0].key);
        QCOMPARE(page.keyText(clients[1]), clients[1].key);
        // After toggleReveal the key shows as its first 8 characters plus "…", for example
        // "tsr_abcd…". hiddenKey appends the ellipsis even to a key shorter than 8, as with
        // "kurz".
        page.toggleReveal(clients[0].id);
        QCOMPARE(page.keyText(clients[0]), clients[0].key.left(8) + QStringLiteral("…"));
        QCOMPARE(page.keyHelp(clients[0].id), QStringLiteral("Klicken zum Anzeigen"));
        QCOMPARE(AppsPageModel::hiddenKey(QStringLiteral("kurz")), QStringLiteral("kurz…"));
        // The copied text is the whole key even while the row shows it hidden.
        page.copyKey(clients[0].id);
        QCOMPARE(views->desktop->texts.last(), clients[0].key);  // hidden, yet copied in full

        // Names are stored exactly as typed: an empty name is kept, and surrounding blanks are not
        // trimmed.
        page.setName(clients[0].id, QString());
        QCOMPARE(Settings::clients()[0].name, QString());
        page.setName(clients[0].id, QStringLiteral(" Mediathek "));
        QCOMPARE(Settings::clients()[0].name, QStringLiteral(" Mediathek "));

        // An unset share reads as 100. Choosing 80 stores maxPriority 80, and choosing 100 again
        // stores no value at all.
        QCOMPARE(page.share(clients[0].id), 100);
        page.setShare(clients[0].id, 80);
        QCOMPARE(Settings::clients()[0].maxPriority, std::optional<int>(80));
        page.setShare(clients[0].id, 100);
        QCOMPARE(Settings::clients()[0].maxPriority, std::nullopt);
        // A change written straight to the client list, outside the page, is retried for until the
        // page reflects it. For 33 the page's shareIndex is -1, and reading it leaves the stored
        // 33 unchanged.
        ClientList::update(clients[0].id, [](AppClient &c) { c.maxPriority = 33; });
        QTRY_COMPARE(page.shareIndex(clients[0].id), -1);
        QCOMPARE(Settings::clients()[0].maxPriority, std::optional<int>(33));

        QVERIFY(page.canRenew() && page.canRemove());
        // The selection was the second client, so that one goes, the selection is cleared and one
        // client remains.
        page.removeSelected();
        QVERIFY(!page.selection());
        QCOMPARE(Settings::clients().size(), 1);
        QVERIFY(!page.canRenew() && !page.canRemove() && !page.canCopyGuide());
    }

    void appsFiguresFollowTheName()
    {
        // Both clients get the same name, so every figure below is keyed by that name string
        // rather than by client.
        AppsPageModel page(&views->pieces.log);
        page.addClient();
        page.addClient();
        const QList<AppClient> clients = Settings::clients();
        page.setName(clients[0].id, QStringLiteral("Mediathek"));
        page.setName(clients[1].id, QStringLiteral("Mediathek"));
        views->pieces.log.logRequest(QStringLiteral("Mediathek"), QStringLiteral("Text generieren"), QStringLiteral("/text/generate"), 200);
        views->pieces.log.logRequest(QStringLiteral("Mediathek"), QStringLiteral("Text generieren"), QStringLiteral("/text/generate"), 200);
        views->pieces.log.logRequest(QStringLiteral("mediathek"), QStringLiteral("Text generieren"), QStringLiteral("/text/generate"), 200);
        // Counting is case-sensitive: the two "Mediathek" calls count and the "mediathek" call
        // does not. The clock was not advanced, so the last call time equals now.
        QCOMPARE(page.requestCount(QStringLiteral("Mediathek")), 2);
        QCOMPARE(page.lastSeen(QStringLiteral("Mediathek")), std::optional<QDateTime>(views->clock->now()));
        // The fixture clock sits in March, shown as two digits.
        QVERIFY(page.lastSeenText(QStringLiteral("Mediathek")).contains(QStringLiteral("03")));  // March, two digits
        // After renaming, the new name has no calls yet, and the empty last-seen text is "–".
        page.setName(clients[0].id, QStringLiteral("Mediathek neu"));
        QCOMPARE(page.requestCount(QStringLiteral("Mediathek neu")), 0);
        QCOMPARE(page.lastSeenText(QStringLiteral("Mediathek neu")), QStringLiteral("–"));
        // A name longer than the log keeps still counts its calls.
        const QString longName = QStringLiteral("Nachtschicht-Skript ") + QString(180, u'x');
        page.setName(clients[1].id, longName);
        views->pieces.log.logRequest(longName, QStringLiteral("Text generieren"), QStringLiteral("/text/generate"), 200);
        QCOMPARE(page.requestCount(longName), 1);
        QVERIFY(page.lastSeen(longName));
    }

    // Every unusable stored port falls back to 1235: none saved, 0, and 70000, which is above
    // 65535. Only 8080 is used as given.
    void appsGuideAndDocs_data()
    {
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("missing") << QVariant() << "http://localhost:1235/docs";
        QTest::newRow("zero") << QVariant(0) << "http://localhost:1235/docs";
        QTest::newRow("beyond") << QVariant(70000) << "http://localhost:1235/docs";
        QTest::newRow("set") << QVariant(8080) << "http://localhost:8080/docs";
    }

    void appsGuideAndDocs()
    {
        QFETCH(QVariant, port);
        QFETCH(QString, url);
        // The "missing" row writes nothing, so the default port applies.
        if (port.isValid())
            UserDefaults::set(QStringLiteral("server.port"), qint64(port.toInt()));
        AppsPageModel page(&views->pieces.log);
        page.openDocs();
        // openDocs opens exactly one URL and nothing else.
        QCOMPARE(views->desktop->opened, QList<QUrl>{QUrl(url)});

        // With an empty list the brief is copied without a key; each copy marks 2 s of its own.
        page.copyGuide();
        // With an empty list the guide gives directions to create an application in Tessro, and
        // the out-of-range port 70000 never appears in it.
        QVERIFY(views->desktop->texts.last().contains(QStringLiteral("in Tessro unter „Anwendungen“ anlegen")));
        QVERIFY(!views->desktop->texts.last().contains(QStringLiteral(":70000")));
        // Timeline: the first copy is at 0 s. The second, at 1.5 s, now contains the new client's
        // key. At 2.0 s the first copy's 2 s wait ends the mark, even though the second copy came
        // later.
        QVERIFY(page.copied());
        views->clock->advance(1.5);
        page.addClient();
        page.copyGuide();
        QVERIFY(views->desktop->texts.last().contains(Settings::clients().first().key));
        views->clock->advance(0.5);
        QVERIFY(!page.copied());  // the first copy's wait ended
        // A later copy neither ends nor extends an earlier wait: the second
        // copy's wait (due at 3.5 s) ends the third copy's mark.
        page.copyGuide();
        // The third copy is at 2.0 s. At 3.4 s it still shows as copied. At 3.5 s, which is 1.5 s
        // + 2 s, the second copy's wait ends it.
        views->clock->advance(1.4);
        QVERIFY(page.copied());
        views->clock->advance(0.1);
        QVERIFY(!page.copied());
    }

    void appsKeepAClientStoredMeanwhile()
    {
        AppsPageModel page(&views->pieces.log);
        page.addClient();
        // The page's own client is remembered by id, so it can still be addressed after the list
        // changes underneath.
        const QUuid mine = Settings::clients().first().id;
        // Pairing saves another application while the page is open.
        Settings::saveClients(Settings::clients()
                              + QList<AppClient>{{QUuid::createUuid(), QStringLiteral("Tessro Büro"), AppClient::newKey(), {}}});
        // Another writer saves a longer list while the page is open. The check is retried while
        // events run until the page holds both clients.
        QTRY_COMPARE(page.clients().size(), 2);
        page.setName(mine, QStringLiteral("Notizen"));
        // The rename and the key renewal both write the list back. The other writer's client must
        // survive, still second and still under its own name.
        page.renewKey();
        const QList<AppClient> stored = Settings::clients();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].name, QStringLiteral("Notizen"));
        QCOMPARE(stored[1].name, QStringLiteral("Tessro Büro"));
    }

    void appsRenewedKeyIsRefusedAtTheNextRequest()
    {
        // The fixture's store is dropped and rebuilt only after the free port is saved, so the new
        // store's server starts on that port. The assertion below confirms it is running there.
        views->store.reset();
        const quint16 port = freePort();
        UserDefaults::set(QStringLiteral("server.port"), qint64(port));
        views->store = makeStore(views->pieces);
        // The API dispatcher's handler serves /v1/models, so the key checks below go through the
        // real request path.
        views->host = quietHost(views->store.get(), {ApiDispatcher(views->pieces.service()).requestHandler()});
        QCOMPARE(views->host->serverState(), ServiceHost::ServerState::running(port));
        AppsPageModel page(&views->pieces.log);
        page.addClient();
        const QByteArray oldKey = Settings::clients().first().key.toUtf8();
        // The old key works before renewal and gets 401 at the very next request after it. The new
        // key gets 200, and the page shows the new key.
        QCOMPARE(fetch(port, "/v1/models", oldKey).status, 200);
        page.renewKey();
        const QByteArray newKey = Settings::clients().first().key.toUtf8();
        QVERIFY(newKey != oldKey);
        QCOMPARE(fetch(port, "/v1/models", oldKey).status, 401);
        QCOMPARE(fetch(port, "/v1/models", newKey).status, 200);
        QCOMPARE(page.keyText(Settings::clients().first()), QString::fromUtf8(newKey));
        // Without a key: refused until the switch lets it in; a wrong key stays refused.
        QCOMPARE(fetch(port, "/v1/models", {}).status, 401);
        page.setAllowWithoutKey(true);
        QCOMPARE(fetch(port, "/v1/models", {}).status, 200);
        QCOMPARE(fetch(port, "/v1/models", oldKey).status, 401);
    }

    // ---- Request log ----

    void logRowsFiltersAndSearch()
    {
        // An empty log shows no rows, the plural text "0 Einträge", and nothing to clear.
        LogPageModel page(&views->pieces.log);
        QVERIFY(page.rows().isEmpty());
        QCOMPARE(page.countText(), QStringLiteral("0 Einträge"));
        QVERIFY(!page.canClear());

        // This entry fills every field. The searches below show that purpose, input and client
        // name are searched, while the system text, including its second line, and the answer are
        // not.
        LogEntry filled;
        filled.client = QStringLiteral("Mediathek");
        filled.kind = QStringLiteral("Text generieren");
        filled.detail = QStringLiteral("/text/generate");
        filled.requestID = QString();
        filled.address = QStringLiteral("10.0.0.2");
        filled.purpose = QStringLiteral("zap.Classify");
        filled.priority = 100;
        filled.system = QStringLiteral("Ordne ein.\nGeheimwort tief drin");
        filled.input = QStringLiteral("Tatort Folge");
        filled.answer = QStringLiteral("Antwortwort");
        views->pieces.log.beginRequest(filled);
        // Each advance gives the next entry a later time, which fixes the newest-first order
        // checked below.
        views->clock->advance(1);
        views->pieces.log.logRequest(QStringLiteral("Notizen"), QStringLiteral("Bild generieren"), QStringLiteral("/image/generate"),
                          200, meta());
        views->clock->advance(1);
        // Two refusals from the same address with the same reason fold into one row. That is why
        // four entries give three rows.
        views->pieces.log.logRejection(QStringLiteral("10.0.0.9"), QStringLiteral("Schlüssel falsch"), QStringLiteral("GET /v1/models"), {});
        const QDateTime firstRefusal = views->clock->now();
        views->clock->advance(1);
        views->pieces.log.logRejection(QStringLiteral("10.0.0.9"), QStringLiteral("Schlüssel falsch"), QStringLiteral("GET /v1/models"), {});

        QList<LogEntry> rows = page.rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].client, QStringLiteral("10.0.0.9"));  // newest first
        QCOMPARE(rows[2].client, QStringLiteral("Mediathek"));
        // The client choices include the refusing address next to the application names, in this
        // order.
        QCOMPARE(page.clientNames(), (QStringList{"10.0.0.9", "Mediathek", "Notizen"}));

        page.setFilter(QStringLiteral("Abgewiesen"));
        rows = page.rows();
        QCOMPARE(rows.size(), 1);
        // The folded row counts its refusals in the title, is red, and keeps the time of the first
        // refusal.
        QCOMPARE(rows[0].title(), QStringLiteral("Abgewiesen × 2"));
        QCOMPARE(LogPageModel::titleTone(rows[0]), ViewStyle::Tint::red);
        QCOMPARE(rows[0].time, firstRefusal);
        page.setFilter(LogPageModel::all);

        const struct {
            const char *search;
            int found;
        } searches[] = {{"  ZAP.classify \t", 1}, {"tatort", 1}, {"geheimwort", 0}, {"antwortwort", 0},
                        {"notizen", 1},        {"", 3},         {"gibt es nicht", 0}};
        for (const auto &s : searches) {
            page.setSearch(QString::fromUtf8(s.search));
            QVERIFY2(page.rows().size() == s.found, s.search);
        }
        page.setSearch(QString());
        page.setApp(QStringLiteral("Notizen"));
        // Filtering by application leaves one row, which takes the singular "Eintrag".
        QCOMPARE(page.countText(), QStringLiteral("1 Eintrag"));
    }

    void logStatusCells()
    {
        LogEntry e;
        const struct {
            int status;
            const char *text;
            ViewStyle::Tint tone;
        } cells[] = {{200, "200", ViewStyle::Tint::green}, {204, "204", ViewStyle::Tint::green}, {401, "401", ViewStyle::Tint::red},
                     {499, "499", ViewStyle::Tint::secondary}, {503, "503", ViewStyle::Tint::secondary}, {500, "500", ViewStyle::Tint::red},
                     {404, "404", ViewStyle::Tint::red}};
        for (const auto &c : cells) {
            e.status = c.status;
            const LogPageModel::StatusCell cell = LogPageModel::statusCell(e);
            QCOMPARE(cell.text, QString::fromUtf8(c.text));
            QCOMPARE(cell.tone, c.tone);
            QVERIFY(!cell.progress);
        }
        // Status 0 reads "wartet" in orange. Throttling overrides it with "gedrosselt", and a
        // start time adds progress.
        e.status = 0;
        QCOMPARE(LogPageModel::statusCell(e).text, QStringLiteral("wartet"));
        QCOMPARE(LogPageModel::statusCell(e).tone, ViewStyle::Tint::orange);
        e.throttled = true;
        QCOMPARE(LogPageModel::statusCell(e).text, QStringLiteral("gedrosselt"));
        e.startedAt = views->clock->now();
        QVERIFY(LogPageModel::statusCell(e).progress);

        // "Dauer": empty while running; the tooltip counts the computed seconds so far.
        LogPageModel page(&views->pieces.log);
        // startedAt was set before the 2.25 s advance, so the help counts 2.25 s. It is shown with
        // one decimal and a comma: 2.25 becomes "2,2", and the double 3.45, stored slightly above
        // 3.45, becomes "3,5".
        e.time = views->clock->now();
        views->clock->advance(2.25);
        CommaLocale german;
        // With no duration set, the duration cell stays empty.
        QCOMPARE(LogPageModel::durationText(e), QString());
        QCOMPARE(page.durationHelp(e), QStringLiteral("davon gerechnet: 2,2 s"));
        e.duration = 3.45;
        QCOMPARE(LogPageModel::durationText(e), QStringLiteral("3,5 s"));
        // Without a start time there is no help text.
        e.startedAt.reset();
        QCOMPARE(page.durationHelp(e), QString());
        e.priority = 40;
        QCOMPARE(LogPageModel::priorityText(e), QStringLiteral("40"));
    }

    void logClearingKeepsRunningCalls()
    {
        LogPageModel page(&views->pieces.log);
        // A call logged with status 0 is still at work. A log holding only such calls offers
        // nothing to clear.
        const QUuid running = views->pieces.log.logRequest(QStringLiteral("Mediathek"), QStringLiteral("Text generieren"),
                                                QStringLiteral("/text/generate"), 0, meta());
        QVERIFY(!page.canClear());  // only calls still at work
        const QUuid done = views->pieces.log.logRequest(QStringLiteral("Gone"), QStringLiteral("Bild generieren"), QStringLiteral("/image"), 0);
        // Finishing the second call with 200 makes the log clearable.
        views->pieces.log.finishRequest(done, 200);
        QVERIFY(page.canClear());
        // The app and filter chosen together hide the finished call. Clearing still removes it, so
        // clearing is not limited to the shown rows.
        page.setApp(QStringLiteral("Gone"));
        page.setFilter(QStringLiteral("Text generieren"));  // hides the finished call
        page.askClear();
        QVERIFY(page.confirmClear());
        // Declining keeps both entries. Accepting removes the finished one, keeps the running call
        // and closes the question.
        page.answerClear(false);
        QCOMPARE(views->pieces.log.log().size(), 2);
        page.askClear();
        page.answerClear(true);
        QVERIFY(!page.confirmClear());
        QCOMPARE(views->pieces.log.log().size(), 1);
        QCOMPARE(views->pieces.log.log().first().id, running);
        // The chosen application left the log: it is no choice any more, and nothing shows.
        QCOMPARE(page.app(), QStringLiteral("Gone"));
        QVERIFY(!page.clientNames().contains(QStringLiteral("Gone")));
        QVERIFY(page.rows().isEmpty());

        // Opening a row by id shows that call, and closeShown clears it.
        page.open(running);
        QCOMPARE(page.shown(), std::optional<ShownCall>(ShownCall{running}));
        page.closeShown();
        QVERIFY(!page.shown());
    }

    // ---- Service ----

    void serviceStatusAndPortWithoutServer()
    {
        // The saved port 70000 is out of range, so the page works with 1235 and the service is
        // stopped and gray.
        UserDefaults::set(QStringLiteral("server.port"), qint64(70000));
        ServicePageModel page(views->window());
        const ServicePageModel::StatusLook look = page.statusLook();
        QCOMPARE(look.title, QStringLiteral("Dienst angehalten"));
        QCOMPARE(look.tone, ViewStyle::Tint::gray);
        QCOMPARE(page.effectivePort(), 1235);
        QCOMPARE(page.pillText(QStringLiteral("box.local")), QStringLiteral("http://box.local:1235"));
        QVERIFY(page.usageHelp().contains(QStringLiteral("Basisadresse …:1235/v1,")));
        // appear fills the port field with the port in effect, not the saved 70000.
        page.appear();
        QCOMPARE(page.portText(), QStringLiteral("1235"));

        // Refused inputs are: below 1024, above 65535, empty, not a number, negative, and too long
        // for any integer. Each one sets the store's message, resets the field to 1235 and leaves
        // the saved 70000 untouched.
        const char *refused[] = {"1023", "65536", "", "80a", "-1", "99999999999999999999"};
        for (const char *text : refused) {
            page.setPortText(QString::fromUtf8(text));
            page.applyPort();
            QCOMPARE(views->store->errorMessage(), std::optional<QString>(QStringLiteral("Der Port muss eine Zahl zwischen "
                                                                                  "1024 und 65535 sein.")));
            QCOMPARE(page.portText(), QStringLiteral("1235"));
            QCOMPARE(UserDefaults::integer(QStringLiteral("server.port")), std::optional<qint64>(70000));
            // The message is cleared each round, so the next input must raise it afresh.
            views->store->setErrorMessage(std::nullopt);
        }
    }

    void serviceRestartsOnTheNewPort()
    {
        // The store is rebuilt only after a free port is saved, so its server runs there and the
        // page shows it green with that port.
        views->store.reset();
        const quint16 first = freePort();
        UserDefaults::set(QStringLiteral("server.port"), qint64(first));
        views->store = makeStore(views->pieces);
        views->host = quietHost(views->store.get());
        ServicePageModel page(views->window());
        QCOMPARE(page.statusLook().title, QStringLiteral("Dienst läuft auf Port %1").arg(first));
        QCOMPARE(page.statusLook().tone, ViewStyle::Tint::green);
        // The tunnel is named only once an address from outside is set.
        QCOMPARE(page.statusLook().subtitle, QStringLiteral("Erreichbar im Heimnetz, unter den Adressen unten."));
        page.setPublicHost(QStringLiteral("tessro.example.org"));
        QCOMPARE(page.statusLook().subtitle,
                 QStringLiteral("Erreichbar im Heimnetz und durch den Tunnel, unter den Adressen unten."));
        page.setPublicHost(QString());

        // Unchanged port: restarted on the same port; a leading blank or plus is fine.
        page.setPortText(QStringLiteral("+%1").arg(first));
        page.applyPort();
        QCOMPARE(views->host->serverState(), ServiceHost::ServerState::running(first));
        QCOMPARE(page.portText(), QStringLiteral("+%1").arg(first));
        QVERIFY(!views->store->errorMessage());

        // A taken port: the card turns red with the store's message, the port stays saved.
        QTcpServer blocker;
        // Listening on port 0 lets the system pick a free port. This socket then holds it for the
        // rest of the test.
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        const quint16 taken = blocker.serverPort();
        // Applying the taken port, written with a leading blank, saves it anyway. The page turns
        // red and prefixes the store's message with "Port N: ".
        page.setPortText(QStringLiteral(" %1").arg(taken));
        page.applyPort();
        const ServicePageModel::StatusLook look = page.statusLook();
        QCOMPARE(look.title, QStringLiteral("Dienst läuft nicht"));
        QCOMPARE(look.tone, ViewStyle::Tint::red);
        QVERIFY2(look.subtitle.startsWith(QStringLiteral("Port %1: ").arg(taken)), qPrintable(look.subtitle));
        QCOMPARE(UserDefaults::integer(QStringLiteral("server.port")), std::optional<qint64>(taken));
        QCOMPARE(page.effectivePort(), int(taken));
    }

    void serviceAddressesAndCopyMarks()
    {
        QStringList names{"box.local", "10.0.0.2", "10.0.0.3", "10.0.0.4"};
        // The lambda reads names by reference, so appending to names later changes what the page
        // sees without a new model.
        Settings::setHostFactsForTesting({}, [&names] { return names; });
        ServicePageModel page(views->window());
        // At most 4 addresses show. A fifth brings the button "alle 5 zeigen", and toggling shows
        // all 5 and switches the button text.
        QCOMPARE(page.shownAddresses().size(), 4);
        QVERIFY(!page.addressButtonShown());
        names.append(QStringLiteral("10.0.0.5"));
        QCOMPARE(page.shownAddresses().size(), 4);
        QVERIFY(page.addressButtonShown());
        QCOMPARE(page.addressButtonText(), QStringLiteral("alle 5 zeigen"));
        page.toggleAddresses();
        QCOMPARE(page.shownAddresses().size(), 5);
        QCOMPARE(page.addressButtonText(), QStringLiteral("weniger zeigen"));

        const QString a = page.pillText(names[0]);
        const QString b = page.pillText(names[1]);
        // Copy a at 0 s. Copying b at 1 s moves the mark to b. At 2 s, a's 1.5 s wait has passed
        // but b stays marked, and at 2.5 s b's own wait ends it.
        page.copy(a);
        QVERIFY(page.isCopied(a));
        views->clock->advance(1);
        page.copy(b);  // moves the mark
        QVERIFY(!page.isCopied(a) && page.isCopied(b));
        views->clock->advance(1);  // a's wait ended; b keeps its own 1.5 s
        QVERIFY(page.isCopied(b));
        views->clock->advance(0.5);
        QVERIFY(!page.copied());
        // Copying a at 2.5 s and again at 3.5 s does not extend the mark: at 4.0 s the first wait
        // ends it. That makes 4 copied texts in all.
        page.copy(a);
        views->clock->advance(1);
        page.copy(a);  // the same text again: the first wait ends the mark
        views->clock->advance(0.5);
        QVERIFY(!page.copied());
        QCOMPARE(views->desktop->texts.size(), 4);

        // The public address equal to a pill: copying either marks both.
        page.setPublicHost(QStringLiteral("box.local/"));
        QCOMPARE(page.publicAddress(), std::optional<QString>(a));
        page.copy(*page.publicAddress());
        QVERIFY(page.isCopied(a));

        // The examples use the public address; the box shows the authorization line, the copy has none.
        page.chooseExample(5);
        // The examples are built from the public address. The shown text has 3 lines, the second
        // being the authorization line with a placeholder.
        QVERIFY(ServicePageModel::examples()[5].text.startsWith(QStringLiteral("POST http://box.local:1235/music/generate\n")));
        QCOMPARE(page.exampleText().split(u'\n').size(), 3);
        QCOMPARE(page.exampleText().split(u'\n')[1], QStringLiteral("Authorization: Bearer <Schlüssel der Anwendung>"));
        // setApiKey writes the shared key.
        page.setApiKey(QStringLiteral("alt"));
        QCOMPARE(Settings::sharedKey(), QStringLiteral("alt"));
    }

    // The tiles behind the service read as the Engines page's rows: the one
    // word of each engine's state, from engine control, with ACE-Step among
    // them; a check is engine control's check of every engine.
    void serviceTilesReadAsTheEnginesPage()
    {
        // The fake LM server lists exactly one model, and nobody points at a free port where
        // nothing listens. The shortened discovery timeout keeps the failing checks quick.
        views->fixture.lm.setModels(nlohmann::ordered_json::array({{{"id", "einzig"}}}));
        const QString nobody = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
        EngineDiscovery::setTimeoutForTesting(300);
        // Engines that cannot exist here get no tile and no check, nor do the image
        // model, the audio service and its downloaded models.
        Settings::saveEngines({AdminFixture::engine("tessro-text", "Tessro Text", EngineKind::tessroText, "http://127.0.0.1:1239"),
                               AdminFixture::engine("lm", "LM Test", EngineKind::lmStudio, views->fixture.lm.baseUrl()),
                               AdminFixture::engine("flux", "FLUX.2", EngineKind::flux, QString()),
                               AdminFixture::engine("bad", "Kaputt", EngineKind::ollama, nobody),
                               AdminFixture::engine("still", "Still", EngineKind::omlx, nobody),
                               AdminFixture::engine("half", "Halb", EngineKind::cloud, nobody + QStringLiteral("/v1")),
                               AdminFixture::engine("ace-step", "ACE-Step", EngineKind::aceStep, QString()),
                               AdminFixture::engine("audio", "mlx-audio", EngineKind::mlxAudio, QString())});
        // A downloaded speech model, and the Python environment.
        const QString snapshot = DataFolder::models()
            + QStringLiteral("/hf/hub/models--mlx-community--whisper-large-v3-turbo-asr-fp16/snapshots/abc");
        // An empty config.json in a snapshot folder. With it present, the page still reports no
        // Python and an empty installed line.
        QVERIFY(QDir().mkpath(snapshot));
        QFile config(snapshot + QStringLiteral("/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.close();

        ServicePageModel page(views->window());
        QVERIFY(!page.pythonOK());
        QCOMPARE(page.installedLine(), QString());
        // Each tile is flattened to title=status=tone number, so a whole row can be compared as
        // one string.
        const auto shown = [&page] {
            QStringList tiles;
            for (const auto &tile : page.tiles())
                tiles << tile.title + u'=' + tile.status + u'=' + QString::number(int(tile.tone));
            return tiles;
        };
        const auto tone = [](ViewStyle::Tint tint) { return QString::number(int(tint)); };
        // Before any check: what is known, as the Engines page shows it (nothing answered yet).
        QCOMPARE(shown(), (QStringList{"LM Test=nicht installiert=" + tone(ViewStyle::Tint::orange),
                                       "Kaputt=nicht installiert=" + tone(ViewStyle::Tint::orange),
                                       "Halb=wird geprüft …=" + tone(ViewStyle::Tint::gray),
                                       "ACE-Step=nicht installiert=" + tone(ViewStyle::Tint::gray)}));
        page.checkEngines();
        // checkEngines reports checking at once. The wait allows up to 8 s for it to finish.
        QVERIFY(page.isChecking());
        QTRY_VERIFY_WITH_TIMEOUT(!page.isChecking(), 8000);
        // After the check, LM Test runs with its 1 model in green. Halb becomes "nicht
        // erreichbar", while Kaputt stays "nicht installiert".
        QCOMPARE(shown(), (QStringList{"LM Test=läuft · 1 Modell=" + tone(ViewStyle::Tint::green),
                                       "Kaputt=nicht installiert=" + tone(ViewStyle::Tint::orange),
                                       "Halb=nicht erreichbar=" + tone(ViewStyle::Tint::orange),
                                       "ACE-Step=nicht installiert=" + tone(ViewStyle::Tint::gray)}));
        // A loaded image model adds no tile where its engine cannot be.
        views->store->setModelLoaded(true);
        // Marking an image model loaded still leaves 4 tiles.
        QCOMPARE(page.tiles().size(), 4);

        // A check that a newer one replaced writes nothing.
        page.checkEngines();
        // A second check is started straight after the first. The test only waits for checking to
        // end.
        page.checkEngines();
        QTRY_VERIFY_WITH_TIMEOUT(!page.isChecking(), 8000);
    }

    void serviceLoginItem()
    {
        ServicePageModel page(views->window());
        // The login item starts off. Switching it on writes the entry, and switching it on again
        // sets no message.
        QVERIFY(!page.startAtLogin());
        page.setStartAtLogin(true);
        QVERIFY(Autostart::isEnabled());
        QVERIFY(page.startAtLogin());
        page.setStartAtLogin(true);  // already on: nothing to do, nothing said
        QVERIFY(!views->store->errorMessage());
        page.setStartAtLogin(false);
        QVERIFY(!Autostart::isEnabled());

        // The entry cannot be written: the message, and the box shows the real state.
        QFile blocker(QFileInfo(Autostart::entryPath()).absolutePath());
        QDir(blocker.fileName()).removeRecursively();
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        page.setStartAtLogin(true);
        // The failure message starts with "Login-Eintrag fehlgeschlagen: ", and the switch reads
        // the real state, off.
        QVERIFY(views->store->errorMessage().value_or(QString()).startsWith(QStringLiteral("Login-Eintrag fehlgeschlagen: ")));
        QVERIFY(!page.startAtLogin());
        // Removes the blocking file so the folder path is free again.
        QFile::remove(blocker.fileName());
    }
};

TESSRO_TEST_MAIN(TestServiceModels)
} // namespace tst_servicemodels
#include "tst_servicemodels.moc"
