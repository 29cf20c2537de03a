// The five administration pages offscreen: each is driven through its model
// and checked in what it shows; each saves a light and a dark screenshot
// into the build folder.
#include "ControlPieces.h"
#include "Screenshots.h"
#include "AdminFixture.h"
#include "WaitForIdle.h"
#include "core/config/EnginePlatform.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/JobStoreClock.h"
#include "ui/widgets/RowScroller.h"
#include "ui/widgets/SegmentBar.h"
#include "ui/pages/admin/AdminPages.h"
#include "ui/pages/admin/AdminStyle.h"
#include "ui/pages/admin/AppsPage.h"
#include "ui/pages/admin/GeneratorPage.h"
#include "ui/pages/admin/LogPage.h"
#include "ui/pages/admin/RoleDefaults.h"
#include "ui/pages/admin/RoleEditor.h"
#include "ui/pages/admin/RolesPage.h"
#include "ui/pages/admin/ServicePage.h"
#include "ui/widgets/ApiCallDetail.h"
#include "ui/widgets/CopyButton.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/PageHost.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_adminpages {

namespace {

// Shows the page at a window's size and saves it in both palettes.
void screenshots(QWidget *page, const QString &name)
{
    // The page is resized and shown even when no screenshot is wanted, so checks after this call
    // see a shown page at this size.
    page->resize(1000, 720);
    page->show();
    if (!Screenshots::wanted())
        return;
    // Light first, then dark; the palette goes back to light at the end so later checks in the
    // same test see the light page.
    for (const bool dark : {false, true}) {
        AdminStyle::applyPalette(page, dark);
        QVERIFY(waitForIdle());  // shown children and layout requests come through the event loop
        // Files land beside the test program, e.g. "admin-apps-light.png" and
        // "admin-apps-dark.png".
        const QString path = QCoreApplication::applicationDirPath() + u'/' + name + (dark ? "-dark.png" : "-light.png");
        QVERIFY(page->grab().save(path));
    }
    AdminStyle::applyPalette(page, false);
}

// A QLabel placed in a cell wins over the cell's item, and a row with neither gives an empty
// string; e.g. two rows holding "–" items give {"–", "–"}.
QStringList columnTexts(QTableWidget *table, int column)
{
    QStringList list;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (auto *label = qobject_cast<QLabel *>(table->cellWidget(r, column)))
            list << label->text();
        else
            list << (table->item(r, column) ? table->item(r, column)->text() : QString());
    }
    return list;
}

// The names of an accessible interface's descendants, depth first.
QStringList accessibleNames(QAccessibleInterface *node)
{
    // Each child's name is added before its descendants' names; a null node gives an empty list
    // and null children are skipped.
    QStringList names;
    for (int i = 0; node && i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child)
            continue;
        names << child->text(QAccessible::Name);
        names << accessibleNames(child);
    }
    return names;
}

} // namespace

// init makes fresh surroundings for every test function and cleanup drops them in the opposite
// order; m_control points into m_service, so it is cleared before m_service is reset.
class TestAdminPages : public QObject {
    Q_OBJECT
    std::unique_ptr<ControlPieces> m_service;  // engine control with its store, made afresh for each test
    EngineControl *m_control = nullptr;
    std::unique_ptr<AdminViews> views;

private Q_SLOTS:
    void init()
    {
        views = std::make_unique<AdminViews>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    void cleanup()
    {
        m_control = nullptr;
        m_service.reset();
        views.reset();
    }

    void appsPage()
    {
        // The page reads its counts from the store's request log, which the test later writes to.
        AppsPage page(&views->pieces.log);
        page.show();
        // With no clients stored, the header reports none, renewing is disabled and copying the
        // guide still works.
        QVERIFY(page.header()->text().startsWith(QStringLiteral("Noch keine Anwendung")));
        QVERIFY(!page.button(QStringLiteral("renew"))->isEnabled());
        QVERIFY(page.button(QStringLiteral("guide"))->isEnabled());
        // Two adds make two clients; the newest row, row 1, is the one left selected.
        page.button(QStringLiteral("add"))->click();
        page.button(QStringLiteral("add"))->click();
        QTableWidget *table = page.table();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->selectionModel()->selectedRows().first().row(), 1);
        // The new row's name is ready to be typed over.
        QCOMPARE(static_cast<QLineEdit *>(table->cellWidget(1, 0))->selectedText(), QStringLiteral("Neue Anwendung"));
        auto *name = static_cast<QLineEdit *>(table->cellWidget(0, 0));
        QCOMPARE(name->text(), QStringLiteral("Neue Anwendung"));
        // A name the keyboard is not in shows from its start; typed at its end, it grows.
        QCOMPARE(name->cursorPosition(), 0);
        name->setFocus();
        // end(false) moves the cursor to the end without selecting, so the typed text is appended
        // instead of replacing the name.
        name->end(false);
        QTest::keyClicks(name, QStringLiteral(" X"));
        // The new name is in Settings right after typing, without Return, so the page saves as the
        // field changes.
        QCOMPARE(Settings::clients()[0].name, QStringLiteral("Neue Anwendung X"));
        // The key button starts with the whole key; a click shortens it to its first 8 characters
        // and an ellipsis, with a tooltip to show it again.
        auto *key = table->cellWidget(0, 1)->findChild<QPushButton *>(QStringLiteral("key"));
        QCOMPARE(key->text(), Settings::clients()[0].key);
        key->click();
        QCOMPARE(key->text(), Settings::clients()[0].key.left(8) + QStringLiteral("…"));
        QCOMPARE(key->toolTip(), QStringLiteral("Klicken zum Anzeigen"));
        // The copy button hands the key to the recording desktop, whose last text is checked.
        table->cellWidget(0, 1)->findChild<QToolButton *>(QStringLiteral("copyKey"))->click();
        QCOMPARE(views->desktop->texts.last(), Settings::clients()[0].key);
        QCOMPARE(columnTexts(table, 2), (QStringList{"–", "–"}));
        // One logged request for the renamed client must raise its count in column 3 to 1 and fill
        // its last-use cell in column 2, while the other client stays at 0.
        views->pieces.log.logRequest(QStringLiteral("Neue Anwendung X"), QStringLiteral("Text generieren"), QStringLiteral("/t"), 200);
        QTRY_COMPARE(columnTexts(table, 3), (QStringList{"1", "0"}));  // within the page's refresh interval
        QVERIFY(columnTexts(table, 2).first() != QStringLiteral("–"));

        // Every cell, with the key, its copy button and the share choice, is in the accessibility tree.
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(table);
        QCOMPARE(tree->role(), QAccessible::Table);
        const QStringList names = accessibleNames(tree);
        for (const QString &shown : {QStringLiteral("Anwendung"), QStringLiteral("Schlüssel"),
                                     QStringLiteral("Anwendung: Neue Anwendung X"),
                                     QStringLiteral("Schlüssel: ") + key->text(), QStringLiteral("Schlüssel kopieren"),
                                     QStringLiteral("Zuletzt: –"), QStringLiteral("Anfragen: 1"),
                                     QStringLiteral("Rechenzeit höchstens")})
            QVERIFY2(names.contains(shown), qPrintable(shown + QStringLiteral(" not in ") + names.join(u'|')));
        // Searches two levels, the table's children and their children, for the copy button's
        // accessible node and stops at the first match.
        QAccessibleInterface *copy = nullptr;
        for (int i = 0; i < tree->childCount() && !copy; ++i)
            for (int j = 0; j < tree->child(i)->childCount(); ++j)
                if (tree->child(i)->child(j)->text(QAccessible::Name) == QStringLiteral("Schlüssel kopieren"))
                    copy = tree->child(i)->child(j);
        QVERIFY(copy && copy->actionInterface());
        // Clearing the recorded texts first proves that exactly one copy came from the
        // accessibility press.
        views->desktop->texts.clear();
        copy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(views->desktop->texts, QStringList{Settings::clients()[0].key});
        // Column 4 holds the share choice; setCurrentIndex alone does not emit activated, so it is
        // emitted by hand as a user's pick would, and index 2 (50 % among the usual steps) stores
        // a maximum priority of 50.
        auto *share = static_cast<QComboBox *>(table->cellWidget(0, 4));
        QCOMPARE(share->currentText(), QStringLiteral("100 %"));
        share->setCurrentIndex(2);
        Q_EMIT share->activated(2);
        QCOMPARE(Settings::clients()[0].maxPriority, std::optional<int>(50));

        // Turning on the switch writes server.allowWithoutKey to the user defaults and changes the
        // caption below it.
        page.allowSwitch()->click();
        QCOMPARE(UserDefaults::boolValue(QStringLiteral("server.allowWithoutKey")), std::optional<bool>(true));
        QVERIFY(page.findChild<QLabel *>(QStringLiteral("allowCaption"))->text().startsWith(QStringLiteral("Wer die Adresse")));
        // A change made elsewhere shows on the page.
        UserDefaults::set(QStringLiteral("log.content"), false);
        QTRY_VERIFY(!page.contentSwitch()->isChecked());

        // The guide button shows "Kopiert" until two seconds pass on the manual clock, which moves
        // only when the test advances it.
        page.button(QStringLiteral("guide"))->click();
        QCOMPARE(page.button(QStringLiteral("guide"))->text(), QStringLiteral("Kopiert"));
        views->clock->advance(2);
        QCOMPARE(page.button(QStringLiteral("guide"))->text(), QStringLiteral("Anleitung kopieren"));
        screenshots(&page, QStringLiteral("admin-apps"));
        // Remove deletes the selected row; with one row left, remove is disabled.
        page.button(QStringLiteral("remove"))->click();
        QCOMPARE(table->rowCount(), 1);
        QVERIFY(!page.button(QStringLiteral("remove"))->isEnabled());
    }

    // A share stored outside the offered steps is shown, not an empty choice.
    void appsPageShowsAStoredShare()
    {
        // A stored share of 60, which is not among the usual steps.
        AppClient notes{QUuid::createUuid(), QStringLiteral("Notizen"), AppClient::newKey(), 60};
        Settings::saveClients({notes});
        AppsPage page(&views->pieces.log);
        auto *share = qobject_cast<QComboBox *>(page.table()->cellWidget(0, 4));
        QVERIFY(share);
        QCOMPARE(share->currentText(), QStringLiteral("60 %"));
        QStringList offered;
        for (int i = 0; i < share->count(); ++i)
            offered << share->itemText(i);
        // The stored 60 % is offered at its place in the descending order, between 80 % and 50 %.
        QCOMPARE(offered, (QStringList{"100 %", "80 %", "60 %", "50 %", "25 %", "10 %"}));
    }

    void logPage()
    {
        // Five requests alternate between Notizen (even i) and Mediathek (odd i), each taking 1.5
        // clock seconds; the one with i == 3 ends with 503.
        for (int i = 0; i < 5; ++i) {
            const QUuid id = views->pieces.log.logRequest(i % 2 ? QStringLiteral("Mediathek") : QStringLiteral("Notizen"),
                                               QStringLiteral("Text generieren"), QStringLiteral("/text/generate"), 0);
            views->clock->advance(1.5);
            views->pieces.log.finishRequest(id, i == 3 ? 503 : 200);
        }
        // A rejection and one request still running bring the log to 5 + 1 + 1 = 7 entries.
        views->pieces.log.logRejection(QStringLiteral("10.0.0.9"), QStringLiteral("Schlüssel falsch"), QStringLiteral("GET /v1/models"), {});
        const QUuid running = views->pieces.log.logRequest(QStringLiteral("Mediathek"), QStringLiteral("Bild generieren"),
                                                QStringLiteral("/image/generate"), 0);
        views->pieces.log.markRequestStarted(running);
        LogPage page(&views->pieces.log);
        page.show();
        QCOMPARE(page.table()->rowCount(), 7);
        QCOMPARE(page.countLabel()->text(), QStringLiteral("7 Einträge"));
        // Newest entries come first: row 0 is the running request and row 1 the rejection, shown
        // with 401.
        QCOMPARE(page.table()->item(1, 2)->text(), QStringLiteral("Abgewiesen"));
        QVERIFY(page.table()->cellWidget(0, 5));  // running: a busy indicator
        QCOMPARE(page.table()->item(1, 5)->text(), QStringLiteral("401"));
        QCOMPARE(page.appPicker()->count(), 4);

        // Capitals and a trailing space still find the three Notizen requests, those with i = 0, 2
        // and 4.
        QTest::keyClicks(page.searchField(), QStringLiteral("NOTIZEN "));
        QCOMPARE(page.table()->rowCount(), 3);
        page.searchField()->clear();
        // clear() does not emit textEdited, so the signal is emitted by hand to refilter the
        // table; the same holds for activated after setCurrentIndex below.
        Q_EMIT page.searchField()->textEdited(QString());
        page.kindPicker()->setCurrentIndex(9);
        Q_EMIT page.kindPicker()->activated(9);
        QCOMPARE(page.table()->rowCount(), 1);
        // Kind 0 shows every entry again before the screenshot.
        page.kindPicker()->setCurrentIndex(0);
        Q_EMIT page.kindPicker()->activated(0);
        screenshots(&page, QStringLiteral("admin-log"));

        // A double click opens the call's detail; closing it clears the shown call.
        Q_EMIT page.table()->cellDoubleClicked(0, 0);
        QVERIFY(page.detail());
        // The double-clicked row 0 is the running request, so the detail shows its id.
        QCOMPARE(page.detail()->id(), running);
        page.detail()->close();
        // QTRY because the model may clear its shown call only after the close event has been
        // handled.
        QTRY_VERIFY(!page.model()->shown());

        // Clearing goes through a confirmation dialog; afterwards one entry is left, the count
        // switches to the singular and the clear button is disabled.
        page.clearButton()->click();
        QTRY_VERIFY(page.clearDialog());
        page.clearDialog()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        QTRY_COMPARE(page.table()->rowCount(), 1);
        QCOMPARE(page.countLabel()->text(), QStringLiteral("1 Eintrag"));
        QVERIFY(!page.clearButton()->isEnabled());
    }

    // A kind without any occasion shows its empty table with how to fill it.
    void rolesPageNamesAnEmptyTable()
    {
        // Every music occasion is removed, so the music table is the only empty one and exactly
        // one empty-table label exists.
        QList<Role> kept;
        for (const Role &role : Settings::roles())
            if (role.occasion != Occasion::music)
                kept << role;
        Settings::saveRoles(kept);
        RolesPage page(m_control);
        const QList<QLabel *> empty = page.findChildren<QLabel *>(QStringLiteral("empty"));
        QCOMPARE(empty.size(), 1);
        QVERIFY2(empty.first()->text().startsWith(QStringLiteral("Noch kein Anlass – „"))
                     && empty.first()->text().endsWith(QStringLiteral("“ legt einen an.")),
                 qPrintable(empty.first()->text()));
    }

    // No engine for a kind of work is said once above its section; each row
    // keeps a few lines at most, at a desktop's width and beside a side panel,
    // and the list never scrolls sideways.
    void rolesPageRowsStayLow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("desktop") << 1200;
        QTest::newRow("small window") << 800;
        QTest::newRow("beside a side panel") << 640;
    }
    void rolesPageRowsStayLow()
    {
        QFETCH(int, width);
        // Only the text engine is there: no other engine for any other work.
        QList<Engine> engines = Settings::engines();
        // Engines of the other-Tessro and cloud kinds are dropped, so no engine remains for image,
        // speech, transcription or music work.
        engines.removeIf([](const Engine &e) { return e.kind == EngineKind::tessro || e.kind == EngineKind::cloud; });
        Settings::saveEngines(engines);
        RolesPage page(m_control);
        page.resize(width, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(waitForIdle());
        QStringList notes;
        for (QLabel *note : page.findChildren<QLabel *>(QStringLiteral("sectionNote")))
            notes << note->text();
        // Each of the four kinds without an engine must have its note exactly once among the
        // section notes.
        for (Occasion kind : {Occasion::image, Occasion::speech, Occasion::transcription, Occasion::music})
            QVERIFY2(notes.count(EngineKinds::noEngineYet(kind)) == 1, qPrintable(notes.join(u'\n')));
        // removeDuplicates returns how many it removed, so 0 means no note repeats.
        QCOMPARE(notes.removeDuplicates(), 0);
        // The line height of the model label's font sets the bound each row is measured against.
        const int line = QFontMetrics(page.rows().first()->findChild<QLabel *>(QStringLiteral("model"))->font()).lineSpacing();
        for (QWidget *row : page.rows()) {
            auto *model = row->findChild<QLabel *>(QStringLiteral("model"));
            QVERIFY2(!model->text().contains(QStringLiteral("gibt es hier noch keine Engine")), qPrintable(model->text()));
            // The bound is three lines, two 11 px paddings and 8 px, e.g. with a 17 px line
            // spacing 51 + 22 + 8 = 81 px.
            QVERIFY2(row->height() <= 3 * line + 2 * 11 + 8, qPrintable(row->accessibleName() + u' ' + QString::number(row->height())));
        }
        auto *scroll = page.findChild<QScrollArea *>();
        // A maximum of 0 means the list has nothing to scroll sideways at this width.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    }

    // The columns of set width give way to the model's: the fallback first,
    // then the name (never below what its widest name and pill need) and engine.
    void rolesPageColumns_data()
    {
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("leastName");
        QTest::addColumn<int>("name");
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("fallback");
        // Rows: inner width, the least width the names need, then the expected name, engine and
        // fallback widths; e.g. at 700 the fallback is already 0 while name and engine keep 260
        // and 150.
        QTest::newRow("desktop") << 1032 << 190 << 260 << 150 << 160;
        QTest::newRow("1024 window") << 918 << 190 << 260 << 150 << 160;
        QTest::newRow("fallback gives way") << 700 << 190 << 260 << 150 << 0;
        QTest::newRow("beside a side panel") << 580 << 190 << 190 << 150 << 0;
        // With the least name width at 214, the name column takes exactly 214 at 580.
        QTest::newRow("beside a side panel, a longer name") << 580 << 214 << 214 << 150 << 0;
        // A name needing 400 still gets only 260 at 580, and the engine column shrinks to 120
        // instead.
        QTest::newRow("a name longer than the usual column") << 580 << 400 << 260 << 120 << 0;
        QTest::newRow("narrower still") << 500 << 190 << 190 << 120 << 0;
    }
    void rolesPageColumns()
    {
        QFETCH(int, inner);
        QFETCH(int, leastName);
        // columnsFor is computed from the two widths alone, so the rows check it without building
        // a page.
        const RolesPage::Columns columns = RolesPage::columnsFor(inner, leastName);
        QTEST(columns.name, "name");
        QTEST(columns.engine, "engine");
        QTEST(columns.fallback, "fallback");
    }

    void rolesPageAndEditor()
    {
        RolesPage page(m_control);
        screenshots(&page, QStringLiteral("admin-roles"));
        // The shipped occasions give seven rows; no editor shows yet.
        QCOMPARE(page.rows().size(), 7);
        QVERIFY(!page.showsEditor());
        // Searching "fast" leaves one row, which has no "standard" marker; clearing the search
        // brings back all seven, the first with that marker.
        QTest::keyClicks(page.searchField(), QStringLiteral("fast"));
        QCOMPARE(page.rows().size(), 1);
        QVERIFY(!page.rows().first()->findChild<QWidget *>(QStringLiteral("standard")));
        page.searchField()->clear();
        Q_EMIT page.searchField()->textEdited(QString());
        QCOMPARE(page.rows().size(), 7);
        QVERIFY(page.rows().first()->findChild<QWidget *>(QStringLiteral("standard")));

        // A click opens the editor; Strg+[ leads back.
        static_cast<QAbstractButton *>(page.rows().first())->click();
        QVERIFY(page.showsEditor());
        RoleEditor *editor = page.editor();
        QCOMPARE(editor->nameField()->text(), QStringLiteral("text-generate"));
        QVERIFY(page.deleteButton()->isEnabled());
        QCOMPARE(page.deleteButton()->toolTip(), QStringLiteral("Der letzte Anlass einer Aufgabe bleibt"));
        // The engine's models come from the fake server, so QTRY waits for them before the picker
        // is read.
        QTRY_VERIFY(editor->model()->engineModels().has_value());
        QCOMPARE(editor->modelPicker()->currentText(), QStringLiteral("m-2"));
        QVERIFY(!editor->warningLabel()->isVisibleTo(editor));
        // Typing " Extra" is saved at once and normalized: "text-generate" + " Extra" becomes
        // "text-generate-extra", and the remark and the example request use that form.
        QTest::keyClicks(editor->nameField(), QStringLiteral(" Extra"));
        QCOMPARE(Settings::roles().first().name, QStringLiteral("text-generate-extra"));
        QCOMPARE(editor->nameRemark()->text(), QStringLiteral("Wird gespeichert als „text-generate-extra“."));
        QVERIFY(editor->exampleLabel()->text().contains(QStringLiteral("\"model\": \"text-generate-extra\"")));
        // Fallback index 1 stores "text-generate-fast" and shows the balance switch.
        editor->fallbackPicker()->setCurrentIndex(1);
        Q_EMIT editor->fallbackPicker()->activated(1);
        QVERIFY(editor->balanceSwitch()->isVisibleTo(editor));
        QCOMPARE(Settings::roles().first().fallback, std::optional<QString>("text-generate-fast"));
        auto *reasoning = qobject_cast<QComboBox *>(editor->presets()->control(RoleDefaultsModel::Control::reasoning));
        // Reasoning index 3 stores "medium"; activated is emitted by hand because setCurrentIndex
        // does not emit it.
        reasoning->setCurrentIndex(3);
        Q_EMIT reasoning->activated(3);
        QCOMPARE(Settings::roles().first().reasoning, std::optional<QString>("medium"));
        screenshots(&page, QStringLiteral("admin-role-editor"));
        // Ctrl+[ closes the editor, and the list's first row carries the renamed occasion.
        QTest::keyClick(editor->nameField(), Qt::Key_BracketLeft, Qt::ControlModifier);
        QVERIFY(!page.showsEditor());
        QCOMPARE(page.rows().first()->accessibleName(), QStringLiteral("text-generate-extra"));

        // Adding opens the new occasion; deleting leads back to the list.
        page.model()->addRole(Occasion::music);
        QVERIFY(page.showsEditor());
        // A second music occasion is named with the suffix "-2", after the shipped one.
        QCOMPARE(page.editor()->nameField()->text(), QStringLiteral("music-generate-2"));
        page.deleteButton()->click();
        QVERIFY(!page.showsEditor());
        // Deleting the new occasion brings the list back to seven rows.
        QCOMPARE(page.rows().size(), 7);

        // Reset is confirmed through its dialog; QTRY waits until the first row carries the
        // shipped name again.
        page.resetButton()->click();
        QTRY_VERIFY(page.resetDialog());
        page.resetDialog()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        QTRY_COMPARE(page.rows().first()->accessibleName(), QStringLiteral("text-generate"));
    }

    void generatorPage()
    {
        GeneratorPage page(m_control);
        // The produced string starts from the first text occasion as the fixture set it, on engine
        // lm with model m-2.
        QCOMPARE(page.producedLabel()->text(), QStringLiteral("task=text;engine=lm;model=m-2;images_to=image-recognize"));
        // The address uses the host name given in AdminFixture's host facts.
        QCOMPARE(page.serverLabel()->text(), QStringLiteral("http://box.local:1235"));
        QTRY_VERIFY(!page.model()->loading());
        // Reading is disabled while the paste field is empty and enabled as soon as text is typed.
        QVERIFY(!page.readButton()->isEnabled());
        // Reading "speed=1,5" selects the speech task and writes the value back with a decimal
        // point, "speed=1.5".
        QTest::keyClicks(page.pasteField(), QStringLiteral("task=speech;voice=anna;speed=1,5"));
        QVERIFY(page.readButton()->isEnabled());
        page.readButton()->click();
        QCOMPARE(page.taskPicker()->currentText(), QStringLiteral("Sprache generieren · /speech/generate"));
        QVERIFY(page.producedLabel()->text().startsWith(QStringLiteral("task=speech;engine=mlx-audio")));
        QVERIFY(page.producedLabel()->text().endsWith(QStringLiteral("voice=anna;speed=1.5")));
        page.copyString()->button()->click();
        QCOMPARE(views->desktop->texts.last(), page.producedLabel()->text());
        QVERIFY(page.copyString()->copied());
        // The copied mark clears once two seconds pass on the manual clock.
        views->clock->advance(2);
        QVERIFY(!page.copyString()->copied());
        // Return on an empty paste field shows the problem label instead of reading.
        page.pasteField()->clear();
        QTest::keyClick(page.pasteField(), Qt::Key_Return);
        QVERIFY(page.problemLabel()->isVisibleTo(&page));
        QVERIFY(page.problemLabel()->text().startsWith(QStringLiteral("Das ist kein Parameter-String")));
        screenshots(&page, QStringLiteral("admin-generator"));
    }

    void servicePage()
    {
        ServicePage page(views->window());
        screenshots(&page, QStringLiteral("admin-service"));
        // The page starts with the service stopped and one address pill, built from the single
        // name in the fixture's host facts.
        QCOMPARE(page.statusTitle()->text(), QStringLiteral("Dienst angehalten"));
        QCOMPARE(page.portField()->text(), QStringLiteral("1235"));
        QCOMPARE(page.pills().size(), 1);
        QCOMPARE(page.pills().first()->text(), QStringLiteral("http://box.local:1235"));
        QVERIFY(!page.addressButton()->isVisibleTo(&page));
        QVERIFY(!page.publicCopy()->isVisibleTo(&page));
        // Clicking the pill copies its address and sets its "copied" property, which clears after
        // 1.5 clock seconds.
        page.pills().first()->click();
        QCOMPARE(views->desktop->texts.last(), QStringLiteral("http://box.local:1235"));
        QVERIFY(page.pills().first()->property("copied").toBool());
        views->clock->advance(1.5);
        QVERIFY(!page.pills().first()->property("copied").toBool());

        // The public host is stored in the user defaults on each keystroke; the public copy button
        // then appears with the full address, and the example request uses that host.
        QTest::keyClicks(page.publicField(), QStringLiteral("tessro.example.net"));
        QCOMPARE(UserDefaults::string(QStringLiteral("server.publicHost")), std::optional<QString>("tessro.example.net"));
        QVERIFY(page.publicCopy()->isVisibleTo(&page));
        QCOMPARE(page.publicCopy()->toolTip(), QStringLiteral("Kopieren: http://tessro.example.net:1235"));
        QVERIFY(page.exampleBox()->text().startsWith(QStringLiteral("POST http://tessro.example.net:1235/text/generate\n"
                                                                    "Authorization: Bearer")));
        // Example "3" switches the example box to the speech request, which the copy button then
        // copies whole.
        page.exampleButton(QStringLiteral("3"))->click();
        QVERIFY(page.exampleBox()->text().contains(QStringLiteral("/speech/generate")));
        page.exampleCopy()->click();
        QCOMPARE(views->desktop->texts.last(), QStringLiteral("POST http://tessro.example.net:1235/speech/generate\n{\"text\": "
                                                        "\"Guten Tag!\", \"voice\": \"anna\", \"language\": \"de\"}"));
        QVERIFY(page.usageHelpLabel()->text().contains(QStringLiteral("Basisadresse …:1235/v1")));

        // A port field holding text that is not a number is refused on Return: the store reports
        // the range message and the field goes back to its previous port.
        QTest::keyClicks(page.portField(), QStringLiteral("x"));
        QTest::keyClick(page.portField(), Qt::Key_Return);
        QCOMPARE(views->store->errorMessage(), std::optional<QString>("Der Port muss eine Zahl zwischen 1024 und 65535 sein."));
        QCOMPARE(page.portField()->text(), QStringLiteral("1235"));
        // The audio service cannot run here: its missing Python environment is nothing to fix, and
        // the engines that can be here stand behind the service, as on the Engines page.
        QVERIFY(!page.pythonHintLabel()->isVisibleTo(&page));
        // Only the part of each tile's accessible name before the first ':' is compared: the
        // built-in engines first, then the fixture's three engines in the order they were saved.
        QStringList tiles;
        for (const QWidget *tile : page.tiles())
            tiles << tile->accessibleName().section(u':', 0, 0);
        QCOMPARE(tiles, (QStringList{"ACE-Step", "LM Studio", "Ollama", "LM Test", "Büro", "Wolke"}));
    }

    // The six examples stay on one line at every width: where the page is
    // narrow (1024 px beside a side panel) the bar slides between two arrows
    // and a chosen example shows whole; where it is wide the bar stands whole.
    void serviceExamplesOnOneLine_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("slides");
        QTest::newRow("beside a side panel at 1024") << 640 << true;
        QTest::newRow("narrower") << 520 << true;
        QTest::newRow("wide") << 1300 << false;
    }
    void serviceExamplesOnOneLine()
    {
        QFETCH(int, width);
        QFETCH(bool, slides);
        ServicePage page(views->window());
        // Example 0 is chosen before showing so the bar starts at its left end.
        page.model()->chooseExample(0);
        page.resize(width, 1600);
        page.show();
        QVERIFY(waitForIdle());
        RowScroller *row = page.exampleRow();
        // Every example button must share the first button's top edge, so all six sit on one line.
        const int top = page.exampleButton(QStringLiteral("0"))->mapTo(&page, QPoint(0, 0)).y();
        for (int i = 0; i < 6; ++i) {
            SegmentBar::Button *button = page.exampleButton(QString::number(i));
            QCOMPARE(button->mapTo(&page, QPoint(0, 0)).y(), top);
            QCOMPARE(button->text(), ServicePageModel::examples()[i].label);
        }
        // The row is 6 px taller than a button and ends inside its parent, so it never overflows
        // sideways.
        QCOMPARE(row->height(), page.exampleButton(QStringLiteral("0"))->height() + 6);
        QVERIFY(row->geometry().right() < row->parentWidget()->width());
        // Whether the row slides decides whether both arrows are visible, at each width in the
        // data.
        QCOMPARE(row->slides(), slides);
        QCOMPARE(row->forwardButton()->isVisible(), slides);
        QCOMPARE(row->backButton()->isVisible(), slides);
        if (!slides)
            return;
        // At the start: nothing to the left; the last example hidden to the right.
        QVERIFY(!row->backButton()->isEnabled());
        QVERIFY(row->forwardButton()->isEnabled());
        // The last example chosen shows whole between the arrows.
        page.model()->chooseExample(5);
        QVERIFY(waitForIdle());
        QVERIFY(row->offset() > 0);
        const QRect last(page.exampleButton(QStringLiteral("5"))->mapTo(row, QPoint(0, 0)),
                         page.exampleButton(QStringLiteral("5"))->size());
        QVERIFY(last.left() >= row->backButton()->width());
        QVERIFY(last.right() < row->forwardButton()->x());
        QVERIFY(!row->forwardButton()->isEnabled());
        row->backButton()->click();
        QVERIFY(row->forwardButton()->isEnabled());
    }

    // The frame's pages start afresh on every visit.
    void pagesStartAfreshOnEveryVisit()
    {
        // make gives a PageHost for the roles page and null for Page::text.
        std::unique_ptr<QWidget> host(AdminPages::make(Page::roles, WindowPieces{.store = views->store.get(), .control = m_control}));
        QVERIFY(host);
        QVERIFY(!AdminPages::make(Page::text, WindowPieces{.store = views->store.get(), .control = m_control}));
        host->show();
        auto *page = qobject_cast<RolesPage *>(static_cast<PageHost *>(host.get())->page());
        QVERIFY(page);
        // A search typed before hiding must be gone after showing again: the host shows a page
        // whose search is empty and which lists all seven rows.
        QTest::keyClicks(page->searchField(), QStringLiteral("music"));
        host->hide();
        host->show();
        page = qobject_cast<RolesPage *>(static_cast<PageHost *>(host.get())->page());
        QCOMPARE(page->searchField()->text(), QString());
        QCOMPARE(page->rows().size(), 7);
    }
};

TESSRO_TEST_MAIN(TestAdminPages)
} // namespace tst_adminpages
#include "tst_adminpages.moc"
