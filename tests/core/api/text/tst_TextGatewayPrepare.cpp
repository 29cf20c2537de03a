#include "tst_TextGatewayPrepare.h"
#include "TestEnv.h"
#include "core/api/text/TextGateway.h"
#include "core/platform/JsonForms.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_TextGatewayPrepare {

using namespace TextGateway;

namespace {

json role(const char *name, const char *occasion, const char *model, json extra = json::object())
{
    json j{{"id", JsonForms::uuidText(QUuid::createUuid()).toStdString()}, {"name", name}, {"occasion", occasion},
           {"model", model}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

json engine(const char *id, const char *kind, const char *base)
{
    return {{"id", id}, {"name", QByteArray(id).toUpper().toStdString()}, {"kind", kind}, {"baseURL", base}};
}

const QByteArray png24 = "iVBORw0KGgoAAAAAAAAAAAAA";

}  // namespace

void TestTextGatewayPrepare::init()
{
    m_env = std::make_unique<TestEnv>();
    const json roles = json::array({
        role("text-generate", "text", "big", {{"engine", "lm"}, {"imagesTo", "image-recognize"}}),
        role("image-recognize", "vision", "eye", {{"engine", "lm"}}),
        role("image-generate", "image", "flux"),
        role("lm-role", "text", "lm-model",
             {{"engine", "lm"}, {"reasoning", "none"}, {"temperature", 0.25}, {"systemPrompt", "Sei kurz."}}),
        role("omlx-role", "text", "o-model", {{"engine", "ox"}, {"reasoning", "none"}, {"systemPrompt", ""}}),
    });
    const json engines = json::array({engine("lm", "lmStudio", "http://127.0.0.1:1234"),
                                      engine("ox", "omlx", "http://127.0.0.1:8000")});
    m_env->seedSettings({{"roles", TestEnv::jsonListValue(roles)},
                         {"engines", TestEnv::jsonListValue(engines)},
                         {"roles.migrated.2", true},
                         {"roles.migrated.3", true}});
}
void TestTextGatewayPrepare::cleanup() { m_env.reset(); }

void TestTextGatewayPrepare::emptyBodyUsesDefaultRole()
{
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
    const Prepared p = prepare(R"({"model":"lm-role","prompt":"p","stream":true,"response_format":{"type":"json_object"}})",
                               Occasion::text, std::nullopt);
    const QByteArray raw2 = R"({"model":"lm-model","stream":true,"response_format":{"type":"json_schema","json_schema":{"name":"answer","schema":{"type":"object"}}},)"
                                R"("messages":[{"role":"system","content":"Sei kurz."},{"role":"user","content":"p"}],"reasoning_effort":"none","temperature":0.25})";
    QCOMPARE(p.body, raw2);
    QVERIFY(p.stream);
}

void TestTextGatewayPrepare::clientValuesWin()
{
    const Prepared p = prepare(R"({"model":"lm-role","temperature":null,"reasoning_effort":"high","messages":[{"role":"system","content":"mein"},{"role":"user","content":"x"}],"response_format":{"type":"json_schema"}})",
                               Occasion::text, std::nullopt);
    const QByteArray raw3 = R"({"model":"lm-model","temperature":null,"reasoning_effort":"high","messages":[{"role":"system","content":"mein"},{"role":"user","content":"x"}],"response_format":{"type":"json_schema"}})";
    QCOMPARE(p.body, raw3);
}

void TestTextGatewayPrepare::reasoningOffForOMLX()
{
    const Prepared p = prepare(R"({"model":"omlx-role","messages":[{"role":"user","content":"x"}]})", Occasion::text, std::nullopt);
    const QByteArray raw4 = R"({"model":"o-model","messages":[{"role":"user","content":"x"}],"chat_template_kwargs":{"enable_thinking":false}})";
    QCOMPARE(p.body, raw4);
}

void TestTextGatewayPrepare::imageMovesToVisionRole()
{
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
    const Prepared p = prepare(R"({"model":"qwen3:8b","prompt":"x"})", Occasion::text, std::nullopt);
    QCOMPARE(p.role, QStringLiteral("direkt"));
    QCOMPARE(p.model, QStringLiteral("qwen3:8b"));
    QCOMPARE(p.engine.id, Engine::defaultFor(Occasion::text).id);
}

void TestTextGatewayPrepare::targetOverridesModel()
{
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
    const Prepared p = QCoro::waitFor(asTask(prepareAsync(body, Occasion::text, std::nullopt)));
    QCOMPARE(p.notes, QStringList{QStringLiteral("Datei a.txt → Text")});
    const QByteArray raw8 = R"({"type":"text","text":"[Datei: a.txt]\n\nhallo"})";
    QVERIFY(p.body.contains(raw8));
}

// Legacy completions keep their prompt; responses keep their input; only the
// chat form (and a responses body without input) turns the task form into messages.
void TestTextGatewayPrepare::bodyForms_data()
{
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
    const BodyForm form = bodyFormFor(path);
    QCOMPARE(prepare(body, Occasion::text, std::nullopt, {}, form).body, sent);
    const Prepared p = QCoro::waitFor(asTask(prepareAsync(body, Occasion::text, std::nullopt, form)));
    QCOMPARE(p.body, sent);
    QCOMPARE(p.model, QStringLiteral("lm-model"));
}

TESSRO_TEST_MAIN(TestTextGatewayPrepare)
} // namespace tst_TextGatewayPrepare
