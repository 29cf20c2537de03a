/*
 * Checks how Roles turns a request's model field into a role for a given occasion: by stored name
 * in any letter case, by legacy alias, by an inline spec string, or by passing an unknown name
 * through. init seeds fresh settings before every slot with eight stored roles and marks both
 * migrations as done, so the names are read as written. cleanup drops the environment, so each
 * slot starts from the same seed. resolve is table-driven; the other slots cover named lookup,
 * fallback chains, and the engine URL of the default text role.
 */
#include "TestEnv.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/JsonForms.h"

#include <QtTest>
#include "TestPrograms.h"
#include "RoleJson.h"

namespace tst_resolution {

using json = nlohmann::ordered_json;

namespace {

// Maps the result kind to the strings used in the data table, so a failing row prints a readable
// name. The empty string covers any value outside the three cases.
const char *kindName(Roles::Resolution::Kind k)
{
    switch (k) {
    case Roles::Resolution::role: return "role";
    case Roles::Resolution::passthrough: return "passthrough";
    case Roles::Resolution::mismatch: return "mismatch";
    }
    return "";
}

} // namespace

class TestResolution : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { m_env.reset(); }
    void resolve_data();
    void resolve();
    void namedFindsStoredLegacyAndInline();
    void fallbackChain_data();
    void fallbackChain();
    void defaultTextTarget();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TestResolution::init()
{
    m_env = std::make_unique<TestEnv>();
    // text-generate and text-b fall back to each other, text-c falls back to a music role, and
    // text-d falls back to a name that is not stored; the fallbackChain rows depend on this.
    // "Gross" is capitalised for the case-insensitive lookup row.
    const json roles = json::array({
        storedRole("text-generate", "text", "big", {{"fallback", "text-b"}}),
        storedRole("text-b", "text", "b", {{"fallback", "text-generate"}}),
        storedRole("text-c", "text", "c", {{"fallback", "music-generate"}}),
        storedRole("text-d", "text", "d", {{"fallback", "gibt-es-nicht"}}),
        storedRole("image-recognize", "vision", "eye"),
        storedRole("image-generate", "image", "flux.2-klein-4b"),
        storedRole("music-generate", "music", "tune"),
        storedRole("Gross", "speech", "voice-model"),
    });
    m_env->seedSettings({{"roles", TestEnv::jsonListValue(roles)}, {"roles.migrated.2", true}, {"roles.migrated.3", true}});
}

void TestResolution::resolve_data()
{
    QTest::addColumn<QString>("model"); // null: field absent
    QTest::addColumn<int>("occasion");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("roleName");
    QTest::addColumn<QString>("roleModel");
    QTest::addColumn<QString>("note");
    const int text = int(Occasion::text), image = int(Occasion::image), vision = int(Occasion::vision),
              music = int(Occasion::music), speech = int(Occasion::speech);
    // A null QString becomes nullopt, meaning no model field at all; that resolves to the stored
    // default text role.
    QTest::newRow("absent") << QString() << text << "role" << "text-generate" << "big" << "";
    // After trimming, "default" and "AUTO" both ask for the occasion's default role.
    QTest::newRow("default with spaces") << "  default \t" << image << "role" << "image-generate" << "flux.2-klein-4b" << "";
    QTest::newRow("AUTO") << "AUTO" << vision << "role" << "image-recognize" << "eye" << "";
    // No transcription role is stored, so the shipped default is used even though a stored list
    // exists.
    QTest::newRow("shipped default when none stored") << "" << int(Occasion::transcription) << "role"
                                                      << "speech-recognize"
                                                      << "mlx-community/whisper-large-v3-turbo-asr-fp16" << "";
    QTest::newRow("other letter case") << "gROSS" << speech << "role" << "Gross" << "voice-model" << "";
    // The legacy name "vision" maps to image-recognize. The text route accepts it, while the image
    // route reports a mismatch but still names the role.
    QTest::newRow("legacy vision on text") << "vision" << text << "role" << "image-recognize" << "eye" << "";
    QTest::newRow("legacy vision on image") << "vision" << image << "mismatch" << "image-recognize" << "eye" << "";
    QTest::newRow("text role on vision route") << "text-generate" << vision << "mismatch" << "text-generate" << "big" << "";
    // The text route accepts a vision role, but the vision route rejects a text role as a
    // mismatch.
    QTest::newRow("vision role on text route") << "image-recognize" << text << "role" << "image-recognize" << "eye" << "";
    // On the text route an unknown name passes through trimmed, with no role. On the music route
    // it falls back to the default music role and adds a note.
    QTest::newRow("unknown on text") << "  llama-3 " << text << "passthrough" << "" << "llama-3" << "";
    QTest::newRow("unknown on music") << "song-x" << music << "role" << "music-generate" << "tune"
                                      << "„song-x“ unbekannt → music-generate";
    // An inline spec becomes a role named by the whole string. Without a task it takes the route's
    // occasion, and a task for another occasion is a mismatch, except vision on the text route.
    QTest::newRow("inline without task takes route") << "model=m1" << image << "role" << "model=m1" << "m1" << "";
    QTest::newRow("inline with other task") << "task=music;model=m1" << image << "mismatch" << "task=music;model=m1"
                                            << "m1" << "";
    QTest::newRow("inline vision on text") << "task=vision;model=m1" << text << "role" << "task=vision;model=m1" << "m1"
                                           << "";
    // With neither model nor engine, the model comes from the occasion's default role; naming an
    // engine keeps the model empty.
    QTest::newRow("inline without model or engine") << "task=image;steps=2" << image << "role" << "task=image;steps=2"
                                                    << "flux.2-klein-4b" << "";
    QTest::newRow("inline with engine keeps empty model") << "task=image;engine=flux" << image << "role"
                                                          << "task=image;engine=flux" << "" << "";
}

void TestResolution::resolve()
{
    QFETCH(QString, model);
    QFETCH(int, occasion);
    QFETCH(QString, kind);
    QFETCH(QString, roleName);
    QFETCH(QString, roleModel);
    QFETCH(QString, note);
    const auto result = Roles::resolve(model.isNull() ? std::nullopt : std::optional<QString>(model), Occasion(occasion));
    QCOMPARE(QString::fromLatin1(kindName(result.kind)), kind);
    // A passthrough result carries only a model, so name and note are not compared.
    if (result.kind == Roles::Resolution::passthrough) {
        QCOMPARE(result.model, roleModel);
        return;
    }
    QCOMPARE(result.value.name, roleName);
    QCOMPARE(result.value.model, roleModel);
    QCOMPARE(result.note.value_or(QString()), note);
}

void TestResolution::namedFindsStoredLegacyAndInline()
{
    // named trims and ignores case, maps legacy "music" to music-generate, finds nothing for
    // "narrator" because no speech-generate is stored, and parses an inline "task=speech".
    QCOMPARE(Roles::named(" TEXT-B\t")->model, QStringLiteral("b"));
    QCOMPARE(Roles::named("music")->name, QStringLiteral("music-generate"));
    QCOMPARE(Roles::named("narrator"), std::nullopt); // no speech-generate stored
    QCOMPARE(Roles::named("task=speech")->occasion, Occasion::speech);
    QCOMPARE(Roles::named("nichts"), std::nullopt);
}

void TestResolution::fallbackChain_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("chain");
    // Each chain starts with the role itself. It stops before revisiting a role, at a fallback of
    // another occasion, and at a name that is not stored.
    QTest::newRow("cycle a-b-a") << "text-generate" << QStringList{"text-generate", "text-b"};
    QTest::newRow("other occasion ends") << "text-c" << QStringList{"text-c"};
    QTest::newRow("missing ends") << "text-d" << QStringList{"text-d"};
    QTest::newRow("no fallback") << "image-generate" << QStringList{"image-generate"};
}

void TestResolution::fallbackChain()
{
    QFETCH(QString, start);
    QFETCH(QStringList, chain);
    QStringList names;
    // named is dereferenced without a check, since every start name in the table is stored.
    for (const Role &r : Roles::named(start)->fallbackChain())
        names << r.name;
    QCOMPARE(names, chain);
}

void TestResolution::defaultTextTarget()
{
    // Saves a single engine whose base URL has no trailing slash.
    Settings::saveEngines({Engine{"lmstudio", "LM Studio", EngineKind::lmStudio, "http://localhost:4321/v1", {}, {}, {}, {}, {}}});
    auto roles = Settings::roles();
    // Index 0 is text-generate in the seeded order; pointing it at the saved engine makes it the
    // default text target.
    roles[0].engine = QStringLiteral("lmstudio");
    QVERIFY(Settings::saveRoles(roles));
    const auto [base, model, engine] = Roles::defaultTextTarget();
    // A trailing slash is expected to be added to the engine's URL; the model comes from the role.
    QCOMPARE(base, QStringLiteral("http://localhost:4321/v1/"));
    QCOMPARE(model, QStringLiteral("big"));
    QCOMPARE(engine.id, QStringLiteral("lmstudio"));
}

TESSRO_TEST_GUILESS_MAIN(TestResolution)
} // namespace tst_resolution
#include "tst_resolution.moc"
