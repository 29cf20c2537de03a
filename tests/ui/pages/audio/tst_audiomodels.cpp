/*
 * Exercises the audio pages' models against the fixture's job store, fake text service and fake
 * playback. It covers stored drafts and their fallbacks, the speech and music forms that queue
 * first orders, the order models that queue follow-up versions, menus and version texts, the
 * player, the voice-sample preview and the settings sections. Most tests build an AudioFixture,
 * hand its window pieces to a model and drive it as the page would, then read back the queued Job,
 * the workspace or the user defaults. Text-model answers arrive asynchronously, so tests wait on
 * the returned task or poll with QTRY; the fake's `during` hook changes the form while an answer
 * is pending.
 */
#include "AudioFixture.h"
#include "TestFiles.h"
#include "core/config/Role.h"
#include "core/installs/MusicInstall.h"
#include "core/config/Settings.h"
#include "core/platform/UserDefaults.h"
#include "core/service/store/Order.h"
#include "core/config/AudioDrafts.h"
#include "ui/pages/audio/AudioMenus.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AudioServiceModel.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/pages/audio/MusicOrderModel.h"
#include "ui/pages/audio/MusicSettings.h"
#include "ui/pages/audio/NewMusicModel.h"
#include "ui/pages/audio/NewSpeechModel.h"
#include "ui/pages/audio/SpeechOrderModel.h"
#include "ui/pages/audio/SpeechSettingsModel.h"

#include <QSignalSpy>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_audiomodels {

using json = nlohmann::ordered_json;

namespace {

// Assumes a non-empty store: the job queued by the action just before is expected last, so this
// reads what the model submitted.
Job lastJob(const JobStore &store) { return store.jobs().last(); }

// Builds a role with a fresh id; callers set preset fields such as voice, language, speed, engine,
// duration, steps or enhance afterwards, and fields left at the Role default stand for no preset.
Role role(const QString &name, Occasion occasion, const QString &model = QStringLiteral("mlx-community/OmniVoice-bfloat16"))
{
    Role r;
    r.id = QUuid::createUuid();
    r.name = name;
    r.occasion = occasion;
    r.model = model;
    return r;
}

// Appends to the shipped roles rather than replacing them, so default roles such as
// speech-generate and music-generate still resolve; a failing QVERIFY here returns only from this
// helper, not from the calling test.
void saveExtraRoles(const QList<Role> &extra)
{
    QList<Role> roles = Roles::shipped();
    roles << extra;
    QVERIFY(Settings::saveRoles(roles));
}

} // namespace

// QtTest runs each private slot as a test case; a slot with a _data twin runs once per row the
// twin adds and fetches that row's columns by name.
class TestAudioModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void draftsReadTheirDefaults_data();
    void draftsReadTheirDefaults();
    void currentOrderFollowsTheWorkspace();

    void speechFormSummaryAndRolePresets();
    void speechFormSubmits();
    void speechFormRefusesAFullQueue();
    void musicFormSubmitsThePreparedCaption();
    void musicFormTakesItsFieldsAtThePress();
    void musicFormCaptionOfTheRealWriter_data();
    void musicFormCaptionOfTheRealWriter();

    void speechChanges_data();
    void speechChanges();
    void speechLanguageRule_data();
    void speechLanguageRule();
    void speechFollowUps();
    void followUpOfAClosedOrderQueuesNothing();
    void speechFollowUpTakesThePressedValues();
    void musicChangesAndSeeds();
    void musicFollowUpRewritesTheCaption();

    void voiceOffers_data();
    void voiceOffers();
    void versionTexts_data();
    void versionTexts();

    void playerLoadsPlaysAndEnds();
    void playerLoopsPausesAndSeeks();
    void playerTreatsAReplacedFileAsNew();

    void previewPlaysSamplesAndMakesMissingOnes();
    void previewReportsFailures();
    void settingsKeepVoicesAndSamples();
    void audioServiceSection();
    void formsNameWhatTheFirstOrderStarts_data();
    void formsNameWhatTheFirstOrderStarts();
    void musicFormPromisesNothingWithoutAnEngine();
    void musicNoteDescribesTheModelInUse_data();
    void musicNoteDescribesTheModelInUse();
};

// ---- Drafts ----

void TestAudioModels::draftsReadTheirDefaults_data()
{
    // Each row stores one raw value under a defaults key and names what the drafts should read
    // back. Malformed, non-finite, zero or negative numbers fall back to the default, and whole
    // numbers widen to reals. A real step count is taken only without a fraction: 8.0 reads 8,
    // while 7.5 reads the default 30.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("read");
    QTest::newRow("speed text") << "draft.speech.speed" << QVariant("fast") << QVariant(1.0);
    QTest::newRow("speed nan") << "draft.speech.speed" << QVariant(qQNaN()) << QVariant(1.0);
    QTest::newRow("speed zero") << "draft.speech.speed" << QVariant(0.0) << QVariant(1.0);
    QTest::newRow("speed whole number") << "draft.speech.speed" << QVariant(qint64(2)) << QVariant(2.0);
    QTest::newRow("speed kept") << "draft.speech.speed" << QVariant(1.2) << QVariant(1.2);
    QTest::newRow("seconds negative") << "draft.music.seconds" << QVariant(-5.0) << QVariant(60.0);
    QTest::newRow("seconds infinite") << "draft.music.seconds" << QVariant(qInf()) << QVariant(60.0);
    QTest::newRow("seconds whole number") << "draft.music.seconds" << QVariant(qint64(90)) << QVariant(90.0);
    QTest::newRow("steps zero") << "draft.music.steps" << QVariant(qint64(0)) << QVariant(qint64(30));
    QTest::newRow("steps fraction") << "draft.music.steps" << QVariant(7.5) << QVariant(qint64(30));
    QTest::newRow("steps as real whole") << "draft.music.steps" << QVariant(8.0) << QVariant(qint64(8));
    QTest::newRow("steps text") << "draft.music.steps" << QVariant("viele") << QVariant(qint64(30));
    QTest::newRow("language number") << "draft.speech.language" << QVariant(qint64(3)) << QVariant("auto");
    // An empty voice reads as the default, but any non-empty name is kept, even when no such voice
    // exists.
    QTest::newRow("voice empty") << "draft.speech.voice" << QVariant("") << QVariant("anna");
    QTest::newRow("voice gone stays") << "draft.speech.voice" << QVariant("verschwunden") << QVariant("verschwunden");
    // A value of the wrong type reads as the occasion's default role name.
    QTest::newRow("role boolean") << "draft.music.role" << QVariant(true) << QVariant("music-generate");
    QTest::newRow("autoplay text") << "ui.autoplay" << QVariant("nein") << QVariant(true);
    QTest::newRow("autoplay off") << "ui.autoplay" << QVariant(false) << QVariant(false);
}

void TestAudioModels::draftsReadTheirDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, read);
    // The first-start checks below expect each row's TestEnv to begin without stored drafts, so a
    // value written by an earlier row must not show up here.
    TestEnv env;
    // First start: the defaults.
    QCOMPARE(AudioDrafts::speech(), AudioDrafts::Speech{});
    QCOMPARE(AudioDrafts::music(), AudioDrafts::Music{});
    QVERIFY(AudioDrafts::autoplayEnabled());
    UserDefaults::set(key, stored);
    const AudioDrafts::Speech speech = AudioDrafts::speech();
    const AudioDrafts::Music music = AudioDrafts::music();
    // Gathers every draft field under its defaults key, so the row's key picks the one field to
    // compare; the other fields are read but not checked.
    const QHash<QString, QVariant> values{{"draft.speech.speed", speech.speed},
                                          {"draft.speech.language", speech.language},
                                          {"draft.speech.voice", speech.voice},
                                          {"draft.music.seconds", music.seconds},
                                          {"draft.music.steps", music.steps},
                                          {"draft.music.role", music.roleName},
                                          {"ui.autoplay", AudioDrafts::autoplayEnabled()}};
    QCOMPARE(values.value(key), read);
}

void TestAudioModels::currentOrderFollowsTheWorkspace()
{
    AudioFixture f;
    const Workspace &ws = f.workspace;
    // An empty store has no current order.
    QCOMPARE(AudioOrders::currentOrder(*f.store, ws, Page::speech, Job::Kind::speech), std::nullopt);
    const Job older = f.speech("Erster", 1);
    Job newer = f.speech("Zweiter", 1);
    // One minute later than the older job, so this one must come first in the store's newest-first
    // order list.
    newer.receivedAt = older.receivedAt.addSecs(60);
    // A music job is mixed in so the speech lookup has to filter by kind.
    f.store->setJobs({older, newer, f.music("Musik")});
    // Nothing selected: the store's first (newest) speech order.
    QCOMPARE(AudioOrders::currentOrder(*f.store, ws, Page::speech, Job::Kind::speech)->id, newer.id);
    // An explicit selection on the Speech page wins over the newest order.
    f.workspace.select(Page::speech, older.id);
    QCOMPARE(AudioOrders::currentOrder(*f.store, ws, Page::speech, Job::Kind::speech)->id, older.id);
    // The selected order lost its jobs: the first order again.
    f.store->setJobs({newer});
    QCOMPARE(AudioOrders::currentOrder(*f.store, ws, Page::speech, Job::Kind::speech)->id, newer.id);
    // Compose mode means the page shows the empty form, so there is no current order even though
    // one exists.
    f.workspace.compose(Page::speech);
    QCOMPARE(AudioOrders::currentOrder(*f.store, ws, Page::speech, Job::Kind::speech), std::nullopt);
    // The Music page is not touched by the Speech page's state.
    QCOMPARE(AudioOrders::currentOrder(*f.store, ws, Page::music, Job::Kind::music), std::nullopt);
}

// ---- New orders ----

void TestAudioModels::speechFormSummaryAndRolePresets()
{
    AudioFixture f;
    Role preset = role("vorleser", Occasion::speech);
    preset.voice = QStringLiteral("otto");
    preset.language = QString();
    Role plain = role("schlicht", Occasion::speech);
    plain.language = QStringLiteral("fr");
    plain.speed = 1.2;
    // The image-occasion role is saved too, so the test can name a role of another occasion and
    // check that the form keeps its own fields.
    saveExtraRoles({preset, plain, role("bild", Occasion::image)});

    NewSpeechModel form(f.window());
    // With no role chosen, the summary shows the default voice and automatic language, and no
    // tempo entry at speed 1.0.
    QCOMPARE(form.optionsSummary(), (QStringList{"anna", "Sprache automatisch"}));
    form.setRoleName("schlicht");  // no voice preset: the voice stays
    // The tempo is formatted with a decimal comma and two places, so speed 1.2 shows as "Tempo
    // 1,20×".
    QCOMPARE(form.optionsSummary(), (QStringList{"anna", "Französisch", "Tempo 1,20×"}));
    form.setRoleName("vorleser");  // a voice, an empty language, no tempo
    QCOMPARE(form.optionsSummary(), (QStringList{"otto", "Sprache automatisch"}));
    form.setSpeed(0.85);
    form.setRoleName("bild");      // another occasion changes nothing
    // Naming a role of another occasion records the name but applies none of its presets, so the
    // hand-set 0.85 survives.
    QCOMPARE(form.draft().speed, 0.85);
    QCOMPARE(form.draft().roleName, "bild");
    // The draft is in the user defaults: a new form reads it.
    QCOMPARE(NewSpeechModel(f.window()).draft(), form.draft());
    QCOMPARE(form.role().name, "bild");  // the chip shows the named role
}

void TestAudioModels::speechFormSubmits()
{
    AudioFixture f;
    NewSpeechModel form(f.window());
    QVERIFY(!form.hasOrders());
    // Whitespace-only text counts as empty, so the form cannot submit.
    form.setText("  \n ");
    QVERIFY(!form.canSubmit());
    // The surrounding blanks and the newline are trimmed before the prompt is queued.
    form.setText("  Hello there.\n");
    form.setVoice("max");
    // submit returns the new job's id, or nullopt when nothing was queued.
    const std::optional<QUuid> id = form.submit();
    QVERIFY(id);
    const Job job = *f.store->findJob(*id);
    QCOMPARE(job.prompt, "Hello there.");
    QCOMPARE(job.language, "en");  // "auto": the recognised code
    // The recogniser is asked exactly once, with the trimmed text.
    QCOMPARE(f.text->languageTexts, QStringList{"Hello there."});
    QCOMPARE(job.voice, "max");
    QCOMPARE(job.speed, 1.0);
    QCOMPARE(job.client, "Tessro");
    QCOMPARE(job.format, "wav");
    QCOMPARE(job.role, "speech-generate");
    QCOMPARE(job.model, "mlx-community/OmniVoice-bfloat16");
    QCOMPARE(job.engine, "mlx-audio");
    QCOMPARE(job.version, 1);
    // A first order has neither family nor wish; the follow-up tests below show later versions
    // carrying both.
    QVERIFY(!job.family && !job.wish);
    // The text goes, the choices stay; the page shows the new order, which plays when done.
    QCOMPARE(form.draft().text, QString());
    QCOMPARE(AudioDrafts::speech().text, QString());
    QCOMPARE(AudioDrafts::speech().voice, "max");
    // The workspace selects the new order on the Speech page, shows the order's own id as its
    // version, and marks that id for autoplay.
    QCOMPARE(f.workspace.order().value(Page::speech), *id);
    QCOMPARE(f.workspace.version().value(*id), *id);
    QCOMPARE(f.workspace.autoplay(), id);
    QVERIFY(form.hasOrders());

    // Autoplay off: nothing is marked. A chosen language is not recognised.
    f.workspace.setAutoplay(std::nullopt);
    AudioDrafts::setAutoplay(false);
    form.setText("Bonjour");
    form.setLanguage("fr");
    // Switching engine and model checks the voice against what that model offers; "max" is not
    // among them, so the draft takes the model's first offered voice.
    form.setEngineModel(QStringLiteral("wolke"), QStringLiteral("gemini-2.5-flash-preview-tts"));
    QCOMPARE(form.draft().voice, "Zephyr");  // the model does not offer "max"
    const Job second = *f.store->findJob(*form.submit());
    QCOMPARE(second.language, "fr");
    QCOMPARE(second.engine, "wolke");
    QCOMPARE(second.model, "gemini-2.5-flash-preview-tts");
    QCOMPARE(f.workspace.autoplay(), std::nullopt);

    // "Verwerfen" empties the text and leaves compose mode.
    f.workspace.compose(Page::speech);
    form.setText("Entwurf");
    form.discard();
    QCOMPARE(AudioDrafts::speech().text, QString());
    // Discarding leaves compose mode for the Speech page only.
    QVERIFY(!f.workspace.composing().contains(Page::speech));
}

void TestAudioModels::speechFormRefusesAFullQueue()
{
    AudioFixture f;
    // The queue is filled to its limit with queued jobs of another client, so the store refuses
    // any new one.
    f.fillQueue();
    NewSpeechModel form(f.window());
    form.setText("Hallo");
    // A refused submit keeps the typed text in the stored draft, and the notice quotes the number
    // 30.
    QCOMPARE(form.submit(), std::nullopt);
    QCOMPARE(form.problem(), "Die Warteschlange ist voll (30).");
    QCOMPARE(AudioDrafts::speech().text, "Hallo");
    // No job was added beyond those the fill created.
    QCOMPARE(f.store->jobs().size(), JobStore::maxQueued);
}

void TestAudioModels::musicFormSubmitsThePreparedCaption()
{
    AudioFixture f;
    // A music role with its own engine, length, steps and enhance off; the form's summary must
    // follow it once it is named.
    Role longer = role("lang", Occasion::music, "acestep-v15-turbo");
    longer.engine = "ace-step";
    longer.duration = 120;
    longer.steps = 8;
    longer.enhance = false;
    saveExtraRoles({longer});
    NewMusicModel form(f.window());
    // Before a role is named, the summary shows 60 s as "1:00 min" and 30 steps; with "lang" it
    // shows 120 s as "2:00 min" and 8 steps.
    QCOMPARE(form.optionsSummary(), (QStringList{"ACE-Step 1.5 Turbo", "1:00 min", "30 Schritte"}));
    form.setRoleName("lang");
    QCOMPARE(form.optionsSummary(), (QStringList{"ACE-Step 1.5 Turbo", "2:00 min", "8 Schritte"}));
    form.setRoleName("music-generate");  // no steps preset: 30; its length 60
    QCOMPARE(form.optionsSummary(), (QStringList{"ACE-Step 1.5 Turbo", "1:00 min", "30 Schritte"}));
    form.setRoleName("lang");

    // The caption is trimmed before it goes to the text service.
    form.setCaption("  ruhige Klaviermusik \n");
    form.setLyrics("[verse] la la");
    // Music submit is a task because the caption is prepared by the text service first; waitFor
    // runs the event loop until the task ends.
    QCoro::waitFor(form.submit());
    // The service gets the trimmed description, the lyrics, and "plain" because the role has
    // enhance off.
    QCOMPARE(f.text->asked, QStringList{"caption|ruhige Klaviermusik|[verse] la la|plain"});
    const Job job = lastJob(*f.store);
    // The prompt is the prepared caption, while idea keeps the user's trimmed description.
    QCOMPARE(job.prompt, "ruhige Klaviermusik (prepared)");
    QCOMPARE(job.idea, "ruhige Klaviermusik");
    QCOMPARE(job.lyrics, "[verse] la la");
    QCOMPARE(job.requestedSeconds, 120.0);
    QCOMPARE(job.steps, 8);
    QCOMPARE(job.role, "lang");
    QCOMPARE(job.engine, "ace-step");
    // A fresh seed is drawn for a new order and must be set and below 2^31.
    QVERIFY(job.seed && *job.seed < 2147483648ull);
    QCOMPARE(form.draft().caption, QString());
    QCOMPARE(form.draft().lyrics, QString());
    // The length stays in the drafts for the next order, while caption and lyrics are cleared.
    QCOMPARE(AudioDrafts::music().seconds, 120.0);
    QCOMPARE(f.workspace.order().value(Page::music), job.id);
    // The preparing flag is off once submit has finished.
    QVERIFY(!form.isPreparing());

    // A full queue: the notice, and everything stays.
    f.fillQueue();
    form.setCaption("noch eins");
    QCoro::waitFor(form.submit());
    QCOMPARE(form.problem(), "Die Warteschlange ist voll (30).");
    // After the refusal the caption is still in the stored draft.
    QCOMPARE(AudioDrafts::music().caption, "noch eins");
}

void TestAudioModels::musicFormTakesItsFieldsAtThePress()
{
    AudioFixture f;
    NewMusicModel form(f.window());
    form.setCaption("ruhig");
    // The 50 ms delay keeps the caption pending while `during` runs on a later pass of the event
    // loop.
    f.text->delayMs = 50;
    // While the caption for an instrumental piece is written, lyrics and
    // length are typed: they belong to the next order, not to this one.
    f.text->during = [&] {
        // While the caption is pending, the form reports preparing and refuses a second submit.
        QVERIFY(form.isPreparing());
        QVERIFY(!form.canSubmit());
        form.setLyrics("[chorus] neu");
        form.setSeconds(30);
        form.setSteps(8);
    };
    QCoro::waitFor(form.submit());
    const Job job = lastJob(*f.store);
    // The job carries what the form held at the press: no lyrics, 60 s and 30 steps. The values
    // typed during the wait were not read when the answer came back.
    QCOMPARE(job.lyrics, QString());
    QCOMPARE(job.requestedSeconds, 60.0);
    QCOMPARE(job.steps, 30);
    QCOMPARE(job.prompt, "ruhig (prepared)");
}

void TestAudioModels::musicFormCaptionOfTheRealWriter_data()
{
    // Rows show the suffix rule of the role-based writer with enhance off. Without lyrics it
    // appends the instrumental phrase, after a comma normally and after a space when the
    // description ends in a full stop. A description that already says no vocals, in any case,
    // goes unchanged, and so does one with lyrics.
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("lyrics");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("instrumental suffix") << "ruhige Klaviermusik" << ""
                                         << "ruhige Klaviermusik, instrumental, no vocals, no singing";
    QTest::newRow("after a full stop") << "Ruhig." << "" << "Ruhig. instrumental, no vocals, no singing";
    QTest::newRow("says no vocals already") << "Piano, No Vocals" << "" << "Piano, No Vocals";
    QTest::newRow("with lyrics") << "Pop" << "la la" << "Pop";
}

void TestAudioModels::musicFormCaptionOfTheRealWriter()
{
    QFETCH(QString, description);
    QFETCH(QString, lyrics);
    AudioFixture f;
    Role plain = role("schlicht", Occasion::music, "mlx-community/MiniMax-Music3-4bit");
    plain.enhance = false;
    saveExtraRoles({plain});
    // The real writer; with enhance off it asks no text model.
    WindowPieces pieces = f.window();
    // roleService builds the real writer on the fixture's control object in place of the fake, so
    // the actual caption rule is tested.
    pieces.audioText = AudioTextService::roleService(&f.control);
    NewMusicModel form(pieces);
    form.setRoleName("schlicht");
    form.setCaption(description);
    form.setLyrics(lyrics);
    QCoro::waitFor(form.submit());
    const Job job = lastJob(*f.store);
    QTEST(job.prompt, "prompt");
    // idea is kept only when the prompt differs from the description; an unchanged prompt leaves
    // it unset.
    QCOMPARE(job.idea, job.prompt == description ? std::nullopt : std::optional<QString>(description));
}

// ---- Speech follow-ups ----

void TestAudioModels::speechChanges_data()
{
    // Each row edits the recipe of a version with text "Hallo Welt", automatic language, voice
    // anna and tempo 1.0, then lists the change labels expected and the wish text to record.
    // Blanks at the ends of text or wish count as no change, and replace alone changes nothing.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wish");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("recorded");
    QTest::newRow("unchanged") << "Hallo Welt" << "" << "auto" << "anna" << 1.0 << false << QStringList() << "";
    QTest::newRow("blanks at the ends") << " Hallo Welt\n" << "  " << "auto" << "anna" << 1.0 << false << QStringList() << "";
    QTest::newRow("replace only") << "Hallo Welt" << "" << "auto" << "anna" << 1.0 << true << QStringList() << "";
    QTest::newRow("voice and tempo") << "Hallo Welt" << "freundlicher" << "auto" << "max" << 1.2 << false
                                     << QStringList{"Wunsch", "Stimme max", "Tempo 1,20×"}
                                     << "freundlicher, Stimme max, Tempo 1,20×";
    QTest::newRow("text and language") << "Hallo" << "" << "de" << "anna" << 1.0 << false
                                       << QStringList{"Text", "Sprache Deutsch"} << "Text, Sprache Deutsch";
    // The recorded text puts the wish first and then the other labels without "Wunsch" itself:
    // "kürzer" with {Text, Wunsch} records "kürzer, Text".
    QTest::newRow("wish and text") << "Hallo" << "kürzer" << "auto" << "anna" << 1.0 << false
                                   << QStringList{"Text", "Wunsch"} << "kürzer, Text";
}

void TestAudioModels::speechChanges()
{
    AudioFixture f;
    const Job version = f.speech("Hallo Welt");  // no language, voice or tempo: auto, anna, 1.0
    f.store->setJobs({version});
    // Order::make groups the versions under the first job's id; the result is dereferenced without
    // a check, since one finished version is expected to make an order.
    SpeechOrderModel model(f.window(), *Order::make(version.id, {version}));
    QCOMPARE(model.recipe().language, "auto");
    QCOMPARE(model.recipe().voice, "anna");
    QCOMPARE(model.recipe().speed, 1.0);
    SpeechOrderModel::Recipe recipe = model.recipe();
    QFETCH(QString, text);
    QFETCH(QString, wish);
    recipe.text = text;
    recipe.wish = wish;
    QFETCH(QString, language);
    QFETCH(QString, voice);
    QFETCH(double, speed);
    QFETCH(bool, replace);
    recipe.language = language;
    recipe.voice = voice;
    recipe.speed = speed;
    recipe.replace = replace;
    model.setRecipe(recipe);
    QFETCH(QStringList, changes);
    QCOMPARE(SpeechOrderModel::changes(recipe, version), changes);
    // The primary button is enabled only when at least one change is listed.
    QCOMPARE(model.primaryEnabled(version), !changes.isEmpty());
    QTEST(AudioOrderModel::recordedWish(wish, changes), "recorded");
    // The title depends on replace alone: replacing names the shown version 1, otherwise it offers
    // the next number, 2.
    QCOMPARE(model.primaryTitle(version, replace), replace ? "Version 1 ersetzen" : "Version 2 erzeugen");
}

void TestAudioModels::speechLanguageRule_data()
{
    // jobLanguage rows: an automatic language, or a new text left in the version's language, is
    // recognised anew (the fake answers "en"). The form's language is used as is when the text is
    // unchanged, or when a language other than the version's was picked.
    QTest::addColumn<QString>("versionLanguage");
    QTest::addColumn<QString>("formLanguage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::newRow("auto, same text: detected") << "de" << "auto" << "Hallo" << "en";
    QTest::newRow("same text: the form's") << "de" << "de" << "Hallo" << "de";
    QTest::newRow("new text, old language: detected") << "de" << "de" << "Hello" << "en";
    QTest::newRow("new text, picked language") << "de" << "fr" << "Bonjour" << "fr";
}

void TestAudioModels::speechLanguageRule()
{
    AudioFixture f;
    Job version = f.speech("Hallo");
    QFETCH(QString, versionLanguage);
    version.language = versionLanguage;
    SpeechOrderModel::Recipe recipe;
    QFETCH(QString, formLanguage);
    recipe.language = formLanguage;
    QFETCH(QString, text);
    // The version's prompt is "Hallo", so a text equal to it counts as unchanged.
    QTEST(SpeechOrderModel::jobLanguage(*f.text, recipe, version, text), "language");
}

void TestAudioModels::followUpOfAClosedOrderQueuesNothing()
{
    AudioFixture f;
    const Job version = f.speech("Hallo Welt");
    f.store->setJobs({version});
    // Created on the heap so it can be deleted while its follow-up task still waits on the text
    // service.
    auto *model = new SpeechOrderModel(f.window(), *Order::make(version.id, {version}));
    SpeechOrderModel::Recipe recipe = model->recipe();
    recipe.wish = "kürzer";
    model->setRecipe(recipe);
    // The delay keeps the wish rewrite pending until after the delete below.
    f.text->delayMs = 50;
    bool done = false;
    // The continuation is tied to the store, which outlives the model, so `done` can still be set
    // after the model is gone.
    QCoro::connect(model->makeNextVersion(version), f.store.get(), [&] { done = true; });
    delete model;  // the order closes while the text model writes
    QTRY_VERIFY(done);
    // Only the original version remains: the task ended without queueing anything.
    QCOMPARE(f.store->jobs().size(), 1);
}

void TestAudioModels::speechFollowUps()
{
    AudioFixture f;
    Job version = f.speech("Hallo Welt");
    version.language = "de";
    version.voice = "anna";
    // A version on a non-default engine and model, to check that follow-ups keep them rather than
    // take the form's defaults.
    version.engine = "wolke";
    version.model = "tts-1";
    version.role = "speech-generate";
    f.store->setJobs({version});
    SpeechOrderModel model(f.window(), *Order::make(version.id, {version}));
    // Counts recipePreset emissions, to show that the form is preset again once the new version is
    // selected.
    QSignalSpy presets(&model, &AudioOrderModel::recipePreset);

    // Only the voice: the version's text, language and engine.
    SpeechOrderModel::Recipe recipe = model.recipe();
    recipe.voice = "max";
    model.setRecipe(recipe);
    // With no wish and an unchanged text, nothing is rewritten, so the task completes without
    // asking the text service.
    QCoro::waitFor(model.makeNextVersion(version));
    Job next = lastJob(*f.store);
    QCOMPARE(next.prompt, "Hallo Welt");
    QCOMPARE(next.language, "de");
    QCOMPARE(next.voice, "max");
    QCOMPARE(next.engine, "wolke");
    QCOMPARE(next.model, "tts-1");
    QCOMPARE(next.format, "wav");
    // family and basedOn both point at the first version, whose id is the order's id.
    QCOMPARE(next.family, version.id);
    QCOMPARE(next.basedOn, version.id);
    QCOMPARE(next.wish, "Stimme max");
    QCOMPARE(next.version, 2);
    QCOMPARE(f.text->asked, QStringList());
    // The new version is shown and the form preset from it.
    QCOMPARE(model.selectedVersion().id, next.id);
    QCOMPARE(model.recipe().voice, "max");
    QVERIFY(presets.size() >= 2);
    QCOMPARE(f.workspace.autoplay(), next.id);

    // A wish: the text model rewrites the (emptied) text from the version's.
    f.store->updateJob(next.id, [](Job &j) { j.state = Job::State::finished(); });
    recipe = model.recipe();
    recipe.text.clear();
    // The wish is trimmed before it is sent, and the emptied text makes the service start from the
    // selected version's prompt.
    recipe.wish = "  freundlicher ";
    model.setRecipe(recipe);
    f.text->delayMs = 20;
    // isWriting must be true while the answer is pending and false once the task has ended.
    f.text->during = [&] { QVERIFY(model.isWriting()); };
    QCoro::waitFor(model.makeNextVersion(model.selectedVersion()));
    QCOMPARE(f.text->asked, QStringList{"speech|Hallo Welt|freundlicher"});
    QVERIFY(!model.isWriting());
    Job third = lastJob(*f.store);
    QCOMPARE(third.prompt, "freundlicher Text");
    QCOMPARE(third.language, "en");  // a new text in the version's language is recognised again
    QCOMPARE(third.wish, "freundlicher, Text");

    // The text model fails: its notice, nothing queued.
    f.text->fails = true;
    recipe = model.recipe();
    recipe.wish = "kürzer";
    model.setRecipe(recipe);
    // Job count before the failing attempt, to prove that nothing gets queued.
    const int count = f.store->jobs().size();
    QCoro::waitFor(model.makeNextVersion(model.selectedVersion()));
    // The notice puts a fixed prefix before the service's own error description.
    QCOMPARE(model.problem(), "Das Textmodell war nicht erreichbar: " + FakeAudioTextService::failure());
    QCOMPARE(f.store->jobs().size(), count);
    // The wish stays in the recipe after the failure so it can be sent again.
    QCOMPARE(model.recipe().wish, "kürzer");

    // Regeneration with replace: the shown version's text, a replacement; the shown version stays.
    const Job shown = model.selectedVersion();
    recipe = model.recipe();
    recipe.text = "anderer Text";
    recipe.replace = true;
    model.setRecipe(recipe);
    // regenerateVersion queues at once, without a task; it ignores the recipe's text and reuses
    // the shown version's prompt.
    model.regenerateVersion(shown);
    const Job again = lastJob(*f.store);
    QCOMPARE(again.prompt, shown.prompt);
    QCOMPARE(again.replaces, shown.id);
    QCOMPARE(again.regenerated, true);
    // A replacement records no wish.
    QCOMPARE(again.wish, std::nullopt);
    QCOMPARE(model.selectedVersion().id, shown.id);

    // A full queue: the notice, nothing else changes.
    f.fillQueue();
    // With a full queue the regeneration is refused and only the notice changes.
    model.regenerateVersion(shown);
    QCOMPARE(model.problem(), "Die Warteschlange ist voll (30).");
}

void TestAudioModels::speechFollowUpTakesThePressedValues()
{
    AudioFixture f;
    Job first = f.speech("Erste Fassung");
    first.voice = "anna";
    // versionOf makes version 2 of the first order; its kind is set to speech here to match.
    Job second = f.versionOf(first, 2, "Zweite Fassung");
    second.kind = Job::Kind::speech;
    second.voice = "otto";
    f.store->setJobs({first, second});
    // The workspace shows version 1, so the model starts with that version selected and its
    // recipe.
    f.workspace.setVersion(first.id, first.id);
    SpeechOrderModel model(f.window(), *Order::make(first.id, {first, second}));
    SpeechOrderModel::Recipe recipe = model.recipe();
    recipe.wish = "lauter";
    recipe.voice = "max";
    model.setRecipe(recipe);
    // While the text model writes, the user picks version 2 (which presets the form).
    f.text->delayMs = 30;
    // Selecting version 2 mid-write presets the form from it (voice otto), which must not reach
    // the job being made.
    f.text->during = [&] { model.select(second.id); };
    QCoro::waitFor(model.makeNextVersion(first));
    const Job made = lastJob(*f.store);
    QCOMPARE(made.voice, "max");
    QCOMPARE(made.basedOn, first.id);
    // The job keeps voice max and base version 1 as pressed, and records the wish first and then
    // the voice change.
    QCOMPARE(made.wish, "lauter, Stimme max");
}

void TestAudioModels::musicChangesAndSeeds()
{
    AudioFixture f;
    Job version = f.music("calm piano");
    // Without a stored length or lyrics, the recipe reads 60 s and empty lyrics, and these count
    // as no change.
    version.requestedSeconds.reset();
    version.lyrics.reset();
    f.store->setJobs({version});
    MusicOrderModel model(f.window(), *Order::make(version.id, {version}));
    QCOMPARE(model.recipe().seconds, 60.0);
    QCOMPARE(model.recipe().lyrics, QString());
    QCOMPARE(MusicOrderModel::changes(model.recipe(), version), QStringList());
    QCOMPARE(MusicOrderModel::optionsSummary(model.recipe(), version),
             (QStringList{"ACE-Step 1.5 Turbo", "1:00 min", "30 Schritte"}));
    // The details read 0 s here and call the piece instrumental because it has no lyrics.
    QCOMPARE(AudioVersionTexts::musicDetailsText(version), "0 s · 30 Schritte · Startwert 42 · instrumental");

    // Only the length: the version's caption and seed.
    MusicOrderModel::Recipe recipe = model.recipe();
    // 90 s is written as "Länge 1:30 min" in the recorded wish.
    recipe.seconds = 90;
    model.setRecipe(recipe);
    QVERIFY(MusicOrderModel::optionsChanged(recipe, version));
    QCoro::waitFor(model.makeNextVersion(version));
    Job next = lastJob(*f.store);
    QCOMPARE(next.prompt, "calm piano");
    // A length-only change keeps the version's seed, 42.
    QCOMPARE(next.seed, 42u);
    QCOMPARE(next.requestedSeconds, 90.0);
    QCOMPARE(next.lyrics, QString());
    QCOMPARE(next.wish, "Länge 1:30 min");

    // Caption emptied, no wish: the version's caption goes unchanged; lyrics emptied count.
    f.store->updateJob(next.id, [](Job &j) { j.state = Job::State::finished(); });
    const Job shown = model.selectedVersion();
    recipe = model.recipe();
    // An emptied caption without a wish is not sent to the text service and the version's caption
    // is reused, yet the clearing still counts as a "Stilangabe" change.
    recipe.caption.clear();
    recipe.lyrics = "[verse] neu";
    recipe.steps = 8;
    // newSeed must draw a seed different from the shown version's.
    recipe.newSeed = true;
    model.setRecipe(recipe);
    QCOMPARE(MusicOrderModel::changes(recipe, shown),
             (QStringList{"Stilangabe", "Liedtext", "8 Schritte", "neuer Startwert"}));
    QCoro::waitFor(model.makeNextVersion(shown));
    next = lastJob(*f.store);
    QCOMPARE(next.prompt, "calm piano");
    QCOMPARE(next.lyrics, "[verse] neu");
    QVERIFY(next.seed != shown.seed);

    // Regeneration: the version's caption and lyrics, always a new seed.
    f.store->updateJob(next.id, [](Job &j) { j.state = Job::State::finished(); });
    recipe = model.recipe();
    // This caption is ignored: regeneration reuses the base version's caption and lyrics.
    recipe.caption = "ignored";
    model.setRecipe(recipe);
    const Job base = model.selectedVersion();
    model.regenerateVersion(base);
    const Job again = lastJob(*f.store);
    QCOMPARE(again.prompt, base.prompt);
    QCOMPARE(again.lyrics, "[verse] neu");
    QCOMPARE(again.regenerated, true);
}

void TestAudioModels::musicFollowUpRewritesTheCaption()
{
    AudioFixture f;
    Job version = f.music("calm piano");
    version.wish = std::nullopt;
    // The stored idea is what reaches the service as the list of earlier descriptions, after the
    // empty lyrics field.
    version.idea = "ruhiges Klavier";
    f.store->setJobs({version});
    MusicOrderModel model(f.window(), *Order::make(version.id, {version}));
    MusicOrderModel::Recipe recipe = model.recipe();
    recipe.wish = "ruhiger";
    recipe.seconds = 90;
    model.setRecipe(recipe);
    // Lyrics typed while the text model writes do not reach this version.
    f.text->delayMs = 20;
    // Lyrics typed during the rewrite land in the recipe but must not reach this job.
    f.text->during = [&] {
        MusicOrderModel::Recipe typed = model.recipe();
        typed.lyrics = "[verse] später";
        model.setRecipe(typed);
    };
    QCoro::waitFor(model.makeNextVersion(version));
    QCOMPARE(f.text->asked, QStringList{"revise|calm piano|ruhiger||ruhiges Klavier"});
    const Job next = lastJob(*f.store);
    QCOMPARE(next.prompt, "freundlicher Text");
    QCOMPARE(next.lyrics, QString());
    // The wish comes first, then the length change; the seed stays 42 because no new one was asked
    // for.
    QCOMPARE(next.wish, "ruhiger, Länge 1:30 min");
    QCOMPARE(next.seed, 42u);
}

// ---- Menus and texts ----

void TestAudioModels::voiceOffers_data()
{
    // Rows map a model name, or a role whose model is looked up, to the voices offered. A model
    // without its own list, or a role that does not exist, offers the six saved voices.
    QTest::addColumn<QVariant>("model");
    QTest::addColumn<QString>("roleName");
    QTest::addColumn<QStringList>("offered");
    const QStringList saved{"anna", "max", "lena", "paul", "greta", "otto"};
    // The TTS match ignores case, so the mixed-case name still picks AudioMenus' own list for that
    // model.
    QTest::newRow("gemini tts, any case") << QVariant("Gemini-2.5-Flash-Preview-TTS") << "" << AudioMenus::geminiVoices();
    QTest::newRow("gemini without tts") << QVariant("gemini-2.5-flash") << "" << saved;
    QTest::newRow("catalogue voices") << QVariant("mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit") << ""
                                      << QStringList{"serena", "vivian", "uncle_fu", "ryan", "aiden", "ono_anna", "sohee",
                                                     "eric", "dylan"};
    QTest::newRow("catalogue without voices") << QVariant("mlx-community/OmniVoice-bfloat16") << "" << saved;
    // No model is given, so the named role's model decides: here the catalogue model with its own
    // voices.
    QTest::newRow("the role's model") << QVariant() << "qwen" << QStringList{"serena", "vivian", "uncle_fu", "ryan",
                                                                           "aiden", "ono_anna", "sohee", "eric", "dylan"};
    QTest::newRow("no such role") << QVariant() << "niemand" << saved;
}

void TestAudioModels::voiceOffers()
{
    TestEnv env;
    saveExtraRoles({role("qwen", Occasion::speech, "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit")});
    QFETCH(QVariant, model);
    QFETCH(QString, roleName);
    QFETCH(QStringList, offered);
    // An invalid QVariant in the row means no model; it is passed as nullopt so that the role is
    // consulted.
    const std::optional<QString> name = model.isValid() ? std::optional<QString>(model.toString()) : std::nullopt;
    QCOMPARE(AudioMenus::offeredVoices(name, roleName), offered);
    // A voice the model does not offer stays visible last; following the model picks the first offered.
    QCOMPARE(AudioMenus::voiceItems(offered, "instructions: leise").last(), "instructions: leise");
    QCOMPARE(AudioMenus::followModel(offered, "nicht da"), offered.first());
    QCOMPARE(AudioMenus::followModel(offered, offered.last()), offered.last());
    // With nothing offered, the current voice is kept as it is.
    QCOMPARE(AudioMenus::followModel({}, "bleibt"), "bleibt");
    // A voice given as instructions is shown as "beschrieben", not by its text.
    QCOMPARE(AudioMenus::voiceFace("instructions: leise"), "beschrieben");
    QCOMPARE(AudioMenus::languageFace("auto"), "automatisch");
    QCOMPARE(AudioMenus::languageFace("de"), "Deutsch");
    // An unknown language code is shown as the code itself.
    QCOMPARE(AudioMenus::languageFace("xx"), "xx");
    // The list must include the current length, 75, in ascending order among the standard lengths.
    QCOMPARE(AudioMenus::lengthOptions(75), (QList<double>{15, 30, 45, 60, 75, 90, 120, 180, 240}));
}

void TestAudioModels::versionTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("label");
    // Speech settings show language, voice face and tempo; music shows whole seconds (59.6 shows
    // as 59 s) and steps.
    QTest::newRow("speech") << int(Job::Kind::speech) << "Deutsch · beschrieben · 1,00×" << "Wolke · OmniVoice";
    QTest::newRow("music") << int(Job::Kind::music) << "59 s · 30 Schritte" << "Wolke · OmniVoice";
}

void TestAudioModels::versionTexts()
{
    TestEnv env;
    Engine cloud;
    cloud.id = "wolke";
    cloud.name = "Wolke";
    cloud.kind = EngineKind::cloud;
    // Only this cloud engine is saved, so the label names it by its saved name, then the model's
    // short name.
    Settings::saveEngines({cloud});
    Job job;
    QFETCH(int, kind);
    job.kind = Job::Kind(kind);
    job.language = "de";
    job.voice = "instructions: tief und ruhig";
    job.speed = 1.0;
    job.steps = 30;
    job.audioSeconds = 59.6;
    job.model = "mlx-community/OmniVoice-bfloat16";
    job.engine = "wolke";
    QTEST(AudioVersionTexts::audioSettingsText(job), "settings");
    QTEST(AudioVersionTexts::audioModelLabel(job), "label");
    // The audio service cannot exist here: a job of it names neither it nor its model.
    job.engine = "mlx-audio";
    QCOMPARE(AudioVersionTexts::audioModelLabel(job), "");
    // A service of this computer or the network is named as on the Image page.
    Engine service;
    service.id = "testdienst";
    service.name = "Testdienst";
    service.kind = EngineKind::cloud;
    // A cloud engine with provider false counts as a service; it is labelled like the lmStudio
    // engine below, with name, a dot, and model.
    service.provider = false;
    Engine studio;
    studio.id = "studio";
    studio.name = "Studio";
    studio.kind = EngineKind::lmStudio;
    Settings::saveEngines({cloud, service, studio});
    job.model = "fake-tts";
    job.engine = "testdienst";
    QCOMPARE(AudioVersionTexts::audioModelLabel(job), "Testdienst · fake-tts");
    job.engine = "studio";
    QCOMPARE(AudioVersionTexts::audioModelLabel(job), "Studio · fake-tts");
}

// ---- Player ----

void TestAudioModels::playerLoadsPlaysAndEnds()
{
    AudioFixture f;
    AudioPlayerModel player;
    player.load(std::nullopt);  // nothing into nothing: nothing happens
    QVERIFY(!player.hasPlayer());
    // A missing file creates no player and leaves the duration at 0.
    player.load(f.files.filePath("missing.wav"));
    QVERIFY(!player.hasPlayer());
    player.togglePlay();
    QVERIFY(!player.isPlaying());
    QCOMPARE(player.duration(), 0.0);

    const QString path = f.wav("two.wav", 2.0);
    player.load(path);
    // The duration arrives asynchronously after loading, so it is polled.
    QTRY_COMPARE(player.duration(), 2.0);
    player.togglePlay();
    QVERIFY(player.isPlaying());
    // FakeAudioPlayback::now sets the fake clock, and tick pulls the position from it into
    // progress.
    FakeAudioPlayback::now = 1.5;
    player.tick();
    QCOMPARE(player.progress(), 1.5);
    // The same file again changes nothing: it keeps playing.
    player.load(path);
    QVERIFY(player.isPlaying());
    QCOMPARE(FakeAudioPlayback::made.size(), 2);
    // The end of a file played once: it stands at its start again ("0:00"),
    // though the system's player stays at the end, and plays from there.
    FakeAudioPlayback::now = 2.05;
    player.tick();
    QVERIFY(!player.isPlaying());
    QCOMPARE(player.progress(), 0.0);
    QCOMPARE(player.duration(), 2.0);
    player.togglePlay();
    // Progress counts from where the system player stood, 2.05, so a clock of 2.55 gives 0.5.
    FakeAudioPlayback::now = 2.55;
    player.tick();
    QVERIFY(player.isPlaying());
    QCOMPARE(player.progress(), 0.5);
    // Unloading stops and forgets.
    player.load(std::nullopt);
    QVERIFY(!player.isPlaying());
    QCOMPARE(player.duration(), 0.0);
    QCOMPARE(player.progress(), 0.0);

    // A file that is no audio: no player, silently.
    writeFile(f.files.filePath("text.wav"), "kein Ton");
    // The load fails only after the file is read, so the missing player is polled for.
    player.load(f.files.filePath("text.wav"));
    QTRY_VERIFY(!player.hasPlayer());
    QCOMPARE(player.duration(), 0.0);
}

void TestAudioModels::playerLoopsPausesAndSeeks()
{
    AudioFixture f;
    AudioPlayerModel player;
    player.setLoops(true);
    player.load(f.wav("loop.wav", 2.0));
    QTRY_COMPARE(player.duration(), 2.0);
    player.togglePlay();
    FakeAudioPlayback::now = 5.0;  // two and a half rounds
    player.tick();
    QVERIFY(player.isPlaying());
    // With loops on, 5.0 s on a 2 s file wraps to 1.0.
    QCOMPARE(player.progress(), 1.0);
    player.togglePlay();  // pause keeps the position
    FakeAudioPlayback::now = 9.0;
    player.tick();
    // Paused at 1.0 while the clock runs on to 9.0, the progress holds.
    QCOMPARE(player.progress(), 1.0);
    player.togglePlay();
    FakeAudioPlayback::now = 9.5;
    player.tick();
    // Resumed at 9.0, half a second later the progress is 1.0 + 0.5 = 1.5.
    QCOMPARE(player.progress(), 1.5);
    // Seeking keeps playing; left of the start is 0:00, right of the end the end.
    player.seek(-1);
    QCOMPARE(player.progress(), 0.0);
    // seek takes a fraction of the duration: 0.5 of 2 s is 1.0, and -1 was clamped to 0.
    player.seek(0.5);
    QCOMPARE(player.progress(), 1.0);
    QVERIFY(player.isPlaying());
    player.setLoops(false);
    // Turning loops off must reach the current fake playback object.
    QVERIFY(!FakeAudioPlayback::made.last()->loops());
    player.togglePlay();
    // Paused first; a seek past the end then clamps to 2.0 and the player stays paused.
    player.seek(2.0);
    QCOMPARE(player.progress(), 2.0);
    QVERIFY(!player.isPlaying());
}

void TestAudioModels::playerTreatsAReplacedFileAsNew()
{
    AudioFixture f;
    AudioPlayerModel player;
    const QString path = f.wav("version.wav", 1.0);
    player.load(path);
    QTRY_COMPARE(player.duration(), 1.0);
    // A replacement finished and took the old version's file name.
    QFile::remove(path);
    f.wav("version.wav", 3.0);
    // The new file is dated ten seconds ahead, so the same path counts as changed and is loaded
    // again.
    QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
    player.load(path);
    QTRY_COMPARE(player.duration(), 3.0);
    // One playback object was made for each of the two files.
    QCOMPARE(FakeAudioPlayback::made.size(), 2);
}

// ---- Voice samples ----

void TestAudioModels::previewPlaysSamplesAndMakesMissingOnes()
{
    AudioFixture f;
    VoicePreview &preview = f.preview;
    const Voice anna{QUuid::createUuid(), "anna", "female"};
    const Voice otto{QUuid::createUuid(), "otto", "male"};
    // An own recording plays for every language, without a job.
    f.wav("Voices/anna/reference.wav", 0.05);
    preview.play(anna, "ja", f.store.get());
    QCOMPARE(preview.playing(), "anna");
    QCOMPARE(f.store->jobs().size(), 0);
    QCOMPARE(FakeAudioPlayback::made.last()->path(), VoiceSamples::folder("anna") + "/reference.wav");
    // The fixture's mark delay turns the 0.05 s sample into 70 ms, after which the playing mark
    // clears.
    FakeAudioPlayback::now += 1;  // the sample has ended
    QTRY_COMPARE(preview.playing(), std::nullopt);  // cleared after its length

    // A click on the playing voice stops it.
    preview.play(anna, "de", f.store.get());
    // A second play of the same voice toggles it off.
    preview.play(anna, "de", f.store.get());
    QCOMPARE(preview.playing(), std::nullopt);

    // No sample: one job of client "Hörprobe"; a second click on the voice being made is ignored.
    preview.play(otto, "xx", f.store.get());
    QCOMPARE(preview.busy(), "otto");
    preview.play(otto, "xx", f.store.get());
    QCOMPARE(f.store->jobs().size(), 1);
    const Job sample = f.store->jobs().first();
    QCOMPARE(sample.client, "Hörprobe");
    QCOMPARE(sample.language, "xx");
    // The sample text names the voice with its first letter capitalised.
    QCOMPARE(sample.prompt, "Hello, I'm Otto, and this is how I sound when I read something to you.");
    QCOMPARE(sample.voice, "otto");
    QCOMPARE(sample.speed, 1.0);
    QCOMPARE(sample.format, "wav");
    QCOMPARE(sample.role, "speech-generate");
    QCOMPARE(sample.engine, "mlx-audio");
    // Sample jobs carry no order number and form no speech order, so no speech order lists them.
    QCOMPARE(sample.orderNumber, std::nullopt);
    QVERIFY(f.store->orders(Job::Kind::speech).isEmpty());
    // It finishes with a file: played.
    const QString made = f.wav("made.wav", 0.05);
    // Finishing the job with a file clears busy and plays that file.
    f.store->finishJob(sample.id, JobOutcome::success(QUrl::fromLocalFile(made)), true);
    QTRY_COMPARE(preview.busy(), std::nullopt);
    QCOMPARE(preview.playing(), "otto");
    QCOMPARE(FakeAudioPlayback::made.last()->path(), made);
    // Another voice replaces the playing one.
    preview.play(anna, "de", f.store.get());
    QCOMPARE(preview.playing(), "anna");
    // The previous playback object is either gone or no longer playing.
    QVERIFY(!FakeAudioPlayback::made[FakeAudioPlayback::made.size() - 2]
            || !FakeAudioPlayback::made[FakeAudioPlayback::made.size() - 2]->isPlaying());
}

void TestAudioModels::previewReportsFailures()
{
    AudioFixture f;
    VoicePreview &preview = f.preview;
    const Voice lena{QUuid::createUuid(), "lena", "female"};
    f.fillQueue();
    preview.play(lena, "de", f.store.get());
    // The preview's full-queue notice quotes no count, unlike the forms'.
    QCOMPARE(preview.error(), "Die Warteschlange ist voll.");
    QCOMPARE(f.store->jobs().size(), JobStore::maxQueued);

    f.store->setJobs({});
    preview.play(lena, "de", f.store.get());
    QCOMPARE(preview.error(), std::nullopt);  // cleared when a preview starts
    // The store's only job is the sample just queued; its failure text becomes the preview's error
    // and ends busy.
    f.store->finishJob(f.store->jobs().first().id, JobOutcome::failure("Der Audiodienst hat keine Datei geliefert."), true);
    QTRY_COMPARE(preview.error(), "Der Audiodienst hat keine Datei geliefert.");
    QCOMPARE(preview.busy(), std::nullopt);

    // A non-audio file in the language's sample place is played directly and fails with the
    // preview's own notice.
    writeFile(VoiceSamples::folder("lena") + "/de.wav", "kein Ton");
    preview.play(lena, "de", f.store.get());
    QTRY_COMPARE(preview.error(), "Die Hörprobe ließ sich nicht abspielen.");
    QCOMPARE(preview.playing(), std::nullopt);
}

void TestAudioModels::settingsKeepVoicesAndSamples()
{
    AudioFixture f;
    SpeechSettingsModel settings(f.window());
    // Six voices ship, with anna as the default and German as the sample language.
    QCOMPARE(settings.voices().size(), 6);
    QCOMPARE(settings.defaultVoice(), "anna");
    QCOMPARE(settings.sampleLanguage(), "de");
    settings.addVoice();
    // A new voice is named "neu" plus the voice count after adding it, so seven voices give
    // "neu7".
    QCOMPARE(settings.voices().last().name, "neu7");
    QCOMPARE(settings.voices().last().description, "female, young adult, moderate pitch");
    settings.removeVoice(settings.voices()[1].id);
    settings.addVoice();
    QCOMPARE(settings.voices().last().name, "neu7");  // names are not kept unique
    // The section saves each change to Settings at once.
    QCOMPARE(Settings::voices(), settings.voices());

    const QString anna = VoiceSamples::folder("anna");
    for (const QString name : {"de.wav", "en.wav", "reference.txt"})
        writeFile(anna + "/" + name, "x");
    QCOMPARE(settings.playHelp(settings.voices().first()), "Hörprobe abspielen");
    // A rename leaves the generated samples in place; the name is set back before the description
    // change.
    settings.rename(0, "Anna B");  // a new name deletes nothing
    QVERIFY(QFileInfo::exists(anna + "/de.wav"));
    settings.rename(0, "anna");
    settings.describe(0, "female, whisper");  // a new description deletes the generated samples
    QVERIFY(!QFileInfo::exists(anna + "/de.wav"));
    // Only generated language samples are deleted; other files in the folder stay.
    QVERIFY(QFileInfo::exists(anna + "/reference.txt"));
    QCOMPARE(settings.playHelp(settings.voices().first()),
             "Hörprobe erzeugen und abspielen (beim ersten Mal einige Sekunden)");
    QCOMPARE(Settings::voices().first().description, "female, whisper");

    // Removes voices down to one; the last one cannot be removed.
    while (settings.voices().size() > 1)
        settings.removeVoice(settings.voices().last().id);
    QVERIFY(!settings.canRemove());
    settings.removeVoice(settings.voices().first().id);
    QCOMPARE(settings.voices().size(), 1);
}

void TestAudioModels::audioServiceSection()
{
    AudioFixture f;
    AudioServiceModel section(f.store.get());
    // With the fake audio process not running, the state reads "aus" and stopping is not offered.
    QCOMPARE(section.stateText(), "aus");
    QVERIFY(!section.canStop());
    // Before any setting, 10 minutes shows as chosen; a stored 15 matches no choice, so none is
    // chosen while Settings still reads 15.
    QCOMPARE(section.chosenIdleMinutes(), 10);
    UserDefaults::set("audio.idleUnloadMinutes", qint64(15));
    QCOMPARE(section.chosenIdleMinutes(), std::nullopt);
    QCOMPARE(Settings::audioIdleUnloadMinutes(), 15);
    section.setIdleMinutes(0);
    QCOMPARE(section.chosenIdleMinutes(), 0);
    // Zero minutes means never unloading.
    QCOMPARE(AudioServiceModel::idleChoiceText(0), "nie");
    QCOMPARE(AudioServiceModel::idleChoiceText(30), "30 min Ruhe");

    // "Beenden" follows the store's own rule.
    f.engines->audioRunning = true;
    f.store->refreshAudioRunning();
    QCOMPARE(section.stateText(), "läuft");
    QVERIFY(section.canStop());
    Job speaking = f.speech("läuft");
    speaking.state = Job::State::queued();
    // The queued speech job starts local work on the audio service, and stopping is not offered
    // during it.
    f.store->enqueue(speaking, VersionOrigin{});
    QTRY_VERIFY(f.store->isWorking());
    QVERIFY(!section.canStop());
    QCOMPARE(section.canStop(), f.store->canStopAudio() && f.store->isAudioRunning());
    f.store->finishJob(*f.store->localJobID(), JobOutcome::failure("x"), true);
    QTRY_VERIFY(!f.store->isWorking());
    // An image job keeps the store working but does not block stopping the audio service.
    Job image = f.job("Bild");
    image.state = Job::State::queued();
    f.store->enqueue(image, VersionOrigin{});
    QTRY_VERIFY(f.store->isWorking());
    QVERIFY(section.canStop());
    section.stop();
    QCOMPARE(section.stateText(), "aus");

    // "Ordner öffnen" opens the folder files really go to, created first.
    section.setFolderText("  ~/x/Ton ");
    section.openFolder();
    const QString expanded = QDir::homePath() + "/x/Ton";
    QVERIFY(QFileInfo(expanded).isDir());
    QCOMPARE(f.desktop->opened, QList<QUrl>{QUrl::fromLocalFile(expanded)});
    // Removes the folder the test created under the real home folder.
    QDir(QDir::homePath() + "/x").removeRecursively();
    // "Protokoll" before the service ever ran opens nothing.
    section.openLog();
    QCOMPARE(f.desktop->opened.size(), 1);
    // Once the log file exists, "Protokoll" opens it.
    writeFile(f.env.dataFolder() + "/Logs/audio.log", "gestartet");
    section.openLog();
    QCOMPARE(f.desktop->opened.last(), QUrl::fromLocalFile(f.env.dataFolder() + "/Logs/audio.log"));
}

// The empty form names what its first order starts only where that engine
// runs and is ready to take it; without an engine it promises nothing.
void TestAudioModels::formsNameWhatTheFirstOrderStarts_data()
{
    QTest::addColumn<EngineKind>("kind");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("speech");
    QTest::addColumn<QString>("music");
    const QString speech = QStringLiteral("Schreib rechts bei den Parametern, was gesprochen werden soll, und wähle Stimme und Tempo.");
    const QString music = QStringLiteral("Beschreibe rechts bei den Parametern, was für Musik entstehen soll – in jeder Sprache. "
                                         "Ohne Liedtext wird sie instrumental.");
    QTest::newRow("audio service, not here") << EngineKind::mlxAudio << true << speech << music;
    QTest::newRow("ACE-Step") << EngineKind::aceStep << true << speech
                              << music + QStringLiteral(" Der erste Auftrag startet ACE-Step (lädt einige Minuten).");
    QTest::newRow("ACE-Step not installed") << EngineKind::aceStep << false << speech << music;
    QTest::newRow("remote service") << EngineKind::cloud << true << speech << music;
}

void TestAudioModels::formsNameWhatTheFirstOrderStarts()
{
    QFETCH(EngineKind, kind);
    QFETCH(bool, ready);
    // The speech idle text in these rows never carries a start promise.
    QTEST(NewSpeechModel::idleText(kind), "speech");
    QTEST(NewMusicModel::idleText(kind, ready), "music");
}

// A fresh install: the music occasion resolves to ACE-Step, which is not
// installed, so the banner says there is no music engine and the form under it
// promises no start. Installed with its model, ACE-Step is what the first order
// starts.
void TestAudioModels::musicFormPromisesNothingWithoutAnEngine()
{
    AudioFixture f;
    NewMusicModel form(f.window());
    // The default music role resolves to the aceStep engine kind.
    QCOMPARE(form.role().resolvedEngine().kind, EngineKind::aceStep);
    const QString promise = QStringLiteral("Der erste Auftrag startet ACE-Step (lädt einige Minuten).");
    QVERIFY(!form.idleText().contains(QStringLiteral("Der erste Auftrag")));
    QVERIFY(form.idleText().startsWith(QStringLiteral("Beschreibe rechts bei den Parametern")));

    // An executable python inside the install's virtual environment makes it count as installed.
    writeExecutable(MusicInstall::aceStepFolder() + QStringLiteral("/.venv/bin/python"));
    QVERIFY(!form.idleText().contains(promise));  // installed, its model not yet there
    // Writing every checkpoint file the install names makes its model count as present.
    for (const QString &file : MusicInstall::aceStepCheckpointFiles())
        writeFile(MusicInstall::aceStepFolder() + QStringLiteral("/checkpoints/") + file, QByteArray(8, '\0') + "{}" + QByteArray(6, ' '));
    QVERIFY(form.idleText().endsWith(promise));
}

// The music settings describe the model the music occasion uses, never one it does not.
void TestAudioModels::musicNoteDescribesTheModelInUse_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("note");
    // An engine that cannot exist here: neither it nor its model is named, the computer that gives music is.
    QTest::newRow("audio service, not here")
        << "mlx-audio" << "mlx-community/MiniMax-Music3-4bit"
        << "Für „Musik generieren“ ist „Büro“ da, aber nicht gewählt – auf der Seite „Anlässe“ wählen.";
    QTest::newRow("ACE-Step") << "ace-step" << "acestep-v15-turbo"
                              << "ACE-Step 1.5 Turbo: Mit und ohne Gesang, 50+ Sprachen, bis 10 min. Rund 9 s für 30 s Musik; "
                                 "der erste Auftrag nach dem Start lädt einige Minuten.\n\nLizenz: MIT.";
    // A model on another computer is named together with that computer's saved name.
    QTest::newRow("another computer") << "peer" << "music-generate" << "Modell „music-generate“ von Büro.";
    // An empty model gives the note asking for a model to be chosen.
    QTest::newRow("no model") << "ace-step" << "" << "Noch kein Musikmodell gewählt – auf der Seite „Anlässe“ eines wählen.";
}

void TestAudioModels::musicNoteDescribesTheModelInUse()
{
    QFETCH(QString, engine);
    QFETCH(QString, model);
    TestEnv env;
    Engine peer;
    peer.id = QStringLiteral("peer");
    peer.name = QStringLiteral("Büro");
    peer.kind = EngineKind::tessro;
    peer.baseURL = QStringLiteral("http://studio.local:1235");
    // The built-in engines plus one peer computer, so the notes can name it.
    QList<Engine> engines = Engine::builtIns();
    engines << peer;
    Settings::saveEngines(engines);
    // Starts from the default music role and changes only its engine and model per row.
    Role r = Roles::defaultRole(Occasion::music);
    r.engine = engine;
    r.model = model;
    QTEST(MusicSettings::noteText(r), "note");
}

TESSRO_TEST_MAIN(TestAudioModels)
} // namespace tst_audiomodels
#include "tst_audiomodels.moc"
