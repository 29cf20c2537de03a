/*
 * Drives the real tessro binary over HTTP and checks its text relay, its model list and its launch
 * of the built-in engine. init gives each test a new environment, engine server and two free
 * ports, the server's and the built-in engine's, and sets two process environment variables that
 * cleanup removes again. Each test sets the engine server's answers or writes files, then calls
 * start, then sends requests through send, which adds the client key and runs the call on a client
 * thread. Answers are checked together with the headers and bodies that reached the engine server.
 */
#include "tst_text_e2e.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include "TestPrograms.h"

namespace tst_text_e2e {

using json = nlohmann::ordered_json;

// Compares JSON values by their compact text.
#define JCOMPARE(actual, expected) \
    QCOMPARE(QString::fromStdString(json(actual).dump()), QString::fromStdString(json(expected).dump()))

namespace {

const QByteArray clientKey = "tsr_textE2EKey00000001";

// Numbers each role id with a static counter, zero-padded to twelve digits as the last group: the
// third call gives 7A1C2A3B-0000-4000-8000-000000000003. The counter is never reset and init calls
// this twice per test, so the first test's roles get 1 and 2, the next test's 3 and 4, and ids
// never repeat within a run.
json role(const char *name, const char *engine, const char *model)
{
    static int n = 0;
    ++n;
    return {{"id", QStringLiteral("7A1C2A3B-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString()},
            {"name", name}, {"occasion", "text"}, {"model", model}, {"engine", engine}};
}

// A stand-in for the built-in engine: records its command line and environment,
// then answers /health and chat requests on the port it was given.
const char *fakeOmlx = R"(#!/usr/bin/env python3
import http.server, json, os, sys
port = int(sys.argv[sys.argv.index("--port") + 1])
with open(os.environ["OMLX_RECORD"], "w") as f:
    json.dump({"args": sys.argv[1:], "home": os.environ.get("HOME"), "xet": os.environ.get("HF_HUB_DISABLE_XET"), "pid": os.getpid()}, f)
print("omlx bereit", flush=True)
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        self.answer(200 if self.path == "/health" else 404, b"{}")
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        auth = self.headers.get("Authorization", "")
        self.answer(200, json.dumps({"choices": [{"message": {"content": "vom omlx " + auth}}]}).encode())
http.server.HTTPServer(("127.0.0.1", port), H).serve_forever()
)";

}  // namespace

// Runs before each test function, so every test gets a new environment, engine server, pair of
// free ports and seeded settings.
void TestTextE2E::init()
{
    m_env = std::make_unique<TestEnv>();
    m_engine = std::make_unique<FakeEngineServer>();
    QVERIFY(m_engine->listen());
    m_port = freePort();
    m_enginePort = freePort();
    // Both variables are set in this process's environment before any start; the engine script
    // writes its record to the OMLX_RECORD path, and the tessroText engine's baseURL below uses
    // the same port.
    qputenv("TESSRO_TEXT_ENGINE_PORT", QByteArray::number(m_enginePort));
    qputenv("OMLX_RECORD", (m_env->root() + QStringLiteral("/omlx.json")).toUtf8());
    const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000AA"}, {"name", "Schreibtisch"},
                                       {"key", clientKey.toStdString()}}});
    const json engines = json::array({
        {{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", m_engine->baseUrl().toStdString()}},
        {{"id", "tessro-text"}, {"name", "Tessro Text"}, {"kind", "tessroText"},
         {"baseURL", QStringLiteral("http://127.0.0.1:%1").arg(m_enginePort).toStdString()}},
    });
    // Two roles: text-generate on the engine server with model m-lm, and eingebaut on the
    // tessroText engine with model qwen.
    const json roles = json::array({role("text-generate", "lm", "m-lm"), role("eingebaut", "tessro-text", "qwen")});
    m_env->seedSettings({{"server.port", m_port},
                         {"server.clients", TestEnv::jsonListValue(clients)},
                         {"engines", TestEnv::jsonListValue(engines)},
                         {"roles", TestEnv::jsonListValue(roles)},
                         {"roles.migrated.2", true},
                         {"roles.migrated.3", true},
                         {"ui.openWindowAtLaunch", false}});
}

// Kept apart from init so a test can set answers or write files first; a failed start shows the
// binary's output.
void TestTextE2E::start()
{
    m_tessro = std::make_unique<TessroProcess>(*m_env);
    QVERIFY2(m_tessro->start(m_port), m_tessro->output().constData());
}

void TestTextE2E::cleanup()
{
    // The binary is ended before the engine server and environment it uses, and the two variables
    // are removed so the next init begins without them.
    m_tessro.reset();
    m_engine.reset();
    m_env.reset();
    qunsetenv("TESSRO_TEXT_ENGINE_PORT");
    qunsetenv("OMLX_RECORD");
}

HttpExchange TestTextE2E::send(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                               QList<QPair<QByteArray, QByteArray>> headers)
{
    // headers is taken by value so the client key can be put first without touching the caller's
    // list.
    headers.prepend({"Authorization", "Bearer " + clientKey});
    const quint16 port = m_port;
    // port is copied into a local so the worker's lambda uses a value rather than reading the
    // member; the request itself allows 20000 ms.
    QFuture<HttpExchange> future = QtConcurrent::run(clientThreads(), [=] { return httpRequest(port, method, path, body, headers, 20000); });
    // The fake engine lives on this thread: keep it serving while the client waits.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

void TestTextE2E::plainRelayWithTimingHeaders()
{
    // The reply carries usage counts; the test then needs the role's model in place of its name at
    // the engine, and the occasion, model and timing headers on the answer.
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Hallo"}}}}})},
                                                        {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 1}}}}));
    start();
    const auto answer = send("POST", "/v1/chat/completions", R"({"model":"text-generate","messages":[{"role":"user","content":"Hi"}]})",
                             {{"Content-Type", "application/json"}});
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("X-Tessro-Occasion"), QByteArray("text-generate"));
    QCOMPARE(answer.header("X-Tessro-Model"), QByteArray("m-lm"));
    QVERIFY(!answer.header("X-Tessro-Queued-Ms").isEmpty());
    QVERIFY(!answer.header("X-Tessro-Compute-Ms").isEmpty());
    QVERIFY(!answer.header("X-Tessro-Request-Id").isEmpty());
    JCOMPARE(json::parse(answer.body.toStdString())["choices"][0]["message"]["content"], "Hallo");
    const auto sent = m_engine->requestsTo("/v1/chat/completions");
    QCOMPARE(sent.size(), 1);
    JCOMPARE(sent[0].json()["model"], "m-lm");
}

// The parse stops at a NUL after the document: what follows is neither
// refused nor sent on, whether the body is read in one pass (small) or as a
// tree on a worker thread (large).
void TestTextE2E::bytesAfterTheDocumentNeverReachTheEngine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("small body") << QByteArray("Hi");
    // 300 * 1024 = 307200 bytes of content, against the two bytes of the small row.
    QTest::newRow("large body") << QByteArray(300 * 1024, 'x');
}

void TestTextE2E::bytesAfterTheDocumentNeverReachTheEngine()
{
    QFETCH(QByteArray, content);
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Hallo"}}}}})}}));
    start();
    const QByteArray document = R"({"model":"text-generate","messages":[{"role":"user","content":")" + content + R"("}]})";
    // The explicit length 10 keeps the NUL and the nine bytes after it; built from the literal
    // alone, the array would end at the NUL.
    const auto answer = send("POST", "/v1/chat/completions", document + QByteArray("\0 und mehr", 10),
                             {{"Content-Type", "application/json"}});
    QCOMPARE(answer.status, 200);
    const auto sent = m_engine->requestsTo("/v1/chat/completions");
    QCOMPARE(sent.size(), 1);
    // On failure the body's last 40 bytes are shown in hex, where a stray NUL or trailing byte is
    // visible.
    QVERIFY2(sent[0].body.endsWith('}'), sent[0].body.right(40).toHex().constData());
    JCOMPARE(sent[0].json(), (json{{"model", "m-lm"},
                                   {"messages", json::array({{{"role", "user"}, {"content", content.toStdString()}}})}}));
}

// A chat of many megabytes: the engine gets the client's bytes with only the
// model replaced, and the request log keeps the first 4000 characters of its
// system text and its input, each followed by " …", whatever escapes and
// characters of several bytes stand in them.
void TestTextE2E::largeChatLoggedByItsStartAndSentAsWritten()
{
    m_engine->setAnswer("POST", "/v1/chat/completions",
                        FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Hallo"}}}}})}}));
    start();
    // Each repetition is 11 bytes of JSON escapes decoding to 4 characters: 30000 of them give
    // 330000 bytes and 120000 characters.
    const QByteArray system = QByteArray("S\\u00fc\\\"\\n").repeated(30000);  // S, ü, ", line feed
    // 8 bytes per repetition (3, 4 and 1) times 1048576 gives an input of 8 MiB.
    const QByteArray input = QByteArray("\xe2\x82\xac\xf0\x9f\x98\x80x").repeated(1 << 20);  // €, 😀, x
    // temperature is written as 1e-2: the byte-for-byte comparison below would fail if the body
    // were rebuilt and the number written in another form.
    const QByteArray head = "{\"model\":\"text-generate\",\"temperature\":1e-2,\"messages\":[{\"role\":\"system\",\"content\":\"";
    const QByteArray tail = "\"},{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"" + input
                            + "\"},{\"type\":\"text\",\"text\":\"danach\"}]}]}";
    const auto answer = send("POST", "/v1/chat/completions", head + system + tail, {{"Content-Type", "application/json"}});
    QCOMPARE(answer.status, 200);
    const auto sent = m_engine->requestsTo("/v1/chat/completions");
    QCOMPARE(sent.size(), 1);
    // Copied before replace, which changes the array in place; only the role name in the head
    // differs from what was sent.
    const QByteArray expectedBody = QByteArray(head).replace("text-generate", "m-lm") + system + tail;
    QVERIFY2(sent[0].body == expectedBody, sent[0].body.left(200).constData());
    QVERIFY(m_tessro->terminate());

    QFile saved(m_env->dataFolder() + QStringLiteral("/api-log.json"));
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
    const json log = json::parse(saved.readAll().toStdString(), nullptr, false);
    QVERIFY(log.is_array());
    QString systemText;
    // Four characters per round, so 1000 rounds give exactly 4000 and left(4000) cuts nothing.
    while (systemText.size() < 4000)
        systemText += QStringLiteral("S\u00fc\"\n");
    QString inputText;
    // 4000 characters, not UTF-16 units: 1334 €, 1333 😀 and 1333 x, a QString of 5333 units since
    // each 😀 takes two, so the log must cut after whole characters.
    for (int i = 0; i < 4000; ++i)
        inputText += QStringList{QStringLiteral("\u20ac"), QStringLiteral("\U0001F600"), QStringLiteral("x")}.at(i % 3);
    int lines = 0;
    for (const json &entry : log) {
        // Only entries with an input field are chat lines; exactly one must exist.
        if (!entry.contains("input"))
            continue;
        ++lines;
        QCOMPARE(QString::fromStdString(entry["system"].get<std::string>()), systemText.left(4000) + QStringLiteral(" \u2026"));
        QCOMPARE(QString::fromStdString(entry["input"].get<std::string>()), inputText + QStringLiteral(" \u2026"));
    }
    QCOMPARE(lines, 1);
}

void TestTextE2E::streamRelayedAndSlotGivenBack()
{
    QList<FakeEngineServer::Chunk> events{{R"({"choices":[{"delta":{"content":"Hal"}}]})", 30},
                                          {R"({"choices":[{"delta":{"content":"lo"}}]})", 30},
                                          {"[DONE]", 30}};
    m_engine->setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::eventStream(events));
    start();
    const auto answer = send("POST", "/text/generate", R"({"model":"text-generate","prompt":"Hi","stream":true})");
    QCOMPARE(answer.status, 200);
    // The body must be the engine's events passed on unchanged, each as a data line followed by a
    // blank line.
    QCOMPARE(answer.body, QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"Hal\"}}]}\n\n"
                                     "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\n\n"
                                     "data: [DONE]\n\n"));
    // Unlike the plain relay, a streamed answer carries no compute header, though the occasion
    // header is still set.
    QVERIFY(answer.header("X-Tessro-Compute-Ms").isEmpty());
    QCOMPARE(answer.header("X-Tessro-Occasion"), QByteArray("text-generate"));
    auto active = [this] {
        const json health = json::parse(send("GET", "/health").body.toStdString(), nullptr, false);
        // Yields -1 when the health reply is not an object or lacks a text section, so only a real
        // count of 0 ends the wait.
        return health.is_object() && health.contains("text") ? health["text"].value("active", -1) : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(active(), 0, 30000);
}

void TestTextE2E::modelListWithRolesAndEngines()
{
    m_engine->setModels(json::array({{{"id", "m-lm"}, {"object", "model"}}, {{"id", "m-zwei"}, {"object", "model"}}}));
    start();
    const auto answer = send("GET", "/v1/models");
    QCOMPARE(answer.status, 200);
    const json doc = json::parse(answer.body.toStdString());
    JCOMPARE(doc["object"], "list");
    JCOMPARE(doc["data"][0]["id"], "text-generate");
    JCOMPARE(doc["data"][0]["type"], "role");
    JCOMPARE(doc["data"][0]["endpoint"], "/text/generate");
    JCOMPARE(doc["data"][1]["id"], "eingebaut");
    JCOMPARE(doc["data"][2]["id"], "m-lm");
    JCOMPARE(doc["data"][2]["engine"], "lm");
    // Two roles and then engine models make four entries; of the models only the first is checked
    // by id.
    JCOMPARE(doc["data"].size(), size_t(4));
    JCOMPARE(doc["engines"][0]["id"], "lm");
    JCOMPARE(doc["engines"][0]["location"], "this_mac");
    // The engine's models appear reduced to their ids; the object field the engine server listed
    // is gone.
    JCOMPARE(doc["engines"][0]["models"], json::array({{{"id", "m-lm"}}, {{"id", "m-zwei"}}}));
    // The built-in text engine cannot be here: not listed; the programs listed from the first start follow.
    JCOMPARE(doc["engines"].size(), size_t(4));
    JCOMPARE(doc["engines"][1]["id"], "ace-step");
    JCOMPARE(doc["engines"][1]["models"], json::array());
    JCOMPARE(doc["data"][1]["target"], "");
}

void TestTextE2E::builtInEngineStartedWithItsCommandLineAndStoppedOnQuit()
{
    const QString data = m_env->dataFolder();
    const QString program = data + QStringLiteral("/Engines/Text/.venv/bin/omlx");
    QVERIFY(QDir().mkpath(QFileInfo(program).path()));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fakeOmlx);
    file.close();
    // Permissions are set after close: owner read, write and execute only, so the file can be run
    // as a program.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile base(data + QStringLiteral("/Engines/Text/base/settings.json"));
    QVERIFY(QDir().mkpath(data + QStringLiteral("/Engines/Text/base")));
    QVERIFY(base.open(QIODevice::WriteOnly));
    // keep must survive the binary's rewrite of this file, while the object under idle_timeout is
    // expected to become idle_timeout_seconds 600.
    base.write(R"({"keep":1,"idle_timeout":{"old":true}})");
    base.close();
    start();

    const auto answer = send("POST", "/v1/chat/completions", R"({"model":"eingebaut","messages":[{"role":"user","content":"Hi"}]})");
    QVERIFY2(answer.status == 200, (answer.raw + m_tessro->output()).constData());
    QFile keyFile(data + QStringLiteral("/Engines/Text/key"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QString key = QString::fromUtf8(keyFile.readAll()).trimmed();
    QCOMPARE(key.size(), 39);
    // The masked permissions must be empty: no group read, other read or other write bit on the
    // key file.
    QCOMPARE(keyFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::Permissions());
    // The script answers with the Authorization header it received, so this proves the binary sent
    // the key from the key file as a Bearer token.
    JCOMPARE(json::parse(answer.body.toStdString())["choices"][0]["message"]["content"].get<std::string>(),
             ("vom omlx Bearer " + key).toStdString());

    QFile recordFile(m_env->root() + QStringLiteral("/omlx.json"));
    QVERIFY(recordFile.open(QIODevice::ReadOnly));
    const json record = json::parse(recordFile.readAll().toStdString());
    const QString baseFolder = data + QStringLiteral("/Engines/Text/base");
    // Argument 12 is copied from the record itself so the full comparison accepts any value there;
    // it is checked against 2, 4, 8 and 16 just below.
    json expected = json::array({"serve", "--base-path", baseFolder.toStdString(), "--model-dir",
                                 (data + QStringLiteral("/Models/Text")).toStdString(), "--host", "127.0.0.1", "--port",
                                 std::to_string(m_enginePort), "--api-key", key.toStdString(), "--max-concurrent-requests",
                                 record["args"][12], "--paged-ssd-cache-max-size", "20GB", "--no-hf-cache",
                                 "--sse-keepalive-mode", "comment"});
    QCOMPARE(QString::fromStdString(record["args"].dump()), QString::fromStdString(expected.dump()));
    QVERIFY(QStringList({"2", "4", "8", "16"}).contains(QString::fromStdString(record["args"][12].get<std::string>())));
    // The script recorded HOME and HF_HUB_DISABLE_XET from its environment: HOME must be the base
    // folder, the other 1.
    JCOMPARE(record["home"], baseFolder.toStdString());
    JCOMPARE(record["xet"], "1");

    QFile settings(baseFolder + QStringLiteral("/settings.json"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const json written = json::parse(settings.readAll().toStdString());
    JCOMPARE(written["keep"], 1);
    JCOMPARE(written["idle_timeout"], json({{"idle_timeout_seconds", 600}}));
    QFile log(data + QStringLiteral("/Logs/text-engine.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The script prints this line on start, so finding it shows its output was collected into the
    // log file.
    QVERIFY(log.readAll().contains("omlx bereit"));

    const qint64 pid = record["pid"].get<qint64>();
    // The script's recorded pid is checked under /proc, which ties this step to Linux.
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    QVERIFY(m_tessro->terminate());
    // Ended: gone, or a zombie waiting for the test runner to reap it.
    const auto ended = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // In /proc/<pid>/stat the state letter follows the command name in parentheses, so ") Z "
        // marks a zombie; a file that cannot be opened means the process is gone.
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
}

TESSRO_TEST_MAIN(TestTextE2E)
} // namespace tst_text_e2e
