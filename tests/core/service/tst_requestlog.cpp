/*
 * Runs RequestLog through Qt Test. Each slot builds a StoreFixture whose clock is moved by hand
 * with advance(), and that clock drives line times, refusal merging and the delayed save. The
 * slots log lines with logRequest, beginRequest and logRejection, end them with commitRequest or
 * finishRequest, and then inspect log(), lastSeen() or the file written by saveLog. Tests that
 * seed a file write it before the log that reads it is built: either through StoreFixture(false)
 * followed by makeStore, or through a second RequestLog on the same clock. The helpers logLine and
 * meta build file lines and fully filled metadata.
 */
#include "TestFiles.h"
#include "core/service/RequestLog.h"
#include "StoreFixture.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_requestlog {

using json = nlohmann::ordered_json;

namespace {

// Builds one line in the form the log file holds. Its time is the reference-date number 790000000
// + index, so index 1499 gives 790001499, and its detail "Zeile <index>" lets a test see which
// lines survived trimming.
json logLine(int index, int status, const char *client = "App")
{
    json j = json::object();
    j["id"] = JsonForms::uuidText(QUuid::createUuid()).toStdString();
    j["time"] = 790000000.0 + index;
    j["client"] = client;
    j["kind"] = "Text generieren";
    j["detail"] = "Zeile " + std::to_string(index);
    j["status"] = status;
    // Status 0 marks a line still in progress, which gets no duration; loading turns such a line
    // into an interrupted one.
    if (status != 0)
        j["duration"] = 1.5;
    return j;
}

// Returns metadata with every field set, so a test can check that each field reaches the line; the
// request id is a parameter so lines can share an id or differ.
LogMeta meta(const QString &requestID)
{
    LogMeta m;
    m.requestID = requestID;
    m.address = QStringLiteral("192.168.1.7");
    m.purpose = QStringLiteral("Zusammenfassung");
    m.label = QStringLiteral("Mail");
    m.priority = 40;
    m.userAgent = QStringLiteral("curl/8");
    return m;
}

} // namespace

// QtTest runs these private slots as test functions; each slot ending in _data supplies the rows
// for the slot of the same name.
class TestRequestLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestLinesCarryTheirMetadata();
    void refusalsMergeWithinAMinute_data();
    void refusalsMergeWithinAMinute();
    void onlyTheNewestMatchingRefusalMerges();
    void refusalsKeepTheirStatusAndText();
    void logKeepsTheNewestThousand();
    void refusalsNeverPushOutServedLines();
    void keysAreCutFromLoggedTexts_data();
    void keysAreCutFromLoggedTexts();
    void loadMarksInterruptedLinesAndRebuildsLastSeen();
    void unreadableLogIsSetAside();
    void contentLogging_data();
    void contentLogging();
    void errorTextsAreCut_data();
    void errorTextsAreCut();
    void errorTextOfAnAnswerGoesToItsLines();
    void clearLogKeepsLinesInProgress();
    void requestsEndTheirOwnLinesAfterTheLogMoved();
    void titles_data();
    void titles();
    void manyChangesMakeOneWrite();
    void laterSaveIsNeverOvertakenByAnOlderOne();
    void loggedTextsAreCapped();
};

// Covers a plain window line, an API line with metadata, a prefilled entry passed through
// beginRequest with its timing, and ids the log does not know.
void TestRequestLog::requestLinesCarryTheirMetadata()
{
    StoreFixture f;
    // Counts logChanged signals: one for each new line, and two more across markRequestStarted and
    // commitRequest, which takes the count from 3 to 5.
    QSignalSpy changed(&f.log(), &RequestLog::logChanged);
    const QUuid window = f.log().logRequest(QStringLiteral("Tessro"), QStringLiteral("Text generieren"), QString(), 0);
    const QUuid api = f.log().logRequest(QStringLiteral("App"), QStringLiteral("Text generieren"), QStringLiteral("d"), 0,
                                   meta(QStringLiteral("r1")));
    QCOMPARE(changed.count(), 2);
    const LogEntry &w = f.log().log()[0];
    QCOMPARE(w.id, window);
    // Without LogMeta, every optional metadata field of the line stays empty.
    QVERIFY(!w.requestID && !w.address && !w.purpose && !w.label && !w.priority && !w.userAgent);
    const LogEntry &a = f.log().log()[1];
    QCOMPARE(a.requestID, QStringLiteral("r1"));
    QCOMPARE(a.address, QStringLiteral("192.168.1.7"));
    QCOMPARE(a.priority, 40);
    QCOMPARE(a.userAgent, QStringLiteral("curl/8"));
    // lastSeen maps each client to the clock time of its latest request line.
    QCOMPARE(f.log().lastSeen().value(QStringLiteral("App")), f.clock->now());

    // A line a route filled as a value goes in with one change.
    LogEntry filled;
    filled.client = QStringLiteral("App");
    filled.kind = QStringLiteral("Text generieren");
    filled.detail = QStringLiteral("d");
    filled.occasion = QStringLiteral("text");
    filled.model = QStringLiteral("qwen");
    const QUuid routed = f.log().beginRequest(filled);
    // beginRequest gives the line a new id rather than keeping the one already in the passed
    // entry.
    QVERIFY(routed != filled.id && routed != api);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(f.log().log()[2].time, f.clock->now());
    f.clock->advance(2);
    // Timeline: begun at t, started at t+2, now t+5, so the work time counts 3 s from startedAt.
    f.log().markRequestStarted(routed);
    f.clock->advance(3);
    QCOMPARE(*f.log().log()[2].workSeconds(f.clock->now()), 3.0);
    // Committing sets the status, joins "gestreamt" to the detail with " · " and sets the duration
    // to the 5 s between begin and commit.
    f.log().commitRequest(routed, 200, QStringLiteral("gestreamt"), std::nullopt, std::nullopt);
    QCOMPARE(changed.count(), 5);
    const LogEntry &done = f.log().log()[2];
    QCOMPARE(done.occasion, QStringLiteral("text"));
    QCOMPARE(done.model, QStringLiteral("qwen"));
    QCOMPARE(done.startedAt, f.clock->now().addSecs(-3));
    QCOMPARE(done.status, 200);
    QCOMPARE(done.detail, QStringLiteral("d · gestreamt"));
    QCOMPARE(*done.duration, 5.0);
    // Once the line is committed its work time is fixed: asking 100 s later still gives 3, not a
    // larger value.
    QCOMPARE(*done.workSeconds(f.clock->now().addSecs(100)), 3.0);
    // A line that was never marked started has no work time at all.
    QVERIFY(!f.log().log()[0].workSeconds());

    // An unknown id changes nothing and schedules nothing.
    f.clock->advance(20);
    QVERIFY(!f.log().isLogSavePending());
    f.log().finishRequest(QUuid::createUuid(), 500);
    f.log().commitRequest(QUuid::createUuid(), 500, std::nullopt, std::nullopt, QStringLiteral("x"));
    QVERIFY(!f.log().isLogSavePending());
}

void TestRequestLog::refusalsMergeWithinAMinute_data()
{
    // Columns: the gap between two refusals from one address, the path of the second refusal, the
    // expected number of lines and the count on the last line. A 59 s gap merges the two, 60 s
    // starts a new line, and another path never merges.
    QTest::addColumn<double>("gap");
    QTest::addColumn<QString>("secondPath");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("count");  // of the last line, 0 = absent
    QTest::newRow("59 s: merged") << 59.0 << "/v1/chat/completions" << 1 << 2;
    QTest::newRow("60 s: new line") << 60.0 << "/v1/chat/completions" << 2 << 0;
    QTest::newRow("other path") << 1.0 << "/v1/models" << 2 << 0;
}

void TestRequestLog::refusalsMergeWithinAMinute()
{
    QFETCH(double, gap);
    QFETCH(QString, secondPath);
    QFETCH(int, lines);
    QFETCH(int, count);
    StoreFixture f;
    const QDateTime first = f.clock->now();
    f.log().logRejection(QStringLiteral("10.0.0.5"), QStringLiteral("Falscher Schlüssel"),
                   QStringLiteral("POST /v1/chat/completions"), QStringLiteral("curl/8"));
    f.clock->advance(gap);
    f.log().logRejection(QStringLiteral("10.0.0.5"), QStringLiteral("Falscher Schlüssel"),
                   QStringLiteral("POST ") + secondPath, std::nullopt);
    // Every refusal line has kind Abgewiesen, status 401, a duration of 0 and the caller's
    // address.
    QCOMPARE(f.log().log().size(), lines);
    const LogEntry &last = f.log().log().last();
    QCOMPARE(last.count.value_or(0), count);
    QCOMPARE(last.kind, QStringLiteral("Abgewiesen"));
    QCOMPARE(last.status, 401);
    QCOMPARE(*last.duration, 0.0);
    QCOMPARE(last.address, QStringLiteral("10.0.0.5"));
    // Refusals leave lastSeen untouched; only request lines update it.
    QVERIFY(f.log().lastSeen().isEmpty());
    if (count) {
        // A merged line keeps the time of the first refusal, moves lastTime to the latest one, and
        // keeps the first User-Agent even though the second refusal passed none.
        QCOMPARE(last.time, first);
        QCOMPARE(last.lastTime, f.clock->now());
        QCOMPARE(last.userAgent, QStringLiteral("curl/8"));
        // A third within the minute after the second.
        f.clock->advance(gap);
        f.log().logRejection(QStringLiteral("10.0.0.5"), QStringLiteral("Falscher Schlüssel"),
                       QStringLiteral("POST ") + secondPath, std::nullopt);
        QCOMPARE(f.log().log().size(), 1);
        QCOMPARE(f.log().log().last().title(), QStringLiteral("Abgewiesen × 3"));
    } else {
        // An unmerged refusal's detail is the reason and the request line joined by " · ".
        QCOMPARE(last.detail, QStringLiteral("Falscher Schlüssel · POST ") + secondPath);
        QCOMPARE(last.time, f.clock->now());
        QVERIFY(!last.lastTime);
        QCOMPARE(last.title(), QStringLiteral("Abgewiesen"));
    }
}

// Timeline: refusal at t; refusal at t+70 starts a new line; a served line is logged; refusal at
// t+80 merges into the second refusal, which is 10 s old. It does not merge into the first, and
// the served line in between does not stop the merge.
void TestRequestLog::onlyTheNewestMatchingRefusalMerges()
{
    StoreFixture f;
    const auto refuse = [&] {
        f.log().logRejection(QStringLiteral("lokal"), QStringLiteral("Kein Schlüssel"), QStringLiteral("GET /models"),
                       std::nullopt);
    };
    refuse();
    f.clock->advance(70);
    refuse();  // a new line: the first is too old
    f.log().logRequest(QStringLiteral("App"), QStringLiteral("Text generieren"), QString(), 0);
    f.clock->advance(10);
    refuse();
    QCOMPARE(f.log().log().size(), 3);
    QVERIFY(!f.log().log()[0].count);
    QCOMPARE(f.log().log()[1].count, 2);
}

// A refusal line says what the client got: its status and error text. The
// same request refused for another reason is another line; a line without a
// reason names the request alone.
void TestRequestLog::refusalsKeepTheirStatusAndText()
{
    StoreFixture f;
    const auto refuse = [&](int status, const QString &error) {
        // The reason is empty, so the detail holds the request line alone and the passed status
        // and error text describe the refusal.
        f.log().logRejection(QStringLiteral("lokal"), QString(), QStringLiteral("GET /v1/models"), std::nullopt, status,
                             error);
    };
    refuse(400, QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (ungueltiger Host)."));
    refuse(400, QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (ungueltiger Host)."));
    refuse(400, QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (Host fehlt)."));
    refuse(413, QStringLiteral("Die Anfrage ist zu gross."));
    // The first two calls match on status and error text and merge into one line with count 2; a
    // different error text, or status 413, each start a line of their own.
    QCOMPARE(f.log().log().size(), 3);
    const LogEntry &first = f.log().log().first();
    QCOMPARE(first.detail, QStringLiteral("GET /v1/models"));
    QCOMPARE(first.status, 400);
    QCOMPARE(first.error, QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (ungueltiger Host)."));
    QCOMPARE(first.count, 2);
    QCOMPARE(f.log().log().last().status, 413);
    // An unmerged refusal's title shows no count.
    QCOMPARE(f.log().log().last().title(), QStringLiteral("Abgewiesen"));
}

void TestRequestLog::logKeepsTheNewestThousand()
{
    StoreFixture f;
    QUuid first;
    // 1001 lines in all, so the oldest (index 0) is dropped and the line logged at index 1 becomes
    // the first.
    for (int i = 0; i < 1000; ++i) {
        const QUuid id = f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QString::number(i), 200);
        if (i == 1)
            first = id;
    }
    QCOMPARE(f.log().log().size(), 1000);
    const QUuid newest = f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QStringLiteral("neu"), 0);
    QCOMPARE(f.log().log().size(), 1000);
    QCOMPARE(f.log().log().first().id, first);
    QCOMPARE(f.log().log().last().id, newest);
}

// A web page's keyless requests to 1100 distinct paths: the refusals keep
// their own newest 100 lines beside the 1000 served ones, in memory and when
// a file of an older start holds more of either.
void TestRequestLog::refusalsNeverPushOutServedLines()
{
    StoreFixture f;
    RequestLog &log = f.log();
    QList<QUuid> served;
    for (int i = 0; i < 1000; ++i)
        served.append(log.logRequest(QStringLiteral("App"), QStringLiteral("k"), QString::number(i), 200));
    // The 1100 paths are all distinct, so nothing merges and only the newest refusalLimit refusals
    // stay: paths 1000 to 1099.
    for (int i = 0; i < 1100; ++i)
        log.logRejection(QStringLiteral("10.0.0.9"), QStringLiteral("Kein Schlüssel"),
                         QStringLiteral("GET /seite/") + QString::number(i), std::nullopt);
    QCOMPARE(log.log().size(), 1100);
    QList<QUuid> kept;
    QStringList refused;
    for (const LogEntry &line : log.log()) {
        if (line.kind == QLatin1String("Abgewiesen"))
            refused.append(line.detail);
        else
            kept.append(line.id);
    }
    QCOMPARE(kept, served);
    QCOMPARE(refused.size(), RequestLog::refusalLimit);
    QCOMPARE(refused.first(), QStringLiteral("Kein Schlüssel · GET /seite/1000"));
    QCOMPARE(refused.last(), QStringLiteral("Kein Schlüssel · GET /seite/1099"));
    // One more served line pushes out the oldest served one, not a refusal.
    const QUuid newest = log.logRequest(QStringLiteral("App"), QStringLiteral("k"), QStringLiteral("neu"), 0);
    QCOMPARE(log.log().size(), 1100);
    QCOMPARE(log.log().first().id, served.at(1));
    QCOMPARE(log.log().last().id, newest);

    // A file with 1200 served lines and 300 refusals, mixed.
    json file = json::array();
    // Every fifth index is a refusal, giving 300 refusals and 1200 served lines. Indices 0 to 249
    // hold the 200 oldest served lines, which must go; index 250 is a refusal, so 251 is the first
    // line kept, and the newest 100 refusals run from 1000 to 1495.
    for (int i = 0; i < 1500; ++i) {
        json line = logLine(i, 200);
        if (i % 5 == 0) {
            line["kind"] = "Abgewiesen";
            line["status"] = 401;
        }
        file.push_back(line);
    }
    writeFile(RequestLog::logFilePath(), QByteArray::fromStdString(file.dump()));
    // A second log on the same clock reads the file that was just written, and both caps apply to
    // what it loads.
    RequestLog loaded(f.clock);
    QCOMPARE(loaded.log().size(), 1000 + RequestLog::refusalLimit);
    // The newest 1000 of the 1200 served lines begin at 251, the newest 100 refusals at 1000.
    QCOMPARE(loaded.log().first().detail, QStringLiteral("Zeile 251"));
    QCOMPARE(loaded.log().last().detail, QStringLiteral("Zeile 1499"));
    int refusals = 0;
    for (const LogEntry &line : loaded.log())
        refusals += line.kind == QLatin1String("Abgewiesen") ? 1 : 0;
    QCOMPARE(refusals, RequestLog::refusalLimit);
}

void TestRequestLog::keysAreCutFromLoggedTexts_data()
{
    // Columns: where the key enters (path, label, error or agent), the raw text, and the text
    // expected once the key body is replaced by "tsr_…". The prefix matches in any case, and a
    // four-character hint ending in "…" is left as it is.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    const QString key = QStringLiteral("tsr_Q2xpZW50S2V5MDEyMzQ1Njc4OWFi");
    QTest::newRow("refused path") << "path" << (QStringLiteral("/v1/") + key + QStringLiteral("/models"))
                                  << QStringLiteral("/v1/tsr_…/models");
    QTest::newRow("label") << "label" << (QStringLiteral("Bearer ") + key + QStringLiteral(" für Mail"))
                           << QStringLiteral("Bearer tsr_… für Mail");
    QTest::newRow("error, two keys, any case") << "error"
        << (QStringLiteral("Unbekannte Adresse: /") + key + QStringLiteral("?k=TSR_ABCDEFGH"))
        << QStringLiteral("Unbekannte Adresse: /tsr_…?k=TSR_…");
    QTest::newRow("user agent") << "agent" << (QStringLiteral("App/1 ") + key) << QStringLiteral("App/1 tsr_…");
    // A key's hint of four characters, as refusals name a wrong key, stays.
    QTest::newRow("hint") << "path" << QStringLiteral("/tsr_nich…") << QStringLiteral("/tsr_nich…");
}

void TestRequestLog::keysAreCutFromLoggedTexts()
{
    QFETCH(QString, where);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    StoreFixture f;
    RequestLog &log = f.log();
    // Paths and User-Agents reach the log through a refusal; labels and error texts go through a
    // request line committed with status 404.
    if (where == QLatin1String("path") || where == QLatin1String("agent")) {
        log.logRejection(QStringLiteral("10.0.0.5"), QStringLiteral("Kein Schlüssel"),
                         QStringLiteral("GET ") + (where == QLatin1String("path") ? text : QStringLiteral("/")),
                         where == QLatin1String("agent") ? std::optional<QString>(text) : std::nullopt);
        const LogEntry &line = log.log().last();
        if (where == QLatin1String("path"))
            QCOMPARE(line.detail, QStringLiteral("Kein Schlüssel · GET ") + kept);
        else
            QCOMPARE(line.userAgent, std::optional<QString>(kept));
    } else {
        LogMeta m = meta(QStringLiteral("r1"));
        if (where == QLatin1String("label"))
            m.label = text;
        const QUuid id = log.logRequest(QStringLiteral("App"), QStringLiteral("Bild"), QString(), 0, m);
        log.commitRequest(id, 404, std::nullopt, std::nullopt,
                          where == QLatin1String("error") ? std::optional<QString>(text) : std::nullopt);
        const LogEntry &line = log.log().last();
        QCOMPARE(where == QLatin1String("label") ? line.label : line.error, std::optional<QString>(kept));
    }
    // Nor does the key reach the file.
    log.saveLog(true);
    // The saved file is searched for a piece of the key body, so a key that was cut only in memory
    // would still fail the test.
    QVERIFY(!readFile(RequestLog::logFilePath()).contains("Q2xpZW50S2V5"));
}

void TestRequestLog::loadMarksInterruptedLinesAndRebuildsLastSeen()
{
    // The file is written before makeStore builds the store that loads it.
    StoreFixture f(false);
    json lines = json::array();
    for (int i = 0; i < 1500; ++i)
        lines.push_back(logLine(i, i == 1499 ? 0 : 200, i % 2 ? "A" : "B"));
    lines[600]["unknownKey"] = true;  // ignored
    writeFile(RequestLog::logFilePath(), QByteArray::fromStdString(lines.dump()));
    f.makeStore();
    // Loading keeps the newest 1000 of the 1500 lines, indices 500 to 1499.
    QCOMPARE(f.log().log().size(), 1000);
    QCOMPARE(f.log().log().first().detail, QStringLiteral("Zeile 500"));
    const LogEntry &interrupted = f.log().log().last();
    // A line still in progress when the file was read becomes status 499, gets a restart note
    // added to its detail and has no duration.
    QCOMPARE(interrupted.status, 499);
    QCOMPARE(interrupted.detail, QStringLiteral("Zeile 1499 · Tessro neu gestartet"));
    QVERIFY(!interrupted.duration);
    QCOMPARE(f.log().log()[998].status, 200);
    // lastSeen is rebuilt from the times in the file: A last appears at index 1499 and B at 1498.
    QCOMPARE(f.log().lastSeen().value(QStringLiteral("A")), JsonForms::dateFromReference(790000000.0 + 1499));
    QCOMPARE(f.log().lastSeen().value(QStringLiteral("B")), JsonForms::dateFromReference(790000000.0 + 1498));
    // Marking the interrupted line on load does not schedule a save.
    QVERIFY(!f.log().isLogSavePending());

    // Round trip through the file: compact, upper-case ids, reference dates.
    f.log().saveLog(true);
    const QByteArray bytes = readFile(RequestLog::logFilePath());
    QVERIFY(!bytes.contains('\n'));
    const auto doc = JsonForms::parse(bytes);
    QCOMPARE(doc->size(), size_t(1000));
    QCOMPARE((*doc)[999]["id"].get<std::string>(), JsonForms::uuidText(interrupted.id).toStdString());
    QCOMPARE((*doc)[999]["time"].get<double>(), 790001499.0);
    QVERIFY(!(*doc)[999].contains("duration"));
    QVERIFY(!(*doc)[999].contains("unknownKey"));
}

void TestRequestLog::unreadableLogIsSetAside()
{
    StoreFixture f(false);
    json lines = json::array({logLine(1, 200)});
    lines[0].erase("detail");  // one line without a required key spoils the file
    const QByteArray content = QByteArray::fromStdString(lines.dump());
    writeFile(RequestLog::logFilePath(), content);
    // A file that cannot be read leaves the log empty without giving the store an error message.
    f.makeStore();
    QVERIFY(f.log().log().isEmpty());
    QVERIFY(!f.store->errorMessage());
    // The file is renamed with an "unreadable-" suffix in the data folder and keeps its bytes
    // unchanged.
    const QStringList aside = QDir(f.env.dataFolder()).entryList({QStringLiteral("api-log.json.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(f.env.dataFolder() + u'/' + aside.first()), content);
}

void TestRequestLog::contentLogging_data()
{
    // A missing log.content setting counts as on, and metadata that forbids content wins even when
    // the setting is on.
    QTest::addColumn<int>("setting");  // -1 missing, 0 off, 1 on
    QTest::addColumn<bool>("metaAllows");
    QTest::addColumn<bool>("stored");
    QTest::newRow("missing setting") << -1 << true << true;
    QTest::newRow("on") << 1 << true << true;
    QTest::newRow("off") << 0 << true << false;
    QTest::newRow("metadata only") << 1 << false << false;
}

void TestRequestLog::contentLogging()
{
    QFETCH(int, setting);
    QFETCH(bool, metaAllows);
    QFETCH(bool, stored);
    StoreFixture f;
    if (setting >= 0)
        f.env.seedSettings({{"log.content", setting == 1}});
    LogEntry filled;
    filled.client = QStringLiteral("App");
    filled.kind = QStringLiteral("Text generieren");
    filled.system = QStringLiteral("Sei knapp.");
    filled.input = QStringLiteral("Hallo");
    // The second argument lets this request's metadata forbid content; system and input are stored
    // only when both the setting and the metadata allow it.
    const QUuid id = f.log().beginRequest(filled, metaAllows);
    QCOMPARE(f.log().log().last().system.has_value(), stored);
    QCOMPARE(f.log().log().last().input.has_value(), stored);
    f.log().commitRequest(id, 502, std::nullopt, QStringLiteral("Hi"), QStringLiteral("Engine antwortet nicht"), metaAllows);
    const LogEntry &line = f.log().log().last();
    QCOMPARE(line.answer.has_value(), stored);
    if (stored)
        QCOMPARE(line.title(), QStringLiteral("Sei knapp."));
    // The error text is kept whatever the content setting says.
    QCOMPARE(line.error, QStringLiteral("Engine antwortet nicht"));
}

void TestRequestLog::errorTextsAreCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // cutErrorText keeps up to 4000 characters and cuts longer texts to 4000 followed by " …". The
    // emoji rows show it counts characters, not UTF-16 units: 4000 emoji, 8000 units, stay whole.
    const QString four = QString(4000, u'a');
    const QString emoji = QStringLiteral("😀");
    QTest::newRow("4000 whole") << four << four;
    QTest::newRow("4001 cut") << four + u'b' << four + QStringLiteral(" …");
    QTest::newRow("4000 emoji whole") << emoji.repeated(4000) << emoji.repeated(4000);
    QTest::newRow("4001 emoji cut") << emoji.repeated(4001) << emoji.repeated(4000) + QStringLiteral(" …");
}

void TestRequestLog::errorTextsAreCut()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(cutErrorText(text), expected);
}

void TestRequestLog::errorTextOfAnAnswerGoesToItsLines()
{
    StoreFixture f;
    // Lines a to d share request id "r" while "other" has "q". c succeeded with status 200, and d
    // already carries an error text.
    const QUuid a = f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QString(), 404, meta(QStringLiteral("r")));
    const QUuid b = f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QString(), 502, meta(QStringLiteral("r")));
    const QUuid c = f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QString(), 200, meta(QStringLiteral("r")));
    const QUuid d = f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QString(), 404, meta(QStringLiteral("r")));
    const QUuid other = f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QString(), 404, meta(QStringLiteral("q")));
    f.log().commitRequest(d, 404, std::nullopt, std::nullopt, QStringLiteral("schon da"));
    // Returns a copy of the line, or a default entry when the id is no longer in the log.
    auto lineOf = [&](const QUuid &id) {
        for (const LogEntry &e : f.log().log())
            if (e.id == id)
                return e;
        return LogEntry();
    };

    // A response with status 200 gives no error text, and neither does a streamed response even
    // with status 500.
    HttpResponse ok = HttpResponse::jsonError(QStringLiteral("egal"), 200);
    f.log().recordErrorText(QStringLiteral("r"), ok);
    HttpResponse streamed = HttpResponse::jsonError(QStringLiteral("egal"), 500);
    streamed.stream = [](std::shared_ptr<StreamWriter>) -> QCoro::Task<void> { co_return; };
    f.log().recordErrorText(QStringLiteral("r"), streamed);
    QVERIFY(!lineOf(a).error && !lineOf(b).error);

    // The response's error text goes to every line of request "r" with an error status and no
    // error text yet. a and b get it although b's status, 502, differs from the response's 404; c,
    // d and "other" keep what they had.
    f.log().recordErrorText(QStringLiteral("r"), HttpResponse::jsonError(QStringLiteral("Unbekanntes Modell"), 404));
    QCOMPARE(lineOf(a).error, QStringLiteral("Unbekanntes Modell"));
    QCOMPARE(lineOf(b).error, QStringLiteral("Unbekanntes Modell"));
    QVERIFY(!lineOf(c).error);
    QCOMPARE(lineOf(d).error, QStringLiteral("schon da"));
    QVERIFY(!lineOf(other).error);
}

void TestRequestLog::clearLogKeepsLinesInProgress()
{
    StoreFixture f;
    QList<QUuid> open;
    for (int i = 0; i < 9; ++i) {
        const QUuid id = f.log().logRequest(QStringLiteral("App %1").arg(i), QStringLiteral("k"), QString(), i % 3 ? 200 : 0);
        if (i % 3 == 0)
            open << id;
    }
    // Clearing drops the finished lines, keeps the ones in progress in their order, and leaves
    // lastSeen with all nine clients.
    f.log().clearLog();
    QCOMPARE(f.log().log().size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.log().log()[i].id, open[i]);
    QCOMPARE(f.log().lastSeen().size(), 9);
}

// A request ends its own line, whatever the log did with its lines since the
// line began: older lines pushed out before and behind it, a refusal taken
// from between lines in progress, the finished lines cleared, a reload.
void TestRequestLog::requestsEndTheirOwnLinesAfterTheLogMoved()
{
    StoreFixture f;
    RequestLog &log = f.log();
    const auto begin = [&log](const QString &detail) {
        return log.logRequest(QStringLiteral("App"), QStringLiteral("k"), detail, 0);
    };
    const auto line = [&log](const QUuid &id) -> const LogEntry * {
        for (const LogEntry &entry : log.log())
            if (entry.id == id)
                return &entry;
        return nullptr;
    };
    const auto refuse = [&log](int i) {
        log.logRejection(QStringLiteral("10.0.0.9"), QStringLiteral("Kein Schlüssel"),
                         QStringLiteral("GET /r/") + QString::number(i), std::nullopt);
    };
    const QUuid a = begin(QStringLiteral("a"));
    for (int i = 0; i < RequestLog::refusalLimit; ++i)
        refuse(i);
    const QUuid b = begin(QStringLiteral("b"));
    // a, b, the logLimit − 3 filler lines and c make exactly logLimit served lines, so the next
    // served line pushes out a.
    for (int i = 0; i < RequestLog::logLimit - 3; ++i)
        log.logRequest(QStringLiteral("App"), QStringLiteral("k"), QString::number(i), 200);
    const QUuid c = begin(QStringLiteral("c"));
    refuse(RequestLog::refusalLimit);  // the oldest refusal goes, from between a and b
    log.markRequestStarted(c);
    QVERIFY(line(c)->startedAt);
    log.finishRequest(b, 201, QStringLiteral("fertig"));
    QCOMPARE(line(b)->status, 201);
    QCOMPARE(line(b)->detail, QStringLiteral("b · fertig"));
    log.logRequest(QStringLiteral("App"), QStringLiteral("k"), QStringLiteral("neu"), 200);  // a is pushed out
    QVERIFY(!line(a));
    const qsizetype lines = log.log().size();
    // Ending a line that was pushed out adds nothing and brings nothing back.
    log.finishRequest(a, 200);
    QCOMPARE(log.log().size(), lines);
    QCOMPARE(line(a), nullptr);

    // Clearing also removes the refusals and the finished line b, leaving only c, which is still
    // in progress.
    log.clearLog();
    QCOMPARE(log.log().size(), 1);
    const QUuid d = begin(QStringLiteral("d"));
    log.finishRequest(d, 202);
    log.finishRequest(c, 200, QStringLiteral("spät"));
    QCOMPARE(line(c)->status, 200);
    QCOMPARE(line(c)->detail, QStringLiteral("c · spät"));
    QCOMPARE(line(d)->status, 202);
    // A line ended once can be ended again (a later error).
    log.finishRequest(c, 502);
    QCOMPARE(line(c)->status, 502);
    QCOMPARE(line(d)->status, 202);

    // After a reload: lines from the file and new ones.
    log.saveLog(true);
    RequestLog loaded(f.clock);
    // The reload brings back c and d; neither had status 0 when saved, so neither is marked
    // interrupted.
    QCOMPARE(loaded.log().size(), 2);
    const QUuid e = loaded.logRequest(QStringLiteral("App"), QStringLiteral("k"), QStringLiteral("e"), 0);
    loaded.finishRequest(e, 203);
    // Lines loaded from the file can still be ended by their id, and the new line e is appended
    // after them.
    loaded.finishRequest(d, 504);
    QCOMPARE(loaded.log().at(1).status, 504);
    QCOMPARE(loaded.log().at(2).id, e);
    QCOMPARE(loaded.log().at(2).status, 203);
}

void TestRequestLog::titles_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("expected");
    const QString none = QStringLiteral("<none>");
    QTest::newRow("label") << 200 << "Mail" << "Zweck" << "Sys" << "Mail";
    QTest::newRow("empty label") << 200 << "" << "Zweck" << "Sys" << "";
    QTest::newRow("purpose") << 200 << none << "Zweck" << "Sys" << "Zweck";
    QTest::newRow("system line") << 200 << none << none << "\n\n  Du bist ein Helfer.  \nmehr" << "Du bist ein Helfer.";
    // A title holds up to 70 characters; a longer one is cut to 69 followed by "…".
    QTest::newRow("long system") << 200 << none << none << QString(71, u'x') << QString(69, u'x') + QStringLiteral("…");
    QTest::newRow("70 chars") << 200 << none << none << QString(70, u'x') << QString(70, u'x');
    const QString face = QStringLiteral("😀");  // two UTF-16 units, one character
    QString faces70, faces71;
    for (int i = 0; i < 70; ++i)
        faces70 += face;
    faces71 = faces70 + face;
    QString faces69 = faces70;
    // chop(2) removes one emoji, since each emoji is two UTF-16 units, which leaves 69 emoji.
    faces69.chop(2);
    QTest::newRow("70 emoji") << 200 << none << none << faces70 << faces70;
    QTest::newRow("71 emoji") << 200 << none << none << faces71 << faces69 + QStringLiteral("…");
    // left(80) takes 80 UTF-16 units, that is 40 emoji, which is well under the 70-character
    // limit.
    QTest::newRow("40 emoji") << 200 << none << none << faces70.left(80) << faces70.left(80);
    QTest::newRow("blank system") << 200 << none << none << "  \n " << "Text generieren";
    // Only the first line that is not empty counts, even when it holds only blanks.
    QTest::newRow("first line only blanks") << 200 << none << none << "\n \t \nmehr" << "Text generieren";
    // U+2028 ends the first line just as a newline does, and the leading tab and the trailing
    // blank are trimmed.
    QTest::newRow("line separator") << 200 << none << none << "\tHallo \u2028Welt" << "Hallo";
    // A 401 line is titled as a refusal, ignoring its label.
    QTest::newRow("refusal") << 401 << "Mail" << none << none << "Abgewiesen";
}

void TestRequestLog::titles()
{
    QFETCH(int, status);
    QFETCH(QString, label);
    QFETCH(QString, purpose);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    const QString none = QStringLiteral("<none>");
    LogEntry e;
    e.status = status;
    e.kind = QStringLiteral("Text generieren");
    if (label != none)
        e.label = label;
    if (purpose != none)
        e.purpose = purpose;
    if (system != none)
        e.system = system;
    QCOMPARE(e.title(), expected);
}

void TestRequestLog::manyChangesMakeOneWrite()
{
    StoreFixture f;
    // Ten changes come 0.5 s apart, from t to t+4.5, and the loop leaves the clock at t+5.
    for (int i = 0; i < 10; ++i) {
        f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QString::number(i), 200);
        f.clock->advance(0.5);
    }
    f.clock->advance(4.9);  // 9.9 s after the first change
    f.log().waitForLogWrites();
    // At 9.9 s after the first change nothing has been written yet; at exactly 10 s one write
    // holds all ten lines. So the window counts from the first change, not from the last one.
    QCOMPARE(f.log().logWriteCount(), 0);
    QVERIFY(!QFile::exists(RequestLog::logFilePath()));
    f.clock->advance(0.1);
    f.log().waitForLogWrites();
    QCOMPARE(f.log().logWriteCount(), 1);
    QCOMPARE(JsonForms::parse(readFile(RequestLog::logFilePath()))->size(), size_t(10));
    QVERIFY(!f.log().isLogSavePending());
    // Without new changes, more time brings no further writes.
    f.clock->advance(60);
    f.log().waitForLogWrites();
    QCOMPARE(f.log().logWriteCount(), 1);

    // The next change opens a new window.
    f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QStringLiteral("x"), 200);
    QVERIFY(f.log().isLogSavePending());
    f.clock->advance(10);
    f.log().waitForLogWrites();
    QCOMPARE(f.log().logWriteCount(), 2);
}

void TestRequestLog::laterSaveIsNeverOvertakenByAnOlderOne()
{
    StoreFixture f;
    // Twenty rounds add 1000 lines, each round followed by a save; the "quit" line then makes
    // 1001, which the cap trims back to 1000.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 50; ++i)
            f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QString::number(i), 200);
        f.log().saveLog(false);
    }
    f.log().logRequest(QStringLiteral("App"), QStringLiteral("k"), QStringLiteral("quit"), 200);
    f.log().saveLog(true);  // the save at quit
    f.log().waitForLogWrites();
    const auto doc = JsonForms::parse(readFile(RequestLog::logFilePath()));
    QCOMPARE(doc->size(), size_t(1000));
    // The file must end with the quit line, so none of the twenty earlier saves may land after the
    // last one.
    QCOMPARE(doc->back()["detail"].get<std::string>(), std::string("quit"));
}

void TestRequestLog::loggedTextsAreCapped()
{
    // Twenty refusals with a 4 MiB path and a huge User-Agent, and requests
    // with an 8 MiB model: the log keeps short texts.
    StoreFixture f;
    const QString hugePath = QStringLiteral("/") + QString(4 * 1024 * 1024, QLatin1Char('p'));
    const QString hugeModel(8 * 1024 * 1024, QLatin1Char('m'));
    for (int i = 0; i < 20; ++i)
        f.log().logRejection(QStringLiteral("10.0.0.") + QString::number(i), QStringLiteral("Falscher Schluessel"),
                              QStringLiteral("GET ") + hugePath, QString(1024 * 1024, QLatin1Char('u')));
    LogMeta meta;
    meta.requestID = QString(100000, QLatin1Char('r'));
    meta.purpose = QString(100000, QLatin1Char('z'));
    meta.label = QString(100000, QLatin1Char('l'));
    meta.userAgent = QString(100000, QLatin1Char('u'));
    for (int i = 0; i < 20; ++i) {
        LogEntry filled;
        filled.client = QStringLiteral("App");
        filled.kind = QStringLiteral("Text generieren");
        filled.detail = hugeModel + QStringLiteral(" · ") + hugeModel;
        filled.requestID = meta.requestID;
        filled.purpose = meta.purpose;
        filled.label = meta.label;
        filled.userAgent = meta.userAgent;
        filled.occasion = hugeModel;
        filled.model = hugeModel;
        const QUuid id = f.log().beginRequest(filled);
        f.log().finishRequest(id, 200, hugeModel);
    }
    const LogEntry &refusal = f.log().log().first();
    // The path is cut to LogCaps::path characters plus " …", and the reason stays in front of it.
    QCOMPARE(refusal.detail.size(), QStringLiteral("Falscher Schluessel · ").size() + LogCaps::path + 2);
    QVERIFY(refusal.detail.endsWith(QStringLiteral(" …")));
    // A refusal's User-Agent uses the LogCaps::userAgent limit, while request lines below use
    // LogCaps::userAgentText.
    QCOMPARE(refusal.userAgent->size(), LogCaps::userAgent + 2);
    const LogEntry &line = f.log().log().last();
    QVERIFY(line.detail.size() <= LogCaps::detail + 256 + 2);
    QCOMPARE(line.model->size(), LogCaps::model + 2);
    // The occasion is cut to the same limit as the model.
    QCOMPARE(line.occasion->size(), LogCaps::model + 2);
    QCOMPARE(line.purpose->size(), LogCaps::purposeText + 2);
    QCOMPARE(line.label->size(), LogCaps::label + 2);
    QCOMPARE(line.requestID->size(), LogCaps::requestID + 2);
    QCOMPARE(line.userAgent->size(), LogCaps::userAgentText + 2);
    // What the request headers keep stays whole, counted in characters: a
    // label of 200 flags (four UTF-16 units each), a request id of 100.
    LogMeta full;
    QString flags;
    for (int i = 0; i < 200; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    full.label = flags;
    full.requestID = QString(100, QLatin1Char('r'));
    full.purpose = QString(80, QChar(0x00e4));
    const QUuid kept = f.log().logRequest(QStringLiteral("App"), QStringLiteral("Text generieren"), QString(), 0, full);
    const LogEntry *keptLine = nullptr;
    for (const LogEntry &entry : f.log().log())
        if (entry.id == kept)
            keptLine = &entry;
    QVERIFY(keptLine);
    QCOMPARE(keptLine->label, std::optional<QString>(flags));
    QCOMPARE(keptLine->requestID, full.requestID);
    QCOMPARE(keptLine->purpose, full.purpose);
    // Refusals of the same caller still merge on the cut text.
    f.log().logRejection(QStringLiteral("10.0.0.19"), QStringLiteral("Falscher Schluessel"), QStringLiteral("GET ") + hugePath,
                          std::nullopt);
    QCOMPARE(f.log().log()[19].count, std::optional<qint64>(2));
    f.log().saveLog(true);
    // Although the inputs ran to many MiB, the saved file stays under 1 MiB.
    QVERIFY(QFileInfo(RequestLog::logFilePath()).size() < 1024 * 1024);
}

TESSRO_TEST_GUILESS_MAIN(TestRequestLog)
} // namespace tst_requestlog
#include "tst_requestlog.moc"
