// The texts of call rows, group rows, the status and error texts and the
// call detail.
#include "core/gateway/ApiCallDetailText.h"
#include "core/gateway/ApiCallText.h"
#include "CommaLocale.h"
#include "TestEnv.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_apicalltext {

using namespace ApiCallText;

namespace {

// A fixed UTC moment, so every age and time of day below is derived from the same point.
const QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);
const QLocale german(QLocale::German, QLocale::Germany);

// A base entry that arrived 30 seconds before now; each test changes only the fields it needs.
LogEntry call(int status)
{
    LogEntry e;
    e.client = QStringLiteral("Mediathek");
    e.kind = QStringLiteral("Text generieren");
    e.detail = QStringLiteral("/text/generate");
    e.status = status;
    e.time = now.addSecs(-30);
    return e;
}

QString field(const ApiCallDetailText &view, const char *label)
{
    for (const auto &row : view.fields)
        if (row.first == QString::fromUtf8(label))
            return row.second;
    return QStringLiteral("<none>");
}

} // namespace

class TestApiCallText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Status 0 means unfinished: started gives rechnet, and throttled is then ignored. 503 reads
    // zurückgestellt only when the detail holds the lowercase note gedrosselt; "Gedrosselt" falls
    // back to Fehler 503. 300 is an error like 502.
    void states_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("throttled");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        QTest::newRow("throttled waiting") << 0 << false << true << "" << "gedrosselt" << int(Tone::orange);
        QTest::newRow("waiting") << 0 << false << false << "" << "wartet" << int(Tone::orange);
        QTest::newRow("computing, throttled flag ignored") << 0 << true << true << "" << "rechnet" << int(Tone::accent);
        QTest::newRow("200") << 200 << false << false << "" << "fertig" << int(Tone::green);
        QTest::newRow("204") << 204 << false << false << "" << "fertig" << int(Tone::green);
        QTest::newRow("401") << 401 << false << false << "" << "abgewiesen" << int(Tone::red);
        QTest::newRow("499") << 499 << false << false << "" << "abgebrochen" << int(Tone::secondary);
        QTest::newRow("503 held back") << 503 << false << false << "x · gedrosselt, nicht rechtzeitig dran"
                                       << "zurückgestellt" << int(Tone::secondary);
        QTest::newRow("503 capital G is not the note") << 503 << false << false << "Gedrosselt" << "Fehler 503"
                                                       << int(Tone::secondary);
        QTest::newRow("502") << 502 << false << false << "" << "Fehler 502" << int(Tone::red);
        QTest::newRow("300") << 300 << false << false << "" << "Fehler 300" << int(Tone::red);
    }

    void states()
    {
        QFETCH(int, status);
        QFETCH(bool, started);
        QFETCH(bool, throttled);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        QFETCH(int, tone);
        LogEntry e = call(status);
        // Started ten seconds after it arrived.
        if (started)
            e.startedAt = e.time.addSecs(10);
        e.throttled = throttled;
        e.detail = detail;
        QCOMPARE(stateText(e), text);
        QCOMPARE(int(stateTone(e)), tone);
    }

    // An unfinished call shows whole seconds since it arrived, rounded: 30 + 1.6 s gives 32 s.
    // Once started, the age counts from startedAt. An arrival in the future shows 0 s. A finished
    // call with lastTime shows that time of day, including the seconds.
    void timeColumn()
    {
        LogEntry waiting = call(0);
        QCOMPARE(timeText(waiting, now, german), QStringLiteral("30 s"));
        QCOMPARE(timeText(waiting, now.addMSecs(1600), german), QStringLiteral("32 s"));
        waiting.startedAt = now.addSecs(-4);
        QCOMPARE(timeText(waiting, now, german), QStringLiteral("4 s"));
        LogEntry ahead = call(0);
        ahead.time = now.addSecs(90);
        QCOMPARE(timeText(ahead, now, german), QStringLiteral("0 s"));
        LogEntry refused = call(401);
        refused.time = QDateTime(QDate(2026, 5, 4), QTime(9, 0, 0), Qt::UTC);
        refused.lastTime = QDateTime(QDate(2026, 5, 4), QTime(11, 58, 7), Qt::UTC);
        QCOMPARE(timeText(refused, now, german), timeOfDay(*refused.lastTime, german));
        QVERIFY(timeOfDay(*refused.lastTime, german).endsWith(QStringLiteral(":07")));
    }

    // Parts are joined with " · ". Priority 100 adds nothing, and 30 adds "≤ 30 %". Without a
    // label the purpose is dropped, because the title shows it. With an empty purpose, the trimmed
    // instruction takes its place. A refused call shows only client and detail and ignores the
    // occasion, and its title carries the count.
    void subtitles()
    {
        LogEntry e = call(200);
        e.label = QStringLiteral("Sendungen einordnen");
        e.purpose = QStringLiteral("zap.classify");
        e.occasion = QStringLiteral("text-generate");
        e.priority = 100;
        QCOMPARE(subtitle(e), QStringLiteral("Mediathek · zap.classify · text-generate"));
        e.priority = 30;
        QCOMPARE(subtitle(e), QStringLiteral("Mediathek · zap.classify · text-generate · ≤ 30 %"));
        e.label.reset();  // the title shows the purpose already
        QCOMPARE(subtitle(e), QStringLiteral("Mediathek · text-generate · ≤ 30 %"));
        e.label = QStringLiteral("L");
        e.purpose = QString();
        e.system = QStringLiteral("\n Ordne ein \n");
        QCOMPARE(subtitle(e), QStringLiteral("Mediathek · Ordne ein · text-generate · ≤ 30 %"));
        LogEntry refused = call(401);
        refused.detail = QStringLiteral("Schlüssel falsch");
        refused.occasion = QStringLiteral("egal");
        refused.count = 5;
        QCOMPARE(subtitle(refused), QStringLiteral("Mediathek · Schlüssel falsch"));
        QCOMPARE(refused.title(), QStringLiteral("Abgewiesen × 5"));
    }

    // Codes without a word of their own, including 0, read "Fehler".
    void statusLines_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("200") << 200 << "200 – fertig";
        QTest::newRow("204") << 204 << "204 – fertig";
        QTest::newRow("401") << 401 << "401 – abgewiesen";
        QTest::newRow("499") << 499 << "499 – abgebrochen";
        QTest::newRow("413") << 413 << "413 – Fehler";
        QTest::newRow("0") << 0 << "0 – Fehler";
    }

    void statusLines()
    {
        QFETCH(int, status);
        QFETCH(QString, line);
        QCOMPARE(statusLine(status), line);
    }

    // 408 and 504 share a title. For 503 the recorded error picks the explanation: "Gedrosselt" or
    // "zurück" in any case means held back, a missing engine or model leaves no explanation, and
    // no error at all means the engine was busy. 501 and 413 have no explanation.
    void errorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("explanationStart");  // empty: none
        QTest::newRow("400") << 400 << std::optional<QString>() << "Fehler 400 – die Anfrage war fehlerhaft"
                             << "Die Anwendung hat etwas geschickt";
        QTest::newRow("404") << 404 << std::optional<QString>() << "Fehler 404 – nicht gefunden" << "Die Engine kennt";
        QTest::newRow("408") << 408 << std::optional<QString>() << "Fehler 408 – Zeit überschritten"
                             << "Die Engine hat nicht rechtzeitig";
        QTest::newRow("504") << 504 << std::optional<QString>() << "Fehler 504 – Zeit überschritten"
                             << "Die Engine hat nicht rechtzeitig";
        QTest::newRow("500") << 500 << std::optional<QString>() << "Fehler 500 – Fehler beim Rechnen" << "In der Engine";
        QTest::newRow("502 without error") << 502 << std::optional<QString>() << "Fehler 502 – Engine nicht erreichbar"
                                           << "Tessro hat die Engine nicht erreicht";
        QTest::newRow("503 Gedrosselt") << 503 << std::optional<QString>(QStringLiteral("Gedrosselt: später"))
                                        << "Fehler 503 – gerade nicht verfügbar" << "Tessro hat die Anfrage zurückgehalten";
        QTest::newRow("503 zurück") << 503 << std::optional<QString>(QStringLiteral("Tessro hält sie ZURÜCK"))
                                    << "Fehler 503 – gerade nicht verfügbar" << "Tessro hat die Anfrage zurückgehalten";
        QTest::newRow("503 no engine: the error says it all")
            << 503 << std::optional<QString>(QStringLiteral("Für Musik gibt es hier noch keine Engine. Musik kommt …"))
            << "Fehler 503 – gerade nicht verfügbar" << "";
        QTest::newRow("503 no model chosen")
            << 503 << std::optional<QString>(QStringLiteral("Für „Bild erkennen“ ist kein Modell gewählt – …"))
            << "Fehler 503 – gerade nicht verfügbar" << "";
        QTest::newRow("503 without error") << 503 << std::optional<QString>() << "Fehler 503 – gerade nicht verfügbar"
                                           << "Die Engine war belegt";
        QTest::newRow("507") << 507 << std::optional<QString>() << "Fehler 507 – zu wenig freier Arbeitsspeicher"
                             << "Die Engine hat das Modell nicht geladen";
        QTest::newRow("508") << 508 << std::optional<QString>() << "Fehler 508 – Anfrage liefe im Kreis" << "Der Anlass zeigt";
        QTest::newRow("501: no explanation") << 501 << std::optional<QString>() << "Fehler 501" << "";
        QTest::newRow("413") << 413 << std::optional<QString>() << "Fehler 413" << "";
    }

    void errorTexts()
    {
        QFETCH(int, status);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, title);
        QFETCH(QString, explanationStart);
        QCOMPARE(errorTitle(status), title);
        const std::optional<QString> explanation = errorExplanation(status, error);
        QCOMPARE(explanation.has_value(), !explanationStart.isEmpty());
        if (explanation)
            QVERIFY2(explanation->startsWith(explanationStart), qPrintable(*explanation));
    }

    // The match is case-sensitive, "Tessro" is known even with no configured clients, and an
    // address is never a known name.
    void knownClients()
    {
        const QList<AppClient> clients = {AppClient{QUuid::createUuid(), QStringLiteral("Mediathek"), QStringLiteral("k"), {}}};
        QVERIFY(isKnownClient(QStringLiteral("Tessro"), {}));
        QVERIFY(isKnownClient(QStringLiteral("Mediathek"), clients));
        QVERIFY(!isKnownClient(QStringLiteral("mediathek"), clients));
        QVERIFY(!isKnownClient(QStringLiteral("tessro"), clients));
        QVERIFY(!isKnownClient(QStringLiteral("10.0.0.7"), {}));
        // A name longer than the log keeps is known by the log's cut form.
        const QString longName = QString(200, u'n');
        const QList<AppClient> named = {AppClient{QUuid::createUuid(), longName, QStringLiteral("k"), {}}};
        QVERIFY(isKnownClient(loggedClientName(longName), named));
        QVERIFY(!isKnownClient(loggedClientName(QString(201, u'm')), named));
        // With no configured clients, the one-argument form knows no name other than Tessro.
        TestEnv env;  // no client applications configured
        QVERIFY(!isKnownClient(QStringLiteral("Mediathek")));
    }

    // Calls per minute with a point whatever the language, C's rounding:
    // under a numeric locale with a decimal comma, as a German user's is.
    void figures_data()
    {
        // The expected texts are the count divided by ten: 3 gives 0.3 and 99 gives 9.9; from 10
        // on there are no decimals, and 12.5 and 13.5 round to the even 12 and 14.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("perMinuteText");
        QTest::newRow("3") << qint64(3) << "0.3";
        QTest::newRow("99") << qint64(99) << "9.9";
        QTest::newRow("100: no decimals from 10 on") << qint64(100) << "10";
        QTest::newRow("125: ties to even") << qint64(125) << "12";
        QTest::newRow("135: ties to even") << qint64(135) << "14";
        QTest::newRow("0") << qint64(0) << "0.0";
    }

    void figures()
    {
        QFETCH(qint64, count);
        QFETCH(QString, perMinuteText);
        // Switches the C numeric locale to a decimal comma for this scope; the test is skipped
        // where no such locale is installed.
        CommaLocale german;
        if (!german.active())
            QSKIP("no numeric locale with a decimal comma can be made here");
        QCOMPARE(perMinute(count), perMinuteText);
    }

    void detailsShowSecondsInTheWindowsForm_data()
    {
        // Only the figures before " s" get a comma; points inside names such as llama3.1 and
        // qwen2.5 are left alone.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text speed") << "text-generate · Ollama: llama3.1:8b · Einlesen 0.4 s (30 T/s) · Erzeugen 25 T/s"
                                    << "text-generate · Ollama: llama3.1:8b · Einlesen 0,4 s (30 T/s) · Erzeugen 25 T/s";
        QTest::newRow("total only") << "12 → 40 Token · 12.5 s" << "12 → 40 Token · 12,5 s";
        QTest::newRow("a name with a point") << "Ollama: qwen2.5 · 3 s" << "Ollama: qwen2.5 · 3 s";
        QTest::newRow("no figure") << "/v1/models" << "/v1/models";
    }

    void detailsShowSecondsInTheWindowsForm()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(shownDetail(stored), shown);
        LogEntry e = call(200);
        e.detail = stored;
        // The detail view's Details field shows the same converted text.
        QCOMPARE(field(ApiCallDetailText::of({e}, e.id, now, german), "Details"), shown);
    }

    // fixed always writes a point; 7.5 / 3 is 2.5, and 12.5 with no decimals rounds to the even
    // 12.
    void numbersIgnoreTheLocale()
    {
        const QLocale before;
        QLocale::setDefault(german);
        QCOMPARE(fixed(7.5 / 3, 1), QStringLiteral("2.5"));
        QCOMPARE(fixed(12.5, 0), QStringLiteral("12"));
        // Restores the default so later tests see the locale they started with.
        QLocale::setDefault(before);
    }

    // a and b have started and c only waits. The 40 finished calls arrived between 1000 and 961
    // seconds ago. The finished list keeps 30, newest first, detail 39 down to 10. The unfinished
    // c comes first among the running. Clearing is offered only when something has finished.
    void summaryAndLists()
    {
        QCOMPARE(summaryText({}), QStringLiteral("0 rechnen · 0 warten"));
        QList<LogEntry> log;
        for (int i = 0; i < 40; ++i) {
            LogEntry e = call(200);
            e.time = now.addSecs(-1000 + i);
            e.detail = QString::number(i);
            log.append(e);
        }
        LogEntry a = call(0);
        a.startedAt = now;
        LogEntry b = a;
        b.detail = QStringLiteral("b");
        LogEntry c = call(0);
        c.detail = QStringLiteral("c");
        log << a << b << c;
        QCOMPARE(summaryText(log), QStringLiteral("2 rechnen · 1 warten"));
        const PanelLists lists = panelLists(log, now);
        QCOMPARE(lists.running.size(), 3);
        QCOMPARE(lists.running.first().detail, QStringLiteral("c"));
        QCOMPARE(lists.finished.size(), 30);
        QCOMPARE(lists.finished.first().detail, QStringLiteral("39"));
        QCOMPARE(lists.finished.last().detail, QStringLiteral("10"));
        QVERIFY(lists.canClear);
        QCOMPARE(lists.groups.size(), 1);  // the 40 finished lie more than ten minutes back
        QVERIFY(!panelLists({a, c}, now).canClear);
    }

    // Gewartet is startedAt minus arrival, 1.5 s; Gerechnet is duration 4 minus that wait, 2.5 s,
    // shown with the German comma. The address is added to the client's name. Only the instruction
    // forms a section; the empty answer does not.
    void detailOfAFinishedCall()
    {
        LogEntry e = call(200);
        e.address = QStringLiteral("10.0.0.7");
        e.purpose = QStringLiteral("zap.classify");
        e.occasion = QStringLiteral("text-generate");
        e.model = QStringLiteral("qwen3");
        e.priority = 100;
        e.userAgent = QStringLiteral("curl/8");
        e.requestID = QStringLiteral("r-1");
        e.startedAt = e.time.addMSecs(1500);
        e.duration = 4;
        e.system = QStringLiteral("Sei kurz.");
        e.answer = QString();
        const ApiCallDetailText view = ApiCallDetailText::of({e}, e.id, now, german);
        QVERIFY(view.found);
        QStringList labels;
        for (const auto &row : view.fields)
            labels << row.first;
        QCOMPARE(labels, QStringList({"Anwendung", "Zweck", "Aufgabe", "Anlass → Modell", "Rechenzeit höchstens", "Programm",
                                      "Kennung", "Eingang", "Gewartet", "Gerechnet", "Status", "Details"}));
        QCOMPARE(field(view, "Anwendung"), QStringLiteral("Mediathek (10.0.0.7)"));
        QCOMPARE(field(view, "Anlass → Modell"), QStringLiteral("text-generate → qwen3"));
        QCOMPARE(field(view, "Rechenzeit höchstens"), QStringLiteral("100 %"));
        QCOMPARE(field(view, "Gewartet"), QStringLiteral("1,5 s"));
        QCOMPARE(field(view, "Gerechnet"), QStringLiteral("2,5 s"));
        QCOMPARE(field(view, "Status"), QStringLiteral("200 – fertig"));
        QVERIFY(!view.errorBox);
        QVERIFY(!view.hint);  // an instruction was kept
        QCOMPARE(view.sections.size(), 1);
        QCOMPARE(view.sections[0].first, QStringLiteral("Anweisung"));
    }

    // An address equal to the client's name is not repeated. A count without lastTime gives no
    // Wiederholt row. 502 without a recorded error gets the missing note and an explanation, 501
    // gets only its title, and 499 gets no error box. The content hint depends on the kind. A
    // waiting call has no wait or compute rows. An id missing from the list gives found false.
    void detailCases()
    {
        LogEntry refused = call(401);
        refused.count = 5;
        refused.address = QStringLiteral("Mediathek");
        ApiCallDetailText view = ApiCallDetailText::of({refused}, refused.id, now, german);
        QCOMPARE(view.title, QStringLiteral("Abgewiesen × 5"));
        QVERIFY(!view.errorBox);
        QVERIFY(view.hint->startsWith(QStringLiteral("Tessro hat diese Anfrage abgelehnt")));
        QCOMPARE(field(view, "Anwendung"), QStringLiteral("Mediathek"));
        QCOMPARE(field(view, "Wiederholt"), QStringLiteral("<none>"));  // count without lastTime

        LogEntry failed = call(502);
        view = ApiCallDetailText::of({failed}, failed.id, now, german);
        QVERIFY(view.errorBox);
        QCOMPARE(view.errorBox->title, QStringLiteral("Fehler 502 – Engine nicht erreichbar"));
        QVERIFY(!view.errorBox->error);
        QVERIFY(view.errorBox->missingNote.startsWith(QStringLiteral("Die genaue Meldung wurde nicht festgehalten")));
        QVERIFY(view.errorBox->explanation);
        QVERIFY(!view.hint);

        LogEntry unknown = call(501);
        view = ApiCallDetailText::of({unknown}, unknown.id, now, german);
        QCOMPARE(view.errorBox->title, QStringLiteral("Fehler 501"));
        QVERIFY(!view.errorBox->explanation);

        LogEntry cancelled = call(499);
        QVERIFY(!ApiCallDetailText::of({cancelled}, cancelled.id, now, german).errorBox);

        LogEntry text = call(200);
        QVERIFY(ApiCallDetailText::of({text}, text.id, now, german).hint->startsWith(QStringLiteral("Der Inhalt wurde nicht")));
        LogEntry image = call(200);
        image.kind = QStringLiteral("Bild generieren");
        QCOMPARE(*ApiCallDetailText::of({image}, image.id, now, german).hint,
                 QStringLiteral("Für diese Aufgabe hält Tessro keinen Inhalt fest."));

        LogEntry waiting = call(0);
        view = ApiCallDetailText::of({waiting}, waiting.id, now, german);
        QCOMPARE(field(view, "Status"), QStringLiteral("wartet"));
        QCOMPARE(field(view, "Gewartet"), QStringLiteral("<none>"));
        QCOMPARE(field(view, "Gerechnet"), QStringLiteral("<none>"));

        LogEntry repeated = call(401);
        repeated.count = 3;
        repeated.lastTime = now;
        QVERIFY(field(ApiCallDetailText::of({repeated}, repeated.id, now, german), "Wiederholt").startsWith(QStringLiteral("3-mal, zuletzt ")));

        QVERIFY(!ApiCallDetailText::of({}, waiting.id, now, german).found);
    }

    // Both entries share one id, and the later one in the list decides the status.
    void detailFollowsTheNewestEntry()
    {
        LogEntry first = call(0);
        LogEntry again = first;
        again.status = 200;
        const ApiCallDetailText view = ApiCallDetailText::of({first, again}, first.id, now, german);
        QCOMPARE(field(view, "Status"), QStringLiteral("200 – fertig"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestApiCallText)
} // namespace tst_apicalltext
#include "tst_apicalltext.moc"
