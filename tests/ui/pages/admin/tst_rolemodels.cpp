// The occasion presets, the occasion editor, the occasions page and the
// generator page without widgets, against fake engines.
#include "ControlPieces.h"
#include "AdminFixture.h"
#include "CommaLocale.h"
#include "core/config/RoleList.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/UserDefaults.h"
#include "ui/pages/admin/GeneratorPageModel.h"
#include "ui/pages/admin/RoleDefaultsModel.h"
#include "ui/pages/admin/RoleEditorModel.h"
#include "ui/pages/admin/RolesPageModel.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_rolemodels {

using Control = RoleDefaultsModel::Control;

namespace {

// One occasion held by the test, edited through a binding as the pages do.
struct Held {
    // The occasion every model under test reads and writes through the binding. Tests also assign
    // it directly to switch kind or values under a live model, which then sees the change on its
    // next read.
    Role role;
    // Stands for every stored occasion that a model may list as a target or a name clash. It is
    // filled after role so that it can hold a copy of it.
    QList<Role> all;
    // Both lambdas capture this, so a Held must outlive any model given its binding. The setter
    // replaces role whole, so a model can only change it by writing a full Role back.
    RoleDefaultsModel::Binding binding()
    {
        return {[this] { return role; }, [this](const Role &r) { role = r; }};
    }
};

// Each call gets a fresh random id, so two occasions with the same name still differ. Every field
// other than id, name and kind keeps Role's defaults, which the preset tests read as "nothing
// stored".
Role make(Occasion occasion, const char *name)
{
    Role r;
    r.id = QUuid::createUuid();
    r.name = QString::fromUtf8(name);
    r.occasion = occasion;
    return r;
}

// Keeps the order of the choices, so a whole menu, with its first entry, can be checked in one
// comparison.
QStringList labels(const QList<RoleDefaultsModel::Choice> &choices)
{
    QStringList list;
    for (const auto &c : choices)
        list << c.label;
    return list;
}

} // namespace

// init and cleanup build and drop the fixture and engine control around each slot, so engine
// states, settings and reachability set in one test do not reach the next.
class TestRoleModels : public QObject {
    Q_OBJECT
    std::unique_ptr<ControlPieces> m_service;  // engine control with its store, made afresh for each test
    // Points into m_service, so it is valid only between init and cleanup.
    EngineControl *m_control = nullptr;
    std::unique_ptr<AdminFixture> fixture;

private Q_SLOTS:
    // The fixture is built before engine control, and m_control is taken from the new
    // ControlPieces only after that object exists.
    void init()
    {
        fixture = std::make_unique<AdminFixture>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    // The raw pointer is cleared first so it never outlives the ControlPieces it points into.
    // Teardown then runs in the reverse order of init.
    void cleanup()
    {
        m_control = nullptr;
        m_service.reset();
        fixture.reset();
    }

    // ---- Presets ----

    void presetControlsByKind_data()
    {
        // Each row pairs a kind with the exact ordered list of controls its preset editor offers.
        QTest::addColumn<Occasion>("occasion");
        QTest::addColumn<QList<Control>>("controls");
        QTest::newRow("text") << Occasion::text
                              << QList<Control>{Control::reasoning, Control::temperature, Control::imagesTo,
                                                Control::systemPrompt};
        QTest::newRow("vision") << Occasion::vision
                                << QList<Control>{Control::reasoning, Control::temperature, Control::systemPrompt};
        QTest::newRow("image") << Occasion::image << QList<Control>{Control::steps, Control::size};
        QTest::newRow("speech") << Occasion::speech
                                << QList<Control>{Control::voice, Control::language, Control::speed, Control::format};
        QTest::newRow("transcription") << Occasion::transcription << QList<Control>{Control::language};
        QTest::newRow("music") << Occasion::music
                               << QList<Control>{Control::duration, Control::steps, Control::enhance, Control::format};
    }

    // The whole list is compared, so both which controls a kind shows and the order they appear in
    // are fixed.
    void presetControlsByKind()
    {
        QFETCH(Occasion, occasion);
        QFETCH(QList<Control>, controls);
        QCOMPARE(RoleDefaultsModel::controls(occasion), controls);
    }

    void presetChoicesStoreAbsentOrTheirValue()
    {
        // all starts empty because held.role must exist before it can be copied into the list on
        // the next line.
        Held held{make(Occasion::text, "mine"), {}};
        // The list holds the edited occasion itself, a vision one, an image one and a second text
        // one.
        held.all = {held.role, make(Occasion::vision, "seh"), make(Occasion::image, "bild"), make(Occasion::text, "kurz")};
        RoleDefaultsModel model(held.binding(), [&] { return held.all; });

        // Expected result: the first entry stands for the absent value, followed by the vision and
        // text occasions. The edited occasion and the image occasion are not offered.
        QCOMPARE(labels(model.choices(Control::imagesTo)), (QStringList{"diesen Anlass", "seh", "kurz"}));
        QCOMPARE(model.chosen(Control::imagesTo), 0);
        // Index 2 is the third entry, kurz. It is stored by name, not by id.
        model.choose(Control::imagesTo, 2);
        QCOMPARE(held.role.imagesTo, std::optional<QString>("kurz"));
        // Index 0 writes nullopt rather than a name, so choosing the first entry clears the stored
        // value.
        model.choose(Control::imagesTo, 0);
        QCOMPARE(held.role.imagesTo, std::nullopt);

        QCOMPARE(model.chosen(Control::reasoning), 0);
        // Index 1 of the reasoning menu stores the value "none". Index 0 again clears it.
        model.choose(Control::reasoning, 1);
        QCOMPARE(held.role.reasoning, std::optional<QString>("none"));
        model.choose(Control::reasoning, 0);
        QCOMPARE(held.role.reasoning, std::nullopt);

        // From here on the temperature and speed labels are expected with a decimal comma.
        CommaLocale german;
        // The first entry means no temperature is stored. The rest run from 0.0 to 1.2 in steps of
        // 0.2.
        QCOMPARE(labels(model.choices(Control::temperature)),
                 (QStringList{"wie die Anfrage", "0,0", "0,2", "0,4", "0,6", "0,8", "1,0", "1,2"}));
        // Index 4 skips the absent entry, then counts 0.0, 0.2, 0.4 and lands on 0.6, which is
        // stored and read back as index 4.
        model.choose(Control::temperature, 4);
        QCOMPARE(held.role.temperature, std::optional<double>(0.6));
        QCOMPARE(model.chosen(Control::temperature), 4);

        // A prompt of only blanks is stored as typed. Only an empty string clears the field.
        model.setSystemPrompt(QStringLiteral("  "));
        QCOMPARE(held.role.systemPrompt, std::optional<QString>("  "));
        model.setSystemPrompt(QString());
        QCOMPARE(held.role.systemPrompt, std::nullopt);

        // A vision occasion with the same presets offers no target for images.
        held.role.occasion = Occasion::vision;
        // controls() follows the occasion's current kind on every call, so changing the kind under
        // the same model drops the images-to control.
        QVERIFY(!model.controls().contains(Control::imagesTo));
    }

    void presetSteppersSlidersAndToggle()
    {
        Held held{make(Occasion::image, "bild"), {}};
        RoleDefaultsModel model(held.binding(), {});
        // Nothing is stored, yet 4 is shown as the step count, and stepUp starts from that shown
        // value.
        QCOMPARE(model.stepsText(), QStringLiteral("Schritte: 4"));
        QCOMPARE(model.chosen(Control::size), 0);  // square shown, nothing stored
        QCOMPARE(held.role.size, std::nullopt);
        model.stepUp();
        QCOMPARE(held.role.steps, std::optional<qint64>(5));
        // The choice at index 11 of the size menu stores the string 512x512.
        model.choose(Control::size, 11);
        QCOMPARE(held.role.size, std::optional<QString>("512x512"));

        // The role is replaced under the same model, so every text below is recomputed for the
        // music kind.
        held.role = make(Occasion::music, "musik");
        QCOMPARE(model.stepsText(), QStringLiteral("Schritte: 30"));
        // The shown 30 is already the top for music, so stepUp changes nothing and steps stays
        // absent. stepDown from 30 stores 29.
        QVERIFY(!model.canStepUp());
        model.stepUp();
        QCOMPARE(held.role.steps, std::nullopt);
        model.stepDown();
        QCOMPARE(held.role.steps, std::optional<qint64>(29));
        QCOMPARE(model.durationText(), QStringLiteral("60 s"));
        // 123 is stored as 125, so the duration is snapped to the control's grid rather than kept
        // as typed.
        model.setDuration(123);
        QCOMPARE(held.role.duration, std::optional<double>(125));
        QVERIFY(model.enhance());
        // Enhance shows as on with nothing stored. Turning it off stores false, and turning it
        // back on clears the field, so the default is kept as absence.
        model.setEnhance(false);
        QCOMPARE(held.role.enhance, std::optional<bool>(false));
        model.setEnhance(true);
        QCOMPARE(held.role.enhance, std::nullopt);

        held.role = make(Occasion::speech, "stimme");
        CommaLocale german;
        QCOMPARE(model.speedText(), QStringLiteral("1,00×"));
        // 1.234 is stored as 1.25 and shown with two decimals and a decimal comma.
        model.setSpeed(1.234);
        QCOMPARE(held.role.speed, std::optional<double>(1.25));
        QCOMPARE(model.speedText(), QStringLiteral("1,25×"));
        QCOMPARE(model.chosen(Control::format), 0);
        // For speech, the empty-language entry has one label. For transcription, further down, the
        // same entry has another label, and that menu has 28 entries.
        QCOMPARE(model.choices(Control::language).first().label, QStringLiteral("aus dem Text erkennen"));
        // Index 8 of the speech language menu stores pl. Index 0 clears it again.
        model.choose(Control::language, 8);
        QCOMPARE(held.role.language, std::optional<QString>("pl"));
        model.choose(Control::language, 0);
        QCOMPARE(held.role.language, std::nullopt);
        held.role.occasion = Occasion::transcription;
        QCOMPARE(model.choices(Control::language).first().label, QStringLiteral("erkennen"));
        QCOMPARE(model.choices(Control::language).size(), 28);
    }

    void presetVoiceFollowsTheDefaultVoice()
    {
        Held held{make(Occasion::speech, "stimme"), {}};
        RoleDefaultsModel model(held.binding(), {});
        // There must be at least two voices so that the last one can differ from the built-in one.
        // Each label joins two parts with a dash.
        const QList<RoleDefaultsModel::Choice> voices = model.choices(Control::voice);
        QVERIFY(voices.size() >= 2);
        QVERIFY(voices.first().label.contains(QStringLiteral(" – ")));
        // Finds the position of the voice anna, which is expected to be shown while no user
        // default applies.
        const int anna = int(std::find_if(voices.begin(), voices.end(),
                                          [](const auto &c) { return c.value.toString() == QLatin1String("anna"); })
                             - voices.begin());
        QCOMPARE(model.chosen(Control::voice), anna);
        // A default made only of blank and tab is ignored, so the shown voice stays anna.
        UserDefaults::set(QStringLiteral("speech.defaultVoice"), QStringLiteral(" \t"));
        QCOMPARE(model.chosen(Control::voice), anna);
        // A real user default moves the shown choice to its entry, here the last one.
        UserDefaults::set(QStringLiteral("speech.defaultVoice"), voices.last().value.toString());
        QCOMPARE(model.chosen(Control::voice), int(voices.size() - 1));
        // The shown voice follows the defaults, but nothing is written into the occasion.
        QCOMPARE(held.role.voice, std::nullopt);
    }

    void presetOddStoredValuesShowNoChoiceAndStay()
    {
        Held held{make(Occasion::text, "t"), {}};
        // Each value lies outside its menu: 0.7 is not on the 0.2 grid, extreme is not a reasoning
        // entry, and gone names no occasion in the empty list.
        held.role.temperature = 0.7;
        held.role.reasoning = QStringLiteral("extreme");
        held.role.imagesTo = QStringLiteral("gone");
        RoleDefaultsModel model(held.binding(), [] { return QList<Role>{}; });
        // -1 means no entry is marked. The stored values are left as they are.
        QCOMPARE(model.chosen(Control::temperature), -1);
        QCOMPARE(model.chosen(Control::reasoning), -1);
        QCOMPARE(model.chosen(Control::imagesTo), -1);

        held.role = make(Occasion::image, "b");
        held.role.size = QStringLiteral("1000x1000");
        held.role.steps = 10000;  // as a parameter string can bring it
        QCOMPARE(model.chosen(Control::size), -1);
        // The stored step count is shown unchanged even though it is above the range.
        QCOMPARE(model.stepsText(), QStringLiteral("Schritte: 10000"));
        QVERIFY(!model.canStepUp());
        // stepDown from 10000 lands on 50, not 9999, so it clamps into the range instead of
        // subtracting one.
        model.stepDown();
        QCOMPARE(held.role.steps, std::optional<qint64>(50));

        held.role = make(Occasion::speech, "s");
        held.role.voice = QStringLiteral("verschwunden");
        held.role.format = QStringLiteral("aac");
        QCOMPARE(model.chosen(Control::voice), -1);
        QCOMPARE(model.chosen(Control::format), -1);
        // Showing no choice for an unknown voice does not clear the stored value.
        QCOMPARE(held.role.voice, std::optional<QString>("verschwunden"));

        held.role = make(Occasion::music, "m");
        held.role.duration = 37.5;
        // 37.5 is shown as 37, not 38.
        QCOMPARE(model.durationText(), QStringLiteral("37 s"));
        held.role.duration = 1e300;
        // A duration too large to show as whole seconds shows a dash in place of the number.
        QCOMPARE(model.durationText(), QStringLiteral("– s"));
    }

    // ---- Editor ----

    void editorNames_data()
    {
        // typed is the text entered, stored is the name expected in the occasion afterwards, and
        // remark is the message shown (empty means none).
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("remark");
        QTest::newRow("clean") << "mein-anlass" << "mein-anlass" << QString();
        // Capitals are lowered and each blank becomes a dash. Because the stored name differs from
        // the typed one, the remark tells the user what was saved.
        QTest::newRow("blank and capitals") << "Text Generate X" << "text-generate-x"
                                            << "Wird gespeichert als „text-generate-x“.";
        QTest::newRow("diacritics") << "Bild-Öl" << "bild-ol" << "Wird gespeichert als „bild-ol“.";
        // Two blanks give two dashes, so runs are not merged.
        QTest::newRow("two blanks") << "a  b" << "a--b" << "Wird gespeichert als „a--b“.";
        // Dashes at the start and end are trimmed, leaving x.
        QTest::newRow("dashes at both ends") << "-x-" << "x" << "Wird gespeichert als „x“.";
        QTest::newRow("empty") << "" << "alt" << "Der Name darf nicht leer sein.";
        // Text with nothing usable left after cleaning is treated like empty input: the old name
        // stays.
        QTest::newRow("only symbols") << "!!" << "alt" << "Der Name darf nicht leer sein.";
        // After cleaning, the typed name equals the image occasion's name, so the clash is found
        // even though the case and the kind differ.
        QTest::newRow("taken by another kind") << "Image-Generate" << "alt"
                                               << "Den Namen gibt es schon – er bleibt „alt“.";
    }

    void editorNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, remark);
        Held held{make(Occasion::text, "alt"), {}};
        held.all = {held.role, make(Occasion::image, "image-generate")};
        // Two binding() calls give getter and setter from separate pairs. Both capture the same
        // Held, so together they act as one binding.
        RoleEditorModel model({held.binding().get, held.binding().set}, [&] { return held.all; }, m_control);
        // The editor is opened first, as a page does before any typing.
        model.show();
        model.setNameText(typed);
        QCOMPARE(held.role.name, stored);
        // A missing message is compared as an empty string, which is what the clean row expects.
        QCOMPARE(model.nameMessage().value_or(QString()), remark);
    }

    void editorKeepsTheLastFreeIntermediateName()
    {
        Held held{make(Occasion::music, "alt"), {}};
        held.all = {held.role, make(Occasion::music, "musik")};
        RoleEditorModel model({held.binding().get, held.binding().set}, [&] { return held.all; }, m_control);
        model.show();
        QStringList stored;
        // Each keystroke is stored at once, so the loop records the name after every step.
        for (const char *typed : {"m", "mu", "mus", "musi", "musik"}) {
            model.setNameText(QString::fromUtf8(typed));
            stored << held.role.name;
        }
        // musik is taken by the other music occasion, so the last keystroke is refused and musi,
        // the last free name typed, stays.
        QCOMPARE(stored, (QStringList{"m", "mu", "mus", "musi", "musi"}));
        QCOMPARE(*model.nameMessage(), QStringLiteral("Den Namen gibt es schon – er bleibt „musi“."));
        // From the second line on, the usage example is built from the stored name, musi, not from
        // the refused text.
        QCOMPARE(model.usageExample().section(u'\n', 1), QStringLiteral("{\"model\": \"musi\", \"prompt\": \"…\", "
                                                                        "\"lyrics\": \"[verse]\\n…\"}"));
    }

    void openingTheEditorNeverRenames()
    {
        Held held{make(Occasion::text, "Alter Name"), {}};
        held.all = {held.role};
        int writes = 0;
        // The setter counts writes, so the test can prove that opening the editor stores nothing.
        RoleEditorModel model({[&] { return held.role; },
                               [&](const Role &r) {
                                   ++writes;
                                   held.role = r;
                               }},
                              [&] { return held.all; }, m_control);
        model.show();
        QCOMPARE(model.nameText(), QStringLiteral("Alter Name"));
        QCOMPARE(held.role.name, QStringLiteral("Alter Name"));
        // Opening does not clean up a stored name that is not in the cleaned form.
        QCOMPARE(writes, 0);
        model.setNameText(QStringLiteral("Alter Name!"));
        // The first real edit cleans the whole text: the exclamation mark is dropped, the blank
        // becomes a dash and the capital is lowered.
        QCOMPARE(held.role.name, QStringLiteral("alter-name"));
    }

    void editorModelLabelsAndQuery()
    {
        Held held{fixture->role("text-generate"), {}};
        // A model name the engine's list will not contain.
        held.role.model = QStringLiteral("fehlt");
        held.all = fixture->roles;
        RoleEditorModel model({held.binding().get, held.binding().set}, [&] { return held.all; }, m_control);
        model.show();
        // While no list came, the engine is named in the warning with the state engine control
        // knows (never checked, no program here) and the model stands alone.
        QCOMPARE(model.modelOptions(), QStringList{"fehlt"});
        model.followQuery();
        // The warning is there right after the query starts, and shows engine control's current
        // state for the engine.
        QCOMPARE(*model.warningLine(), QStringLiteral("LM Test: nicht installiert (Seite „Engines“)"));
        // The list comes asynchronously, so the check polls until it arrives. The warning is then
        // gone.
        QTRY_VERIFY(model.engineModels().has_value());
        QVERIFY(!model.warningLine());
        QCOMPARE(*model.engineModels(), (QStringList{"M-1", "m-2", "m-10"}));
        // The stored model stays first among the options even though the engine did not list it.
        QCOMPARE(model.modelOptions(), (QStringList{"fehlt", "M-1", "m-2", "m-10"}));
        QCOMPARE(model.modelLabel(QStringLiteral("fehlt")), QStringLiteral("fehlt (nicht in LM Test)"));
        QCOMPARE(model.modelLabel(QStringLiteral("m-2")), QStringLiteral("m-2"));
        QCOMPARE(held.role.model, QStringLiteral("fehlt"));  // the query never changes the model

        // Another model asks nothing; another engine asks anew.
        const qsizetype asked = fixture->lm.requestsTo("/v1/models").size();
        // Choosing another model of the same engine does not query again.
        model.chooseModel(QStringLiteral("m-10"));
        model.followQuery();
        QCOMPARE(fixture->lm.requestsTo("/v1/models").size(), asked);
        model.chooseEngine(QStringLiteral("peer"));
        // Changing engine clears the old list at once. Until the new one arrives, labels are plain
        // names.
        QVERIFY(!model.engineModels());
        QCOMPARE(model.modelLabel(QStringLiteral("text-generate")), QStringLiteral("text-generate"));
        QTRY_VERIFY(model.engineModels().has_value());
        QCOMPARE(*model.engineModels(), QStringList{"text-generate"});
        // On the peer engine, models are the other instance's occasions and are labelled as such.
        QCOMPARE(model.modelLabel(QStringLiteral("text-generate")), QStringLiteral("Anlass text-generate"));
        // A model absent from the peer's list gets a different suffix from the one used for the
        // local engine.
        QCOMPARE(model.modelLabel(QStringLiteral("m-10")), QStringLiteral("m-10 (dort nicht vorhanden)"));
        QCOMPARE(model.engineNote(), QStringLiteral("Die Anlässe des Tessro auf Büro für diese Aufgabe; dessen Engine "
                                                    "und Modell rechnen."));

        // An empty model gets an empty first entry.
        model.chooseModel(QString());
        // An empty stored model puts an empty string at the head of the options.
        QCOMPARE(model.modelOptions().first(), QString());
    }

    void editorOlderQueryNeverWins()
    {
        FakeEngineServer slow;
        QVERIFY(slow.listen());
        // The only model listed by the slow engine, answered after 400 ms, so an answer can arrive
        // after a faster one.
        FakeEngineServer::Answer late = FakeEngineServer::Answer::json(
            {{"object", "list"}, {"data", nlohmann::ordered_json::array({{{"id", "alt-modell"}}})}});
        late.delayMs = 400;
        slow.setAnswer("GET", "/v1/models", late);
        QList<Engine> engines = Settings::engines();
        // The slow engine is added to the saved engine list so the editor and the page can choose
        // it by id.
        engines.append(AdminFixture::engine("slow", "Langsam", EngineKind::ollama, slow.baseUrl()));
        Settings::saveEngines(engines);

        Held held{fixture->role("text-generate"), {}};
        held.role.engine = QStringLiteral("slow");
        held.all = fixture->roles;
        RoleEditorModel model({held.binding().get, held.binding().set}, [&] { return held.all; }, m_control);
        model.followQuery();
        // Waits until the query has reached the slow engine before switching, so that query is
        // really in flight.
        QVERIFY(slow.waitForRequests(1));
        model.chooseEngine(QStringLiteral("lm"));
        QTRY_VERIFY(model.engineModels().has_value());
        QCOMPARE(model.engineModels()->size(), 3);
        QVERIFY(slow.waitUntilAllAnswered());  // the slow engine has answered meanwhile
        // After the slow answer has come, the list is still the three models from the current
        // engine. An answer for an engine no longer chosen is ignored.
        QCOMPARE(model.engineModels()->size(), 3);
        QVERIFY(!model.engineModels()->contains(QStringLiteral("alt-modell")));

        // A page closed while its query waits is never touched again.
        auto *closing = new GeneratorPageModel(m_control);
        closing->chooseEngine(QStringLiteral("slow"));
        QVERIFY(closing->loading());
        // Two requests in total: the editor's earlier one and the page's.
        QVERIFY(slow.waitForRequests(2));
        delete closing;
        // The answer then arrives for a deleted page. The test passes only if nothing touches it.
        QVERIFY(slow.waitUntilAllAnswered());
    }

    void editorLocalEngineLabelsAndNotes()
    {
        Held held{fixture->role("image-generate"), {}};
        held.role.model = QStringLiteral("flux.2-klein-4b");
        held.all = fixture->roles;
        RoleEditorModel model({held.binding().get, held.binding().set}, [&] { return held.all; }, m_control);
        model.followQuery();
        // An empty list rather than nullopt: the query is answered, and no models are found.
        QCOMPARE(model.engineModels(), std::optional<QStringList>(QStringList{}));  // nothing on disk
        // FLUX cannot run here: the editor names neither it nor its models, says that the
        // occasion has no engine yet and what gives images instead.
        QCOMPARE(model.warningLine(),
                 std::optional<QString>("Für Bilder gibt es hier noch keine Engine. Oben eine wählen, die hier läuft."));
        QCOMPARE(model.modelOptions(), QStringList());
        // The stored engine id is still reported as selected, yet it is not among the engine
        // entries.
        QCOMPARE(model.engineSelection(), QStringLiteral("flux"));
        QStringList entries;
        for (const Engine &e : model.engineEntries())
            entries << e.name;
        QCOMPARE(entries, QStringList{"Büro"});
        // The task text joins the kind label and its route with a middle dot.
        QCOMPARE(model.taskText(), QStringLiteral("Bild generieren · /image/generate"));
        QVERIFY(model.footer().startsWith(QStringLiteral("Bilder kommen hier von einem Dienst oder einem anderen Rechner: auf "
                                                         "der Seite „Engines“ mit „Engine hinzufügen“ eintragen. Ausweichen: "
                                                         "Antwortet")));
        // The engine chosen in its place does not take FLUX's model along: none is chosen yet.
        model.chooseEngine(model.engineEntries().first().id);
        QCOMPARE(held.role.model, QString());
        QVERIFY(!model.modelOptions().contains(QStringLiteral("flux.2-klein-4b")));

        Held cloud{fixture->role("text-generate"), {}};
        cloud.role.engine = QStringLiteral("cloud");
        // An empty occasion list is enough here, because only the engine note is checked.
        RoleEditorModel cloudModel({cloud.binding().get, cloud.binding().set}, [] { return QList<Role>{}; }, m_control);
        QVERIFY(cloudModel.engineNote().endsWith(QStringLiteral(" Externer Anbieter: Jedes Modell kostet anders; ein "
                                                                "Router wie „route-llm“ (Abacus) wählt je Anfrage "
                                                                "selbst. Anfragen gehen an Dritte.")));
        // Turns the cloud engine's provider flag off in the saved settings.
        QList<Engine> engines = Settings::engines();
        for (Engine &e : engines)
            if (e.id == QLatin1String("cloud"))
                e.provider = false;
        Settings::saveEngines(engines);
        // The same model now gives the non-provider note, so the note reads the saved engines on
        // each call.
        QCOMPARE(cloudModel.engineNote(), QStringLiteral("Die Modelle von Wolke, wie der Dienst sie meldet – du wählst, "
                                                         "welches rechnet. Anfragen verlassen den Rechner."));
    }

    // An engine that gives no list: the editor and the generator say its state as its
    // row on the Engines page does, and follow engine control when it changes.
    void silentEngineSaysItsState_data()
    {
        // engine is the id used, state is what engine control is told later (empty means nothing),
        // and line is the text both pages must show.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("line");
        QTest::newRow("not installed") << "ollama" << "" << "Ollama: nicht installiert (Seite „Engines“)";
        QTest::newRow("install failed") << "ollama" << "failed" << "Ollama: Installation fehlgeschlagen (Seite „Engines“)";
        QTest::newRow("being installed") << "ollama" << "installing" << "Ollama: startet … (Seite „Engines“)";
        QTest::newRow("installed, silent") << "ollama" << "installed" << "Ollama antwortet nicht – läuft sie? (Seite „Engines“)";
        QTest::newRow("service, silent") << "cloud" << "silent" << "Wolke antwortet nicht – läuft sie? (Seite „Engines“)";
    }

    void silentEngineSaysItsState()
    {
        QFETCH(QString, engine);
        QFETCH(QString, state);
        QFETCH(QString, line);
        // Only the engine with id ollama is redirected. The cloud row keeps its saved address.
        QList<Engine> engines = Settings::engines();
        for (Engine &e : engines)
            if (e.id == u"ollama")
                e.baseURL = QStringLiteral("http://127.0.0.1:9");  // nothing answers there
        Settings::saveEngines(engines);
        Held held{fixture->role("text-generate"), {}};
        held.role.engine = engine;
        held.all = fixture->roles;
        RoleEditorModel editor({held.binding().get, held.binding().set}, [&] { return held.all; }, m_control);
        GeneratorPageModel generator(m_control);
        editor.followQuery();
        generator.chooseEngine(engine);
        // Polls until the generator's query has ended. After that, neither the editor nor the
        // generator has a list.
        QTRY_VERIFY(!generator.loading());
        QVERIFY(!generator.engineModels() && !editor.engineModels());

        // What engine control learns later, both say at once.
        QSignalSpy editorDraws(&editor, &RoleEditorModel::changed);
        QSignalSpy generatorDraws(&generator, &GeneratorPageModel::changed);
        if (state == u"failed") {
            // A refusal stands for a failed install.
            m_control->refuse(engine, QStringLiteral("Ollama: Kein Netz."));
        } else if (state == u"installing") {
            // A report with no reachability and a message stands for an install in progress.
            m_control->report(engine, std::nullopt, QStringLiteral("startet …"));
        } else if (state == u"installed") {
            // Its program is there; it does not answer.
            const QString program = QDir::homePath() + QStringLiteral("/Applications/Ollama/bin/ollama");
            QVERIFY(QDir().mkpath(QFileInfo(program).path()));
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
            m_control->setReachability(engine, false, {});
        } else if (state == u"silent") {
            m_control->setReachability(engine, false, {});
        }
        QCOMPARE(editor.warningLine(), std::optional<QString>(line));
        QCOMPARE(generator.statusLine()->text, line);
        QCOMPARE(generator.statusLine()->tone, ViewStyle::Tint::orange);
        // The not-installed row changes nothing, so no redraw is required there.
        if (!state.isEmpty())
            QVERIFY(!editorDraws.isEmpty() && !generatorDraws.isEmpty());
    }

    // An engine that gave no list and comes to answer (installed, started by hand) is asked again.
    void silentEngineAskedAgainOnceItAnswers()
    {
        FakeEngineServer ollama;
        QVERIFY(ollama.listen());
        // Models are served with status 503, so the first queries get no list.
        ollama.setModels(nlohmann::ordered_json::array({{{"id", "qwen3:8b"}}}), 503);
        QList<Engine> engines = Settings::engines();
        for (Engine &e : engines)
            if (e.id == u"ollama")
                e.baseURL = ollama.baseUrl();
        Settings::saveEngines(engines);
        Held held{fixture->role("text-generate"), {}};
        held.role.engine = QStringLiteral("ollama");
        held.all = fixture->roles;
        RoleEditorModel editor({held.binding().get, held.binding().set}, [&] { return held.all; }, m_control);
        GeneratorPageModel generator(m_control);
        editor.followQuery();
        generator.chooseEngine(QStringLiteral("ollama"));
        // One request from the editor and one from the generator.
        QVERIFY(ollama.waitForRequests(2));
        QTRY_VERIFY(!generator.loading());
        // No list and nothing installed, so the generator reports the not-installed state.
        QCOMPARE(generator.statusLine()->text, QStringLiteral("Ollama: nicht installiert (Seite „Engines“)"));

        // The server now answers normally. The reachability report below is what triggers the new
        // queries.
        ollama.setModels(nlohmann::ordered_json::array({{{"id", "qwen3:8b"}}}));
        m_control->setReachability(QStringLiteral("ollama"), true, {QStringLiteral("qwen3:8b")});
        QTRY_COMPARE(editor.engineModels(), std::optional<QStringList>(QStringList{"qwen3:8b"}));
        QTRY_COMPARE(generator.engineModels(), std::optional<QStringList>(QStringList{"qwen3:8b"}));
        QVERIFY(!editor.warningLine());
        QVERIFY(!generator.statusLine());
        // The draft takes the list's only model.
        QCOMPARE(generator.draft().model, QStringLiteral("qwen3:8b"));
    }

    void editorFallbackBalanceAndNote()
    {
        Held held{fixture->role("text-generate"), {}};
        held.all = fixture->roles;
        RoleEditorModel model({held.binding().get, held.binding().set}, [&] { return held.all; }, m_control);
        const QList<RoleEditorModel::FallbackChoice> choices = model.fallbackChoices();
        // The first choice means no fallback. The other entry is the second text occasion, with
        // its engine's name.
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices[0].label, QStringLiteral("keinen"));
        QCOMPARE(choices[1].label, QStringLiteral("text-generate-fast (LM Test)"));
        // The balance switch is shown only while a fallback is set.
        QVERIFY(!model.balanceShown());
        model.chooseFallback(1);
        QCOMPARE(held.role.fallback, std::optional<QString>("text-generate-fast"));
        model.setBalance(true);
        QCOMPARE(held.role.balance, std::optional<bool>(true));
        // Turning balance off clears it rather than storing false.
        model.setBalance(false);
        QCOMPARE(held.role.balance, std::nullopt);
        model.setBalance(true);
        model.chooseFallback(0);
        QCOMPARE(held.role.fallback, std::nullopt);
        QVERIFY(!model.balanceShown());
        // Clearing the fallback hides the switch but leaves the stored balance as it was.
        QCOMPARE(held.role.balance, std::optional<bool>(true));

        model.setNoteText(QStringLiteral("   "));
        // Note text keeps blanks as typed. Only an empty string clears it.
        QCOMPARE(held.role.note, std::optional<QString>("   "));
        model.setNoteText(QString());
        QCOMPARE(held.role.note, std::nullopt);
    }

    // ---- Occasions page ----

    void pageDeleteRulesAndNewNames()
    {
        RolesPageModel page(m_control);
        // The shipped occasions in page order. The checks below rely on the third being the only
        // image occasion.
        const QList<Role> shipped = page.roles();
        page.open(shipped[0].id);
        QVERIFY(page.canDeleteSelected());
        page.open(shipped[2].id);  // the only image occasion
        QVERIFY(!page.canDeleteSelected());
        // Deleting a protected occasion does nothing, so the count is unchanged.
        page.deleteSelected();
        QCOMPARE(page.roles().size(), shipped.size());

        page.open(shipped[0].id);
        page.deleteSelected();
        // Deleting the open occasion clears the selection.
        QVERIFY(!page.selection());
        QCOMPARE(roleNames(Settings::roles()).first(), QStringLiteral("text-generate-fast"));
        page.open(page.roles().first().id);
        // The remaining text occasion is now the last of its kind, so it cannot be deleted.
        QVERIFY(!page.canDeleteSelected());

        page.addRole(Occasion::music);
        // The bare name is taken, so new music occasions get the next free numbered suffix and are
        // added at the end.
        QCOMPARE(page.selectedRole()->name, QStringLiteral("music-generate-2"));
        page.addRole(Occasion::music);
        QCOMPARE(page.selectedRole()->name, QStringLiteral("music-generate-3"));
        QCOMPARE(roleNames(Settings::roles()).mid(page.roles().size() - 2),
                 (QStringList{"music-generate-2", "music-generate-3"}));
        // Without the bare name the first occasion of the kind is the default.
        page.open(page.roles()[page.roles().size() - 3].id);
        QCOMPARE(page.selectedRole()->name, QStringLiteral("music-generate"));
        // Deletes the music occasion with the bare name.
        page.deleteSelected();
        const Role first = page.roles()[page.roles().size() - 2];
        QCOMPARE(first.name, QStringLiteral("music-generate-2"));
        // With the bare name gone, the first occasion of the kind, music-generate-2, is marked as
        // the default.
        QVERIFY(page.isDefault(first));
        page.addRole(Occasion::music);
        // Numbering goes on past the highest suffix. The freed bare name and missing numbers are
        // not reused.
        QCOMPARE(page.selectedRole()->name, QStringLiteral("music-generate-4"));
    }

    void pageSearchAndDefaults()
    {
        RolesPageModel page(m_control);
        // Four groups are shown with an empty search.
        QCOMPARE(page.shownGroups().size(), 4);
        page.setSearch(QStringLiteral("  "));
        QCOMPARE(page.shownGroups().size(), 4);  // every occasion matches, no group is empty
        // The search is trimmed and case-blind, so " FAST " matches text-generate-fast.
        page.setSearch(QStringLiteral(" FAST "));
        QList<RolesPageModel::ShownGroup> groups = page.shownGroups();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(roleNames(groups.first().roles), QStringList{"text-generate-fast"});
        // The default marker is decided over the whole list.
        QVERIFY(!page.isDefault(groups.first().roles.first()));
        page.setSearch(QStringLiteral("lm test"));  // the engine's name
        // The engine's display name is searched too, and both occasions on it match.
        QCOMPARE(page.shownGroups().first().roles.size(), 2);
        page.setSearch(QStringLiteral("klein 4B"));  // only the catalogue label has it
        QVERIFY(page.shownGroups().isEmpty());
        page.setSearch(QStringLiteral("flux.2-klein"));  // the stored model id
        QCOMPARE(page.shownGroups().size(), 1);
        QCOMPARE(page.shownGroups().first().group.title, QStringLiteral("Bild"));
        page.setSearch(QString());

        // With no fallback, a dash is shown even if balance is set. With both set, a suffix marks
        // the load as shared.
        QCOMPARE(RolesPageModel::fallbackText(page.roles().first()), QStringLiteral("–"));
        Role withFallback = page.roles().first();
        withFallback.balance = true;
        QCOMPARE(RolesPageModel::fallbackText(withFallback), QStringLiteral("–"));
        withFallback.fallback = QStringLiteral("text-generate-fast");
        QCOMPARE(RolesPageModel::fallbackText(withFallback), QStringLiteral("→ text-generate-fast (verteilt)"));
        withFallback.balance.reset();
        QCOMPARE(RolesPageModel::fallbackText(withFallback), QStringLiteral("→ text-generate-fast"));
        // Static labels per kind, checked for one kind each.
        QCOMPARE(RolesPageModel::kindLabel(Occasion::vision), QStringLiteral("erkennen"));
        QCOMPARE(RolesPageModel::kindMenuLabel(Occasion::speech), QStringLiteral("Generieren"));
    }

    void pageEngineDots()
    {
        EngineControl &control = *m_control;
        RolesPageModel page(&control);
        const Engine lm = *Engine::find(QStringLiteral("lm"));
        // Each color below depends on engine control's reachability and on whether the engine is
        // installed.
        QCOMPARE(page.engineStateColor(lm), ViewStyle::Tint::grayHalf);  // never probed
        control.setReachability(QStringLiteral("lm"), false, {});
        QCOMPARE(page.engineStateColor(lm), ViewStyle::Tint::orange);
        control.setReachability(QStringLiteral("lm"), true, {});
        // It answers, but LM Studio is not installed on this computer: no green dot.
        QCOMPARE(EngineControl::isInstalled(lm), std::optional<bool>(false));
        QCOMPARE(page.engineStateColor(lm), ViewStyle::Tint::grayHalf);
        Engine remote = lm;
        // A cloud engine needs no install, so being reachable alone makes the dot green.
        remote.kind = EngineKind::cloud;  // nothing to install: answering is enough
        QCOMPARE(page.engineStateColor(remote), ViewStyle::Tint::green);
        // The image engine's dot is gray as well.
        QCOMPARE(page.engineStateColor(*Engine::find(QStringLiteral("flux"))), ViewStyle::Tint::grayHalf);
    }

    // An occasion whose engine cannot exist here names no engine or model of it: the
    // row says where that work comes from here, or which engine that is there to choose.
    void pageRowsWithoutAnEngineSayWhy_data()
    {
        // withPeer keeps or removes the peer engines. engineText is the engine column. why is the
        // explanation, or nullopt when none is due.
        QTest::addColumn<bool>("withPeer");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("engineText");
        QTest::addColumn<std::optional<QString>>("why");
        QTest::newRow("runs here") << true << "text-generate" << "cloud" << "Wolke" << std::optional<QString>();
        // The row says it as the composer, the banner and the API do.
        QTest::newRow("not installed, a service is there")
            << true << "text-generate" << "lm" << "LM Test"
            << std::optional<QString>("Für „Text generieren“ ist „Büro“ da, aber nicht gewählt – auf der Seite „Anlässe“ wählen.");
        QTest::newRow("speech, nothing else")
            << false << "speech-recognize" << "mlx-audio" << "Noch keine Engine"
            << std::optional<QString>("Für Spracherkennung gibt es hier noch keine Engine. Spracherkennung kommt hier von "
                                      "einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ mit „Engine "
                                      "hinzufügen“ eintragen.");
        QTest::newRow("music, nothing else")
            << false << "music-generate" << "stable-audio" << "Noch keine Engine"
            << std::optional<QString>("Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst "
                                      "oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine "
                                      "hinzufügen“ eintragen.");
        QTest::newRow("image, a peer is there")
            << true << "image-generate" << "flux" << "Noch keine Engine"
            << std::optional<QString>("Für „Bild generieren“ ist „Büro“ da, aber nicht gewählt – auf der Seite „Anlässe“ wählen.");
    }

    void pageRowsWithoutAnEngineSayWhy()
    {
        QFETCH(bool, withPeer);
        QFETCH(QString, role);
        QFETCH(QString, engine);
        if (!withPeer) {
            QList<Engine> engines = Settings::engines();
            // Removes every tessro engine, so no other instance can stand in.
            engines.removeIf([](const Engine &e) { return e.kind == EngineKind::tessro; });
            Settings::saveEngines(engines);
        }
        Role r = fixture->role(role.toUtf8().constData());
        r.engine = engine;
        // QTEST reads the expected value from the engineText column of the current row.
        QTEST(RolesPageModel::engineText(r), "engineText");
        QFETCH(std::optional<QString>, why);
        const RolesPageModel page(m_control);
        // Both sides map nullopt to "-", so an absent explanation and a text can be compared in
        // one line.
        QCOMPARE(page.missingEngineText(r).value_or(QStringLiteral("-")), why.value_or(QStringLiteral("-")));
    }

    void pageResetAndOutsideChanges()
    {
        RolesPageModel page(m_control);
        const QList<Role> before = page.roles();
        page.askReset();
        // Asking for a reset only raises the confirmation. Nothing changes until it is answered.
        QVERIFY(page.confirmPresets());
        page.answerReset(false);
        QCOMPARE(page.roles(), before);
        page.answerReset(true);
        QCOMPARE(roleNames(page.roles()), roleNames(Roles::shipped()));
        // After the reset the names match the shipped list, but every occasion has a new id.
        for (qsizetype i = 0; i < before.size(); ++i)
            QVERIFY(page.roles()[i].id != before[i].id);
        QCOMPARE(Settings::roles(), page.roles());

        // An occasion stored elsewhere shows at once and survives the page's next edit.
        const Role outside = Roles::newRole(Occasion::speech, page.roles());
        // Saved around the page, as another part of the program would do it.
        Settings::saveRoles(Settings::roles() + QList<Role>{outside});
        // The page picks up the outside save asynchronously, so this polls.
        QTRY_VERIFY(roleNames(page.roles()).contains(outside.name));
        Role edited = page.roles().first();
        edited.note = QStringLiteral("neu");
        page.setRole(edited);
        // The page's own edit writes the whole list back without dropping the outside occasion.
        QVERIFY(roleNames(Settings::roles()).contains(outside.name));
        QCOMPARE(Settings::roles().first().note, std::optional<QString>("neu"));
    }

    // ---- Generator ----

    void generatorStartsFromTheDefaultTextOccasion()
    {
        // The default text occasion gets a model its engine will not list.
        fixture->role("text-generate").model = QStringLiteral("fehlt");
        Settings::saveRoles(fixture->roles);
        GeneratorPageModel page(m_control);
        // The produced string starts from the default text occasion as stored.
        QCOMPARE(page.produced(), QStringLiteral("task=text;engine=lm;model=fehlt;images_to=image-recognize"));
        page.followQuery();
        QVERIFY(page.loading());
        // While the query runs, the status line says so.
        QCOMPARE(page.statusLine()->text, QStringLiteral("Frage die Modelle ab …"));
        QTRY_VERIFY(!page.loading());
        // The engine's list lacks the model: its first (sorted) entry is taken.
        QCOMPARE(page.draft().model, QStringLiteral("M-1"));
        QCOMPARE(page.produced(), QStringLiteral("task=text;engine=lm;model=M-1;images_to=image-recognize"));
        QCOMPARE(page.whoComputes(), QStringLiteral("Rechnet auf diesem Rechner."));

        page.setTask(Occasion::image);
        QCOMPARE(page.draft().name, QStringLiteral("image-generate"));
        // The image program cannot exist here: the string names neither it nor its model.
        QCOMPARE(page.produced(), QStringLiteral("task=image;steps=4;size=1024x1024"));
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.statusLine()->text, QStringLiteral("Für Bilder gibt es hier noch keine Engine. Oben eine wählen, die hier läuft."));
        // No engine runs here, so who computes is empty and the status is shown in orange.
        QCOMPARE(page.whoComputes(), QString());
        QCOMPARE(page.statusLine()->tone, ViewStyle::Tint::orange);

        page.setTask(Occasion::text);
        page.chooseEngine(QStringLiteral("peer"));
        QCOMPARE(page.whoComputes(), QStringLiteral("Ein anderes Tessro: Modell ist dort ein Anlass."));
        QTRY_VERIFY(page.engineModels().has_value() && !page.loading());
        // The peer's list holds the occasion name, and it becomes the model.
        QCOMPARE(page.draft().model, QStringLiteral("text-generate"));
        page.chooseEngine(QStringLiteral("cloud"));
        QCOMPARE(page.whoComputes(), QStringLiteral("Externer Anbieter: Anfragen gehen an Wolke, jedes Modell kostet anders."));
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.statusLine()->text, QStringLiteral("Wolke antwortet nicht – läuft sie? (Seite „Engines“)"));
        // The cloud engine gives no list, so the model from the previous engine stays.
        QCOMPARE(page.draft().model, QStringLiteral("text-generate"));  // nothing came: the model stays
    }

    void generatorReadsStrings()
    {
        GeneratorPageModel page(m_control);
        page.followQuery();
        QTRY_VERIFY(!page.loading());
        // Counts model queries after the first answer, so later parses can be shown to ask
        // nothing.
        const qsizetype asked = fixture->lm.requestsTo("/v1/models").size();

        page.setPasted(QStringLiteral("text-generate"));
        page.parse();
        // A bare occasion name with no equals sign is refused with a hint, and the draft is
        // unchanged.
        QCOMPARE(*page.pasteProblem(), QStringLiteral("Das ist kein Parameter-String (er enthält kein „=“). Ein "
                                                      "Anlassname wie „text-generate“ steht unter „Anlässe“."));
        QCOMPARE(page.draft().name, QStringLiteral("text-generate"));
        page.setPasted(QStringLiteral(" \t "));
        QVERIFY(!page.canParse());
        // canParse is false for blanks, but parse still runs and reports a problem.
        page.parse();  // Return reads in every case
        QVERIFY(page.pasteProblem().has_value());

        // Same task and engine: no query, and the model of the string stays.
        page.setPasted(QStringLiteral("task=text;engine=LM Test;model=eigenes;steps=30;system=hallo welt"));
        QVERIFY(page.canParse());
        page.parse();
        QVERIFY(!page.pasteProblem());
        // The engine's display name is read as its id. steps is dropped for text. The blank in the
        // system prompt is written as %20.
        QCOMPARE(page.produced(), QStringLiteral("task=text;engine=lm;model=eigenes;system=hallo%20welt"));
        QCOMPARE(fixture->lm.requestsTo("/v1/models").size(), asked);
        // keepModel is set because the model came from the string.
        QVERIFY(page.keepModel());

        page.setPasted(QStringLiteral("task=image"));
        page.parse();
        QCOMPARE(page.produced(), QStringLiteral("task=image;engine=flux"));
        // The image query has answered and used the flag, so it is clear again, and the image
        // engine's empty list leaves no model.
        QVERIFY(!page.keepModel());  // the image query answered and used the flag
        QCOMPARE(page.draft().model, QString());

        page.setPasted(QStringLiteral("task=image;steps=99999999999999999999;size=512x512"));
        page.parse();
        QVERIFY(!page.pasteProblem());
        // A step count too large for qint64 is accepted without a problem, and a positive value is
        // kept.
        QVERIFY(page.draft().steps.value_or(0) > 0);
        QVERIFY(page.produced().startsWith(QStringLiteral("task=image;engine=flux;steps=")));
    }
};

TESSRO_TEST_MAIN(TestRoleModels)
} // namespace tst_rolemodels
#include "tst_rolemodels.moc"
