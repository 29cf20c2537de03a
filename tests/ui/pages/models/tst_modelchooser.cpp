// The model chooser sheet offscreen, in both modes: header and hint, check
// boxes or the action column, the purpose reset on the hub tab, empty texts,
// sizes as they arrive ("Größe unbekannt"), fit tags and their help, the
// "Laden nach" items, clicks and the pointer over pickable rows, and
// screenshots in light and dark into the build folder.
#include "Screenshots.h"
#include "DarkPalette.h"
#include "ChooserFixture.h"
#include "WaitForIdle.h"

#include "ui/pages/models/CuratedTab.h"
#include "ui/pages/models/HubTab.h"
#include "ui/pages/models/ModelChooser.h"
#include "ui/pages/models/PickOnTap.h"
#include "ui/pages/models/Tag.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include "TestPrograms.h"

namespace tst_modelchooser {

using json = nlohmann::ordered_json;

namespace {

// Three rounds, because deleting replaced rows and processing events can post further deletions
// and layouts; after this, lookups see only the current rows.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Gives the first child with the given object name whose modelKey property equals key, or null
// when there is none; tests use null to check that a row is hidden.
QWidget *row(QWidget *in, const char *kind, const QString &key)
{
    for (QWidget *w : in->findChildren<QWidget *>(QString::fromLatin1(kind)))
        if (w->property("modelKey").toString() == key)
            return w;
    return nullptr;
}

// Texts of all Tag widgets anywhere under the row, in findChildren order.
QStringList tags(QWidget *row)
{
    QStringList out;
    for (Tag *tag : row->findChildren<Tag *>())
        out << tag->text();
    return out;
}

// Expects the button to have a menu. Disabled items get " [aus]" appended, so a disabled item "X"
// reads "X [aus]".
QStringList menuItems(QToolButton *button)
{
    QStringList out;
    for (QAction *action : button->menu()->actions())
        out << action->text() + (action->isEnabled() ? "" : " [aus]");
    return out;
}

// Only an exact match of the whole text counts.
bool hasLabel(QWidget *in, const QString &text)
{
    const QList<QLabel *> labels = in->findChildren<QLabel *>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == text; });
}

QString labelText(QWidget *in, const char *name)
{
    auto *l = in->findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

json hubEntry(const std::string &id)
{
    // A search result with a fixed download count and creation time, which the hub caption check
    // reads back.
    return {{"id", id}, {"pipeline_tag", "text-generation"}, {"downloads", 1200}, {"createdAt", "2024-05-01T12:00:00.000Z"}};
}

} // namespace

class TestModelChooser : public QObject {
    Q_OBJECT

    std::unique_ptr<ChooserFixture> m_fixture;

    ModelChooser *sheet(bool collecting)
    {
        // The released model goes into the sheet. With WA_DeleteOnClose set, closing the sheet
        // deletes it; settle lays the sheet out before the test looks for rows.
        auto *chooser = new ModelChooser(m_fixture->chooser(collecting).release(), nullptr);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->show();
        settle();
        return chooser;
    }

private slots:
    // Each test gets a new fixture, so the sets and calls start empty.
    void init() { m_fixture = std::make_unique<ChooserFixture>(); }
    void cleanup()
    {
        // Sheets are gathered into guarded pointers first, then deleted. They go before the
        // fixture is reset because their models point into it.
        QList<QPointer<ModelChooser>> sheets;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *chooser = qobject_cast<ModelChooser *>(w))
                sheets << chooser;
        for (const QPointer<ModelChooser> &chooser : sheets)
            delete chooser.data();
        settle();
        // Override cursors stack, and rows push one on enter, so this pops every one left behind.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        m_fixture.reset();
    }

    void directMode()
    {
        // Only the audio engine counts as installed, so the other engines appear as not installed
        // in the load menus.
        m_fixture->installedEngines = {"mlx-audio"};
        m_fixture->downloaded = {"mlx-community/whisper-large-v3-turbo-asr-fp16"};
        // The small model is held by one engine, so its row shows that engine's tag instead of a
        // fit tag.
        m_fixture->held.insert("owner/small@omlx");
        ModelChooser *chooser = sheet(false);
        QCOMPARE(chooser->size(), QSize(820, 640));
        QCOMPARE(chooser->windowModality(), Qt::WindowModal);
        QCOMPARE(labelText(chooser, "title"), QStringLiteral("Weitere Modelle für diesen Rechner"));
        QVERIFY(!chooser->findChild<QLabel *>("hint"));
        QCOMPARE(labelText(chooser, "hardware"),
                 QStringLiteral("Testprozessor 9000 · 16 GB Arbeitsspeicher, davon rund 12 GB für Modelle · 200 GB frei"));
        QVERIFY(labelText(chooser, "rule").endsWith("Eingebaute Empfehlungsliste vom 05.10.2026."));
        QVERIFY(chooser->findChildren<QWidget *>("pickIndicator").isEmpty());

        CuratedTab *curated = chooser->curatedTab();
        QWidget *mid = row(curated, "textRow", "mid");
        QVERIFY(mid);
        // The 16 GB machine meets the tier with minMemoryGB 16, whose text model is "mid", so mid
        // is the recommended one.
        QCOMPARE(tags(mid), QStringList{"empfohlen"});
        QCOMPARE(labelText(mid, "size"), QStringLiteral("5,0 GB"));
        QWidget *small = row(curated, "textRow", "small");
        QCOMPARE(tags(small), QStringList{"in oMLX"});
        QWidget *vis = row(curated, "textRow", "vis");
        QCOMPARE(tags(vis), QStringList{"knapp"});
        // vis is listed at 8 GB but is rated close to the 12 GB that models can use here, so it is
        // tagged as a tight fit.
        QCOMPARE(vis->findChild<Tag *>()->toolTip(), QStringLiteral("Braucht beim Rechnen rund 11 GB, hier gibt es 12 GB."));

        // "Laden nach": the built-in engine always, the others only installed, none that holds it.
        auto *menu = small->findChild<QToolButton *>("loadMenu");
        QVERIFY(menu && menu->isEnabled());
        QCOMPARE(menuItems(menu), (QStringList{"Tessro Text", "LM Studio (nicht installiert) [aus]",
                                               "oMLX (nicht installiert) [aus]"}));
        // The first item is the built-in engine, the only enabled one; triggering it records a
        // download of the row's repo to that engine's id.
        menu->menu()->actions().first()->trigger();
        QCOMPARE(m_fixture->calls, QStringList{"download owner/small → tessro-text"});

        // Catalogue rows: installed, loadable, or naming the engine to install first.
        QWidget *whisper = row(curated, "catalogRow", "mlx-community/whisper-large-v3-turbo-asr-fp16");
        QVERIFY(!whisper->findChild<QPushButton *>("load"));
        QVERIFY(hasLabel(whisper, "installiert"));
        QWidget *omnivoice = row(curated, "catalogRow", "mlx-community/OmniVoice-bfloat16");
        QCOMPARE(tags(omnivoice), QStringList{"empfohlen"});
        auto *load = omnivoice->findChild<QPushButton *>("load");
        QVERIFY(load->isEnabled());
        load->click();
        QCOMPARE(m_fixture->calls.last(), QStringLiteral("install mlx-community/OmniVoice-bfloat16"));
        QWidget *sa3 = row(curated, "catalogRow", "sa3-sm-music");
        QVERIFY(!sa3->findChild<QPushButton *>("load")->isEnabled());
        QCOMPARE(sa3->findChild<QPushButton *>("load")->toolTip(),
                 QStringLiteral("Zuerst Stable Audio installieren (Seite „Engines“)."));
        QVERIFY(!sa3->findChild<QToolButton *>("hubPage"));  // only mlx-audio models have a hub page
        QVERIFY(omnivoice->findChild<QToolButton *>("hubPage"));

        // Too big: listed at the end with the menu disabled.
        chooser->findChild<QCheckBox *>("onlyFitting")->setChecked(false);
        settle();
        QWidget *big = row(curated, "textRow", "big");
        QCOMPARE(tags(big), QStringList{"zu groß"});
        QVERIFY(!big->findChild<QToolButton *>("loadMenu")->isEnabled());

        // A running load shows its progress in place of the menu.
        m_fixture->control.report("owner/mid", 0.25, QStringLiteral("Qwen wird geladen …"));
        settle();
        mid = row(curated, "textRow", "mid");
        QVERIFY(!mid->findChild<QToolButton *>("loadMenu"));
        QVERIFY(mid->findChild<QWidget *>("activity"));
        QVERIFY(hasLabel(mid, "Qwen wird geladen …"));

        // Rows do not react to clicks in the direct mode.
        small = row(curated, "textRow", "small");
        // In direct mode the tap helper does not react, and a click adds no extra model to the
        // runner.
        QVERIFY(!small->findChild<PickOnTap *>()->reacts());
        QTest::mouseClick(small, Qt::LeftButton);
        QVERIFY(m_fixture->runner.extras().isEmpty());

        chooser->findChild<QPushButton *>("done")->click();
        // Passes when the sheet has closed or has accepted.
        QVERIFY(!chooser->isVisible() || chooser->result() == QDialog::Accepted);
    }

    void collectingMode()
    {
        ChooserFixture &f = *m_fixture;
        f.downloaded = {"mlx-community/whisper-large-v3-turbo-asr-fp16"};
        // The built-in text engine's folder holds small and mid, which shows here as "installiert"
        // for small.
        f.textEngine = {"owner/small", "owner/mid"};
        ModelChooser *chooser = sheet(true);
        QCOMPARE(labelText(chooser, "hint"),
                 QStringLiteral("Hake an, was Tessro zusätzlich laden soll – beliebig viele. Sie erscheinen in der Liste; "
                                "geladen werden sie am Ende mit „Einrichten und laden“."));
        // The hint must sit above the hardware line.
        QVERIFY(chooser->findChild<QLabel *>("hint")->y() < chooser->findChild<QLabel *>("hardware")->y());
        QVERIFY(chooser->findChildren<QToolButton *>("loadMenu").isEmpty());
        QVERIFY(chooser->findChildren<QPushButton *>("load").isEmpty());

        CuratedTab *curated = chooser->curatedTab();
        // The plan's own model reads "schon in der Liste" even when the engine holds it.
        QCOMPARE(tags(row(curated, "textRow", "mid")), QStringList{"schon in der Liste"});
        QCOMPARE(tags(row(curated, "textRow", "small")), QStringList{"installiert"});
        QCOMPARE(tags(row(curated, "catalogRow", "mlx-community/OmniVoice-bfloat16")), QStringList{"schon in der Liste"});
        QCOMPARE(tags(row(curated, "catalogRow", "mlx-community/whisper-large-v3-turbo-asr-fp16")), QStringList{"installiert"});
        // The plan's own model shows a mark in place of a check box, so it cannot be unticked.
        QVERIFY(row(curated, "textRow", "mid")->findChild<QLabel *>("pickMark"));
        QVERIFY(!row(curated, "textRow", "mid")->findChild<QCheckBox *>("pickBox"));

        // A tap anywhere on an open, usable row ticks it; a second one unticks it.
        QWidget *vis = row(curated, "textRow", "vis");
        QVERIFY(vis->findChild<PickOnTap *>()->reacts());
        // Clicks at x 300, away from the box, to show that the whole row reacts. The extra model
        // carries the list's repo, label and size, so vis adds "owner/vis", "VIS", 8.
        QTest::mouseClick(vis, Qt::LeftButton, {}, QPoint(300, 10));
        settle();
        QCOMPARE(f.runner.extras(), (QList<SetupRunner::ExtraModel>{{"owner/vis", "VIS", 8}}));
        // Ticking rebuilds the row, so the old pointer is not reused.
        vis = row(curated, "textRow", "vis");
        QVERIFY(vis->findChild<QCheckBox *>("pickBox")->isChecked());
        QTest::mouseClick(vis, Qt::LeftButton, {}, QPoint(300, 10));
        settle();
        QVERIFY(f.runner.extras().isEmpty());

        // The check box of a catalogue model records it in the wizard's choice.
        QWidget *parakeet = row(curated, "catalogRow", "mlx-community/parakeet-tdt-0.6b-v3");
        // Catalogue picks go to the runner's chosen models rather than to the extras.
        parakeet->findChild<QCheckBox *>("pickBox")->click();
        settle();
        QVERIFY(f.runner.isModelChosen("mlx-community/parakeet-tdt-0.6b-v3"));

        // A model that does not fit: a disabled box with its help, and a tap does nothing.
        chooser->findChild<QCheckBox *>("onlyFitting")->setChecked(false);
        settle();
        QWidget *big = row(curated, "textRow", "big");
        auto *box = big->findChild<QCheckBox *>("pickBox");
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->toolTip(), QStringLiteral("Passt nicht in den Speicher dieses Rechners"));
        QVERIFY(!big->findChild<PickOnTap *>()->reacts());
        QTest::mouseClick(big, Qt::LeftButton, {}, QPoint(300, 10));
        // Entering a row that cannot be picked must not set a pointing cursor.
        QApplication::sendEvent(big, new QEnterEvent(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5)));
        QVERIFY(!QGuiApplication::overrideCursor());
        settle();
        QVERIFY(f.runner.extras().isEmpty());
        // The mark's accessible name repeats the row's state for screen readers.
        QCOMPARE(row(curated, "textRow", "small")->findChild<QLabel *>("pickMark")->accessibleName(), QStringLiteral("installiert"));
    }

    void thePointerOverPickableRows()
    {
        ModelChooser *chooser = sheet(true);
        QWidget *vis = row(chooser->curatedTab(), "textRow", "vis");
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(vis, &enter);
        // Entering a pickable row pushes a pointing-hand cursor and fills the row's background;
        // leaving pops the cursor and clears the fill.
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        QVERIFY(vis->autoFillBackground());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(vis, &leave);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!vis->autoFillBackground());

        // The row goes away under the pointer: the cursor is restored once.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QApplication::sendEvent(vis, &enter);
        // The 5 GB limit drops vis, which is 8 GB, while the pointer is still on it.
        chooser->model()->setSizeLimit(ModelChooserModel::SizeLimit::upTo5);
        settle();
        QVERIFY(!row(chooser->curatedTab(), "textRow", "vis"));
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QGuiApplication::restoreOverrideCursor();
    }

    void emptyListsAndThePurposeOnTheHubTab()
    {
        ModelChooser *chooser = sheet(false);
        auto *purpose = chooser->curatedTab()->findChild<QComboBox *>("purpose");
        // Seven purposes on the curated tab; the image choice finds nothing on this machine and
        // shows the empty text.
        QCOMPARE(purpose->count(), 7);
        purpose->setCurrentText("Bild generieren");  // nothing for images fits 12 GB
        settle();
        QCOMPARE(labelText(chooser->curatedTab(), "empty"), QStringLiteral("Keine Modelle für diese Auswahl."));
        // Music shows the music catalogue row and hides the text rows.
        purpose->setCurrentText("Musik generieren");
        settle();
        QVERIFY(row(chooser->curatedTab(), "catalogRow", "sa3-sm-music"));
        QVERIFY(!row(chooser->curatedTab(), "textRow", "mid"));

        // Opening the hub tab starts a search. The fixture's empty answer gives "Keine Treffer.",
        // and the hub tab offers only three purposes, starting at "Alle".
        chooser->showTab(ModelChooserModel::Tab::hub);
        QTRY_VERIFY(!chooser->model()->searching());
        settle();
        auto *hubPurpose = chooser->hubTab()->findChild<QComboBox *>("purpose");
        QCOMPARE(hubPurpose->count(), 3);
        QCOMPARE(hubPurpose->currentText(), QStringLiteral("Alle"));
        QCOMPARE(labelText(chooser->hubTab(), "empty"), QStringLiteral("Keine Treffer."));
        chooser->showTab(ModelChooserModel::Tab::curated);
        settle();
        // Returning to the curated tab resets its purpose to "Alle" as well.
        QCOMPARE(purpose->currentText(), QStringLiteral("Alle"));
    }

    void hubRows()
    {
        ChooserFixture &f = *m_fixture;
        // Four results. Fits is 7.5 GB, Huge is 60 GB, Unknown has no detail answer and Slow
        // answers after 1.5 s, so rows fill in at different times.
        f.hub.setAnswer("GET", "/api/models",
                        FakeEngineServer::Answer::json(json::array(
                            {hubEntry("org/Fits-4bit"), hubEntry("org/Huge"), hubEntry("org/Unknown"), hubEntry("org/Slow")})));
        f.hub.setAnswer("GET", "/api/models/org/Fits-4bit",
                        FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "w"}, {"size", 7.5e9}}}}}));
        f.hub.setAnswer("GET", "/api/models/org/Huge",
                        FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "w"}, {"size", 60e9}}}}}));
        FakeEngineServer::Answer slow = FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "w"}, {"size", 1e9}}}}});
        slow.delayMs = 1500;
        f.hub.setAnswer("GET", "/api/models/org/Slow", slow);
        f.held.insert("org/Fits-4bit@lmstudio");
        f.installedEngines = {"lmstudio"};
        ModelChooser *chooser = sheet(false);
        chooser->showTab(ModelChooserModel::Tab::hub);
        HubTab *tab = chooser->hubTab();
        // Waits until Unknown shows its unknown size while Slow is still pending, so the search
        // still counts as running and Slow still shows a spinner.
        QTRY_VERIFY(row(tab, "hubRow", "org/Unknown") && labelText(row(tab, "hubRow", "org/Unknown"), "size") == "Größe unbekannt");
        QVERIFY(chooser->model()->searching());
        QVERIFY(tab->findChild<QWidget *>("searching")->isVisible());
        QWidget *slowRow = row(tab, "hubRow", "org/Slow");
        QVERIFY(slowRow->findChild<QWidget *>("sizeSpinner"));

        QWidget *fits = row(tab, "hubRow", "org/Fits-4bit");
        QCOMPARE(labelText(fits, "size"), QStringLiteral("7,5 GB"));
        // Fits is held by an installed engine and, at 7.5 GB against 12 usable, is also tagged as
        // a tight fit.
        QCOMPARE(tags(fits), (QStringList{"in LM Studio", "knapp"}));
        QCOMPARE(labelText(fits, "caption"), QStringLiteral("org · 1. Mai 2024 · 1.200 Downloads"));
        auto *menu = fits->findChild<QToolButton *>("loadMenu");
        QVERIFY(menu->isEnabled());
        // The engine that already holds the model is disabled without the "not installed" note;
        // the built-in engine stays enabled.
        QCOMPARE(menuItems(menu), (QStringList{"Tessro Text", "LM Studio [aus]", "oMLX (nicht installiert) [aus]"}));
        // A row with an unknown size cannot be loaded.
        QVERIFY(!row(tab, "hubRow", "org/Unknown")->findChild<QToolButton *>("loadMenu")->isEnabled());
        QVERIFY(!row(tab, "hubRow", "org/Huge"));  // too big, hidden by "Nur was auf diesen Mac passt"

        // Once Slow's size arrives the search ends, the searching indicator hides and Slow reads
        // 1.0 GB.
        QTRY_VERIFY(!chooser->model()->searching());
        settle();
        QCOMPARE(labelText(row(tab, "hubRow", "org/Slow"), "size"), QStringLiteral("1,0 GB"));
        QVERIFY(!tab->findChild<QWidget *>("searching")->isVisible());
        // Huge appears only with the filter off, tagged as too big.
        tab->findChild<QCheckBox *>("onlyFitting")->setChecked(false);
        settle();
        QCOMPARE(tags(row(tab, "hubRow", "org/Huge")), QStringList{"zu groß"});

        // A failed load shows the engine control's text under the row.
        m_fixture->control.setRefresher([](EngineControl *, Engine) -> QCoro::Task<void> { co_return; });
        QCoro::waitFor(m_fixture->control.runActivity("org/Huge", Engine::builtIns().first(), [](EngineControl::Token) -> QCoro::Task<void> {
            throw std::runtime_error("Kein Platz mehr");
            co_return;
        }));
        settle();
        QCOMPARE(labelText(row(tab, "hubRow", "org/Huge"), "loadError"), QStringLiteral("Kein Platz mehr"));

        // Typing starts nothing; Return searches and leaves the sheet open.
        f.hub.clearRequests();
        QTest::keyClicks(tab->findChild<QLineEdit *>("query"), "qwen");
        QCOMPARE(chooser->model()->query(), QStringLiteral("qwen"));
        // After idling, typing alone has neither started a search nor sent a request; only Return
        // does.
        QVERIFY(waitForIdle());
        QVERIFY(!chooser->model()->searching());  // a search shows at once that it runs
        QVERIFY(f.hub.requestsTo("/api/models").isEmpty());
        QTest::keyClick(tab->findChild<QLineEdit *>("query"), Qt::Key_Return);
        QVERIFY(chooser->model()->searching());
        QVERIFY(chooser->isVisible());
        QTRY_VERIFY(!chooser->model()->searching());
        QCOMPARE(f.hub.requestsTo("/api/models").size(), 1);

        // A failed search shows its text in red and nothing else.
        f.hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::text(503, "busy"));
        tab->findChild<QPushButton *>("search")->click();
        QTRY_VERIFY(!chooser->model()->searching());
        settle();
        QVERIFY(tab->findChild<QWidget *>("failure"));
        QCOMPARE(tab->findChild<QWidget *>("failure")->accessibleName(), QStringLiteral("Hugging Face antwortet gerade nicht."));
        QVERIFY(tab->findChildren<QWidget *>("hubRow").isEmpty());
    }

    void collectingHubTab()
    {
        ChooserFixture &f = *m_fixture;
        f.hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::json(json::array({hubEntry("org/Pick-4bit")})));
        f.hub.setAnswer("GET", "/api/models/org/Pick-4bit",
                        FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "w"}, {"size", 2e9}}}}}));
        ModelChooser *chooser = sheet(true);
        chooser->showTab(ModelChooserModel::Tab::hub);
        QTRY_VERIFY(!chooser->model()->searching());
        settle();
        HubTab *tab = chooser->hubTab();
        // In collecting mode the hub tab has no provider or format controls, but it still sorts.
        QVERIFY(!tab->findChild<QComboBox *>("provider"));
        QVERIFY(!tab->findChild<QWidget *>("format"));
        QVERIFY(tab->findChild<QComboBox *>("sort"));
        QCOMPARE(f.hub.requestsTo("/api/models").size(), 2);
        QWidget *pick = row(tab, "hubRow", "org/Pick-4bit");
        QVERIFY(pick->findChild<QCheckBox *>("pickBox")->isEnabled());
        // A tap on the row adds the repo, the part after the slash as its label, and 2 GB from the
        // 2e9-byte size.
        QTest::mouseClick(pick, Qt::LeftButton, {}, QPoint(300, 10));
        QCOMPARE(f.runner.extras(), (QList<SetupRunner::ExtraModel>{{"org/Pick-4bit", "Pick-4bit", 2}}));
    }

    void screenshots()
    {
        // Runs only when pictures are wanted; otherwise the test is skipped.
        if (!Screenshots::wanted())
            QSKIP("Pictures only: cmake --build build --target screenshots");
        ChooserFixture &f = *m_fixture;
        // Three results; Big has no detail answer, so its size stays unknown in the pictures.
        f.hub.setAnswer("GET", "/api/models",
                        FakeEngineServer::Answer::json(json::array(
                            {hubEntry("lmstudio-community/Qwen3-8B-MLX-4bit"), hubEntry("lmstudio-community/gemma-3-4b-it-MLX-4bit"),
                             hubEntry("lmstudio-community/Big-70B-MLX-4bit")})));
        f.hub.setAnswer("GET", "/api/models/lmstudio-community/Qwen3-8B-MLX-4bit",
                        FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "w"}, {"size", 4.6e9}}}}}));
        f.hub.setAnswer("GET", "/api/models/lmstudio-community/gemma-3-4b-it-MLX-4bit",
                        FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "w"}, {"size", 8.6e9}}}}}));
        f.installedEngines = {"mlx-audio", "lmstudio"};
        f.held.insert("lmstudio-community/Qwen3-8B-MLX-4bit@lmstudio");
        const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
        QDir().mkpath(folder);
        // Light and dark, each in direct and collecting mode, with a curated and a hub picture for
        // each: eight files.
        for (bool dark : {false, true}) {
            QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
            for (bool collecting : {false, true}) {
                ModelChooser *chooser = sheet(collecting);
                const QString base = folder + (collecting ? "/modelchooser-collecting" : "/modelchooser-direct")
                    + (dark ? "-dark" : "-light");
                if (Screenshots::wanted())
                    QVERIFY(chooser->grab().save(base + "-curated.png"));
                chooser->showTab(ModelChooserModel::Tab::hub);
                QTRY_VERIFY(!chooser->model()->searching());
                settle();
                if (Screenshots::wanted())
                    QVERIFY(chooser->grab().save(base + "-hub.png"));
                // Each sheet is deleted before the next is built, so only one sheet exists at a
                // time.
                delete chooser;
            }
        }
        // Resets the palette so that later tests are not drawn dark.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

TESSRO_TEST_MAIN(TestModelChooser)
} // namespace tst_modelchooser
#include "tst_modelchooser.moc"
