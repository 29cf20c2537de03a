/*
 * Checks the engine records: which built-ins appear when nothing is stored, how stored lists are
 * read, kept or set aside, and how one record turns into JSON and back. Other tests pin the
 * per-kind tables, the address normalisation in apiBase, the occasions an engine serves, whether
 * an address counts as local, and the headers authorize sets. The last group covers the default
 * engine per occasion, role resolution, sorting by name, id making, and the messages shown when no
 * engine exists yet. Each test makes its own TestEnv, so settings and files written in one are not
 * seen by the next.
 */
#include "TestEnv.h"
#include "core/config/Engine.h"
#include "core/config/EnginePlatform.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_engines {

using json = nlohmann::ordered_json;


namespace {

// The id doubles as the name. The four trailing optional fields stay empty, which the tests rely
// on when they expect default occasions or no key.
Engine engine(const QString &id, EngineKind kind, const QString &url = QString(), std::optional<QString> key = {})
{
    return Engine{id, id, kind, url, key, {}, {}, {}, {}};
}

// QVERIFY inside this void helper returns only from the helper on failure. The failure is still
// recorded, but the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Keeps list order, so comparisons check both which records exist and the order they come in.
QStringList ids(const QList<Engine> &engines)
{
    QStringList out;
    for (const Engine &e : engines)
        out << e.id;
    return out;
}

} // namespace

class TestEngines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtInsWhenNothingIsStored_data();
    void builtInsWhenNothingIsStored();
    void storedEmptyListIsKeptAndFindFallsBackToBuiltIns();
    void badRecordGivesBuiltInsAndIsKeptAsideOnSave();
    void recordWithoutOptionalsRoundTrips();
    void kindTables();
    void apiBase_data();
    void apiBase();
    void servedOccasionsOfCloud();
    void isOnThisMac_data();
    void isOnThisMac();
    void authorize_data();
    void authorize();
    void textEngineKeyIsMadeOnceAndSent();
    void defaultForAndResolvedEngine();
    void whatCanBeHere_data();
    void whatCanBeHere();
    void noEngineYetSaysWhichWorkAndHow_data();
    void noEngineYetSaysWhichWorkAndHow();
    void servingOccasionSortsByName();
    void makeID_data();
    void makeID();
};

void TestEngines::builtInsWhenNothingIsStored_data()
{
    QTest::addColumn<json>("settings");
    QTest::addColumn<QString>("lmstudio");
    // The rows show that an llm.baseURL setting feeds the lmstudio built-in after a trailing /v1
    // is cut, while a blank value falls back to port 1234.
    QTest::newRow("nothing") << json::object() << "http://localhost:1234";
    QTest::newRow("old address with /v1") << json{{"llm.baseURL", "http://localhost:1235/v1"}} << "http://localhost:1235";
    QTest::newRow("old address blank") << json{{"llm.baseURL", "  \t"}} << "http://localhost:1234";
}

void TestEngines::builtInsWhenNothingIsStored()
{
    QFETCH(json, settings);
    QFETCH(QString, lmstudio);
    TestEnv env;
    env.seedSettings(settings);
    // With no engines key, Settings::engines returns the eight built-ins in a fixed order, so
    // index 4 is lmstudio and index 5 is ollama.
    const auto engines = Settings::engines();
    QCOMPARE(ids(engines),
             (QStringList{"tessro-text", "flux", "mlx-audio", "ace-step", "lmstudio", "ollama", "omlx", "stable-audio"}));
    QCOMPARE(engines[0].baseURL, QStringLiteral("http://127.0.0.1:1239"));
    QCOMPARE(engines[4].baseURL, lmstudio);
    QCOMPARE(engines[5].baseURL, QStringLiteral("http://localhost:11434"));
    // Reading the built-ins does not write them back; the engines key is still absent.
    QVERIFY(!UserDefaults::contains("engines"));
}

void TestEngines::storedEmptyListIsKeptAndFindFallsBackToBuiltIns()
{
    TestEnv env;
    // An empty stored list is kept as it is, yet Engine::find still reaches the built-ins, so
    // lookups by a built-in id keep working.
    env.seedSettings({{"engines", TestEnv::jsonListValue(json::array())}});
    QVERIFY(Settings::engines().isEmpty());
    const auto flux = Engine::find(QStringLiteral("flux"));
    QVERIFY(flux);
    QCOMPARE(flux->kind, EngineKind::flux);
    // A null id and an unknown id both give nullopt.
    QCOMPARE(Engine::find(std::nullopt), std::nullopt);
    QCOMPARE(Engine::find(QStringLiteral("nope")), std::nullopt);

    // A configured record overrides the built-in one of the same id.
    Settings::saveEngines({engine("flux", EngineKind::flux, "x")});
    QCOMPARE(Engine::find(QStringLiteral("flux"))->baseURL, QStringLiteral("x"));
}

void TestEngines::badRecordGivesBuiltInsAndIsKeptAsideOnSave()
{
    TestEnv env;
    // A list whose one entry cannot be read holds nothing usable; the entry
    // is written back with the next save.
    const json entry = {{"id", "x"}, {"name", "X"}, {"kind", "gpu"}, {"baseURL", ""}};
    env.seedSettings({{"engines", TestEnv::jsonListValue(json::array({entry}))}});
    // The single entry cannot be read, so the list is treated as holding nothing usable and the
    // eight built-ins come back.
    QCOMPARE(Settings::engines().size(), 8);
    Settings::saveEngines({engine("cloud-a", EngineKind::cloud, "https://api.example.org")});
    QCOMPARE(ids(Settings::engines()), QStringList{"cloud-a"});
    const json stored = json::parse(UserDefaults::data("engines").value_or(QByteArray()).toStdString());
    // After the save the stored array has two entries, and the unreadable record comes first,
    // unchanged. Nothing goes to engines.unreadable, because the array itself could be read.
    QCOMPARE(stored.size(), size_t(2));
    QCOMPARE(stored.at(0), entry);
    QVERIFY(!UserDefaults::contains("engines.unreadable"));

    // A stored value that is no list at all is kept aside before a save.
    const QByteArray bad = "{not a list";
    // Data that is not a JSON array at all also yields the built-ins. On save it is copied byte
    // for byte to engines.unreadable, with a warning naming that key, before being replaced.
    env.seedSettings({{"engines", TestEnv::dataValue(bad)}});
    QCOMPARE(Settings::engines().size(), 8);
    // ignoreMessage both silences the warning and requires it: the test fails if no matching
    // warning is emitted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("engines.unreadable"));
    Settings::saveEngines({engine("cloud-a", EngineKind::cloud, "https://api.example.org")});
    QCOMPARE(UserDefaults::data("engines.unreadable"), std::optional<QByteArray>(bad));
    QCOMPARE(ids(Settings::engines()), QStringList{"cloud-a"});
}

void TestEngines::recordWithoutOptionalsRoundTrips()
{
    TestEnv env;
    const json record{{"id", "a"}, {"name", "A"}, {"kind", "ollama"}, {"baseURL", "http://h:1"}};
    env.seedSettings({{"engines", TestEnv::jsonListValue(json::array({record}))}});
    const auto engines = Settings::engines();
    QCOMPARE(engines.size(), 1);
    // Missing optional fields read as nullopt and are left out again on save, so the stored JSON
    // equals the seeded record exactly.
    QCOMPARE(engines[0].key, std::nullopt);
    QCOMPARE(engines[0].imageDialect, std::nullopt);
    Settings::saveEngines(engines);
    QCOMPARE(JsonForms::parse(*UserDefaults::data("engines")), std::optional<json>(json::array({record})));

    // With every optional field set, toJson writes them after the four required keys. provider
    // false and an empty manualOccasions list are written out, not dropped.
    Engine full = engine("c", EngineKind::cloud, "u", "k");
    full.provider = false;
    full.occasions = QList<Occasion>{Occasion::image};
    full.manualOccasions = QList<Occasion>{};
    full.imageDialect = ImageDialect::chat;
    const json j = full.toJson();
    QCOMPARE(QString::fromStdString(j.dump()),
             QStringLiteral(R"({"id":"c","name":"c","kind":"cloud","baseURL":"u","key":"k","provider":false,)"
                            R"("occasions":["image"],"manualOccasions":[],"imageDialect":"chat"})"));
    QCOMPARE(Engine::fromJson(j), std::optional<Engine>(full));
    json wrong = j;
    // One unknown occasion name makes fromJson reject the whole record rather than skip that
    // value.
    wrong["occasions"] = json::array({"painting"});
    QCOMPARE(Engine::fromJson(wrong), std::nullopt);
}

void TestEngines::kindTables()
{
    // Ten kinds exist and raw names match case-sensitively. isReachedByURL also takes a plain
    // integer and answers false for 10.
    QCOMPARE(EngineKinds::all().size(), 10);
    QCOMPARE(EngineKinds::title(EngineKind::cloud), QStringLiteral("OpenAI-kompatibel"));
    QCOMPARE(EngineKinds::fromRaw("stableAudio"), std::optional<EngineKind>(EngineKind::stableAudio));
    QCOMPARE(EngineKinds::fromRaw("StableAudio"), std::nullopt);
    QStringList reached;
    for (EngineKind k : EngineKinds::all())
        if (EngineKinds::isReachedByURL(k))
            reached << EngineKinds::rawValue(k);
    // Six of the ten kinds are reached at an address, and they come out in table order.
    QCOMPARE(reached, (QStringList{"tessroText", "lmStudio", "ollama", "omlx", "tessro", "cloud"}));
    QVERIFY(!EngineKinds::isReachedByURL(10));
    QVERIFY(EngineKinds::summary(EngineKind::flux).startsWith("Eigenes Programm „Tessro FLUX“"));
    QVERIFY(EngineKinds::defaultBaseURL(EngineKind::tessro).endsWith(".local:1235"));
}

void TestEngines::apiBase_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "http://localhost:1234" << "http://localhost:1234/v1/";
    QTest::newRow("with /v1/") << "http://localhost:1234/v1/" << "http://localhost:1234/v1/";
    QTest::newRow("blanks, two slashes") << " \thttp://h:1/v1// " << "http://h:1/v1/";
    QTest::newRow("capital V") << "http://h:1/V1" << "http://h:1/V1/v1/";
    QTest::newRow("path") << "https://h/api" << "https://h/api/v1/";
    QTest::newRow("empty") << "" << "/v1/";
}

void TestEngines::apiBase()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(engine("e", EngineKind::lmStudio, url).apiBase(), expected);
}

void TestEngines::servedOccasionsOfCloud()
{
    // Without occasions, a cloud engine serves text and vision. Setting occasions replaces that,
    // and a set but empty manualOccasions list overrides both, so the engine serves nothing.
    Engine cloud = engine("c", EngineKind::cloud);
    QCOMPARE(cloud.servedOccasions(), (QList<Occasion>{Occasion::text, Occasion::vision}));
    cloud.occasions = QList<Occasion>{Occasion::image};
    QCOMPARE(cloud.servedOccasions(), QList<Occasion>{Occasion::image});
    cloud.manualOccasions = QList<Occasion>{};
    QVERIFY(cloud.servedOccasions().isEmpty());
    // The tessro kind serves every occasion; mlxAudio serves speech, transcription and music, in
    // that order.
    QCOMPARE(engine("t", EngineKind::tessro).servedOccasions(), Occasions::all());
    QCOMPARE(engine("m", EngineKind::mlxAudio).servedOccasions(),
             (QList<Occasion>{Occasion::speech, Occasion::transcription, Occasion::music}));
}

void TestEngines::isOnThisMac_data()
{
    QTest::addColumn<EngineKind>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    // For cloud, loopback counts as local for IPv4, for IPv6 and for localhost in any letter case.
    // A bare word without a scheme has no host and is not local. tessro is not local even at
    // loopback, while flux is local with no address at all.
    QTest::newRow("cloud loopback") << EngineKind::cloud << "http://127.0.0.1:9000" << true;
    QTest::newRow("cloud ipv6 loopback") << EngineKind::cloud << "http://[::1]:9000" << true;
    QTest::newRow("cloud other computer") << EngineKind::cloud << "http://192.168.1.20:9000" << false;
    QTest::newRow("cloud not a url") << EngineKind::cloud << "kein url" << false;
    QTest::newRow("cloud no host") << EngineKind::cloud << "localhost" << false;
    QTest::newRow("cloud host case") << EngineKind::cloud << "http://LOCALHOST:1" << true;
    QTest::newRow("tessro loopback") << EngineKind::tessro << "http://127.0.0.1:1235" << false;
    QTest::newRow("flux without address") << EngineKind::flux << "" << true;
}

void TestEngines::isOnThisMac()
{
    QFETCH(EngineKind, kind);
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(engine("e", kind, url).isOnThisMac(), expected);
}

void TestEngines::authorize_data()
{
    QTest::addColumn<EngineKind>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("hop");
    QTest::addColumn<bool>("userAgent");
    // none is a null QString, which the test turns into an absent key. The empty string in the
    // "cloud empty key" row stands for a key that is present but empty, and it still sends no
    // header.
    const QString none;
    // Without its own key, omlx at a local address uses the key from the settings file the test
    // writes under ~/.omlx, while at another computer it gets no header; its own key wins in both
    // cases. Only cloud adds a Tessro/ User-Agent, lmStudio ignores keys, and tessro at another
    // computer sends X-Tessro-Hop 1 with or without a key.
    QTest::newRow("omlx local, own settings key") << EngineKind::omlx << "http://localhost:8000" << none
                                                 << QByteArray("Bearer omlx-admin") << QByteArray() << false;
    QTest::newRow("omlx other computer") << EngineKind::omlx << "http://192.168.1.20:8000" << none << QByteArray()
                                         << QByteArray() << false;
    QTest::newRow("omlx own key") << EngineKind::omlx << "http://192.168.1.20:8000" << "k1" << QByteArray("Bearer k1")
                                  << QByteArray() << false;
    QTest::newRow("cloud empty key") << EngineKind::cloud << "https://api.example.org" << "" << QByteArray()
                                     << QByteArray() << true;
    QTest::newRow("cloud key") << EngineKind::cloud << "https://api.example.org" << "sk" << QByteArray("Bearer sk")
                               << QByteArray() << true;
    QTest::newRow("lm studio key ignored") << EngineKind::lmStudio << "http://localhost:1234" << "k" << QByteArray()
                                           << QByteArray() << false;
    QTest::newRow("other computer") << EngineKind::tessro << "http://studio.local:1235" << "tsr_x"
                                    << QByteArray("Bearer tsr_x") << QByteArray("1") << false;
    QTest::newRow("other computer without key") << EngineKind::tessro << "http://studio.local:1235" << none
                                                << QByteArray() << QByteArray("1") << false;
}

void TestEngines::authorize()
{
    QFETCH(EngineKind, kind);
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, hop);
    QFETCH(bool, userAgent);
    TestEnv env;
    writeFile(QDir::homePath() + "/.omlx/settings.json", R"({"auth":{"api_key":"omlx-admin"}})");
    QNetworkRequest request(QUrl("http://x/"));
    // The stale header is set only for rows that expect an Authorization value, so those rows
    // prove authorize replaces it. Rows that expect none start from a bare request, so removing an
    // old header is not checked.
    request.setRawHeader("Authorization", "Bearer stale");
    if (authorization.isEmpty())
        request = QNetworkRequest(QUrl("http://x/"));
    engine("e", kind, url, key.isNull() ? std::nullopt : std::optional<QString>(key)).authorize(request);
    QCOMPARE(request.rawHeader("Authorization"), authorization);
    QCOMPARE(request.rawHeader("X-Tessro-Hop"), hop);
    QCOMPARE(request.rawHeader("User-Agent").startsWith("Tessro/"), userAgent);
}

void TestEngines::textEngineKeyIsMadeOnceAndSent()
{
    TestEnv env;
    QNetworkRequest first, second;
    // The first call creates a key of the form tessro- followed by 32 hex digits and stores it in
    // Text/key under the engines folder. The second call sends the same key, so both requests
    // carry identical headers.
    engine("tessro-text", EngineKind::tessroText).authorize(first);
    engine("tessro-text", EngineKind::tessroText).authorize(second);
    const QByteArray header = first.rawHeader("Authorization");
    QVERIFY(QRegularExpression("^Bearer tessro-[0-9a-f]{32}$").match(QString::fromLatin1(header)).hasMatch());
    QCOMPARE(second.rawHeader("Authorization"), header);
    QFile keyFile(DataFolder::engines() + "/Text/key");
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    // The file holds the bare key, without the Bearer prefix.
    QCOMPARE("Bearer " + keyFile.readAll(), header);
}

void TestEngines::defaultForAndResolvedEngine()
{
    TestEnv env;
    // Text from Ollama, music from ACE-Step; images and speech have no engine
    // that can be here: their default is one that is never shown.
    QCOMPARE(Engine::defaultFor(Occasion::text).id, QStringLiteral("ollama"));
    QCOMPARE(Engine::defaultFor(Occasion::music).id, QStringLiteral("ace-step"));
    // The defaults for image, speech and transcription cannot exist here, while those for text,
    // vision and music can.
    for (Occasion occasion : {Occasion::image, Occasion::speech, Occasion::transcription})
        QVERIFY(!EngineKinds::existsHere(Engine::defaultFor(occasion)));
    for (Occasion occasion : {Occasion::text, Occasion::vision, Occasion::music})
        QVERIFY(EngineKinds::existsHere(Engine::defaultFor(occasion)));

    // A user-installed LM Studio serves text, the built-in engine's files or not.
    writeFile(QDir::homePath() + "/Applications/LM-Studio-0.3.9.AppImage", "", true);
    // An executable AppImage under ~/Applications is enough to make lmstudio the vision default.
    // It stays the text default even once the built-in text program exists.
    QCOMPARE(Engine::defaultFor(Occasion::vision).id, QStringLiteral("lmstudio"));
    writeFile(DataFolder::engines() + "/Text/.venv/bin/omlx", "#!/bin/sh\n", true);
    QCOMPARE(Engine::defaultFor(Occasion::text).id, QStringLiteral("lmstudio"));

    // Removed records fall back to the built-in record.
    Settings::saveEngines({engine("lmstudio", EngineKind::lmStudio, "http://elsewhere:1234")});
    // Speech still gets mlx-audio although the saved list lacks it, because defaults fall back to
    // the built-in records.
    QCOMPARE(Engine::defaultFor(Occasion::speech).id, QStringLiteral("mlx-audio"));

    // resolvedEngine passes over an engine that does not serve the role's occasion. lmstudio
    // cannot do speech, so the speech default comes back. For text, the saved lmstudio record with
    // its changed address is used, and an unknown id falls back to the text default, which is
    // lmstudio.
    Role r = Roles::shippedRole(Occasion::speech);
    r.engine = QStringLiteral("lmstudio");
    QCOMPARE(r.resolvedEngine().id, QStringLiteral("mlx-audio"));
    r.occasion = Occasion::text;
    QCOMPARE(r.resolvedEngine().baseURL, QStringLiteral("http://elsewhere:1234"));
    r.engine = QStringLiteral("deleted");
    QCOMPARE(r.resolvedEngine().id, QStringLiteral("lmstudio"));
}

void TestEngines::servingOccasionSortsByName()
{
    TestEnv env;
    auto named = [](const char *id, const char *name, EngineKind kind) {
        Engine e = engine(id, kind);
        e.name = name;
        return e;
    };
    // Sorting ignores case and compares numbers by value, giving alpha, engine 2, Engine 2, Engine
    // 10, with b ahead of e for the two spellings of engine 2. The flux record serves only images.
    Settings::saveEngines({named("a", "Engine 10", EngineKind::ollama), named("b", "engine 2", EngineKind::cloud),
                           named("c", "Bild", EngineKind::flux), named("d", "alpha", EngineKind::lmStudio),
                           named("e", "Engine 2", EngineKind::omlx)});
    QCOMPARE(ids(Engine::servingOccasion(Occasion::text)), (QStringList{"d", "b", "e", "a"}));
    QCOMPARE(ids(Engine::servingOccasion(Occasion::image)), QStringList{"c"});
}

void TestEngines::makeID_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");
    // makeID lowercases the name and joins words with dashes. A taken id gets -2, -3 and so on,
    // the first free number winning, and a name that cleans to nothing becomes engine.
    QTest::newRow("free") << "Mein Server" << QStringList{} << "mein-server";
    QTest::newRow("taken twice") << "Mein Server" << QStringList{"mein-server", "mein-server-2"} << "mein-server-3";
    QTest::newRow("cleans to nothing") << "???" << QStringList{} << "engine";
    QTest::newRow("engine taken") << "" << QStringList{"engine"} << "engine-2";
}

void TestEngines::makeID()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    QList<Engine> list;
    // Only the ids in the list matter here, so every record is a cloud engine.
    for (const QString &id : taken)
        list << engine(id, EngineKind::cloud);
    QCOMPARE(Engine::makeID(name, list), expected);
}

// Of the built-in engines, the programs a Linux user installs or starts are
// listed from the first start; the others can be here only at another
// computer's address.
void TestEngines::whatCanBeHere_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("baseURL");  // "-": the built-in address
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("listed");
    // For every built-in at its own address, exists and listed agree. Only omlx at another
    // computer's address exists here, while its kind is still not listed from the start.
    QTest::newRow("Ollama") << "ollama" << "-" << true << true;
    QTest::newRow("LM Studio") << "lmstudio" << "-" << true << true;
    QTest::newRow("ACE-Step") << "ace-step" << "-" << true << true;
    QTest::newRow("built-in text engine") << "tessro-text" << "-" << false << false;
    QTest::newRow("FLUX") << "flux" << "-" << false << false;
    QTest::newRow("audio service") << "mlx-audio" << "-" << false << false;
    QTest::newRow("Stable Audio") << "stable-audio" << "-" << false << false;
    QTest::newRow("oMLX here") << "omlx" << "-" << false << false;
    QTest::newRow("oMLX at another computer") << "omlx" << "http://studio.local:8000" << true << false;
}

void TestEngines::whatCanBeHere()
{
    QFETCH(QString, id);
    QFETCH(QString, baseURL);
    TestEnv env;
    // Each row's id is a built-in, so find returns it even though the fresh environment stores no
    // list.
    Engine e = *Engine::find(id);
    if (baseURL != u"-")
        e.baseURL = baseURL;
    // QTEST compares against the current row's column by name, so exists and listed need no
    // QFETCH.
    QTEST(EngineKinds::existsHere(e), "exists");
    QTEST(EngineKinds::listedFromStart(e.kind), "listed");
}

void TestEngines::noEngineYetSaysWhichWorkAndHow_data()
{
    QTest::addColumn<Occasion>("occasion");
    QTest::addColumn<QString>("text");
    // Text and music, whose work a program installed here can do, end with the install-or-add
    // hint. Images and transcription end with the add-only hint.
    const QString install = QStringLiteral("auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
    const QString add = QStringLiteral("auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.");
    QTest::newRow("text") << Occasion::text
                          << "Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst "
                             "oder einem anderen Rechner: " + install;
    QTest::newRow("images") << Occasion::image
                            << "Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem "
                               "anderen Rechner: " + add;
    QTest::newRow("transcription") << Occasion::transcription
                                   << "Für Spracherkennung gibt es hier noch keine Engine. Spracherkennung kommt hier von "
                                      "einem Dienst oder einem anderen Rechner: " + add;
    QTest::newRow("music") << Occasion::music
                           << "Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder "
                              "einem anderen Rechner: " + install;
}

void TestEngines::noEngineYetSaysWhichWorkAndHow()
{
    QFETCH(Occasion, occasion);
    QTEST(EngineKinds::noEngineYet(occasion), "text");
    // A kind that cannot be here is never named, nor is the work it stood for.
    QCOMPARE(EngineKinds::notHereFix(EngineKind::mlxAudio, occasion), EngineKinds::noEngineYet(occasion));
    // The not-here message for flux is a fixed sentence that names neither the kind nor an
    // occasion.
    QCOMPARE(EngineKinds::notHereMessage(EngineKind::flux), QStringLiteral("Diese Engine gibt es für dieses System nicht."));
}


// The generated moc file is included at the end because TestEngines, which uses Q_OBJECT, is
// declared in this source file.
TESSRO_TEST_GUILESS_MAIN(TestEngines)
} // namespace tst_engines
#include "tst_engines.moc"
