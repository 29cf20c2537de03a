// The traffic panel offscreen with a fixture log: its lists, the rows moving
// on with the clock, clearing, the way to the Log page and the call detail.
#include "CommaLocale.h"
#include "Screenshots.h"
#include "DarkPalette.h"
#include "TestEnv.h"
#include "core/config/Settings.h"
#include "ui/widgets/ApiCallDetail.h"
#include "ui/pages/apidocs/ApiCallRow.h"
#include "ui/pages/apidocs/ApiGroupRow.h"
#include "ui/pages/apidocs/ApiPanel.h"
#include "ui/widgets/TextClipboard.h"

#include "core/gateway/ApiTraffic.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_apipanel {

namespace {

// Fixed reference instant; every fixture time is an offset from it, and init sets the panel's
// clock here too, so ages such as "12 s" come out as whole seconds.
const QDateTime start = QDateTime(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);

// Appends each text passed to setText, so a test can compare exactly what a copy button handed
// over, and how often.
struct RecordingClipboard : TextClipboard {
    QStringList texts;
    void setText(const QString &text) override { texts.append(text); }
};

// Builds a call entry dated ageSeconds before start; for example, ageSeconds 30 gives a time 30 s
// before the clock's starting value. In the fixtures, status 0 marks calls still in progress,
// which clearLog keeps.
LogEntry entry(const char *client, int status, int ageSeconds)
{
    LogEntry e;
    e.client = QString::fromUtf8(client);
    e.kind = QStringLiteral("Text generieren");
    e.detail = QStringLiteral("/text/generate");
    e.status = status;
    e.time = start.addSecs(-ageSeconds);
    return e;
}

// Running, waiting and throttled calls, a 401 × 5, a 502 without an error
// text and 40 finished calls.
QList<LogEntry> fixtureLog()
{
    // The finished image calls are 20 s apart, from 900 s old (i = 0) to 120 s old (i = 39). With
    // the five entries added after them the log holds 45 entries, 42 of them finished.
    QList<LogEntry> log;
    for (int i = 0; i < 40; ++i) {
        LogEntry e = entry("Tessro", 200, 900 - i * 20);
        e.kind = QStringLiteral("Bild generieren");
        e.label = QStringLiteral("Bild %1").arg(i);
        e.duration = 2;
        log.append(e);
    }
    LogEntry refused = entry("10.0.0.7", 401, 3600);
    refused.kind = QStringLiteral("Abgewiesen");
    refused.detail = QStringLiteral("Schlüssel falsch");
    refused.count = 5;
    refused.lastTime = start.addSecs(-60);
    log.append(refused);
    LogEntry failed = entry("Mediathek", 502, 100);
    failed.purpose = QStringLiteral("zap.classify");
    log.append(failed);
    LogEntry running = entry("Mediathek", 0, 30);
    running.purpose = QStringLiteral("zap.classify");
    running.priority = 40;
    running.startedAt = start.addSecs(-4);
    running.system = QStringLiteral("Ordne die Sendung ein.");
    running.input = QStringLiteral("Tatort, Folge 1200");
    log.append(running);
    LogEntry waiting = entry("Mediathek", 0, 12);
    waiting.purpose = QStringLiteral("zap.classify");
    log.append(waiting);
    LogEntry throttled = entry("Fremd", 0, 20);
    throttled.throttled = true;
    log.append(throttled);
    return log;
}

// Collects the text of every QLabel under root that carries the given object name, in findChildren
// order, so empty-state and purpose lines can be compared as lists.
QStringList texts(QWidget *root, const char *name)
{
    QStringList list;
    for (QLabel *label : root->findChildren<QLabel *>(QLatin1String(name)))
        list.append(label->text());
    return list;
}

// Runs pending deferred deletions before the other posted events, so widgets already scheduled for
// deletion are no longer found by findChildren in the checks that follow.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

// Every test builds its panel over the members below, so a test steers what the model sees by
// editing log or clockTime and then refreshing.
class TestApiPanel : public QObject {
    Q_OBJECT
    TestEnv env;
    // The entries the model reads through Source::log; init refills it from fixtureLog before each
    // test.
    QList<LogEntry> log;
    // The time returned by the clock callback; tests move it forward to age the rows.
    QDateTime clockTime;
    // Page names passed to requestPage, in order.
    QStringList pageRequests;
    // Counts calls of clearLog, to tell a confirmed clear from a cancelled one.
    int clears = 0;
    RecordingClipboard clipboard;

    // The model gets callbacks instead of data. log is read on each call, clearLog drops every
    // finished entry (status other than 0) and keeps the in-progress ones, and the clock returns
    // clockTime, so a change to these members reaches the panel at its next refresh.
    ApiPanelModel *makeModel(QObject *parent)
    {
        ApiPanelModel::Source source;
        source.log = [this] { return log; };
        source.clearLog = [this] {
            ++clears;
            log.removeIf([](const LogEntry &e) { return e.status != 0; });
        };
        source.requestPage = [this](const QString &page) { pageRequests.append(page); };
        return new ApiPanelModel(source, [this] { return clockTime; }, parent);
    }

private Q_SLOTS:
    // QtTest calls init before each test function; the members outlive a single test, so all
    // shared state is reset here.
    void init()
    {
        log = fixtureLog();
        clockTime = start;
        pageRequests.clear();
        clears = 0;
        clipboard.texts.clear();
    }

    void modelLists()
    {
        QObject owner;
        ApiPanelModel *model = makeModel(&owner);
        // One call has a startedAt (running); the waiting and the throttled call count as waiting.
        QCOMPARE(model->summary(), QStringLiteral("1 rechnen · 2 warten"));
        const ApiCallText::PanelLists &lists = model->lists();
        // The three in-progress entries: running, waiting and throttled; the test expects the
        // throttled Fremd call first.
        QCOMPARE(lists.running.size(), 3);
        QCOMPARE(lists.running.first().client, QStringLiteral("Fremd"));
        // Only 30 of the 42 finished entries are listed. The 502 comes first because, at 100 s, it
        // is younger than the youngest 200 call at 120 s.
        QCOMPARE(lists.finished.size(), 30);
        QCOMPARE(lists.finished.first().status, 502);
        QVERIFY(lists.canClear);
        QStringList groups;
        for (const ApiGroup &g : lists.groups)
            groups << g.id;
        QCOMPARE(groups.first(), QStringLiteral("Mediathek|zap.classify"));
        QVERIFY(groups.contains(QStringLiteral("10.0.0.7|")));
        // The static grouping, fed the same log and instant, must match what the model produced
        // from its clock.
        QCOMPARE(ApiPanel::groups(log, start), lists.groups);
    }

    void panelShowsTheLog()
    {
        // A German user's numeric locale: the client rows' figures keep the point.
        CommaLocale german;
        QWidget window;
        auto *panel = new ApiPanel(makeModel(&window), &clipboard, &window);
        window.resize(420, 900);
        panel->resize(420, 900);
        window.show();
        settle();
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("summary"))->text(), QStringLiteral("1 rechnen · 2 warten"));
        // 33 rows: the 3 in-progress calls plus the 30 listed finished ones.
        QCOMPARE(panel->findChildren<ApiCallRow *>().size(), 33);
        QVERIFY(panel->clearButton()->isEnabled());
        QCOMPARE(panel->clearButton()->toolTip(), QStringLiteral("Alle fertigen Anfragen aus dem Protokoll löschen"));
        // No empty-state label shows while both lists have entries.
        QVERIFY(texts(panel, "empty").isEmpty());

        const QList<ApiGroupRow *> groups = panel->findChildren<ApiGroupRow *>();
        ApiGroupRow *mediathek = nullptr;
        ApiGroupRow *stranger = nullptr;
        ApiGroupRow *own = nullptr;
        for (ApiGroupRow *row : groups) {
            if (row->group().client == QLatin1String("Mediathek"))
                mediathek = row;
            if (row->group().client == QLatin1String("10.0.0.7"))
                stranger = row;
            if (row->group().client == QLatin1String("Tessro"))
                own = row;
        }
        QVERIFY(mediathek && stranger && own);
        QVERIFY(mediathek->findChild<QLabel *>(QStringLiteral("badge")));  // no client application of that name
        QVERIFY(!own->findChild<QLabel *>(QStringLiteral("badge")));
        QLabel *priority = mediathek->findChild<QLabel *>(QStringLiteral("priority"));
        // The 40 comes from the running entry's priority, since no client with that name is saved
        // yet.
        QCOMPARE(priority->text(), QStringLiteral("≤ 40 %"));
        QCOMPARE(priority->toolTip(), QStringLiteral("Rechenzeit höchstens 40 % – dazwischen wird gedrosselt"));
        QCOMPARE(mediathek->findChild<QWidget *>(QStringLiteral("running"))->accessibleName(), QStringLiteral("1 rechnen"));
        // Mediathek made 3 calls in the last ten minutes (100 s, 30 s and 12 s old), and 3 / 10
        // gives 0.3. The point survives the comma locale.
        QCOMPARE(mediathek->findChild<QWidget *>(QStringLiteral("perMinute"))->accessibleName(), QStringLiteral("0.3 / min"));
        // The refusal's count of 5 is shown, not one per entry.
        QCOMPARE(stranger->findChild<QWidget *>(QStringLiteral("rejected"))->accessibleName(), QStringLiteral("5 abgewiesen"));
        QVERIFY(!mediathek->findChild<QWidget *>(QStringLiteral("rejected")));
        // Each Tessro call took 2 s, so the mean is 2.0 s.
        QVERIFY(own->findChild<QWidget *>(QStringLiteral("mean"))->accessibleName() == QStringLiteral("2.0 s Ø"));

        const QString dir = QCoreApplication::applicationDirPath();
        // Screenshots are written only when asked for, so a normal run checks the layout without
        // touching disk.
        if (Screenshots::wanted())
            QVERIFY(window.grab().save(dir + QStringLiteral("/apipanel-light.png")));
        window.setPalette(darkPalette());
        window.setAutoFillBackground(true);
        // The light panel is deleted and a second one is built under the dark palette, for the
        // dark screenshot and the rest of the test.
        delete panel;
        panel = new ApiPanel(makeModel(&window), &clipboard, &window);
        panel->resize(420, 900);
        panel->show();
        settle();
        if (Screenshots::wanted())
            QVERIFY(window.grab().save(dir + QStringLiteral("/apipanel-dark.png")));

        // A share given to the caller meanwhile shows at the next refresh, not the one its calls were made with.
        AppClient mediathekApp;
        mediathekApp.name = QStringLiteral("Mediathek");
        mediathekApp.key = QStringLiteral("tsr_mediathek000000000000000000000000000");
        mediathekApp.maxPriority = 60;
        // Saving a Mediathek client with a 60 % ceiling must win over the 40 recorded in the call
        // once refresh runs.
        Settings::saveClients({mediathekApp});
        panel->model()->refresh();
        settle();
        QStringList shares;
        for (ApiGroupRow *row : panel->findChildren<ApiGroupRow *>())
            if (row->group().client == QLatin1String("Mediathek"))
                shares << row->findChild<QLabel *>(QStringLiteral("priority"))->text();
        // Exactly one Mediathek line exists, and it shows the saved 60 %.
        QCOMPARE(shares, QStringList{QStringLiteral("≤ 60 %")});
    }

    void rowsMoveOnEverySecond()
    {
        QWidget window;
        ApiPanelModel *model = makeModel(&window);
        auto *panel = new ApiPanel(model, &clipboard, &window);
        window.show();
        settle();
        // While the panel is shown, the model ticks once per second.
        QVERIFY(model->timer().isActive());
        QCOMPARE(model->timer().interval(), 1000);
        // Finds the in-progress row of a client, split into started (running) or not (waiting);
        // the client filter leaves out Fremd's throttled row.
        auto timeOf = [panel](const char *client, bool started) {
            for (ApiCallRow *row : panel->findChildren<ApiCallRow *>())
                if (row->entry().client == QLatin1String(client) && row->entry().status == 0
                    && bool(row->entry().startedAt) == started)
                    return row->timeText();
            return QString();
        };
        // The waiting call is 12 s old, and the running one started 4 s before start.
        QCOMPARE(timeOf("Mediathek", false), QStringLiteral("12 s"));
        QCOMPARE(timeOf("Mediathek", true), QStringLiteral("4 s"));
        // The clock moves 1 s ahead before the spy waits up to 2.5 s for the timer's changed
        // signal, so the repaint reads the new time.
        clockTime = start.addSecs(1);
        QSignalSpy tick(model, &ApiPanelModel::changed);
        QVERIFY(tick.wait(2500));
        settle();
        QCOMPARE(timeOf("Mediathek", false), QStringLiteral("13 s"));
        QCOMPARE(timeOf("Mediathek", true), QStringLiteral("5 s"));
        // Ten minutes after the refusal's last repetition its line is gone.
        clockTime = start.addSecs(540);
        model->refresh();
        bool strangerShown = false;
        for (const ApiGroup &g : model->lists().groups)
            strangerShown = strangerShown || g.client == QLatin1String("10.0.0.7");
        QVERIFY(!strangerShown);
        // Hiding the window stops the timer.
        window.hide();
        QVERIFY(!model->timer().isActive());
    }

    void clearing()
    {
        QWidget window;
        ApiPanelModel *model = makeModel(&window);
        auto *panel = new ApiPanel(model, &clipboard, &window);
        window.show();
        settle();
        panel->clearButton()->click();
        // The model reports a pending confirmation while the question is open.
        QVERIFY(model->confirmClear());
        QMessageBox *dialog = panel->clearDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->text(), QStringLiteral("Alle fertigen Anfragen löschen?"));
        dialog->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        settle();
        QVERIFY(!model->confirmClear());
        QCOMPARE(clears, 0);
        // Cancelling leaves all 45 entries, and clearLog was never called.
        QCOMPARE(log.size(), 45);

        panel->clearButton()->click();
        panel->clearDialog()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        settle();
        QCOMPARE(clears, 1);
        // Only the three in-progress calls survive, so three rows remain, the clear button is
        // disabled and the finished list shows its empty text.
        QCOMPARE(log.size(), 3);
        QCOMPARE(panel->findChildren<ApiCallRow *>().size(), 3);
        QVERIFY(!panel->clearButton()->isEnabled());
        QVERIFY(texts(panel, "empty").contains(QStringLiteral("Noch nichts.")));
        // Their two lines remain: Mediathek with zap.classify, and Fremd without a purpose.
        QCOMPARE(model->lists().groups.size(), 2);  // the calls in progress keep their lines
    }

    // What a purpose line says: that it names a purpose, and which line of a
    // caller has none; a caller's only line without one has no such line.
    void purposeTexts_data()
    {
        // Columns: the group's purpose, whether it is the wrong-key line, whether it is the
        // caller's only line, and the expected text.
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<bool>("wrongKey");
        QTest::addColumn<bool>("alone");
        QTest::addColumn<QString>("text");
        QTest::newRow("a purpose") << "notiz.summary" << false << true << "Zweck: notiz.summary";
        QTest::newRow("none among others") << QString() << false << false << "ohne Zweck";
        QTest::newRow("none, alone") << QString() << false << true << QString();
        // For the wrong-key line, the purpose constant itself is the expected text.
        QTest::newRow("a wrong key") << ApiGroup::wrongKeyPurpose << true << false << ApiGroup::wrongKeyPurpose;
    }
    void purposeTexts()
    {
        QFETCH(QString, purpose);
        QFETCH(bool, wrongKey);
        QFETCH(bool, alone);
        ApiGroup group;
        group.client = QStringLiteral("Notizblock");
        // Only a non-empty purpose is assigned, so the "none" rows keep the group's default
        // purpose.
        if (!purpose.isEmpty())
            group.purpose = purpose;
        group.wrongKey = wrongKey;
        // QTEST compares the result with the row's "text" column.
        QTEST(ApiGroupRow::purposeText(group, alone), "text");
    }

    // A client application with three purposes and calls without one is named
    // once; its lines stand under its name, each saying its purpose.
    void purposesStandUnderTheirCaller()
    {
        // Replaces the fixture with Notizblock's four finished calls and one running Mediathek
        // call.
        log.clear();
        for (const char *purpose : {"notiz.summary", "notiz.translate", "notiz.spell"}) {
            LogEntry e = entry("Notizblock", 200, 30);
            e.purpose = QString::fromUtf8(purpose);
            e.duration = 1.5;
            log.append(e);
        }
        LogEntry plain = entry("Notizblock", 200, 20);
        plain.duration = 1.5;
        log.append(plain);
        LogEntry other = entry("Mediathek", 0, 5);
        other.priority = 40;
        log.append(other);
        QWidget window;
        auto *panel = new ApiPanel(makeModel(&window), &clipboard, &window);
        window.resize(420, 900);
        panel->resize(420, 900);
        window.show();
        settle();
        // Each client name appears once, even though Notizblock has four lines.
        QCOMPARE(texts(panel, "client"), (QStringList{"Mediathek", "Notizblock"}));
        QCOMPARE(texts(panel, "purpose"),
                 (QStringList{"Zweck: notiz.summary", "Zweck: notiz.translate", "Zweck: notiz.spell", "ohne Zweck"}));
        // Five lines: Notizblock's four plus Mediathek's one.
        QCOMPARE(panel->findChildren<ApiGroupRow *>().size(), 5);
        // Each of Notizblock's lines keeps its own figures.
        int rows = 0;
        for (ApiGroupRow *row : panel->findChildren<ApiGroupRow *>())
            if (row->group().client == QLatin1String("Notizblock")) {
                // Each Notizblock line shows its own mean, ending in "Ø".
                QCOMPARE(row->findChild<QWidget *>(QStringLiteral("mean"))->accessibleName().right(1), QStringLiteral("Ø"));
                ++rows;
            }
        QCOMPARE(rows, 4);
        if (Screenshots::wanted())
            QVERIFY(window.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/apipanel-purposes.png")));
    }

    void emptyLog()
    {
        log.clear();
        QWidget window;
        auto *panel = new ApiPanel(makeModel(&window), &clipboard, &window);
        window.show();
        settle();
        // An empty log still shows both counts, as zeros.
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("summary"))->text(), QStringLiteral("0 rechnen · 0 warten"));
        // Each section shows its own empty text, in this order.
        QCOMPARE(texts(panel, "empty"), QStringList({"In den letzten zehn Minuten kam nichts.", "Gerade läuft nichts.",
                                                     "Noch nichts."}));
        // With nothing finished there is nothing to clear.
        QVERIFY(!panel->clearButton()->isEnabled());
    }

    void fullLog()
    {
        QWidget window;
        auto *panel = new ApiPanel(makeModel(&window), &clipboard, &window);
        window.show();
        // The button reaches requestPage with the page name "log".
        panel->fullLogButton()->click();
        QCOMPARE(pageRequests, QStringList({"log"}));
        QCOMPARE(panel->fullLogButton()->accessibleName(), QStringLiteral("Ganzes Protokoll …"));
    }

    void openingACall()
    {
        QWidget window;
        ApiPanelModel *model = makeModel(&window);
        auto *panel = new ApiPanel(model, &clipboard, &window);
        window.show();
        settle();
        ApiCallRow *row = nullptr;
        // Only the running fixture entry has a startedAt, so the loop picks its row.
        for (ApiCallRow *r : panel->findChildren<ApiCallRow *>())
            if (r->entry().startedAt)
                row = r;
        QVERIFY(row);
        QCOMPARE(row->toolTip(), QStringLiteral("Anweisung, Eingabe und Antwort zeigen"));
        row->click();
        // Clicking the row makes the model show that entry, matched by id.
        QCOMPARE(model->shown()->id, row->entry().id);
        ApiCallDetail *detail = panel->detail();
        QVERIFY(detail);
        // The detail's title is the call's purpose.
        QCOMPARE(detail->view().title, QStringLiteral("zap.classify"));
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("field:Status"))->text(), QStringLiteral("rechnet"));
        QToolButton *copy = detail->findChild<QToolButton *>(QStringLiteral("copy:Eingabe"));
        QCOMPARE(copy->accessibleName(), QStringLiteral("Kopieren"));
        // The input's copy button passes the entry's input to the clipboard.
        copy->click();
        QCOMPARE(clipboard.texts, QStringList({"Tatort, Folge 1200"}));
        if (Screenshots::wanted())
            QVERIFY(detail->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/apicalldetail.png")));

        // The call finishes, then the log is cleared while the detail is open.
        for (LogEntry &e : log)
            if (e.id == row->entry().id)
                e.status = 200;
        detail->redraw();
        settle();  // the former content goes on the next turn of the event loop
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("field:Status"))->text(), QStringLiteral("200 – fertig"));
        // With the entry gone, the detail replaces its fields with a notice instead of closing.
        log.clear();
        detail->redraw();
        settle();
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("gone"))->text(),
                 QStringLiteral("Diese Anfrage steht nicht mehr im Protokoll."));
        // Closing clears the model's shown entry and removes the detail from the panel.
        detail->findChild<QPushButton *>(QStringLiteral("close"))->click();
        settle();
        QVERIFY(!model->shown());
        QVERIFY(!panel->detail());
    }

    void failedCallDetail()
    {
        // Index 41 holds the 502: indices 0 to 39 are the image calls and 40 is the refusal.
        LogEntry failed = log[41];
        QCOMPARE(failed.status, 502);
        // Built directly from a log getter, an entry id, the clipboard and a fixed clock, without
        // a panel.
        ApiCallDetail detail([this] { return log; }, failed.id, &clipboard, [] { return start; });
        QCOMPARE(detail.findChild<QLabel *>(QStringLiteral("errorTitle"))->text(),
                 QStringLiteral("⚠ Fehler 502 – Engine nicht erreichbar"));
        // The 502 entry has no error text, so the detail says so and adds its explanation.
        QVERIFY(detail.findChild<QLabel *>(QStringLiteral("errorMissing")));
        QVERIFY(detail.findChild<QLabel *>(QStringLiteral("errorExplanation")));
        QVERIFY(!detail.findChild<QLabel *>(QStringLiteral("hint")));
    }

    // A text the log kept only in part says so under its box; a whole text
    // that happens to end in " …" and a short error do not.
    void cutTextsSayTheyWereCut()
    {
        LogEntry call = entry("Notizen", 500, 10);
        // The 5000-character input is cut to the 4000 characters the note mentions and marked with
        // " …".
        call.input = ApiTraffic::boundLogText(QString(5000, u'ä'));
        // An answer that merely ends in " …" was never cut and must not get the note.
        call.answer = QStringLiteral("Ich überlege noch …");
        call.error = QStringLiteral("Engine: ") + QString(4200, u'x');
        // The error of 4208 characters goes through cutErrorText, so the detail shows the same
        // note for it.
        call.error = cutErrorText(*call.error);
        log.append(call);
        ApiCallDetail detail([this] { return log; }, call.id, &clipboard, [] { return start; });
        const QString note = QStringLiteral("Gekürzt: Das Protokoll hält die ersten 4000 Zeichen fest.");
        QVERIFY(detail.findChild<QLabel *>(QStringLiteral("section:Eingabe"))->text().endsWith(QStringLiteral(" …")));
        QCOMPARE(detail.findChild<QLabel *>(QStringLiteral("cut:Eingabe"))->text(), note);
        QVERIFY(!detail.findChild<QLabel *>(QStringLiteral("cut:Antwort")));
        QCOMPARE(detail.findChild<QLabel *>(QStringLiteral("errorCut"))->text(), note);

        // A short error ending in " …" replaces the cut one, so the error note must disappear.
        call.error = QStringLiteral("Engine antwortet nicht …");
        log.last() = call;
        detail.redraw();
        // QTRY_VERIFY retries, because replaced widgets may leave on a later turn of the event
        // loop.
        QTRY_VERIFY(!detail.findChild<QLabel *>(QStringLiteral("errorCut")));
        QVERIFY(detail.findChild<QLabel *>(QStringLiteral("cut:Eingabe")));
    }

    // An engine's error of 5,000 characters: its first lines, cut with "…",
    // keep the explanation in view; "Ganz anzeigen" shows what the log kept,
    // also across a redraw, and the copy button copies it whole.
    void aLongErrorShowsItsFirstLines()
    {
        LogEntry call = entry("Notizen", 500, 10);
        QString error = QStringLiteral("Wolke: Der Dienst ist überlastet: ");
        // Repeats the sentence until the text reaches at least 5000 characters.
        while (error.size() < 5000)
            error += QStringLiteral("Zu viele Anfragen in der Warteschlange, bitte später erneut versuchen. ");
        call.error = cutErrorText(error);
        log.append(call);
        ApiCallDetail detail([this] { return log; }, call.id, &clipboard, [] { return start; });
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail));
        auto *text = detail.findChild<QLabel *>(QStringLiteral("errorText"));
        // The collapsed error shows at most 482 characters and ends with a horizontal ellipsis.
        QVERIFY2(text->text().size() <= 482 && text->text().endsWith(QChar(0x2026)), qPrintable(text->text()));
        QVERIFY(text->text().startsWith(QStringLiteral("Wolke: Der Dienst ist überlastet: Zu viele Anfragen")));
        auto *explanation = detail.findChild<QLabel *>(QStringLiteral("errorExplanation"));
        auto *scroll = detail.findChild<QScrollArea *>();
        // Maps the explanation's bottom edge into the scroll viewport; the check needs it within
        // the viewport's height, so it stays visible without scrolling.
        const QPoint at = explanation->mapTo(scroll->viewport(), QPoint(0, explanation->height()));
        QVERIFY2(at.y() <= scroll->viewport()->height(), qPrintable(QString::number(at.y())));

        auto *more = detail.findChild<QPushButton *>(QStringLiteral("errorMore"));
        QCOMPARE(more->text(), QStringLiteral("Ganz anzeigen"));
        more->click();
        // Expanded, it shows the stored error, which cutErrorText ended with " …".
        QVERIFY(detail.findChild<QLabel *>(QStringLiteral("errorText"))->text().endsWith(QStringLiteral(" …")));
        detail.redraw();
        settle();
        // After a redraw the error is still expanded, longer than 4000 characters, and the button
        // offers to collapse it.
        QVERIFY(detail.findChild<QLabel *>(QStringLiteral("errorText"))->text().size() > 4000);
        more = detail.findChild<QPushButton *>(QStringLiteral("errorMore"));
        QCOMPARE(more->text(), QStringLiteral("Weniger anzeigen"));
        more->click();
        // Collapsing brings back the short form.
        QVERIFY(detail.findChild<QLabel *>(QStringLiteral("errorText"))->text().size() <= 482);

        detail.findChild<QToolButton *>(QStringLiteral("copy:error"))->click();
        // Copy hands over the whole stored error, not the collapsed text.
        QCOMPARE(clipboard.texts, QStringList{*call.error});
    }
};

TESSRO_TEST_MAIN(TestApiPanel)
} // namespace tst_apipanel
#include "tst_apipanel.moc"
