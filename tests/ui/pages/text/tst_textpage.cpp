// The Text page offscreen, driven through its model and widgets against a
// scripted engine: the composer's rules, sending a new order and watching it
// stream, a failed version, the next-version form, dropped files. Screenshots
// (light and dark) go into the build folder.
#include "DarkPalette.h"
#include "FakeEngineServer.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "Screenshots.h"
#include "RoleJson.h"

using Screenshots::shootBoth;
#include "TestEnv.h"

#include "core/api/text/TextTester.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/JsonForms.h"
#include "core/platform/LocaleTexts.h"
#include "core/platform/UserDefaults.h"
#include "core/config/Role.h"
#include "core/engines/control/ModelChoices.h"
#include "core/config/Settings.h"
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/text/AttachmentList.h"
#include "ui/pages/text/NewTextView.h"
#include "ui/pages/text/TextAnswerView.h"
#include "ui/pages/text/TextDialogs.h"
#include "ui/pages/text/TextOccasion.h"
#include "ui/pages/text/TextOrderView.h"
#include "ui/pages/text/TextPageModel.h"
#include "ui/pages/text/TextSettings.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/VersionList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTest>
#include <QToolButton>
#include "TestPrograms.h"

namespace tst_textpage {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;
using Form = TextPageModel::Form;
using Plan = TextPageModel::Plan;

namespace {

// Builds a stored-style version with the text-generate role in the finished state; family and
// number stay empty unless given, so a bare call makes a stand-alone version 1 and passing an id
// and number puts it into that version's family.
TextRequest version(const QString &prompt, std::optional<QUuid> family = std::nullopt, std::optional<qint64> number = std::nullopt)
{
    TextRequest r;
    r.prompt = prompt;
    r.role = QStringLiteral("text-generate");
    // The fixed receipt time lies on the same day as the "now" used in versionTexts (12:00 against
    // 18:00), so the date text that test expects comes out the same on every run.
    r.receivedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    r.family = family;
    r.version = number;
    r.state = TextRequest::State::finished;
    return r;
}

// Wraps one piece of text as a streaming chat chunk whose first choice carries it in
// delta.content; the text is spliced in as it is, not escaped, so callers pass only text without
// quotes or backslashes.
QByteArray sse(const char *content) { return QByteArray(R"({"choices":[{"delta":{"content":")") + content + R"("}}]})"; }

// Icon-only buttons must carry a name for screen readers.
QStringList unnamedButtons(QWidget *root)
{
    // Collects "objectName/ClassName" for every button visible under root that has no text, no
    // accessible name and no tooltip; an empty list means each visible button can be named by a
    // screen reader, while hidden buttons are not checked.
    QStringList missing;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(root) && button->text().trimmed().isEmpty() && button->accessibleName().isEmpty()
            && button->toolTip().isEmpty())
            missing << button->objectName() + u'/' + QString::fromLatin1(button->metaObject()->className());
    return missing;
}

} // namespace

// QtTest runs init before and cleanup after each private slot, so every test starts with fresh
// settings, a fresh fake engine and a fresh store, and the page exists only once a test calls
// makePage.
class TestTextPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void composerRules();
    void changeList_data();
    void changeList();
    void versionTexts();
    void attachHelp();

    void concurrencySettings();
    void composeSendAndStream();
    void failedVersion();
    void storedVersions();
    void anotherOrderTakesThePlace();
    void nextVersionForm();
    void droppedFilesGoToComposer();

private:
    TextOccasion *makePage();

    // Fields are declared in build order; cleanup resets them in reverse so each object is gone
    // before the objects it was handed.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_engine;
    std::unique_ptr<StorePieces> m_pieces;
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<EngineControl> m_control;
    std::unique_ptr<TextTester> m_tester;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<WindowState> m_windowState;
    std::unique_ptr<ModelChoiceLists> m_choices;
    std::unique_ptr<TextOccasion> m_page;
};

// Seeds one engine "lm" named LM that points at the fake server's address and one text-generate
// role that uses model m-default on it; the two roles.migrated flags are seeded true alongside.
void TestTextPage::init()
{
    m_env = std::make_unique<TestEnv>();
    m_engine = std::make_unique<FakeEngineServer>();
    // A failed listen stops the test here, before any request could be sent to a dead address.
    QVERIFY(m_engine->listen());
    const json engines = json::array({{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", m_engine->baseUrl().toStdString()}}});
    m_env->seedSettings({{"engines", TestEnv::jsonListValue(engines)},
                         {"roles", TestEnv::jsonListValue(json::array({storedRole("text-generate", "text", "m-default", "lm")}))},
                         {"roles.migrated.2", true},
                         {"roles.migrated.3", true}});
    m_pieces = std::make_unique<StorePieces>();
    // The store comes first because EngineControl and TextTester are both built on it.
    m_store = std::make_unique<JobStore>(m_pieces->storeOptions(quietStore()));
    m_control = std::make_unique<EngineControl>(*m_store, *m_pieces->engines);
    m_tester = std::make_unique<TextTester>(m_store.get(), m_pieces->service());
    m_workspace = std::make_unique<Workspace>();
    m_windowState = std::make_unique<WindowState>();
    m_choices = std::make_unique<ModelChoiceLists>();
}

// The page goes first because it only holds raw pointers into the workspace, tester, store and
// control set up in init; freeing those before it would leave the page pointing at freed objects.
void TestTextPage::cleanup()
{
    m_page.reset();
    m_choices.reset();
    m_windowState.reset();
    m_workspace.reset();
    m_tester.reset();
    m_control.reset();
    m_store.reset();
    m_pieces.reset();
    m_engine.reset();
    m_env.reset();
    // Empty hooks replace any file or save dialog a test installed; those lambdas capture the
    // test's stack locals, which are gone once the test returns.
    TextDialogs::install({}, {});
}

// Hands the page raw pointers to the fixture's objects, which keep ownership; the fixed 1280×860
// size keeps screenshots and measured heights the same between runs, and show() is needed for the
// isVisibleTo checks.
TextOccasion *TestTextPage::makePage()
{
    WindowPieces pieces;
    pieces.store = m_store.get();
    pieces.textSlots = &m_pieces->textSlots;
    pieces.control = m_control.get();
    pieces.tester = m_tester.get();
    pieces.workspace = m_workspace.get();
    pieces.windowState = m_windowState.get();
    pieces.modelChoices = m_choices.get();
    m_page = std::make_unique<TextOccasion>(pieces);
    m_page->resize(1280, 860);
    m_page->show();
    return m_page.get();
}

// ---- Model ----

void TestTextPage::composerRules()
{
    // Whitespace alone never enables creation, and the second argument set to true disables it
    // even with real text.
    QVERIFY(!TextPageModel::createEnabled(QStringLiteral(" \n\t"), false));
    QVERIFY(!TextPageModel::createEnabled(QStringLiteral("Hallo"), true));
    QVERIFY(TextPageModel::createEnabled(QStringLiteral("Hallo"), false));
    // A name with no matching role falls back to the text-generate role, whose model m-default
    // fills the summary below.
    const Role role = TextPageModel::composerRole(QStringLiteral("gibt es nicht"));
    QCOMPARE(role.name, QStringLiteral("text-generate"));
    // With no model override the role's model is named, thinking off reads "Denken aus", and a
    // blank system text adds no entry.
    QCOMPARE(TextPageModel::composerSummary(std::nullopt, role, false, QStringLiteral("  \n")),
             (QStringList{QStringLiteral("m-default"), QStringLiteral("Denken aus")}));
    // An override model replaces the role's, thinking on reads "Denken an", and any non-blank
    // system text adds "System-Anweisung".
    QCOMPARE(TextPageModel::composerSummary(QStringLiteral("m-x"), role, true, QStringLiteral("S")),
             (QStringList{QStringLiteral("m-x"), QStringLiteral("Denken an"), QStringLiteral("System-Anweisung")}));
}

// Each row edits a form taken from the base version and lists the expected change labels, the plan
// kind as an int, and the text the plan should carry (the wish for a follow-up, the joined prompt
// for a changed version).
void TestTextPage::changeList_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("wish");
    QTest::addColumn<bool>("thinking");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("engine");  // "" for none
    QTest::addColumn<QString>("model");   // "" for none
    QTest::addColumn<int>("attachments");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("plan");
    QTest::addColumn<QString>("planText");
    // The base: prompt "Frage", system "S", thinking off, model "m".
    QTest::newRow("nothing") << "Frage" << "" << false << "S" << "" << "" << 0 << QStringList{} << int(Plan::sameAgain) << "";
    // The attachment label counts new attachments, singular for one ("1 Anhang") and plural for
    // more ("2 Anhänge").
    QTest::newRow("one attachment") << "Frage" << "" << false << "S" << "" << "" << 1 << QStringList{"1 Anhang"}
                                    << int(Plan::sameAgain) << "";
    QTest::newRow("two attachments") << "Frage" << "" << false << "S" << "" << "" << 2 << QStringList{"2 Anhänge"}
                                     << int(Plan::sameAgain) << "";
    // A blanked prompt is listed as a change yet, without a wish, still plans the same version
    // again.
    QTest::newRow("prompt blanked") << " \n" << "" << false << "S" << "" << "" << 0 << QStringList{"Prompt"}
                                    << int(Plan::sameAgain) << "";
    // A wish with a blank prompt turns into a follow-up that carries only the wish.
    QTest::newRow("prompt blanked with wish") << " " << "kürzer" << false << "S" << "" << "" << 0
                                              << QStringList{"Prompt", "Nachfrage"} << int(Plan::followUp) << "kürzer";
    // Both parts are trimmed and joined by a blank line: "Neue Frage " and " kürzer\n" become
    // "Neue Frage\n\nkürzer".
    QTest::newRow("edited with wish") << "Neue Frage " << " kürzer\n" << false << "S" << "" << "" << 0
                                      << QStringList{"Prompt", "Nachfrage"} << int(Plan::changedVersion)
                                      << "Neue Frage\n\nkürzer";
    // Choosing the engine alone, or with the model the base already used, lists no change; only a
    // different model name ("m2") is listed.
    QTest::newRow("engine only") << "Frage" << "" << false << "S" << "lm" << "" << 0 << QStringList{} << int(Plan::sameAgain) << "";
    QTest::newRow("engine same model") << "Frage" << "" << false << "S" << "lm" << "m" << 0 << QStringList{}
                                       << int(Plan::sameAgain) << "";
    QTest::newRow("engine other model") << "Frage" << "" << false << "S" << "lm" << "m2" << 0 << QStringList{"m2"}
                                        << int(Plan::sameAgain) << "";
    QTest::newRow("thinking") << "Frage" << "" << true << "S" << "" << "" << 0 << QStringList{"Denken an"}
                              << int(Plan::sameAgain) << "";
    // The system text is compared trimmed, so blanks around "S" count as unchanged while "T" does
    // not.
    QTest::newRow("system blanks around") << "Frage" << "" << false << "\n S \n" << "" << "" << 0 << QStringList{}
                                          << int(Plan::sameAgain) << "";
    QTest::newRow("system changed") << "Frage" << "" << false << "T" << "" << "" << 0 << QStringList{"System-Anweisung"}
                                    << int(Plan::sameAgain) << "";
}

void TestTextPage::changeList()
{
    QFETCH(QString, prompt);
    QFETCH(QString, wish);
    QFETCH(bool, thinking);
    QFETCH(QString, system);
    QFETCH(QString, engine);
    QFETCH(QString, model);
    QFETCH(int, attachments);
    QFETCH(QStringList, changes);
    QFETCH(int, plan);
    QFETCH(QString, planText);
    // The base matches the table's premise: prompt "Frage", system "S", model "m", thinking off.
    TextRequest base = version(QStringLiteral("Frage"));
    base.system = QStringLiteral("S");
    base.model = QStringLiteral("m");
    Form form = Form::from(base);
    // An untouched form must list no changes, so every later difference comes from the row's edits
    // alone.
    QCOMPARE(TextPageModel::changes(form, base), QStringList{});
    form.prompt = prompt;
    form.wish = wish;
    form.thinking = thinking;
    form.system = system;
    // Engine and model are set only for non-empty cells, so the other rows keep what Form::from
    // took from the base.
    if (!engine.isEmpty())
        form.engine = engine;
    if (!model.isEmpty())
        form.model = model;
    // Each loop adds a new one-byte "a.png", so the count in the column is the count the form
    // holds.
    for (int i = 0; i < attachments; ++i)
        form.newAttachments.append(Attachment::fromBytes(QStringLiteral("a.png"), "A"));
    QCOMPARE(TextPageModel::changes(form, base), changes);
    // The plan kind is compared as an int because the table column stores the enum as int.
    const Plan made = TextPageModel::createPlan(form, base);
    QCOMPARE(int(made.kind), plan);
    // Only followUp and changedVersion carry text; for sameAgain planText stays empty and is not
    // checked.
    if (made.kind == Plan::followUp)
        QCOMPARE(made.wish, planText);
    if (made.kind == Plan::changedVersion)
        QCOMPARE(made.prompt.value_or(QString()), planText);
    // The system override goes on as typed, only when it counts as changed.
    QCOMPARE(TextPageModel::systemOverride(form, base).has_value(), changes.contains(QStringLiteral("System-Anweisung")));
    // The options block is marked for an engine, thinking or the instruction.
    QCOMPARE(TextPageModel::optionsChanged(form, base), !engine.isEmpty() || thinking || system.trimmed() != u"S");
}

void TestTextPage::versionTexts()
{
    // The same day as the versions' receipt time, six hours later.
    const QDateTime now(QDate(2026, 3, 1), QTime(18, 0));
    TextOrder order{QUuid::createUuid(), {}};
    TextRequest v1 = version(QStringLiteral("a/b: c"));
    v1.engine = QStringLiteral("lm");
    // The expected 20 T/s matches 10 tokens over 0.5 s, and 13 T/s matches 20 tokens over the 1.5
    // s left of 2.0 s; numbers are written with a decimal comma.
    v1.speed = TextGateway::TextSpeed{10, 20, 0.5, 2.0};
    v1.attachments = {QStringLiteral("x.png"), QStringLiteral("y.png"), QStringLiteral("z.pdf")};
    order.versions = {v1};
    // The engine id "lm" resolves to the seeded name LM; the model is empty here, so nothing
    // follows the separator.
    QCOMPARE(TextPageModel::engineLabel(v1), QStringLiteral("LM · "));
    QVERIFY(TextPageModel::meta(v1).startsWith(QStringLiteral("LM ·  · ")) || TextPageModel::meta(v1).startsWith(QStringLiteral("LM · ")));
    // The version's pill writes its seconds as the rest of the window does.
    QVERIFY2(TextPageModel::meta(v1).endsWith(QStringLiteral("10 → 20 Token · Einlesen 0,5 s (20 T/s) · Erzeugen 13 T/s")),
             qPrintable(TextPageModel::meta(v1)));
    TextRequest whole = v1;
    // With only the total time known the meta ends in that time alone, 4.25 shown as "4,2 s".
    whole.speed = TextGateway::TextSpeed{std::nullopt, std::nullopt, std::nullopt, 4.25};
    QVERIFY2(TextPageModel::meta(whole).endsWith(QStringLiteral(" · 4,2 s")), qPrintable(TextPageModel::meta(whole)));
    QCOMPARE(TextPageModel::metaSymbol(v1), QStringLiteral("cpu"));
    QCOMPARE(TextPageModel::settingsText(v1), QStringLiteral("Denken aus · 3 Anhänge"));
    QCOMPARE(TextPageModel::inputDetails(v1), QStringLiteral("Anhänge: x.png, y.png, z.pdf"));
    // The file name replaces the slash and the colon with dashes and adds the version number and
    // ".md".
    QCOMPARE(TextPageModel::saveName(order, v1), QStringLiteral("a-b- c – Version 1.md"));
    TextRequest unknown = version(QStringLiteral("p"));
    unknown.engine = QStringLiteral("weg");
    unknown.model = QStringLiteral("m");
    // An engine id missing from the settings falls back to the model name.
    QCOMPARE(TextPageModel::engineLabel(unknown), QStringLiteral("m"));
    QCOMPARE(TextPageModel::metaSymbol(unknown), QStringLiteral("cpu"));
    order.versions[0].prompt = QString(70, u'x');
    // The name is taken from the order's first version, not from the version passed in ("p"), and
    // a 70-character prompt is cut to 60.
    QCOMPARE(TextPageModel::saveName(order, unknown), QString(60, u'x') + QStringLiteral(" – Version 1.md"));
    // The cut counts user-perceived characters and never splits one.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    order.versions[0].prompt = QString(59, u'x') + thumb + QStringLiteral("yyy");
    // thumb is one user-perceived character made of several code units, so 59 x's plus it fill the
    // 60 exactly and "yyy" is dropped.
    QCOMPARE(TextPageModel::saveName(order, unknown), QString(59, u'x') + thumb + QStringLiteral(" – Version 1.md"));

    // Version rows by state; "fertig" only for a finished version.
    const QList<std::tuple<TextRequest::State, QString, QString, bool>> states{
        {TextRequest::State::finished, LocaleTexts::orderDateText(v1.receivedAt, now, LocaleTexts::windowLocale()), QStringLiteral("fertig"), false},
        {TextRequest::State::running, QStringLiteral("läuft"), QStringLiteral("läuft"), false},
        {TextRequest::State::cancelled, QStringLiteral("abgebrochen"), QStringLiteral("abgebrochen"), false},
        {TextRequest::State::failed, QStringLiteral("gescheitert"), QStringLiteral("gescheitert"), true},
    };
    for (const auto &[state, meta, stateText, error] : states) {
        TextRequest r = v1;
        r.state = state;
        // The version is passed inside its own one-item list, so its row number is 1 in every
        // case.
        const VersionRow row = TextPageModel::versionRow(r, {r}, now);
        QCOMPARE(row.meta, meta);
        QCOMPARE(row.state, stateText);
        QCOMPARE(row.metaIsError, error);
        QCOMPARE(row.isRunning, state == TextRequest::State::running);
        QCOMPARE(row.number, 1);
    }
}

void TestTextPage::attachHelp()
{
    // With no attachment anywhere in the chain the help says earlier versions had none.
    TextRequest v1 = version(QStringLiteral("a"));
    const QString lead = QStringLiteral("Bilder oder PDFs zur nächsten Version anhängen. ");
    QCOMPARE(TextPageModel::attachHelp(v1, {v1}), lead + QStringLiteral("Frühere Versionen hatten keine Anhänge."));
    v1.attachments = {QStringLiteral("a.png")};
    // v2 is version 2 in v1's family and continues v1's conversation through context.
    TextRequest v2 = version(QStringLiteral("b"), v1.id, 2);
    v2.context = v1.id;
    v2.attachments = {QStringLiteral("b.pdf")};
    // The walk lists the asked version's attachments first, then those of each context it follows.
    QCOMPARE(TextPageModel::attachHelp(v2, {v1, v2}), lead + QStringLiteral("Im Gespräch gehen schon mit: b.pdf, a.png."));
    // A context that was deleted ends the walk; a cycle ends at a version already visited.
    QCOMPARE(TextPageModel::attachHelp(v2, {v2}), lead + QStringLiteral("Im Gespräch gehen schon mit: b.pdf."));
    // v1 and v2 now point at each other; the walk stops when it reaches v2 again, so each file is
    // listed once.
    v1.context = v2.id;
    QCOMPARE(TextPageModel::attachHelp(v2, {v1, v2}), lead + QStringLiteral("Im Gespräch gehen schon mit: b.pdf, a.png."));
}

// ---- Widgets ----

void TestTextPage::concurrencySettings()
{
    // Built on the store's text slots so the labels can show active and waiting counts.
    TextSettings settings(&m_pieces->textSlots);
    // Nothing stored: 8 and 4, and nothing running.
    QCOMPARE(settings.concurrencyLabel()->text(), QStringLiteral("Gleichzeitig: 8"));
    QCOMPARE(settings.busyLabel()->text(), QStringLiteral("Während Musik: 4"));
    QCOMPARE(settings.nowLabel()->text(), QStringLiteral("0 aktiv · 0 wartend"));
    // Each step is stored at once; the steppers stop at 1 and 32.
    const QString key = QStringLiteral("text.concurrency");
    // One step up from the default 8 is stored at once as 9 and shown.
    settings.stepButton(key, +1)->click();
    QCOMPARE(UserDefaults::integerOr(key, 0), 9);
    QCOMPARE(settings.concurrencyLabel()->text(), QStringLiteral("Gleichzeitig: 9"));
    // The value is written behind the widget's back, then refresh() is called before the buttons
    // are checked; at 32 the plus button is off, at 1 the minus button.
    UserDefaults::set(key, 32);
    settings.refresh();
    QVERIFY(!settings.stepButton(key, +1)->isEnabled());
    UserDefaults::set(key, 1);
    settings.refresh();
    QVERIFY(!settings.stepButton(key, -1)->isEnabled());
    // A stored 0 is shown as it is; the store then uses the default.
    UserDefaults::set(key, 0);
    settings.refresh();
    QCOMPARE(settings.concurrencyLabel()->text(), QStringLiteral("Gleichzeitig: 0"));
    // The label shows the stored 0, while the slots count still works with 8.
    QCOMPARE(m_pieces->textSlots.textConcurrency(), 8);
    // stepped keeps results inside 1…32: 0 plus one gives 1, and 40 minus one gives 32, not 39.
    QCOMPARE(TextSettings::stepped(0, +1), 1);
    QCOMPARE(TextSettings::stepped(40, -1), 32);
}

void TestTextPage::composeSendAndStream()
{
    // Two chunks, "Hallo " then "Welt"; held keeps the fake engine from answering until
    // releaseHeld, so the running state can be checked first.
    Answer answer = Answer::eventStream({{sse("Hallo ")}, {sse("Welt"), 200}});
    answer.held = true;
    m_engine->setAnswer("POST", "/v1/chat/completions", answer);
    TextOccasion *page = makePage();
    NewTextView *composer = page->composer();
    QVERIFY(composer);
    // With no order yet the page shows only the composer, and "Verwerfen" is hidden because there
    // is no order to go back to.
    QVERIFY(!page->orderView());
    QVERIFY(!composer->discardButton()->isVisibleTo(composer));
    QPushButton *create = composer->footer()->primaryButton();
    QCOMPARE(create->text(), QStringLiteral("Erstellen"));
    QCOMPARE(composer->footer()->statusLabel()->text(), QStringLiteral("Neuer Auftrag – ergibt Version 1"));
    QCOMPARE(composer->promptBox()->field()->accessibleName(), QStringLiteral("Was soll das Sprachmodell tun?"));
    QCOMPARE(composer->systemBox()->field()->accessibleName(), QStringLiteral("System-Anweisung"));
    // Every visible icon-only button in the composer must have a name.
    QCOMPARE(unnamedButtons(composer), QStringList{});

    // Blanks never send, with or without attachments.
    composer->promptBox()->field()->setPlainText(QStringLiteral("  \n "));
    QVERIFY(!create->isEnabled());
    // Attachments alone never enable creation, though they make the attachment list show.
    m_tester->setAttachments({Attachment::fromBytes(QStringLiteral("foto.png"), "PNG")});
    QVERIFY(!create->isEnabled());
    QVERIFY(composer->attachmentList()->isVisibleTo(composer));
    m_tester->setAttachments({});
    composer->promptBox()->field()->setPlainText(QStringLiteral("Sag Hallo"));
    // Typing writes straight through to the tester's prompt.
    QCOMPARE(m_tester->prompt(), QStringLiteral("Sag Hallo"));
    QVERIFY(create->isEnabled());
    QCOMPARE(composer->optionsSummary(), (QStringList{QStringLiteral("m-default"), QStringLiteral("Denken aus")}));
    // The occasion changes while the page is hidden (the setup wizard writes it): shown
    // again, the options name the model the occasion has now.
    page->hide();
    // The role's model is changed in the settings while the page is hidden, then put back; hiding
    // and showing again brings the composer back to m-default.
    QList<Role> roles = Settings::roles();
    roles.first().model = QStringLiteral("m-new");
    QVERIFY(Settings::saveRoles(roles));
    page->show();
    QCOMPARE(composer->options()->summary(), (QStringList{QStringLiteral("m-new"), QStringLiteral("Denken aus")}));
    roles.first().model = QStringLiteral("m-default");
    QVERIFY(Settings::saveRoles(roles));
    page->hide();
    page->show();
    // The thinking box writes through to the tester and is switched off again before the
    // screenshot.
    composer->thinkingBox()->setChecked(true);
    QVERIFY(m_tester->thinking());
    composer->thinkingBox()->setChecked(false);
    shootBoth(page, QStringLiteral("text-composer"));

    // "Erstellen": the new order with its running version 1.
    create->click();
    // Creating swaps the composer for the order view and empties the tester's prompt.
    QTRY_VERIFY(page->orderView());
    TextOrderView *view = page->orderView();
    QVERIFY(!page->composer());
    QCOMPARE(m_tester->prompt(), QString());
    const QUuid id = *m_tester->currentID();
    // The workspace records the new order's id as its own shown version, and the page is no longer
    // composing.
    QCOMPARE(m_workspace->version().value(id), id);
    QVERIFY(!m_workspace->composing().contains(Page::text));
    // "…" stands in for the answer until the first chunk arrives.
    QCOMPARE(view->answerLabel()->text(), QStringLiteral("…"));
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->requests().size() == 1, 5000);
    // While running, cancel shows and both the next-version and regenerate buttons are off.
    QVERIFY(view->cancelButton()->isVisibleTo(view));
    QVERIFY(!view->footer()->primaryButton()->isEnabled());
    QVERIFY(!view->footer()->regenerateButton()->isEnabled());
    m_engine->releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(view->answerLabel()->text(), QStringLiteral("Hallo "), 5000);
    QVERIFY(view->statusLabel()->text().contains(QStringLiteral("antwortet")));
    // While it streams: no copy, save or reveal.
    auto *actions = qobject_cast<ResultActions *>(view->stageBar()->actions());
    QVERIFY(actions && !actions->copyButton() && !actions->saveButton() && !actions->revealButton());
    shootBoth(page, QStringLiteral("text-streaming"));

    // Once the stream ends, cancel hides and copy, save and reveal appear; the actions are fetched
    // again since the stage bar may have swapped them.
    QTRY_VERIFY_WITH_TIMEOUT(!m_tester->isRunning(), 5000);
    QTRY_COMPARE(view->answerLabel()->text(), QStringLiteral("Hallo Welt"));
    QTRY_VERIFY(!view->cancelButton()->isVisibleTo(view));
    actions = qobject_cast<ResultActions *>(view->stageBar()->actions());
    QVERIFY(actions && actions->copyButton() && actions->saveButton() && actions->revealButton());
    QCOMPARE(view->versionList()->model()->rows().first().state, QStringLiteral("fertig"));
    QCOMPARE(view->screen()->headlineLabel()->text(), QStringLiteral("Sag Hallo"));

    // Saving the answer where the dialog says.
    const QString target = m_env->root() + QStringLiteral("/gespeichert.md");
    QString proposed;
    // The save hook records the proposed name and answers with a path inside the test folder; the
    // saved file holds only the answer text.
    TextDialogs::install({}, [&](QWidget *, const QString &name) {
        proposed = name;
        return target;
    });
    actions->saveButton()->click();
    QCOMPARE(proposed, QStringLiteral("Sag Hallo – Version 1.md"));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("Hallo Welt"));

    // The composer again: empty prompt, "Verwerfen" shown; it goes back to the order.
    m_workspace->compose(Page::text);
    QTRY_VERIFY(page->composer());
    QCOMPARE(page->composer()->promptBox()->text(), QString());
    QVERIFY(page->composer()->discardButton()->isVisibleTo(page->composer()));
    m_tester->setSystem(QStringLiteral("Kurz."));
    page->composer()->promptBox()->field()->setPlainText(QStringLiteral("halb"));
    page->composer()->discardButton()->click();
    QCOMPARE(m_tester->prompt(), QString());
    QCOMPARE(m_tester->system(), QStringLiteral("Kurz."));
    QTRY_VERIFY(page->orderView());
}

void TestTextPage::failedVersion()
{
    // A 404 whose body has a line break; the error label shows the body with the break removed.
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::text(404, "Modell\nfehlt"));
    TextOccasion *page = makePage();
    m_tester->setPrompt(QStringLiteral("Frage"));
    page->composer()->create();
    QTRY_VERIFY(page->orderView());
    QTRY_VERIFY_WITH_TIMEOUT(!m_tester->isRunning(), 5000);
    TextOrderView *view = page->orderView();
    QTRY_VERIFY(view->errorLabel()->isVisibleTo(view));
    QVERIFY(view->errorLabel()->text().contains(QStringLiteral("Engine (404): Modellfehlt")));
    // A failed version shows its error and leaves the answer empty instead of the "…" placeholder.
    QCOMPARE(view->answerLabel()->text(), QString());  // an error, no placeholder
    QCOMPARE(view->versionList()->model()->rows().first().state, QStringLiteral("gescheitert"));
    auto *actions = qobject_cast<ResultActions *>(view->stageBar()->actions());
    // A failed version offers neither copy nor save.
    QVERIFY(actions && !actions->copyButton() && !actions->saveButton());
    shootBoth(page, QStringLiteral("text-failed"));
}

void TestTextPage::storedVersions()
{
    // From the history file: an ended version without answer, then a long one with reasoning.
    TextRequest empty = version(QStringLiteral("leer"));
    // Version 2 of the same family, regenerated from version 1, so its row reads "neu generiert
    // aus Version 1".
    TextRequest longer = version(QStringLiteral("lang"), empty.id, 2);
    longer.answer = QStringLiteral("Blätter fallen im Herbst. ").repeated(60);
    longer.reasoning = QStringLiteral("erst denken");
    longer.regenerated = true;
    longer.basedOn = empty.id;
    // The tester is dropped, the history file written, and a new tester made over the same store,
    // so the page opens on these two stored versions.
    m_tester.reset();
    QFile file(TextTester::historyPath());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(json::array({empty.toJson(), longer.toJson()}).dump()));
    file.close();
    m_tester = std::make_unique<TextTester>(m_store.get(), m_pieces->service());
    TextOccasion *page = makePage();
    QTRY_VERIFY(page->orderView());
    TextOrderView *view = page->orderView();
    QCOMPARE(view->shown()->id, longer.id);  // nothing recorded: the last version
    // The card is as high as its text at its width; the page, not the card, scrolls.
    TextAnswerView *answer = view->answerView();
    // The card takes the height its text needs at its width and holds no scroll area of its own.
    QTRY_COMPARE(answer->height(), answer->heightForWidth(answer->width()));
    QVERIFY(answer->findChildren<QAbstractScrollArea *>().isEmpty());
    const int longHeight = answer->height();
    // Reasoning is there but starts folded; the toggle opens it.
    QVERIFY(view->reasoningToggle()->isVisibleTo(view));
    QVERIFY(!view->reasoningLabel()->isVisibleTo(view));
    view->reasoningToggle()->click();
    QVERIFY(view->reasoningLabel()->isVisibleTo(view));
    QCOMPARE(view->reasoningLabel()->text(), QStringLiteral("erst denken"));
    QCOMPARE(view->versionList()->model()->rows()[1].text, QStringLiteral("neu generiert aus Version 1"));

    // The empty version shows "Keine Antwort." and no reasoning toggle.
    view->select(empty.id);
    QTRY_COMPARE(view->answerLabel()->text(), QStringLiteral("Keine Antwort."));
    QVERIFY(!view->reasoningToggle()->isVisibleTo(view));
    // One line: a short card, no room kept below it.
    QTRY_COMPARE(answer->height(), answer->heightForWidth(answer->width()));
    QVERIFY(answer->height() < longHeight);
    // The short card stays below two text lines plus the fixed allowance in the expression.
    QVERIFY(answer->height() < 2 * answer->answerLabel()->fontMetrics().lineSpacing() + 18 * 2 + 22 * 2 + 12);
    QVERIFY(!view->cancelButton()->isVisibleTo(view));
    QCOMPARE(view->promptBox()->text(), QStringLiteral("leer"));
}

// Choosing another order shows its view in place of the one before: one view at a time.
void TestTextPage::anotherOrderTakesThePlace()
{
    // Two separate orders with no shared family, each a single version.
    const TextRequest first = version(QStringLiteral("erster Auftrag"));
    const TextRequest second = version(QStringLiteral("zweiter Auftrag"));
    m_tester.reset();
    QFile file(TextTester::historyPath());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(json::array({first.toJson(), second.toJson()}).dump()));
    file.close();
    m_tester = std::make_unique<TextTester>(m_store.get(), m_pieces->service());
    TextOccasion *page = makePage();
    // Going back to the first order checks that a returning order also replaces the view instead
    // of adding one.
    for (const TextRequest &order : {first, second, first}) {
        m_workspace->select(Page::text, order.id);
        QTRY_VERIFY(page->orderView() && page->orderView()->shown()->id == order.id);
        // Replaced views are deleted later; sending the pending deferred deletes first leaves only
        // the live view to count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(page->findChildren<TextOrderView *>().size(), 1);
    }
}

void TestTextPage::nextVersionForm()
{
    // Every chat request gets the one-chunk answer "A".
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("A")}}));
    TextOccasion *page = makePage();
    m_tester->setPrompt(QStringLiteral("Frage"));
    page->composer()->create();
    QTRY_VERIFY(page->orderView());
    QTRY_VERIFY_WITH_TIMEOUT(!m_tester->isRunning(), 5000);
    TextOrderView *view = page->orderView();
    QTRY_VERIFY(view->footer()->regenerateButton()->isEnabled());
    RecipeFooter *footer = view->footer();
    // After version 1 the button names version 2 and stays off while nothing has changed.
    QCOMPARE(footer->primaryButton()->text(), QStringLiteral("Version 2 erzeugen"));
    QVERIFY(!footer->primaryButton()->isEnabled());
    QCOMPARE(view->attachButton()->text(), QStringLiteral("Anhängen …"));
    // The tooltip is the attach help for the shown version.
    QCOMPARE(view->attachButton()->toolTip(),
             QStringLiteral("Bilder oder PDFs zur nächsten Version anhängen. Frühere Versionen hatten keine Anhänge."));
    QCOMPARE(unnamedButtons(view), QStringList{});

    // A wish: "Nachfrage", then a follow-up that becomes the shown version.
    view->wishBox()->field()->setPlainText(QStringLiteral("kürzer"));
    QCOMPARE(footer->inputs().changes, QStringList{QStringLiteral("Nachfrage")});
    QVERIFY(footer->primaryButton()->isEnabled());
    footer->primaryButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_tester->isRunning(), 5000);
    // The follow-up continues version 1's conversation and holds the wish as its prompt.
    const TextOrder order = *m_tester->order(view->orderID());
    QCOMPARE(order.versions.size(), 2);
    QCOMPARE(order.versions[1].prompt, QStringLiteral("kürzer"));
    QCOMPARE(order.versions[1].context, order.versions[0].id);
    // Answered by the engine, which got the conversation so far.
    QCOMPARE(order.versions[1].state, TextRequest::State::finished);
    QCOMPARE(order.versions[1].answer, QStringLiteral("A"));
    QCOMPARE(m_engine->requestsTo("/v1/chat/completions").size(), 2);
    // The follow-up request carries three messages, the conversation so far plus the new prompt.
    QCOMPARE(m_engine->requestsTo("/v1/chat/completions")[1].json()["messages"].size(), 3u);
    QTRY_COMPARE(view->shown()->id, order.versions[1].id);
    // A new version of the same order keeps the same view; the wish box empties and the prompt box
    // shows the follow-up.
    QCOMPARE(page->orderView(), view);  // the same order keeps its view
    QTRY_COMPARE(view->wishBox()->text(), QString());
    QCOMPARE(view->promptBox()->text(), QStringLiteral("kürzer"));
    QTRY_COMPARE(view->footer()->primaryButton()->text(), QStringLiteral("Version 3 erzeugen"));

    // Picked files read off the main thread land in the form.
    const QString file = m_env->root() + QStringLiteral("/bild.png");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PNG");
    f.close();
    // The pick hook returns the file at once, but the file is read off the main thread, so the
    // form is polled.
    TextDialogs::install([&](QWidget *) { return QStringList{file}; }, {});
    view->attachButton()->click();
    QTRY_COMPARE(view->form().newAttachments.size(), 1);
    QCOMPARE(view->attachButton()->text(), QStringLiteral("Weitere anhängen …"));
    QCOMPARE(view->footer()->inputs().changes, QStringList{QStringLiteral("1 Anhang")});

    // Regenerate: the shown prompt again, marked so.
    view->footer()->regenerateButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_tester->isRunning(), 5000);
    const TextOrder after = *m_tester->order(view->orderID());
    QCOMPARE(after.versions.size(), 3);
    QCOMPARE(after.versions[2].regenerated, true);
    QCOMPARE(after.versions[2].state, TextRequest::State::finished);
    QCOMPARE(m_engine->requestsTo("/v1/chat/completions").size(), 3);
    QCOMPARE(after.versions[2].attachments, QStringList{});
    QTRY_COMPARE(view->shown()->id, after.versions[2].id);

    // Deleting a version from the table.
    view->versionList()->model()->onDelete(after.versions[1].id);
    QCOMPARE(m_tester->order(view->orderID())->versions.size(), 2);
}

void TestTextPage::droppedFilesGoToComposer()
{
    m_engine->setAnswer("POST", "/v1/chat/completions", Answer::eventStream({{sse("A")}}));
    TextOccasion *page = makePage();
    m_tester->setPrompt(QStringLiteral("Frage"));
    page->composer()->create();
    QTRY_VERIFY(page->orderView());
    QTRY_VERIFY_WITH_TIMEOUT(!m_tester->isRunning(), 5000);
    const QString a = m_env->root() + QStringLiteral("/notiz.txt");
    QFile f(a);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("text");
    f.close();
    // The same path twice yields two attachments; duplicates are kept, and the page switches to
    // the composer.
    page->dropFiles({a, a});
    QVERIFY(m_workspace->composing().contains(Page::text));
    QTRY_VERIFY(page->composer());
    QTRY_COMPARE(m_tester->attachments().size(), 2);
    // The data URL carries the file's bytes base64-encoded under the text/plain type.
    QCOMPARE(m_tester->attachments()[0].dataURL, QStringLiteral("data:text/plain;base64,dGV4dA=="));
    QTRY_VERIFY(page->composer()->attachmentList()->isVisibleTo(page->composer()));
    // Removing one chip leaves the other.
    page->composer()->attachmentList()->removeAttachment(m_tester->attachments()[0].id);
    QCOMPARE(m_tester->attachments().size(), 1);
}

TESSRO_TEST_MAIN(TestTextPage)
} // namespace tst_textpage
#include "tst_textpage.moc"
