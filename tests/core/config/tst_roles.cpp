/*
 * Checks how Settings::roles reads the stored role list. When nothing usable is stored, it returns
 * freshly built shipped roles and sets no migration flags. Otherwise it runs two one-time renaming
 * migrations, guarded by roles.migrated.2 and roles.migrated.3, and stores the result. Further
 * slots cover default and new role selection, the preset summary text and its number formatting,
 * name cleaning for folders, and how saveRoles refuses non-finite numbers and sets unreadable
 * stored data aside. Each slot makes its own TestEnv; the helpers build stored role JSON and find
 * roles by name.
 */
#include "TestEnv.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"

#include <QRegularExpression>
#include <QtTest>
#include <cmath>
#include <limits>
#include "TestPrograms.h"

namespace tst_roles {

using json = nlohmann::ordered_json;

namespace {

// Builds one stored role with a fresh random id and model "m". Keys in extra add to or overwrite
// these fields, so a test can set note, imagesTo or model.
json role(const char *name, const char *occasion, json extra = json::object())
{
    json j{{"id", JsonForms::uuidText(QUuid::createUuid()).toStdString()}, {"name", name}, {"occasion", occasion},
           {"model", "m"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

QStringList names(const QList<Role> &roles)
{
    QStringList out;
    for (const Role &r : roles)
        out << r.name;
    return out;
}

// Returns a pointer into the given list, valid only while that list lives, or nullptr when no role
// has the name.
const Role *byName(const QList<Role> &roles, const QString &name)
{
    for (const Role &r : roles)
        if (r.name == name)
            return &r;
    return nullptr;
}

} // namespace

class TestRoles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shippedRolesWhenNothingUsableIsStored_data();
    void shippedRolesWhenNothingUsableIsStored();
    void shippedRolesTakeStoredModels();
    void migrationsRenameMoveAndDropOnce();
    void migrationKeepsNamesThatWouldClash();
    void defaultRoleAndNewRole();
    void presetSummary_data();
    void presetSummary();
    void presetNumbers_data();
    void presetNumbers();
    void cleanNameAndFolderName_data();
    void cleanNameAndFolderName();
    void saveRefusesNonFiniteNumbersAndKeepsStoredList();
    void unreadableRolesAreKeptAsideBeforeASave();
};

void TestRoles::shippedRolesWhenNothingUsableIsStored_data()
{
    QTest::addColumn<json>("settings");
    // In every row, nothing usable can be read: no key, an empty array, an occasion that is not
    // known, or a role without a model.
    QTest::newRow("missing") << json::object();
    QTest::newRow("empty") << json{{"roles", TestEnv::jsonListValue(json::array())}};
    QTest::newRow("unknown occasion") << json{{"roles", TestEnv::jsonListValue(json::array({role("x", "painting")}))}};
    QTest::newRow("missing model")
        << json{{"roles", TestEnv::jsonListValue(json::array({json{{"id", "6F1E2A9C-1111-4222-8333-944455556666"},
                                                                   {"name", "x"}, {"occasion", "text"}}}))}};
}

void TestRoles::shippedRolesWhenNothingUsableIsStored()
{
    QFETCH(json, settings);
    TestEnv env;
    env.seedSettings(settings);
    // Reading twice shows that nothing is persisted between reads: each read builds new ids, and
    // no migration flag gets set.
    const auto first = Settings::roles();
    const auto second = Settings::roles();
    const QStringList expected{"text-generate", "text-generate-fast", "image-generate", "image-recognize",
                               "speech-generate", "speech-recognize", "music-generate"};
    QCOMPARE(names(first), expected);
    QCOMPARE(names(second), expected);
    QVERIFY(first[0].id != second[0].id);
    QVERIFY(!UserDefaults::contains("roles.migrated.2"));
    QVERIFY(!UserDefaults::contains("roles.migrated.3"));
    // In the expected order, index 3 is image-recognize with occasion vision, and index 5 is
    // speech-recognize with occasion transcription.
    QCOMPARE(first[3].note, std::optional<QString>("Bild erkennen – Bilder und PDFs beschreiben, auslesen, zusammenfassen"));
    QCOMPARE(first[3].occasion, Occasion::vision);
    QCOMPARE(first[5].occasion, Occasion::transcription);
}

void TestRoles::shippedRolesTakeStoredModels()
{
    TestEnv env;
    // Legacy settings feed the shipped roles. llm.model fills text-generate, an empty default
    // voice falls back to "anna", and the music model is taken untrimmed as " x ".
    env.seedSettings({{"llm.model", "my/model"}, {"llm.visionModel", "their/vision"}, {"speech.defaultVoice", ""},
                      {"music.model", " x "}});
    const auto roles = Roles::shipped();
    QCOMPARE(roles[0].model, QStringLiteral("my/model"));
    QCOMPARE(roles[4].voice, std::optional<QString>("anna"));
    QCOMPARE(roles[6].model, QStringLiteral(" x "));
    // Image reading names no model of another engine here: none yet, until a planned model reads images.
    QCOMPARE(roles[3].model, QString());
    // The planned text model decides the image-recognize model: the first planned model gives the
    // name shown, the second gives none.
    Settings::setPlannedTextModel(QStringLiteral("google/gemma-3-12b"));
    QCOMPARE(Roles::shipped()[3].model, QStringLiteral("gemma3:12b"));
    Settings::setPlannedTextModel(QStringLiteral("qwen/qwen3-4b"));
    QCOMPARE(Roles::shipped()[3].model, QString());
}

void TestRoles::migrationsRenameMoveAndDropOnce()
{
    TestEnv env;
    // Five legacy entries become four: text, vision, speech and music are renamed, and one of the
    // two speech entries is dropped. The vision entry moves to the vision occasion and loses
    // imagesTo. The imagesTo value "vision" is rewritten to image-recognize, and the old standard
    // notes are replaced by the shipped descriptions.
    const json stored = json::array({
        role("text", "text", {{"note", "Standard für Text"}, {"imagesTo", "vision"}}),
        role("vision", "text", {{"imagesTo", "text"}, {"note", "Bild- und PDF-Analyse"}}),
        role("narrator", "speech"),
        role("speech", "speech", {{"note", "Standard für Sprachausgabe"}}),
        role("music", "music", {{"note", "Standard für Musik"}}),
    });
    env.seedSettings({{"roles", TestEnv::jsonListValue(stored)}});
    const auto roles = Settings::roles();
    QCOMPARE(names(roles), (QStringList{"text-generate", "image-recognize", "speech-generate", "music-generate"}));
    QCOMPARE(roles[0].imagesTo, std::optional<QString>("image-recognize"));
    QCOMPARE(roles[0].note, Roles::descriptions().value("text-generate"));
    QCOMPARE(roles[1].occasion, Occasion::vision);
    QCOMPARE(roles[1].imagesTo, std::nullopt);
    QCOMPARE(roles[1].note, Roles::descriptions().value("image-recognize"));
    QCOMPARE(roles[3].note, std::optional<QString>("Musik generieren – Lieder mit Gesang oder instrumental"));
    QCOMPARE(UserDefaults::boolValue("roles.migrated.2"), std::optional<bool>(true));
    QCOMPARE(UserDefaults::boolValue("roles.migrated.3"), std::optional<bool>(true));
    // The migrated list is stored and later reads change nothing.
    const QByteArray saved = *UserDefaults::data("roles");
    QCOMPARE(Settings::roles(), roles);
    QCOMPARE(*UserDefaults::data("roles"), saved);
}

void TestRoles::migrationKeepsNamesThatWouldClash()
{
    TestEnv env;
    // "music" is not renamed because "music-generate" already exists, yet its old standard note is
    // still cleared.
    const json stored = json::array({
        role("music", "music", {{"note", "Standard für Musik"}}),
        role("music-generate", "music"),
        role("narrator", "speech"),
    });
    // The first migration already ran: "narrator" stays and keeps its name.
    env.seedSettings({{"roles", TestEnv::jsonListValue(stored)}, {"roles.migrated.2", true}});
    const auto roles = Settings::roles();
    QCOMPARE(names(roles), (QStringList{"music", "music-generate", "narrator"}));
    QCOMPARE(roles[0].note, std::nullopt);
}

void TestRoles::defaultRoleAndNewRole()
{
    TestEnv env;
    const json stored = json::array({role("image-generate-2", "image"), role("image-generate", "image"),
                                     role("speech-generate-2", "speech"), role("other", "music")});
    env.seedSettings({{"roles", TestEnv::jsonListValue(stored)}, {"roles.migrated.2", true}, {"roles.migrated.3", true}});
    // The plain name image-generate wins over "image-generate-2" even though that one is stored
    // first. With no plain name, the first role of the occasion is used, as "other" is for music.
    QCOMPARE(Roles::defaultRole(Occasion::image).name, QStringLiteral("image-generate"));
    QCOMPARE(Roles::defaultRole(Occasion::music).name, QStringLiteral("other"));
    // No vision role is stored, so the shipped one is returned.
    const Role shippedVision = Roles::defaultRole(Occasion::vision);
    QCOMPARE(shippedVision.name, QStringLiteral("image-recognize"));
    QCOMPARE(shippedVision.occasion, Occasion::vision);

    const auto roles = Settings::roles();
    // defaultRoleIn searches only the given list and returns the role's id, or nullopt when the
    // occasion has no role there.
    QCOMPARE(Roles::defaultRoleIn(Occasion::image, roles), std::optional<QUuid>(roles[1].id));
    QCOMPARE(Roles::defaultRoleIn(Occasion::text, roles), std::nullopt);

    // speech-generate-2 exists, so the next free suffix is 3. With an empty list the suffix starts
    // at 2, not at the plain name.
    const Role speech = Roles::newRole(Occasion::speech, roles);
    QCOMPARE(speech.name, QStringLiteral("speech-generate-3"));
    QCOMPARE(speech.note, std::nullopt);
    QCOMPARE(speech.format, std::optional<QString>("mp3"));
    QCOMPARE(Roles::newRole(Occasion::speech, {}).name, QStringLiteral("speech-generate-2"));
}

void TestRoles::presetSummary_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // text-generate shows where images go, fast text shows its reasoning setting, and the two
    // reading roles show nothing.
    QTest::newRow("text-generate") << "text-generate" << "Bilder → image-recognize";
    QTest::newRow("text-generate-fast") << "text-generate-fast" << "Denken: none";
    QTest::newRow("image-generate") << "image-generate" << "4 Schritte · 1024x1024";
    QTest::newRow("image-recognize") << "image-recognize" << "";
    QTest::newRow("speech-generate") << "speech-generate" << "Stimme anna · mp3";
    QTest::newRow("speech-recognize") << "speech-recognize" << "";
    QTest::newRow("music-generate") << "music-generate" << "60 s · mp3";
}

void TestRoles::presetSummary()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    TestEnv env;
    const auto roles = Roles::shipped();
    QCOMPARE(byName(roles, name)->presetSummary(), expected);
}

void TestRoles::presetNumbers_data()
{
    QTest::addColumn<int>("occasion");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    const int text = int(Occasion::text), speech = int(Occasion::speech), music = int(Occasion::music);
    QTest::newRow("temperature 0.7") << text << 0.7 << "Temperatur 0.7";
    // Temperature gets one decimal and speed two. 0.25, 0.75 and 1.125 are exact in binary, so
    // these are true ties that round to the even digit. A speed of 1.0 is hidden, and a duration
    // is cut: 59.9 gives "59 s".
    QTest::newRow("temperature 0.25, tie to even") << text << 0.25 << "Temperatur 0.2";
    QTest::newRow("temperature 0.75, tie to even") << text << 0.75 << "Temperatur 0.8";
    QTest::newRow("speed 1.0 not shown") << speech << 1.0 << "";
    QTest::newRow("speed 1.25") << speech << 1.25 << "1.25×";
    QTest::newRow("speed 1.125, tie to even") << speech << 1.125 << "1.12×";
    QTest::newRow("duration cut toward zero") << music << 59.9 << "59 s";
}

void TestRoles::presetNumbers()
{
    QFETCH(int, occasion);
    QFETCH(double, value);
    QFETCH(QString, expected);
    // A default Role with a single number set keeps other presets out of the summary.
    Role role;
    role.occasion = Occasion(occasion);
    if (role.occasion == Occasion::text)
        role.temperature = value;
    else if (role.occasion == Occasion::speech)
        role.speed = value;
    else
        role.duration = value;
    QCOMPARE(role.presetSummary(), expected);
}

void TestRoles::cleanNameAndFolderName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("clean");
    QTest::addColumn<QString>("folder");
    // cleanName lowercases and drops accents. Each disallowed character becomes '-', so two spaces
    // give two dashes and "ß" and "!" each give one. Dashes at both ends are trimmed: "--Grüße!--"
    // gives "gru-e".
    QTest::newRow("two spaces") << "Mein  Anlass" << "mein--anlass" << "mein--anlass";
    QTest::newRow("edges and umlaut") << "--Grüße!--" << "gru-e" << "gru-e";
    QTest::newRow("accents") << "Café Crème" << "cafe-creme" << "cafe-creme";
    // folderName uses the cleaned name but substitutes "ohne-anlass" when the result is empty, "."
    // or "..".
    QTest::newRow("symbols only") << "!!! ???" << "" << "ohne-anlass";
    QTest::newRow("dot") << "." << "." << "ohne-anlass";
    QTest::newRow("dot dot") << " .. " << ".." << "ohne-anlass";
    QTest::newRow("kept chars") << "a_b.c-1" << "a_b.c-1" << "a_b.c-1";
}

void TestRoles::cleanNameAndFolderName()
{
    QFETCH(QString, input);
    QFETCH(QString, clean);
    QFETCH(QString, folder);
    QCOMPARE(Role::cleanName(input), clean);
    QCOMPARE(Role::folderName(input), folder);
}

void TestRoles::saveRefusesNonFiniteNumbersAndKeepsStoredList()
{
    TestEnv env;
    auto roles = Roles::shipped();
    // Saves the shipped roles first, so the stored bytes can later be shown to be untouched.
    QVERIFY(Settings::saveRoles(roles));
    const QByteArray stored = *UserDefaults::data("roles");
    // An infinite duration is left out of the summary, while 1e300 is finite and still shown in
    // seconds.
    roles[6].duration = std::numeric_limits<double>::infinity();
    QCOMPARE(roles[6].presetSummary(), QStringLiteral("mp3"));
    roles[6].duration = 1e300;
    QVERIFY(roles[6].presetSummary().endsWith(" s · mp3"));
    roles[0].temperature = std::nan("");
    // ignoreMessage must come before the call that logs. A NaN temperature makes saveRoles return
    // false with a "not saved" warning and leave storage as it was.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not saved"));
    QVERIFY(!Settings::saveRoles(roles));
    QCOMPARE(*UserDefaults::data("roles"), stored);
}

void TestRoles::unreadableRolesAreKeptAsideBeforeASave()
{
    TestEnv env;
    const QByteArray broken = JsonForms::dump(json::array({role("x", "painting")}));
    // The broken list is stored as raw data, and its only role has an unknown occasion, so the
    // read falls back to the 7 shipped roles.
    env.seedSettings({{"roles", TestEnv::dataValue(broken)}});
    QCOMPARE(Settings::roles().size(), 7);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("roles.unreadable"));
    // Before overwriting, saveRoles copies the unreadable bytes to roles.unreadable and logs a
    // warning naming that key.
    QVERIFY(Settings::saveRoles(Roles::shipped()));
    QCOMPARE(UserDefaults::data("roles.unreadable"), std::optional<QByteArray>(broken));
}

TESSRO_TEST_GUILESS_MAIN(TestRoles)
} // namespace tst_roles
#include "tst_roles.moc"
