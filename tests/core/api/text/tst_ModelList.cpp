/*
 * Tests how ModelList builds its model lists from seeded settings and from model folders on disk.
 * The tests cover name sorting in the C locale, how an engine's base URL and provider flag map to
 * a location, and the whole JSON document of roles and engines. A FakeEngineServer stands in for a
 * cloud engine. QCoro::waitFor runs each coroutine to completion, so the checks read like
 * synchronous code. Results are compared as compact dumps of ordered_json, so key order is part of
 * every expectation.
 */
#include "TestEnv.h"
#include "FakeEngineServer.h"
#include "core/api/text/ModelList.h"
#include "core/platform/JsonForms.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_ModelList {

using json = nlohmann::ordered_json;

namespace {

// Builds a role object with a fresh UUID id, the given name and occasion, and the model "m-" plus
// the name. Keys in extra are added afterwards and override any key of the same name. For example,
// role("musik", "music") gets model "m-musik", which is the target the document test expects for
// the music role.
json role(const char *name, const char *occasion, json extra = json::object())
{
    json j{{"id", JsonForms::uuidText(QUuid::createUuid()).toStdString()}, {"name", name}, {"occasion", occasion},
           {"model", std::string("m-") + name}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

// Compact serialization lets QCOMPARE compare JSON as strings and print both sides when a check
// fails. Because the type is ordered_json, a difference in key order also makes the check fail.
QString dump(const json &j) { return QString::fromStdString(j.dump()); }

}  // namespace

class TestModelList : public QObject {
    Q_OBJECT
private slots:
    // The expected order ignores case and compares digits as numbers: alpha, Beta, model2,
    // model10. Plain byte order would instead give Beta, alpha, model10, model2, so this test
    // shows that sorting does not fall back to it in the C locale.
    void engineModelsSortedNaturallyInAnyLocale()
    {
        // A service started without a language setting runs in the C locale.
        QLocale::setDefault(QLocale::c());
        TestEnv env;
        const json engines = json::array(
            {{{"id", "tessro-text"}, {"name", "Tessro Text"}, {"kind", "tessroText"}, {"baseURL", "http://studio.local:1"}}});
        env.seedSettings({{"engines", TestEnv::jsonListValue(engines)}});
        // Each model is a folder under Models/Text holding a config.json. The file only needs to
        // exist, so its content is an empty object.
        for (const char *name : {"model10", "model2", "Beta", "alpha"}) {
            const QString folder = env.dataFolder() + QStringLiteral("/Models/Text/") + QLatin1String(name);
            QVERIFY(QDir().mkpath(folder));
            QFile config(folder + QStringLiteral("/config.json"));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write("{}");
        }
        // Only the single tessroText engine is seeded, so exactly one entry is expected, and its
        // "models" array is the folder list.
        const std::vector<json> list = QCoro::waitFor(ModelList::modelListEngines());
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(QString::fromStdString(list[0]["models"].dump()),
                 QStringLiteral(R"([{"id":"alpha"},{"id":"Beta"},{"id":"model2"},{"id":"model10"}])"));
    }

    void location_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<int>("provider");  // -1 unset, 0 false, 1 true
        QTest::addColumn<QString>("location");
        QTest::newRow("cloud, provider unset") << "cloud" << "http://127.0.0.1:9" << -1 << "provider";
        QTest::newRow("cloud, provider") << "cloud" << "http://127.0.0.1:9" << 1 << "provider";
        QTest::newRow("cloud on this computer") << "cloud" << "http://127.0.0.1:9/v1" << 0 << "this_mac";
        QTest::newRow("cloud in the LAN") << "cloud" << "http://10.0.0.5:9" << 0 << "other_computer";
        QTest::newRow("lm studio, localhost") << "lmStudio" << "http://localhost:1234" << -1 << "this_mac";
        QTest::newRow("ollama, ipv6 loopback") << "ollama" << "http://[::1]:11434" << -1 << "this_mac";
        QTest::newRow("omlx, other host") << "omlx" << "http://studio.local:8000" << -1 << "other_computer";
        QTest::newRow("no host") << "lmStudio" << "localhost:1234" << -1 << "other_computer";
        QTest::newRow("unparsable") << "lmStudio" << "http://[zz" << -1 << "other_computer";
        QTest::newRow("image program") << "flux" << "" << -1 << "this_mac";
    }
    void location()
    {
        QFETCH(QString, kind);
        QFETCH(QString, baseURL);
        QFETCH(int, provider);
        QFETCH(QString, location);
        json object{{"id", "e"}, {"name", "E"}, {"kind", kind.toStdString()}, {"baseURL", baseURL.toStdString()}};
        // The key is written only for 0 or 1. The -1 rows therefore test an object that has no
        // provider key at all, which is not the same as provider set to false.
        if (provider >= 0)
            object["provider"] = provider == 1;
        const auto engine = Engine::fromJson(object);
        QVERIFY(engine);
        QCOMPARE(ModelList::location(*engine), location);
    }

    // The whole document: roles first (with their extras), then the text engines'
    // models; other Macs are neither asked nor listed; cloud models by their modalities.
    void documentOfRolesAndEngines()
    {
        // The fake cloud answers /v1/models with four entries: one with modalities, one with none,
        // one whose id is a number, and one that carries its own "engine" field. Together they
        // show that odd entries are passed on in the data list.
        TestEnv env;
        FakeEngineServer cloud;
        QVERIFY(cloud.listen());
        cloud.setAnswer("GET", "/v1/models", FakeEngineServer::Answer::jsonText(R"({"data":[)"
                                           R"({"id":"seher","architecture":{"input_modalities":["text","image"],"output_modalities":["text"]}},)"
                                           R"({"id":"ohne-angaben"},)"
                                           R"({"id":7},)"
                                           R"({"id":"maler","architecture":{"output_modalities":["image"]},"engine":"fremd"}]})"));
        const std::string base = cloud.baseUrl().toStdString();
        const json engines = json::array({
            {{"id", "fern"}, {"name", "Fern"}, {"kind", "cloud"}, {"baseURL", base}, {"occasions", json::array({"text", "music"})}},
            {{"id", "mac2"}, {"name", "Mac Zwei"}, {"kind", "tessro"}, {"baseURL", base}},
            {{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", "http://127.0.0.1:1"}},
            // Stored on another computer; nothing of it can be here.
            {{"id", "flux"}, {"name", "FLUX.2"}, {"kind", "flux"}, {"baseURL", ""}},
        });
        const json roles = json::array({
            role("schreiben", "text", {{"note", "Für Briefe"}}),
            role("sprechen", "speech"),
            role("musik", "music"),
        });
        const json voices = json::array({{{"name", "Anna"}, {"description", "hell"}}, {{"name", "Bert"}, {"description", "tief"}}});
        env.seedSettings({{"engines", TestEnv::jsonListValue(engines)},
                          {"roles", TestEnv::jsonListValue(roles)},
                          {"roles.migrated.2", true},
                          {"roles.migrated.3", true},
                          {"speech.voices", TestEnv::jsonListValue(voices)}});

        const HttpResponse answer = QCoro::waitFor(ModelList::modelListDocument());
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.contentType, QStringLiteral("application/json"));
        QVERIFY(answer.headers.isEmpty());
        const json doc = json::parse(answer.body.toStdString());
        // Collects the top-level keys in the order they were parsed. This checks that the document
        // lists object, data and engines in exactly that order.
        QCOMPARE(dump(json::array({"object", "data", "engines"})),
                 dump([&] { json keys = json::array(); for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key()); return keys; }()));
        const json &data = doc["data"];
        // Three roles plus the four entries the cloud engine reported. The lmStudio engine adds
        // nothing to data.
        QCOMPARE(data.size(), size_t(3 + 4));
        // The defaults value is copied from the actual output, so this check covers only where
        // that key appears, not what it contains.
        QCOMPARE(dump(data[0]), dump(json{{"id", "schreiben"}, {"object", "model"}, {"owned_by", "tessro"}, {"type", "role"},
                                          {"occasion", "text"}, {"endpoint", "/text/generate"}, {"target", "m-schreiben"},
                                          {"defaults", data[0]["defaults"]}, {"description", "Für Briefe"}}));
        QCOMPARE(dump(data[1]["voices"]), QStringLiteral(R"(["Anna","Bert"])"));
        QVERIFY(!data[1].contains("description"));
        QCOMPARE(dump(data[1]["endpoint"]), QStringLiteral(R"("/speech/generate")"));
        // Speech has no engine here: neither the audio service nor its model is named, the notice says why.
        QCOMPARE(dump(data[1]["target"]), QStringLiteral(R"("")"));
        QCOMPARE(QString::fromStdString(data[1].value("notice", std::string())),
                 QStringLiteral("Für Sprache gibt es hier noch keine Engine. Sprache kommt hier von einem Dienst oder einem "
                                "anderen Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen."));
        // Music comes from ACE-Step here: its model, no notice of another one.
        QCOMPARE(dump(data[2]["target"]), QStringLiteral(R"("m-musik")"));
        QVERIFY(!data[2].contains("notice"));
        // The cloud engine's entries as it reported them, each with the engine's id (its own "engine" replaced).
        QCOMPARE(dump(data[3]["id"]), QStringLiteral(R"("seher")"));
        QCOMPARE(dump(data[3]["engine"]), QStringLiteral(R"("fern")"));
        // The entry with the numeric id 7 is still passed on in data, unchanged apart from the
        // added engine key.
        QCOMPARE(dump(data[5]), QStringLiteral(R"({"id":7,"engine":"fern"})"));
        QCOMPARE(dump(data[6]["engine"]), QStringLiteral(R"("fern")"));

        const json &list = doc["engines"];
        QCOMPARE(list.size(), size_t(2));  // the other computer and the image program are left out
        QCOMPARE(dump(list[0]["location"]), QStringLiteral(R"("provider")"));
        // In this list only entries with a string id are kept, which gives three models instead of
        // four. An image input modality adds "vision" and sets accepts_images. No modalities at
        // all gives plain text. An image output gives the image occasion.
        QCOMPARE(dump(list[0]["models"]),
                 QStringLiteral(R"([{"id":"seher","occasions":["text","vision"],"accepts_images":true},)"
                                R"({"id":"ohne-angaben","occasions":["text"],"accepts_images":false},)"
                                R"({"id":"maler","occasions":["image"],"accepts_images":false}])"));
        // The lmStudio entry keeps its id, name and kind, gains a location and occasions, and its
        // models list is expected to be empty.
        QCOMPARE(dump(list[1]), QStringLiteral(R"({"id":"lm","name":"LM","kind":"lmStudio","location":"this_mac","occasions":["text","vision"],"models":[]})"));
        // The tessro engine "mac2" uses the same base URL as the cloud engine, so any request sent
        // for it would also land on this server and push the count above two.
        QCOMPARE(cloud.requests().size(), 2);  // the cloud engine twice, the other Mac never
    }
};

TESSRO_TEST_MAIN(TestModelList)
} // namespace tst_ModelList
#include "tst_ModelList.moc"
