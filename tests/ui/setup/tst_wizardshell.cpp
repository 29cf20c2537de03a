// The wizard's shell without and with its widgets: the steps, the Mac step's
// verdicts and name rule, the launch rule, the navigation, the line
// "Einrichten und laden" writes, the preparation each time the wizard comes
// on screen, and the views offscreen with a screenshot of every step.
#include "WaitForIdle.h"
#include "ControlPieces.h"
#include "ui/widgets/FrameRules.h"
#include "ui/widgets/Page.h"
#include "ui/setup/DoneStep.h"
#include "ui/setup/MacStep.h"
#include "ui/setup/MacStepModel.h"
#include "core/setup/RecommendationList.h"
#include "core/setup/SetupPlan.h"
#include "ui/setup/SetupStep.h"
#include "ui/setup/SetupWizard.h"
#include "ui/setup/SetupWizardModel.h"
#include "ui/setup/StepList.h"
#include "ui/setup/WelcomeView.h"
#include "ui/widgets/WizardBlocks.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/Hardware.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include "FakeSetup.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "Screenshots.h"
#include "TestEnv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <qcoro/qcorosignal.h>
#include "TestPrograms.h"

namespace tst_wizardshell {


namespace {

// Awaits a single-shot timer, so a preparation step can take real time while the event loop keeps
// running; the timer lives in the coroutine frame until it fires.
QCoro::Task<void> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &QTimer::timeout);
}

// A missing log file gives an empty list, and empty lines are dropped, so the count is the number
// of written lines.
QStringList setupLogLines()
{
    QFile file(DataFolder::path(QStringLiteral("Logs/setup.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A model on a runner of its own whose page lives in `page`.
struct Navigation {
    // Declared first because the runner below is built from its operations.
    FakeSetup fake;  // nothing installed; operations stay open until released
    SetupRunner runner{fake.operations()};
    Page page = Page::setup;
    // Every page passed to the setter is appended, so tests can check both the order and the
    // number of page switches.
    QList<Page> pages;  // every page set, in order
    // Counts calls of the close callback given to the model.
    int closed = 0;
    ControlPieces control;
    // Declared last, so the runner and control it is handed already exist when it is built.
    SetupWizardModel model;
    // The comma expression sets the runner's started state before its pointer reaches the model,
    // so the model sees that state from construction on. The page accessors then route the model's
    // page reads and writes to the page and pages fields.
    Navigation(bool onboarding, bool started = false)
        : model(onboarding, [this] { ++closed; },
                WindowPieces{.runner = (runner.setStarted(started), &runner), .control = &control.control})
    {
        model.setPageAccess([this] { return page; },
                            [this](Page p) {
                                page = p;
                                pages << p;
                            });
    }
};

// One badge text per step row, in row order.
QStringList badges(const StepList &list)
{
    QStringList texts;
    for (StepRow *row : list.rows())
        texts << row->badgeText();
    return texts;
}

} // namespace

class TestWizardShell : public QObject {
    Q_OBJECT
    std::unique_ptr<ControlPieces> m_service;  // engine control with its store, made afresh for each test
    // Points into m_service and is cleared in cleanup before m_service is destroyed.
    EngineControl *m_control = nullptr;

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    // Tears down in the reverse order of init.
    void cleanup()
    {
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    // ---- steps ----

    void stepsAndTitles()
    {
        QStringList titles;
        for (SetupStep step : SetupSteps::all())
            titles << QString::number(SetupSteps::number(step)) + u' ' + SetupSteps::title(step);
        QCOMPARE(titles, (QStringList{"1 Willkommen", "2 Dieser Rechner", "3 Engines", "4 Modelle", "5 Andere Rechner", "6 Fertig"}));
        // Raw values count from zero: 3 is the fourth step, models, while -1 and 6 are out of
        // range.
        QCOMPARE(SetupSteps::fromRawValue(3), std::optional(SetupStep::models));
        QCOMPARE(SetupSteps::fromRawValue(-1), std::nullopt);
        QCOMPARE(SetupSteps::fromRawValue(6), std::nullopt);
    }

    // ---- Mac step ----

    void memoryVerdict_data()
    {
        // Memory in GB: below 16 is tight and orange, 16 up to 31 is good, and 32 and more is very
        // good. All three ratings at or above 16 are green.
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ViewStyle::Tint>("tint");
        QTest::newRow("15") << qint64(15) << "knapp" << ViewStyle::Tint::orange;
        QTest::newRow("16") << qint64(16) << "gut" << ViewStyle::Tint::green;
        QTest::newRow("31") << qint64(31) << "gut" << ViewStyle::Tint::green;
        QTest::newRow("32") << qint64(32) << "sehr gut" << ViewStyle::Tint::green;
    }
    void memoryVerdict()
    {
        QFETCH(qint64, memory);
        QFETCH(QString, text);
        QFETCH(ViewStyle::Tint, tint);
        QCOMPARE(MacStepModel::memoryVerdict(memory), (MacStepModel::Verdict{text, tint}));
    }

    // Enough disk needs free space strictly above need plus 10 GB. For example, 30 free against 20
    // needed is tight, and 31 is enough. 34 beats 33.6 and 33 does not. With nothing read, 0 is
    // not above 10, so it is tight.
    void diskVerdict_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<double>("need");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ViewStyle::Tint>("tint");
        QTest::newRow("exactly need + 10") << qint64(30) << 20.0 << "knapp" << ViewStyle::Tint::orange;
        QTest::newRow("one more") << qint64(31) << 20.0 << "reicht" << ViewStyle::Tint::green;
        QTest::newRow("a fraction over") << qint64(34) << 23.6 << "reicht" << ViewStyle::Tint::green;
        QTest::newRow("a fraction under") << qint64(33) << 23.6 << "knapp" << ViewStyle::Tint::orange;
        QTest::newRow("no disk read") << qint64(0) << 0.0 << "knapp" << ViewStyle::Tint::orange;
    }
    void diskVerdict()
    {
        QFETCH(qint64, free);
        QFETCH(double, need);
        QFETCH(QString, text);
        QFETCH(ViewStyle::Tint, tint);
        QCOMPARE(MacStepModel::diskVerdict(free, need), (MacStepModel::Verdict{text, tint}));
    }

    void hardwareRows()
    {
        // Without recommended extras the need is the text model alone; 23.6 reads 24, 12.5 reads 12 as printf rounds.
        QCOMPARE(MacStepModel::neededGB(23.6, {}), 23.6);
        // The need is the text model plus each recommended extra: 4.5 + 2.0 + 1.5 = 8.0.
        QCOMPARE(MacStepModel::neededGB(4.5, {2.0, 1.5}), 8.0);
        // printf-style rounding turns 12.5 into 12, the even neighbour.
        QCOMPARE(MacStepModel::diskSubtitle(12.5), QStringLiteral("Für die Modelle braucht Tessro rund 12 GB"));
        // Fields as used by the rows below: 24 GB memory, the processor name, 33 GB free and 18 GB
        // usable for models.
        const Hardware hardware{24, QStringLiteral("AMD Ryzen 7 7840U"), 33, 18};
        const QList<MacStepModel::HardwareRow> rows = MacStepModel::rows(hardware, QStringLiteral("Passt gut."), 23.6);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].title, QStringLiteral("AMD Ryzen 7 7840U"));
        QCOMPARE(rows[0].subtitle, QStringLiteral("Prozessor"));
        QCOMPARE(rows[0].verdict, (MacStepModel::Verdict{"passt", ViewStyle::Tint::green}));
        QCOMPARE(rows[1].title, QStringLiteral("24 GB Arbeitsspeicher"));
        QCOMPARE(rows[1].subtitle, QStringLiteral("Bis zu 18 GB davon kann Tessro für Modelle nutzen. Passt gut."));
        QCOMPARE(rows[1].verdict.text, QStringLiteral("gut"));
        QCOMPARE(rows[2].title, QStringLiteral("33 GB frei"));
        QCOMPARE(rows[2].subtitle, QStringLiteral("Für die Modelle braucht Tessro rund 24 GB"));
        // 33 free against 23.6 needed is not above 33.6, so the disk row is tight, while its
        // subtitle rounds the need to 24.
        QCOMPARE(rows[2].verdict, (MacStepModel::Verdict{"knapp", ViewStyle::Tint::orange}));
        // An empty note leaves the blank after the first sentence.
        QCOMPARE(MacStepModel::rows(hardware, QString(), 0)[1].subtitle,
                 QStringLiteral("Bis zu 18 GB davon kann Tessro für Modelle nutzen. "));
    }

    // The memory row's note: the tier's word where pictures and music are
    // made here; the text model's own where pictures come from elsewhere; and
    // wherever music is made here, the warning when the tier makes music and
    // music and the text model together need more than the usable memory.
    void memoryNote_data()
    {
        // Whether the plan's tier includes music.
        QTest::addColumn<bool>("tierMusic");
        QTest::addColumn<double>("overUsable");  // music's peak + the text model's need − the usable memory
        QTest::addColumn<bool>("picturesHere");
        QTest::addColumn<bool>("musicHere");
        QTest::addColumn<QString>("note");
        const QString tier = QStringLiteral("Schnelles Mischmodell; Musik wird neben Text knapp.");
        const QString model = QStringLiteral("Ausgewogen, liest auch Bilder.");
        const QString tight = QStringLiteral("Text und Musik zugleich passen nicht ganz in den Speicher – während ein Stück "
                                             "entsteht, wird es knapp.");
        QTest::newRow("music made here, just over") << true << 0.1 << false << true << tight;
        QTest::newRow("music made here, just under") << true << -0.1 << false << true << model;
        QTest::newRow("pictures and music made here, just over") << true << 0.1 << true << true << tight;
        QTest::newRow("pictures and music made here, just under") << true << -0.1 << true << true << tier;
        QTest::newRow("a tier without music, over") << false << 0.1 << false << true << model;
        QTest::newRow("a tier without music, over, pictures here") << false << 0.1 << true << true << tier;
        QTest::newRow("neither made here, over") << true << 0.1 << false << false << model;
    }
    void memoryNote()
    {
        QFETCH(bool, tierMusic);
        QFETCH(double, overUsable);
        QFETCH(bool, picturesHere);
        QFETCH(bool, musicHere);
        const qint64 usable = 20;
        RecommendationList list;
        RecommendationList::TextModel gemma;
        gemma.key = QStringLiteral("google/gemma-3-12b");
        gemma.repo = QStringLiteral("google/gemma-3-12b");
        gemma.gb = 8.1;
        gemma.note = QStringLiteral("Ausgewogen, liest auch Bilder.");
        list.textModels = {gemma};
        list.tiers = {RecommendationList::Tier{0, gemma.key, 1, true, tierMusic,
                                               QStringLiteral("Schnelles Mischmodell; Musik wird neben Text knapp.")}};
        list.imagePeakGB = 1;
        // Chooses the music peak so that peak + memoryNeed(8.1, 1) − 20 equals overUsable. A row's
        // sign thus decides whether music and the text model together go over the usable 20 GB, by
        // 0.1 either way.
        list.musicPeakGB = double(usable) - Fits::memoryNeed(gemma.gb, 1) + overUsable;
        // Derives the plan from 32 GB memory, 500 GB free and 20 GB usable, with the one-entry
        // list above.
        const SetupPlan plan = SetupPlan::derive({32, QStringLiteral("Testprozessor"), 500, usable}, list, std::nullopt, {});
        QCOMPARE(plan.music, tierMusic);  // music stays planned beside the warning
        // From the rows: over the limit with music made here gives the tight warning. Otherwise
        // pictures made here give the tier's text and pictures made elsewhere give the text
        // model's note. With neither made here, the model's note stands even when over.
        QTEST(MacStepModel::memoryNote(plan, list, picturesHere, musicHere), "note");
        // A text model the list does not describe has no note of its own.
        SetupPlan own = plan;
        own.textModel = QStringLiteral("eigenes/modell");
        // Checked only for rows where pictures are made elsewhere and the plan's note is not the
        // tight-music warning.
        if (!picturesHere && own.note != SetupPlan::tightMusicNote())
            QCOMPARE(MacStepModel::memoryNote(own, list, picturesHere, musicHere), QString());
    }

    void cleanName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clean");
        QTest::newRow("blanks around") << "  Büro  " << "Büro";
        // The no-break space and em space count as blanks to trim, like tabs.
        QTest::newRow("tabs and no-break spaces") << "\t\u00a0Büro\u2003" << "Büro";
        // Line breaks and tabs inside the name become one blank, and those at the ends are
        // trimmed.
        QTest::newRow("pasted line breaks") << "\nMac\tStudio\r\n" << "Mac Studio";
        // The literal is split so the B is not read as part of the \x01 hex escape. The DEL at the
        // end is dropped, and the control character in the middle becomes a blank.
        QTest::newRow("other control characters") << QString("A\x01" "B\x7f") << "A B";
        QTest::newRow("only blanks") << "   " << "";
    }
    void cleanName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, clean);
        QCOMPARE(MacStepModel::cleanName(typed), clean);
    }

    // Each keystroke that yields a new cleaned name is stored and triggers one restart: "B", "Bü",
    // "Bür", "Büro" give four of each.
    void nameIsStoredOncePerNewName()
    {
        int restarts = 0;
        MacStepModel model([&restarts] { ++restarts; });
        QStringList stored;
        QString field;
        for (QChar c : QStringLiteral("Büro")) {
            field += c;
            QCOMPARE(model.commitName(field), MacStepModel::NameOutcome::stored);
            stored << UserDefaults::string("instance.name").value_or(QString());
        }
        QCOMPARE(stored, (QStringList{"B", "Bü", "Bür", "Büro"}));
        QCOMPARE(restarts, 4);
        // A trailing blank, the same name again, a cleared field: nothing stored, nothing restarted.
        QCOMPARE(model.commitName(QStringLiteral("Büro ")), MacStepModel::NameOutcome::unchanged);
        QCOMPARE(model.commitName(QStringLiteral("Büro")), MacStepModel::NameOutcome::unchanged);
        // An empty field reports empty and keeps the last stored name.
        QCOMPARE(model.commitName(QString()), MacStepModel::NameOutcome::empty);
        QCOMPARE(restarts, 4);
        QCOMPARE(Settings::instanceName(), QStringLiteral("Büro"));
    }

    void computerNameInEffectIsNotStored()
    {
        int restarts = 0;
        MacStepModel model([&restarts] { ++restarts; });
        // Committing the name already in effect neither writes the key nor restarts.
        QCOMPARE(model.commitName(Settings::instanceName()), MacStepModel::NameOutcome::unchanged);
        QVERIFY(!UserDefaults::contains("instance.name"));
        QCOMPARE(restarts, 0);
    }

    void nameOver63BytesIsRefused()
    {
        int restarts = 0;
        MacStepModel model([&restarts] { ++restarts; });
        QSignalSpy errors(&model, &MacStepModel::errorChanged);
        // Limits count UTF-8 bytes: ä takes two, so 31 × 2 + 1 = 63 fits. 32 ä take 64 bytes and
        // are refused although they are only 32 characters.
        const QString fits = QString(31, u'ä') + u'a';   // 63 bytes
        const QString over = QString(32, u'ä');          // 64 bytes, 32 characters
        QCOMPARE(model.commitName(QString(64, u'x')), MacStepModel::NameOutcome::tooLong);
        QCOMPARE(model.error(), QStringLiteral("Der Name ist zu lang – höchstens 63 Byte (Umlaute zählen doppelt)."));
        // Blanks around the name are trimmed before the bytes are counted, so this is still 64
        // bytes.
        QCOMPARE(model.commitName(QStringLiteral("  ") + over + QStringLiteral("  ")), MacStepModel::NameOutcome::tooLong);
        QVERIFY(!UserDefaults::contains("instance.name"));
        QCOMPARE(restarts, 0);
        // The second refusal leaves the same message, so errorChanged fires only once.
        QCOMPARE(errors.count(), 1);
        // The next valid name takes the line away.
        QCOMPARE(model.commitName(QStringLiteral("  ") + fits), MacStepModel::NameOutcome::stored);
        QCOMPARE(model.error(), QString());
        QCOMPARE(UserDefaults::string("instance.name"), std::optional(fits));
        QCOMPARE(restarts, 1);
    }

    void macStepRestartsTheStoresServer()
    {
        // A free port lets the store's server start; each name change shows up as a
        // serverStateChanged signal.
        UserDefaults::set("server.port", qint64(freePort()));
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        const std::unique_ptr<ServiceHost> host = quietHost(&store);
        QVERIFY(host->serverState().kind == ServiceHost::ServerState::Case::running);
        QSignalSpy restarts(host.get(), &ServiceHost::serverStateChanged);
        SetupManager setup{m_control};
        // The step starts with the name already in effect, so building it restarts nothing.
        MacStep step(WindowPieces{.host = host.get(), .setup = &setup}, Settings::instanceName());
        QCOMPARE(restarts.count(), 0);  // the name put in place is no change
        QLineEdit *field = step.nameField();
        QCOMPARE(field->accessibleName(), QStringLiteral("Name"));
        // Clearing gives an empty name, which is not stored and restarts nothing.
        field->clear();
        // Typing " Büro " one character at a time: the first blank cleans to empty, then B, Bü,
        // Bür and Büro are stored, and the last blank changes nothing. That makes four restarts.
        for (QChar c : QStringLiteral(" Büro "))
            field->insert(QString(c));  // typed one by one
        QCOMPARE(restarts.count(), 4);
        QCOMPARE(field->text(), QStringLiteral(" Büro "));  // the field keeps what was typed
        QVERIFY(host->serverState().kind == ServiceHost::ServerState::Case::running);
        QVERIFY(step.errorLabel()->isHidden());
        // 64 bytes are refused: the error label shows, and there is no restart.
        field->setText(QString(64, u'x'));
        QVERIFY(!step.errorLabel()->isHidden());
        QCOMPARE(step.errorLabel()->text(), MacStepModel::tooLongMessage());
        QCOMPARE(restarts.count(), 4);
        // Backspace leaves 63 bytes, which are stored, restarting once more and hiding the error.
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(step.errorLabel()->isHidden());
        QCOMPARE(restarts.count(), 5);
        // The rows: title, subtitle and pill as separate labels.
        QCOMPARE(step.rows().size(), 3);
        QCOMPARE(step.rows()[0]->subtitleLabel()->text(), QStringLiteral("Prozessor"));
        QCOMPARE(static_cast<QLabel *>(step.rows()[0]->trailing())->text(), QStringLiteral("passt"));
        // Only the last of the three rows is marked last.
        QVERIFY(!step.rows()[0]->last() && step.rows()[2]->last());
    }

    // ---- launch rule ----

    void launchRule_data()
    {
        QTest::addColumn<bool>("roles");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("needs");
        QTest::addColumn<int>("face");
        using F = FrameRules::StartFace;
        // With nothing saved and onboarding not done, the wizard comes up whether or not the
        // runner has started. A started runner with onboarding done keeps the current face, as
        // does a finished setup with nothing missing.
        QTest::newRow("nothing saved") << false << false << false << false << int(F::wizard);
        QTest::newRow("nothing saved, runner started") << false << false << true << true << int(F::wizard);
        QTest::newRow("done, no roles") << false << true << false << false << int(F::setupPage);
        QTest::newRow("done, no roles, runner started") << false << true << true << false << int(F::keep);
        // Saved roles with something missing and nothing started open the setup page.
        QTest::newRow("roles, item missing") << true << false << false << true << int(F::setupPage);
        QTest::newRow("roles, item missing, runner started") << true << true << true << true << int(F::keep);
        QTest::newRow("roles, nothing missing") << true << true << false << false << int(F::keep);
    }
    void launchRule()
    {
        QFETCH(bool, roles);
        QFETCH(bool, done);
        QFETCH(bool, started);
        QFETCH(bool, needs);
        QFETCH(int, face);
        FrameRules::StartInputs in;
        in.hasSavedRoles = roles;
        in.onboardingDone = done;
        in.runnerStarted = started;
        in.needsSetup = needs;
        QCOMPARE(int(FrameRules::startDecision(in)), face);
    }

    // ---- navigation ----

    void initialStep_data()
    {
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<bool>("started");
        QTest::addColumn<SetupStep>("step");
        QTest::newRow("first launch") << true << false << SetupStep::welcome;
        // Onboarding opens at welcome and the setup page at the Mac step. Once the runner has
        // started, both open at done and locked.
        QTest::newRow("setup page") << false << false << SetupStep::mac;
        QTest::newRow("started, first launch") << true << true << SetupStep::done;
        QTest::newRow("started, setup page") << false << true << SetupStep::done;
    }
    void initialStep()
    {
        QFETCH(bool, onboarding);
        QFETCH(bool, started);
        QFETCH(SetupStep, step);
        Navigation n(onboarding, started);
        QCOMPARE(n.model.step(), step);
        QCOMPARE(n.model.locked(), started);
    }

    void footer_data()
    {
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<bool>("started");
        QTest::addColumn<SetupStep>("step");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("work");
        // Skip shows only in onboarding before the done step, and back never shows on the Mac
        // step.
        QTest::newRow("onboarding mac") << true << false << SetupStep::mac << true << false << "Weiter" << true;
        QTest::newRow("onboarding engines") << true << false << SetupStep::engines << true << true << "Weiter" << true;
        QTest::newRow("onboarding peers") << true << false << SetupStep::peers << true << true << "Weiter" << false;
        QTest::newRow("onboarding done, nothing to do") << true << false << SetupStep::done << false << true << "Fertig" << false;
        QTest::newRow("onboarding done, work") << true << false << SetupStep::done << false << true << "Einrichten und laden" << true;
        QTest::newRow("page mac") << false << false << SetupStep::mac << false << false << "Weiter" << false;
        QTest::newRow("page models") << false << false << SetupStep::models << false << true << "Weiter" << false;
        QTest::newRow("page done, work") << false << false << SetupStep::done << false << true << "Einrichten und laden" << true;
        // Once started, the done step says Fertig and hides back, even though work remains.
        QTest::newRow("page done, started") << false << true << SetupStep::done << false << false << "Fertig" << true;
        QTest::newRow("onboarding done, started") << true << true << SetupStep::done << false << false << "Fertig" << false;
    }
    void footer()
    {
        QFETCH(bool, onboarding);
        QFETCH(bool, started);
        QFETCH(SetupStep, step);
        QFETCH(bool, skip);
        QFETCH(bool, back);
        QFETCH(QString, primary);
        QFETCH(bool, work);
        Navigation n(onboarding, started);
        // An extra model whose files are absent gives the runner work to do; the comparison below
        // checks that.
        if (work)  // an extra model whose files are not here
            n.runner.appendExtra({QStringLiteral("owner/Extra-4bit"), QStringLiteral("Extra"), 2.5});
        QCOMPARE(n.runner.hasWork(), work);
        n.model.setStep(step);
        QCOMPARE(n.model.showsSkip(), skip);
        QCOMPARE(n.model.showsBack(), back);
        QCOMPARE(n.model.primaryLabel(), primary);
    }

    void moving()
    {
        Navigation n(false);
        // From mac, move(-1) reaches welcome even though the footer offers no back there.
        n.model.move(-1);  // from mac the footer never goes back; the model stops at welcome's edge only
        QCOMPARE(n.model.step(), SetupStep::welcome);
        n.model.setStep(SetupStep::peers);
        // On peers the primary action steps forward to done.
        n.model.primaryAction();
        QCOMPARE(n.model.step(), SetupStep::done);
        n.model.move(+1);
        QCOMPARE(n.model.step(), SetupStep::done);  // no seventh step
        n.model.move(-1);
        QCOMPARE(n.model.step(), SetupStep::peers);
        // The step list jumps freely, but never to the welcome.
        n.model.setStep(SetupStep::mac);
        n.model.choose(SetupStep::done);
        QCOMPARE(n.model.step(), SetupStep::done);
        n.model.choose(SetupStep::welcome);
        QCOMPARE(n.model.step(), SetupStep::done);
        // Once the install has started the list is locked.
        n.runner.setStarted(true);
        n.model.choose(SetupStep::engines);
        QCOMPARE(n.model.step(), SetupStep::done);
    }

    void finishing_data()
    {
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<Page>("before");
        QTest::addColumn<QList<Page>>("pages");
        QTest::addColumn<SetupStep>("after");
        // Finishing stores onboarding as done and calls close once. A wizard over the setup page
        // switches to the text page; a wizard over another page leaves the page alone.
        QTest::newRow("setup page") << false << Page::setup << QList<Page>{Page::text} << SetupStep::mac;
        QTest::newRow("first launch") << true << Page::setup << QList<Page>{Page::text} << SetupStep::done;
        QTest::newRow("another page stays") << true << Page::image << QList<Page>{} << SetupStep::done;
    }
    void finishing()
    {
        QFETCH(bool, onboarding);
        QFETCH(Page, before);
        QFETCH(QList<Page>, pages);
        QFETCH(SetupStep, after);
        Navigation n(onboarding);
        n.page = before;
        n.model.setStep(SetupStep::done);
        QCOMPARE(n.model.primaryLabel(), QStringLiteral("Fertig"));
        n.model.primaryAction();
        QCOMPARE(UserDefaults::boolValue("onboarding.done"), std::optional(true));
        QCOMPARE(n.pages, pages);
        QCOMPARE(n.closed, 1);
        // Afterwards the setup page's wizard is back at mac, while the first-launch wizard stays
        // at done.
        QCOMPARE(n.model.step(), after);
    }

    void openFinishesThenShowsThePage()
    {
        Navigation n(true);
        int closedBeforeEngines = -1;
        // The new setter no longer updates n.page, so reads still return setup while the calls are
        // only recorded.
        n.model.setPageAccess([&n] { return n.page; },
                              [&n, &closedBeforeEngines](Page p) {
                                  n.pages << p;
                                  if (p == Page::engines)
                                      closedBeforeEngines = n.closed;
                              });
        // Opening a page finishes the wizard first, then sets the page: text comes from finishing,
        // and engines only after close has run.
        n.model.open(Page::engines);
        QCOMPARE(n.pages, (QList<Page>{Page::text, Page::engines}));
        QCOMPARE(closedBeforeEngines, 1);
        QCOMPARE(UserDefaults::boolValue("onboarding.done"), std::optional(true));
    }

    void windowPageDefaultsToSetup()
    {
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        // The empty callback means nothing is called on close.
        SetupWizardModel model(true, {}, WindowPieces{.runner = &runner, .control = m_control});
        // With no page stored, the model reports setup; finishing stores "text" as the page.
        QCOMPARE(model.page(), Page::setup);  // nothing stored yet
        model.finish();
        QCOMPARE(UserDefaults::string("ui.page"), std::optional(QStringLiteral("text")));
    }

    // ---- the log line ----

    void summaryLine_data()
    {
        QTest::addColumn<QStringList>("engines");
        // An empty text stands for no text model, which the line shows as a dash.
        QTest::addColumn<QString>("text");  // empty: none
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QStringList>("extras");
        QTest::addColumn<QString>("line");
        QTest::newRow("two engines, one extra")
            << QStringList{"A", "B"} << QString() << QStringList() << QStringList{"R"}
            << R"(Einrichten und laden: Engines ["A", "B"], Textmodell –, Modelle [], weitere ["R"])";
        QTest::newRow("text model and catalogue models")
            << QStringList() << "mlx-community/Qwen3-8B-4bit" << QStringList{"flux.2-klein-4b", "m/x"} << QStringList()
            << R"(Einrichten und laden: Engines [], Textmodell mlx-community/Qwen3-8B-4bit, Modelle ["flux.2-klein-4b", "m/x"], weitere [])";
        // Each control character becomes its own blank, so "\r\t" leaves two blanks here.
        // cleanName instead folds such runs into one.
        QTest::newRow("control characters as blanks")
            << QStringList{"Ein\nzwei"} << QString() << QStringList() << QStringList{"o/r\r\tx"}
            << R"(Einrichten und laden: Engines ["Ein zwei"], Textmodell –, Modelle [], weitere ["o/r  x"])";
    }
    void summaryLine()
    {
        QFETCH(QStringList, engines);
        QFETCH(QString, text);
        QFETCH(QStringList, models);
        QFETCH(QStringList, extras);
        QFETCH(QString, line);
        // Maps the empty column value to no repo, which summaryLine prints as a dash.
        const std::optional<QString> repo = text.isEmpty() ? std::nullopt : std::optional(text);
        QCOMPARE(SetupWizardModel::summaryLine(engines, repo, models, extras), line);
    }

    void startSetupLogsAndStarts()
    {
        Navigation n(false);
        n.runner.setEngineChosen(QStringLiteral("mlx-audio"), true);
        n.runner.setEngineChosen(QStringLiteral("tessro-text"), true);
        n.runner.setModelChosen(QStringLiteral("text-model"), true);
        // The line break in the extra's repo must come out as a blank in the log.
        n.runner.appendExtra({QStringLiteral("owner/Extra\n4bit"), QStringLiteral("Extra"), 2.5});
        n.model.setStep(SetupStep::done);
        QCOMPARE(n.model.primaryLabel(), QStringLiteral("Einrichten und laden"));
        n.model.primaryAction();
        const QStringList lines = setupLogLines();
        QCOMPARE(lines.size(), 1);
        // The leading blank and endsWith allow for whatever the log writes before the summary on
        // its line. Engines appear by their display names.
        const QString expected = QStringLiteral(R"( Einrichten und laden: Engines ["Tessro Text", "mlx-audio"], Textmodell )")
            + n.fake.plan.textRepo + QStringLiteral(R"(, Modelle [], weitere ["owner/Extra 4bit"])");
        QVERIFY2(lines.last().endsWith(expected), qPrintable(lines.last()));
        QVERIFY(n.runner.started());
        QVERIFY(n.runner.startedText());
        QCOMPARE(n.runner.startedEngines().size(), 2);
        // The engine jobs run at once; the text model and the extra wait for the text engine.
        QTRY_COMPARE(n.fake.calls.size(), 2);
        QStringList calls = n.fake.calls;  // engine jobs start in no set order
        calls.sort();
        QCOMPARE(calls, (QStringList{"install mlx-audio", "install tessro-text"}));
        QCOMPARE(n.runner.queuedIds().size(), 2);
        // From now on: done, locked, no back, "Fertig".
        QCOMPARE(n.model.step(), SetupStep::done);
        QVERIFY(n.model.locked());
        QVERIFY(!n.model.showsBack());
        QCOMPARE(n.model.primaryLabel(), QStringLiteral("Fertig"));
        // Once started, the primary action only finishes: the log keeps one line and close runs
        // once.
        n.model.primaryAction();  // finishes; no second start
        QCOMPARE(setupLogLines().size(), 1);
        QCOMPARE(n.closed, 1);
        // The fake keeps operations open until released, so the jobs still running are cancelled
        // before the fixture goes.
        n.runner.cancelAll();
    }

    // ---- preparation ----

    void preparationRunsInOrder_data()
    {
        QTest::addColumn<bool>("versionsEmpty");
        QTest::addColumn<QStringList>("calls");
        // Order of the preparation: list, engines, setup, then versions only while none are known,
        // and prepare last.
        QTest::newRow("no versions yet") << true << QStringList{"list", "engines", "setup", "versions", "prepare"};
        QTest::newRow("versions known") << false << QStringList{"list", "engines", "setup", "prepare"};
    }
    void preparationRunsInOrder()
    {
        QFETCH(bool, versionsEmpty);
        QFETCH(QStringList, calls);
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        SetupWizardModel model(false, {}, WindowPieces{.runner = &runner, .control = m_control});
        QStringList seen;
        // No delay, so each step finishes at once.
        model.setPreparation(recording(seen, versionsEmpty, 0));
        // waitFor runs the event loop until the coroutine returned by appeared completes.
        QCoro::waitFor(model.appeared());
        QCOMPARE(seen, calls);
        seen.clear();
        QCoro::waitFor(model.appeared());  // every time it comes on screen
        QCOMPARE(seen, calls);
    }

    void preparationStopsWhenTheWizardGoes()
    {
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        QStringList seen;
        {
            SetupWizardModel model(false, {}, WindowPieces{.runner = &runner, .control = m_control});
            // Each step takes 50 ms, long enough for the wizard to go while the first one is under
            // way.
            model.setPreparation(recording(seen, true, 50));
            auto task = model.appeared();
            QTRY_COMPARE(seen, QStringList{"list"});
            // Disappearing lets the running list step finish, and the task then ends without
            // starting engines.
            model.disappeared();
            QCoro::waitFor(std::move(task));
            QCOMPARE(seen, QStringList{"list"});  // the step under way ends, no other starts
        }
        seen.clear();
        auto *model = new SetupWizardModel(false, {}, WindowPieces{.runner = &runner, .control = m_control});
        model->setPreparation(recording(seen, true, 50));
        auto task = model->appeared();
        // Deleting the model mid-step ends the preparation the same way, and its task can still be
        // awaited.
        delete model;
        QCoro::waitFor(std::move(task));
        QCOMPARE(seen, QStringList{"list"});
    }

    // A person who clicks on before the engine checks end lands where a slow one does.
    void stepsPastEnginesWaitForTheChecks()
    {
        Navigation n(true);
        bool open = false;
        QStringList seen;
        // The engines check never ends until open is set, so the wizard stays searching.
        n.model.setPreparation(gated(seen, open));
        n.model.setStep(SetupStep::engines);
        auto task = n.model.appeared();
        QVERIFY(n.model.searching());
        QVERIFY(!n.model.primaryEnabled());
        // While searching, neither the primary action nor a jump to done leaves the engines step.
        n.model.primaryAction();
        n.model.choose(SetupStep::done);
        QCOMPARE(n.model.step(), SetupStep::engines);
        n.model.choose(SetupStep::mac);  // back is always open
        QCOMPARE(n.model.step(), SetupStep::mac);
        // On mac the primary action is enabled and leads back to engines, since only steps past
        // engines wait for the check.
        QVERIFY(n.model.primaryEnabled());
        n.model.primaryAction();
        QCOMPARE(n.model.step(), SetupStep::engines);
        // Made before open is set, to catch the change the end of the search emits.
        QSignalSpy changes(&n.model, &SetupWizardModel::changed);
        open = true;
        QCoro::waitFor(std::move(task));
        QCOMPARE(seen.last(), QStringLiteral("prepare"));
        QVERIFY(!changes.isEmpty());
        QVERIFY(!n.model.searching());
        QVERIFY(n.model.primaryEnabled());
        n.model.primaryAction();
        QCOMPARE(n.model.step(), SetupStep::models);
        n.model.choose(SetupStep::done);
        QCOMPARE(n.model.step(), SetupStep::done);
    }

    // A check that never ends holds the steps back for the limit only.
    void searchEndsAtItsLimit()
    {
        Navigation n(true);
        bool open = false;
        QStringList seen;
        n.model.setPreparation(gated(seen, open));
        // After 30 ms the steps open even though the engines check has not ended and prepare has
        // not run.
        n.model.setSearchLimit(std::chrono::milliseconds(30));
        n.model.setStep(SetupStep::engines);
        auto task = n.model.appeared();
        QVERIFY(!n.model.primaryEnabled());
        QTRY_VERIFY(n.model.primaryEnabled());
        QVERIFY(!seen.contains(QStringLiteral("prepare")));
        n.model.primaryAction();
        QCOMPARE(n.model.step(), SetupStep::models);
        // Lets the check end so the task completes before the fixture is destroyed.
        open = true;
        QCoro::waitFor(std::move(task));
    }

    void wizardShowsTheSearchOnTheEnginesStep()
    {
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        EngineUpdates updates(&setup, m_control);
        SetupWizard wizard(true, {}, WindowPieces{.setup = &setup, .runner = &runner, .control = m_control, .updates = &updates});
        bool open = false;
        QStringList seen;
        wizard.model()->setPreparation(gated(seen, open));
        wizard.model()->setPageAccess([] { return Page::setup; }, [](Page) {});
        wizard.model()->setStep(SetupStep::engines);
        wizard.resize(1000, 700);
        wizard.show();
        QVERIFY(!wizard.primaryButton()->isEnabled());
        QVERIFY(wizard.searchingLabel()->isVisible());
        QCOMPARE(wizard.searchingLabel()->text(), QStringLiteral("Suche nach Engines …"));
        // Return while the primary button is disabled, and a click on the done row, both leave the
        // wizard on engines.
        QTest::keyClick(&wizard, Qt::Key_Return);
        wizard.stepList()->row(SetupStep::done)->click();
        QCOMPARE(wizard.model()->step(), SetupStep::engines);
        open = true;
        QTRY_VERIFY(wizard.primaryButton()->isEnabled());
        QVERIFY(!wizard.searchingLabel()->isVisible());
        QTest::keyClick(&wizard, Qt::Key_Return);
        QCOMPARE(wizard.model()->step(), SetupStep::models);
    }

    // ---- views ----

    void welcomeView()
    {
        int started = 0, skipped = 0;
        WelcomeView view(m_control, [&started] { ++started; }, [&skipped] { ++skipped; });
        view.resize(900, 640);
        view.show();
        QCOMPARE(view.restoreButton()->accessibleName(), QStringLiteral("Sicherung laden …"));
        QCOMPARE(view.restoreButton()->toolTip(),
                 QStringLiteral("Einstellungen aus einer früheren Sicherung übernehmen."));
        QCOMPARE(view.skipButton()->accessibleName(), QStringLiteral("Selbst einrichten"));
        QCOMPARE(view.startButton()->accessibleName(), QStringLiteral("Einrichtung starten"));
        // On this system it promises what this system gets: local text and music, images and speech from elsewhere.
        QCOMPARE(view.findChild<QLabel *>("introduction")->text(),
                 QStringLiteral("Nutze KI direkt auf diesem Rechner. Texte und Musik entstehen mit lokalen Modellen, die "
                                "Tessro für dich einrichtet; Bilder und Sprache holt Tessro von einem Dienst im Netz oder "
                                "einem anderen Rechner mit Tessro. Du kannst alles sofort nutzen oder mit deinen eigenen "
                                "Programmen verbinden. Was lokal läuft, bleibt bei dir."));
        // Return acts as the start button.
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(started, 1);
        view.skipButton()->click();
        QCOMPARE(skipped, 1);
    }

    void stepListRows()
    {
        StepList list(m_control, true);
        QSignalSpy chosen(&list, &StepList::chosen);
        // Rows before the current step show no number; the current one and those ahead show
        // theirs: "", "", "", "4", "5", "6".
        list.setState(SetupStep::models, false);
        QVERIFY(list.brand());
        QCOMPARE(badges(list), (QStringList{"", "", "", "4", "5", "6"}));
        QCOMPARE(list.row(SetupStep::models)->phase(), StepRow::Phase::current);
        QCOMPARE(list.row(SetupStep::peers)->phase(), StepRow::Phase::ahead);
        QCOMPARE(list.row(SetupStep::peers)->accessibleName(), QStringLiteral("Andere Rechner"));
        // The welcome row sends nothing, so only the click on done is counted.
        list.row(SetupStep::welcome)->click();
        list.row(SetupStep::done)->click();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().value<SetupStep>(), SetupStep::done);
        // Locked: no row takes a click, the three buttons stay.
        list.setState(SetupStep::done, true);
        list.row(SetupStep::mac)->click();
        QCOMPARE(chosen.count(), 1);
        QVERIFY(!list.row(SetupStep::mac)->isEnabled());
        for (QPushButton *b : {list.saveButton(), list.loadButton(), list.resetButton()})
            QVERIFY(b->isEnabled());
        QCOMPARE(list.saveButton()->accessibleName(), QStringLiteral("Einstellungen sichern …"));
        QCOMPARE(list.resetButton()->toolTip(), StepList::resetHelp());
        // The second constructor argument decides whether the list shows the brand.
        QVERIFY(!StepList(m_control, false).brand());
    }

    void wizardWalksThroughItsSteps()
    {
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        EngineUpdates updates(&setup, m_control);
        int closed = 0;
        SetupWizard wizard(true, [&closed] { ++closed; },
                           WindowPieces{.setup = &setup, .runner = &runner, .control = m_control, .updates = &updates});
        // No preparation runs on show, so the steps are driven without any checks.
        wizard.setPrepareOnShow(false);
        // Page reads and writes are stubbed, so finishing switches no real page.
        wizard.model()->setPageAccess([] { return Page::setup; }, [](Page) {});
        wizard.resize(1000, 700);
        wizard.show();
        // Onboarding starts on the welcome view, with the step list hidden until setup starts.
        QVERIFY(wizard.welcomeView()->isVisible());
        QVERIFY(!wizard.stepList()->isVisible());
        wizard.welcomeView()->startButton()->click();
        QCOMPARE(wizard.model()->step(), SetupStep::mac);
        QVERIFY(wizard.stepList()->isVisible() && wizard.stepList()->brand());
        QVERIFY(qobject_cast<MacStep *>(wizard.stepView()));
        QVERIFY(wizard.skipButton()->isVisible());
        QCOMPARE(wizard.skipButton()->accessibleName(), QStringLiteral("Abbrechen – selbst einrichten"));
        QVERIFY(wizard.skipButton()->isFlat());
        QVERIFY(!wizard.backButton()->isVisible());
        // Return goes from mac to engines, and back appears there.
        QTest::keyClick(&wizard, Qt::Key_Return);
        QCOMPARE(wizard.model()->step(), SetupStep::engines);
        QVERIFY(wizard.backButton()->isVisible());
        wizard.stepList()->row(SetupStep::done)->click();
        QCOMPARE(wizard.model()->step(), SetupStep::done);
        // Skip is hidden on the done step; going back to peers brings it back, and it closes the
        // wizard.
        QVERIFY(!wizard.skipButton()->isVisible());
        QCOMPARE(wizard.primaryButton()->accessibleName(), QStringLiteral("Fertig"));
        wizard.backButton()->click();
        QCOMPARE(wizard.model()->step(), SetupStep::peers);
        wizard.skipButton()->click();
        QCOMPARE(closed, 1);
    }

    // A step change hands the keyboard to the new step's first control, its
    // ring shown; Tab walks one ring of shown controls back to it, and
    // Shift+Tab walks the same ring the other way.
    void theKeyboardWalksOneRingThroughTheStep()
    {
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        EngineUpdates updates(&setup, m_control);
        SetupWizard wizard(true, {}, WindowPieces{.setup = &setup, .runner = &runner, .control = m_control, .updates = &updates});
        wizard.setPrepareOnShow(false);
        wizard.model()->setPageAccess([] { return Page::setup; }, [](Page) {});
        wizard.resize(1000, 700);
        wizard.show();
        // The window must be active for keyboard focus to move at all.
        QApplication::setActiveWindow(&wizard);
        QVERIFY(QTest::qWaitForWindowActive(&wizard));
        wizard.welcomeView()->startButton()->click();
        QTRY_VERIFY(wizard.stepView()->isAncestorOf(QApplication::focusWidget()));
        // This attribute makes the focus ring show, as after keyboard navigation.
        QVERIFY(wizard.testAttribute(Qt::WA_KeyboardFocusChange));
        // Return in the name field goes on; the engines step has the keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(wizard.model()->step(), SetupStep::engines);
        QTRY_VERIFY(wizard.stepView()->isAncestorOf(QApplication::focusWidget()));
        QWidget *start = QApplication::focusWidget();
        // Presses key up to 50 times and stops when focus is back at start or lost. If focus lands
        // on a hidden widget or one outside the wizard, only that widget is returned, so the
        // comparisons below fail and show it.
        const auto walk = [&wizard, start](Qt::Key key) {
            QList<QWidget *> stops;
            for (int i = 0; i < 50; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                QWidget *now = QApplication::focusWidget();
                if (!now || now == start)
                    break;
                if (!now->isVisible() || !wizard.isAncestorOf(now))
                    return QList<QWidget *>{now};
                stops << now;
            }
            return stops;
        };
        const QList<QWidget *> forward = walk(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), start);
        QVERIFY(forward.contains(wizard.skipButton()) && forward.contains(wizard.primaryButton()));
        QList<QWidget *> backward = walk(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), start);
        // Reversed, the Shift+Tab walk must visit the same widgets as the Tab walk.
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, forward);
    }

    // The step area scrolls only what does not fit at its width: a done step
    // of several paragraphs and two rows shows no scroll bar on a small
    // window; one with many rows does.
    void theStepAreaScrollsOnlyWhatDoesNotFit()
    {
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        EngineUpdates updates(&setup, m_control);
        SetupWizard wizard(false, {}, WindowPieces{.setup = &setup, .runner = &runner, .control = m_control, .updates = &updates});
        wizard.setPrepareOnShow(false);
        // The window size leaves the step area that of a small window.
        wizard.resize(1024, 680);  // in a main window of 1024 × 700
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        wizard.stepList()->row(SetupStep::done)->click();
        auto *done = qobject_cast<DoneStep *>(wizard.stepView());
        QVERIFY(done);
        const auto row = [](const QString &id, const QString &title) {
            SetupRunner::Item item;
            item.id = id;
            item.title = title;
            // Long detail and failure texts give each row several lines of text.
            item.detail = QStringLiteral("Engine – ein Programm, das Modelle ausführt");
            item.state = SetupRunner::ItemState::failed(
                QStringLiteral("Der Download von http://127.0.0.1:40000/ollama.tgz scheiterte: HTTP 404."));
            return item;
        };
        DoneStepModel::Snapshot state;
        state.started = true;
        state.items = {row(QStringLiteral("engine-ollama"), QStringLiteral("Ollama")), row(QStringLiteral("text"), QStringLiteral("gemma3:12b"))};
        // Six occasions without an engine give six notes, as checked below.
        state.withoutEngine = {Occasion::text, Occasion::vision, Occasion::image, Occasion::speech, Occasion::transcription,
                               Occasion::music};
        // The source lambda reads state by reference, so later changes to the list are visible
        // when it is read again.
        done->setSource([&state] { return state; });
        auto *area = wizard.findChild<QScrollArea *>(QStringLiteral("stepArea"));
        QVERIFY(area);
        QVERIFY(waitForIdle());  // laid out
        QCOMPARE(done->findChildren<QLabel *>(QStringLiteral("note")).size(), 6);
        // A maximum of zero means everything fits, with no scroll bar.
        QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        for (int i = 0; i < 12; ++i)
            state.items << row(QStringLiteral("model-%1").arg(i), QStringLiteral("Modell %1").arg(i));
        // Set again so the step reads the list, which now holds fourteen rows.
        done->setSource([&state] { return state; });
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    }

    void setupPageWizardOpensAtTheMacStep()
    {
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        EngineUpdates updates(&setup, m_control);
        SetupWizard wizard(false, {}, WindowPieces{.setup = &setup, .runner = &runner, .control = m_control, .updates = &updates});
        wizard.setPrepareOnShow(false);
        wizard.show();
        // The setup page's wizard has no welcome view and no brand, starts at mac, and offers no
        // skip.
        QVERIFY(!wizard.welcomeView());
        QCOMPARE(wizard.model()->step(), SetupStep::mac);
        QVERIFY(!wizard.stepList()->brand());
        QVERIFY(!wizard.skipButton()->isVisible());
        // Opened again after the install started: done, locked, no back.
        runner.setStarted(true);
        SetupWizard again(false, {}, WindowPieces{.setup = &setup, .runner = &runner, .control = m_control, .updates = &updates});
        again.setPrepareOnShow(false);
        again.show();
        QCOMPARE(again.model()->step(), SetupStep::done);
        QVERIFY(!again.backButton()->isVisible());
        QVERIFY(!again.stepList()->row(SetupStep::mac)->isEnabled());
        QCOMPARE(again.primaryButton()->text(), QStringLiteral("Fertig"));
    }

    void screenshots()
    {
        if (!Screenshots::wanted())
            QSKIP("Pictures only: cmake --build build --target screenshots");
        SetupManager setup{m_control};
        // Fixed hardware values keep the pictures the same from run to run.
        setup.setHardware({32, QStringLiteral("AMD Ryzen 9 7950X"), 412, 25});
        SetupRunner runner(&setup, m_control);
        EngineUpdates updates(&setup, m_control);
        SetupWizard wizard(true, {}, WindowPieces{.setup = &setup, .runner = &runner, .control = m_control, .updates = &updates});
        wizard.setPrepareOnShow(false);
        wizard.model()->setPageAccess([] { return Page::setup; }, [](Page) {});
        wizard.resize(1000, 700);
        wizard.show();
        for (SetupStep step : SetupSteps::all()) {
            wizard.model()->setStep(step);
            // Blanks in the title become dashes in the file name, for example
            // "wizard-2-Dieser-Rechner".
            Screenshots::shootBoth(&wizard, QStringLiteral("wizard-") + QString::number(SetupSteps::number(step)) + u'-'
                                                + SetupSteps::title(step).replace(u' ', u'-'));
        }
    }

private:
    // Each step records its name, then waits delayMs if that is positive. seen is captured by
    // reference, so it must outlive every task the preparation starts. versionsEmpty decides
    // whether the versions step runs, and prepare runs without waiting.
    static SetupWizardModel::Preparation recording(QStringList &seen, bool versionsEmpty, int delayMs)
    {
        SetupWizardModel::Preparation p;
        auto step = [&seen, delayMs](QString name) {
            return [&seen, delayMs, name]() -> QCoro::Task<void> {
                seen << name;
                if (delayMs > 0)
                    co_await pause(delayMs);
            };
        };
        p.recommendations = step(QStringLiteral("list"));
        p.engines = step(QStringLiteral("engines"));
        p.setup = step(QStringLiteral("setup"));
        p.versions = step(QStringLiteral("versions"));
        p.versionsEmpty = [versionsEmpty] { return versionsEmpty; };
        p.prepare = [&seen] { seen << QStringLiteral("prepare"); };
        return p;
    }

    // A preparation whose engine check lasts until `open` is set.
    static SetupWizardModel::Preparation gated(QStringList &seen, bool &open)
    {
        // Everything else records as in recording, without delay.
        SetupWizardModel::Preparation p = recording(seen, false, 0);
        // Polls every 5 ms until open turns true. Both references must stay valid until then, so
        // each test sets open before the bool goes out of scope.
        p.engines = [&seen, &open]() -> QCoro::Task<void> {
            seen << QStringLiteral("engines");
            while (!open)
                co_await pause(5);
        };
        return p;
    }

    // The test environment, made fresh in init and destroyed last in cleanup.
    std::unique_ptr<TestEnv> m_env;
};

TESSRO_TEST_MAIN(TestWizardShell)
} // namespace tst_wizardshell
#include "tst_wizardshell.moc"
