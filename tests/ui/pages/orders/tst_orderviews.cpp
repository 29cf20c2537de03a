// The order views offscreen, driven through their models and widgets: the
// side list, the overview table, the version table, the generator screen,
// one order page with stage, stage bar, state and request blocks, and the
// recipe's pieces. Screenshots (light and dark) go into the build folder.
#include "DarkPalette.h"
#include "GermanLocale.h"
#include "OrdersFixture.h"

#include "core/engines/control/EngineControl.h"
#include "core/platform/UserDefaults.h"
#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/InputBlock.h"
#include "ui/pages/image/ImageOccasion.h"
#include "ui/pages/image/ImageOrderView.h"
#include "ui/pages/image/ImageTextService.h"
#include "ui/pages/image/NewImageView.h"
#include "ui/widgets/OrdersOverview.h"
#include "ui/pages/orders/OrdersPanel.h"
#include "ui/widgets/PromptBlock.h"
#include "ui/widgets/RecipeDisclosure.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeHistory.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/RoleMenu.h"
#include "ui/widgets/SeedMenu.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/VersionList.h"
#include "ui/widgets/VersionStateView.h"
#include "ui/widgets/ChangedDot.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/CopyButton.h"
#include "ui/widgets/SymbolButton.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include "Screenshots.h"
#include <QToolButton>
#include "TestPrograms.h"

namespace tst_orderviews {

using Screenshots::shootBoth;

namespace {

// Returns the first button of the box whose text matches the given label exactly, or nullptr when
// none does; the tests click the result at once, so each label passed in must be the box's button
// text character for character.
QAbstractButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Every text a widget shows through labels and buttons, for accessibility checks.
bool accessibleTreeHas(QWidget *root, const QString &text)
{
    // Breadth-first walk over the accessibility tree: nodes are taken from the front of the list
    // and their children appended at the back, so every reachable node is checked once before the
    // function gives up.
    QAccessibleInterface *top = QAccessible::queryAccessibleInterface(root);
    QList<QAccessibleInterface *> open{top};
    while (!open.isEmpty()) {
        QAccessibleInterface *node = open.takeFirst();
        // A widget or child without an accessible interface yields null; it is skipped instead of
        // ending the search, so one missing node does not hide the rest of the tree.
        if (!node)
            continue;
        // Compares the whole name or the whole description, not a substring, so "Berge im Nebel"
        // matches a row named exactly that but not a longer title containing it.
        if (node->text(QAccessible::Name) == text || node->text(QAccessible::Description) == text)
            return true;
        for (int i = 0; i < node->childCount(); ++i)
            open.append(node->child(i));
    }
    // Reached when the tree is exhausted, including the case where the root itself has no
    // interface.
    return false;
}

} // namespace

// Each slot below is one QtTest case that builds its own OrdersFixture, drives widgets with
// simulated mouse and key events, and compares the German texts the widgets report through their
// test accessors such as shownLines().
class TestOrderViews : public QObject {
    Q_OBJECT

private slots:
    void sideListOverThreeDays()
    {
        OrdersFixture f;  // now: 1 March, 12:00
        // The third argument is the job's age in minutes before the fixture's noon: 30 gives the
        // 11:30 below, 14 * 60 gives 28.02., 22:00 (yesterday) and 3 * 24 * 60 gives 26.02.,
        // 12:00, which the panel heads with its date instead of "Heute" or "Gestern".
        Job today = f.job(QStringLiteral("Ein Leuchtturm im Sturm"), Job::Kind::image, 30);
        today.orderNumber = 12;
        Job running = f.job(QStringLiteral("Eine rote Katze"), Job::Kind::image, 5);
        running.state = Job::State::running(2, 8);
        Job yesterday = f.job(QStringLiteral("Berge im Nebel"), Job::Kind::image, 14 * 60);
        yesterday.client = QStringLiteral("Skript");
        Job failed = f.job(QStringLiteral("Ein Segelboot"), Job::Kind::image, 3 * 24 * 60);
        failed.state = Job::State::failed(QStringLiteral("x"));
        // The jobs go in unsorted; the expected lines show the panel orders them newest first, so
        // the running job (5 minutes old) sits above the 30-minute-old one within "Heute".
        f.store->setJobs({today, running, yesterday, failed});
        OrdersPanel *panel = OrdersPanel::live(Page::image, f.workspace, f.store.get(), nullptr);
        panel->resize(260, 560);
        panel->show();
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        // Headings come as "# " lines, rows as "title | detail". Only the job given orderNumber 12
        // shows an order number, padded to four digits as 0012; the job with a client gets "von
        // Skript" appended, and the failed job shows its state instead of a version count.
        QCOMPARE(panel->shownLines(),
                 QStringList({"# Heute", "Eine rote Katze | Version 1 läuft …",
                              "Ein Leuchtturm im Sturm | Auftrag 0012 · 1 Version · 11:30", "# Gestern",
                              "Berge im Nebel | 1 Version · 28.02., 22:00 · von Skript", "# 26. Februar",
                              "Ein Segelboot | gescheitert · 26.02., 12:00"}));
        // The shortcut is part of the accessible name, so screen readers announce it along with
        // the action.
        QCOMPARE(panel->plusButton()->accessibleName(), QStringLiteral("Neuer Auftrag (Strg+N)"));
        // "Aufträge" is not among shownLines, so it has to be found by walking the accessibility
        // tree rather than the row list.
        QVERIFY(accessibleTreeHas(panel, QStringLiteral("Aufträge")));
        QVERIFY(accessibleTreeHas(panel, QStringLiteral("Berge im Nebel")));
        shootBoth(panel, QStringLiteral("orders-sidelist"));

        // The newest is shown and only it carries the trash button.
        QVERIFY(panel->rowDeleteButton());
        // With no explicit selection the newest order is the selected one, and the trash button
        // belongs to the selected row alone.
        QCOMPARE(panel->rowDeleteButton()->accessibleName(), QStringLiteral("Auftrag löschen"));
        // A click selects the row's order in the workspace for the image page; the workspace, not
        // the panel, holds the selection.
        QTest::mouseClick(panel->rowWidget(yesterday.id), Qt::LeftButton);
        QCOMPARE(f.workspace.order().value(Page::image), yesterday.id);
        // Lets pending updates run before the row is focused, so the key presses reach the row as
        // it stands after the selection change.
        f.settle();
        // Keyboard: the arrows move on and act like a click.
        panel->rowWidget(yesterday.id)->setFocus();
        // Down from the "Gestern" row moves to the failed job, the next row in shown order,
        // stepping over the "# 26. Februar" heading and selecting it just as a click would.
        QTest::keyClick(panel->rowWidget(yesterday.id), Qt::Key_Down);
        QCOMPARE(f.workspace.order().value(Page::image), failed.id);
        f.settle();
        // Focus travels with the selection, so the Up key is sent to whatever widget holds focus
        // now rather than to the row that had it before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(f.workspace.order().value(Page::image), yesterday.id);

        // A search of blanks alone shows the clear button but filters nothing: 7 lines remain, 3
        // headings plus 4 rows.
        panel->searchField()->setText(QStringLiteral("  "));
        QVERIFY(panel->clearButton()->isVisibleTo(panel));
        QCOMPARE(panel->shownLines().size(), 7);
        QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
        QCOMPARE(panel->searchField()->text(), QString());

        // The button label names the mode a click switches to, so it reads "Übersicht" in the
        // single view and "Einzelansicht" once the workspace records the overview for the page.
        QCOMPARE(panel->overviewButton()->text(), QStringLiteral("Übersicht"));
        QTest::mouseClick(panel->overviewButton(), Qt::LeftButton);
        QVERIFY(f.workspace.overview().contains(Page::image));
        QCOMPARE(panel->overviewButton()->text(), QStringLiteral("Einzelansicht"));

        // The plus button puts a not-yet-created placeholder at the top of "Heute", ahead of the
        // running job.
        QTest::mouseClick(panel->plusButton(), Qt::LeftButton);
        QCOMPARE(panel->shownLines().mid(0, 3), QStringList({"# Heute", "Neuer Auftrag | noch nicht erstellt",
                                                             "Eine rote Katze | Version 1 läuft …"}));
        QVERIFY(!panel->rowDeleteButton());  // composing: no row is selected
        // The panel from live() was given a null parent, so the test deletes it itself.
        delete panel;
    }

    // A change of one job makes only its order's line again; a long list
    // makes its lines a slice at a time, the rest as it scrolls to its end.
    void sideListFollowsOneOrder()
    {
        OrdersFixture f;
        // Twenty rows more than one slice, so the first pass cannot build every row. The last line
        // expects "Bild 0" at 10:20, which with the fixture's noon clock holds only while count is
        // 100 minutes.
        const int count = OrdersPanel::slice + 20;
        QList<Job> jobs;
        for (int i = 0; i < count; ++i)
            jobs.append(f.job(QStringLiteral("Bild %1").arg(i), Job::Kind::image, count - i));
        f.store->setJobs(jobs);
        OrdersPanel *panel = OrdersPanel::live(Page::image, f.workspace, f.store.get(), nullptr);
        panel->resize(260, 560);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        f.settle();
        // Only one slice of row widgets exists at first, while shownIDs and shownLines already
        // cover every job; all jobs fall on one day, hence one heading and count + 1 lines.
        QCOMPARE(panel->rowsBuilt(), OrdersPanel::slice);
        QCOMPARE(panel->rowsMade(), OrdersPanel::slice);
        QCOMPARE(panel->shownIDs().size(), count);
        QCOMPARE(panel->shownLines().size(), count + 1);  // one day heading
        QCOMPARE(panel->shownLines().last(), QStringLiteral("Bild 0 | 1 Version · 10:20"));
        // The first job inserted is the oldest, shown last, beyond the first slice, so it has no
        // row widget yet.
        QVERIFY(!panel->rowWidget(jobs.first().id));

        // jobs.at(count - 5) is the fifth newest job: row index 4 in the newest-first list, line
        // index 5 once the day heading is counted, which is the line checked below.
        const Job &changed = jobs.at(count - 5);
        f.store->updateJob(changed.id, [](Job &job) { job.state = Job::State::running(1, 4); });
        f.settle();
        // The update remakes one row, so rowsMade rises from slice to slice + 1 instead of
        // rebuilding the whole list.
        QCOMPARE(panel->rowsMade(), OrdersPanel::slice + 1);
        QCOMPARE(panel->rowWidget(changed.id)->accessibleDescription(), QStringLiteral("Version 1 läuft …"));
        QCOMPARE(panel->shownLines().at(5), changed.prompt + QStringLiteral(" | Version 1 läuft …"));

        QScrollBar *bar = panel->findChild<QScrollArea *>()->verticalScrollBar();
        // Scrolling to the end builds the rest: rowsBuilt reaches count, and rowsMade reaches
        // count + 1 because the changed row was made twice, slice + 1 + (count - slice).
        bar->setValue(bar->maximum());
        f.settle();
        QCOMPARE(panel->rowsBuilt(), count);
        QCOMPARE(panel->rowsMade(), count + 1);
        QVERIFY(panel->rowWidget(jobs.first().id));
        delete panel;
    }

    void sideListDeletion()
    {
        OrdersFixture f;
        // The running job is 1 minute old and therefore the newest, so the trash button of the
        // selected row targets it.
        Job running = f.job(QStringLiteral("Läuft noch"), Job::Kind::music, 1);
        running.state = Job::State::running(0, 0);
        Job done = f.job(QStringLiteral("Fertig"), Job::Kind::music, 2);
        f.store->setJobs({running, done});
        OrdersPanel *panel = OrdersPanel::live(Page::music, f.workspace, f.store.get(), nullptr);
        panel->show();
        // The confirmation is answered, yet the store refuses while a version is being made: the
        // error message is set, both jobs remain and the pending delete is cleared.
        QTest::mouseClick(panel->rowDeleteButton(), Qt::LeftButton);
        QMessageBox *box = panel->confirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Auftrag „Läuft noch“ löschen?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("Alle Versionen und ihre Dateien werden gelöscht. Das lässt sich nicht rückgängig machen."));
        buttonNamed(box, QStringLiteral("Auftrag und alle Versionen löschen"))->click();
        QCOMPARE(f.store->errorMessage(),
                 QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. Der Auftrag lässt sich erst danach löschen."));
        QCOMPARE(f.store->jobs().size(), 2);
        QVERIFY(!panel->model()->pendingDelete());

        // The other row through its own delete (context menu or key): cancelled first, then confirmed.
        f.settle();
        panel->rowWidget(done.id)->setFocus();
        // The Delete key on a focused row opens the same confirmation, naming that row's order.
        QTest::keyClick(panel->rowWidget(done.id), Qt::Key_Delete);
        box = panel->confirmation();
        QCOMPARE(box->text(), QStringLiteral("Auftrag „Fertig“ löschen?"));
        // Cancelling leaves the store untouched; the order is removed only after the second Delete
        // is confirmed.
        buttonNamed(box, QStringLiteral("Abbrechen"))->click();
        QCOMPARE(f.store->jobs().size(), 2);
        QTest::keyClick(panel->rowWidget(done.id), Qt::Key_Delete);
        buttonNamed(panel->confirmation(), QStringLiteral("Auftrag und alle Versionen löschen"))->click();
        QCOMPARE(f.store->jobs().size(), 1);
        f.settle();
        // One day heading plus the single remaining row.
        QCOMPARE(panel->shownLines().size(), 2);
        delete panel;
    }

    void overviewTable()
    {
        OrdersFixture f;
        QList<Job> jobs;
        for (int i = 0; i < 4; ++i) {
            // Ages 40, 30, 20 and 10 minutes with order numbers 1 to 4, so "Bild 4" is the newest
            // and starts at 11:50.
            Job job = f.job(QStringLiteral("Bild %1").arg(i + 1), Job::Kind::image, 10 * (4 - i));
            job.orderNumber = i + 1;
            jobs.append(job);
        }
        f.store->setJobs(jobs);
        OrdersOverview view(Page::image, f.window());
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The count label reports all four orders, and delete stays disabled until at least one
        // line is checked.
        QCOMPARE(view.countLabel()->text(), QStringLiteral("4 Aufträge"));
        QVERIFY(!view.deleteButton()->isEnabled());
        QCOMPARE(view.headerCell(OverviewColumn::started)->toolTip(),
                 QStringLiteral("Nach „Begonnen“ sortieren – noch ein Klick dreht die Reihenfolge um"));
        // The default sort is newest first, so order 0004 leads; its columns run number, title,
        // versions, a dash, start, state and client.
        QCOMPARE(view.shownLines().first(), QStringLiteral("0004 | Bild 4 | 1 | – | 01.03., 11:50 | fertig | Tessro"));

        // A click on "Bild 4" (top line) and a shift-click on "Bild 2" (third line) check the
        // range between them: Bild 4, 3 and 2, three lines, which the delete button then counts.
        QTest::mouseClick(view.line(jobs.at(3).id), Qt::LeftButton);
        QTest::mouseClick(view.line(jobs.at(1).id), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(view.model()->checked().size(), 3);
        QCOMPARE(view.deleteButton()->text(), QStringLiteral("3 löschen …"));
        shootBoth(&view, QStringLiteral("orders-overview"));
        // A click on empty space clears every check.
        QTest::mouseClick(view.emptyArea(), Qt::LeftButton);
        QVERIFY(view.model()->checked().isEmpty());

        // Sorting by title ascending puts "Bild 1" first; section(…, 1, 1) picks the title out of
        // the line.
        QTest::mouseClick(view.headerCell(OverviewColumn::title), Qt::LeftButton);
        QCOMPARE(view.shownLines().first().section(QStringLiteral(" | "), 1, 1), QStringLiteral("Bild 1"));

        // Every header keeps its whole title, the sort chevron beside it included.
        for (OverviewColumn column : {OverviewColumn::versions, OverviewColumn::started}) {
            // The cell is looked up again after the click instead of reusing an earlier pointer,
            // and it must be at least as wide as its size hint so the title and chevron both fit.
            QTest::mouseClick(view.headerCell(column), Qt::LeftButton);
            QWidget *cell = view.headerCell(column);
            QVERIFY2(cell->width() >= cell->sizeHint().width(), qPrintable(cell->accessibleName()));
        }

        // Narrow (a small window with a side panel): the title keeps its room,
        // the client and the versions' count give way, nothing lies on another.
        view.resize(480, 400);
        QTRY_VERIFY(!view.headerCell(OverviewColumn::client));
        QVERIFY(!view.headerCell(OverviewColumn::versions));
        QVERIFY(view.headerCell(OverviewColumn::started));
        QTRY_VERIFY(view.headerCell(OverviewColumn::title)->width() >= 150);
        QVERIFY(view.headerCell(OverviewColumn::started)->geometry().left()
                > view.headerCell(OverviewColumn::title)->geometry().right());
        // The delete button must still end inside the view's width.
        QVERIFY(view.deleteButton()->geometry().right() < view.width());

        // A double-click opens the order in the workspace for the image page.
        QTest::mouseDClick(view.line(jobs.at(2).id), Qt::LeftButton);
        QCOMPARE(f.workspace.order().value(Page::image), jobs.at(2).id);
    }

    void versionTable()
    {
        OrdersFixture f;
        VersionList list;
        VersionRow one;
        one.id = QUuid::createUuid();
        one.number = 1;
        one.text = QStringLiteral("„Ein Leuchtturm“");
        one.state = QStringLiteral("fertig");
        one.symbol = QStringLiteral("soundwave");
        one.duration = 12.34;
        one.started = QDateTime(QDate(2026, 3, 1), QTime(11, 2, 3), Qt::LocalTime);
        // The second row copies the first and then changes id, number, text, state and the error
        // flag, and clears the duration, so only these differ in the expected lines.
        VersionRow two = one;
        two.id = QUuid::createUuid();
        two.number = 2;
        two.text = QStringLiteral("neu generiert aus Version 1");
        two.metaIsError = true;
        two.state = QStringLiteral("gescheitert");
        two.duration.reset();
        list.setRows({one, two});
        list.model()->setSelection(one.id);
        list.resize(720, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The table lists the higher version first, and the arrow on "Version" marks it as the
        // sort column; 12.34 s is shown with one decimal and a comma as 12,3 s, and a missing
        // duration or engine shows "–".
        QCOMPARE(list.shownHeaders(), QStringList({"Version ↓", "Änderung", "Engine · Modell", "Dauer", "Zustand"}));
        QCOMPARE(list.shownLines(), QStringList({"2 | neu generiert aus Version 1 | – | – | gescheitert",
                                                 "1 | „Ein Leuchtturm“ | – | 12,3 s | fertig"}));
        QCOMPARE(list.lineDelete(two.id)->accessibleName(), QStringLiteral("Version 2 löschen"));
        QCOMPARE(list.checkAll()->accessibleName(), QStringLiteral("Alle anhaken"));

        QList<QUuid> deleted;
        // The model reports a deletion through onDelete with the version's id, and only after the
        // confirmation is accepted.
        list.model()->onDelete = [&](QUuid id) { deleted.append(id); };
        QTest::mouseClick(list.lineDelete(two.id), Qt::LeftButton);
        QCOMPARE(list.confirmation()->text(), QStringLiteral("Version 2 löschen?"));
        QCOMPARE(list.confirmation()->informativeText(),
                 QStringLiteral("Mit Ergebnis und Vorlagen. Laufende Versionen bleiben stehen."));
        buttonNamed(list.confirmation(), QStringLiteral("Löschen"))->click();
        QCOMPARE(deleted, QList<QUuid>{two.id});

        f.settle();
        // Checking version 1 makes the delete button count one version and enables it.
        list.lineCheck(one.id)->click();
        f.settle();
        QCOMPARE(list.deleteCheckedButton()->text(), QStringLiteral("1 Version löschen"));
        QVERIFY(list.deleteCheckedButton()->isEnabled());
        QList<QUuid> selected;
        list.model()->onSelect = [&](QUuid id) { selected.append(id); };
        // A click on a line hands its id to onSelect.
        QTest::mouseClick(list.line(two.id), Qt::LeftButton);
        QCOMPARE(selected, QList<QUuid>{two.id});
        // Clicking "Dauer" moves the sort there ascending, shown by the upward arrow.
        QTest::mouseClick(list.headerCell(VersionColumn::duration), Qt::LeftButton);
        f.settle();
        QCOMPARE(list.shownHeaders().at(3), QStringLiteral("Dauer ↑"));
        list.resize(1000, 200);
        f.settle();
        QCOMPARE(list.shownHeaders().size(), 6);  // Begonnen; no settings in any row
        shootBoth(&list, QStringLiteral("orders-versiontable"));

        // Narrow after wide: the list is not held at its wide columns, and the
        // switch and the delete button stand one above the other, both whole.
        QWidget narrow;
        // The list is put into a layout so its width is set by its parent; going from 1000 to 280
        // shows it does not keep the minimum of its wide columns.
        auto *column = new QVBoxLayout(&narrow);
        column->setContentsMargins(0, 0, 0, 0);
        list.setParent(&narrow);
        column->addWidget(&list);
        narrow.resize(1000, 300);
        narrow.show();
        f.settle();
        narrow.resize(280, 300);
        f.settle();
        QCOMPARE(list.width(), 280);
        // Too narrow for more than the change beside its number: the state gives way to it.
        QCOMPARE(list.shownHeaders(), QStringList({"Version", "Änderung"}));
        // The switch and the delete button must be stacked (the button's top at or below the
        // switch's bottom), the switch no narrower than its size hint, and the button ending
        // inside the list.
        const QRect box = list.confirmSwitch()->geometry();
        const QRect button = list.deleteCheckedButton()->geometry();
        QVERIFY2(button.top() >= box.bottom(), "the delete button stands below the switch");
        QVERIFY(box.width() >= list.confirmSwitch()->sizeHint().width());
        QVERIFY(button.right() < list.width());
        // The list lives on the stack and was made a child of narrow, which is destroyed first;
        // detaching it here keeps narrow from deleting it.
        list.setParent(nullptr);
    }

    void generatorScreen()
    {
        OrdersFixture f;
        GeneratorScreen screen(Page::speech, f.window());
        auto *settings = new QLabel(QStringLiteral("Sprache einstellen"));
        screen.setSettings(settings);
        screen.setCenter(new EmptyStage(QStringLiteral("soundwave"), QStringLiteral("Hinweis")));
        screen.setRecipe(new RecipePanel(QStringLiteral("Neuer Auftrag"), QString()));
        screen.resize(1200, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // The kicker names the page, and the headline comes from the recipe panel's title.
        QCOMPARE(screen.kickerLabel()->text(), QStringLiteral("Sprache"));
        QCOMPARE(screen.headlineLabel()->fullText(), QStringLiteral("Neuer Auftrag"));
        // With no order set there is nothing to delete, so the button is hidden; the recipe column
        // starts at its default of 400.
        QVERIFY(!screen.deleteButton()->isVisible());
        QCOMPARE(screen.recipeColumn()->width(), 400);
        QCOMPARE(screen.settingsButton()->toolTip(), QStringLiteral("Einstellungen für Sprache (Strg+;)"));

        // The window must be active for the Ctrl+; shortcut to fire.
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QTest::keySequence(&screen, QKeySequence(QStringLiteral("Ctrl+;")));
        QTRY_VERIFY(screen.settingsShown());  // the button's shortcut clicks it
        // 440 wide, as high as its settings (one line here) and within the window it opens from.
        QWidget *popover = screen.settingsPopover();
        QCOMPARE(popover->width(), 440);
        QVERIFY2(popover->height() < 80, qPrintable(QString::number(popover->height())));
        // The popover's frame has to lie wholly within the screen's rectangle in global
        // coordinates.
        QVERIFY(QRect(screen.mapToGlobal(QPoint(0, 0)), screen.size()).contains(popover->frameGeometry()));
        QVERIFY(settings->isVisible());
        // Toggling again closes the popover.
        screen.toggleSettings();
        QVERIFY(!screen.settingsShown());

        // Drag the handle 50 to the left, then double-click it.
        QWidget *handle = screen.handle();
        QCOMPARE(handle->toolTip(), QStringLiteral("Ziehen: Breite der Parameter ändern · Doppelklick: zurücksetzen"));
        // Dragging 50 to the left widens the recipe column by 50, from 400 to 450, so the column
        // lies right of the handle; the move event is built by hand so it carries the held left
        // button in its buttons.
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(50, 0)), handle->mapToGlobal(QPointF(start - QPoint(50, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start - QPoint(50, 0));
        // The new width is stored in UserDefaults under ui.recipeWidth as well as applied to the
        // column.
        QCOMPARE(UserDefaults::doubleValue(QStringLiteral("ui.recipeWidth")), 450.0);
        QCOMPARE(screen.recipeColumn()->width(), 450);
        QTest::mouseDClick(handle, Qt::LeftButton);
        // Back to the default: nothing stored, 400 where the centre keeps its room.
        QVERIFY(!UserDefaults::doubleValue(QStringLiteral("ui.recipeWidth")));
        QTRY_COMPARE(screen.recipeColumn()->width(), 400);

        bool deleted = false;
        // setOrder sets the title, adds the order number to the kicker after " · " and makes the
        // delete button visible; the callback runs only once the confirmation is accepted, not on
        // cancel.
        screen.setOrder(QStringLiteral("Gute Nacht"), QStringLiteral("Auftrag 0003"), [&] { deleted = true; });
        QCOMPARE(screen.kickerLabel()->text(), QStringLiteral("Sprache · Auftrag 0003"));
        QVERIFY(screen.deleteButton()->isVisible());
        QCOMPARE(screen.deleteButton()->accessibleName(), QStringLiteral("Auftrag löschen – mit allen Versionen"));
        QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
        QCOMPARE(screen.confirmation()->text(), QStringLiteral("Auftrag „Gute Nacht“ löschen?"));
        buttonNamed(screen.confirmation(), QStringLiteral("Abbrechen"))->click();
        QVERIFY(!deleted);
        QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
        buttonNamed(screen.confirmation(), QStringLiteral("Auftrag und alle Versionen löschen"))->click();
        QVERIFY(deleted);

        // Showing the monitor side panel hides the recipe column.
        f.windowState.setPanel(SidePanel::monitor);
        QVERIFY(!screen.recipeColumn()->isVisible());
        // Overview mode replaces the kicker's detail with "alle Aufträge", sets the headline to
        // "Übersicht" and hides both the delete button and the centre; leaving it brings the
        // centre back.
        f.workspace.setOverview(Page::speech, true);
        QCOMPARE(screen.kickerLabel()->text(), QStringLiteral("Sprache · alle Aufträge"));
        QCOMPARE(screen.headlineLabel()->fullText(), QStringLiteral("Übersicht"));
        QVERIFY(screen.overview());
        QVERIFY(!screen.deleteButton()->isVisible());
        QVERIFY(!screen.center()->isVisible());
        f.workspace.setOverview(Page::speech, false);
        QVERIFY(!screen.overview());
        QVERIFY(screen.center()->isVisible());
    }

    // An image order on its page: the image on the stage, the stage bar with
    // copy and reveal, the request block and the version table.
    void orderPage()
    {
        OrdersFixture f;
        // A real 320x200 PNG is written for version 2, so the stage can show a preview; version 1
        // has no file.
        const QString file = f.env.dataFolder() + QStringLiteral("/Images/Version 2.png");
        QDir().mkpath(QFileInfo(file).absolutePath());
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QVERIFY(picture.save(file));
        Job root = f.job(QStringLiteral("a lighthouse in a storm"), Job::Kind::image, 20);
        // The headline shows the idea, "Ein Leuchtturm im Sturm", rather than the English prompt.
        root.idea = QStringLiteral("Ein Leuchtturm im Sturm");
        root.orderNumber = 7;
        root.startedAt = root.receivedAt;
        root.finishedAt = root.receivedAt.addSecs(14);
        Job two = f.versionOf(root, 2, QStringLiteral("a lighthouse at night"));
        two.wish = QStringLiteral("bei Nacht");
        two.orderNumber = 7;
        two.fileURL = QUrl::fromLocalFile(file);
        // Started 75 seconds before it was received, which the version table shows as "1 min 15
        // s".
        two.startedAt = two.receivedAt.addSecs(-75);
        two.finishedAt = two.receivedAt;
        two.model = QStringLiteral("flux-schnell");
        f.store->setJobs({root, two});

        WindowPieces pieces = f.window();
        pieces.imageText = ImageTextService::roleService(&f.control);
        ImageOccasion page(pieces);
        page.resize(1300, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        f.settle();
        QVERIFY(page.orderView());
        // The kicker joins the page name and the padded order number 7.
        QCOMPARE(page.orderView()->screen()->headlineLabel()->fullText(), QStringLiteral("Ein Leuchtturm im Sturm"));
        QCOMPARE(page.orderView()->screen()->kickerLabel()->text(), QStringLiteral("Bild · Auftrag 0007"));
        QVERIFY(page.orderView()->stage()->findChild<QWidget *>(QStringLiteral("previewImage")));
        // The latest version is selected, so there is no next version to step to.
        QCOMPARE(page.orderView()->stageBar()->positionLabel()->text(), QStringLiteral("Version 2 von 2"));
        QVERIFY(!page.orderView()->stageBar()->nextButton()->isEnabled());
        // Version 2 shows its change wish under "Dein Änderungswunsch"; version 1 below shows its
        // description under "Deine Beschreibung" instead.
        QCOMPARE(page.orderView()->inputBlock()->request()->titleLabel()->text(), QStringLiteral("Dein Änderungswunsch"));
        QCOMPARE(page.orderView()->inputBlock()->request()->textLabel()->text(), QStringLiteral("bei Nacht"));
        // A finished version has no state block to show.
        QVERIFY(!page.orderView()->stateView()->isVisible());
        QCOMPARE(page.orderView()->versionList()->shownLines().first(),
                 QStringLiteral("2 | „bei Nacht“ | flux-schnell | 11:58 | 1 min 15 s | fertig"));
        shootBoth(&page, QStringLiteral("orders-orderview"));

        auto *actions = page.orderView()->stageBar()->findChild<ResultActions *>();
        QVERIFY(actions);
        QCOMPARE(actions->copyButton()->accessibleName(), QStringLiteral("Bild kopieren"));
        QVERIFY(actions->saveButton());  // the Bild page saves a copy
        // The copy lands in the fixture's desktop; the tooltip confirms it and returns to the
        // label once the clock advances by 2.
        QTest::mouseClick(actions->copyButton(), Qt::LeftButton);
        QCOMPARE(f.desktop->images.size(), 1);
        QCOMPARE(actions->copyButton()->toolTip(), QStringLiteral("In die Zwischenablage kopiert"));
        f.clock->advance(2);
        QCOMPARE(actions->copyButton()->toolTip(), QStringLiteral("Bild kopieren"));
        // Reveal hands the version's file URL to the desktop, which records it.
        QTest::mouseClick(actions->revealButton(), Qt::LeftButton);
        QCOMPARE(f.desktop->revealed, QList<QUrl>{QUrl::fromLocalFile(file)});
        QCOMPARE(actions->revealButton()->accessibleName(), QStringLiteral("Im Dateimanager zeigen"));

        // Back to version 1: the page's symbol on the stage, its own request.
        QTest::mouseClick(page.orderView()->stageBar()->previousButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(page.orderView()->stageBar()->positionLabel()->text(), QStringLiteral("Version 1 von 2"));
        QCOMPARE(page.orderView()->inputBlock()->request()->titleLabel()->text(), QStringLiteral("Deine Beschreibung"));
        // Version 1 has no file, so no preview image is on the stage.
        QVERIFY(!page.orderView()->stage()->findChild<QWidget *>(QStringLiteral("previewImage")));

        // A queued version waits behind the running one.
        Job three = f.versionOf(root, 3, QStringLiteral("p"));
        three.state = Job::State::queued();
        // The speech job is the only running one while root and version 2 are finished, so the
        // queued version counts one job ahead of it although it belongs to another page.
        Job other = f.job(QStringLiteral("läuft"), Job::Kind::speech);
        other.state = Job::State::running(0, 0);
        f.store->setJobs({root, two, three, other});
        // Selects order root and, within it, version three.
        f.workspace.select(Page::image, root.id, three.id);
        f.settle();
        QCOMPARE(page.orderView()->stateView()->textLabel()->text(), QStringLiteral("Wartet – 1 vor dieser Version"));

        // compose() switches the page back to its form, dropping the order view.
        f.workspace.compose(Page::image);
        f.settle();
        QVERIFY(!page.orderView());
        QVERIFY(page.form() && page.form()->isVisible());
        shootBoth(&page, QStringLiteral("orders-composer"));
    }

    // The first order of a page replaces its composer.
    void firstOrderShows()
    {
        OrdersFixture f;
        WindowPieces pieces = f.window();
        pieces.imageText = ImageTextService::roleService(&f.control);
        ImageOccasion page(pieces);
        page.resize(1200, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // An empty store shows the composer, so there is no order view yet.
        QVERIFY(!page.orderView());
        Job job = f.job(QStringLiteral("Eine Katze"));
        job.state = Job::State::running(1, 4);
        f.store->setJobs({job});
        // The page switches on its own once the store has a first job; QTRY waits for that, and
        // every block of the view must then be visible, the state block included, since the job is
        // running.
        QTRY_VERIFY(page.orderView());
        QTRY_VERIFY(page.orderView()->stage() && page.orderView()->stage()->isVisible());
        QVERIFY(page.orderView()->stageBar()->isVisible());
        QVERIFY(page.orderView()->inputBlock()->isVisible());
        QVERIFY(page.orderView()->stateView()->isVisible());
        QVERIFY(page.orderView()->versionList()->line(job.id) && page.orderView()->versionList()->line(job.id)->isVisible());
        QVERIFY(page.orderView()->recipePanel()->isVisible());
    }

    // While the occasion cannot run, the link in the form's and the order's footer asks the page's
    // workspace for the page that fixes it.
    void fixLinkAsksTheWorkspace()
    {
        OrdersFixture f;
        QList<Page> requests;
        connect(&f.workspace, &Workspace::pageRequested, &f.workspace, [&requests](Page asked) { requests.append(asked); });
        WindowPieces pieces = f.window();
        pieces.imageText = ImageTextService::roleService(&f.control);
        ImageOccasion page(pieces);
        // The property is set before show so that the form is built with its fix link.
        page.setProperty("occasionReady", false);
        page.resize(1200, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.form());
        QPushButton *link = page.form()->findChild<RecipeFooter *>()->fixLink();
        QCOMPARE(link->text(), QStringLiteral("Engine hinzufügen …"));
        // The link only emits pageRequested on the workspace, which the lambda records; the page
        // shown does not change here.
        link->click();
        QCOMPARE(requests, QList<Page>{Page::engines});

        f.store->setJobs({f.job(QStringLiteral("Eine Katze"))});
        QTRY_VERIFY(page.orderView());
        page.orderView()->footer()->fixLink()->click();
        // The order view's footer sends the same request, so the list holds two entries.
        QCOMPARE(requests, (QList<Page>{Page::engines, Page::engines}));
    }

    // A damaged job file with a loop of regenerated versions opens at once.
    void loopOpens()
    {
        OrdersFixture f;
        Job a = f.job(QStringLiteral("a"));
        Job b = f.versionOf(a, 2, QStringLiteral("b"));
        // a is based on b while b is a version of a, a loop; the page still has to open with both
        // versions listed.
        a.family = a.id;
        a.basedOn = b.id;
        a.regenerated = true;
        b.regenerated = true;
        f.store->setJobs({a, b});
        WindowPieces pieces = f.window();
        pieces.imageText = ImageTextService::roleService(&f.control);
        ImageOccasion page(pieces);
        page.show();
        f.settle();
        QVERIFY(page.orderView());
        QCOMPARE(page.orderView()->versionList()->shownLines().size(), 2);
    }

    void blocks()
    {
        OrdersFixture f;
        // Without a sent text, or with one equal to the text, there is nothing more to show.
        InputBlock plain(QStringLiteral("Dein Text"), QStringLiteral("Hallo"));
        QVERIFY(!plain.hasMore());
        InputBlock same(QStringLiteral("Dein Text"), QStringLiteral("Hallo"), QStringLiteral("Hallo"));
        QVERIFY(!same.hasMore());
        InputBlock sent(QStringLiteral("Dein Text"), QStringLiteral("Hallo"), QStringLiteral("Hello"));
        sent.show();
        // A differing sent text gives more to show, but its block stays hidden until the
        // disclosure is clicked.
        QVERIFY(sent.hasMore());
        QVERIFY(!sent.sentBlock()->isVisible());
        QTest::mouseClick(sent.disclosure(), Qt::LeftButton);
        QVERIFY(sent.sentBlock()->isVisible());
        QCOMPARE(sent.sentBlock()->titleLabel()->text(), QStringLiteral("Einzelheiten"));
        QVERIFY(!sent.detailsLabel());
        // The copy button copies the shown text "Hallo", not the sent "Hello".
        QTest::mouseClick(sent.request()->copyButton()->button(), Qt::LeftButton);
        QCOMPARE(f.desktop->texts, QStringList{QStringLiteral("Hallo")});
        // Passing details makes hasMore true even though their text is empty.
        InputBlock details(QStringLiteral("x"), QStringLiteral("y"), std::nullopt, QStringLiteral("Einzelheiten"), QString());
        QVERIFY(details.hasMore());
        QCOMPARE(details.detailsLabel()->text(), QString());

        Job done;
        done.state = Job::State::finished();
        // A finished job hides its state view; a failed one shows "Gescheitert: " followed by its
        // message.
        VersionStateView finished(done, *f.store);
        QVERIFY(finished.isHidden());
        Job failed;
        failed.state = Job::State::failed(QStringLiteral("Dienst (500): kaputt"));
        VersionStateView failure(failed, *f.store);
        QCOMPARE(failure.textLabel()->text(), QStringLiteral("Gescheitert: Dienst (500): kaputt"));

        // With only a file URL there is only a reveal button.
        ResultActions onlyReveal(QStringLiteral("Musik"), {}, {}, QUrl::fromLocalFile(QStringLiteral("/tmp/x.wav")));
        QVERIFY(!onlyReveal.copyButton() && !onlyReveal.saveButton() && onlyReveal.revealButton());
        // While the desktop refuses, a copy is not marked copied and the button keeps its "files"
        // symbol.
        f.desktop->accepts = false;
        ResultActions refusing(QStringLiteral("Aufnahme"), [] { return copyFileToPasteboard(QUrl::fromLocalFile("/tmp/x.wav")); });
        QTest::mouseClick(refusing.copyButton(), Qt::LeftButton);
        QVERIFY(!refusing.copied());
        QCOMPARE(refusing.copyButton()->symbol(), QStringLiteral("files"));

        // The bar keeps the switcher on the first line and moves the actions below when narrow.
        const QUuid v1 = QUuid::createUuid();
        // One version, a meta text and a symbol: at 900 wide everything fits on one line, and at
        // 200 the actions move below.
        StageBar bar({{v1, 1}}, v1, {}, QStringLiteral("Flux · 4,2 s"), QStringLiteral("cpu"),
                     new ResultActions(QStringLiteral("Bild"), [] { return true; }, [] {}, QUrl::fromLocalFile("/tmp/b.png")));
        bar.resize(900, 40);
        bar.show();
        f.settle();
        QVERIFY(!bar.twoLines());
        QVERIFY(bar.metaChip());
        bar.resize(200, 80);
        f.settle();
        QVERIFY(bar.twoLines());
        // Too narrow for the chip beside the switcher: it takes a line of its own, whole.
        auto *chipText = bar.metaChip()->findChild<ClampedLabel *>();
        QCOMPARE(chipText->text(), QStringLiteral("Flux · 4,2 s"));
        // beside is the width the switcher and chip need side by side plus 16; 10 less forces the
        // chip onto its own line below the previous button, its text still whole.
        const int beside = bar.previousButton()->width() + bar.positionLabel()->width() + bar.nextButton()->width()
            + bar.metaChip()->width() + 16;
        bar.resize(beside - 10, 120);
        f.settle();
        QVERIFY(bar.metaChip()->geometry().top() >= bar.previousButton()->mapTo(&bar, QPoint(0, 0)).y()
                                                      + bar.previousButton()->height());
        QCOMPARE(bar.metaChip()->findChild<ClampedLabel *>()->text(), QStringLiteral("Flux · 4,2 s"));
        // Back at 900 the bar is one line again, and the chip is centred vertically with the
        // position label.
        bar.resize(900, 40);
        f.settle();
        QVERIFY(!bar.twoLines());
        QCOMPARE(bar.metaChip()->geometry().center().y(), bar.positionLabel()->mapTo(&bar, bar.positionLabel()->rect().center()).y());
        // An empty meta text gives no chip.
        StageBar bare({{v1, 1}}, v1, {}, QString());
        QVERIFY(!bare.metaChip());
        // A meta text longer than a caption's usual room shows whole while the bar has room for it.
        const QString speed = QStringLiteral("Wolke · gpt-4o-mini · 12 → 40 Token · Einlesen 0,4 s (30 T/s) · Erzeugen 24 T/s");
        StageBar wide({{v1, 1}}, v1, {}, speed, QStringLiteral("cloud"),
                      new ResultActions(QStringLiteral("Antwort"), [] { return true; }, [] {}, std::nullopt));
        wide.resize(1000, 40);
        wide.show();
        f.settle();
        QVERIFY(!wide.twoLines());
        QCOMPARE(wide.metaChip()->findChild<ClampedLabel *>()->text(), speed);
    }

    void recipePieces()
    {
        OrdersFixture f;
        QWidget page;
        page.setProperty("occasionReady", false);
        // With the page's occasionReady false the field starts read-only; setReady(true) makes it
        // editable, and the copy button appears only once there is text.
        auto *box = new RecipeTextBox(QStringLiteral("Was soll anders werden?"), QStringLiteral("z. B. heller"), 5, 14,
                                      true, true, false, &page);
        QVERIFY(box->field()->isReadOnly());
        box->setReady(true);
        page.show();
        QVERIFY(!box->copyButton()->isVisible());
        QTest::keyClicks(box->field(), QStringLiteral("a"));
        QVERIFY(box->copyButton()->isVisible());
        // The field is at least 5 lines high and at most 14, so 16 lines of text stop at the
        // height for 14.
        QCOMPARE(box->field()->height(), box->fieldHeightFor(5));
        box->setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16"));
        QCOMPARE(box->field()->height(), box->fieldHeightFor(14));
        // Not ready again: typing is refused.
        box->setReady(false);
        QTest::keyClicks(box->field(), QStringLiteral("x"));
        QVERIFY(!box->text().contains(u'x'));

        RecipeDisclosure disclosure(QStringLiteral("Prompt an das Bildmodell (Englisch)"), true, new QLabel(QStringLiteral("p")));
        QVERIFY(disclosure.isOpen());
        // While it differs from the base the section stays open, but the toggle is remembered and
        // applies once setChanged(false) is called; only the next toggle closes it.
        disclosure.toggle();
        QVERIFY(disclosure.isOpen());  // differs from the base: stays open
        disclosure.setChanged(false);
        QVERIFY(disclosure.isOpen());  // the click was remembered
        disclosure.toggle();
        QVERIFY(!disclosure.isOpen());

        RecipeOptions one(QStringLiteral("Optionen"), {QStringLiteral("Flux"), QStringLiteral("4 Schritte")}, false);
        RecipeOptions other(QStringLiteral("Optionen"), {}, false);
        one.show();
        other.show();
        // The summary joins the options with " · "; with no options it is hidden.
        QCOMPARE(one.summaryLabel()->fullText(), QStringLiteral("Flux · 4 Schritte"));
        QVERIFY(!other.summaryLabel()->isVisible());
        // The open state is one setting shared by every group, stored as ui.recipeOptions; the
        // other group follows on the next pass, hence QTRY.
        QTest::mouseClick(one.header(), Qt::LeftButton);
        QTRY_VERIFY(other.content()->isVisible());  // one setting for every group, told on the next pass
        QVERIFY(!one.summaryLabel()->isVisible());
        QCOMPARE(UserDefaults::boolValue(QStringLiteral("ui.recipeOptions")), true);

        SeedMenu seed(false, std::nullopt);
        // The button shows the lower-case "beibehalten"; choosing the second action asks for a new
        // seed and shows "neu".
        QCOMPARE(seed.text(), QStringLiteral("beibehalten"));
        QCOMPARE(seed.menu()->actions().first()->text(), QStringLiteral("Beibehalten"));
        seed.menu()->actions().at(1)->trigger();
        QVERIFY(seed.newSeed());
        QCOMPARE(seed.text(), QStringLiteral("neu"));

        // An unknown role name is shown as given, and no item in the menu carries the check mark.
        RoleMenu roles({Occasion::image}, QStringLiteral("gibt-es-nicht"));
        QCOMPARE(roles.text(), QStringLiteral("gibt-es-nicht"));
        QCOMPARE(roles.toolTip(), QStringLiteral("Welche Engine und welches Modell den Auftrag rechnet"));
        QVERIFY(!roles.shownItems().isEmpty());
        for (const QString &item : roles.shownItems())
            QVERIFY(!item.startsWith(QStringLiteral("✓")));

        // A single entry gives no history; two give a bullet line and then an arrow line.
        RecipeHistory single({QStringLiteral("Eine Katze")});
        QVERIFY(single.shownLines().isEmpty());
        RecipeHistory two({QStringLiteral("Eine Katze"), QStringLiteral("in Blau")});
        QCOMPARE(two.shownLines(), QStringList({"• Eine Katze", "→ in Blau"}));

        bool regenerated = false;
        RecipeFooter::Inputs inputs;
        inputs.changes = {QStringLiteral("Wunsch")};
        inputs.base = 2;
        inputs.primaryTitle = QStringLiteral("Version 3 erzeugen");
        inputs.regenerate = [&] { regenerated = true; };
        inputs.regenerateHelp = QStringLiteral("Version 2 noch einmal");
        RecipeFooter footer(inputs, nullptr);
        footer.show();
        // One change against base 2 gives the status line and the changed dot; the primary
        // button's tooltip shows its shortcut.
        QCOMPARE(footer.statusLabel()->fullText(), QStringLiteral("1 Änderung gegenüber Version 2: Wunsch"));
        QVERIFY(footer.dot()->isVisible());
        QCOMPARE(footer.primaryButton()->toolTip(), QStringLiteral("Strg+↩"));
        // Not ready disables regenerate; once ready again, a click calls the regenerate callback.
        footer.setReady(false);
        QVERIFY(!footer.regenerateButton()->isEnabled());
        footer.setReady(true);
        footer.regenerateButton()->click();
        QVERIFY(regenerated);
    }
};

TESSRO_GERMAN_TEST_MAIN(TestOrderViews, QApplication)
} // namespace tst_orderviews
#include "tst_orderviews.moc"
