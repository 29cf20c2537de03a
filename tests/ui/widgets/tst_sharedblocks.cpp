// Shared blocks of the pages: the occasion summary, the flow layout, the
// status pill and the host that makes a page per visit.
#include "TestEnv.h"
#include "WaitForIdle.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/ColumnFit.h"
#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/PageHost.h"
#include "ui/widgets/RoleSummary.h"
#include "ui/widgets/StatusPill.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_sharedblocks {

namespace {

// Returns, in findChildren order, the accessible name of each label with the given object name, or
// its text where that name is empty, so the checks read what a screen reader would read.
QStringList texts(QWidget *root, const char *name)
{
    QStringList list;
    for (QLabel *label : root->findChildren<QLabel *>(QLatin1String(name)))
        list << label->accessibleName() + (label->accessibleName().isEmpty() ? label->text() : QString());
    return list;
}

// A fixed-size child for the layout.
QWidget *block(int width, QWidget *parent)
{
    // The fixed height of 20 sets the row pitch: with the layout's spacing of 8, rows start at y
    // 0, 28 and 56.
    auto *w = new QWidget(parent);
    w->setFixedSize(width, 20);
    return w;
}

} // namespace

class TestSharedBlocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roleSummaryListsKindsInOrderAndFollowsTheStore()
    {
        TestEnv env;
        QList<Role> roles = Roles::shipped();
        Role extraVision = Roles::newRole(Occasion::vision, roles);
        extraVision.model = QStringLiteral("ein-sehr-langes-lokales-modell-das-in-der-mitte-gekuerzt-wird-q4");
        extraVision.engine = QStringLiteral("ollama");
        extraVision.temperature = 0.7;
        roles.append(extraVision);
        Role extraImage = Roles::newRole(Occasion::image, roles);
        extraImage.model = QStringLiteral("flux.2-klein-4b");
        extraImage.steps = 1;
        roles.append(extraImage);
        Settings::saveRoles(roles);

        // Roles are listed by kind: first the image occasion's roles, then those of vision, with
        // each added role right after its shipped one.
        RoleSummary summary(Occasion::image, {Occasion::vision});
        summary.resize(220, 300);
        summary.show();
        QCOMPARE(summary.names(), (QStringList{"image-generate", "image-generate-2", "image-recognize", "image-recognize-2"}));
        QStringList models = texts(&summary, "roleModel");
        // Index 1 is the added image role, whose engine was never set.
        QCOMPARE(models[1], QStringLiteral("noch keine Engine"));  // the image program cannot exist here
        QCOMPARE(models[3], extraVision.model);                             // the id as stored
        QList<QWidget *> rows = summary.findChildren<QWidget *>(QStringLiteral("roleRow"));
        // The step count comes from extraImage.steps = 1, which was set above.
        QCOMPARE(rows[1]->toolTip(), QStringLiteral("1 Schritte · 1024x1024"));
        // Index 3 is the added vision role, and its tooltip carries the temperature 0.7 set above.
        QCOMPARE(rows[3]->toolTip(), QStringLiteral("Temperatur 0.7"));
        // Shortened in the middle when it does not fit.
        auto *longModel = summary.findChildren<QLabel *>(QStringLiteral("roleModel"))[3];
        QVERIFY(longModel->text().contains(QStringLiteral("…")));
        QVERIFY(longModel->text().startsWith(QStringLiteral("ein-")) && longModel->text().endsWith(QStringLiteral("q4")));

        // Saving elsewhere updates the open block at once.
        roles.removeLast();
        Settings::saveRoles(roles);
        // The open summary learns of the save through the event loop, hence the retrying compare.
        QTRY_COMPARE(summary.names(), (QStringList{"image-generate", "image-recognize", "image-recognize-2"}));
        // Restoring the shipped roles leaves the speech summary only the two shipped roles.
        Settings::saveRoles(Roles::shipped());
        RoleSummary speech(Occasion::speech, {Occasion::transcription});
        QCOMPARE(speech.names(), (QStringList{"speech-generate", "speech-recognize"}));

        // The button shows the occasions page through the stored page, which a window's state follows.
        WindowState window;
        // Starting on the text page makes the switch to roles visible as exactly one pageChanged
        // signal.
        window.setPage(Page::text);
        QSignalSpy switched(&window, &WindowState::pageChanged);
        summary.findChild<QPushButton *>(QStringLiteral("editRoles"))->click();
        QCOMPARE(Pages::stored(), Page::roles);
        QTRY_COMPARE(window.page(), Page::roles);
        QCOMPARE(switched.size(), 1);
        // A second click while the stored page is already roles must not emit again; processEvents
        // lets any queued notice arrive before the count is checked.
        summary.findChild<QPushButton *>(QStringLiteral("editRoles"))->click();
        QCoreApplication::processEvents();
        QCOMPARE(switched.size(), 1);
    }

    void roleSummaryWithoutOccasionsShowsOnlyTheButton()
    {
        TestEnv env;
        QList<Role> roles = Roles::shipped();
        // With every music role removed, the summary has no rows to show.
        roles.removeIf([](const Role &r) { return r.occasion == Occasion::music; });
        Settings::saveRoles(roles);
        RoleSummary summary(Occasion::music);
        summary.show();
        QVERIFY(summary.names().isEmpty());
        QVERIFY(summary.findChildren<QWidget *>(QStringLiteral("roleRow")).isEmpty());
        QVERIFY(summary.findChild<QPushButton *>(QStringLiteral("editRoles"))->isVisible());
    }

    void flowLayoutWrapsRows()
    {
        QWidget host;
        // The 8 is the gap between blocks and between rows, as b's x of 108 (100 plus 8) shows.
        auto *flow = new FlowLayout(&host, 8);
        QWidget *a = block(100, &host), *b = block(100, &host), *c = block(100, &host), *wide = block(400, &host);
        for (QWidget *w : {a, b, c, wide})
            flow->addWidget(w);
        // Trace at width 250: a ends at 100, b at 208, and c would end at 316, so it wraps to y
        // 28. wide (400) exceeds 250 and takes row y 56, so the height is 56 + 20 = 76. At 1000,
        // wide starts at 324 and ends at 724, so everything fits in one row of 20.
        flow->setGeometry(QRect(0, 0, 250, 200));
        QCOMPARE(a->geometry(), QRect(0, 0, 100, 20));
        QCOMPARE(b->geometry(), QRect(108, 0, 100, 20));
        QCOMPARE(c->geometry(), QRect(0, 28, 100, 20));      // 216 + 100 would pass 250
        QCOMPARE(wide->geometry(), QRect(0, 56, 400, 20));  // wider than the width: a row of its own
        QCOMPARE(flow->heightForWidth(250), 76);
        QCOMPARE(flow->heightForWidth(1000), 20);
    }

    // Traces: at 800 the 400 beyond the ideals splits 2:1:1 by ideal, giving 400/200/200. At 305
    // the fraction (305-210)/(400-210) = 0.5 of each gap is added, giving 150/75/80. At 401 the
    // leftover pixel goes to column 0. At 150 the minimums are kept even though they exceed the
    // room.
    void columnsFillTheTableWidth_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("expected");
        // minimum {100, 50, 60}, ideal {200, 100, 100}: 400 ideal, 210 minimum
        QTest::newRow("room beyond the ideals goes by their share") << 800 << QList<int>{400, 200, 200};
        QTest::newRow("exactly the ideals") << 400 << QList<int>{200, 100, 100};
        QTest::newRow("rounding rest to the widest") << 401 << QList<int>{201, 100, 100};
        QTest::newRow("halfway between minimum and ideal") << 305 << QList<int>{150, 75, 80};
        QTest::newRow("below the minimums: the minimums") << 150 << QList<int>{100, 50, 60};
    }
    void columnsFillTheTableWidth()
    {
        QFETCH(int, available);
        QFETCH(QList<int>, expected);
        QCOMPARE(ColumnFit::widths({100, 50, 60}, {200, 100, 100}, available), expected);
    }

    // Traces: 690 is exactly the wanted total. At 500, column 1 keeps 90, and column 2's 200 fits
    // the equal share of 205, so column 0 gets 210. At 400 the 310 left splits 155/155. At 401 the
    // odd pixel goes to column 0, which wants the most. Below 180 the minimums stay.
    void narrowTableCutsOnlyTheLongTexts_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("expected");
        // minimum {60, 60, 60}, wanted {400, 90, 200}
        QTest::newRow("room for all: beyond goes by share") << 690 << QList<int>{400, 90, 200};
        QTest::newRow("the shorter ones keep their widths") << 500 << QList<int>{210, 90, 200};
        QTest::newRow("the two long ones share alike") << 400 << QList<int>{155, 90, 155};
        QTest::newRow("a rest goes to the widest wanting more") << 401 << QList<int>{156, 90, 155};
        QTest::newRow("below the minimums: the minimums") << 150 << QList<int>{60, 60, 60};
    }
    void narrowTableCutsOnlyTheLongTexts()
    {
        QFETCH(int, available);
        QFETCH(QList<int>, expected);
        const QList<int> fitted = ColumnFit::fairWidths({60, 60, 60}, {400, 90, 200}, available);
        QCOMPARE(fitted, expected);
    }

    void fittedTableFollowsItsWidth()
    {
        QTableView table;
        QStandardItemModel model(1, 3);
        table.setModel(&model);
        // keepFitted refits the columns whenever the table's width changes. The 900 wide view has
        // room beyond the 400 ideal total, so column 0 grows past 200.
        ColumnFit::keepFitted(&table, {100, 50, 60}, {200, 100, 100});
        table.resize(900, 200);
        table.show();
        // Fitting happens once resize and show events are handled, hence the retrying compare.
        QTRY_COMPARE(table.columnWidth(0) + table.columnWidth(1) + table.columnWidth(2), table.viewport()->width());
        QVERIFY(table.columnWidth(0) > 200);
    }

    // A column of short texts (a time) keeps them whole where the long
    // columns share too little room for each to hold it: they give way.
    void shortColumnsStayWhole()
    {
        QTableView table;
        QStandardItemModel model(1, 4);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("15.12., 06:03:02")));
        for (int c = 1; c < 4; ++c)
            model.setItem(0, c, new QStandardItem(QString(80, u'x')));
        table.setModel(&model);
        // The cast reaches sizeHintForColumn through QAbstractItemView, where it is public. That
        // gives the width of the time text.
        const int time = static_cast<QAbstractItemView &>(table).sizeHintForColumn(0);
        // Column 0 is passed in the last list, and the checks below expect it to keep its content
        // width.
        ColumnFit::keepFitted(&table, {60, 60, 60, 60}, {100, 100, 100, 100}, true, {}, {0});
        // Three time-widths shared by four columns leaves the three long columns less than a
        // time-width each, so they give way while column 0 stays whole.
        table.resize(3 * time, 200);
        table.show();
        QTRY_COMPARE(table.columnWidth(0) + table.columnWidth(1) + table.columnWidth(2) + table.columnWidth(3),
                     table.viewport()->width());
        QCOMPARE(table.columnWidth(0), time);
        QVERIFY(table.columnWidth(1) < time);
    }

    void emptyStageShowsItsHintWhole()
    {
        EmptyStage stage(QStringLiteral("image"),
                         QStringLiteral("Beschreibe links, was auf dem Bild zu sehen sein soll, und wähle Format und Stil. "
                                        "Tessro rechnet das Bild auf dem gewählten Anlass; es erscheint dann hier."));
        // At both widths the cap is 420, since 520 - 48 = 472.
        for (const int width : {900, 520}) {
            stage.resize(width, 400);
            stage.show();
            QVERIFY(waitForIdle());  // laid out for the new width
            QLabel *hint = stage.hint();
            QVERIFY(hint->width() <= std::min(420, width - 48));
            QVERIFY(hint->width() >= 300);
            // A height equal to heightForWidth means no wrapped line is clipped.
            QCOMPARE(hint->height(), hint->heightForWidth(hint->width()));  // every line, the last one whole
        }
    }

    void statusPillSizesToItsText()
    {
        StatusPill pill(QStringLiteral("Standard"), Qt::blue);
        // The pill's text doubles as its accessible name.
        QCOMPARE(pill.accessibleName(), QStringLiteral("Standard"));
        const int width = pill.sizeHint().width();
        pill.setText(QStringLiteral("Standard und mehr"));
        QVERIFY(pill.sizeHint().width() > width);
    }

    void pageHostMakesAPagePerVisit()
    {
        int made = 0;
        QWidget window;
        // The factory counts its calls, showing that a page is built on each show and not at
        // construction.
        auto *host = new PageHost([&made](QWidget *parent) {
            ++made;
            return new QLabel(QStringLiteral("Seite"), parent);
        }, &window);
        QVERIFY(!host->page());
        window.show();
        QCOMPARE(made, 1);
        QPointer<QWidget> first = host->page();
        // Hiding drops the page at once, but its deletion is deferred, so QPointer is polled until
        // it clears.
        host->hide();
        QVERIFY(!host->page());
        QTRY_VERIFY(!first);  // dropped from the event loop
        host->show();
        // Showing the host again builds a fresh page through the factory.
        QCOMPARE(made, 2);
        QVERIFY(host->page());
    }
};

TESSRO_TEST_MAIN(TestSharedBlocks)
} // namespace tst_sharedblocks
#include "tst_sharedblocks.moc"
