/*
 * Tests the Settings layer against a seeded settings file. Each test builds a TestEnv, writes a
 * JSON object with seedSettings, then reads it back through Settings accessors or UserDefaults to
 * check defaults, trimming, range checks and the exact keys and forms that writers leave. Host
 * facts, the host-name provider and the network-name provider, are replaced through
 * setHostFactsForTesting and reset after every test, so only realNetworkNames sees the machine
 * itself. The list settings (clients, voices, roles) are also checked for caching between reads,
 * one-time id assignment, fallback to shipped data and keeping unreadable stored bytes aside.
 */
#include "FileClock.h"
#include "TestEnv.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/DataFolder.h"
#include "core/platform/NetworkNames.h"

#include <QHostAddress>
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_settings {

using json = nlohmann::ordered_json;

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function; clearing both overrides keeps one test's fake host name or
    // network names from leaking into the next.
    void cleanup() { Settings::setHostFactsForTesting({}, {}); }

    void baseAddresses_data();
    void baseAddresses();
    void localBaseUsesFirstNetworkNameOrLocalhost();
    void realNetworkNames();
    void foldersAndInstanceName();
    void scalarDefaults_data();
    void scalarDefaults();
    void trimmedStringKeepsTheStoredText();
    void clientsRoundTripAndFallBackToEmpty();
    void decodedListsFollowEveryChange();
    void voicesWithoutIdsGetStableIdsOnce();
    void voicesFallBackToShipped_data();
    void voicesFallBackToShipped();
    void voicesPartlyWithIdsAreNotRewritten();
    void unreadableListIsKeptAsideBeforeASave();
    void newKeyFormat();
    void writersKeepTheStoredKeysAndForms();
    void readersGiveTheirDefaults_data();
    void readersGiveTheirDefaults();
};

// Port rows show that a missing, zero, negative or above-65535 port falls back to 1235 while 65535
// is kept. Host rows show trimming, dropping of trailing slashes, http as default scheme,
// server.port inserted before a path, and a port written in the host winning over server.port.
void TestSettings::baseAddresses_data()
{
    QTest::addColumn<json>("port");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expectedPublic");
    QTest::addColumn<QString>("expectedLocal");

    // A null json marks a row in which server.port is not written at all, which differs from
    // storing a value.
    const json missing = json();
    QTest::newRow("port missing") << missing << QString() << QString() << "http://box.local:1235";
    QTest::newRow("port 0") << json(0) << QString() << QString() << "http://box.local:1235";
    QTest::newRow("port negative") << json(-5) << QString() << QString() << "http://box.local:1235";
    QTest::newRow("port above range") << json(65536) << QString() << QString() << "http://box.local:1235";
    QTest::newRow("port 65535") << json(65535) << QString() << QString() << "http://box.local:65535";
    QTest::newRow("ipv4 with slash and blanks") << json(8080) << "  192.168.1.5/ \t" << "http://192.168.1.5:8080"
                                                << "http://192.168.1.5:8080";
    QTest::newRow("scheme, port, two slashes") << json(8080) << "https://example.org:9000//"
                                               << "https://example.org:9000" << "https://example.org:9000";
    QTest::newRow("path without port") << json(8080) << "https://example.org/tessro" << "https://example.org:8080/tessro"
                                       << "https://example.org:8080/tessro";
    QTest::newRow("host and path") << json(8080) << "example.org/tessro" << "http://example.org:8080/tessro"
                                   << "http://example.org:8080/tessro";
    QTest::newRow("ipv6 without port") << json(8080) << "[2001:db8::1]" << "http://[2001:db8::1]:8080"
                                       << "http://[2001:db8::1]:8080";
    QTest::newRow("ipv6 with port") << json(8080) << "[2001:db8::1]:9000/" << "http://[2001:db8::1]:9000"
                                    << "http://[2001:db8::1]:9000";
    QTest::newRow("host with port and path") << json(8080) << "example.org:9000/a" << "http://example.org:9000/a"
                                             << "http://example.org:9000/a";
    // A host that is blank after trimming counts as no host: there is no public URL and the local
    // URL uses the first network name.
    QTest::newRow("blank host") << json(8080) << "   " << QString() << "http://box.local:8080";
    // 70000 is out of range, so 1235 is used; with a host given, the local URL equals the public
    // one, as in every host row.
    QTest::newRow("bad port with host") << json(70000) << "host" << "http://host:1235" << "http://host:1235";
}

void TestSettings::baseAddresses()
{
    QFETCH(json, port);
    QFETCH(QString, host);
    QFETCH(QString, expectedPublic);
    QFETCH(QString, expectedLocal);
    TestEnv env;
    json settings = json::object();
    // Keys are written only when the row supplies them, so the missing cases really are absent
    // from the file.
    if (!port.is_null())
        settings["server.port"] = port;
    if (!host.isNull())
        settings["server.publicHost"] = host.toStdString();
    env.seedSettings(settings);
    // The fake network names put "box.local" first, and the expected local URLs show that only the
    // first entry is used.
    Settings::setHostFactsForTesting({}, [] { return QStringList{"box.local", "10.0.0.2"}; });

    const auto pub = Settings::publicBaseURL();
    // A null expected string stands for no public URL, so has_value must match its non-null state.
    QCOMPARE(pub.has_value(), !expectedPublic.isNull());
    if (pub)
        QCOMPARE(*pub, expectedPublic);
    QCOMPARE(Settings::localBaseURL(), expectedLocal);
}

void TestSettings::localBaseUsesFirstNetworkNameOrLocalhost()
{
    TestEnv env;
    env.seedSettings({{"server.port", 4000}});
    // With no network names at all, the local URL falls back to localhost with the stored port.
    Settings::setHostFactsForTesting({}, [] { return QStringList{}; });
    QCOMPARE(Settings::localBaseURL(), QStringLiteral("http://localhost:4000"));
}

void TestSettings::realNetworkNames()
{
    // Uses the real machine's names, with no override after cleanup, and checks rules that hold
    // for any machine: no duplicates, no 127. loopback, IPv4 after the first entry, and a first
    // entry that is either an address or a .local name.
    const QStringList names = localNetworkNames();
    // removeDuplicates runs on a copy and returns the number it removed, so 0 means the list had
    // no repeats.
    QCOMPARE(QStringList(names).removeDuplicates(), 0);
    for (qsizetype i = 0; i < names.size(); ++i) {
        QVERIFY2(!names[i].startsWith("127."), qPrintable(names[i]));
        if (i > 0)
            QVERIFY2(QHostAddress(names[i]).protocol() == QAbstractSocket::IPv4Protocol, qPrintable(names[i]));
    }
    // QHostAddress of a host name is null, which tells a name apart from an address in the first
    // slot.
    if (!names.isEmpty() && QHostAddress(names[0]).isNull())
        QVERIFY(names[0].endsWith(".local"));
}

void TestSettings::foldersAndInstanceName()
{
    TestEnv env;
    const QString home = QDir::homePath();
    // output.folder shows tilde expansion and trimming of the trailing blank; the blank
    // audio.folder falls back to the data folder; model.path is taken as stored.
    env.seedSettings({{"output.folder", "~/Bilder/Tessro "}, {"audio.folder", "   "}, {"model.path", "/srv/models"}});
    QCOMPARE(Settings::imageFolder(), home + "/Bilder/Tessro");
    QCOMPARE(Settings::audioFolder(), DataFolder::audio());
    QCOMPARE(Settings::modelFolder(), QStringLiteral("/srv/models"));

    // Reseeding with an empty object drops every earlier key; the model default is the models
    // folder plus "/Flux2".
    env.seedSettings(json::object());
    QCOMPARE(Settings::imageFolder(), DataFolder::images());
    QCOMPARE(Settings::modelFolder(), DataFolder::models() + "/Flux2");

    // An empty host name gives the fixed name "Tessro".
    Settings::setHostFactsForTesting([] { return QString(); }, {});
    QCOMPARE(Settings::instanceName(), QStringLiteral("Tessro"));
    Settings::setHostFactsForTesting([] { return QStringLiteral("atelier"); }, {});
    QCOMPARE(Settings::instanceName(), QStringLiteral("atelier"));

    // setInstanceName stores the trimmed text, and reads return it ahead of the host name.
    Settings::setInstanceName(QStringLiteral("  Studio  "));
    QCOMPARE(UserDefaults::string("instance.name"), std::optional<QString>(QStringLiteral("Studio")));
    QCOMPARE(Settings::instanceName(), QStringLiteral("Studio"));
    // Names are not paths: a leading tilde, with or without a slash, is kept unchanged.
    Settings::setInstanceName(QStringLiteral("~Studio"));
    QCOMPARE(Settings::instanceName(), QStringLiteral("~Studio"));
    Settings::setInstanceName(QStringLiteral("~/Mac"));
    QCOMPARE(Settings::instanceName(), QStringLiteral("~/Mac"));
    // Blank input is stored as an empty string, not removed, and reading then falls back to the
    // host name "atelier".
    Settings::setInstanceName(QStringLiteral(" "));
    QCOMPARE(UserDefaults::string("instance.name"), std::optional<QString>(QString("")));
    QCOMPARE(Settings::instanceName(), QStringLiteral("atelier"));
}

// Missing keys give logContent true, 10 minutes for both idle times and an empty key. Stored false
// and 0 are kept, -3 reads as 0, and the API key is trimmed to "geheim".
void TestSettings::scalarDefaults_data()
{
    QTest::addColumn<json>("settings");
    QTest::addColumn<bool>("logContent");
    QTest::addColumn<int>("modelIdle");
    QTest::addColumn<int>("audioIdle");
    QTest::addColumn<QString>("sharedKey");
    QTest::newRow("missing") << json::object() << true << 10 << 10 << "";
    QTest::newRow("stored false, zero, negative")
        << json{{"log.content", false}, {"model.idleUnloadMinutes", 0}, {"audio.idleUnloadMinutes", -3},
                {"server.apiKey", " \tgeheim \t"}}
        << false << 0 << 0 << "geheim";
    QTest::newRow("stored values")
        << json{{"log.content", true}, {"model.idleUnloadMinutes", 25}, {"audio.idleUnloadMinutes", 1}} << true << 25
        << 1 << "";
}

void TestSettings::scalarDefaults()
{
    QFETCH(json, settings);
    QFETCH(bool, logContent);
    QFETCH(int, modelIdle);
    QFETCH(int, audioIdle);
    QFETCH(QString, sharedKey);
    TestEnv env;
    env.seedSettings(settings);
    QCOMPARE(Settings::logContent(), logContent);
    QCOMPARE(Settings::modelIdleUnloadMinutes(), modelIdle);
    QCOMPARE(Settings::audioIdleUnloadMinutes(), audioIdle);
    QCOMPARE(Settings::sharedKey(), sharedKey);
}

void TestSettings::trimmedStringKeepsTheStoredText()
{
    TestEnv env;
    // trimmedString uses trimming only to decide blankness: non-blank text comes back untrimmed,
    // and blank, non-string (5) or missing values give nullopt.
    env.seedSettings({{"a", "  wert \t"}, {"b", " \t "}, {"c", 5}});
    QCOMPARE(Settings::trimmedString("a"), std::optional<QString>(QStringLiteral("  wert \t")));
    QCOMPARE(Settings::trimmedString("b"), std::nullopt);
    QCOMPARE(Settings::trimmedString("c"), std::nullopt);
    QCOMPARE(Settings::trimmedString("missing"), std::nullopt);
}

void TestSettings::clientsRoundTripAndFallBackToEmpty()
{
    TestEnv env;
    // Two clients with upper-case ids; only the second carries maxPriority, so the optional field
    // is checked both present and absent.
    const json good = json::array({
        {{"id", "6F1E2A9C-1111-4222-8333-944455556666"}, {"name", "Notizen"}, {"key", "tsr_abc"}},
        {{"id", "6F1E2A9C-1111-4222-8333-944455556667"}, {"name", "Kalender"}, {"key", "tsr_def"}, {"maxPriority", 40}},
    });
    env.seedSettings({{"server.clients", TestEnv::jsonListValue(good)}});
    const auto clients = Settings::clients();
    QCOMPARE(clients.size(), 2);
    QCOMPARE(clients[0].maxPriority, std::nullopt);
    QCOMPARE(clients[1].maxPriority, std::optional<int>(40));
    QCOMPARE(clients[1].name, QStringLiteral("Kalender"));

    // Saving the list just read must give back the seeded JSON field for field, with no
    // maxPriority added to the first client.
    Settings::saveClients(clients);
    const auto stored = json::parse(UserDefaults::data("server.clients")->toStdString());
    QCOMPARE(stored, good);
    // A readable list has nothing to keep aside, so the .unreadable key must stay absent.
    QVERIFY(!UserDefaults::contains("server.clients.unreadable"));

    // A single object where an array is expected cannot be read; stored as raw bytes through
    // dataValue, it reads as an empty client list.
    const QByteArray bad = R"({"id":"6F1E2A9C-1111-4222-8333-944455556666","name":"Notizen","key":"tsr_abc"})";
    env.seedSettings({{"server.clients", TestEnv::dataValue(bad)}});
    QVERIFY(Settings::clients().isEmpty());
    // Reading leaves the stored value as it was.
    QCOMPARE(UserDefaults::data("server.clients"), std::optional<QByteArray>(bad));
}

// The decoded lists are kept between reads; a save here, a change of the file
// from outside (seen from the next pass of the event loop) and a reload all
// show through.
void TestSettings::decodedListsFollowEveryChange()
{
    TestEnv env;
    const auto client = [](const char *name, const char *key) {
        return json{{"id", "6F1E2A9C-1111-4222-8333-944455556666"}, {"name", name}, {"key", key}};
    };
    env.seedSettings({{"server.clients", TestEnv::jsonListValue(json::array({client("A", "tsr_a")}))}});
    // The second read is served from the cached decoded list and must agree with the first.
    QCOMPARE(Settings::clients().first().name, QStringLiteral("A"));
    QCOMPARE(Settings::clients().first().name, QStringLiteral("A"));

    auto changed = Settings::clients();
    changed.first().name = QStringLiteral("B");
    Settings::saveClients(changed);
    // A save updates the cached list, so the next read sees "B" without reloading the file.
    QCOMPARE(Settings::clients().first().name, QStringLiteral("B"));

    // Waits until the clock has moved past the file's last write time, so the rewrite below gets a
    // newer modification time than the save.
    waitPastTimeStamp(env.settingsFile());
    {
        QFile file(env.settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const json doc{{"server.clients", TestEnv::jsonListValue(json::array({client("C", "tsr_c")}))}};
        file.write(QByteArray::fromStdString(doc.dump()));
    }
    // Lets the event loop deliver the change of the file before the read; the comment above the
    // test says outside changes are seen from the next pass.
    QCoreApplication::processEvents();
    QCOMPARE(Settings::clients().first().name, QStringLiteral("C"));

    // Nothing is seeded for roles, so the test relies on roles() returning at least one role.
    auto roles = Settings::roles();
    roles.first().note = QStringLiteral("geaendert");
    QVERIFY(Settings::saveRoles(roles));
    // The two flags are written after the save; the reads below must still show the saved note and
    // the same ids.
    UserDefaults::set(QStringLiteral("roles.migrated.2"), true);
    UserDefaults::set(QStringLiteral("roles.migrated.3"), true);
    QCOMPARE(Settings::roles().first().note, std::optional<QString>(QStringLiteral("geaendert")));
    QCOMPARE(Settings::roles().first().id, roles.first().id);  // the cached list keeps the saved ids
    roles.first().note = QStringLiteral("wieder");
    QVERIFY(Settings::saveRoles(roles));
    QCOMPARE(Settings::roles().first().note, std::optional<QString>(QStringLiteral("wieder")));
}

void TestSettings::voicesWithoutIdsGetStableIdsOnce()
{
    TestEnv env;
    // Voices with names and descriptions but no ids.
    const json noIds = json::array({{{"name", "erika"}, {"description", "female, calm"}},
                                    {{"name", "hans"}, {"description", "male, deep"}}});
    env.seedSettings({{"speech.voices", TestEnv::jsonListValue(noIds)}});
    // The first read assigns ids and writes them back into speech.voices.
    const auto first = Settings::voices();
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0].name, QStringLiteral("erika"));
    const auto stored = json::parse(UserDefaults::data("speech.voices")->toStdString());
    // The stored id is the voice's UUID in upper case without braces.
    QCOMPARE(stored[0]["id"].get<std::string>(), first[0].id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    const auto second = Settings::voices();
    // The second read gets the stored ids, so both lists match in full and ids are assigned only
    // once.
    QCOMPARE(second, first);
}

void TestSettings::voicesFallBackToShipped_data()
{
    QTest::addColumn<json>("settings");
    // Every row (no key, empty array, invalid id, malformed JSON) must produce exactly the shipped
    // voices.
    QTest::newRow("missing") << json::object();
    QTest::newRow("empty array") << json{{"speech.voices", TestEnv::jsonListValue(json::array())}};
    QTest::newRow("bad id") << json{{"speech.voices", TestEnv::jsonListValue(json::array(
                                        {{{"id", "nope"}, {"name", "a"}, {"description", "b"}}}))}};
    QTest::newRow("not json") << json{{"speech.voices", TestEnv::dataValue("[{")}};
}

void TestSettings::voicesFallBackToShipped()
{
    QFETCH(json, settings);
    TestEnv env;
    env.seedSettings(settings);
    const auto voices = Settings::voices();
    QCOMPARE(voices, Voice::shipped());
    QStringList names;
    for (const Voice &v : voices)
        names << v.name;
    // The shipped list holds six voices in this order; index 5 is "otto".
    QCOMPARE(names, (QStringList{"anna", "max", "lena", "paul", "greta", "otto"}));
    QCOMPARE(voices[5].description, QStringLiteral("male, elderly, very low pitch"));
    QCOMPARE(Voice::openAIAliases().value("shimmer"), QStringLiteral("greta"));
    // The alias table holds 11 entries, and "shimmer" maps to the shipped voice "greta".
    QCOMPARE(Voice::openAIAliases().size(), 11);
}

void TestSettings::voicesPartlyWithIdsAreNotRewritten()
{
    TestEnv env;
    // One voice with an id, one without: such a mixed list is read but never written back.
    const json partly = json::array({{{"id", "6F1E2A9C-1111-4222-8333-944455556666"}, {"name", "a"}, {"description", "b"}},
                                     {{"name", "c"}, {"description", "d"}}});
    env.seedSettings({{"speech.voices", TestEnv::jsonListValue(partly)}});
    const auto first = Settings::voices();
    const auto second = Settings::voices();
    // The voice with a stored id keeps it; the one without gets a fresh id on each read because
    // nothing was saved.
    QCOMPARE(first[0].id, second[0].id);
    QVERIFY(first[1].id != second[1].id);
    // The stored list is still exactly as seeded.
    QCOMPARE(json::parse(UserDefaults::data("speech.voices")->toStdString()), partly);
}

void TestSettings::unreadableListIsKeptAsideBeforeASave()
{
    TestEnv env;
    // A truncated array: the list cannot be parsed, so reads give no clients.
    const QByteArray broken = R"([{"id":"6F1E2A9C-1111-4222-8333-944455556666","name":"Alt"})";
    env.seedSettings({{"server.clients", TestEnv::dataValue(broken)}});
    QVERIFY(Settings::clients().isEmpty());
    // Registered before the save that emits the warning; QtTest fails the test if the expected
    // message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("server.clients could not be read.*server.clients.unreadable"));
    // The new client is built as id, name, fresh key and a maxPriority of 10.
    Settings::saveClients({AppClient{QUuid::createUuid(), "Neu", AppClient::newKey(), 10}});
    // The unreadable bytes are copied aside unchanged before the new list replaces them.
    QCOMPARE(UserDefaults::data("server.clients.unreadable"), std::optional<QByteArray>(broken));
    QCOMPARE(Settings::clients().size(), 1);

    // A later save of a readable list keeps nothing more aside.
    Settings::saveClients({});
    QCOMPARE(UserDefaults::data("server.clients.unreadable"), std::optional<QByteArray>(broken));
    QVERIFY(Settings::clients().isEmpty());
}

void TestSettings::newKeyFormat()
{
    // Keys are "tsr_" followed by 1 to 32 ASCII letters or digits, so at most 36 characters.
    const QRegularExpression form("^tsr_[A-Za-z0-9]{1,32}$");
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString key = AppClient::newKey();
        QVERIFY2(form.match(key).hasMatch(), qPrintable(key));
        QVERIFY(key.size() <= 36);
        seen.insert(key);
    }
    // All 200 generated keys must be distinct.
    QCOMPARE(seen.size(), 200);
}

// Stored files rely on the keys and value forms: every writer is checked
// against the file it leaves.
void TestSettings::writersKeepTheStoredKeysAndForms()
{
    TestEnv env;
    // Every setter is called once; afterwards the file must hold exactly the expected keys and
    // nothing else.
    Settings::setPort(4321);
    // The public host is stored as typed, blanks included; trimming happens on reading, as the
    // baseAddresses rows show.
    Settings::setPublicHostText(QStringLiteral(" host "));
    Settings::setSharedKeyText(QStringLiteral("k"));
    Settings::setAllowWithoutKey(true);
    Settings::setLogContent(false);
    // The two load levels write separate keys: normal goes to text.concurrency, busy to
    // text.concurrencyWhileBusy.
    Settings::setTextConcurrency(Settings::TextLoad::normal, 9);
    Settings::setTextConcurrency(Settings::TextLoad::busy, 2);
    Settings::setNextOrderNumber(17);
    Settings::setModelIdleUnloadMinutes(5);
    Settings::setAudioIdleUnloadMinutes(30);
    Settings::setFolderText(Settings::Folder::images, QStringLiteral("~/Bilder"));
    Settings::setFolderText(Settings::Folder::audio, QStringLiteral("/a"));
    Settings::setFolderText(Settings::Folder::models, QStringLiteral("/m"));
    Settings::setDefaultVoice(QStringLiteral("bert"));
    Settings::setSpeechLanguage(QStringLiteral("en"));
    Settings::setChosenTextModel(QStringLiteral("org/model"));
    Settings::setAutomaticUpdateChecks(false);
    Settings::setNotifiedUpdate(QStringLiteral("2.0"));
    // Takes no argument and stores true.
    Settings::setOnboardingDone();
    Settings::setOpenWindowAtLaunch(false);
    Settings::setPageName(QStringLiteral("text"));
    Settings::setSidePanelName(QStringLiteral("monitor"));
    Settings::setLastSidePanelName(QStringLiteral("orders"));
    Settings::setOrdersWidth(300.5);
    Settings::setRecipeWidth(280.0);
    Settings::setRecipeOptionsExpanded(true);
    Settings::setConfirmDelete(false);
    Settings::setSortColumn(Settings::Table::engines, QStringLiteral("kind"));
    Settings::setSortAscending(Settings::Table::engines, false);
    Settings::setSortColumn(Settings::Table::versions, QStringLiteral("duration"));
    Settings::setSortAscending(Settings::Table::versions, true);
    Settings::setSortColumn(Settings::Table::overview, QStringLiteral("kind"));
    Settings::setSortAscending(Settings::Table::overview, true);
    Settings::setEnginesLocationName(QStringLiteral("local"));
    Settings::setEnginesStateName(QStringLiteral("running"));
    // Flushes pending writes so the file read below holds every value.
    UserDefaults::sync();

    QFile file(env.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const json stored = json::parse(file.readAll().toStdString());
    const json expected = {
        {"server.port", 4321}, {"server.publicHost", " host "}, {"server.apiKey", "k"},
        {"server.allowWithoutKey", true}, {"log.content", false}, {"text.concurrency", 9},
        {"text.concurrencyWhileBusy", 2}, {"orders.nextNumber", 17}, {"model.idleUnloadMinutes", 5},
        {"audio.idleUnloadMinutes", 30}, {"output.folder", "~/Bilder"}, {"audio.folder", "/a"}, {"model.path", "/m"},
        {"speech.defaultVoice", "bert"}, {"speech.language", "en"}, {"setup.textModel", "org/model"},
        {"VelmKit.updates.automatic", false}, {"VelmKit.updates.notified", "2.0"}, {"onboarding.done", true},
        {"ui.openWindowAtLaunch", false}, {"ui.page", "text"}, {"ui.panel", "monitor"}, {"ui.panel.last", "orders"},
        {"ui.orders.width", 300.5}, {"ui.recipeWidth", 280.0}, {"ui.recipeOptions", true}, {"ui.confirmDelete", false},
        {"ui.engines.sortKey", "kind"}, {"ui.engines.sortAscending", false}, {"ui.versions.sortColumn", "duration"},
        {"ui.versions.ascending", true}, {"ui.overview.sortColumn", "kind"}, {"ui.overview.ascending", true},
        {"ui.engines.location", "local"}, {"ui.engines.state", "running"}};
    // Equal sizes together with the per-key check mean no extra or missing keys.
    QCOMPARE(stored.size(), expected.size());
    for (const auto &[key, value] : expected.items())
        QVERIFY2(stored.contains(key) && stored.at(key) == value, key.c_str());

    // Setting nullopt removes the key rather than storing an empty value.
    Settings::setChosenTextModel(std::nullopt);
    QVERIFY(!Settings::chosenTextModel());
    QVERIFY(!UserDefaults::contains(QStringLiteral("setup.textModel")));
}

void TestSettings::readersGiveTheirDefaults_data()
{
    QTest::addColumn<json>("settings");
    // With nothing stored, every reader below must give its default.
    QTest::newRow("nothing stored") << json::object();
    // Values of the wrong type read as missing; counts below 1 give the default.
    QTest::newRow("wrong types") << json{{"text.concurrency", 0}, {"text.concurrencyWhileBusy", "x"},
                                         {"onboarding.done", "yes"}, {"ui.openWindowAtLaunch", 1},
                                         {"ui.orders.width", "wide"}, {"ui.recipeWidth", "x"},
                                         {"ui.confirmDelete", "no"}, {"speech.defaultVoice", " \t"},
                                         {"speech.language", ""}, {"VelmKit.updates.automatic", "off"},
                                         {"ui.engines.sortAscending", "down"}, {"ui.versions.ascending", 1}};
}

void TestSettings::readersGiveTheirDefaults()
{
    QFETCH(json, settings);
    TestEnv env;
    env.seedSettings(settings);
    // The defaults are 8 for normal and 4 for busy; the stored 0 and "x" in the second row give
    // the same.
    QCOMPARE(Settings::textConcurrency(Settings::TextLoad::normal), 8);
    QCOMPARE(Settings::textConcurrency(Settings::TextLoad::busy), 4);
    QCOMPARE(Settings::allowWithoutKey(), false);
    QCOMPARE(Settings::onboardingDone(), false);
    QCOMPARE(Settings::openWindowAtLaunch(), true);
    // The widths are optional and stay empty when missing or not numeric.
    QVERIFY(!Settings::ordersWidth());
    QVERIFY(!Settings::recipeWidth());
    QCOMPARE(Settings::recipeOptionsExpanded(), false);
    QCOMPARE(Settings::confirmDelete(), true);
    // A blank voice gives "anna" and an empty language gives "de".
    QCOMPARE(Settings::defaultVoice(), QStringLiteral("anna"));
    QCOMPARE(Settings::speechLanguage(), QStringLiteral("de"));
    QCOMPARE(Settings::automaticUpdateChecks(), true);
    // A missing order number reads as 0.
    QCOMPARE(Settings::storedNextOrderNumber(), qint64(0));
    // Each table has its own default column and direction: engines by name ascending, versions by
    // version descending, overview by started.
    QCOMPARE(Settings::sortChoice(Settings::Table::engines).column, QStringLiteral("name"));
    QCOMPARE(Settings::sortChoice(Settings::Table::engines).ascending, true);
    QCOMPARE(Settings::sortChoice(Settings::Table::versions).column, QStringLiteral("version"));
    QCOMPARE(Settings::sortChoice(Settings::Table::versions).ascending, false);
    QCOMPARE(Settings::sortChoice(Settings::Table::overview).column, QStringLiteral("started"));
    QCOMPARE(Settings::folderText(Settings::Folder::images), DataFolder::images());
    QCOMPARE(Settings::folderText(Settings::Folder::audio), DataFolder::audio());
    QCOMPARE(Settings::folderText(Settings::Folder::models), DataFolder::models() + QStringLiteral("/Flux2"));
    // Seeding no roles means none count as stored.
    QCOMPARE(Settings::hasStoredRoles(), false);
}

TESSRO_TEST_GUILESS_MAIN(TestSettings)
} // namespace tst_settings
#include "tst_settings.moc"
