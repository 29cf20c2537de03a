// "Wer gerade": the lines of the traffic panel derived from the request log.
#include "core/gateway/ApiGroup.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_apigroups {

namespace {

// Fixed UTC instant passed to fromLog as its clock; every entry's time is set relative to it, so
// the window checks never depend on the machine's clock.
const QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);

// Builds one entry of client, status and age; the age is turned into milliseconds before
// subtracting, so 599.9 s becomes -599900 ms and the fraction survives, while a negative age puts
// the time after the clock.
LogEntry entry(const char *client, int status, double ageSeconds)
{
    LogEntry e;
    e.client = QString::fromUtf8(client);
    e.kind = QStringLiteral("Text generieren");
    e.detail = QStringLiteral("x");
    e.status = status;
    e.time = now.addMSecs(qint64(-ageSeconds * 1000));
    return e;
}

} // namespace

class TestApiGroups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyAndOld()
    {
        QVERIFY(ApiGroup::fromLog({}, now).isEmpty());
        // Finished calls 600 s and 3600 s old give no line at all, so an old log alone yields an
        // empty panel just as an empty log does.
        QVERIFY(ApiGroup::fromLog({entry("a", 200, 600), entry("b", 500, 3600)}, now).isEmpty());
    }

    void windowEdge_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<int>("lines");
        // Exactly 600 s is already outside: a finished entry counts only while its age stays below
        // 600 s.
        QTest::newRow("600 s: out") << 600.0 << 0;
        QTest::newRow("599.9 s: in") << 599.9 << 1;
        // A time later than the clock is not dropped as invalid but counts as recent.
        QTest::newRow("a time ahead of the clock: in") << -30.0 << 1;
    }

    void windowEdge()
    {
        QFETCH(double, age);
        QFETCH(int, lines);
        QCOMPARE(ApiGroup::fromLog({entry("a", 200, age)}, now).size(), lines);
    }

    void callsInProgressCountHoweverOld()
    {
        // Status 0 marks a call with no result yet; with startedAt set it counts as running, here
        // 1200 s old, far beyond the window for finished calls.
        LogEntry running = entry("a", 0, 1200);
        running.startedAt = running.time.addSecs(5);
        // Status 0 with the throttled flag counts as waiting instead of running.
        LogEntry waiting = entry("a", 0, 1200);
        waiting.throttled = true;
        LogEntry finishedThrottled = entry("b", 503, 10);
        finishedThrottled.throttled = true;
        // Client a's line holds one running and one waiting call but count 0, since count only
        // tallies finished calls; its throttled flag comes from the waiting call, while b's
        // finished throttled call adds to count without marking b's line throttled.
        const QList<ApiGroup> lines = ApiGroup::fromLog({running, waiting, finishedThrottled}, now);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].client, QStringLiteral("a"));
        QCOMPARE(lines[0].running, 1);
        QCOMPARE(lines[0].waiting, 1);
        QCOMPARE(lines[0].count, 0);
        QVERIFY(lines[0].throttled);
        QVERIFY(!lines[1].throttled);
        QCOMPARE(lines[1].count, 1);
    }

    void mergedRefusal()
    {
        // An entry already standing for five refusals: its own time is an hour old, yet lastTime
        // two minutes ago keeps it inside the window.
        LogEntry refused = entry("10.0.0.7", 401, 3600);
        refused.count = 5;
        refused.lastTime = now.addSecs(-120);
        const QList<ApiGroup> lines = ApiGroup::fromLog({refused}, now);
        QCOMPARE(lines.size(), 1);
        // The merged count is taken whole rather than as one entry: count and rejected both become
        // 5, since 401 counts as a rejection.
        QCOMPARE(lines[0].count, 5);
        QCOMPARE(lines[0].rejected, 5);
    }

    void wrongKeyStandsApart()
    {
        // From one address: a refusal without a key and one with a wrong key.
        LogEntry keyless = entry("lokal", 401, 5);
        keyless.detail = QStringLiteral("ohne Schlüssel · POST /text/generate");
        LogEntry wrong = entry("lokal", 401, 5);
        wrong.detail = QStringLiteral("falscher Schlüssel „tsr_abcd…“ (40 Zeichen) · POST /text/generate");
        // The two 401s from one client stay on two lines: the wrong-key one is flagged and gets
        // its own purpose text, the keyless one has neither flag nor purpose.
        const QList<ApiGroup> lines = ApiGroup::fromLog({keyless, wrong}, now);
        QCOMPARE(lines.size(), 2);
        QVERIFY(!lines[0].wrongKey);
        QVERIFY(!lines[0].purpose);
        QVERIFY(lines[1].wrongKey);
        QCOMPARE(lines[1].purpose, std::optional<QString>(QStringLiteral("mit falschem Schlüssel")));
        QCOMPARE(lines[1].rejected, 1);
    }

    void purposes()
    {
        LogEntry withPurpose = entry("app", 200, 5);
        // An explicit purpose makes the line's id "app|app.sort".
        withPurpose.purpose = QStringLiteral("app.sort");
        LogEntry bare = entry("app", 200, 5);
        LogEntry fromSystem = entry("app", 200, 5);
        // A purpose can also come from the system text: blank lines and spaces before it are
        // skipped and only the first text line, trimmed, is kept.
        fromSystem.system = QStringLiteral("\n   Ordne die Sendungen  \nmehr");
        const QList<ApiGroup> lines = ApiGroup::fromLog({withPurpose, bare, fromSystem}, now);
        QCOMPARE(lines.size(), 3);
        // The id is client, "|", purpose; the bare entry gets "app|" and no purpose, so it does
        // not merge with either neighbour.
        QCOMPARE(lines[0].id, QStringLiteral("app|app.sort"));
        QCOMPARE(lines[1].id, QStringLiteral("app|"));
        QVERIFY(!lines[1].purpose);
        QCOMPARE(lines[2].purpose, std::optional<QString>(QStringLiteral("Ordne die Sendungen")));
    }

    void computeSeconds()
    {
        LogEntry failed = entry("a", 500, 10);
        failed.duration = 3;
        LogEntry noFigure = entry("a", 200, 10);
        LogEntry measured = entry("a", 200, 10);
        measured.startedAt = measured.time.addSecs(2);
        measured.duration = 7;  // work: 7 - 2 = 5
        LogEntry durationOnly = entry("a", 204, 10);
        durationOnly.duration = 2.5;
        // All four are finished, so count is 4, but only measured (7 - 2 = 5 s) and durationOnly
        // (2.5 s) yield compute time: 5 + 2.5 = 7.5 over 2 calls; the 500 and the call without
        // duration add nothing to it.
        const QList<ApiGroup> lines = ApiGroup::fromLog({failed, noFigure, measured, durationOnly}, now);
        QCOMPARE(lines[0].count, 4);
        QCOMPARE(lines[0].computeCount, 2);
        QCOMPARE(lines[0].computeTotal, 7.5);
    }

    void priorities_data()
    {
        // Both columns use -1 for an absent priority.
        QTest::addColumn<QList<int>>("priorities");  // -1: none
        QTest::addColumn<int>("result");             // -1: none
        // The line takes the priority of the last entry that has one: in 50, none, 80 that is 80;
        // in 80, 50, none the final entry without one does not clear the 50.
        QTest::newRow("50, none, 80") << QList<int>{50, -1, 80} << 80;
        QTest::newRow("80, 50, none") << QList<int>{80, 50, -1} << 50;
        // No entry with a priority leaves the line's priority empty, which value_or maps to -1.
        QTest::newRow("none") << QList<int>{-1} << -1;
    }

    void priorities()
    {
        QFETCH(QList<int>, priorities);
        QFETCH(int, result);
        QList<LogEntry> log;
        for (int p : priorities) {
            LogEntry e = entry("a", 200, 5);
            if (p >= 0)
                e.priority = p;
            log.append(e);
        }
        // All entries share client and purpose, so they collapse into the one line taken here.
        const ApiGroup line = ApiGroup::fromLog(log, now).first();
        QCOMPARE(line.priority.value_or(-1), result);
    }

    void order()
    {
        QList<LogEntry> log;
        // Adds status-0 entries for calls in progress and status-200 entries for finished ones,
        // all one second old and thus inside the window.
        auto add = [&log](const char *client, int inProgress, int finished) {
            for (int i = 0; i < inProgress; ++i)
                log.append(entry(client, 0, 1));
            for (int i = 0; i < finished; ++i)
                log.append(entry(client, 200, 1));
        };
        add("x", 1, 2);   // (1, 3)
        add("y", 0, 10);  // (0, 10)
        add("z", 1, 4);   // (1, 5)
        QStringList clients;
        for (const ApiGroup &line : ApiGroup::fromLog(log, now))
            clients << line.client + QStringLiteral("(%1,%2)").arg(line.running + line.waiting).arg(line.count);
        // Lines with calls in progress come first, then more finished calls: z(1,5) before x(1,3)
        // before y(0,10), although y has the most finished calls.
        QCOMPARE(clients, QStringList({"z(1,5)", "x(1,3)", "y(0,10)"}));
    }

    // One client with three purposes and another client between them: the
    // client is named once, where its busiest line stands, with all its lines.
    void gatheredByClient()
    {
        QList<LogEntry> log;
        for (const char *purpose : {"notiz.summary", "notiz.translate", "notiz.spell"}) {
            // Three finished Notizblock calls, each with its own purpose and so its own line.
            LogEntry e = entry("Notizblock", 200, 30);
            e.purpose = QString::fromUtf8(purpose);
            log << e;
        }
        log << entry("Notizblock", 200, 20);  // no purpose at all
        // A call in progress on notiz.spell makes that line the busiest, so it sorts to the top.
        LogEntry busy = entry("Notizblock", 0, 5);
        busy.purpose = QStringLiteral("notiz.spell");
        // Mediathek's call in progress puts its line second, ahead of Notizblock's finished-only
        // lines.
        log << busy << entry("Mediathek", 0, 5);
        const QList<ApiGroup> lines = ApiGroup::fromLog(log, now);
        QStringList flat;
        for (const ApiGroup &line : lines)
            flat << line.id;
        // As the lines are sorted, another client stands between Notizblock's.
        QCOMPARE(flat.indexOf(QStringLiteral("Mediathek|")), 1);
        QStringList grouped;
        // byClient regroups the sorted lines so that each client comes once, at the place of its
        // first line, followed by all its other lines; every line in a group shares the group's
        // client.
        for (const QList<ApiGroup> &client : ApiGroup::byClient(lines)) {
            QStringList ids;
            for (const ApiGroup &line : client) {
                QCOMPARE(line.client, client.first().client);
                ids << line.purpose.value_or(QStringLiteral("-"));
            }
            grouped << client.first().client + u':' + ids.join(u',');
        }
        // Notizblock's group starts with notiz.spell and ends with the line without purpose, shown
        // as "-"; Mediathek follows on its own.
        QCOMPARE(grouped, (QStringList{"Notizblock:notiz.spell,notiz.summary,notiz.translate,-", "Mediathek:-"}));
        // An empty list gives no groups.
        QVERIFY(ApiGroup::byClient({}).isEmpty());
    }

    void hugeCountsSaturate()
    {
        LogEntry a = entry("a", 401, 1);
        // Two merged entries each at the qint64 maximum; summing them must not wrap around.
        a.count = std::numeric_limits<qint64>::max();
        LogEntry b = a;
        const ApiGroup line = ApiGroup::fromLog({a, b}, now).first();
        // Count and rejected stop at the maximum instead of overflowing to a negative number.
        QCOMPARE(line.count, std::numeric_limits<qint64>::max());
        QCOMPARE(line.rejected, std::numeric_limits<qint64>::max());
    }
};

TESSRO_TEST_APPLESS_MAIN(TestApiGroups)
} // namespace tst_apigroups
#include "tst_apigroups.moc"
