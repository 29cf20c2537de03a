/*
 * Tests of prepare and prepareAsync, which take a client's text-request body and settle the role,
 * model, engine, body to send, stream flag, image flag and notes. init seeds a fresh TestEnv with
 * six roles and two engines before every slot, and cleanup drops it. The single-case slots use the
 * synchronous prepare. The data-driven plainBodies and plainRefusals run each row through both
 * paths via prepareWhole and prepareSoon, which return either the Prepared result or the refusal
 * text. This lets the two outcomes be compared field by field.
 */
#include "tst_TextGatewayPrepare.h"
#include "TestEnv.h"
#include "core/api/text/TextGateway.h"
#include "core/platform/JsonForms.h"

#include <QTest>
#include <variant>
#include "TestPrograms.h"

namespace tst_TextGatewayPrepare {

using namespace TextGateway;

namespace {

// Builds one role object for the seeded settings, with a fresh UUID as id. Keys in extra are
// copied afterwards, so they could overwrite name, occasion or model.
json role(const char *name, const char *occasion, const char *model, json extra = json::object())
{
    json j{{"id", JsonForms::uuidText(QUuid::createUuid()).toStdString()}, {"name", name}, {"occasion", occasion},
           {"model", model}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

// The display name is the id upper-cased, so "ox" shows as "OX" in the note checked by
// targetOverridesModel.
json engine(const char *id, const char *kind, const char *base)
{
    return {{"id", id}, {"name", QByteArray(id).toUpper().toStdString()}, {"kind", kind}, {"baseURL", base}};
}

// Used as image payload. The expected "data:image/png;base64," prefix in imageMovesToVisionRole
// shows that dataURL classes it as PNG.
const QByteArray png24 = "iVBORw0KGgoAAAAAAAAAAAAA";

// The engine body and decision of a prepared request, or the refusal's text.
std::variant<Prepared, QString> prepareWhole(const QByteArray &body, BodyForm form, const std::optional<Target> &target)
{
    try {
        // The empty braces leave the argument before form at its default-constructed value.
        return prepare(body, Occasion::text, target, {}, form);
    } catch (const GatewayError &error) {
        return error.errorDescription();
    }
}
// A refusal thrown after the preparation waited for a worker thread is
// caught inside the awaiting coroutine: QCoro::waitFor would not return.
QCoro::Task<std::variant<Prepared, QString>> caught(Soon<Prepared> preparing)
{
    // asTask turns the Soon into a QCoro::Task so it can be awaited. Both Prepared and the refusal
    // text leave the coroutine as an ordinary value.
    try {
        co_return co_await asTask(std::move(preparing));
    } catch (const GatewayError &error) {
        co_return error.errorDescription();
    }
}
std::variant<Prepared, QString> prepareSoon(const QByteArray &body, BodyForm form, const std::optional<Target> &target)
{
    // This outer catch handles a GatewayError that escapes outside the awaiting coroutine rather
    // than inside it.
    try {
        return QCoro::waitFor(caught(prepareAsync(body, Occasion::text, target, form)));
    } catch (const GatewayError &error) {
        return error.errorDescription();
    }
}

// Returns no target when not chosen; otherwise the ox engine with a fixed model name. The
// dereference assumes init has already seeded the ox engine.
std::optional<Target> chosenTarget(bool chosen)
{
    if (!chosen)
        return std::nullopt;
    return Target{*Engine::find(QStringLiteral("ox")), QStringLiteral("gewaehltes-modell")};
}

}  // namespace

void TestTextGatewayPrepare::init()
{
    // A new environment per slot keeps settings written by one test out of the next.
    m_env = std::make_unique<TestEnv>();
    // text-generate is the default text role and names image-recognize in imagesTo. lm-role
    // carries the presets the lm engine adds. omlx-role has an empty systemPrompt. quote-role's
    // model contains a quote, a backslash and a tab, to test escaping when the name is written
    // back.
    const json roles = json::array({
        role("text-generate", "text", "big", {{"engine", "lm"}, {"imagesTo", "image-recognize"}}),
        role("image-recognize", "vision", "eye", {{"engine", "lm"}}),
        role("image-generate", "image", "flux"),
        role("lm-role", "text", "lm-model",
             {{"engine", "lm"}, {"reasoning", "none"}, {"temperature", 0.25}, {"systemPrompt", "Sei kurz."}}),
        role("omlx-role", "text", "o-model", {{"engine", "ox"}, {"reasoning", "none"}, {"systemPrompt", ""}}),
        role("quote-role", "text", "sag \"hi\"\\\t", {{"engine", "lm"}}),
    });
    const json engines = json::array({engine("lm", "lmStudio", "http://127.0.0.1:1234"),
                                      engine("ox", "omlx", "http://127.0.0.1:8000")});
    m_env->seedSettings({{"roles", TestEnv::jsonListValue(roles)},
                         {"engines", TestEnv::jsonListValue(engines)},
                         {"roles.migrated.2", true},
                         {"roles.migrated.3", true}});
}
// Resetting the pointer destroys the environment after each slot, before the next init.
void TestTextGatewayPrepare::cleanup() { m_env.reset(); }

void TestTextGatewayPrepare::emptyBodyUsesDefaultRole()
{
    // "{}" names no model, so the default text role text-generate decides: model big on engine lm.
    // model is appended after the messages that buildMessages produced.
    const Prepared p = prepare("{}", Occasion::text, std::nullopt);
    QCOMPARE(p.role, QStringLiteral("text-generate"));
    QCOMPARE(p.model, QStringLiteral("big"));
    QCOMPARE(p.engine.id, QStringLiteral("lm"));
    const QByteArray raw1 = R"({"messages":[{"role":"user","content":""}],"model":"big"})";
    QCOMPARE(p.body, raw1);
    QVERIFY(!p.stream);
    QVERIFY(!p.hasImage);
}

void TestTextGatewayPrepare::presetsForLMStudio()
{
    // lm-role's presets are applied. The system prompt becomes the first message, reasoning_effort
    // and temperature are appended, and for the lm engine a json_object response_format is
    // rewritten into json_schema named "answer". stream true carries into p.stream.
    const Prepared p = prepare(R"({"model":"lm-role","prompt":"p","stream":true,"response_format":{"type":"json_object"}})",
                               Occasion::text, std::nullopt);
    const QByteArray raw2 = R"({"model":"lm-model","stream":true,"response_format":{"type":"json_schema","json_schema":{"name":"answer","schema":{"type":"object"}}},)"
                                R"("messages":[{"role":"system","content":"Sei kurz."},{"role":"user","content":"p"}],"reasoning_effort":"none","temperature":0.25})";
    QCOMPARE(p.body, raw2);
    QVERIFY(p.stream);
}

void TestTextGatewayPrepare::clientValuesWin()
{
    // Every preset is already present in the body, so nothing is added. A null temperature counts
    // as given, the client's system message stands in for "Sei kurz.", and json_schema is left as
    // sent.
    const Prepared p = prepare(R"({"model":"lm-role","temperature":null,"reasoning_effort":"high","messages":[{"role":"system","content":"mein"},{"role":"user","content":"x"}],"response_format":{"type":"json_schema"}})",
                               Occasion::text, std::nullopt);
    const QByteArray raw3 = R"({"model":"lm-model","temperature":null,"reasoning_effort":"high","messages":[{"role":"system","content":"mein"},{"role":"user","content":"x"}],"response_format":{"type":"json_schema"}})";
    QCOMPARE(p.body, raw3);
}

void TestTextGatewayPrepare::reasoningOffForOMLX()
{
    // For the omlx-kind engine, the role's reasoning "none" becomes chat_template_kwargs instead
    // of reasoning_effort. The empty systemPrompt adds no system message.
    const Prepared p = prepare(R"({"model":"omlx-role","messages":[{"role":"user","content":"x"}]})", Occasion::text, std::nullopt);
    const QByteArray raw4 = R"({"model":"o-model","messages":[{"role":"user","content":"x"}],"chat_template_kwargs":{"enable_thinking":false}})";
    QCOMPARE(p.body, raw4);
}

void TestTextGatewayPrepare::imageMovesToVisionRole()
{
    // An image on a role with imagesTo moves the request to that role, here image-recognize with
    // model eye. A note records the move.
    const Prepared p = prepare(R"({"model":"text-generate","prompt":"was ist das","image":")" + png24 + "\"}",
                               Occasion::text, std::nullopt);
    QVERIFY(p.hasImage);
    QCOMPARE(p.role, QStringLiteral("image-recognize"));
    QCOMPARE(p.model, QStringLiteral("eye"));
    QCOMPARE(p.notes, QStringList{QStringLiteral("Bild → image-recognize")});
    const QByteArray raw5 = R"("model":"eye")";
    QVERIFY(p.body.contains(raw5));
    QVERIFY(p.body.contains("data:image/png;base64," + png24));
}

void TestTextGatewayPrepare::passthroughName()
{
    // A model name that matches no role passes through under the role "direkt", on the engine that
    // is default for text.
    const Prepared p = prepare(R"({"model":"qwen3:8b","prompt":"x"})", Occasion::text, std::nullopt);
    QCOMPARE(p.role, QStringLiteral("direkt"));
    QCOMPARE(p.model, QStringLiteral("qwen3:8b"));
    QCOMPARE(p.engine.id, Engine::defaultFor(Occasion::text).id);
}

void TestTextGatewayPrepare::targetOverridesModel()
{
    // The target replaces model and engine but leaves the role as lm-role. The last note combines
    // the engine's display name and the chosen model.
    Target target{*Engine::find(QStringLiteral("ox")), QStringLiteral("gewaehltes-modell")};
    const Prepared p = prepare(R"({"model":"lm-role","prompt":"x"})", Occasion::text, target);
    QCOMPARE(p.role, QStringLiteral("lm-role"));
    QCOMPARE(p.model, QStringLiteral("gewaehltes-modell"));
    QCOMPARE(p.engine.id, QStringLiteral("ox"));
    QCOMPARE(p.notes.last(), QStringLiteral("gewählt: OX · gewaehltes-modell"));
    // reasoning "none" of the role, sent to an oMLX engine, switches thinking off
    const QByteArray raw6 = R"("model":"gewaehltes-modell")";
    QVERIFY(p.body.contains(raw6));
    const QByteArray raw7 = R"("chat_template_kwargs":{"enable_thinking":false})";
    QVERIFY(p.body.contains(raw7));
}

// Both a JSON array and text that does not parse are refused with the same message. A role whose
// occasion is image is refused on the text task with a message naming both tasks.
void TestTextGatewayPrepare::refusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("array") << QByteArray("[]") << QStringLiteral("Der Rumpf muss ein JSON-Objekt sein.");
    QTest::newRow("not json") << QByteArray("{") << QStringLiteral("Der Rumpf muss ein JSON-Objekt sein.");
    QTest::newRow("image role on text")
        << QByteArray(R"({"model":"image-generate"})")
        << QStringLiteral("Der Anlass \"image-generate\" gehoert zur Aufgabe „Bild generieren“ (/image/generate), nicht zu „Text generieren“.");
}
void TestTextGatewayPrepare::refusals()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    // QFAIL is reached only if prepare accepts the body.
    try {
        prepare(body, Occasion::text, std::nullopt);
        QFAIL("accepted");
    } catch (const GatewayError &error) {
        QCOMPARE(error.errorDescription(), message);
    }
}

void TestTextGatewayPrepare::asyncConvertsFilesOffThread()
{
    const QByteArray body = R"({"model":"lm-role","messages":[{"role":"user","content":[{"type":"file","file":{"filename":"a.txt","file_data":"aGFsbG8="}}]}]})";
    // A file part makes prepareAsync convert it. The result matches the synchronous conversion:
    // one note and a text part with the "[Datei: …]" header.
    const Prepared p = QCoro::waitFor(asTask(prepareAsync(body, Occasion::text, std::nullopt)));
    QCOMPARE(p.notes, QStringList{QStringLiteral("Datei a.txt → Text")});
    const QByteArray raw8 = R"({"type":"text","text":"[Datei: a.txt]\n\nhallo"})";
    QVERIFY(p.body.contains(raw8));
}

// Legacy completions keep their prompt; responses keep their input; only the
// chat form (and a responses body without input) turns the task form into messages.
void TestTextGatewayPrepare::bodyForms_data()
{
    // The completions row keeps prompt, system, images and n, yet still gains reasoning_effort and
    // temperature. The chat row's own system "Du" replaces the preset "Sei kurz.".
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("completions keep the task form")
        << QStringLiteral("completions") << QByteArray(R"({"model":"lm-role","prompt":"Hallo","system":"Du","images":["x"],"n":2})")
        << QByteArray(R"({"model":"lm-model","prompt":"Hallo","system":"Du","images":["x"],"n":2,"reasoning_effort":"none","temperature":0.25})");
    QTest::newRow("responses with input")
        << QStringLiteral("responses") << QByteArray(R"({"model":"lm-role","input":[{"role":"user","content":"Hallo"}]})")
        << QByteArray(R"({"model":"lm-model","input":[{"role":"user","content":"Hallo"}],"reasoning_effort":"none","temperature":0.25})");
    QTest::newRow("responses without input")
        << QStringLiteral("responses") << QByteArray(R"({"model":"lm-role","prompt":"Hallo"})")
        << QByteArray(R"({"model":"lm-model","messages":[{"role":"system","content":"Sei kurz."},{"role":"user","content":"Hallo"}],"reasoning_effort":"none","temperature":0.25})");
    QTest::newRow("chat builds messages")
        << QStringLiteral("chat/completions") << QByteArray(R"({"model":"lm-role","prompt":"Hallo","system":"Du"})")
        << QByteArray(R"({"model":"lm-model","messages":[{"role":"system","content":"Du"},{"role":"user","content":"Hallo"}],"reasoning_effort":"none","temperature":0.25})");
}
void TestTextGatewayPrepare::bodyForms()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, sent);
    // bodyFormFor maps the path to a form. Both prepare and prepareAsync must send exactly the
    // same bytes for it.
    const BodyForm form = bodyFormFor(path);
    QCOMPARE(prepare(body, Occasion::text, std::nullopt, {}, form).body, sent);
    const Prepared p = QCoro::waitFor(asTask(prepareAsync(body, Occasion::text, std::nullopt, form)));
    QCOMPARE(p.body, sent);
    QCOMPARE(p.model, QStringLiteral("lm-model"));
}

// A body the gateway need not take apart goes to the engine in the client's
// own bytes with only the model replaced; any other through the tree. Either
// way the engine gets the same document and the request the same decision as
// on the whole path.
void TestTextGatewayPrepare::plainBodies_data()
{
    // chosen selects the ox target through chosenTarget. sent is the exact byte string the
    // asynchronous path must produce.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QByteArray>("sent");
    const QString chat = QStringLiteral("chat/completions");
    const QByteArray user = R"([{"role":"user","content":"Hallo"}])";
    // Rows default to the chat path and to no chosen target.
    auto row = [&](const char *name, const QByteArray &body, const QByteArray &sent, const QString &path = {},
                   bool chosen = false) {
        QTest::newRow(name) << (path.isEmpty() ? chat : path) << body << chosen << sent;
    };
    // the client's bytes, the model replaced
    row("plain", R"({"model":"text-generate","messages":)" + user + "}", R"({"model":"big","messages":)" + user + "}");
    // Only the value of model is replaced; spaces, tabs, newlines and the trailing newline stay
    // where the client put them.
    row("white space kept", "{ \"model\" :\t\"text-generate\" ,\n \"messages\": [ ] }\n",
        "{ \"model\" :\t\"big\" ,\n \"messages\": [ ] }\n");
    row("stream true", R"({"stream":true,"model":"text-generate","messages":[]})",
        R"({"stream":true,"model":"big","messages":[]})");
    row("stream not a boolean", R"({"model":"text-generate","messages":[],"stream":"ja"})",
        R"({"model":"big","messages":[],"stream":"ja"})");
    // The escaped name still resolves to text-generate, and the replacement "big" is written
    // without escapes.
    row("model spelt with an escape", R"({"model":"text\u002dgenerate","messages":[]})", R"({"model":"big","messages":[]})");
    // A non-string model falls back to the default role. The "}" inside the nested string must not
    // end the scan of the object early.
    row("model not a string: the default role", R"({"model":{"a":[1,"}"]},"messages":[]})",
        R"({"model":"big","messages":[]})");
    row("unicode and escapes kept", "{\"model\":\"text-generate\",\"messages\":[{\"role\":\"user\",\"content\":\"Grüße \\u00e9 \\\"😀\\\"\\n\"}]}",
        "{\"model\":\"big\",\"messages\":[{\"role\":\"user\",\"content\":\"Grüße \\u00e9 \\\"😀\\\"\\n\"}]}");
    // Values beyond the double and int64 ranges arrive unchanged because the client's bytes are
    // reused rather than re-serialised.
    row("numbers at the limits",
        R"({"model":"text-generate","messages":[],"max_tokens":18446744073709551615,"seed":-9223372036854775808,"top_p":1.7976931348623157e308,"x":-0.0})",
        R"({"model":"big","messages":[],"max_tokens":18446744073709551615,"seed":-9223372036854775808,"top_p":1.7976931348623157e308,"x":-0.0})");
    row("a name no role has stays as it is", R"({"model":"qwen3:8b", "messages":[]})", R"({"model":"qwen3:8b", "messages":[]})");
    row("every preset given by the client", R"({"model":"lm-role","messages":[{"role":"system","content":"s"}],"reasoning_effort":"x","temperature":1})",
        R"({"model":"lm-model","messages":[{"role":"system","content":"s"}],"reasoning_effort":"x","temperature":1})");
    row("a model name with quotes and controls", R"({"model":"quote-role","messages":[]})",
        R"({"model":"sag \"hi\"\\\u0009","messages":[]})");
    row("an image part moves to the vision role",
        R"({"model":"text-generate","messages":[{"role":"user","content":[{"type":"text","text":"?"},{"type":"image_url","image_url":{"url":"data:image/png;base64,)" + png24 + R"("}}]}]})",
        R"({"model":"eye","messages":[{"role":"user","content":[{"type":"text","text":"?"},{"type":"image_url","image_url":{"url":"data:image/png;base64,)" + png24 + R"("}}]}]})");
    // A content array holding a non-object ("x") is not counted as carrying an image, so the
    // request stays on text-generate.
    row("an image part among texts is no image",
        R"({"model":"text-generate","messages":[{"role":"user","content":["x",{"type":"image_url"}]}]})",
        R"({"model":"big","messages":[{"role":"user","content":["x",{"type":"image_url"}]}]})");
    // An image_url part counts only inside messages; the same shape under tools changes nothing.
    row("an image part outside messages is no image",
        R"({"model":"text-generate","messages":[],"tools":[{"content":[{"type":"image_url"}]}]})",
        R"({"model":"big","messages":[],"tools":[{"content":[{"type":"image_url"}]}]})");
    row("completions keep their prompt", R"({"model":"text-generate","prompt":"x"})", R"({"model":"big","prompt":"x"})",
        QStringLiteral("completions"));
    row("responses keep their input", R"({"input":"x","model":"text-generate"})", R"({"input":"x","model":"big"})",
        QStringLiteral("responses"));
    // The explicit size keeps the NUL inside the array. The sent body ends just before it, keeping
    // the space that precedes it.
    const QByteArray tail("\0 und mehr", 10);
    row("a NUL and bytes after the document", R"({"model":"text-generate","messages":[]} )" + tail,
        R"({"model":"big","messages":[]} )");
    row("the same with the model kept", R"({"model":"qwen3:8b","messages":[]})" + tail, R"({"model":"qwen3:8b","messages":[]})");
    // a large body is read on a worker thread, with the same outcome
    const QByteArray large = R"([{"role":"user","content":")" + QByteArray(300 * 1024, 'x') + R"("}])";
    row("large: the client's bytes", "{ \"model\": \"text-generate\", \"messages\":" + large + "}" + tail,
        "{ \"model\": \"big\", \"messages\":" + large + "}");
    row("large: a name no role has", R"({"model":"qwen3:8b","messages":)" + large + "}",
        R"({"model":"qwen3:8b","messages":)" + large + "}");
    // The body lacks lm-role's presets, so it is rebuilt. large.mid(1) drops the leading '[' so
    // the system message can be spliced in ahead of the user message.
    row("large: presets the body lacks, through the tree", R"({"model":"lm-role","messages":)" + large + "}",
        R"({"model":"lm-model","messages":[{"role":"system","content":"Sei kurz."},)" + large.mid(1)
            + R"(,"reasoning_effort":"none","temperature":0.25})");
    // With chosen set, the target's model replaces the role's model even on the byte-keeping path.
    row("a chosen engine's model", R"({"model":"text-generate","messages":[]})",
        R"({"model":"gewaehltes-modell","messages":[]})", chat, true);
    // through the tree: written anew
    row("model absent", R"({ "messages":[]})", R"({"messages":[],"model":"big"})");
    // The escaped key is written plainly. Its unknown value stays as the model under the direct
    // role.
    row("model key spelt with an escape", R"({"mod\u0065l":"qwen3:8b","messages":[]})", R"({"model":"qwen3:8b","messages":[]})");
    // Of two model keys the last wins: text-generate, so big. The key is written once.
    row("duplicate key", R"({"model":"qwen3:8b","model":"text-generate", "messages":[]})", R"({"model":"big","messages":[]})");
    row("duplicate key deep down", R"({"model":"text-generate", "messages":[{"role":"user","role":"system"}]})",
        R"({"model":"big","messages":[{"role":"system"}]})");
    // A leading byte order mark is dropped rather than refused.
    row("byte order mark", "\xEF\xBB\xBF{\"model\":\"text-generate\", \"messages\":[]}", R"({"model":"big","messages":[]})");
    row("task form", R"({"model":"text-generate","prompt":"Hallo"})",
        R"({"model":"big","messages":[{"role":"user","content":"Hallo"}]})");
    row("presets the body lacks", R"({"model":"lm-role", "messages":[{"role":"user","content":"x"}]})",
        R"({"model":"lm-model","messages":[{"role":"system","content":"Sei kurz."},{"role":"user","content":"x"}],"reasoning_effort":"none","temperature":0.25})");
    // reasoning_effort and temperature are given, but the system prompt still has to be inserted.
    row("a system prompt the body lacks", R"({"model":"lm-role", "messages":[],"reasoning_effort":"x","temperature":1})",
        R"({"model":"lm-model","messages":[{"role":"system","content":"Sei kurz."}],"reasoning_effort":"x","temperature":1})");
    row("JSON mode for LM Studio", R"({"model":"text-generate", "messages":[],"response_format":{"type":"json_object"}})",
        R"({"model":"big","messages":[],"response_format":{"type":"json_schema","json_schema":{"name":"answer","schema":{"type":"object"}}}})");
    row("reasoning off for oMLX", R"({"model":"omlx-role", "messages":[],"reasoning_effort":"none"})",
        R"({"model":"o-model","messages":[],"chat_template_kwargs":{"enable_thinking":false}})");
}
void TestTextGatewayPrepare::plainBodies()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, chosen);
    QFETCH(QByteArray, sent);
    const BodyForm form = bodyFormFor(path);
    const auto whole = prepareWhole(body, form, chosenTarget(chosen));
    const auto soon = prepareSoon(body, form, chosenTarget(chosen));
    QVERIFY(std::holds_alternative<Prepared>(whole));
    QVERIFY(std::holds_alternative<Prepared>(soon));
    const Prepared &w = std::get<Prepared>(whole);
    const Prepared &p = std::get<Prepared>(soon);
    QCOMPARE(p.body, sent);
    QVERIFY2(json::parse(p.body.toStdString()) == json::parse(w.body.toStdString()), w.body.constData());
    QCOMPARE(p.role, w.role);
    QCOMPARE(p.model, w.model);
    QCOMPARE(p.engine.id, w.engine.id);
    QCOMPARE(p.stream, w.stream);
    QCOMPARE(p.hasImage, w.hasImage);
    QCOMPARE(p.notes, w.notes);
}

// Bodies refused: the same text on both paths.
void TestTextGatewayPrepare::plainRefusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    const QString notObject = QStringLiteral("Der Rumpf muss ein JSON-Objekt sein.");
    QTest::newRow("cut off") << QByteArray(R"({"model":"text-generate","messages":[)") << notObject;
    QTest::newRow("text after the object") << QByteArray(R"({"model":"text-generate","messages":[]} {})") << notObject;
    QTest::newRow("large, text after the object")
        << QByteArray(R"({"model":"text-generate","messages":[],"x":")" + QByteArray(300 * 1024, 'x') + R"("} {})")
        << notObject;
    QTest::newRow("an array") << QByteArray(R"([{"model":"text-generate","messages":[]}])") << notObject;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"model\":\"text-generate\",\"messages\":[{\"content\":\"\xC3\x28\"}]}")
                                   << notObject;
    // 1e400 is outside the double range. This refusal names the offending key "n" instead of
    // rejecting the whole body as not an object.
    QTest::newRow("a number out of range")
        << QByteArray(R"({"model":"text-generate","messages":[{"role":"user","n":1e400}]})")
        << QStringLiteral("Die Zahl im Feld \"n\" liegt ausserhalb des darstellbaren Bereichs.");
    QTest::newRow("a role of another task")
        << QByteArray(R"({"model":"image-generate","messages":[]})")
        << QStringLiteral("Der Anlass \"image-generate\" gehoert zur Aufgabe „Bild generieren“ (/image/generate), nicht zu „Text generieren“.");
}
void TestTextGatewayPrepare::plainRefusals()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    // Every row uses the chat form with no chosen target.
    const auto whole = prepareWhole(body, BodyForm::chat, std::nullopt);
    const auto soon = prepareSoon(body, BodyForm::chat, std::nullopt);
    QVERIFY(std::holds_alternative<QString>(whole));
    QVERIFY(std::holds_alternative<QString>(soon));
    QCOMPARE(std::get<QString>(whole), message);
    QCOMPARE(std::get<QString>(soon), message);
}

TESSRO_TEST_MAIN(TestTextGatewayPrepare)
} // namespace tst_TextGatewayPrepare
