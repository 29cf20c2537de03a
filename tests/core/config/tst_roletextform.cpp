/*
 * Checks the one-line spec form of a role. Role::specString writes key=value pairs joined by ';'
 * and includes only presets that fit the role's occasion. Role::parseSpec reads such a line back:
 * it lower-cases keys, drops blanks, clamps or rejects numbers, and resolves engine names against
 * saved engines. specEncode and specDecode percent-escape values, and a parsed role's id comes
 * from the SHA-256 of the trimmed line. init gives each slot a fresh TestEnv, so engines saved in
 * one slot don't reach the next.
 */
#include "TestEnv.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QtTest>
#include <cmath>
#include <limits>
#include "TestPrograms.h"

namespace tst_roletextform {

class TestRoleTextForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnv>(); }
    void cleanup() { m_env.reset(); }

    void shippedRolesAreWritten_data();
    void shippedRolesAreWritten();
    void writerChoosesPresetsByOccasion();
    void encodingRoundTrip_data();
    void encodingRoundTrip();
    void reader_data();
    void reader();
    void enhanceAndNumbers_data();
    void enhanceAndNumbers();
    void stableIds();
    void engineByIdOrCleanName();
    void writeThenReadKeepsWhatTheWriterWrites();

private:
    std::unique_ptr<TestEnv> m_env;
};

namespace {

// Returns a copy of the shipped role with that name, or a default Role if none matches; every name
// used here exists.
Role shippedNamed(const QString &name)
{
    for (const Role &r : Roles::shipped())
        if (r.name == name)
            return r;
    return {};
}

} // namespace

void TestRoleTextForm::shippedRolesAreWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    // Keys come in a fixed order: task first, then engine and model, the presets, and format last,
    // as the full music line below also shows.
    QTest::newRow("image") << "image-generate" << "task=image;model=flux.2-klein-4b;steps=4;size=1024x1024";
    QTest::newRow("speech") << "speech-generate" << "task=speech;model=mlx-community/OmniVoice-bfloat16;voice=anna;format=mp3";
    QTest::newRow("music") << "music-generate" << "task=music;model=acestep-v15-turbo;duration=60;format=mp3";
    QTest::newRow("fast text") << "text-generate-fast" << "task=text;model=qwen/qwen3.5-9b;reasoning=none";
}

void TestRoleTextForm::shippedRolesAreWritten()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    QCOMPARE(Role::specString(shippedNamed(name)), line);
}

void TestRoleTextForm::writerChoosesPresetsByOccasion()
{
    Role speech = shippedNamed("speech-generate");
    // A speed of 1.0 is left out, while 1.25 is written.
    speech.speed = 1.0;
    QVERIFY(!Role::specString(speech).contains("speed"));
    speech.speed = 1.25;
    QVERIFY(Role::specString(speech).contains(";speed=1.25;"));

    Role music = shippedNamed("music-generate");
    // enhance is written only when false.
    music.enhance = true;
    QVERIFY(!Role::specString(music).contains("enhance"));
    music.enhance = false;
    music.steps = 8;
    music.engine = "ace-step";
    QCOMPARE(Role::specString(music),
             QStringLiteral("task=music;engine=ace-step;model=acestep-v15-turbo;steps=8;duration=60;"
                            "enhance=false;format=mp3"));

    Role vision = shippedNamed("image-recognize");
    vision.model = QStringLiteral("qwen/qwen3.6-35b-a3b");
    vision.imagesTo = "x";
    vision.temperature = 0.1234567;
    vision.steps = 3; // not a vision preset
    // imagesTo and steps are dropped for a vision role. The temperature is written with six
    // significant digits, so 0.1234567 becomes 0.123457.
    QCOMPARE(Role::specString(vision), QStringLiteral("task=vision;model=qwen/qwen3.6-35b-a3b;temperature=0.123457"));
    // "%g" as printf writes it: an exact tie of the seventh digit rounds to the even one.
    music.duration = 1234565;
    QVERIFY(Role::specString(music).contains(";duration=1.23456e+06;"));
    speech.speed = 1e-5;
    // %g switches to exponent form below 1e-4 and pads the exponent to two digits, giving 1e-05.
    QVERIFY(Role::specString(speech).contains(";speed=1e-05;"));
    Role text = shippedNamed("text-generate");
    text.temperature = std::numeric_limits<double>::infinity();
    // An infinite temperature is left out entirely; imagesTo is written under the key images_to.
    QCOMPARE(Role::specString(text), QStringLiteral("task=text;model=qwen/qwen3.6-35b-a3b;images_to=image-recognize"));
}

void TestRoleTextForm::encodingRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");
    // Blanks, ';', '=', '%' and line breaks are escaped as %XX. Letters of any script stay as they
    // are, but an emoji is escaped as its four UTF-8 bytes.
    QTest::newRow("blank ; =") << "a b;c=d" << "a%20b%3Bc%3Dd";
    QTest::newRow("percent, line break") << "50%\nx" << "50%25%0Ax";
    QTest::newRow("letters of any script") << "Größe ä 1024x1024 日本" << "Größe%20ä%201024x1024%20日本";
    QTest::newRow("safe punctuation") << "-._~/:@+,()!*'" << "-._~/:@+,()!*'";
    QTest::newRow("emoji") << "😀" << "%F0%9F%98%80";
}

void TestRoleTextForm::encodingRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    QCOMPARE(Role::specEncode(value), encoded);
    QCOMPARE(Role::specDecode(encoded), std::optional<QString>(value));
    Role r = shippedNamed("text-generate");
    r.systemPrompt = value;
    // Also round-trips the value through a whole spec line, using the system prompt field.
    QCOMPARE(Role::parseSpec(Role::specString(r))->systemPrompt, std::optional<QString>(value));
}

void TestRoleTextForm::reader_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("occasion");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("voice");
    QTest::newRow("keys lower-cased, blanks dropped") << "task=Image; Model = flux.2-klein-4b ;STEPS=4,0"
                                                     << int(Occasion::image) << "flux.2-klein-4b" << "" << "";
    // A spec without a task, with an unknown task, or with only "=x" still parses and gets the
    // text occasion.
    QTest::newRow("model without task") << "model=foo" << int(Occasion::text) << "foo" << "" << "";
    QTest::newRow("unknown task") << "task=bild" << int(Occasion::text) << "" << "" << "";
    QTest::newRow("only =x") << "=x" << int(Occasion::text) << "" << "" << "";
    // When a key repeats, the last value wins.
    QTest::newRow("repeated key") << "task=speech;voice=anna;voice=emma" << int(Occasion::speech) << "" << "" << "emma";
    // A bad escape or invalid UTF-8 keeps the whole raw value, and '+' is not read as a blank.
    QTest::newRow("bad escape kept raw") << "system=a%ZZb" << int(Occasion::text) << "" << "a%ZZb" << "";
    QTest::newRow("plus stays") << "system=a+b" << int(Occasion::text) << "" << "a+b" << "";
    QTest::newRow("escape decoded") << "system=a%20b" << int(Occasion::text) << "" << "a b" << "";
    QTest::newRow("invalid utf-8 kept raw") << "system=%FF%FE" << int(Occasion::text) << "" << "%FF%FE" << "";
    // The line break after ';' is not dropped like a blank: that entry is not read as model, while
    // voice still is.
    QTest::newRow("line break joins next key") << "\n task=music;\nmodel=x;voice=v\n" << int(Occasion::music) << ""
                                               << "" << "v";
}

void TestRoleTextForm::reader()
{
    QFETCH(QString, line);
    QFETCH(int, occasion);
    QFETCH(QString, model);
    QFETCH(QString, system);
    QFETCH(QString, voice);
    const auto role = Role::parseSpec(line);
    QVERIFY(role);
    QCOMPARE(int(role->occasion), occasion);
    QCOMPARE(role->model, model);
    QCOMPARE(role->systemPrompt.value_or(QString()), system);
    QCOMPARE(role->voice.value_or(QString()), voice);
    // The role's name is the trimmed line itself; note and fallback are never taken from a spec.
    QCOMPARE(role->name, line.trimmed());
    QCOMPARE(role->note, std::nullopt);
    QCOMPARE(role->fallback, std::nullopt);
    // A plain name with no '=' is not a spec.
    QCOMPARE(Role::parseSpec("image-generate"), std::nullopt);
}

void TestRoleTextForm::enhanceAndNumbers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected"); // invalid: absent
    const QVariant absent;
    // steps are cut toward zero (2.9 gives 2, -1.5 gives -1) and clamped to 10000. Text, inf, nan,
    // hex, a leading blank and an overflow like 1e400 leave the field unset.
    QTest::newRow("steps 2.9") << "steps=2.9" << "steps" << QVariant(qint64(2));
    QTest::newRow("steps -1.5") << "steps=-1.5" << "steps" << QVariant(qint64(-1));
    QTest::newRow("steps vier") << "steps=vier" << "steps" << absent;
    QTest::newRow("steps huge") << "steps=1e300" << "steps" << QVariant(qint64(10000));
    QTest::newRow("steps inf") << "steps=inf" << "steps" << absent;
    QTest::newRow("steps nan") << "steps=nan" << "steps" << absent;
    QTest::newRow("steps hex") << "steps=0x10" << "steps" << absent;
    QTest::newRow("steps leading blank") << "steps=%204" << "steps" << absent;
    QTest::newRow("steps 1e400") << "steps=1e400" << "steps" << absent;
    // A decimal comma and a plus-signed exponent are accepted, but trailing text is not. Underflow
    // gives 0, a subnormal is kept, overflow leaves the field unset, and duration is clamped to
    // 86400.
    QTest::newRow("temperature comma") << "temperature=0,7" << "temperature" << QVariant(0.7);
    QTest::newRow("temperature plus exponent") << "temperature=+7e-1" << "temperature" << QVariant(0.7);
    QTest::newRow("temperature trailing text") << "temperature=0.7x" << "temperature" << absent;
    QTest::newRow("temperature infinity") << "temperature=-Infinity" << "temperature" << absent;
    QTest::newRow("temperature too small is 0") << "temperature=1e-400" << "temperature" << QVariant(0.0);
    QTest::newRow("speed subnormal") << "speed=4e-320" << "speed" << QVariant(4e-320);
    QTest::newRow("speed too large") << "speed=-1e400" << "speed" << absent;
    QTest::newRow("duration huge") << "duration=9e99" << "duration" << QVariant(86400.0);
    QTest::newRow("speed") << "speed=1.25" << "speed" << QVariant(1.25);
    // NO, nein and 0 read as false and yes as true; an empty value leaves enhance unset.
    QTest::newRow("enhance NO") << "enhance=NO" << "enhance" << QVariant(false);
    QTest::newRow("enhance nein") << "enhance=nein" << "enhance" << QVariant(false);
    QTest::newRow("enhance 0") << "enhance=0" << "enhance" << QVariant(false);
    QTest::newRow("enhance yes") << "enhance=yes" << "enhance" << QVariant(true);
    QTest::newRow("enhance empty") << "enhance=" << "enhance" << absent;
}

void TestRoleTextForm::enhanceAndNumbers()
{
    QFETCH(QString, line);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    // Dereferenced without a check, since every row parses.
    const Role r = *Role::parseSpec(line);
    QVariant actual;
    if (field == "steps" && r.steps)
        actual = QVariant(qint64(*r.steps));
    else if (field == "temperature" && r.temperature)
        actual = *r.temperature;
    else if (field == "duration" && r.duration)
        actual = *r.duration;
    else if (field == "speed" && r.speed)
        actual = *r.speed;
    else if (field == "enhance" && r.enhance)
        actual = *r.enhance;
    QCOMPARE(actual, expected);
    // Whatever was kept, every stored number must be finite.
    QVERIFY(r.hasOnlyFiniteNumbers());
}

void TestRoleTextForm::stableIds()
{
    const QUuid id = Role::parseSpec("task=image;model=x")->id;
    // The id depends only on the trimmed text, so surrounding whitespace gives the same id and a
    // different model gives a new one.
    QCOMPARE(Role::parseSpec(" \n task=image;model=x\n\t")->id, id);
    QVERIFY(Role::parseSpec("task=image;model=y")->id != id);
    // The first 16 bytes of the SHA-256 digest, unchanged.
    const QByteArray digest = QCryptographicHash::hash("task=image;model=x", QCryptographicHash::Sha256);
    QCOMPARE(id.toRfc4122(), digest.left(16));
}

void TestRoleTextForm::engineByIdOrCleanName()
{
    // Saves one engine whose id differs from its display name.
    Settings::saveEngines({Engine{"my-box", "Mein Rechner", EngineKind::cloud, "http://x", {}, {}, {}, {}, {}}});
    QCOMPARE(Role::parseSpec("engine=my-box")->engine, std::optional<QString>("my-box"));
    // The escaped display name in lower case also finds the engine by id. Unknown names are kept
    // as given, and an empty value gives nullopt.
    QCOMPARE(Role::parseSpec("engine=mein%20rechner")->engine, std::optional<QString>("my-box"));
    QCOMPARE(Role::parseSpec("engine=flux")->engine, std::optional<QString>("flux"));
    QCOMPARE(Role::parseSpec("engine=unbekannt")->engine, std::optional<QString>("unbekannt"));
    QCOMPARE(Role::parseSpec("engine=")->engine, std::nullopt);
}

void TestRoleTextForm::writeThenReadKeepsWhatTheWriterWrites()
{
    for (Role r : Roles::shipped()) {
        // Fills engine, language and fallback to see which ones the writer keeps.
        r.engine = r.occasion == Occasion::image ? QStringLiteral("flux") : QStringLiteral("mlx-audio");
        r.language = "de";
        r.fallback = "x";
        const Role back = *Role::parseSpec(Role::specString(r));
        QCOMPARE(back.occasion, r.occasion);
        QCOMPARE(back.model, r.model);
        QCOMPARE(back.engine, r.engine);
        // fallback is never written, imagesTo only for text roles, and language only for speech
        // and transcription roles.
        QCOMPARE(back.fallback, std::nullopt);
        QCOMPARE(back.steps, r.steps);
        QCOMPARE(back.size, r.size);
        QCOMPARE(back.voice, r.voice);
        QCOMPARE(back.duration, r.duration);
        QCOMPARE(back.reasoning, r.reasoning);
        QCOMPARE(back.imagesTo, r.occasion == Occasion::text ? r.imagesTo : std::nullopt);
        const bool hasLanguage = r.occasion == Occasion::speech || r.occasion == Occasion::transcription;
        QCOMPARE(back.language, hasLanguage ? r.language : std::nullopt);
    }
}

TESSRO_TEST_GUILESS_MAIN(TestRoleTextForm)
} // namespace tst_roletextform
#include "tst_roletextform.moc"
