// The Text page's tester: its history file, the order files, sending and
// streaming against a scripted engine with the job store's text slots and
// request log, follow-ups and new versions, attachments, and text orders.
#include "FakeEngineServer.h"
#include "core/platform/InstanceMark.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "TestEnv.h"
#include "WaitForIdle.h"

#include "core/api/text/TextTester.h"
#include "core/platform/JsonForms.h"
#include "core/platform/LocaleTexts.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"
#include "core/service/JobStoreClock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <sys/stat.h>
#include "TestPrograms.h"
#include "RoleJson.h"

namespace tst_TextTester {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;
using State = TextRequest::State;

namespace {

// Gives the marker bytes <missing> when the file cannot be opened, so a comparison against
// expected content fails with a visible value instead of quietly matching an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Parent folders are created first, so a path deep inside a version folder can be written
// directly. A failed open marks the test failed but returns only from this helper, and the caller
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds a finished text-generate record received at noon UTC on a fixed day, so date texts, order
// sorting and folder names stay stable from run to run. Family and version stay absent unless
// given, and absent version counts as 1 elsewhere.
TextRequest record(const QString &prompt, std::optional<QUuid> family = std::nullopt, std::optional<qint64> version = std::nullopt)
{
    TextRequest r;
    r.prompt = prompt;
    r.role = QStringLiteral("text-generate");
    r.receivedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    r.family = family;
    r.version = version;
    r.state = State::finished;
    return r;
}

// Flattens a messages array into role:content pairs joined by " | ". Content that is not a string,
// such as an array of text and attachment parts, shows as [parts]. Example: a system message S and
// a user message eins give "system:S | user:eins".
QString messageTexts(const json &messages)
{
    QStringList parts;
    for (const json &m : messages) {
        const std::string content = m["content"].is_string() ? m["content"].get<std::string>() : std::string("[parts]");
        parts << QString::fromStdString(m["role"].get<std::string>() + ":" + content);
    }
    return parts.join(QStringLiteral(" | "));
}

// Takes a text slot at priority 50 and holds it in the lease that is returned.
std::unique_ptr<TextSlotLease> holdSlot(TextSlots *textSlots)
{
    // The flag is shared with the coroutine through shared_ptr, so the coroutine writes to storage
    // that stays valid whatever the lifetime of this function's frame.
    auto granted = std::make_shared<bool>(false);
    [[maybe_unused]] auto task = [](TextSlots *textSlots, std::shared_ptr<bool> granted) -> QCoro::Task<void> {
        *granted = co_await textSlots->acquireTextSlot(50, std::nullopt, std::nullopt, std::nullopt) == TextSlot::granted;
    }(textSlots, granted);
    // Spinning the event loop here is what lets the acquire complete. A slot that is not granted
    // within two seconds gives null, which callers check with QVERIFY.
    if (!QTest::qWaitFor([&] { return *granted; }, 2000))
        return nullptr;
    // The lease uses the same priority 50 as the acquire above; the tests free the slot by
    // resetting the returned pointer.
    return std::make_unique<TextSlotLease>(textSlots, 50, std::nullopt);
}

// Wraps content as one streamed chunk in the delta form. The content is pasted in unescaped, so it
// must hold no quote or backslash. Example: sse("Hal") gives
// {"choices":[{"delta":{"content":"Hal"}}]}.
QByteArray sse(const char *content) { return QByteArray(R"({"choices":[{"delta":{"content":")") + content + R"("}}]})"; }

} // namespace

// Each test slot runs against a fresh environment, scripted engine and job store made by init and
// dropped by cleanup, so no state is carried from one test to the next apart from what a test
// writes itself.
class TestTextTester : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // History file
    void recordJson();
    void unreadableHistoryIsSetAside_data();
    void unreadableHistoryIsSetAside();
    void loadAndSave();

    // Streaming lines
    void parseStreamDelta_data();
    void parseStreamDelta();

    // Sending
    void sendStreamsAndLogs();
    void sendBodyAndOverride();
    void engineErrors_data();
    void engineErrors();
    void plainJsonAnswer();
    void unreachableEngine_data();
    void unreachableEngine();
    void invalidEngineAddress();
    void refusedPreparation();
    void requestAfterTheStoreWentSendsNothing();
    void cancelKeepsPartialAnswer();
    void priorityBeforeLowerWaiters();
    void testerGoneWhileRunning();

    // Order files
    void orderNumbersAndFolders();
    void promptAndAnswerFiles();
    void attachmentFiles();
    void removalOnDisk();
    void unusableOrderFolder();
    void filesOnAFullDiskFailTheOrder_data();
    void filesOnAFullDiskFailTheOrder();

    // Versions
    void followUpAndNewVersionMessages();
    void contextCycleEnds();
    void attachmentsReadBackAfterRestart();
    void deleteRefusedWhileRunning();

    // Attachments
    void mimeTypes_data();
    void mimeTypes();
    void restoredNames();
    void refusedFiles();

    // Orders
    void ordersAndRows();
    void requestSummaries();

private:
    // A tester on the scripted engine, history loaded from the test's data folder.
    std::unique_ptr<TextTester> makeTester(int timeoutMs = 900000);
    // Sends a new order with the prompt and waits until it has ended.
    QUuid submitAndWait(TextTester &tester, const QString &prompt);

    // Built in init and reset in cleanup; some tests reset m_store in the middle to make the store
    // go away under a running or waiting tester.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_engine;
    std::unique_ptr<StorePieces> m_pieces;
    std::unique_ptr<JobStore> m_store;
};

// Seeds four engines and six roles, then builds the store. With both text concurrency settings at
// 1 there is a single text slot, which the waiting, priority and slot-count checks all rely on.
void TestTextTester::init()
{
    m_env = std::make_unique<TestEnv>();
    m_engine = std::make_unique<FakeEngineServer>();
    // The server must be listening before its base URL is read, since two of the engines below
    // point at it.
    QVERIFY(m_engine->listen());
    const std::string base = m_engine->baseUrl().toStdString();
    // lm and zwei reach the scripted server; kaputt has an address that cannot be parsed, and weg
    // points at a port taken from freePort, so nothing is expected to answer there.
    const json engines = json::array({
        {{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", base}},
        {{"id", "zwei"}, {"name", "Zwei"}, {"kind", "ollama"}, {"baseURL", base}},
        {{"id", "kaputt"}, {"name", "Kaputt"}, {"kind", "ollama"}, {"baseURL", "ftp://[nicht"}},
        {{"id", "weg"}, {"name", "Weg"}, {"kind", "ollama"}, {"baseURL", "http://127.0.0.1:" + std::to_string(freePort())}},
    });
    // The roles cover the default text role, one whose name needs cleaning for a folder (it
    // becomes text-generate-a-u), one role for each unusable engine, an image role that text
    // sending refuses, and a vision role.
    const json roles = json::array({
        storedRole("text-generate", "text", "m-default", "lm"),
        storedRole("Text-Generate ä/Ü", "text", "m-umlaut", "lm"),
        storedRole("kaputt", "text", "m-k", "kaputt"),
        storedRole("weg", "text", "m-w", "weg"),
        storedRole("bild", "image", "flux-1", "lm"),
        storedRole("image-recognize", "vision", "m-auge", "lm"),
    });
    m_env->seedSettings({{"engines", TestEnv::jsonListValue(engines)},
                         {"roles", TestEnv::jsonListValue(roles)},
                         {"roles.migrated.2", true},
                         {"roles.migrated.3", true},
                         {"text.concurrency", 1},
                         {"text.concurrencyWhileBusy", 1}});
    m_pieces = std::make_unique<StorePieces>();
    // The store is made from the pieces' options with quietStore(), the same way
    // testerGoneWhileRunning rebuilds it after resetting it.
    m_store = std::make_unique<JobStore>(m_pieces->storeOptions(quietStore()));
}

void TestTextTester::cleanup()
{
    // Reverse order of creation: the store goes before the pieces it was built from, and the
    // scripted engine before the environment that holds the data folder.
    m_store.reset();
    m_pieces.reset();
    m_engine.reset();
    m_env.reset();
}

// The default inactivity timeout is 900000 ms, fifteen minutes; loadAndSave passes 0 to show that
// numbering does not depend on it.
std::unique_ptr<TextTester> TestTextTester::makeTester(int timeoutMs)
{
    TextTester::Options options;
    options.inactivityTimeoutMs = timeoutMs;
    // Every call makes a new tester that loads the history file again, which is how the tests
    // emulate a restart of the application.
    return std::make_unique<TextTester>(m_store.get(), m_pieces->service(), options);
}

// Returns a null id both when submit refuses and when the tester still runs after ten seconds, so
// callers tell success by checking isNull.
QUuid TestTextTester::submitAndWait(TextTester &tester, const QString &prompt)
{
    // submit takes its prompt from the tester's prompt field, so the field is set first.
    tester.setPrompt(prompt);
    const auto id = tester.submit();
    if (!id)
        return {};
    if (!QTest::qWaitFor([&] { return !tester.isRunning(); }, 10000))
        return {};
    return *id;
}

// ---- History file ----

void TestTextTester::recordJson()
{
    // All optionals absent: they load absent, and stay left out when written again.
    const json minimal = json::parse(R"({"id":"6B29FC40-CA47-1067-B31D-00DD010662DA","number":3,"receivedAt":0,
        "prompt":"p","system":"","role":"text-generate","thinking":false,"attachments":[],"answer":"","reasoning":"",
        "state":"finished"})");
    // A receivedAt of 0 loads as the reference moment, midnight UTC on the first of January 2001.
    const auto r = TextRequest::fromJson(minimal);
    QVERIFY(r);
    QCOMPARE(r->receivedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    QVERIFY(!r->model && !r->speed && !r->error && !r->duration && !r->family && !r->basedOn && !r->context);
    QVERIFY(!r->version && !r->regenerated && !r->orderNumber && !r->orderFolder && !r->engine);
    // versionNumber falls back to 1 when version is absent.
    QCOMPARE(r->versionNumber(), 1);
    // Equal JSON shows that absent optionals are left out on writing, not written as null.
    QVERIFY(r->toJson() == minimal);

    // A full record survives a round trip; ids are upper case, dates seconds since 2001.
    TextRequest full = record(QStringLiteral("x"), QUuid::createUuid(), 4);
    // The 500 ms checks that fractions of a second survive: they appear as the .5 in 799556521.5
    // below.
    full.receivedAt = QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1, 500), Qt::UTC);
    full.speed = TextGateway::TextSpeed{12, 34, 0.5, 2.0};
    full.error = QStringLiteral("e");
    full.duration = 1.25;
    full.basedOn = QUuid::createUuid();
    full.context = QUuid::createUuid();
    full.regenerated = true;
    full.orderNumber = 7;
    full.orderFolder = QStringLiteral("2026-05-04 Auftrag 0007");
    full.engine = QStringLiteral("lm");
    full.model = QStringLiteral("m");
    full.attachments = {QStringLiteral("a.png")};
    const json written = full.toJson();
    // Written without braces and upper-cased, whereas QUuid's own string form is lower case.
    QCOMPARE(QString::fromStdString(written["id"].get<std::string>()), full.id.toString(QUuid::WithoutBraces).toUpper());
    QCOMPARE(written["receivedAt"].get<double>(), 799556521.5);
    // Comparing the whole record needs every field, optionals included, to come back equal.
    QCOMPARE(*TextRequest::fromJson(written), full);

    // A null optional counts as absent; a wrong type or an unknown state is refused.
    json withNull = minimal;
    withNull["model"] = nullptr;
    // A key set to null reads back as absent rather than refusing the record.
    QVERIFY(!TextRequest::fromJson(withNull)->model);
    // Each bad key is merged into an otherwise valid record, so a refusal comes from that key
    // alone: a number for a string, an unknown state, a string for a boolean and a string for a
    // number.
    for (const char *bad : {R"({"answer":5})", R"({"state":"paused"})", R"({"thinking":"ja"})", R"({"version":"2"})"}) {
        json broken = minimal;
        broken.update(json::parse(bad));
        QVERIFY2(!TextRequest::fromJson(broken), bad);
    }
    json missing = minimal;
    missing.erase("answer");
    // A required key that is missing refuses the record, unlike an optional one.
    QVERIFY(!TextRequest::fromJson(missing));
}

void TestTextTester::unreadableHistoryIsSetAside_data()
{
    // Four ways the history file can fail to load: text that is not JSON, a record missing a
    // required key, an unknown state, and JSON whose top level is not an array.
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("no JSON") << QByteArray("{kaputt");
    QTest::newRow("missing answer") << QByteArray(R"([{"id":"6B29FC40-CA47-1067-B31D-00DD010662DA","number":1,
        "receivedAt":0,"prompt":"p","system":"","role":"r","thinking":false,"attachments":[],"reasoning":"","state":"finished"}])");
    QTest::newRow("unknown state") << QByteArray(R"([{"id":"6B29FC40-CA47-1067-B31D-00DD010662DA","number":1,
        "receivedAt":0,"prompt":"p","system":"","role":"r","thinking":false,"attachments":[],"answer":"","reasoning":"",
        "state":"paused"}])");
    QTest::newRow("no array") << QByteArray(R"({"a":1})");
}

void TestTextTester::unreadableHistoryIsSetAside()
{
    QFETCH(QByteArray, content);
    writeFile(TextTester::historyPath(), content);
    auto tester = makeTester();
    // An unreadable file gives an empty history instead of stopping the tester.
    QVERIFY(tester->history().isEmpty());
    // The bad file is moved away, not left under the history name.
    QVERIFY(!QFile::exists(TextTester::historyPath()));
    const QStringList aside = QDir(m_env->dataFolder()).entryList({QStringLiteral("text-history.json.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    // The suffix is eight digits, a dash and six digits; exactly one such file exists after one
    // failed load.
    QVERIFY(QRegularExpression(QStringLiteral("^text-history\\.json\\.unreadable-\\d{8}-\\d{6}$")).match(aside[0]).hasMatch());
    // The moved file keeps the original bytes unchanged.
    QCOMPARE(readAll(m_env->dataFolder() + u'/' + aside[0]), content);
}

void TestTextTester::loadAndSave()
{
    // Three records, the last one running: it loads as failed and is selected.
    json list = json::array();
    QList<TextRequest> records{record(QStringLiteral("a")), record(QStringLiteral("b")), record(QStringLiteral("c"))};
    // Numbers 3, 7 and 5 are out of order on purpose: the next number is one past the highest, 7
    // gives 8, not one past the last record's 5.
    records[0].number = 3;
    records[1].number = 7;
    records[2].number = 5;
    // A record still running when the file was written, as after a crash.
    records[2].state = State::running;
    for (const TextRequest &r : records)
        list.push_back(r.toJson());
    writeFile(TextTester::historyPath(), QByteArray::fromStdString(list.dump()));
    auto tester = makeTester();
    QCOMPARE(tester->history().size(), 3);
    // A running record cannot be running after a load, so it comes back as failed.
    QCOMPARE(tester->history()[2].state, State::failed);
    // The selection after loading is the last record of the file.
    QCOMPARE(tester->selection(), QSet<QUuid>{records[2].id});
    QCOMPARE(tester->nextNumber(), 8);
    // A second tester with timeout 0 numbers the same way from the same file.
    QCOMPARE(makeTester(0)->nextNumber(), 8);

    // Completing a record that streaming left running fails it; a cancelled one stays.
    QVERIFY(tester->saveHistory());
    // Saving writes all three records back.
    const json saved = json::parse(readAll(TextTester::historyPath()).toStdString());
    QCOMPARE(saved.size(), size_t(3));
    QCOMPARE(saved.dump().find('\n'), std::string::npos);  // compact

    // An empty history numbers from 1.
    QFile::remove(TextTester::historyPath());
    // With no file the numbering starts at 1.
    QCOMPARE(makeTester()->nextNumber(), 1);
}

// ---- Streaming lines ----

void TestTextTester::parseStreamDelta_data()
{
    // Each row is one line of an event stream. "-" stands for an absent part, so an empty string
    // can be told apart from none, as the row "empty content counts" shows.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("content");    // "-" for none
    QTest::addColumn<QString>("reasoning");  // "-" for none
    QTest::newRow("content") << QByteArray(R"(data: {"choices":[{"delta":{"content":"Hal"}}]})") << "Hal" << "-";
    // The blank after "data:" is optional.
    QTest::newRow("no blank") << QByteArray(R"(data:{"choices":[{"delta":{"content":"Hal"}}]})") << "Hal" << "-";
    // Tabs and blanks around the JSON are trimmed before parsing.
    QTest::newRow("tabs and blanks") << QByteArray("data: \t{\"choices\":[{\"delta\":{\"content\":\"x\"}}]} \t") << "x" << "-";
    QTest::newRow("empty content counts") << QByteArray(R"(data: {"choices":[{"delta":{"content":""}}]})") << "" << "-";
    // The end marker carries neither content nor reasoning.
    QTest::newRow("done") << QByteArray("data: [DONE]") << "-" << "-";
    // A line starting with a colon is a comment in the event stream format and yields nothing.
    QTest::newRow("comment") << QByteArray(": keep-alive") << "-" << "-";
    QTest::newRow("no choices") << QByteArray(R"(data: {"choices":[]})") << "-" << "-";
    // JSON that does not parse yields nothing rather than an error.
    QTest::newRow("no JSON") << QByteArray("data: {kaputt") << "-" << "-";
    // Only lines with the data field are read; the same JSON after event: yields nothing.
    QTest::newRow("no data line") << QByteArray(R"(event: {"choices":[{"delta":{"content":"x"}}]})") << "-" << "-";
    QTest::newRow("delta no object") << QByteArray(R"(data: {"choices":[{"delta":"x"}]})") << "-" << "-";
    // Only the first choice is read: its delta is empty, so the second choice's content is
    // ignored.
    QTest::newRow("second choice ignored")
        << QByteArray(R"(data: {"choices":[{"delta":{}},{"delta":{"content":"y"}}]})") << "-" << "-";
    // When both keys are present, reasoning_content wins over reasoning.
    QTest::newRow("reasoning_content first")
        << QByteArray(R"(data: {"choices":[{"delta":{"reasoning_content":"x","reasoning":"y"}}]})") << "-" << "x";
    QTest::newRow("reasoning") << QByteArray(R"(data: {"choices":[{"delta":{"reasoning":"y"}}]})") << "-" << "y";
    // A reasoning_content key present but null still takes precedence and gives no reasoning, so
    // reasoning is not consulted.
    QTest::newRow("null reasoning_content hides reasoning")
        << QByteArray(R"(data: {"choices":[{"delta":{"reasoning_content":null,"reasoning":"y"}}]})") << "-" << "-";
}

void TestTextTester::parseStreamDelta()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, content);
    QFETCH(QString, reasoning);
    // parseStreamDelta is static and parses one line in isolation, with no tester needed.
    const TextTester::Delta delta = TextTester::parseStreamDelta(line);
    QCOMPARE(delta.content.value_or(QStringLiteral("-")), content);
    QCOMPARE(delta.reasoning.value_or(QStringLiteral("-")), reasoning);
}

// ---- Sending ----

void TestTextTester::sendStreamsAndLogs()
{
    // The stream sends a reasoning chunk, two content chunks each with a pause given, a usage
    // chunk with empty choices, and the end marker.
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        Answer::eventStream({{R"({"choices":[{"delta":{"reasoning_content":"hm"}}]})"},
                                             {sse("Hal"), 20},
                                             {sse("lo"), 20},
                                             {R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2}})"},
                                             {"[DONE]"}}));
    // Collects each distinct status in the order it appears, skipping a value equal to the last
    // one kept, so repeated liveChanged signals add nothing.
    QStringList statuses;
    auto tester = makeTester();
    connect(tester.get(), &TextTester::liveChanged, tester.get(), [&] {
        const QString s = tester->status().value_or(QString());
        if (statuses.isEmpty() || statuses.last() != s)
            statuses << s;
    });
    tester->setPrompt(QStringLiteral("Sag Hallo"));
    const auto id = tester->submit();
    QVERIFY(id);
    // submit returns with the request already running and the prompt field cleared.
    QVERIFY(tester->isRunning());
    QVERIFY(tester->prompt().isEmpty());
    QCOMPARE(tester->currentID(), id);
    // The first status is the wait for a free slot, even though no slot is held at this point.
    QCOMPARE(statuses.first(), QStringLiteral("wartet auf einen freien Platz …"));
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 10000);

    const TextRequest r = *tester->request(*id);
    QCOMPARE(r.state, State::finished);
    // The two content chunks are joined: "Hal" and "lo" give "Hallo".
    QCOMPARE(r.answer, QStringLiteral("Hallo"));
    QCOMPARE(r.reasoning, QStringLiteral("hm"));
    // Model and engine come from the text-generate role's settings.
    QCOMPARE(r.model, QStringLiteral("m-default"));
    QCOMPARE(r.engine, QStringLiteral("lm"));
    // Token counts come from the usage chunk that has no choices.
    QCOMPARE(r.speed->promptTokens, 5);
    QCOMPARE(r.speed->completionTokens, 2);
    QVERIFY(r.duration && *r.duration >= 0);
    // No current id once the request has ended.
    QVERIFY(!tester->currentID());
    QVERIFY(statuses.contains(QStringLiteral("LM · m-default antwortet …")));
    // The final status starts with the model name.
    QVERIFY(tester->status()->startsWith(QStringLiteral("m-default")));
    // The slot is handed back once the request ends.
    QCOMPARE(m_pieces->textSlots.textActive(), 0);

    // One log line under "Tessro", finished with 200.
    QCOMPARE(m_pieces->log.log().size(), 1);
    const LogEntry &entry = m_pieces->log.log().first();
    QCOMPARE(entry.client, QStringLiteral("Tessro"));
    QCOMPARE(entry.kind, QStringLiteral("Text generieren"));
    // The detail starts with the role, then the engine's display name and the model.
    QVERIFY2(entry.detail.startsWith(QStringLiteral("text-generate · LM: m-default")), qPrintable(entry.detail));
    QCOMPARE(entry.status, 200);

    // The history file holds the finished record.
    const json saved = json::parse(readAll(TextTester::historyPath()).toStdString());
    QCOMPARE(saved.size(), size_t(1));
    QCOMPARE(saved[0]["answer"].get<std::string>(), std::string("Hallo"));
}

void TestTextTester::sendBodyAndOverride()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("ok")}}));
    auto tester = makeTester();
    // Without thinking: "reasoning_effort": "none"; the occasion decides the model.
    tester->setSystem(QStringLiteral("Sei kurz."));
    // The first request uses the defaults: no thinking, no engine or model chosen.
    const QUuid one = submitAndWait(*tester, QStringLiteral("eins"));
    QVERIFY(!one.isNull());
    // The request's id behind this Tessro's mark: a way that leads back here is known by it.
    QCOMPARE(m_engine->requests().last().header("x-tessro-request-id"),
             InstanceMark::markedRequestID(one.toString(QUuid::WithoutBraces)));
    // The body must ask for streaming with usage included, which is what produces the usage chunk
    // read in sendStreamsAndLogs.
    json body = m_engine->requests().last().json();
    QCOMPARE(body["model"].get<std::string>(), std::string("m-default"));
    QCOMPARE(body["stream"].get<bool>(), true);
    QCOMPARE(body["stream_options"]["include_usage"].get<bool>(), true);
    // Exact order on a first request: the system message, then the user prompt, with nothing else.
    QCOMPARE(QString::fromStdString(body["messages"].dump()),
             QStringLiteral(R"([{"role":"system","content":"Sei kurz."},{"role":"user","content":"eins"}])"));

    // With thinking, and engine and model both chosen: that engine and model.
    tester->setThinking(true);
    tester->setEngineChoice(QStringLiteral("zwei"));
    tester->setModelChoice(QStringLiteral("m-zwei"));
    const QUuid two = submitAndWait(*tester, QStringLiteral("zwei"));
    body = m_engine->requests().last().json();
    QCOMPARE(body["model"].get<std::string>(), std::string("m-zwei"));
    // Only checks that reasoning_effort is not "none"; whether the key is present at all is left
    // open.
    QVERIFY(!body["reasoning_effort"].is_string() || body["reasoning_effort"] != "none");
    // The chosen engine is stored on the record.
    QCOMPARE(tester->request(two)->engine, QStringLiteral("zwei"));

    // Only one of the two, or an unknown engine: the occasion decides.
    for (const auto &[engine, model] : QList<std::pair<std::optional<QString>, std::optional<QString>>>{
             {QStringLiteral("zwei"), std::nullopt}, {std::nullopt, QStringLiteral("m-x")}, {QStringLiteral("gibtsnicht"), QStringLiteral("m-x")}}) {
        tester->setEngineChoice(engine);
        tester->setModelChoice(model);
        const QUuid id = submitAndWait(*tester, QStringLiteral("drei"));
        QCOMPARE(tester->request(id)->engine, QStringLiteral("lm"));
        QCOMPARE(tester->request(id)->model, QStringLiteral("m-default"));
    }
}

void TestTextTester::engineErrors_data()
{
    // Each row is an engine status and body, and the error text the tester shows for it.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // Line breaks are dropped, not replaced by blanks: "nicht\nda" becomes "nichtda".
    QTest::newRow("404 two lines") << 404 << QByteArray("nicht\nda") << QStringLiteral("Engine (404): nichtda");
    // A longer message shows its first 300 characters at most, and says that it goes on.
    QTest::newRow("cut at 300") << 500 << QByteArray(1000, 'x') << (QStringLiteral("Engine (500): ") + QString(299, u'x') + u'…');
    // Nine whole sentences of 31 characters make 279; adding "Bitte später erneut" (19) gives 298,
    // the last word end that fits before the ellipsis.
    const QByteArray words = QByteArray("Bitte später erneut versuchen. ").repeated(40);
    QTest::newRow("cut after a word") << 500 << words
                                      << (QStringLiteral("Engine (500): ") + QString::fromUtf8(words).left(298) + u'…');
    // Exactly 300 characters fit, so no ellipsis is added.
    QTest::newRow("300 whole") << 500 << QByteArray(300, 'x') << (QStringLiteral("Engine (500): ") + QString(300, u'x'));
    // A huge error body is read only as far as needed.
    QTest::newRow("large body") << 503 << QByteArray(4 * 1024 * 1024, 'y') << (QStringLiteral("Engine (503): ") + QString(299, u'y') + u'…');
}

void TestTextTester::engineErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::text(status, body));
    auto tester = makeTester();
    const QUuid id = submitAndWait(*tester, QStringLiteral("x"));
    QVERIFY(!id.isNull());
    const TextRequest r = *tester->request(id);
    QCOMPARE(r.state, State::failed);
    QCOMPARE(r.error, error);
    // The tester's own error field shows the same text as the record.
    QCOMPARE(tester->error(), error);
    // The status line is cleared on failure.
    QVERIFY(!tester->status());
    // The log records 502 for the failed request, not the engine's own status.
    QCOMPARE(m_pieces->log.log().first().status, 502);
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
}

void TestTextTester::plainJsonAnswer()
{
    // A plain JSON answer instead of a stream: content and reasoning are read from message rather
    // than delta.
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        Answer::json({{"choices", {{{"message", {{"content", "Ganz"}, {"reasoning_content", "erst"}}}}}},
                                      {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 1}}}}));
    auto tester = makeTester();
    const QUuid id = submitAndWait(*tester, QStringLiteral("x"));
    const TextRequest r = *tester->request(id);
    QCOMPARE(r.state, State::finished);
    QCOMPARE(r.answer, QStringLiteral("Ganz"));
    QCOMPARE(r.reasoning, QStringLiteral("erst"));
    QCOMPARE(r.speed->completionTokens, 1);
    QCOMPARE(m_pieces->log.log().first().status, 200);
}

// An Ollama of this computer that does not answer: as the API says it, no
// engine for text yet while its program is not here, else not reachable with
// the way to start it.
void TestTextTester::unreachableEngine_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");  // the error's start and end, "…" between them
    // The text ends with "…", so the part after it is empty and only the start of the error is
    // checked.
    QTest::newRow("not installed") << false << 503
                                   << "Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem "
                                      "Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit "
                                      "„Engine hinzufügen“ eintragen.…";
    // Start and end are checked; the middle part depends on the failed connection and varies.
    QTest::newRow("installed") << true << 502
                               << "Weg nicht erreichbar: … – auf der Seite „Engines“ mit „Starten“ starten oder im Terminal "
                                  "„ollama serve“ ausführen.";
}

void TestTextTester::unreachableEngine()
{
    QFETCH(bool, installed);
    QFETCH(int, status);
    QFETCH(QString, said);
    // An executable stub at the user's local bin path is enough for the engine's program to count
    // as installed.
    if (installed) {
        const QString program = QDir::homePath() + QStringLiteral("/.local/bin/ollama");
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // The owner's execute bit is set, as the stub is written without it.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    auto tester = makeTester();
    // The weg role points at the engine whose port nothing answers on.
    tester->setRole(QStringLiteral("weg"));
    const QUuid id = submitAndWait(*tester, QStringLiteral("x"));
    const TextRequest r = *tester->request(id);
    QCOMPARE(r.state, State::failed);
    QVERIFY(r.error);
    // said is split at "…": the error must start with the part before it and end with the part
    // after it.
    QVERIFY2(r.error->startsWith(said.section(u'…', 0, 0)) && r.error->endsWith(said.section(u'…', 1)), qPrintable(*r.error));
    // Not installed is logged with 503, installed but not answering with 502.
    QCOMPARE(m_pieces->log.log().first().status, status);
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
    QVERIFY(!tester->isRunning());
}

void TestTextTester::invalidEngineAddress()
{
    auto tester = makeTester();
    // The kaputt role points at the engine whose address cannot be parsed.
    tester->setRole(QStringLiteral("kaputt"));
    const QUuid id = submitAndWait(*tester, QStringLiteral("x"));
    const TextRequest r = *tester->request(id);
    QCOMPARE(r.state, State::failed);
    QCOMPARE(r.error, QStringLiteral("Die Adresse der Engine ist ungültig."));
    // Unlike the image role below, an unusable address still gets a log line, and it ends with
    // 502.
    QCOMPARE(m_pieces->log.log().first().status, 502);
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
}

void TestTextTester::refusedPreparation()
{
    // An image occasion is refused by the gateway: no log line, no slot.
    auto tester = makeTester();
    tester->setRole(QStringLiteral("bild"));
    const QUuid id = submitAndWait(*tester, QStringLiteral("x"));
    const TextRequest r = *tester->request(id);
    QCOMPARE(r.state, State::failed);
    QVERIFY2(r.error && r.error->contains(QStringLiteral("bild")), qPrintable(r.error.value_or(QString())));
    // The refusal happens before the log line and before a slot is asked for, so neither exists.
    QVERIFY(m_pieces->log.log().isEmpty());
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
    QVERIFY(m_engine->requests().isEmpty());
}

// A request sent once the store has gone (the application quits) ends at
// once as the service quitting, a follow-up too; nothing reaches the engine,
// the log or the slots.
void TestTextTester::requestAfterTheStoreWentSendsNothing()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("ok")}}));
    auto tester = makeTester();
    // The store goes after the tester was built, so the tester outlives it.
    m_store.reset();
    const QString gone = QStringLiteral("Der Dienst wird beendet.");
    const QUuid first = submitAndWait(*tester, QStringLiteral("eins"));
    QVERIFY(!first.isNull());
    QCOMPARE(tester->error(), gone);
    QCOMPARE(tester->request(first)->state, State::failed);
    QCOMPARE(tester->request(first)->error, gone);
    // followUp still returns an id: the follow-up is recorded and then fails with the same
    // message.
    const auto follow = tester->followUp(*tester->request(first), QStringLiteral("zwei"), {}, std::nullopt, std::nullopt,
                                         false, std::nullopt);
    QVERIFY(follow);
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 5000);
    QCOMPARE(tester->request(*follow)->error, gone);
    QVERIFY(m_engine->requests().isEmpty());
    QVERIFY(m_pieces->log.log().isEmpty());
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
}

void TestTextTester::cancelKeepsPartialAnswer()
{
    // The second chunk is held back long enough for the test to cancel after the first has
    // arrived.
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        Answer::eventStream({{sse("Teil")}, {sse("rest"), 5000}}));
    auto tester = makeTester();
    tester->setPrompt(QStringLiteral("x"));
    const QUuid id = *tester->submit();
    // Cancelling only after "Teil" is shown makes sure the partial answer exists to be kept.
    QTRY_COMPARE_WITH_TIMEOUT(tester->answer(), QStringLiteral("Teil"), 10000);
    tester->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 5000);
    const TextRequest r = *tester->request(id);
    // Cancelled, not failed, and without an error text.
    QCOMPARE(r.state, State::cancelled);
    QCOMPARE(r.answer, QStringLiteral("Teil"));
    QVERIFY(!r.error);
    QCOMPARE(tester->status(), QStringLiteral("abgebrochen"));
    // A cancelled request is logged with 499.
    QCOMPARE(m_pieces->log.log().first().status, 499);
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
    // The partial answer goes to Antwort.md with the model footer: the answer, a blank line, a
    // rule and the model line.
    QCOMPARE(readAll(*TextTester::versionFolder(r) + QStringLiteral("/Antwort.md")),
             QByteArray("Teil\n\n---\nModell: m-default"));
}

void TestTextTester::priorityBeforeLowerWaiters()
{
    Answer answer = Answer::eventStream({{sse("ok")}});
    answer.held = true;  // the engine answers when the test says
    m_engine->setAnswer("POST", "/v1/chat/completions", answer);
    // The one slot is taken; a client at priority 50 waits, then the tester asks.
    auto held = holdSlot(&m_pieces->textSlots);
    QVERIFY(held);
    // Set only when the waiting client is granted the slot, so it shows the moment the client got
    // it.
    auto lowDone = std::make_shared<bool>(false);
    auto lowWait = [](TextSlots *textSlots, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        const TextSlot slot = co_await textSlots->acquireTextSlot(50, std::nullopt, std::nullopt, std::nullopt);
        if (slot == TextSlot::granted)
            *done = true;
    }(&m_pieces->textSlots, lowDone);
    // The client queues first, before the tester exists.
    QTRY_COMPARE(m_pieces->textSlots.textWaiting(), 1);
    auto tester = makeTester();
    tester->setPrompt(QStringLiteral("x"));
    const QUuid id = *tester->submit();
    // Two waiters now: the client at priority 50 and the tester behind it in time.
    QTRY_COMPARE(m_pieces->textSlots.textWaiting(), 2);
    QCOMPARE(tester->status(), QStringLiteral("wartet auf einen freien Platz …"));
    // Nothing reaches the engine while the tester waits.
    QVERIFY(m_engine->requests().isEmpty());

    held.reset();  // the slot frees: the tester goes first, the client still waits
    // The tester's request reaches the engine, so it took the freed slot despite having queued
    // later than the client.
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->requests().size() == 1, 5000);
    // Letting pending events settle first means a wrongly granted client would show in lowDone
    // here.
    QVERIFY(waitForIdle());
    QVERIFY(!*lowDone);
    QCOMPARE(m_pieces->textSlots.textWaiting(), 1);
    // The held answer is released, the tester finishes and its slot passes to the client.
    m_engine->releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 5000);
    QCOMPARE(tester->request(id)->state, State::finished);
    QTRY_VERIFY(*lowDone);  // then the client gets the slot
}

void TestTextTester::testerGoneWhileRunning()
{
    // The window goes while a request streams: the slot goes back once, the log line ends with 499.
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("a")}, {sse("b"), 5000}}));
    auto tester = makeTester();
    tester->setPrompt(QStringLiteral("x"));
    QVERIFY(tester->submit());
    QTRY_COMPARE_WITH_TIMEOUT(tester->answer(), QStringLiteral("a"), 10000);
    // The one slot is in use while the answer streams.
    QCOMPARE(m_pieces->textSlots.textActive(), 1);
    tester.reset();
    // Destroying the tester hands the slot back at once, with no event loop turn needed.
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
    QCOMPARE(m_pieces->log.log().first().status, 499);
    QTRY_COMPARE(m_engine->closedByClient(), 1);  // the engine request ended too
    // Checked again after events settle, so a later second release would show here.
    QVERIFY(waitForIdle());
    QCOMPARE(m_pieces->textSlots.textActive(), 0);
    const json saved = json::parse(readAll(TextTester::historyPath()).toStdString());
    // The history file keeps the interrupted request as cancelled.
    QCOMPARE(saved[0]["state"].get<std::string>(), std::string("cancelled"));

    // The store goes while the tester waits for a slot: the request fails, nothing stays running.
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("ok")}}));
    auto again = makeTester();
    // Holding the slot keeps the second tester waiting.
    auto lease = holdSlot(&m_pieces->textSlots);
    QVERIFY(lease);
    again->setPrompt(QStringLiteral("y"));
    const QUuid id = *again->submit();
    QTRY_COMPARE(m_pieces->textSlots.textWaiting(), 1);
    // The slot frees and the store goes with no event processed in between, so the tester never
    // runs with the slot.
    lease.reset();
    m_store.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!again->isRunning(), 5000);
    QCOMPARE(again->request(id)->state, State::failed);
    QCOMPARE(again->request(id)->error, QStringLiteral("Der Dienst wird beendet."));
    // A new store from the same pieces, so the rest of the test and cleanup have a store again.
    m_store = std::make_unique<JobStore>(m_pieces->storeOptions(quietStore()));
}

// ---- Order files ----

void TestTextTester::orderNumbersAndFolders()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("ok")}}));
    auto tester = makeTester();
    // A fresh system: order 1, both counters 2.
    const QUuid first = submitAndWait(*tester, QStringLiteral("a"));
    const TextRequest r = *tester->request(first);
    QCOMPARE(r.orderNumber, 1);
    QVERIFY(r.orderFolder->endsWith(QStringLiteral(" Auftrag 0001")));
    // Two counters move on together: the store's and the one in the user defaults.
    QCOMPARE(m_store->nextOrderNumber(), 2);
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("orders.nextNumber"), 0), 2);
    // The layout is the data folder, Text, the role, the order folder, Version 1, then Prompt.md.
    QVERIFY(QFile::exists(m_env->dataFolder() + QStringLiteral("/Text/text-generate/") + *r.orderFolder
                          + QStringLiteral("/Version 1/Prompt.md")));

    // Store 5, stored 9: the order gets 9, both become 10.
    m_store->setNextOrderNumber(5);
    UserDefaults::set(QStringLiteral("orders.nextNumber"), QVariant::fromValue<qint64>(9));
    // Upper case, umlauts and a slash in the role name give the folder text-generate-a-u.
    tester->setRole(QStringLiteral("Text-Generate ä/Ü"));
    const TextRequest second = *tester->request(submitAndWait(*tester, QStringLiteral("b")));
    QCOMPARE(second.orderNumber, 9);
    QCOMPARE(m_store->nextOrderNumber(), 10);
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("orders.nextNumber"), 0), 10);
    QCOMPARE(*TextTester::versionFolder(second),
             m_env->dataFolder() + QStringLiteral("/Text/text-generate-a-u/") + *second.orderFolder + QStringLiteral("/Version 1"));

    // A later version shares its order's number and folder; the versions count on.
    QCOMPARE(tester->nextVersion(second.id), 2);
    const auto follow = tester->followUp(second, QStringLiteral("mehr"), {}, std::nullopt, std::nullopt, false,
                                         std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 10000);
    const TextRequest third = *tester->request(*follow);
    QCOMPARE(third.orderNumber, 9);
    QCOMPARE(third.orderFolder, second.orderFolder);
    QCOMPARE(third.version, 2);

    // An empty role gives "ohne-anlass".
    TextRequest empty = record(QStringLiteral("x"));
    empty.role.clear();
    empty.orderFolder = QStringLiteral("2026-03-01 Auftrag 0001");
    // An empty role still gives a folder path.
    QVERIFY(TextTester::versionFolder(empty)->contains(QStringLiteral("/Text/ohne-anlass/2026-03-01 Auftrag 0001/Version 1")));
}

void TestTextTester::promptAndAnswerFiles()
{
    TextRequest r = record(QStringLiteral("Frage"));
    r.version = 2;
    // A version heading, the role as Anlass, then the prompt section with a trailing newline.
    QCOMPARE(TextTester::promptText(r), QStringLiteral("# Version 2\n\nAnlass: text-generate\n\n## Prompt\n\nFrage\n"));
    // A system text of only blanks counts as none and adds no Anweisung section.
    r.system = QStringLiteral("  ");
    QVERIFY(!TextTester::promptText(r).contains(QStringLiteral("Anweisung")));
    r.system = QStringLiteral(" Sei kurz.\n");
    // A non-blank system text is written untrimmed, so its leading blank and its newline stay,
    // followed by two more.
    QCOMPARE(TextTester::promptText(r),
             QStringLiteral("# Version 2\n\nAnlass: text-generate\n\n## Anweisung\n\n Sei kurz.\n\n\n## Prompt\n\nFrage\n"));

    struct Case {
        QString answer;
        std::optional<QString> error, model;
        QString file;
    };
    // The cases show the rules: a model footer follows only when a model is set, even an empty
    // one; an error adds a Gescheitert line after any answer, but an empty error string adds
    // nothing; with no answer, error or model the file is empty.
    const QList<Case> cases{
        {QStringLiteral("Antwort"), std::nullopt, std::nullopt, QStringLiteral("Antwort")},
        {QString(), QStringLiteral("x"), QStringLiteral("m"), QStringLiteral("Gescheitert: x\n\n---\nModell: m")},
        {QStringLiteral("Teil"), QStringLiteral("x"), std::nullopt, QStringLiteral("Teil\n\nGescheitert: x")},
        {QStringLiteral("A"), QString(), QString(), QStringLiteral("A\n\n---\nModell: ")},
        {QString(), std::nullopt, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        TextRequest a = record(QString());
        a.answer = c.answer;
        a.error = c.error;
        a.model = c.model;
        QCOMPARE(TextTester::answerText(a), c.file);
    }

    // Written into the version folder; reasoning only when there is some.
    TextRequest w = record(QStringLiteral("p"));
    w.orderFolder = QStringLiteral("2026-03-01 Auftrag 0004");
    w.answer = QStringLiteral("A");
    // writeAnswerFiles works from the record alone, with no tester.
    TextTester::writeAnswerFiles(w);
    const QString folder = *TextTester::versionFolder(w);
    QCOMPARE(readAll(folder + QStringLiteral("/Antwort.md")), QByteArray("A"));
    // No Gedanken.md while the reasoning is empty.
    QVERIFY(!QFile::exists(folder + QStringLiteral("/Gedanken.md")));
    w.reasoning = QStringLiteral("Überlegung");
    TextTester::writeAnswerFiles(w);
    // The reasoning is written as UTF-8.
    QCOMPARE(readAll(folder + QStringLiteral("/Gedanken.md")), QStringLiteral("Überlegung").toUtf8());
}

void TestTextTester::attachmentFiles()
{
    TextRequest r = record(QStringLiteral("p"));
    r.orderFolder = QStringLiteral("2026-03-01 Auftrag 0002");
    Attachment first = Attachment::fromBytes(QStringLiteral("a/b.png"), "PNG");
    Attachment broken = first;
    broken.dataURL = QStringLiteral("data:image/png;base64");  // no comma
    Attachment pdf = Attachment::fromBytes(QStringLiteral("Bericht – final.pdf"), "%PDF");
    // The broken attachment comes first: it is left out, yet its number stays taken, so the others
    // are Anhang 2 and Anhang 3.
    TextTester::savePrompt(r, {broken, first, pdf});
    const QString folder = *TextTester::versionFolder(r);
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    // The slash in a/b.png becomes a dash; the en dash in the PDF's name stays.
    QCOMPARE(names, (QStringList{QStringLiteral("Anhang 2 – a-b.png"), QStringLiteral("Anhang 3 – Bericht – final.pdf"),
                                 QStringLiteral("Prompt.md")}));
    QCOMPARE(readAll(folder + QStringLiteral("/Anhang 2 – a-b.png")), QByteArray("PNG"));

    // Read back in natural order, names after the first " – ".
    writeFile(folder + QStringLiteral("/Anhang 10 – z.png"), "Z");
    writeFile(folder + QStringLiteral("/Anhang 9 – y.png"), "Y");
    const auto restored = TextTester::savedAttachments(r);
    QVERIFY(restored);
    QStringList restoredNames;
    for (const Attachment &a : *restored)
        restoredNames << a.name;
    QCOMPARE(restoredNames, (QStringList{QStringLiteral("a-b.png"), QStringLiteral("Bericht – final.pdf"),
                                         QStringLiteral("y.png"), QStringLiteral("z.png")}));
    // The PDF is recognised again from its restored name.
    QVERIFY(restored->at(1).isPDF);
    QCOMPARE(restored->at(1).dataURL, QStringLiteral("data:application/pdf;base64,JVBERg=="));

    // A FIFO among them is left out without blocking; a missing folder gives none.
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/Anhang 11 – fifo.png")).constData(), 0600) == 0);
    // Still four: the FIFO is skipped.
    QCOMPARE(TextTester::savedAttachments(r)->size(), 4);
    r.version = 7;
    // Version 7 has no folder, so the result is an empty optional, not an empty list.
    QVERIFY(!TextTester::savedAttachments(r));
}

void TestTextTester::removalOnDisk()
{
    auto tester = makeTester();
    const QString day = QStringLiteral("2026-03-01 Auftrag 0003");
    TextRequest one = record(QStringLiteral("a"));
    one.orderFolder = day;
    // Version 2 of the same family, in the same order folder.
    TextRequest two = record(QStringLiteral("b"), one.id, 2);
    two.orderFolder = day;
    TextRequest notes = record(QStringLiteral("c"));
    // A folder not named in the order pattern, used to show that such a folder is kept.
    notes.orderFolder = QStringLiteral("Notizen");
    // Each record gets its prompt and answer files on disk before the history is loaded.
    for (TextRequest *r : {&one, &two, &notes}) {
        TextTester::savePrompt(*r, {});
        TextTester::writeAnswerFiles(*r);
    }
    writeFile(TextTester::historyPath(), QByteArray::fromStdString(json::array({one.toJson(), two.toJson(), notes.toJson()}).dump()));
    // A new tester, so the history just written is loaded.
    tester = makeTester();
    // The order folder path is taken while the record still exists.
    const QString order = *TextTester::orderFolder(one);

    tester->deleteVersion(two.id);  // one of two: only its folder
    QVERIFY(!QFile::exists(order + QStringLiteral("/Version 2")));
    QVERIFY(QFile::exists(order + QStringLiteral("/Version 1")));
    tester->deleteOrder(one.id);  // the last one: the order folder too
    QVERIFY(!QFile::exists(order));
    // Removing the last order leaves its role folder in place.
    QVERIFY(QFile::exists(TextTester::textFolder() + QStringLiteral("/text-generate")));
    tester->deleteOrder(notes.id);  // a folder not named like an order stays
    QVERIFY(!QFile::exists(*TextTester::versionFolder(notes)));
    QVERIFY(QFile::exists(*TextTester::orderFolder(notes)));
    QVERIFY(tester->history().isEmpty());
    // The history file is saved as an empty array.
    QCOMPARE(json::parse(readAll(TextTester::historyPath()).toStdString()).size(), size_t(0));
}

void TestTextTester::unusableOrderFolder()
{
    // A folder name from the file that is no single path component names no folder.
    for (const QString &name : {QStringLiteral("../.."), QStringLiteral(".."), QStringLiteral("."), QString(),
                                QStringLiteral("a/b"), QStringLiteral("a\\b")}) {
        TextRequest r = record(QStringLiteral("x"));
        r.orderFolder = name;
        // None of these names gives a version folder: parent and current directory, empty, and
        // either slash.
        QVERIFY2(!TextTester::versionFolder(r), qPrintable(name));
    }
    // Deleting such a record removes nothing outside; a follow-up gets no folder.
    const QString victim = m_env->dataFolder() + QStringLiteral("/Text/keep.txt");
    // A file next to the order folders that must survive the delete below.
    writeFile(victim, "bleibt");
    TextRequest r = record(QStringLiteral("x"));
    r.orderFolder = QStringLiteral("../..");
    writeFile(TextTester::historyPath(), QByteArray::fromStdString(json::array({r.toJson()}).dump()));
    auto tester = makeTester();
    TextRequest follow = record(QStringLiteral("y"), r.id, 2);
    // The follow-up gets no folder from a family whose folder name is unusable.
    tester->assignOrderFolder(follow);
    QVERIFY(!follow.orderFolder);
    tester->deleteOrder(r.id);
    QVERIFY(tester->history().isEmpty());
    // The file outside stays untouched and the Text folder still exists.
    QCOMPARE(readAll(victim), QByteArray("bleibt"));
    QVERIFY(QFile::exists(m_env->dataFolder() + QStringLiteral("/Text")));
}

// ---- Versions ----

void TestTextTester::followUpAndNewVersionMessages()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("A")}}));
    auto tester = makeTester();
    tester->setSystem(QStringLiteral("S"));
    const QUuid v1 = submitAndWait(*tester, QStringLiteral("eins"));
    const TextRequest r1 = *tester->request(v1);

    // A blank follow-up is refused.
    QVERIFY(!tester->followUp(r1, QStringLiteral(" \n"), {}, std::nullopt, std::nullopt, false, std::nullopt));

    // The prompt is trimmed: " zwei\n" is stored as "zwei".
    const auto v2 = tester->followUp(r1, QStringLiteral(" zwei\n"), {}, std::nullopt, std::nullopt, false, std::nullopt);
    QVERIFY(v2);
    // A second follow-up while one is running is refused.
    QVERIFY(!tester->followUp(r1, QStringLiteral("nochmal"), {}, std::nullopt, std::nullopt, false, std::nullopt));
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 10000);
    const TextRequest r2 = *tester->request(*v2);
    QCOMPARE(r2.prompt, QStringLiteral("zwei"));
    // A follow-up of version 1 names it as its family, its base and its context.
    QCOMPARE(r2.family, v1);
    QCOMPARE(r2.basedOn, v1);
    QCOMPARE(r2.context, v1);
    QCOMPARE(r2.version, 2);
    // The system text is carried from the version followed.
    QCOMPARE(r2.system, QStringLiteral("S"));

    const TextRequest r2now = *tester->request(*v2);
    // Followed from the stored version 2, so the chain reaches back through it to version 1.
    const auto v3 = tester->followUp(r2now, QStringLiteral("drei"), {}, std::nullopt, std::nullopt, false, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 10000);
    // Each earlier version in the chain adds its prompt and answer, then the new prompt follows.
    QCOMPARE(messageTexts(m_engine->requests().last().json()["messages"]),
             QStringLiteral("system:S | user:eins | assistant:A | user:zwei | assistant:A | user:drei"));

    // A new version of version 2: the chain before it, its prompt again, marked regenerated.
    const auto v4 = tester->newVersion(*tester->request(*v2), std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
                                       QStringLiteral("T"));
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 10000);
    // Version 1's turn and version 2's prompt only: neither version 2's answer nor version 3 is
    // sent, and the given system text T replaces S.
    QCOMPARE(messageTexts(m_engine->requests().last().json()["messages"]),
             QStringLiteral("system:T | user:eins | assistant:A | user:zwei"));
    const TextRequest r4 = *tester->request(*v4);
    // The context is the base's own context, version 1, while the base is version 2.
    QCOMPARE(r4.context, v1);
    QCOMPARE(r4.basedOn, v2);
    // Version 4, because the follow-up already took 3, even though it is based on 2.
    QCOMPARE(r4.version, 4);
    QCOMPARE(r4.regenerated, true);
    QCOMPARE(r4.system, QStringLiteral("T"));
    QCOMPARE(tester->request(*v3)->version, 3);

    // A changed prompt is not regenerated; the base's engine and model go along when none is chosen.
    const auto v5 = tester->newVersion(r1, QStringLiteral("anders"), {}, std::nullopt, std::nullopt, true, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 10000);
    const TextRequest r5 = *tester->request(*v5);
    QVERIFY(!r5.regenerated);
    QCOMPARE(r5.thinking, true);
    QCOMPARE(r5.engine, QStringLiteral("lm"));
    QCOMPARE(m_engine->requests().last().json()["model"].get<std::string>(), std::string("m-default"));
    // A new version of version 1 has no earlier chain, so only the system text and the changed
    // prompt are sent.
    QCOMPARE(messageTexts(m_engine->requests().last().json()["messages"]), QStringLiteral("system:S | user:anders"));
}

void TestTextTester::contextCycleEnds()
{
    // A damaged file whose contexts form a cycle: every walk ends.
    TextRequest a = record(QStringLiteral("a"));
    TextRequest b = record(QStringLiteral("b"), a.id, 2);
    // a and b point at each other as their context.
    a.context = b.id;
    b.context = a.id;
    a.answer = QStringLiteral("A");
    b.answer = QStringLiteral("B");
    writeFile(TextTester::historyPath(), QByteArray::fromStdString(json::array({a.toJson(), b.toJson()}).dump()));
    auto tester = makeTester();
    // Each turn appears once: a's, then b's own.
    QCOMPARE(messageTexts(tester->conversation(tester->history()[1])),
             QStringLiteral("user:a | assistant:A | user:b | assistant:B"));
    // contextMessages leaves out the record's own turn.
    QCOMPARE(messageTexts(tester->contextMessages(tester->history()[1])), QStringLiteral("user:a | assistant:A"));
    // A self-reference ends at once.
    TextRequest self = record(QStringLiteral("s"));
    self.context = self.id;
    // The record's own empty answer still shows as "assistant:".
    QCOMPARE(messageTexts(tester->conversation(self)), QStringLiteral("user:s | assistant:"));
}

void TestTextTester::attachmentsReadBackAfterRestart()
{
    // The user content: text first, then an image part and a file part in attachment order.
    {
        // In its own block, so this tester is destroyed before the one below.
        TextRequest r = record(QStringLiteral("frage"));
        r.orderFolder = QStringLiteral("2026-03-01 Auftrag 0001");
        TextTester::savePrompt(r, {Attachment::fromBytes(QStringLiteral("foto.png"), "PNG"),
                                   Attachment::fromBytes(QStringLiteral("doc.pdf"), "%PDF")});
        auto tester = makeTester();
        // userContent reads the attachments back from the version folder: the PNG and the PDF
        // become an image part and a file part after the text.
        QCOMPARE(QString::fromStdString(tester->userContent(r).dump()),
                 QStringLiteral(R"([{"type":"text","text":"frage"},{"type":"image_url","image_url":{"url":"data:image/png;base64,UE5H"}},)"
                                R"({"type":"file","file":{"filename":"doc.pdf","file_data":"data:application/pdf;base64,JVBERg=="}}])"));
        r.orderFolder.reset();  // no files: a plain string
        TextRequest plain = record(QStringLiteral("nur"));
        // A record without an order folder has no files, and its content is a plain string.
        QCOMPARE(QString::fromStdString(tester->userContent(plain).dump()), QStringLiteral(R"("nur")"));
    }

    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("A")}}));
    QUuid v1;
    {
        auto tester = makeTester();
        tester->setAttachments({Attachment::fromBytes(QStringLiteral("foto.png"), "PNG")});
        v1 = submitAndWait(*tester, QStringLiteral("eins"));
        // Exactly one engine request; otherwise the record's error is shown.
        QVERIFY2(m_engine->requests().size() == 1, qPrintable(tester->request(v1)->error.value_or(QString())));
        // The tester's attachments are cleared once the request is sent.
        QVERIFY(tester->attachments().isEmpty());
        // The record keeps the attachment names, not their bytes.
        QCOMPARE(tester->request(v1)->attachments, QStringList{QStringLiteral("foto.png")});
    }
    // After a restart the follow-up sends version 1's image again, from its folder.
    auto tester = makeTester();
    // The follow-up is made in a new tester that loaded the history file.
    const auto v2 = tester->followUp(*tester->request(v1), QStringLiteral("zwei"), {}, std::nullopt, std::nullopt, false,
                                     std::nullopt);
    QVERIFY(v2);
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 10000);
    QCOMPARE(m_engine->requests().size(), 2);
    const json messages = m_engine->requests().last().json()["messages"];
    // The first user message has two parts: the text and the image.
    QCOMPARE(messages[0]["content"].size(), size_t(2));
    QCOMPARE(messages[0]["content"][1]["image_url"]["url"].get<std::string>(), std::string("data:image/png;base64,UE5H"));
    // Index 2 because no system message is set; the follow-up's own message has no attachments and
    // is a plain string.
    QCOMPARE(messages[2]["content"].get<std::string>(), std::string("zwei"));
    // A new version of version 1 carries its attachments, then the new ones.
    const auto v3 = tester->newVersion(*tester->request(v1), std::nullopt, {Attachment::fromBytes(QStringLiteral("neu.png"), "N")},
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 10000);
    QCOMPARE(tester->request(*v3)->attachments, (QStringList{QStringLiteral("foto.png"), QStringLiteral("neu.png")}));
}

void TestTextTester::deleteRefusedWhileRunning()
{
    // The delayed second chunk keeps the request running during the deletes below.
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("a")}, {sse("b"), 3000}}));
    auto tester = makeTester();
    const TextRequest other = record(QStringLiteral("andere"));
    writeFile(TextTester::historyPath(), QByteArray::fromStdString(json::array({other.toJson()}).dump()));
    // Replaced so the new tester loads the one-record history.
    tester = makeTester();
    tester->setPrompt(QStringLiteral("x"));
    const QUuid id = *tester->submit();
    // Deleting the running order is refused, and the refusal is reported through the store's error
    // message.
    tester->deleteOrder(id);
    QCOMPARE(m_store->errorMessage(),
             QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. Der Auftrag lässt sich erst danach löschen."));
    tester->deleteVersion(id);
    QCOMPARE(m_store->errorMessage(), QStringLiteral("Diese Version wird gerade erzeugt und lässt sich erst danach löschen."));
    // Both records stay: the loaded one and the running one.
    QCOMPARE(tester->history().size(), 2);
    tester->deleteOrder(other.id);  // another order goes
    QCOMPARE(tester->history().size(), 1);
    // Cancelling ends the running request before the test returns.
    tester->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!tester->isRunning(), 5000);
}

// ---- Attachments ----

void TestTextTester::mimeTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<bool>("pdf");
    // The extension is compared regardless of case.
    QTest::newRow("PDF upper") << "Bericht.PDF" << "application/pdf" << true;
    QTest::newRow("jpg") << "foto.JPG" << "image/jpeg" << false;
    QTest::newRow("png") << "a.png" << "image/png" << false;
    QTest::newRow("txt") << "notiz.txt" << "text/plain" << false;
    // No extension or an unknown one falls back to image/png.
    QTest::newRow("no extension") << "datei" << "image/png" << false;
    QTest::newRow("unknown") << "x.zzqq" << "image/png" << false;
}

void TestTextTester::mimeTypes()
{
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(bool, pdf);
    QCOMPARE(Attachment::mimeType(name), mime);
    // Empty bytes give a data URL with nothing after the comma.
    const Attachment a = Attachment::fromBytes(name, QByteArray());
    QCOMPARE(a.isPDF, pdf);
    QCOMPARE(a.dataURL, QStringLiteral("data:") + mime + QStringLiteral(";base64,"));
}

void TestTextTester::restoredNames()
{
    // The name is the text after the first " – "; later dashes stay part of it.
    QCOMPARE(Attachment::restoredName(QStringLiteral("Anhang 1 – Foto.png")), QStringLiteral("Foto.png"));
    QCOMPARE(Attachment::restoredName(QStringLiteral("Anhang 2 – a – b.pdf")), QStringLiteral("a – b.pdf"));
    // Nothing after the separator: the name is kept whole.
    QCOMPARE(Attachment::restoredName(QStringLiteral("Anhang 3 – ")), QStringLiteral("Anhang 3 – "));
    // No separator at all: the name is kept whole.
    QCOMPARE(Attachment::restoredName(QStringLiteral("Anhang 4.png")), QStringLiteral("Anhang 4.png"));
}

void TestTextTester::refusedFiles()
{
    // Dropped or pasted: regular files only; a FIFO, a folder or a missing file is named on the store's message, the rest attach.
    const QString dir = m_env->root() + QStringLiteral("/files");
    writeFile(dir + QStringLiteral("/a.png"), "A");
    // A FIFO is not a regular file and must be refused without blocking on a read.
    QVERIFY(::mkfifo(QFile::encodeName(dir + QStringLiteral("/rohr")).constData(), 0600) == 0);
    // A sparse file one byte over 64 MiB takes no room on disk.
    QFile large(dir + QStringLiteral("/gross.pdf"));
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(Attachment::maxBytes + 1));
    large.close();
    QFile limit(dir + QStringLiteral("/genau.pdf"));
    QVERIFY(limit.open(QIODevice::WriteOnly) && limit.resize(Attachment::maxBytes));
    limit.close();
    // Exactly maxBytes is accepted; one byte more is refused.
    QVERIFY(Attachment::fromFile(limit.fileName()));
    QVERIFY(!Attachment::fromFile(large.fileName()));
    auto tester = makeTester();
    // Six paths: a.png twice, the FIFO, the folder itself, a missing file and the oversized file.
    tester->addAttachments({dir + QStringLiteral("/a.png"), dir + QStringLiteral("/rohr"), dir,
                            dir + QStringLiteral("/fehlt.png"), dir + QStringLiteral("/a.png"), large.fileName()});
    // Both copies of a.png attach, each with its own id; duplicates are not merged.
    QTRY_COMPARE(tester->attachments().size(), 2);
    QCOMPARE(tester->attachments()[0].name, QStringLiteral("a.png"));
    QVERIFY(tester->attachments()[0].id != tester->attachments()[1].id);
    // One line for each refused path, in the order given; the folder is named by its last
    // component.
    QCOMPARE(m_store->errorMessage().value_or(QString()),
             QStringLiteral("„rohr“ wird nicht angehängt (keine Datei oder größer als 64 MiB).\n"
                            "„files“ wird nicht angehängt (keine Datei oder größer als 64 MiB).\n"
                            "„fehlt.png“ wird nicht angehängt (keine Datei oder größer als 64 MiB).\n"
                            "„gross.pdf“ wird nicht angehängt (keine Datei oder größer als 64 MiB)."));
}

// ---- Orders ----

void TestTextTester::ordersAndRows()
{
    // A local time, used as "now" for the date texts and for setting receivedAt below.
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
    // Leading blank lines come before the first line of text.
    TextRequest lone = record(QStringLiteral("\n\nErste Zeile\nzweite"));
    lone.receivedAt = now.addDays(-1);
    lone.state = State::failed;
    TextRequest a1 = record(QStringLiteral("Auftrag A"));
    a1.orderNumber = 7;
    a1.receivedAt = now.addSecs(-3600);
    TextRequest a2 = record(QStringLiteral("mehr"), a1.id, 2);
    a2.receivedAt = now.addSecs(-60);
    a2.state = State::failed;
    TextRequest orphan = record(QStringLiteral("waise"), QUuid::createUuid(), 3);  // its first version was deleted
    orphan.receivedAt = now.addSecs(-7200);
    // Same family and no version: it counts as 1 and so comes before the version 3 orphan.
    TextRequest orphanNoVersion = record(QStringLiteral("waise 1"), orphan.family);
    orphanNoVersion.receivedAt = now.addSecs(-7300);
    // A number longer than four digits.
    orphanNoVersion.orderNumber = 12345;
    // Running in the file, so it loads as failed.
    orphanNoVersion.state = State::running;
    writeFile(TextTester::historyPath(),
              QByteArray::fromStdString(json::array({lone.toJson(), a1.toJson(), a2.toJson(), orphan.toJson(),
                                                     orphanNoVersion.toJson()}).dump()));
    auto tester = makeTester();
    const QList<TextOrder> orders = tester->orders();
    // Three orders: lone alone, a1 with a2, and the orphan family without its first version.
    QCOMPARE(orders.size(), 3);
    // Newest first by latest version: a1's order ends one minute ago, the orphans' two hours ago
    // and lone's a day ago.
    QCOMPARE(orders[0].id, a1.id);
    QCOMPARE(orders[1].id, *orphan.family);
    QCOMPARE(orders[2].id, lone.id);
    QCOMPARE(orders[1].versions[0].prompt, QStringLiteral("waise 1"));  // unset version counts as 1

    QCOMPARE(orders[0].title(), QStringLiteral("Auftrag A"));
    // The title is the first line that is not blank.
    QCOMPARE(orders[2].title(), QStringLiteral("Erste Zeile"));
    // Four digits padded with zeros; longer numbers are kept whole.
    QCOMPARE(orders[0].orderLabel(), QStringLiteral("Auftrag 0007"));
    QCOMPARE(orders[1].orderLabel(), QStringLiteral("Auftrag 12345"));
    // No order number, no label.
    QVERIFY(!orders[2].orderLabel());

    // Rows: label, count and date; a running version; a lone failed one.
    OrderRow row = orders[0].orderRow(now);
    // The date is that of the newest version, a2.
    QCOMPARE(row.meta, QStringLiteral("Auftrag 0007 · 2 Versionen · ") + LocaleTexts::orderDateText(a2.receivedAt, now, LocaleTexts::windowLocale()));
    // a2 failed, yet the row is not marked as an error; only the lone failed order below is.
    QVERIFY(!row.metaIsError);
    QCOMPARE(row.date, a2.receivedAt);
    // The running record loaded as failed: no running text after a restart.
    QCOMPARE(orders[1].orderRow(now).meta, QStringLiteral("Auftrag 12345 · 2 Versionen · ")
                                               + LocaleTexts::orderDateText(orphan.receivedAt, now, LocaleTexts::windowLocale()));
    row = orders[2].orderRow(now);
    QCOMPARE(row.meta, QStringLiteral("gescheitert · ") + LocaleTexts::orderDateText(lone.receivedAt, now, LocaleTexts::windowLocale()));
    // A single failed version marks the row as an error.
    QVERIFY(row.metaIsError);
    QCOMPARE(row.title, QStringLiteral("Erste Zeile"));
    TextOrder running = orders[0];
    running.versions[1].state = State::running;
    // A running version replaces the count and the date.
    QCOMPARE(running.orderRow(now).meta, QStringLiteral("Auftrag 0007 · Version 2 läuft …"));
    TextOrder cancelled{lone.id, {lone}};
    cancelled.versions[0].state = State::cancelled;
    // A cancelled single version is no error and shows as one version.
    QCOMPARE(cancelled.orderRow(now).meta, QStringLiteral("1 Version · ") + LocaleTexts::orderDateText(lone.receivedAt, now, LocaleTexts::windowLocale()));

    // The selected order: none while composing, the chosen one, else the newest.
    QVERIFY(!tester->selectedOrder(true, a1.id));
    // When not composing, the chosen id wins if it names an order.
    QCOMPARE(tester->selectedOrder(false, lone.id)->id, lone.id);
    // An id naming no order falls back to the newest order.
    QCOMPARE(tester->selectedOrder(false, QUuid::createUuid())->id, a1.id);
    QCOMPARE(tester->order(*orphan.family)->versions.size(), 2);
    QVERIFY(!tester->order(QUuid::createUuid()));
    QFile::remove(TextTester::historyPath());
    // An empty history has no order to select.
    QVERIFY(!makeTester()->selectedOrder(false, std::nullopt));
}

void TestTextTester::requestSummaries()
{
    TextRequest v1 = record(QStringLiteral("\nErst\nzwei"));
    TextRequest v2 = record(QStringLiteral("Erst"), v1.id, 2);
    v2.regenerated = true;
    v2.basedOn = v1.id;
    TextRequest v3 = record(QStringLiteral("x"), v1.id, 3);
    v3.regenerated = true;
    v3.basedOn = QUuid::createUuid();
    TextRequest v4 = record(QString(), v1.id, 4);
    v4.regenerated = false;
    const QList<TextRequest> versions{v1, v2, v3, v4};
    // A first version shows its first non-blank line in quotes.
    QCOMPARE(v1.requestSummary(versions), QStringLiteral("„Erst“"));
    // Regenerated from a base in the list: the summary names that base's version.
    QCOMPARE(v2.requestSummary(versions), QStringLiteral("neu generiert aus Version 1"));
    // Regenerated from a base no longer in the list.
    QCOMPARE(v3.requestSummary(versions), QStringLiteral("neu generiert aus einer gelöschten Version"));
    // Not regenerated and with an empty prompt: empty quotes.
    QCOMPARE(v4.requestSummary(versions), QStringLiteral("„“"));
}

// An order whose prompt or answer cannot be written whole in its version
// folder fails naming the disk: an order without its prompt is not sent, and
// an answer is not kept as finished beside a cut Antwort.md.
void TestTextTester::filesOnAFullDiskFailTheOrder_data()
{
    QTest::addColumn<int>("freeKiB");       // left free in the Text folder
    QTest::addColumn<int>("engineRequests");
    // With no room the prompt cannot be written and nothing is sent; with 8 KiB the prompt fits
    // but the 100 KiB answer does not.
    QTest::newRow("prompt") << 0 << 0;
    QTest::newRow("answer") << 8 << 1;
}

void TestTextTester::filesOnAFullDiskFailTheOrder()
{
    QFETCH(int, freeKiB);
    QFETCH(int, engineRequests);
    // A 64 KiB file system of its own as the Text folder, filled up.
    const QString folder = TextTester::textFolder();
    QVERIFY(QDir().mkpath(folder));
    QProcess mount;
    // A 64 KiB tmpfs mounted over the Text folder.
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder});
    // Skipped when the mount fails, as mounting needs root rights.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        QSKIP("mounting a small file system needs the rights of root");
    // The guard unmounts at the end of the test, failed or not.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {folder}); });
    {
        // Unbuffered, so each write reaches the file system and the loop below stops at the first
        // short write.
        QFile filler(folder + QStringLiteral("/.voll"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size()) {
        }
        // Shrinking the filler frees freeKiB: 8 frees 8192 bytes, 0 leaves the file system full.
        QVERIFY(filler.resize(std::max<qint64>(0, filler.size() - freeKiB * 1024)));
    }
    // 100 KiB of characters, larger than the whole file system, so the answer can never fit.
    const QString answer(100 * 1024, u'a');
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        Answer::json({{"choices", {{{"message", {{"content", answer.toStdString()}}}}}}}));
    auto tester = makeTester();
    const QUuid id = submitAndWait(*tester, QStringLiteral("Frage"));
    QVERIFY(!id.isNull());
    const TextRequest r = *tester->request(id);
    QCOMPARE(r.state, State::failed);
    // The error names the disk and the path below the Text folder.
    QVERIFY2(r.error && r.error->startsWith(QStringLiteral("Kein freier Speicherplatz auf dem Datenträger: Text/text-generate/")),
             qPrintable(r.error.value_or(QStringLiteral("<kein Fehler>"))));
    QCOMPARE(tester->error(), r.error);
    // The row gives how many requests reached the engine: none when the prompt could not be
    // written, one when only the answer could not.
    QCOMPARE(int(m_engine->requestsTo("/v1/chat/completions").size()), engineRequests);
    const QString version = *TextTester::versionFolder(r);
    // No cut Antwort.md is left beside the failed record.
    QVERIFY(!QFile::exists(version + QStringLiteral("/Antwort.md")));
    // The history keeps it as failed.
    QVERIFY(QTest::qWaitFor([&] { return makeTester()->request(id).has_value(); }, 5000));
    QCOMPARE(makeTester()->request(id)->state, State::failed);
}

TESSRO_TEST_MAIN(TestTextTester)
} // namespace tst_TextTester
#include "tst_TextTester.moc"
