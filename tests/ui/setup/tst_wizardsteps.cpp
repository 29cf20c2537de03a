// The wizard's engines, models and done steps: their view models as tables
// over the shared runner, engine control, version table and setup manager,
// and the views driven offscreen through them.
#include "ControlPieces.h"
#include "core/config/EnginePlatform.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/installs/AudioInstall.h"
#include "core/platform/DataFolder.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/GigabyteText.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/pages/models/ModelChooser.h"
#include "ui/pages/models/ModelChooserModel.h"
#include "ui/setup/ChoiceRow.h"
#include "ui/setup/DoneStep.h"
#include "ui/setup/EnginesStep.h"
#include "ui/setup/ModelsStep.h"
#include "ui/setup/StepFormat.h"
#include "ui/widgets/WizardBlocks.h"

#include "CompleteSetup.h"
#include "Screenshots.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_wizardsteps {

using Case = SetupRunner::ItemState::Case;
using Tint = ViewStyle::Tint;

namespace {

// Opens when a held activity may end.
class Gate : public QObject {
    Q_OBJECT
signals:
    // Emitted only by the tests themselves; a held activity's coroutine waits on it, so the
    // activity's key stays in control's activity table until a test emits this.
    void opened();
};

// Runs an activity under `key` in `control` until `gate` opens; it then
// ends with `failure` as its error when one is given.
void holdActivity(EngineControl &control, const QString &key, Gate *gate, const QString &failure = {})
{
    // Every held activity is filed under the first built-in engine, whatever its key; the lambda
    // captures the gate by pointer, so the Gate must live until its signal fires, which each test
    // ensures by keeping it on its stack past the emit.
    control.runActivity(key, Engine::builtIns().first(), [gate, failure](EngineControl::Token) -> QCoro::Task<void> {
        // qCoro turns the signal into something to await, so the coroutine suspends here and the
        // key counts as busy until the test emits opened().
        co_await qCoro(gate, &Gate::opened);
        // An empty failure lets the activity end normally; a non-empty one throws SetupError from
        // inside the coroutine, which is how a held activity is made to end in failure.
        if (!failure.isEmpty())
            throw SetupTools::SetupError(failure);
    });
}

using CompleteSetup::touch;

// Creates the file at the engines folder's Text/.venv/bin/omlx path; after this the engines step
// lists tessro-text under the present engines, as offeredEnginesAndSections and engineVersions
// rely on.
void installTextEngine() { touch(DataFolder::engines() + QStringLiteral("/Text/.venv/bin/omlx"), true); }

// Creates both the AppImage under ~/Applications and the lms program under ~/.lmstudio/bin in the
// test's home; afterwards the engines step lists lmstudio among the present engines with an
// "installiert" state.
void installLMStudio()
{
    touch(QDir::homePath() + QStringLiteral("/Applications/LM-Studio.AppImage"), true);
    touch(QDir::homePath() + QStringLiteral("/.lmstudio/bin/lms"), true);
}

// Builds a runner row whose title is its id upper-cased, so the expected texts can be predicted:
// "text" is shown as TEXT and "owner/x" as OWNER/X in failure notes, and "engine-ollama" waits as
// ENGINE-OLLAMA. gb and size default to 0 and an empty text.
SetupRunner::Item item(const QString &id, SetupRunner::ItemState state, double gb = 0, const QString &size = {})
{
    SetupRunner::Item row;
    row.id = id;
    row.title = id.toUpper();
    row.detail = QStringLiteral("Engine – ein Programm, das Modelle ausführt");
    row.size = size;
    row.gb = gb;
    row.state = state;
    return row;
}

// Keys come back in the order findChildren yields the rows, and enginesStepView compares that
// order with the sections' order, so it depends on rows being created top to bottom.
QStringList rowKeys(QWidget *step)
{
    QStringList keys;
    for (ChoiceRow *row : step->findChildren<ChoiceRow *>())
        keys << row->key();
    return keys;
}

} // namespace

// init builds a fresh environment, control, setup manager, runner and version table for each test,
// and cleanup tears them down in the reverse order, since the runner and the version table hold
// pointers to the setup manager and control.
class TestWizardSteps : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<ControlPieces> m_service;  // engine control with its store, made afresh for each test
    // Points into m_service; cleanup sets it to null before m_service is destroyed, so no test
    // sees it dangle.
    EngineControl *m_control = nullptr;
    // Built from the control in init; the runner and the version table are handed its pointer, so
    // it must outlive both, which is why cleanup resets it after them.
    std::unique_ptr<SetupManager> m_setup;
    // The runner the steps read by default through pieces(); tests that need a runner prepared in
    // another state make a local SetupRunner and pass it to pieces() instead.
    std::unique_ptr<SetupRunner> m_runner;
    // The version table the engines step reads for its "Update auf" and "installiert · x" texts;
    // tests fill it by hand with setVersions.
    std::unique_ptr<EngineUpdates> m_updates;

    // Both accessors dereference without a check, so they are only valid between init and cleanup.
    SetupManager &setup() { return *m_setup; }
    EngineControl &control() { return *m_control; }
    // What the steps are handed: the test's setup runner (or `runner`), engine
    // control, version table and setup manager.
    WindowPieces pieces(SetupRunner *runner = nullptr)
    {
        WindowPieces handed;
        // A null argument falls back to the test's own runner; enginesThatCannotRunHere and
        // modelsAndDoneWhereTheBuiltInEnginesCannotRun pass a locally prepared one so the step
        // reads that runner's choices.
        handed.runner = runner ? runner : m_runner.get();
        handed.control = m_control;
        handed.updates = m_updates.get();
        // recommendations is not set here; modelsStepView sets it on the returned copy before
        // handing that to ModelsStep.
        handed.setup = m_setup.get();
        return handed;
    }
    // 8 GB: no images, no music; 32 GB: images and music.
    void setMachine(qint64 memory) { setup().setHardware({memory, QStringLiteral("Testprozessor"), 500, memory * 3 / 4}); }

private slots:
    void initTestCase()
    {
        // Nothing of the tests may reach the network.
        const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(freePort());
        // Set once for the whole run in initTestCase, so every test and every piece built later
        // reads the same address from both variables.
        qputenv("TESSRO_RECOMMENDATIONS_URL", dead.toUtf8());
        qputenv("TESSRO_MODEL_HUB", dead.toUtf8());
    }

    void init()
    {
        // The environment is made first, so every piece built after it in init is made inside this
        // test's own environment.
        m_env = std::make_unique<TestEnv>();
        // The previous runner, version table and setup manager are released before the control is
        // replaced, since each was built with a pointer to the old control.
        m_runner.reset();
        m_updates.reset();
        m_setup.reset();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
        // The refresher returns at once, so control never refreshes an engine on its own during a
        // test; where an engine must answer, tests call setReachability by hand.
        control().setRefresher([](EngineControl *, Engine) -> QCoro::Task<void> { co_return; });
        m_setup = std::make_unique<SetupManager>(&control());
        // The runner takes both the setup manager and the control; it must be reset before either
        // of them.
        m_runner = std::make_unique<SetupRunner>(m_setup.get(), &control());
        // The steps as where every engine runs; this system's rule has its own test.
        SetupRunner::Operations operations = SetupRunner::Operations::defaults(&setup(), &control());
        // Clearing the runner's runsHere and making the manager's rule answer true for every kind
        // makes every built-in engine count as runnable; the tests of the other case undo both
        // with setRunsHere({}) and default operations.
        operations.runsHere = {};
        m_runner->setOperations(operations);
        setup().setRunsHere([](EngineKind) { return true; });
        m_updates = std::make_unique<EngineUpdates>(m_setup.get(), &control());
        // Every test starts on the 8 GB machine, which is why several expected lists leave flux
        // unrecommended until a test calls setMachine(32) or setMachine(64).
        setMachine(8);
        // Every setup item starts as missing, so nothing counts as installed unless a test creates
        // its files or sets a status.
        for (SetupManager::Item item : SetupManager::allItems())
            setup().setStatus(item, SetupManager::Status::missing());
    }

    void cleanup()
    {
        setup().setRunsHere({});
        m_updates.reset();
        m_runner.reset();
        m_setup.reset();
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    // ---- shared texts ----

    void wholeNumbersRoundAsPrintf_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // 12.6 rounds up to 13, as printf's "%.0f" would print it.
        QTest::newRow("12.6") << 12.6 << "13";
        // Exact halves go to the even neighbour: 12.5 gives 12 while 13.5 gives 14.
        QTest::newRow("12.5 to even") << 12.5 << "12";
        QTest::newRow("13.5 to even") << 13.5 << "14";
        QTest::newRow("0.4") << 0.4 << "0";
        QTest::newRow("23.6") << 23.6 << "24";
        // NaN is written as 0, not as text such as "nan".
        QTest::newRow("not a number") << qQNaN() << "0";
    }
    void wholeNumbersRoundAsPrintf()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // wholeNumber is the helper the preview header uses for its "rund N GB" text, checked
        // again in donePreviewAndLayout.
        QCOMPARE(StepFormat::wholeNumber(value), text);
    }

    // ---- done step ----

    void doneHeaders_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("circle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Busy wins over failures: while the runner works, the header is the brand-tinted download
        // header even with 2 failures counted.
        QTest::newRow("busy, even with failures")
            << true << 2 << "download" << int(Tint::brand) << "Tessro richtet sich ein"
            << "Das läuft im Hintergrund weiter – du kannst das Fenster schließen und Tessro schon benutzen.";
        // Not busy and no failure: the green check and the ready title.
        QTest::newRow("ready") << false << 0 << "check-lg" << int(Tint::green) << "Tessro ist bereit"
                               << "Alles ist installiert. Mit „Fertig“ geht es los.";
        // One failure gets its own singular sentence; from two on the count is written as a digit,
        // as in "3 Dinge".
        QTest::newRow("one failure")
            << false << 1 << "exclamation-lg" << int(Tint::orange) << "Fast fertig"
            << "Eines hat nicht geklappt – siehe unten, dort lässt es sich erneut versuchen.";
        QTest::newRow("three failures")
            << false << 3 << "exclamation-lg" << int(Tint::orange) << "Fast fertig"
            << "3 Dinge haben nicht geklappt – siehe unten, dort lassen sie sich erneut versuchen.";
    }
    void doneHeaders()
    {
        QFETCH(bool, busy);
        QFETCH(int, failures);
        QFETCH(QString, symbol);
        QFETCH(int, circle);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // This overload takes only the busy flag and a failure count; doneHeaderAfterTheSetup uses
        // the one that takes the rows and the occasion lists.
        const DoneStepModel::Header header = DoneStepModel::progressHeader(busy, failures);
        QCOMPARE(header.symbol, symbol);
        QCOMPARE(int(header.circle), circle);
        QCOMPARE(header.title, title);
        QCOMPARE(header.text, text);
    }

    // After the setup the done step says one thing per paragraph: the
    // failures (the header's own sentence, then each failed engine with the
    // models that waited for it, its reason and that Ollama or LM Studio can
    // be installed by hand), what is ready, and each kind of work not ready
    // with what to do from here: never to tick an engine in a step, and never
    // an engine the rows show was chosen, unless it was cancelled. Image
    // reading is ready only with a model that reads images.
    void doneHeaderAfterTheSetup_data()
    {
        QTest::addColumn<QList<SetupRunner::Item>>("items");
        QTest::addColumn<QList<Occasion>>("withoutEngine");
        QTest::addColumn<QList<Occasion>>("withEngine");
        QTest::addColumn<bool>("noImageReader");  // Ollama answers, none of its models reads images
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("paragraphs");
        // Rows carry only id, title, state and occasions; their sizes stay at the defaults.
        const auto row = [](const char *id, const char *title, SetupRunner::ItemState state, QList<Occasion> occasions = {}) {
            SetupRunner::Item item;
            item.id = QString::fromUtf8(id);
            item.title = QString::fromUtf8(title);
            item.state = state;
            item.occasions = occasions;
            return item;
        };
        using State = SetupRunner::ItemState;
        // The text model's occasions: a ready row with these makes both text generation and image
        // recognition ready, as the "Bereit: Text generieren, Bild erkennen." lines show.
        const QList<Occasion> textWork{Occasion::text, Occasion::vision};
        const QString images = QStringLiteral("Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem "
                                              "Dienst oder einem anderen Rechner: auf der Seite „Engines“ mit „Engine "
                                              "hinzufügen“ eintragen.");
        const QString speech = QStringLiteral("Für Sprache gibt es hier noch keine Engine. Sprache kommt hier von einem "
                                              "Dienst oder einem anderen Rechner: auf der Seite „Engines“ mit „Engine "
                                              "hinzufügen“ eintragen.");
        // Only text (and, below, music) names programs that can be installed from the Engines
        // page; images and speech can only be added as another engine.
        const QString text = QStringLiteral("Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM "
                                            "Studio, einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ "
                                            "installieren oder mit „Engine hinzufügen“ eintragen.");
        const QString twoFailed = QStringLiteral("2 Dinge haben nicht geklappt – siehe unten, dort lassen sie sich erneut versuchen.");
        // A model that failed for want of its engine is counted with the engine.
        const QString oneFailed = QStringLiteral("Eines hat nicht geklappt – siehe unten, dort lässt es sich erneut versuchen.");
        // The model failed because the ollama engine did, so one failure is counted and the
        // engine's paragraph names gemma3:12b as missing with it; text and vision get no no-engine
        // note because the rows show their engine was chosen, and with nothing ready the title is
        // "Nicht eingerichtet".
        QTest::newRow("offline: Ollama failed, its model with it")
            << QList<SetupRunner::Item>{row("engine-ollama", "Ollama", State::failed("Der Download von http://x/ollama.tgz scheiterte: HTTP 404.")),
                                        row("text", "gemma3:12b", State::failed("Für das Textmodell fehlt Ollama oder LM Studio."), textWork)}
            << QList<Occasion>{Occasion::text, Occasion::vision, Occasion::image, Occasion::speech, Occasion::music}
            << textWork << false << "Nicht eingerichtet"
            << QStringList{oneFailed,
                           "Ollama ließ sich nicht installieren (Der Download von http://x/ollama.tgz scheiterte: HTTP 404), "
                           "daher fehlt auch gemma3:12b. Ollama lässt sich auch selbst installieren; Tessro findet es, "
                           "sobald es läuft.",
                           images, speech,
                           "Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder "
                           "einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ "
                           "eintragen."};
        // Two engines failed: the count is written as 2 and each engine gets its own paragraph in
        // row order, each with the hand-install sentence; no text note, since the rows show
        // engines were chosen for text.
        QTest::newRow("both text engines failed")
            << QList<SetupRunner::Item>{row("engine-lmstudio", "LM Studio", State::failed("Kein Netz")),
                                        row("engine-ollama", "Ollama", State::failed("Kein Netz"))}
            << textWork << textWork << false << "Nicht eingerichtet"
            << QStringList{twoFailed,
                           "LM Studio ließ sich nicht installieren (Kein Netz). LM Studio lässt sich auch selbst "
                           "installieren; Tessro findet es, sobald es läuft.",
                           "Ollama ließ sich nicht installieren (Kein Netz). Ollama lässt sich auch selbst installieren; "
                           "Tessro findet es, sobald es läuft."};
        // The music model's failure is absorbed into ACE-Step's, so one failure; text being ready
        // adds the "Bereit" line and makes the title "Fast fertig", and music gets no no-engine
        // note because ACE-Step was chosen.
        QTest::newRow("ACE-Step failed beside a ready text")
            << QList<SetupRunner::Item>{row("engine-ace-step", "ACE-Step", State::failed("uv fehlt.")),
                                        row("text", "gemma3:12b", State::done(), textWork),
                                        row("acestep-v15-turbo", "ACE-Step 1.5", State::failed("hat nicht geklappt"), {Occasion::music})}
            << QList<Occasion>{Occasion::music} << textWork << false << "Fast fertig"
            << QStringList{oneFailed, "ACE-Step ließ sich nicht installieren (uv fehlt), daher fehlt auch ACE-Step 1.5.",
                           "Bereit: Text generieren, Bild erkennen."};
        // The engine is done and the model failed on its own, so its paragraph says it could not
        // be loaded, with no hand-install sentence.
        QTest::newRow("a model alone")
            << QList<SetupRunner::Item>{row("engine-ollama", "Ollama", State::done()),
                                        row("text", "gemma3:12b", State::failed("Kein Platz mehr."), textWork)}
            << QList<Occasion>{} << textWork << false << "Fast fertig"
            << QStringList{oneFailed, "gemma3:12b ließ sich nicht laden (Kein Platz mehr).",
                           "Bereit: Text generieren, Bild erkennen."};
        // A cancelled engine counts as not chosen, so text gets its no-engine note again, now as
        // the header's text since no failure leads; nothing failed, so the title is "Noch nicht
        // alles bereit".
        QTest::newRow("cancelled: the Engines page")
            << QList<SetupRunner::Item>{row("engine-ollama", "Ollama", State::cancelled())}
            << QList<Occasion>{Occasion::text, Occasion::vision, Occasion::image} << textWork << false
            << "Noch nicht alles bereit"
            << QStringList{text, images,
                           "Für Bilderkennung gibt es hier noch keine Engine. Bilderkennung kommt hier von Ollama, LM "
                           "Studio, einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit "
                           "„Engine hinzufügen“ eintragen."};
        // Text is ready but the model reads no images: vision comes through withoutModel and its
        // note follows the image-generation note.
        QTest::newRow("a text model that reads no images")
            << QList<SetupRunner::Item>{row("engine-ollama", "Ollama", State::done()),
                                        row("text", "llama3.2:3b", State::done(), {Occasion::text})}
            << QList<Occasion>{Occasion::image} << QList<Occasion>{Occasion::text} << true << "Noch nicht alles bereit"
            << QStringList{"Bereit: Text generieren.", images,
                           "Für „Bild erkennen“ hat Ollama noch kein Modell, das Bilder liest – auf der Seite „Engines“ "
                           "bei Ollama mit „Modell laden“ eines laden; Tessro nimmt es dann dafür."};
    }
    void doneHeaderAfterTheSetup()
    {
        QFETCH(QList<SetupRunner::Item>, items);
        QFETCH(QList<Occasion>, withoutEngine);
        QFETCH(QList<Occasion>, withEngine);
        QFETCH(bool, noImageReader);
        // The note comes from the same helper DoneStepModel uses, so the row's expected paragraph
        // and the helper's text must stay in step.
        QList<std::pair<Occasion, QString>> withoutModel;
        if (noImageReader)
            withoutModel.append({Occasion::vision, DoneStepModel::noImageReaderText(QStringLiteral("Ollama"))});
        // busy is false in every row: these are the headers shown once the runner has stopped.
        const DoneStepModel::Header header = DoneStepModel::progressHeader(false, items, withoutEngine, withEngine, withoutModel);
        QTEST(header.title, "title");
        // The paragraphs are the header's text followed by its notes, in that order.
        QTEST(QStringList{header.text} + header.notes, "paragraphs");
        // Every row leaves something failed or not ready, so each header is orange.
        QCOMPARE(header.circle, ViewStyle::Tint::orange);
        // Once the setup is over no paragraph may send the user to a wizard step ("im Schritt");
        // they point at the Engines or Anlässe pages instead.
        for (const QString &paragraph : QStringList{header.text} + header.notes)
            QVERIFY2(!paragraph.contains(QStringLiteral("im Schritt")), qPrintable(paragraph));
    }

    // Image reading is ready only with a model that reads images, as Ollama
    // says of its models; otherwise the step says how to get one: load one
    // where Ollama holds none, choose it where Ollama holds one.
    void doneStepCountsImageReadingOnlyWithAReader_data()
    {
        QTest::addColumn<QStringList>("held");     // Ollama's models; " vision" where it says so
        QTest::addColumn<QString>("visionModel");  // the image-recognize occasion's model on Ollama
        QTest::addColumn<QString>("note");         // empty when image reading is ready
        const QString load = QStringLiteral("Für „Bild erkennen“ hat Ollama noch kein Modell, das Bilder liest – auf der "
                                            "Seite „Engines“ bei Ollama mit „Modell laden“ eines laden; Tessro nimmt es "
                                            "dann dafür.");
        const QString choose = QStringLiteral("Für „Bild erkennen“ ist kein Modell gewählt – auf der Seite „Anlässe“ "
                                              "eines wählen.");
        QTest::newRow("none chosen, none held") << QStringList{"llama3.2:3b"} << "" << load;
        // A chosen model that the ollama engine says reads no images counts the same as none held:
        // the load note, not the choose note.
        QTest::newRow("a model Ollama says reads no images") << QStringList{"llama3.2:3b"} << "llama3.2:3b" << load;
        // A reader is held but the vision role names no model, so the note asks to choose one on
        // the Anlässe page.
        QTest::newRow("none chosen, a reader held") << QStringList{"llama3.2:3b", "gemma3:4b vision"} << "" << choose;
        QTest::newRow("a model Ollama says reads images")
            << QStringList{"llama3.2:3b", "gemma3:4b vision"} << "gemma3:4b" << "";
    }
    void doneStepCountsImageReadingOnlyWithAReader()
    {
        QFETCH(QStringList, held);
        QFETCH(QString, visionModel);
        QFETCH(QString, note);
        QStringList names;
        QMap<QString, QList<Occasion>> said;
        // A line such as "gemma3:4b vision" yields the name gemma3:4b with text and vision
        // occasions; any other line yields text alone.
        for (const QString &line : held) {
            const QString name = line.section(u' ', 0, 0);
            names << name;
            said.insert(name, line.endsWith(QLatin1String(" vision")) ? QList<Occasion>{Occasion::text, Occasion::vision}
                                                                      : QList<Occasion>{Occasion::text});
        }
        // The engine is made reachable holding exactly these names, and control reports for each
        // the occasions built above.
        control().setReachability(QStringLiteral("ollama"), true, names);
        control().setModelOccasions(QStringLiteral("ollama"), said);
        // Starting from the shipped roles, only the text and vision ones are pointed at the ollama
        // engine; text always uses llama3.2:3b and vision the row's model, which may be empty.
        QList<Role> roles = Roles::shipped();
        for (Role &role : roles) {
            if (role.occasion != Occasion::text && role.occasion != Occasion::vision)
                continue;
            role.engine = QStringLiteral("ollama");
            role.model = role.occasion == Occasion::text ? QStringLiteral("llama3.2:3b") : visionModel;
        }
        // The roles are saved before the model is made, so its snapshot reads them.
        QVERIFY(Settings::saveRoles(roles));

        const DoneStepModel model(pieces());
        const DoneStepModel::Snapshot now = model.snapshot();
        QVERIFY(now.withEngine.contains(Occasion::text));
        // Vision counts as having an engine only when the row expects no note, that is only when
        // the chosen model is a reader.
        QCOMPARE(now.withEngine.contains(Occasion::vision), note.isEmpty());
        // No rows are passed, so the header holds only the readiness paragraphs from the snapshot.
        const DoneStepModel::Header header =
            DoneStepModel::progressHeader(false, {}, now.withoutEngine, now.withEngine, now.withoutModel);
        const QStringList paragraphs = QStringList{header.text} + header.notes;
        QCOMPARE(paragraphs.contains(QStringLiteral("Bereit: Text generieren, Bild erkennen.")), note.isEmpty());
        if (!note.isEmpty()) {
            // In the not-ready cases withoutModel holds exactly one entry: vision with the row's
            // note.
            QCOMPARE(now.withoutModel, (QList<std::pair<Occasion, QString>>{{Occasion::vision, note}}));
            QVERIFY(paragraphs.contains(note));
        }
    }

    // Where the built-in engines cannot run: the models step offers the
    // plan's model for Ollama and says in one line why other kinds of work
    // have nothing to load; the done step is ready only when every kind of
    // work of the occasions has an engine here, else names what is missing.
    void modelsAndDoneWhereTheBuiltInEnginesCannotRun()
    {
        // This undoes init's rule: nothing built-in runs here, and the runner gets plain default
        // operations so it consults the manager's rule.
        setup().setRunsHere({});
        m_runner->setOperations(SetupRunner::Operations::defaults(&setup(), &control()));
        // prepare is called after the operations are set, so the choices it makes see that nothing
        // built-in runs here.
        m_runner->prepare();
        const ModelsStepModel model(pieces());
        const QList<ModelsStepModel::Row> rows = model.rows();
        // On the 8 GB machine only the text model for the ollama engine is offered; the other
        // kinds have nothing to load here, as nothingHereNote says.
        QCOMPARE(rows.size(), 1);
        // One name for the model, the one Ollama loads it by; images read, as the list says of it.
        QCOMPARE(rows[0].title, QStringLiteral("qwen3.5:2b"));
        QCOMPARE(rows[0].subtitle, QStringLiteral("Text generieren, Bild erkennen · Ollama · empfohlen"));
        QCOMPARE(model.shownText(), QStringLiteral("Diese Modelle empfiehlt Tessro für diesen Rechner; das Textmodell lädt "
                                                   "Ollama. Die angehakten lädt Tessro am Ende mit „Einrichten und laden“ "
                                                   "– das läuft im Hintergrund weiter, du musst nicht warten."));
        // The size uses the German decimal comma: 2,7 GB, the same 2.7 that selectedGB reports
        // below.
        QCOMPARE(rows[0].trailing, QStringLiteral("2,7 GB"));
        QVERIFY(rows[0].checked);
        // prepare chose the ollama engine, so text has an engine and the note is empty.
        QCOMPARE(model.missingEngineNote(), QString());
        QCOMPARE(model.nothingHereNote(),
                 QStringLiteral("Bild generieren, Sprache generieren, Sprache erkennen: dafür gibt es auf diesem System "
                                "kein Modell zum Laden – das übernimmt ein Dienst im Netz oder ein anderer Rechner "
                                "(„Engine hinzufügen“ auf der Seite „Engines“)."));
        QCOMPARE(m_runner->selectedGB(), 2.7);
        // Ollama unticked: text has no engine.
        m_runner->setEngineChosen(QStringLiteral("ollama"), false);
        // The same model instance now reports text as missing, so it reads the runner's choices on
        // each call rather than once when made.
        QCOMPARE(model.missingEngineNote(),
                 QStringLiteral("Keine Engine gewählt für: Text generieren – im Schritt „Engines“ anhaken."));
        QCOMPARE(model.shownText(), QStringLiteral("Für ein Textmodell braucht es Ollama oder LM Studio – im Schritt "
                                                   "„Engines“ anhaken. Die angehakten Modelle lädt Tessro am Ende mit "
                                                   "„Einrichten und laden“ im Hintergrund."));
        // Text on an engine already (a service): nothing missing for it, and the step says so.
        SetupRunner::Operations served = SetupRunner::Operations::defaults(&setup(), &control());
        // textServed answering true stands for text already served elsewhere; after setOperations
        // the same model drops the missing note and switches its shown text.
        served.textServed = [] { return true; };
        m_runner->setOperations(served);
        QCOMPARE(model.missingEngineNote(), QString());
        QCOMPARE(model.shownText(), QStringLiteral("Text hat schon eine Engine; ein Textmodell für Ollama oder LM Studio "
                                                   "brauchst du dafür nicht. Die angehakten Modelle lädt Tessro am Ende mit "
                                                   "„Einrichten und laden“ im Hintergrund."));

        using M = DoneStepModel;
        const QList<SetupRunner::Item> none;
        const QList<SetupRunner::Item> oneFailed{item("owner/x", SetupRunner::ItemState::failed("Nicht gefunden.")),
                                                 item("owner/y", SetupRunner::ItemState::done())};
        // No rows and no missing occasion: ready.
        QCOMPARE(M::progressHeader(false, none, {}).title, QStringLiteral("Tessro ist bereit"));
        // busy set: the setup title even with speech missing.
        QCOMPARE(M::progressHeader(true, none, {Occasion::speech}).title, QStringLiteral("Tessro richtet sich ein"));
        // A failure beside a missing occasion gives "Fast fertig", not the not-ready title.
        QCOMPARE(M::progressHeader(false, oneFailed, {Occasion::speech}).title, QStringLiteral("Fast fertig"));
        // Three occasions missing and nothing failed: the first one's note becomes the header text
        // and the others follow as notes in the order given.
        const M::Header missing = M::progressHeader(false, none, {Occasion::text, Occasion::vision, Occasion::speech});
        QCOMPARE(missing.title, QStringLiteral("Noch nicht alles bereit"));
        QCOMPARE(missing.text, EngineKinds::noEngineYet(Occasion::text));
        QCOMPARE(missing.notes,
                 (QStringList{EngineKinds::noEngineYet(Occasion::vision), EngineKinds::noEngineYet(Occasion::speech)}));
        QCOMPARE(missing.circle, ViewStyle::Tint::orange);
        // Music has an engine that installs here: from the Engines page.
        QCOMPARE(M::progressHeader(false, none, {Occasion::music}).text,
                 QStringLiteral("Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder "
                                "einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ "
                                "eintragen."));
        // The failure first, then what is ready, then what is still missing.
        const M::Header partly = M::progressHeader(false, oneFailed, {Occasion::music}, {Occasion::text, Occasion::vision, Occasion::music});
        // Music is in both lists here and still gets its note, after the failure paragraph (titled
        // OWNER/X by item()) and the "Bereit" line for text and vision.
        QCOMPARE(partly.title, QStringLiteral("Fast fertig"));
        QCOMPARE(partly.text, QStringLiteral("Eines hat nicht geklappt – siehe unten, dort lässt es sich erneut versuchen."));
        QCOMPARE(partly.notes, (QStringList{"OWNER/X ließ sich nicht laden (Nicht gefunden).",
                                            "Bereit: Text generieren, Bild erkennen.", EngineKinds::noEngineYet(Occasion::music)}));

        // An Ollama found with a model of its own: the step names that model, which text will use.
        control().setReachability("ollama", true, {"llama3.2:1b"});
        // A second runner prepared after the engine became reachable, so its choices see the found
        // model; m_runner was prepared before.
        SetupRunner found(SetupRunner::Operations::defaults(&setup(), &control()));
        found.prepare();
        const ModelsStepModel withOllama(pieces(&found));
        const QList<ModelsStepModel::Row> present = withOllama.rows();
        QVERIFY(!present.isEmpty());
        // The model already held by the engine comes first, as a present row.
        QCOMPARE(present[0].kind, ModelsStepModel::Row::Kind::present);
        QCOMPARE(present[0].title, QStringLiteral("llama3.2:1b"));
        // What it does as Ollama reports it: text alone until it says the model reads images.
        QCOMPARE(present[0].subtitle, QStringLiteral("Text generieren · schon in Ollama – Text nutzt dieses Modell"));
        // Reported occasions of text alone leave the subtitle as it was; adding vision adds "Bild
        // erkennen", and the same model object shows it at once.
        control().setModelOccasions("ollama", {{"llama3.2:1b", {Occasion::text}}});
        QCOMPARE(withOllama.rows()[0].subtitle, QStringLiteral("Text generieren · schon in Ollama – Text nutzt dieses Modell"));
        control().setModelOccasions("ollama", {{"llama3.2:1b", {Occasion::text, Occasion::vision}}});
        QCOMPARE(withOllama.rows()[0].subtitle,
                 QStringLiteral("Text generieren, Bild erkennen · schon in Ollama – Text nutzt dieses Modell"));
        // A present model counts as installed and its box cannot be changed.
        QVERIFY(present[0].installed);
        QVERIFY(!present[0].checkEnabled);
    }

    void donePreviewAndLayout()
    {
        // 12.6 GB goes through wholeNumber to "rund 13 GB"; 12.5 gives 12 and 0.4 gives 0, as in
        // the shared table.
        const DoneStepModel::Header preview = DoneStepModel::previewHeader(12.6);
        QCOMPARE(preview.title, QStringLiteral("Bereit zum Einrichten"));
        QCOMPARE(preview.text, QStringLiteral("Mit „Einrichten und laden“ installiert Tessro, was unten steht – Modelle "
                                              "zusammen rund 13 GB. Das läuft im Hintergrund weiter; du kannst Tessro "
                                              "währenddessen benutzen."));
        // The preview header has no symbol.
        QVERIFY(preview.symbol.isEmpty());
        QVERIFY(DoneStepModel::previewHeader(12.5).text.contains(QStringLiteral("rund 12 GB")));
        QVERIFY(DoneStepModel::previewHeader(0.4).text.contains(QStringLiteral("rund 0 GB")));

        // Only the combination false, true gives the preview layout; the other three give the
        // progress layout.
        QCOMPARE(DoneStepModel::layout(false, true), DoneStepModel::Layout::preview);
        QCOMPARE(DoneStepModel::layout(false, false), DoneStepModel::Layout::progress);
        QCOMPARE(DoneStepModel::layout(true, true), DoneStepModel::Layout::progress);
        QCOMPARE(DoneStepModel::layout(true, false), DoneStepModel::Layout::progress);

        // Two failed, one done and one cancelled: cancelled is not a failure, so the count is 2;
        // an empty list counts 0.
        const QList<SetupRunner::Item> items{item("a", SetupRunner::ItemState::failed("x")),
                                             item("b", SetupRunner::ItemState::done()),
                                             item("c", SetupRunner::ItemState::failed("y")),
                                             item("d", SetupRunner::ItemState::cancelled())};
        QCOMPARE(DoneStepModel::failureCount(items), 2);
        QCOMPARE(DoneStepModel::failureCount({}), 0);
    }

    void doneRows_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<SetupRunner::ItemState>("state");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("mark");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<QString>("cancelHelp");  // empty: no cancel button
        QTest::addColumn<double>("progress");     // -1: no bar
        QTest::addColumn<QString>("failure");     // empty: no failure line
        using M = DoneStepModel::Mark;
        // The longer cancel help, naming the models that depend on the engine, is shown on the
        // engine-flux row.
        const QString engineHelp = QStringLiteral("Abbrechen – mit den Modellen, die diese Engine braucht");
        // Before the run starts, a pending row shows its size text and no mark.
        QTest::newRow("preview pending shows its size")
            << "text" << SetupRunner::ItemState::pending() << false << int(M::none) << "4,5 GB" << "" << -1.0 << "";
        // Once started, the same pending row gets a blank mark, "kommt gleich" and a plain cancel.
        QTest::newRow("pending once started") << "text" << SetupRunner::ItemState::pending() << true << int(M::space)
                                              << "kommt gleich" << "Abbrechen" << -1.0 << "";
        // Progress 0.4 gives a bar and the state text is the one the runner reported.
        QTest::newRow("engine working with progress")
            << "engine-flux" << SetupRunner::ItemState::working("lädt 40 %", 0.4) << true << int(M::spinner)
            << "lädt 40 %" << engineHelp << 0.4 << "";
        // With no progress value there is no bar, though the spinner still shows.
        QTest::newRow("working without progress has no bar")
            << "text" << SetupRunner::ItemState::working("startet …") << true << int(M::spinner) << "startet …"
            << "Abbrechen" << -1.0 << "";
        // A done row has no cancel and no failure line.
        QTest::newRow("done") << "text" << SetupRunner::ItemState::done() << true << int(M::done) << "installiert" << ""
                              << -1.0 << "";
        QTest::newRow("cancelled: no cancel, no retry")
            << "engine-flux" << SetupRunner::ItemState::cancelled() << true << int(M::space) << "abgebrochen" << ""
            << -1.0 << "";
        // A failed row has an empty state text; the reason moves to the failure line.
        QTest::newRow("failed: no text, the failure line")
            << "text" << SetupRunner::ItemState::failed("Kein Netz.") << true << int(M::failed) << "" << "" << -1.0
            << "Kein Netz.";
    }
    void doneRows()
    {
        QFETCH(QString, id);
        QFETCH(SetupRunner::ItemState, state);
        QFETCH(bool, started);
        QFETCH(int, mark);
        QFETCH(QString, stateText);
        QFETCH(QString, cancelHelp);
        QFETCH(double, progress);
        QFETCH(QString, failure);
        // A second row "other" in the same state follows, so the first row's divider can be
        // checked against the last row's lack of one.
        const QList<DoneStepModel::Row> rows =
            DoneStepModel::rows({item(id, state, 4.5, QStringLiteral("4,5 GB")), item("other", state)}, started);
        QCOMPARE(rows.size(), 2);
        const DoneStepModel::Row &row = rows.first();
        QCOMPARE(int(row.mark), mark);
        QCOMPARE(row.stateText, stateText);
        // value_or maps absent optionals to the table's markers: an empty text, or -1 for no bar.
        QCOMPARE(row.cancelHelp.value_or(QString()), cancelHelp);
        QCOMPARE(row.progress.value_or(-1.0), progress);
        QCOMPARE(row.failure.value_or(QString()), failure);
        QVERIFY(row.divider);
        QVERIFY(!rows.last().divider);
    }

    // A model that failed for want of its engine shows one cause once: the
    // engine's row has the failure and "Erneut versuchen" (which retries the
    // model with it); the model's row says it waits for the engine, without
    // a failure of its own, and is not counted apart. A model that failed on
    // its own beside a working engine keeps its failure.
    void aModelWaitsForItsFailedEngine_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<SetupRunner::ItemState>("engineState");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<Occasion>>("occasions");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("modelState");  // empty: the model's own failure line
        using State = SetupRunner::ItemState;
        const State offline = State::failed(QStringLiteral("Der Download von http://x/ollama.tgz scheiterte: HTTP 404."));
        const QList<Occasion> text{Occasion::text, Occasion::vision};
        // The model row names the engine by item()'s upper-cased title.
        QTest::newRow("Ollama failed, the text model waits") << "engine-ollama" << offline << "text" << text << 1
                                                             << "wartet auf ENGINE-OLLAMA";
        QTest::newRow("LM Studio failed, the text model waits") << "engine-lmstudio" << offline << "text" << text << 1
                                                                << "wartet auf ENGINE-LMSTUDIO";
        QTest::newRow("ACE-Step failed, its music model waits")
            << "engine-ace-step" << offline << "acestep-v15-turbo" << QList<Occasion>{Occasion::music} << 1
            << "wartet auf ENGINE-ACE-STEP";
        // The engine is done, so the model's own failure stays and is counted once.
        QTest::newRow("Ollama installed, the model failed alone")
            << "engine-ollama" << State::done() << "text" << text << 1 << "";
        // A text model does not belong to ACE-Step, so both failures count and the model keeps its
        // own failure line.
        QTest::newRow("ACE-Step failed, a text model is not its")
            << "engine-ace-step" << offline << "text" << text << 2 << "";
    }
    void aModelWaitsForItsFailedEngine()
    {
        QFETCH(QString, engine);
        QFETCH(SetupRunner::ItemState, engineState);
        QFETCH(QString, model);
        QFETCH(QList<Occasion>, occasions);
        QFETCH(int, failures);
        QFETCH(QString, modelState);
        // The model always fails with the same reason; only the engine, its state and the model's
        // occasions change between rows.
        SetupRunner::Item modelRow = item(model, SetupRunner::ItemState::failed(QStringLiteral("Kein Netz.")));
        modelRow.occasions = occasions;
        const QList<SetupRunner::Item> items{item(engine, engineState), modelRow};
        QCOMPARE(DoneStepModel::failureCount(items), failures);
        const QList<DoneStepModel::Row> rows = DoneStepModel::rows(items, true);
        // The model row is the last one, after the engine's.
        const DoneStepModel::Row &shown = rows.last();
        QCOMPARE(shown.stateText, modelState);
        QCOMPARE(shown.failure.has_value(), modelState.isEmpty());
        // A waiting model shows a blank mark; one that failed on its own shows the failed mark.
        QCOMPARE(shown.mark, modelState.isEmpty() ? DoneStepModel::Mark::failed : DoneStepModel::Mark::space);
        // The model row never has a cancel button in these cases.
        QVERIFY(!shown.cancelHelp);
        // The engine's row keeps its own failure and its "Erneut versuchen".
        QCOMPARE(rows.first().failure.has_value(), engineState.kind == SetupRunner::ItemState::Case::failed);
    }

    void doneStepStoresRolesOnlyWhenNoneAreStored()
    {
        // The fresh environment starts with no stored roles.
        QVERIFY(!SetupManager::hasSavedRoles());
        {
            // The step is shown and exposed inside its own scope and destroyed at its end, before
            // the stored roles are checked.
            DoneStep step({}, pieces());
            step.show();
            QVERIFY(QTest::qWaitForWindowExposed(&step));
        }
        QVERIFY(SetupManager::hasSavedRoles());
        // The plan's occasions (each made with a fresh id).
        auto names = [](const QList<Role> &roles) {
            QStringList list;
            for (const Role &role : roles)
                list << role.name + u'|' + role.model + u'|' + role.engine.value_or(QString());
            return list;
        };
        // The plan yields at least one role, so the comparison below cannot pass on two empty
        // lists.
        QVERIFY(!setup().applyPlan().isEmpty());
        QCOMPARE(names(Settings::savedRoles().value_or(QList<Role>())), names(setup().applyPlan()));

        // Stored roles stay as they are.
        QList<Role> own = *Settings::savedRoles();
        // Dropping the last role makes the stored list differ from the plan, so any overwrite by
        // the second step would show.
        own.removeLast();
        QVERIFY(Settings::saveRoles(own));
        DoneStep again({}, pieces());
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // The second step leaves the shortened list exactly as stored.
        QCOMPARE(*Settings::savedRoles(), own);
    }

    void doneStepWithNothingToDoIsReady()
    {
        // Nothing chosen: the progress layout with the header only; with no
        // engine installed anywhere it is not ready, and says what is missing.
        DoneStep step({}, pieces());
        // The header is found by its object name "header".
        auto *header = step.findChild<Wizard::StepHeader *>(QStringLiteral("header"));
        QVERIFY(header);
        // With no engine installed anywhere the step is not ready; the first missing kind, text,
        // becomes the header's text.
        QCOMPARE(header->titleLabel()->text(), QStringLiteral("Noch nicht alles bereit"));
        QCOMPARE(header->textLabel()->text(), EngineKinds::noEngineYet(Occasion::text));
        // Each further kind of work without an engine in a paragraph of its own.
        QStringList notes;
        for (const QLabel *note : step.findChildren<QLabel *>(QStringLiteral("note")))
            notes << note->text();
        // Image generation gets a note even on the 8 GB machine.
        QVERIFY(notes.contains(EngineKinds::noEngineYet(Occasion::image)));
        // Every note is a no-engine note; there is no failure or ready paragraph.
        QCOMPARE(notes.filter(QStringLiteral("gibt es hier noch keine Engine")).size(), notes.size());
        // With nothing chosen there is neither a cancel-all button nor a box of rows.
        QVERIFY(!step.findChild<QPushButton *>(QStringLiteral("cancelAll")));
        QVERIFY(!step.findChild<Wizard::Box *>(QStringLiteral("rows")));
    }

    void doneStepShowsProgressRows()
    {
        // A hand-made snapshot replaces the runner's state, so the rows and header come only from
        // these three items.
        DoneStepModel::Snapshot state;
        state.started = true;
        state.busy = true;
        state.items = {item("engine-tessro-text", SetupRunner::ItemState::working("lädt", 0.5)),
                       item("text", SetupRunner::ItemState::failed("Kein Netz."), 4.5, QStringLiteral("4,5 GB")),
                       item("extra/repo", SetupRunner::ItemState::cancelled(), 1)};
        DoneStep step({}, pieces());
        step.resize(640, 520);
        // The lambda captures state by reference, so later changes show after refresh(); state is
        // declared before the step and therefore outlives it.
        step.setSource([&state] { return state; });

        auto *header = step.findChild<Wizard::StepHeader *>(QStringLiteral("header"));
        QCOMPARE(header->titleLabel()->text(), QStringLiteral("Tessro richtet sich ein"));
        QVERIFY(step.findChild<QPushButton *>(QStringLiteral("cancelAll")));
        // Rows are found by "row:" plus the item id, buttons by "cancel:" or "retry:" plus the id.
        QWidget *engine = step.findChild<QWidget *>(QStringLiteral("row:engine-tessro-text"));
        QVERIFY(engine);
        auto *cancel = engine->findChild<QToolButton *>(QStringLiteral("cancel:engine-tessro-text"));
        QVERIFY(cancel);
        // An icon-only button is named by its help text.
        QCOMPARE(cancel->accessibleName(), QStringLiteral("Abbrechen – mit den Modellen, die diese Engine braucht"));
        // The item's progress of 0.5 appears as the bar value 500.
        QCOMPARE(engine->findChild<QProgressBar *>(QStringLiteral("progress"))->value(), 500);

        QWidget *text = step.findChild<QWidget *>(QStringLiteral("row:text"));
        // The failed row has no cancel tool button, only its retry push button.
        QVERIFY(!text->findChild<QToolButton *>());
        // Text buttons and status texts are named by what they show.
        QCOMPARE(text->findChild<QPushButton *>(QStringLiteral("retry:text"))->accessibleName(),
                 QStringLiteral("Erneut versuchen"));
        QCOMPARE(step.findChild<QPushButton *>(QStringLiteral("cancelAll"))->accessibleName(),
                 QStringLiteral("Alle abbrechen"));
        QCOMPARE(engine->findChild<QLabel *>(QStringLiteral("state"))->accessibleName(), QStringLiteral("lädt"));
        // The row's title is TEXT, the upper-cased id from item().
        QCOMPARE(text->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("TEXT"));

        QWidget *extra = step.findChild<QWidget *>(QStringLiteral("row:extra/repo"));
        // A cancelled row shows "abgebrochen" and offers neither cancel nor retry.
        QCOMPARE(extra->findChild<QLabel *>(QStringLiteral("state"))->text(), QStringLiteral("abgebrochen"));
        QVERIFY(!extra->findChild<QToolButton *>());
        QVERIFY(!extra->findChild<QPushButton *>());

        Screenshots::shootBoth(&step, QStringLiteral("wizard-done-progress"));

        // "Alle abbrechen" goes only when busy turns false; then the failure shows in the header,
        // with nothing installed yet.
        state.busy = false;
        // refresh() re-reads the source; the snapshot has changed only in the busy flag.
        step.refresh();
        QVERIFY(!step.findChild<QPushButton *>(QStringLiteral("cancelAll")));
        // The header is looked up again after the refresh rather than reusing the earlier pointer.
        header = step.findChild<Wizard::StepHeader *>(QStringLiteral("header"));
        // One failure and nothing done or ready: "Nicht eingerichtet".
        QCOMPARE(header->titleLabel()->text(), QStringLiteral("Nicht eingerichtet"));
        QCOMPARE(header->textLabel()->text(),
                 QStringLiteral("Eines hat nicht geklappt – siehe unten, dort lässt es sich erneut versuchen."));
        // The failure with its reason in a paragraph of its own under it.
        const QList<QLabel *> notes = step.findChildren<QLabel *>(QStringLiteral("note"));
        QVERIFY(!notes.isEmpty());
        // The first note gives the failed item's title and its reason, with the reason's full stop
        // dropped inside the brackets.
        QCOMPARE(notes.first()->text(), QStringLiteral("TEXT ließ sich nicht laden (Kein Netz)."));
    }

    void doneStepButtonsReachTheRunner()
    {
        DoneStepModel::Snapshot state;
        state.started = true;
        state.busy = true;
        // The step shows this snapshot, but its buttons act on the real runner handed in through
        // pieces().
        state.items = {item("engine-stable-audio", SetupRunner::ItemState::pending()),
                       item("owner/none", SetupRunner::ItemState::failed("Nicht gefunden."), 1)};
        DoneStep step({}, pieces());
        step.setSource([&state] { return state; });
        // The click reaches the runner at once: the id is in its cancelled list before any event
        // loop runs.
        step.findChild<QToolButton *>(QStringLiteral("cancel:engine-stable-audio"))->click();
        QVERIFY(m_runner->cancelled().contains(QStringLiteral("engine-stable-audio")));
        step.findChild<QPushButton *>(QStringLiteral("retry:owner/none"))->click();
        step.findChild<QPushButton *>(QStringLiteral("cancelAll"))->click();
        // Each button leaves a line in setup.log in the logs folder; the whole log is read and
        // searched for all three.
        QFile log(DataFolder::logs() + QStringLiteral("/setup.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(log.readAll());
        QVERIFY2(lines.contains(QStringLiteral("Abgebrochen: [\"engine-stable-audio\"")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("Erneut versucht: owner/none")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("Alles abgebrochen: [")), qPrintable(lines));
        // After cancel-all the runner is waited on until it is no longer busy.
        QTRY_VERIFY(!m_runner->busy());
    }

    void donePreviewShowsSizesWithoutControls()
    {
        // A chosen engine that is not installed: the preview with its row, no mark, no cancel.
        m_runner->setEngineChosen(QStringLiteral("mlx-audio"), true);
        // A chosen but uninstalled engine with no run started gives the preview layout.
        DoneStep step({}, pieces());
        step.resize(640, 360);
        QCOMPARE(step.model().layout(), DoneStepModel::Layout::preview);
        QCOMPARE(step.findChild<Wizard::StepHeader *>(QStringLiteral("header"))->titleLabel()->text(),
                 QStringLiteral("Bereit zum Einrichten"));
        // The row is named after the item id, engine- plus the engine id.
        QVERIFY(step.findChild<QWidget *>(QStringLiteral("row:engine-mlx-audio")));
        // The preview has no tool buttons and no marks at all.
        QVERIFY(!step.findChild<QToolButton *>());
        QVERIFY(!step.findChild<QWidget *>(QStringLiteral("mark")));
        Screenshots::shootBoth(&step, QStringLiteral("wizard-done-preview"));
    }

    // ---- engines step ----

    void taskLines_data()
    {
        QTest::addColumn<EngineKind>("kind");
        QTest::addColumn<QString>("line");
        // The local text engine, LM Studio and the cloud kind share the same task line.
        QTest::newRow("tessroText") << EngineKind::tessroText << "Text generieren, Bild erkennen";
        QTest::newRow("lmStudio") << EngineKind::lmStudio << "Text generieren, Bild erkennen";
        QTest::newRow("cloud") << EngineKind::cloud << "Text generieren, Bild erkennen";
        QTest::newRow("flux") << EngineKind::flux << "Bild generieren";
        // The audio engine covers speech in both directions and music.
        QTest::newRow("mlxAudio") << EngineKind::mlxAudio << "Sprache generieren, Sprache erkennen, Musik generieren";
        // The kind for another computer lists every occasion in the fixed order text, image,
        // recognition, speech, music.
        QTest::newRow("another computer")
            << EngineKind::tessro
            << "Text generieren, Bild generieren, Bild erkennen, Sprache generieren, Sprache erkennen, Musik generieren";
        QTest::newRow("aceStep") << EngineKind::aceStep << "Musik generieren";
        QTest::newRow("stableAudio") << EngineKind::stableAudio << "Musik generieren";
    }
    void taskLines()
    {
        QFETCH(EngineKind, kind);
        QFETCH(QString, line);
        QCOMPARE(EnginesStepModel::taskLine(kind), line);
    }

    void recommendationPills_data()
    {
        QTest::addColumn<EngineKind>("kind");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tint");
        // Only flux depends on the image flag: recommended with images, "zu groß für diesen
        // Rechner" without, both in the brand tint.
        QTest::newRow("flux with images") << EngineKind::flux << true << "empfohlen" << int(Tint::brand);
        QTest::newRow("flux without images")
            << EngineKind::flux << false << "zu groß für diesen Rechner" << int(Tint::brand);
        QTest::newRow("text engine") << EngineKind::tessroText << false << "empfohlen" << int(Tint::brand);
        QTest::newRow("audio engine") << EngineKind::mlxAudio << false << "empfohlen" << int(Tint::brand);
        // Ollama, ACE-Step and Stable Audio are optional in the secondary tint whatever the flag.
        QTest::newRow("ollama") << EngineKind::ollama << true << "optional" << int(Tint::secondary);
        QTest::newRow("ace-step") << EngineKind::aceStep << true << "optional" << int(Tint::secondary);
        QTest::newRow("stable audio") << EngineKind::stableAudio << true << "optional" << int(Tint::secondary);
    }
    void recommendationPills()
    {
        QFETCH(EngineKind, kind);
        QFETCH(bool, image);
        QFETCH(QString, text);
        QFETCH(int, tint);
        const EnginesStepModel::Pill pill = EnginesStepModel::recommendation(kind, image);
        QCOMPARE(pill.text, text);
        QCOMPARE(int(pill.tint), tint);
    }

    void offeredEnginesAndSections()
    {
        // The model is made once and queried again after the installs below, so sections() is
        // worked out anew on each call.
        const EnginesStepModel model(pieces());
        auto ids = [](const QList<EnginesStepModel::Entry> &entries) {
            QStringList list;
            for (const auto &e : entries)
                list << e.engine.id;
            return list;
        };
        // Nothing installed: LM Studio, Ollama and oMLX are not offered.
        EnginesStepModel::Sections sections = model.sections();
        QCOMPARE(ids(sections.toInstall),
                 QStringList({"tessro-text", "flux", "mlx-audio", "ace-step", "stable-audio"}));
        QVERIFY(sections.present.isEmpty());
        // flux sits second and, on the 8 GB machine, is too big and not chosen.
        QCOMPARE(sections.toInstall[1].pill->text, QStringLiteral("zu groß für diesen Rechner"));
        QVERIFY(!sections.toInstall[1].chosen);

        // Installed engines move to "Schon installiert", LM Studio shows up there without a pill.
        installTextEngine();
        installLMStudio();
        sections = model.sections();
        QCOMPARE(ids(sections.toInstall), QStringList({"flux", "mlx-audio", "ace-step", "stable-audio"}));
        QCOMPARE(ids(sections.present), QStringList({"tessro-text", "lmstudio"}));
        // Taken by value, so later sections() calls don't change it.
        const EnginesStepModel::Entry lms = sections.present[1];
        QVERIFY(lms.checkMark);
        QVERIFY(!lms.pill);
        QCOMPARE(lms.taskLine, QStringLiteral("Text generieren, Bild erkennen"));
        QCOMPARE(lms.stateText, QStringLiteral("installiert"));

        // With images in the plan FLUX is recommended.
        setMachine(32);
        // With 32 GB, flux leads the install section (the text engine is present now) and is
        // recommended.
        QCOMPARE(model.sections().toInstall.first().pill->text, QStringLiteral("empfohlen"));
    }

    void storedEnginesReplaceBuiltIns()
    {
        // A stored engine brings its own name; one at another computer counts as not installed.
        installTextEngine();
        // The first built-in engine is the one the lists show as tessro-text; the stored copy
        // keeps its id with a new name and address.
        Engine text = Engine::builtIns().first();
        text.name = QStringLiteral("Mein Text");
        // An address at another computer: the files installTextEngine made here don't count for
        // this engine.
        text.baseURL = QStringLiteral("http://192.0.2.7:1239");
        Settings::saveEngines({text});
        const EnginesStepModel model(pieces());
        const EnginesStepModel::Entry entry = model.sections().toInstall.first();
        QCOMPARE(entry.engine.name, QStringLiteral("Mein Text"));
        // Not installed, so it has no check mark and stays in the install section with its
        // recommendation.
        QVERIFY(!entry.installed);
        QVERIFY(!entry.checkMark);
        QCOMPARE(entry.pill->text, QStringLiteral("empfohlen"));
    }

    // Where the built-in engines cannot run: what cannot run here is not
    // listed; Ollama takes the text engine's place, recommended and ticked
    // while no text engine is found, and shown as found once one answers.
    // The texts speak of what runs here.
    void enginesThatCannotRunHere()
    {
        setup().setRunsHere({});
        m_runner->setOperations(SetupRunner::Operations::defaults(&setup(), &control()));
        m_runner->prepare();
        const EnginesStepModel model(pieces());
        QStringList offered, pills, chosen;
        // pill is dereferenced for every entry, so each offered engine here is expected to carry a
        // pill.
        for (const EnginesStepModel::Entry &entry : model.sections().toInstall) {
            offered << entry.engine.id;
            pills << entry.pill->text;
            if (entry.chosen)
                chosen << entry.engine.id;
        }
        // The recommended Ollama first, LM Studio in its place beside it, then the rest.
        QCOMPARE(offered, (QStringList{"ollama", "lmstudio", "ace-step"}));
        QCOMPARE(pills, (QStringList{"empfohlen", "optional", "optional"}));
        // Only the ollama engine is preselected, since no text engine is found yet.
        QCOMPARE(chosen, QStringList{"ollama"});
        QVERIFY(model.sections().present.isEmpty());
        QCOMPARE(model.shownText(),
                 QStringLiteral("Engines sind die Programme, die die Modelle ausführen. Die angehakten installiert Tessro "
                                "am Ende mit „Einrichten und laden“. Für Text genügt Ollama oder LM Studio; was „optional“ "
                                "heißt, brauchst du nur für etwas Bestimmtes."));
        QVERIFY(model.shownFootnote().contains(QStringLiteral("„Engine hinzufügen“")));
        EnginesStep step(pieces());
        // The text engine cannot run here, so it has no checkbox at all.
        QVERIFY(!step.findChild<QCheckBox *>(QStringLiteral("check:tessro-text")));
        auto *ollama = step.findChild<QCheckBox *>(QStringLiteral("check:ollama"));
        QVERIFY(ollama && ollama->isChecked() && ollama->isEnabled());

        // The ollama engine now answers holding one model.
        control().setReachability(QStringLiteral("ollama"), true, {QStringLiteral("llama3.2:1b")});
        SetupRunner found(SetupRunner::Operations::defaults(&setup(), &control()));
        found.prepare();
        // With the engine found, prepare chooses no engine to install.
        QVERIFY(found.engineChoice().isEmpty());
        const EnginesStepModel foundModel(pieces(&found));
        QStringList present;
        for (const EnginesStepModel::Entry &entry : foundModel.sections().present)
            present << entry.engine.id + u'=' + entry.stateText;
        // The found engine appears among the present ones, stated as found and running.
        QCOMPARE(present, QStringList{"ollama=gefunden – läuft"});
    }

    void engineVersions_data()
    {
        QTest::addColumn<QString>("installed");  // empty: absent
        QTest::addColumn<QString>("latest");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        using S = EnginesStepModel::State;
        // "1.4.0" against "1.4" counts as the same version: no update offered.
        QTest::newRow("same version") << "1.4.0" << "1.4" << int(S::installedVersion) << "installiert · 1.4.0";
        // 1.10 is newer than 1.4.0, so the versions are compared as numbers rather than as text.
        QTest::newRow("newer known") << "1.4.0" << "1.10" << int(S::update) << "Update auf 1.10";
        // A latest older than the installed one offers no update either.
        QTest::newRow("older latest") << "2.0" << "1.9" << int(S::installedVersion) << "installiert · 2.0";
        QTest::newRow("no latest") << "2.0" << "" << int(S::installedVersion) << "installiert · 2.0";
        // With no installed version known the state text is plain "installiert", even with a newer
        // latest.
        QTest::newRow("no installed text") << "" << "3.0" << int(S::installed) << "installiert";
    }
    void engineVersions()
    {
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(int, state);
        QFETCH(QString, text);
        // The text engine is installed so that its entry is the first in the present section.
        installTextEngine();
        EngineUpdates::Version version;
        // An empty column leaves the field unset rather than set to an empty text.
        if (!installed.isEmpty())
            version.installed = installed;
        if (!latest.isEmpty())
            version.latest = latest;
        m_updates->setVersions(QHash<QString, EngineUpdates::Version>{{QStringLiteral("tessro-text"), version}});
        const EnginesStepModel model(pieces());
        const EnginesStepModel::Entry entry = model.sections().present.first();
        QCOMPARE(int(entry.state), state);
        QCOMPARE(entry.stateText, text);
    }

    void updateStoresTheFreshVersions()
    {
        // An engine elsewhere: the update returns at once, the check still fills the table.
        Engine text = Engine::builtIns().first();
        text.baseURL = QStringLiteral("http://192.0.2.7:1239");
        // Starting values: tessro-text at 0.1 both ways and flux with an update from 1.0 to 1.1;
        // the check must replace the first and keep the second.
        m_updates->setVersions(QHash<QString, EngineUpdates::Version>{
            {QStringLiteral("tessro-text"), {QStringLiteral("0.1"), QStringLiteral("0.1"), QString()}},
            {QStringLiteral("flux"), {QStringLiteral("1.0"), QStringLiteral("1.1"), QString()}}});
        const EnginesStepModel model(pieces());
        // Called on a copy of the text engine that points at another computer.
        model.runUpdate(text);
        // QTRY waits until the check has stored the fresh latest version.
        QTRY_COMPARE(m_updates->versions().value(QStringLiteral("tessro-text")).latest,
                     std::optional<QString>(QStringLiteral("0.7.0")));
        // For the engine at another computer the installed version is cleared.
        QCOMPARE(m_updates->versions().value(QStringLiteral("tessro-text")).installed, std::nullopt);
        // Other engines' entries keep what they held.
        QCOMPARE(m_updates->versions().value(QStringLiteral("flux")).installed,
                 std::optional<QString>(QStringLiteral("1.0")));
    }

    void enginesStepView()
    {
        installLMStudio();
        // Installed 0.3.1 and latest 0.3.2 for lmstudio, which gives the update button below.
        m_updates->setVersions({{QStringLiteral("lmstudio"), QStringLiteral("0.3.1")}},
                               {{QStringLiteral("lmstudio"), QStringLiteral("0.3.2")}});
        m_runner->setEngineChosen(QStringLiteral("tessro-text"), true);
        EnginesStep step(pieces());
        step.resize(640, 900);
        step.show();
        QVERIFY(QTest::qWaitForWindowExposed(&step));

        // The install section first in its fixed order, then the present lmstudio.
        QCOMPARE(rowKeys(&step), QStringList({"tessro-text", "flux", "mlx-audio", "ace-step", "stable-audio", "lmstudio"}));
        // A checkbox without a visible label is named after its row's title; the pill is a label of its own.
        QCheckBox *text = step.findChild<QCheckBox *>(QStringLiteral("check:tessro-text"));
        // The checkbox has no text of its own, so its accessible name is taken from the row's
        // title.
        QCOMPARE(text->accessibleName(), QStringLiteral("Tessro Text"));
        QVERIFY(text->text().isEmpty());
        QVERIFY(text->isChecked());
        auto *textRow = step.findChild<ChoiceRow *>(QStringLiteral("row:tessro-text"));
        QCOMPARE(textRow->findChild<Wizard::Pill *>()->text(), QStringLiteral("empfohlen"));
        QCOMPARE(textRow->subtitleLabel()->text(), QStringLiteral("Text generieren, Bild erkennen"));
        // The last row of each section has no divider.
        QVERIFY(textRow->hasDivider());
        QVERIFY(!step.findChild<ChoiceRow *>(QStringLiteral("row:stable-audio"))->hasDivider());
        QVERIFY(!step.findChild<ChoiceRow *>(QStringLiteral("row:lmstudio"))->hasDivider());
        // The update button is found by "update:" plus the engine id and names the latest version.
        QCOMPARE(step.findChild<QPushButton *>(QStringLiteral("update:lmstudio"))->text(),
                 QStringLiteral("Update auf 0.3.2"));

        // Ticking writes the runner's choice; the rebuilt step keeps the focus on the box.
        QCheckBox *ace = step.findChild<QCheckBox *>(QStringLiteral("check:ace-step"));
        // Focus is set before the click so the test can see whether it survives the rebuild.
        ace->setFocus();
        ace->click();
        QVERIFY(m_runner->isEngineChosen(QStringLiteral("ace-step")));
        // The click rebuilds the step: a new box replaces the old one, and QTRY waits for that.
        QTRY_VERIFY(step.findChild<QCheckBox *>(QStringLiteral("check:ace-step")) != ace);
        QCheckBox *again = step.findChild<QCheckBox *>(QStringLiteral("check:ace-step"));
        QVERIFY(again->isChecked());
        // The focus has moved to the new box.
        QCOMPARE(QApplication::focusWidget(), again);

        Screenshots::shootBoth(&step, QStringLiteral("wizard-engines"));
    }

    void engineInstallingMovesItAndDisablesItsBox()
    {
        // The text engine is installed but an activity is held under its key.
        installTextEngine();
        Gate gate;
        holdActivity(control(), QStringLiteral("tessro-text"), &gate);
        EnginesStep step(pieces());
        auto *row = step.findChild<ChoiceRow *>(QStringLiteral("row:tessro-text"));
        QVERIFY(row);
        // While its activity runs the row stays in the install section, not under "Schon
        // installiert".
        QVERIFY(step.findChild<QWidget *>(QStringLiteral("section:Zum Installieren"))->isAncestorOf(row));
        // The box cannot be changed during the install.
        QVERIFY(!row->checkBox()->isEnabled());
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("state"))->text(), QStringLiteral("wird installiert …"));
        // The pill stays away: the program is there.
        QVERIFY(!row->findChild<Wizard::Pill *>());

        emit gate.opened();
        // Once the gate opens the activity ends and leaves control's table.
        QTRY_VERIFY(!control().activity().contains(QStringLiteral("tessro-text")));
        // The step rebuilds itself: the row now has a check mark and the present section exists.
        QTRY_VERIFY(step.findChild<ChoiceRow *>(QStringLiteral("row:tessro-text"))
                    && step.findChild<ChoiceRow *>(QStringLiteral("row:tessro-text"))->hasCheckMark());
        QVERIFY(step.findChild<QWidget *>(QStringLiteral("section:Schon installiert")));
    }

    // ---- models step ----

    void fitPills_data()
    {
        QTest::addColumn<Fit>("fit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tint");
        // A fitting model gets no pill, so the test only checks that none is returned.
        QTest::newRow("fits") << Fit::fits << "" << 0;
        QTest::newRow("tight") << Fit::tight << "knapp" << int(Tint::orange);
        QTest::newRow("too big") << Fit::tooBig << "zu groß" << int(Tint::red);
        QTest::newRow("no disk") << Fit::noDisk << "zu wenig Platz" << int(Tint::red);
    }
    void fitPills()
    {
        QFETCH(Fit, fit);
        QFETCH(QString, text);
        QFETCH(int, tint);
        // 12.5 appears in the help as 12 (halves to even), beside 24 and 8 as given.
        const auto pill = ModelsStepModel::fitPill(fit, 12.5, 24, 8);
        if (text.isEmpty()) {
            QVERIFY(!pill);
            return;
        }
        QCOMPARE(pill->text, text);
        QCOMPARE(int(pill->tint), tint);
        // Every pill, whatever its fit, carries the same help sentence built from the three
        // numbers.
        QCOMPARE(pill->help,
                 QStringLiteral("Braucht beim Rechnen rund 12 GB; dieser Rechner hat 24 GB für Modelle und 8 GB frei."));
    }

    void modelTexts()
    {
        const ModelsStepModel model(pieces());
        // Nothing chosen: the total is written with one decimal and a comma.
        QCOMPARE(model.selectedText(), QStringLiteral("Ausgewählt: 0,0 GB"));
        // An empty list of occasions gives no note at all.
        QCOMPARE(ModelsStepModel::missingEngineNote({}), QString());
        QCOMPARE(ModelsStepModel::missingEngineNote({Occasion::text, Occasion::speech}),
                 QStringLiteral("Keine Engine gewählt für: Text generieren, Sprache generieren – im Schritt „Engines“ "
                                "anhaken."));
        // true gives "deine Auswahl", false "empfohlen".
        QCOMPARE(ModelsStepModel::textSubtitle(true),
                 QStringLiteral("Text generieren, Bild erkennen · Tessro Text · deine Auswahl"));
        QCOMPARE(ModelsStepModel::textSubtitle(false),
                 QStringLiteral("Text generieren, Bild erkennen · Tessro Text · empfohlen"));
        // The catalogue subtitle is the model's task followed by its license.
        const CatalogModel whisper = *CatalogModel::find(QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16"));
        QCOMPARE(ModelsStepModel::catalogueSubtitle(whisper), QStringLiteral("Sprache erkennen · ") + whisper.license);
    }

    void extraRows()
    {
        m_runner->appendExtra({QStringLiteral("owner/one"), QStringLiteral("One"), 2.25});
        m_runner->appendExtra({QStringLiteral("owner/two"), QStringLiteral("Two"), 1.0});
        // The config.json file under the models folder makes owner/two count as installed.
        touch(DataFolder::models() + QStringLiteral("/Text/owner/two/config.json"));
        Gate gate;
        // owner/one gets a held download, and report() gives it a progress of 0.25 with its text.
        holdActivity(control(), QStringLiteral("owner/one"), &gate);
        control().report(QStringLiteral("owner/one"), 0.25, QStringLiteral("wird geladen … 25 %"));
        const ModelsStepModel model(pieces());
        QList<ModelsStepModel::Row> rows = model.rows();
        // Nothing installed or chosen: no text model row, no catalogue rows.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].key, QStringLiteral("owner/one"));
        QCOMPARE(rows[0].subtitle, QStringLiteral("Text generieren · Tessro Text · zusätzlich"));
        QVERIFY(rows[0].checked);
        // While downloading, the row's box cannot be changed.
        QVERIFY(!rows[0].checkEnabled);  // downloading
        QCOMPARE(rows[0].trailing, QStringLiteral("wird geladen … 25 %"));
        QVERIFY(rows[0].progressLine);
        QCOMPARE(rows[0].progress, std::optional<double>(0.25));
        QVERIFY(rows[0].divider);
        // The installed extra shows "installiert" in place of its size and, as the last row, no
        // divider.
        QVERIFY(rows[1].installed);
        QCOMPARE(rows[1].trailing, QStringLiteral("installiert"));
        QVERIFY(!rows[1].divider);

        // The download fails: the size again, the error under it, the box free.
        emit gate.opened();
        // The download ends when the gate opens; refuse then records a failure for the key.
        QTRY_VERIFY(!control().activity().contains(QStringLiteral("owner/one")));
        control().refuse(QStringLiteral("owner/one"), QStringLiteral("Nicht gefunden."));
        rows = model.rows();
        QCOMPARE(rows[0].trailing, QStringLiteral("2,3 GB"));  // rounded as the locale does
        QCOMPARE(rows[0].error, QStringLiteral("Nicht gefunden."));
        // After the failure the box can be changed again and the progress line goes.
        QVERIFY(rows[0].checkEnabled);
        QVERIFY(!rows[0].progressLine);

        // Switching an extra off removes it; switching on does nothing.
        model.toggle(rows[0], true);
        // Switching an extra on leaves the extras list unchanged.
        QCOMPARE(m_runner->extras().size(), 2);
        model.toggle(rows[0], false);
        // Switching off removes exactly that extra; owner/two remains.
        QCOMPARE(m_runner->extras().size(), 1);
        QCOMPARE(m_runner->extras().first().repo, QStringLiteral("owner/two"));
    }

    void textModelRow()
    {
        m_runner->setEngineChosen(QStringLiteral("tessro-text"), true);
        m_runner->setModelChosen(QStringLiteral("text-model"), true);
        // The plan is read after the choices are made, so its label and size match what the row
        // shows.
        const SetupPlan plan = setup().plan();
        const ModelsStepModel model(pieces());
        ModelsStepModel::Row row = model.rows().first();
        QCOMPARE(row.key, QStringLiteral("text-model"));
        QCOMPARE(row.title, plan.textModelLabel);
        QVERIFY(row.checked && !row.installed);
        // The row's size text comes from gigabyteText with the plan's size.
        QCOMPARE(row.trailing, gigabyteText(1, plan.textModelGB));
        QVERIFY(row.divider);  // also as the box's only text row

        // A working status puts its text and progress in the row's trailing part.
        setup().setStatus(SetupManager::Item::textModel, SetupManager::Status::working(0.5, QStringLiteral("lädt")));
        row = model.rows().first();
        QCOMPARE(row.trailing, QStringLiteral("lädt"));
        QCOMPARE(row.trailingProgress, std::optional<double>(0.5));
        // The text model's progress shows in the trailing part, not as a progress line under the
        // row.
        QVERIFY(!row.progressLine);
        // A failed status gives the row its error text.
        setup().setStatus(SetupManager::Item::textModel, SetupManager::Status::failed(QStringLiteral("Kaputt.")));
        QCOMPARE(model.rows().first().error, QStringLiteral("Kaputt."));
    }

    void catalogueRows()
    {
        const QString voice = QStringLiteral("mlx-community/OmniVoice-bfloat16");
        const QString whisper = QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16");
        // The audio engine chosen: its recommended models are listed; the
        // transcription model's files are here, so it shows installed though not chosen.
        m_runner->setEngineChosen(QStringLiteral("mlx-audio"), true);
        // The voice model is chosen by hand; the transcription model below is not.
        m_runner->setModelChosen(voice, true);
        // A config.json under a snapshot folder in the model's cache makes it count as installed.
        touch(AudioInstall::modelCacheFolder(whisper) + QStringLiteral("/snapshots/a/config.json"));
        const ModelsStepModel model(pieces());
        QList<ModelsStepModel::Row> rows = model.rows();
        QStringList keys;
        for (const auto &row : rows)
            keys << row.key;
        // Only the two recommended models are listed, chosen one first.
        QCOMPARE(keys, QStringList({voice, whisper}));
        QVERIFY(rows[0].checked && !rows[0].installed);
        // The subtitle's first part, before " · ", is the model's task.
        QCOMPARE(rows[0].subtitle.section(QStringLiteral(" · "), 0, 0), QStringLiteral("Sprache generieren"));
        QVERIFY(rows[0].divider);
        QVERIFY(rows[1].installed);
        QVERIFY(!rows[1].checked);
        QCOMPARE(rows[1].trailing, QStringLiteral("installiert"));
        QVERIFY(!rows[1].divider);  // the last catalogue row without extras

        // A chosen model that is not recommended comes after the recommended ones.
        const SetupPlan plan = setup().plan();
        // The recommended extras for this plan; the loop below looks for an audio model outside
        // them.
        const QList<CatalogModel> recommended = CatalogModel::recommendedExtras(plan.image, plan.music);
        // It chooses the first audio catalogue model that is neither listed above nor recommended
        // and expects it last; if the catalogue holds none, this check is skipped.
        for (const CatalogModel &other : CatalogModel::all())
            if (other.engine == EngineKind::mlxAudio && other.id != voice && other.id != whisper
                && !recommended.contains(other)) {
                m_runner->setModelChosen(other.id, true);
                QCOMPARE(model.rows().last().key, other.id);
                break;
            }
        // Unticking keeps the row; the engine's removal drops it into the note.
        model.toggle(model.rows().first(), false);
        // The row stays but the runner no longer has the voice model chosen.
        QVERIFY(!m_runner->isModelChosen(voice));
        m_runner->setEngineChosen(QStringLiteral("mlx-audio"), false);
        // With the audio engine unchosen, its two speech occasions move into the missing-engine
        // note.
        QVERIFY(model.missingEngineNote().contains(QStringLiteral("Sprache generieren, Sprache erkennen")));
    }

    void missingEngineNoteOrder_data()
    {
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<QStringList>("engines");
        QTest::addColumn<QString>("words");  // empty: no note
        // 64 GB plans images and music, so nothing chosen lists all five in their fixed order.
        QTest::newRow("nothing chosen, images and music")
            << qint64(64) << QStringList()
            << "Text generieren, Bild generieren, Sprache generieren, Sprache erkennen, Musik generieren";
        // 8 GB plans neither, so image and music generation drop out.
        QTest::newRow("nothing chosen, small computer")
            << qint64(8) << QStringList() << "Text generieren, Sprache generieren, Sprache erkennen";
        // Text and audio chosen on 32 GB: only image generation remains.
        QTest::newRow("text and audio chosen") << qint64(32) << QStringList({"tessro-text", "mlx-audio"})
                                               << "Bild generieren";
        // With all three engines chosen there is no note.
        QTest::newRow("all chosen") << qint64(32) << QStringList({"tessro-text", "mlx-audio", "flux"}) << "";
    }
    void missingEngineNoteOrder()
    {
        QFETCH(qint64, memory);
        QFETCH(QStringList, engines);
        QFETCH(QString, words);
        // The machine is set before the engines are chosen and before the model is made.
        setMachine(memory);
        for (const QString &id : engines)
            m_runner->setEngineChosen(id, true);
        const ModelsStepModel model(pieces());
        // The expected note wraps the table's words in the fixed opening and ending.
        QCOMPARE(model.missingEngineNote(),
                 words.isEmpty() ? QString()
                                 : QStringLiteral("Keine Engine gewählt für: ") + words
                                       + QStringLiteral(" – im Schritt „Engines“ anhaken."));
    }

    void modelsStepView()
    {
        m_runner->appendExtra({QStringLiteral("owner/extra"), QStringLiteral("Extra"), 3.0});
        m_runner->setEngineChosen(QStringLiteral("tessro-text"), true);
        m_runner->setEngineChosen(QStringLiteral("mlx-audio"), true);
        m_runner->setModelChosen(QStringLiteral("text-model"), true);
        // Recommendations read from the default places; initTestCase pointed the network address
        // at the loopback.
        Recommendations recommendations(Recommendations::defaultPlaces());
        WindowPieces handed = pieces();
        // Set on this copy only, so other tests' pieces have none.
        handed.recommendations = &recommendations;
        ModelsStep step(handed);
        step.resize(640, 700);
        step.show();
        QVERIFY(QTest::qWaitForWindowExposed(&step));

        // The label shows the same text as the model's selectedText.
        QCOMPARE(step.findChild<QLabel *>(QStringLiteral("selected"))->text(), step.model().selectedText());
        QCheckBox *extra = step.findChild<QCheckBox *>(QStringLiteral("check:owner/extra"));
        QCOMPARE(extra->accessibleName(), QStringLiteral("Extra"));
        QVERIFY(extra->isChecked());
        Screenshots::shootBoth(&step, QStringLiteral("wizard-models"));

        // Turning an extra off removes its row at once.
        step.findChild<QCheckBox *>(QStringLiteral("check:owner/extra"))->click();
        // The click removes the extra from the runner at once; its row goes when the step
        // rebuilds, which QTRY waits for.
        QVERIFY(m_runner->extras().isEmpty());
        QTRY_VERIFY(!step.findChild<QCheckBox *>(QStringLiteral("check:owner/extra")));

        // "Weitere Modelle …" opens the chooser in its collecting mode.
        step.findChild<QPushButton *>(QStringLiteral("moreModels"))->click();
        // The chooser opens in its collecting mode, and closing it ends the choosing state.
        QVERIFY(step.choosing());
        QVERIFY(step.chooser()->model()->collecting());
        step.chooser()->close();
        QTRY_VERIFY(!step.choosing());
    }
};

TESSRO_TEST_MAIN(TestWizardSteps)
} // namespace tst_wizardsteps
#include "tst_wizardsteps.moc"
