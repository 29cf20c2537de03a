// The rules of the order views, without widgets: the side list, the overview
// rows and their selection, the version table, the generator screen's widths,
// the recipe footer, the stage bar, the state texts and the result actions.
#include "GermanLocale.h"
#include "OrdersFixture.h"

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/UserDefaults.h"
#include "core/service/store/Order.h"
#include "ui/widgets/GeneratorScreenModel.h"
#include "ui/widgets/OrdersOverviewModel.h"
#include "ui/pages/orders/OrdersPanelModel.h"
#include "ui/widgets/RecipeRules.h"
#include "ui/widgets/StageRules.h"
#include "ui/widgets/VersionListModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <cmath>
#include "TestPrograms.h"

namespace tst_ordermodels {

namespace {

// Builds a local wall-clock time in the fixture's year; the day groups compare such times with the
// fixture clock, whose now is 12:00 local.
QDateTime berlin(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::LocalTime);
}

// A side-list row with a fresh id; meta defaults to the plain version count, so only rows given a
// meta explicitly carry an order number.
OrderRow row(const QString &title, const QDateTime &date, const QString &meta = QStringLiteral("1 Version"))
{
    return OrderRow{QUuid::createUuid(), title, meta, false, date};
}

QStringList titles(const QList<OrderRow> &rows)
{
    QStringList list;
    for (const OrderRow &r : rows)
        list.append(r.title);
    return list;
}

QStringList titles(const QList<OverviewRow> &rows)
{
    QStringList list;
    for (const OverviewRow &r : rows)
        list.append(r.title);
    return list;
}

// An overview row whose other fields stay fixed; only title, number and start vary between the
// sorting cases.
OverviewRow overviewRow(const QString &title, std::optional<qint64> number, const QDateTime &started)
{
    OverviewRow r;
    r.id = QUuid::createUuid();
    r.title = title;
    r.number = number;
    r.started = started;
    r.versions = 1;
    r.model = QStringLiteral("–");
    r.state = QStringLiteral("fertig");
    r.client = QStringLiteral("Tessro");
    return r;
}

// A finished version row; without a duration it has none, which the duration sort places last.
VersionRow versionRow(qint64 number, std::optional<double> duration = std::nullopt)
{
    VersionRow r;
    r.id = QUuid::createUuid();
    r.number = number;
    r.text = QStringLiteral("„v%1“").arg(number);
    r.duration = duration;
    r.state = QStringLiteral("fertig");
    return r;
}

QList<qint64> numbers(const QList<VersionRow> &rows)
{
    QList<qint64> list;
    for (const VersionRow &r : rows)
        list.append(r.number);
    return list;
}

// Saves a single cloud engine so that model texts can name "Wolke" for the id "wolke"; it is
// called after the fixture is built, so it writes into that fixture's settings.
void seedCloud()
{
    Engine cloud;
    cloud.id = QStringLiteral("wolke");
    cloud.name = QStringLiteral("Wolke");
    cloud.kind = EngineKind::cloud;
    cloud.baseURL = QStringLiteral("http://127.0.0.1:9");
    Settings::saveEngines({cloud});
}

} // namespace

// Tests that touch the store, clock, workspace or stored settings build an OrdersFixture first;
// versionCells and the rule tests at the end call static functions only.
class TestOrderModels : public QObject {
    Q_OBJECT

private slots:
    // ---- Side list ----

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("empty");
        // An empty or whitespace-only search shows every row and no empty text.
        QTest::newRow("nothing") << "" << QStringList({"Rote Katze", "Hund", "Käse"}) << "";
        QTest::newRow("only blanks") << "  \t " << QStringList({"Rote Katze", "Hund", "Käse"}) << "";
        // The search is trimmed and ignores case.
        QTest::newRow("lower case finds a title") << " katze\t" << QStringList({"Rote Katze"}) << "";
        // "0007" appears only in the meta line, which the search does not look at.
        QTest::newRow("second line is not searched") << "0007" << QStringList() << "Nichts gefunden.";
        // "kase" does not find "Käse": umlauts are not folded to plain letters.
        QTest::newRow("a plain a is no ä") << "kase" << QStringList() << "Nichts gefunden.";
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        QFETCH(QString, empty);
        OrdersFixture f;
        OrdersPanelModel model(Page::image, f.workspace);
        model.setInputs({{row(QStringLiteral("Rote Katze"), berlin(3, 1, 10, 0), QStringLiteral("Auftrag 0007 · 1 Version")),
                          row(QStringLiteral("Hund"), berlin(3, 1, 9, 0)), row(QStringLiteral("Käse"), berlin(3, 1, 8, 0))},
                         std::nullopt, false, QString()});
        model.setSearch(search);
        QCOMPARE(titles(model.filteredRows()), found);
        QCOMPARE(model.emptyText(), empty);
        // The clear button follows the raw search text, so whitespace alone still shows it.
        QCOMPARE(model.showsClearButton(), !search.isEmpty());
    }

    void dayGroups()
    {
        OrdersFixture f;  // now: 1 March 12:00 in Berlin
        OrdersPanelModel model(Page::image, f.workspace);
        // One minute after midnight on the current day.
        const QDateTime same = berlin(3, 1, 0, 1);
        OrderRow first = row(QStringLiteral("erst"), same);
        OrderRow second = row(QStringLiteral("zweit"), same);
        // Rows are handed out of order; the groups come out by day, newest day first.
        model.setInputs({{row(QStringLiteral("vor Mitternacht"), berlin(2, 28, 23, 59)), first,
                          row(QStringLiteral("früh"), berlin(2, 3, 7, 0)), second, row(QStringLiteral("mittags"), berlin(3, 1, 11, 59))},
                         std::nullopt, false, QString()});
        const QList<OrdersPanelModel::DayGroup> groups = model.dayGroups();
        QCOMPARE(groups.size(), 3);
        QCOMPARE(model.dayTitle(groups.at(0).day), QStringLiteral("Heute"));
        // Within a day rows run newest first; "erst" and "zweit" share a time and keep their input
        // order.
        QCOMPARE(titles(groups.at(0).rows), QStringList({"mittags", "erst", "zweit"}));
        QCOMPARE(model.dayTitle(groups.at(1).day), QStringLiteral("Gestern"));
        QCOMPARE(titles(groups.at(1).rows), QStringList({"vor Mitternacht"}));
        // Older days are titled with day and month instead of a relative word.
        QCOMPARE(model.dayTitle(groups.at(2).day), QStringLiteral("3. Februar"));
    }

    void emptyStates_data()
    {
        QTest::addColumn<bool>("rows");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("empty");
        // With no orders at all, the no-orders text wins even over a search.
        QTest::newRow("no orders, even while searching") << false << false << "x" << "Noch keine Aufträge.";
        // Composing with no orders and no search shows no empty text.
        QTest::newRow("composing without orders") << false << true << "" << "";
        // Once a search is typed, composing shows the nothing-found text.
        QTest::newRow("composing, nothing found") << false << true << "x" << "Nichts gefunden.";
        QTest::newRow("orders shown") << true << false << "" << "";
    }
    void emptyStates()
    {
        QFETCH(bool, rows);
        QFETCH(bool, composing);
        QFETCH(QString, search);
        QFETCH(QString, empty);
        OrdersFixture f;
        OrdersPanelModel model(Page::music, f.workspace);
        OrdersPanelModel::Inputs inputs;
        if (rows)
            inputs.rows = {row(QStringLiteral("Lied"), berlin(3, 1, 9, 0))};
        inputs.composing = composing;
        model.setInputs(inputs);
        model.setSearch(search);
        QCOMPARE(model.emptyText(), empty);
    }

    void selectionAndDeletion()
    {
        OrdersFixture f;
        OrdersPanelModel model(Page::image, f.workspace);
        OrderRow a = row(QStringLiteral("Alt"), berlin(3, 1, 9, 0));
        QList<QUuid> deleted;
        model.onDelete = [&](QUuid id) { deleted.append(id); };
        // Inputs are rows, selection, composing and folder; the selection points at the row, but
        // composing is on.
        model.setInputs({{a}, a.id, true, QString()});
        QVERIFY(!model.isSelected(a.id));  // composing marks no row
        model.setInputs({{a}, a.id, false, QString()});
        QVERIFY(model.isSelected(a.id));

        // askDelete keeps the row as it is now, so a later rename does not change the question.
        model.askDelete(a);
        a.title = QStringLiteral("Neu");
        model.setInputs({{a}, a.id, false, QString()});
        QCOMPARE(model.deleteTitle(), QStringLiteral("Auftrag „Alt“ löschen?"));  // as it was asked
        // Cancelling clears the pending question without calling onDelete.
        model.cancelDelete();
        QVERIFY(!model.pendingDelete());
        QVERIFY(deleted.isEmpty());
        model.askDelete(a);
        // Confirming calls onDelete once with the asked id and clears the pending question.
        model.confirmDelete();
        QCOMPARE(deleted, QList<QUuid>{a.id});
        QVERIFY(!model.pendingDelete());
    }

    void composeAndOverview()
    {
        OrdersFixture f;
        OrdersPanelModel model(Page::speech, f.workspace);
        // A selected order on the speech page, so toggling the overview can be seen to keep it.
        f.workspace.select(Page::speech, QUuid::createUuid());
        QCOMPARE(model.overviewButtonTitle(), QStringLiteral("Übersicht"));
        QCOMPARE(model.overviewButtonHelp(), QStringLiteral("Alle Aufträge als Tabelle – zum Vergleichen, Sortieren und Löschen"));
        // Toggling flips the workspace's overview flag and with it the button's title and help.
        model.toggleOverview();
        QVERIFY(f.workspace.overview().contains(Page::speech));
        QVERIFY(f.workspace.order().contains(Page::speech));  // the selection stays
        QCOMPARE(model.overviewButtonTitle(), QStringLiteral("Einzelansicht"));
        QCOMPARE(model.overviewButtonHelp(), QStringLiteral("Zurück zum einzelnen Auftrag"));
        // compose leaves the overview and drops this page's selection.
        model.compose();
        QVERIFY(f.workspace.composing().contains(Page::speech));
        QVERIFY(!f.workspace.overview().contains(Page::speech));
        QVERIFY(!f.workspace.order().contains(Page::speech));
    }

    void openFolderCreatesIt()
    {
        OrdersFixture f;
        OrdersPanelModel model(Page::music, f.workspace);
        // A folder under the test root that does not exist yet.
        const QString folder = f.env.root() + QStringLiteral("/neu/Musik");
        model.setInputs({{}, std::nullopt, false, folder});
        // openFolder creates a missing folder before asking the desktop to open it.
        model.openFolder();
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(f.desktop->opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        // A leading tilde expands to the test environment's home, root + "/home".
        model.setInputs({{}, std::nullopt, false, QStringLiteral("~/Musik/Tessro")});
        model.openFolder();
        QCOMPARE(f.desktop->opened.last(), QUrl::fromLocalFile(f.env.root() + QStringLiteral("/home/Musik/Tessro")));
        QVERIFY(QFileInfo(f.env.root() + QStringLiteral("/home/Musik/Tessro")).isDir());
        // Without a folder chosen, the text page uses the data folder's "Text" subfolder.
        QCOMPARE(OrdersPanelModel::inputsFor(Page::text, f.workspace, f.store.get()).folder,
                 f.env.dataFolder() + QStringLiteral("/Text"));
    }

    void inputsFromTheStore()
    {
        OrdersFixture f;
        // Received 30 and 5 minutes before now; the music job belongs to another page and must not
        // appear.
        Job old = f.job(QStringLiteral("alt"), Job::Kind::image, 30);
        Job recent = f.job(QStringLiteral("neu"), Job::Kind::image, 5);
        recent.orderNumber = 3;
        Job music = f.job(QStringLiteral("Lied"), Job::Kind::music);
        f.store->setJobs({old, recent, music});
        OrdersPanelModel::Inputs in = OrdersPanelModel::inputsFor(Page::image, f.workspace, f.store.get());
        // Newest first.
        QCOMPARE(titles(in.rows), QStringList({"neu", "alt"}));
        // The order number padded to four digits, then the version count and the receipt time,
        // five minutes before the fixture's 12:00.
        QCOMPARE(in.rows.first().meta, QStringLiteral("Auftrag 0003 · 1 Version · 11:55"));
        QCOMPARE(in.selection, recent.id);  // nothing chosen: the newest
        f.workspace.select(Page::image, old.id);
        QCOMPARE(OrdersPanelModel::inputsFor(Page::image, f.workspace, f.store.get()).selection, old.id);
        // A selection whose id is no longer in the store falls back to the newest order.
        f.workspace.select(Page::image, QUuid::createUuid());  // gone: the newest again
        QCOMPARE(OrdersPanelModel::inputsFor(Page::image, f.workspace, f.store.get()).selection, recent.id);
        f.workspace.compose(Page::image);
        in = OrdersPanelModel::inputsFor(Page::image, f.workspace, f.store.get());
        QVERIFY(in.composing);
        QCOMPARE(in.selection, recent.id);  // kept, but no row shows it while composing
        // A page with no jobs of its kind gets no rows.
        QVERIFY(OrdersPanelModel::inputsFor(Page::text, f.workspace, f.store.get()).rows.isEmpty());
    }

    // ---- Overview rows and sorting ----

    void jobRowModels_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("text");
        // A known cloud engine shows its name and " · " even when the model is empty.
        QTest::newRow("cloud without model") << "wolke" << "" << "Wolke · ";
        QTest::newRow("cloud with model") << "wolke" << "gpt-image-1" << "Wolke · gpt-image-1";
        // An unknown engine with no model gives the dash.
        QTest::newRow("unknown engine, no model") << "weg" << "" << "–";
        // Without an engine the model id is shown as it is.
        QTest::newRow("local model id") << "" << "mein-modell" << "mein-modell";
        // An engine that cannot exist here: neither it nor its model is named.
        QTest::newRow("music engine not here") << "mlx-audio" << "mlx-community/MiniMax-Music3-4bit" << "–";
    }
    void jobRowModels()
    {
        QFETCH(QString, engine);
        QFETCH(QString, model);
        QFETCH(QString, text);
        OrdersFixture f;
        seedCloud();
        Job first = f.job(QStringLiteral("erst"));
        // The first version comes from another client and carries the order number; the newest one
        // is failed, so the row must take fields from both.
        first.client = QStringLiteral("Skript");
        first.orderNumber = 4;
        Job newest = f.versionOf(first, 2, QStringLiteral("dann"));
        newest.client = QStringLiteral("Tessro");
        newest.state = Job::State::failed(QStringLiteral("x"));
        if (!engine.isEmpty())
            newest.engine = engine;
        if (!model.isEmpty())
            newest.model = model;
        // Order::make groups both versions under the first id; model text and state come from the
        // newest version, while number, client and start come from the first.
        const OverviewRow r = OrdersOverviewModel::jobRow(*Order::make(first.id, {first, newest}));
        QCOMPARE(r.model, text);
        QCOMPARE(r.number, qint64(4));
        // versions counts every job in the order: here 2.
        QCOMPARE(r.versions, qint64(2));
        QCOMPARE(r.client, QStringLiteral("Skript"));  // the first version's client
        QCOMPARE(r.state, QStringLiteral("gescheitert"));
        QVERIFY(r.isError);
        QCOMPARE(r.started, first.receivedAt);
    }

    void catalogueLabel()
    {
        OrdersFixture f;
        const QList<CatalogModel> &catalog = CatalogModel::all();
        QVERIFY(!catalog.isEmpty());
        Job job = f.job(QStringLiteral("p"));
        // A model id from the catalogue is shown by its label instead of the id.
        job.model = catalog.first().id;
        QCOMPARE(OrdersOverviewModel::modelText(job), catalog.first().label);
    }

    void textRows_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("modelText");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<bool>("error");
        // With an unknown engine the plain model id remains.
        QTest::newRow("engine gone") << "weg" << std::optional<QString>("qwen3") << int(TextRequest::State::finished)
                                     << "qwen3" << "fertig" << false;
        QTest::newRow("no model") << "" << std::optional<QString>() << int(TextRequest::State::cancelled) << "–"
                                  << "abgebrochen" << false;
        // An empty model string stays empty, unlike a missing model, which shows the dash.
        QTest::newRow("empty model stays empty") << "" << std::optional<QString>("") << int(TextRequest::State::failed)
                                                 << "" << "gescheitert" << true;
        QTest::newRow("known engine") << "wolke" << std::optional<QString>("gpt") << int(TextRequest::State::running)
                                      << "Wolke · gpt" << "läuft" << false;
    }
    void textRows()
    {
        QFETCH(QString, engine);
        QFETCH(std::optional<QString>, model);
        QFETCH(int, state);
        QFETCH(QString, modelText);
        QFETCH(QString, stateText);
        QFETCH(bool, error);
        OrdersFixture f;
        seedCloud();
        TextRequest first;
        // The title is the prompt's first line only: "Frage\nmehr" reads "Frage".
        first.prompt = QStringLiteral("Frage\nmehr");
        first.orderNumber = 9;
        first.receivedAt = f.clock->now();
        // A copy of the first request, so both share prompt, order number and start; only engine,
        // model and state differ.
        TextRequest newest = first;
        if (!engine.isEmpty())
            newest.engine = engine;
        newest.model = model;
        newest.state = TextRequest::State(state);
        const OverviewRow r = OrdersOverviewModel::textRow(TextOrder{QUuid::createUuid(), {first, newest}});
        QCOMPARE(r.title, QStringLiteral("Frage"));
        // Neither request sets a client, yet the row reports one: the same client name the fixture
        // gives its own jobs.
        QCOMPARE(r.client, QStringLiteral("Tessro"));
        QCOMPARE(r.model, modelText);
        QCOMPARE(r.state, stateText);
        QCOMPARE(r.isError, error);
        QCOMPARE(r.versions, qint64(2));
    }

    void overviewSorting()
    {
        OrdersFixture f;
        const QDateTime t = f.clock->now();
        // Starts 300, 200, 100 and 100 seconds ago; the last two rows share the latest start.
        QList<OverviewRow> rows{overviewRow(QStringLiteral("Bild 10"), 2, t.addSecs(-300)),
                                overviewRow(QStringLiteral("Bild 9"), std::nullopt, t.addSecs(-200)),
                                overviewRow(QStringLiteral("Bild 9"), 1, t.addSecs(-100)),
                                overviewRow(QStringLiteral("gleich"), 5, t.addSecs(-100))};
        // Rows 1 and 2 now differ only in the case of their titles.
        rows[2].title = QStringLiteral("bild 9");

        auto sorted = [&rows] {
            QList<OverviewRow> copy = rows;
            OrdersOverviewModel::sort(copy);
            return titles(copy);
        };
        // Nothing stored: newest start first; equal starts keep the given order.
        QCOMPARE(sorted(), QStringList({"bild 9", "gleich", "Bild 9", "Bild 10"}));

        // Choosing a new column stores its raw name and sorts ascending.
        OrdersOverviewModel::chooseSortColumn(OverviewColumn::title);
        QCOMPARE(UserDefaults::string(QStringLiteral("ui.overview.sortColumn")), QStringLiteral("title"));
        QVERIFY(OrdersOverviewModel::ascending());
        // Numbers in titles compare by value, 9 before 10, and case does not split "Bild 9" from
        // "bild 9".
        QCOMPARE(sorted(), QStringList({"Bild 9", "bild 9", "Bild 10", "gleich"}));

        OrdersOverviewModel::chooseSortColumn(OverviewColumn::number);
        QCOMPARE(sorted(), QStringList({"Bild 9", "bild 9", "Bild 10", "gleich"}));  // none counts as 0
        // Choosing the current column again flips to descending: 5, 2, 1, then the missing number
        // counted as 0.
        OrdersOverviewModel::chooseSortColumn(OverviewColumn::number);
        QCOMPARE(sorted(), QStringList({"gleich", "Bild 10", "bild 9", "Bild 9"}));

        // The same title twice: the later start stays on top in both directions.
        rows[1].title = QStringLiteral("bild 9");
        OrdersOverviewModel::chooseSortColumn(OverviewColumn::title);
        QCOMPARE(sorted().mid(0, 2), QStringList({"bild 9", "bild 9"}));
        QCOMPARE(rows[2].started > rows[1].started, true);
        QList<OverviewRow> copy = rows;
        OrdersOverviewModel::sort(copy);
        QCOMPARE(copy.at(0).id, rows[2].id);
        // Choosing the title column a second time flips it to descending, yet row 2 still comes
        // before row 1.
        OrdersOverviewModel::chooseSortColumn(OverviewColumn::title);
        copy = rows;
        OrdersOverviewModel::sort(copy);
        QCOMPARE(copy.at(2).id, rows[2].id);
        QCOMPARE(copy.at(3).id, rows[1].id);

        // A stored value that names no column counts as the start column.
        UserDefaults::set(QStringLiteral("ui.overview.sortColumn"), QStringLiteral("unsinn"));
        UserDefaults::set(QStringLiteral("ui.overview.ascending"), false);
        QCOMPARE(OrdersOverviewModel::sortColumn(), OverviewColumn::started);
        // The stored text names no column, so start is already the current one; choosing it flips
        // the stored false to ascending and leaves the stored column text unchanged.
        OrdersOverviewModel::chooseSortColumn(OverviewColumn::started);
        QVERIFY(OrdersOverviewModel::ascending());
        QCOMPARE(UserDefaults::string(QStringLiteral("ui.overview.sortColumn")), QStringLiteral("unsinn"));
    }

    // ---- Overview selection and deletion ----

    void overviewClicks()
    {
        OrdersFixture f;
        QList<Job> jobs;
        for (int i = 0; i < 5; ++i)
            jobs.append(f.job(QStringLiteral("Auftrag %1").arg(i), Job::Kind::image, i));  // 0 is the newest
        f.store->setJobs(jobs);
        OrdersOverviewModel model(Page::image, f.window());
        model.refresh();
        // Reads ids from the current row order, so after a re-sort id(i) means the i-th row of the
        // new order.
        auto id = [&](int i) { return model.rows().at(i).id; };
        QCOMPARE(model.countText(), QStringLiteral("5 Aufträge"));
        QCOMPARE(model.deleteButtonTitle(), QStringLiteral("Löschen …"));

        model.click(id(1), Qt::ShiftModifier);  // no anchor yet: a plain click
        QCOMPARE(model.checked(), QSet<QUuid>{id(1)});
        QCOMPARE(model.anchor(), id(1));
        model.click(id(3), Qt::ShiftModifier);
        // Shift checks the range from the anchor: rows 1 through 3.
        QCOMPARE(model.checked(), (QSet<QUuid>{id(1), id(2), id(3)}));
        model.click(id(0), Qt::ShiftModifier | Qt::ControlModifier);  // Shift wins
        // The range from anchor 1 down to row 0 joins the existing checks, and the anchor stays.
        QCOMPARE(model.checked(), (QSet<QUuid>{id(0), id(1), id(2), id(3)}));
        QCOMPARE(model.anchor(), id(1));
        QVERIFY(!model.allChecked());
        // The delete button names the checked count, 4.
        QCOMPARE(model.deleteButtonTitle(), QStringLiteral("4 löschen …"));

        // Ctrl toggles one row and moves the anchor to it.
        model.click(id(2), Qt::ControlModifier);
        QVERIFY(!model.isChecked(id(2)));
        QCOMPARE(model.anchor(), id(2));
        // A plain click replaces all checks with that one row.
        model.click(id(4), Qt::NoModifier);
        QCOMPARE(model.checked(), QSet<QUuid>{id(4)});
        model.click(id(4), Qt::NoModifier);  // the only checked one: unchecked
        QVERIFY(model.checked().isEmpty());

        model.setAllChecked(true);
        QVERIFY(model.allChecked());
        model.clearSelection();
        QVERIFY(model.checked().isEmpty());
        QVERIFY(!model.anchor());
        model.click(id(4), Qt::ShiftModifier);  // the anchor went with the clear
        QCOMPARE(model.checked(), QSet<QUuid>{id(4)});

        // After a re-sort the range follows the new order.
        const QUuid anchor = id(4);
        // Start is the current column, so choosing it again flips to ascending and job 4, the
        // oldest, moves to row 0.
        OrdersOverviewModel::chooseSortColumn(OverviewColumn::started);  // now ascending: 4 is first
        model.refresh();
        QCOMPARE(model.rows().first().id, anchor);
        model.click(id(1), Qt::ShiftModifier);
        // The range runs from the anchor, now row 0, to row 1.
        QCOMPARE(model.checked(), (QSet<QUuid>{id(0), id(1)}));

        // An order that disappears leaves the checks; the counts follow.
        f.store->setJobs(jobs.mid(0, 4));  // the checked oldest one goes
        model.refresh();
        QCOMPARE(model.countText(), QStringLiteral("4 Aufträge"));
        // Of the two checked rows, only the one whose order still exists stays checked.
        QCOMPARE(model.checked().size(), 1);
        // The confirmation counts that one remaining check, in the singular.
        QCOMPARE(model.confirmTitle(), QStringLiteral("1 Auftrag löschen?"));
    }

    void overviewDeletes()
    {
        OrdersFixture f;
        Job a = f.job(QStringLiteral("a"), Job::Kind::image, 3);
        Job b = f.job(QStringLiteral("b"), Job::Kind::image, 2);
        Job c = f.job(QStringLiteral("c"), Job::Kind::image, 1);
        // c is running, which the store refuses to delete.
        c.state = Job::State::running(1, 4);
        f.store->setJobs({a, b, c});
        OrdersOverviewModel model(Page::image, f.window());
        model.refresh();
        model.setAllChecked(true);
        // The question counts all three checked orders.
        QCOMPARE(model.confirmTitle(), QStringLiteral("3 Aufträge löschen?"));
        model.requestDelete();
        QVERIFY(model.confirming());
        model.cancel();
        QCOMPARE(model.checked().size(), 3);  // "Abbrechen" keeps the checks
        model.requestDelete();
        model.confirm();
        // a and b are gone; c stays and the store reports why.
        QCOMPARE(titles(model.rows()), QStringList({"c"}));
        // Confirming clears every check, c's included.
        QVERIFY(model.checked().isEmpty());
        QCOMPARE(f.store->errorMessage(),
                 QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. Der Auftrag lässt sich erst danach löschen."));

        // One switch for the overview and the version tables: off deletes at once.
        OrdersOverviewModel::setAskBeforeDelete(false);
        QVERIFY(!VersionListModel::confirmDelete());
        f.store->setJobs({a, c});
        model.refresh();
        // A plain click checks only a.
        model.click(a.id, Qt::NoModifier);
        model.requestDelete();
        // With asking switched off, requestDelete deletes at once and never enters the confirming
        // state.
        QVERIFY(!model.confirming());
        QCOMPARE(titles(model.rows()), QStringList({"c"}));
    }

    void overviewOpens()
    {
        OrdersFixture f;
        Job a = f.job(QStringLiteral("a"));
        f.store->setJobs({a});
        OrdersOverviewModel model(Page::image, f.window());
        model.refresh();
        QCOMPARE(model.countText(), QStringLiteral("1 Auftrag"));
        // Starts in the overview with the row checked.
        f.workspace.setOverview(Page::image, true);
        model.setChecked(a.id, true);
        // Opening leaves the overview and makes the order this page's selection.
        model.open(a.id);
        QVERIFY(!f.workspace.overview().contains(Page::image));
        QCOMPARE(f.workspace.order().value(Page::image), a.id);
        // A job without an order number shows the dash.
        QCOMPARE(OrdersOverviewModel::numberText(model.rows().first()), QStringLiteral("–"));
        f.store->setJobs({});
        model.refresh();
        QCOMPARE(model.countText(), QStringLiteral("0 Aufträge"));
        // With no rows the select-all control is disabled and reads unchecked.
        QVERIFY(!model.allEnabled());
        QVERIFY(!model.allChecked());
    }

    // ---- Version table ----

    // The columns that fit a table's width, the change column keeping 120 px:
    // short of room the settings go first, then the start, the model, the
    // state and last the duration.
    void versionColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("300") << 300.0 << true << QStringList({"version", "change"});
        QTest::newRow("397") << 397.0 << true << QStringList({"version", "change"});
        // One pixel more than 397 fits the duration column; the thresholds then step by 96 px,
        // from 398 to 494 and from 696 to 792.
        QTest::newRow("398") << 398.0 << true << QStringList({"version", "change", "duration"});
        QTest::newRow("494") << 494.0 << true << QStringList({"version", "change", "duration", "state"});
        QTest::newRow("695") << 695.0 << true << QStringList({"version", "change", "duration", "state"});
        QTest::newRow("696") << 696.0 << true << QStringList({"version", "change", "model", "duration", "state"});
        QTest::newRow("792") << 792.0 << true
                             << QStringList({"version", "change", "model", "started", "duration", "state"});
        QTest::newRow("974 with settings")
            << 974.0 << true << QStringList({"version", "change", "model", "settings", "started", "duration", "state"});
        // One pixel short of 974 drops the settings column first.
        QTest::newRow("973 with settings")
            << 973.0 << true << QStringList({"version", "change", "model", "started", "duration", "state"});
        // Without a settings value the settings column never applies, however wide the table.
        QTest::newRow("974 without settings")
            << 974.0 << false << QStringList({"version", "change", "model", "started", "duration", "state"});
    }
    void versionColumns()
    {
        QFETCH(double, width);
        QFETCH(bool, settings);
        QFETCH(QStringList, shown);
        OrdersFixture f;
        VersionListModel model;
        VersionRow r = versionRow(1);
        if (settings)
            r.settings = QStringLiteral("1024 × 1024");
        model.setRows({r});
        // Before setTableWidth every applicable column shows: 7, or 6 without settings.
        QCOMPARE(model.visibleColumns().size(), 7 - (settings ? 0 : 1));  // unmeasured: all that apply
        model.setTableWidth(width);
        QStringList raw;
        for (VersionColumn column : model.visibleColumns())
            raw.append(VersionListModel::rawValue(column));
        QCOMPARE(raw, shown);
    }

    void versionSorting()
    {
        OrdersFixture f;
        VersionListModel model;
        // Versions 1 and 3 share 3.0 s, 4 has 1.5 s, and 2 and 5 have no duration.
        model.setRows({versionRow(1, 3.0), versionRow(2), versionRow(3, 3.0), versionRow(4, 1.5), versionRow(5)});
        // The default order is by version number, newest first.
        QCOMPARE(numbers(model.sortedRows()), QList<qint64>({5, 4, 3, 2, 1}));
        VersionListModel::sortBy(VersionColumn::duration);
        // Ascending duration: 1.5 s, then the two 3.0 s rows in version order, then the rows
        // without a duration in version order.
        QCOMPARE(numbers(model.sortedRows()), QList<qint64>({4, 1, 3, 2, 5}));
        VersionListModel::sortBy(VersionColumn::duration);
        // The second click reverses the whole list, ties and missing durations included.
        QCOMPARE(numbers(model.sortedRows()), QList<qint64>({5, 2, 3, 1, 4}));
        UserDefaults::set(QStringLiteral("ui.versions.sortColumn"), QStringLiteral("quatsch"));
        // An unknown stored column falls back to the version column.
        QCOMPARE(VersionListModel::sortColumn(), VersionColumn::version);
        const bool before = VersionListModel::ascending();
        VersionListModel::sortBy(VersionColumn::version);
        // sortBy on the current column toggles the direction.
        QCOMPARE(VersionListModel::ascending(), !before);
        QCOMPARE(model.leadingWidth(), 22);
        VersionRow image = versionRow(6);
        image.isImage = true;
        model.setRows({image});
        // The leading column widens from 22 to 36 once a row is an image.
        QCOMPARE(model.leadingWidth(), 36);
    }

    void versionCells()
    {
        VersionRow r = versionRow(3, 125.7);
        // A local time, so the cell reads 14:35 in any time zone.
        r.started = QDateTime(QDate(2026, 3, 1), QTime(14, 35, 7), Qt::LocalTime);
        QCOMPARE(VersionListModel::startedText(r), QStringLiteral("14:35"));
        // The help adds day, month and seconds.
        QCOMPARE(VersionListModel::startedHelp(r), QStringLiteral("1.03., 14:35:07"));
        // 125.7 s is 2 min 5.7 s; the cell shows 05, so the fraction is dropped, not rounded up to
        // 06.
        QCOMPARE(VersionListModel::durationText(r), QStringLiteral("2 min 05 s"));
        QCOMPARE(VersionListModel::modelText(r), QStringLiteral("–"));
        QCOMPARE(VersionListModel::rowDeleteHelp(r), QStringLiteral("Version 3 löschen"));
        r.state.clear();
        r.meta = QStringLiteral("12:00");
        // With no state text, the state cell shows the meta text instead.
        QCOMPARE(VersionListModel::stateText(r), QStringLiteral("12:00"));
        r.duration = std::nan("");
        // NaN counts as no duration.
        QCOMPARE(VersionListModel::durationText(r), QStringLiteral("–"));
        QCOMPARE(VersionListModel::headerHelp(VersionColumn::duration),
                 QStringLiteral("Nach „Dauer“ sortieren – noch ein Klick dreht die Reihenfolge um"));
    }

    void versionTicksAndDeletion()
    {
        OrdersFixture f;
        VersionListModel model;
        const QList<VersionRow> rows{versionRow(1), versionRow(2), versionRow(3)};
        QList<QUuid> deleted;
        QSet<QUuid> refused{rows.at(2).id};  // the page refuses a running version
        // Acts like the page: records each request, refuses the running version and otherwise
        // hands the model the list without that row.
        model.onDelete = [&](QUuid id) {
            deleted.append(id);
            if (refused.contains(id))
                return;
            QList<VersionRow> left;
            for (const VersionRow &r : model.rows())
                if (r.id != id)
                    left.append(r);
            model.setRows(left);
        };
        model.setRows(rows);
        // With nothing ticked the button reads generically.
        QCOMPARE(model.deleteButtonTitle(), QStringLiteral("Angehakte löschen"));
        model.setAllChecked(true);
        QVERIFY(model.allChecked());
        QCOMPARE(model.deleteButtonTitle(), QStringLiteral("3 Versionen löschen"));

        // A single-row request asks by version number.
        model.requestDelete({rows.at(0).id});
        QCOMPARE(model.confirmTitle(), QStringLiteral("Version 1 löschen?"));
        model.cancelPending();
        QVERIFY(deleted.isEmpty());
        // Cancelling keeps all three ticks.
        QCOMPARE(model.checked().size(), 3);
        model.requestDeleteChecked();
        // The ticked request counts the ticked rows.
        QCOMPARE(model.confirmTitle(), QStringLiteral("3 Versionen löschen?"));
        model.cancelPending();

        model.requestDelete({rows.at(0).id});
        model.deletePending();
        QCOMPARE(deleted, QList<QUuid>{rows.at(0).id});
        QVERIFY(model.allChecked());  // the remaining two are still all ticked
        QCOMPARE(model.deleteButtonTitle(), QStringLiteral("2 Versionen löschen"));

        VersionListModel::setConfirmDelete(false);
        // With confirmation off the request goes straight to onDelete.
        model.requestDelete({rows.at(2).id});
        QVERIFY(!model.confirming());
        QCOMPARE(deleted.last(), rows.at(2).id);
        QCOMPARE(model.rows().size(), 2);            // refused: it stays
        QVERIFY(!model.checked().contains(rows.at(2).id));  // but no longer ticked
        // An empty request never reaches onDelete: the count stays 2.
        model.requestDelete({});
        QCOMPARE(deleted.size(), 2);
    }

    // ---- Generator screen ----

    void recipeWidths_data()
    {
        QTest::addColumn<double>("screen");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("shown");
        // 600 leaves no room beyond the least width of 300, which wins over the stored 500.
        QTest::newRow("narrow screen") << 600.0 << QVariant(500.0) << 300.0;
        // A stored width below 300 is raised to 300.
        QTest::newRow("stored below the least") << 1400.0 << QVariant(250.0) << 300.0;
        // Capped at the most a 1000 screen allows, 640.
        QTest::newRow("stored above the most") << 1000.0 << QVariant(900.0) << 640.0;
        // Nothing stored: the default of 400.
        QTest::newRow("nothing stored") << 1400.0 << QVariant() << 400.0;
        // A small window: the centre keeps 460 beside the column.
        QTest::newRow("nothing stored, small window") << 768.0 << QVariant() << 308.0;
        // Stored text and NaN are ignored, so the default 400 applies.
        QTest::newRow("stored as text") << 1400.0 << QVariant(QStringLiteral("breit")) << 400.0;
        QTest::newRow("not a number") << 1400.0 << QVariant(std::nan("")) << 400.0;
    }
    void recipeWidths()
    {
        QFETCH(double, screen);
        QFETCH(QVariant, stored);
        QFETCH(double, shown);
        OrdersFixture f;
        if (stored.isValid())
            UserDefaults::set(QStringLiteral("ui.recipeWidth"), stored);
        GeneratorScreenModel model(Page::image, f.window());
        model.setWidth(screen);
        QCOMPARE(model.shownRecipeWidth(), shown);
        // Clamping affects only the shown width; a finite stored number stays as stored.
        if (stored.typeId() == QMetaType::Double && std::isfinite(stored.toDouble()))
            QCOMPARE(UserDefaults::doubleValue(QStringLiteral("ui.recipeWidth")), stored.toDouble());  // untouched
    }

    void recipeDrags()
    {
        OrdersFixture f;
        GeneratorScreenModel model(Page::image, f.window());
        model.setWidth(1000);  // most: 640
        UserDefaults::set(QStringLiteral("ui.recipeWidth"), 900.0);
        model.drag(10);  // starts from the shown 640, not the stored 900
        // A positive drag subtracts from the start width: 640 − 10 = 630.
        QCOMPARE(GeneratorScreenModel::recipeWidth(), 630.0);
        model.drag(-50);  // the same drag moves on from its start
        // Still measured from the start of 640: 640 + 50 = 690, capped at 640.
        QCOMPARE(GeneratorScreenModel::recipeWidth(), 640.0);
        // endDrag closes the drag, so the next one starts from the width shown then, here the
        // stored 400.
        model.endDrag();
        model.setWidth(2000);
        UserDefaults::set(QStringLiteral("ui.recipeWidth"), 400.0);
        model.drag(-50);
        QCOMPARE(GeneratorScreenModel::recipeWidth(), 450.0);
        model.drag(5000);
        // 400 − 5000 is clamped up to the least, 300.
        QCOMPARE(GeneratorScreenModel::recipeWidth(), 300.0);
        model.drag(-5000);
        // The other way, it is clamped down to this screen's most.
        QCOMPARE(GeneratorScreenModel::recipeWidth(), model.maxRecipeWidth());
        model.endDrag();
        model.setWidth(600);
        // resetWidth stores the default 400, while the narrow screen still shows 300.
        model.resetWidth();
        QCOMPARE(GeneratorScreenModel::recipeWidth(), 400.0);
        QCOMPARE(model.shownRecipeWidth(), 300.0);
    }

    void screenTexts()
    {
        OrdersFixture f;
        GeneratorScreenModel model(Page::music, f.window());
        // Without an order name the kicker is the page name alone.
        QCOMPARE(model.kicker(std::nullopt), QStringLiteral("Musik"));
        QCOMPARE(model.headline(std::nullopt), QStringLiteral("Neuer Auftrag"));
        QCOMPARE(model.kicker(QStringLiteral("Auftrag 0004")), QStringLiteral("Musik · Auftrag 0004"));
        QCOMPARE(model.settingsHelp(), QStringLiteral("Einstellungen für Musik (Strg+;)"));
        // A missing title leaves the quotes empty.
        QCOMPARE(GeneratorScreenModel::deleteTitle(std::nullopt), QStringLiteral("Auftrag „“ löschen?"));

        f.windowState.setPanel(SidePanel::monitor);
        // With the monitor panel open and no composing, no recipe shows.
        QVERIFY(!model.showsRecipe());
        f.workspace.compose(Page::music);
        // Composing brings the recipe back even beside the monitor panel.
        QVERIFY(model.showsRecipe());
        f.windowState.setPanel(SidePanel::orders);
        f.workspace.setOverview(Page::music, true);
        // In the overview the recipe hides, and kicker and headline name the overview instead of
        // the order.
        QVERIFY(!model.showsRecipe());
        QCOMPARE(model.kicker(QStringLiteral("Auftrag 0004")), QStringLiteral("Musik · alle Aufträge"));
        QCOMPARE(model.headline(QStringLiteral("Lied")), QStringLiteral("Übersicht"));
    }

    // ---- Recipe ----

    void footerStatus_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<qint64>("base");  // 0: none
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<QString>("text");
        const std::optional<QString> none;
        // A model that is not ready overrides any status note.
        QTest::newRow("not ready wins") << false << QStringList() << qint64(2) << std::optional<QString>("Schreibt …")
                                        << "Wartet auf das Modell – siehe Hinweis oben.";
        // A non-empty note is shown as it is.
        QTest::newRow("a note") << true << QStringList({"Prompt"}) << qint64(2)
                                << std::optional<QString>("Der Prompt wird angepasst …") << "Der Prompt wird angepasst …";
        // An empty note counts as none, so the change summary shows.
        QTest::newRow("empty note, base") << true << QStringList() << qint64(2) << std::optional<QString>("")
                                          << "Keine Änderung gegenüber Version 2";
        // Without a base version the changes are ignored and the next version is 1.
        QTest::newRow("new order") << true << QStringList({"Prompt"}) << qint64(0) << none
                                   << "Neuer Auftrag – ergibt Version 1";
        QTest::newRow("one change") << true << QStringList({"Wunsch"}) << qint64(3) << none
                                    << "1 Änderung gegenüber Version 3: Wunsch";
        // Changes are counted and listed, separated by commas.
        QTest::newRow("two changes") << true << QStringList({"Prompt", "neuer Startwert"}) << qint64(3) << none
                                     << "2 Änderungen gegenüber Version 3: Prompt, neuer Startwert";
    }
    void footerStatus()
    {
        QFETCH(bool, ready);
        QFETCH(QStringList, changes);
        QFETCH(qint64, base);
        QFETCH(std::optional<QString>, status);
        QFETCH(QString, text);
        // A base of 0 is passed as nullopt.
        QCOMPARE(RecipeRules::statusText(ready, changes, base ? std::optional<qint64>(base) : std::nullopt, status), text);
    }

    void recipeMarks()
    {
        // With changes, a true first argument gives the spinner and false the dot; with no changes
        // there is no mark.
        QCOMPARE(RecipeRules::indicator(true, {QStringLiteral("x")}), RecipeRules::Indicator::spinner);
        QCOMPARE(RecipeRules::indicator(false, {QStringLiteral("x")}), RecipeRules::Indicator::dot);
        QCOMPARE(RecipeRules::indicator(false, {}), RecipeRules::Indicator::none);
        QVERIFY(RecipeRules::statusInBrandColor(false, {QStringLiteral("x")}));
        QVERIFY(!RecipeRules::statusInBrandColor(true, {QStringLiteral("x")}));
        QVERIFY(!RecipeRules::primaryEnabled(true, false));
        // A single history entry is not enough to show the history.
        QVERIFY(!RecipeRules::historyShown({QStringLiteral("eins")}));
        QCOMPARE(RecipeRules::historyMarker(0) + RecipeRules::historyMarker(1), QStringLiteral("•→"));
        QVERIFY(RecipeRules::disclosureOpen(false, true));
        QCOMPARE(RecipeRules::optionsSummary(false, {QStringLiteral("Flux"), QStringLiteral("4 Schritte")}),
                 QStringLiteral("Flux · 4 Schritte"));
        // With the first argument true the summary is empty.
        QCOMPARE(RecipeRules::optionsSummary(true, {QStringLiteral("Flux")}), QString());
        QCOMPARE(RecipeRules::seedItems(std::nullopt).first(), QStringLiteral("Beibehalten"));
        // The keep item names the current seed, 42.
        QCOMPARE(RecipeRules::seedItems(quint64(42)), QStringList({"Beibehalten (42)", "Neu würfeln"}));
        QCOMPARE(RecipeRules::seedCaption(true), QStringLiteral("neu"));
    }

    void roleMenuItems()
    {
        OrdersFixture f;
        // Text and vision roles together; the menu must list every text role before any vision
        // role.
        const QList<Role> items = RecipeRules::roleItems({Occasion::text, Occasion::vision});
        QVERIFY(!items.isEmpty());
        bool vision = false;
        for (const Role &role : items) {
            if (role.occasion == Occasion::vision)
                vision = true;
            else
                QVERIFY2(!vision, "text roles come first");
        }
        QVERIFY(vision);
        // An unknown role id gets the generic help text.
        QCOMPARE(RecipeRules::roleHelp(QStringLiteral("gibt-es-nicht")),
                 QStringLiteral("Welche Engine und welches Modell den Auftrag rechnet"));
    }

    // ---- Stage bar, state and actions ----

    void stageBar_data()
    {
        QTest::addColumn<QList<qint64>>("versions");
        QTest::addColumn<int>("current");  // -1: not among them
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("previous");  // index, -1: disabled
        QTest::addColumn<int>("next");
        // An unknown current version reads as the first: no previous, and next is index 1.
        QTest::newRow("current unknown") << QList<qint64>({1, 2, 3}) << -1 << "Version 1 von 3" << -1 << 1;
        // One version shows its own number, 4, but a count of 1.
        QTest::newRow("one version") << QList<qint64>({4}) << 0 << "Version 4 von 1" << -1 << -1;
        // With no versions the text still reads version 1 of 0, and both directions are off.
        QTest::newRow("none") << QList<qint64>() << -1 << "Version 1 von 0" << -1 << -1;
        // The number shown is the version's own, 5, while the count is the list size, 3.
        QTest::newRow("own numbers") << QList<qint64>({1, 2, 5}) << 2 << "Version 5 von 3" << 1 << -1;
    }
    void stageBar()
    {
        QFETCH(QList<qint64>, versions);
        QFETCH(int, current);
        QFETCH(QString, text);
        QFETCH(int, previous);
        QFETCH(int, next);
        QList<StageRules::StageVersion> list;
        for (qint64 n : versions)
            list.append({QUuid::createUuid(), n});
        // A current of −1 uses an id that is in no list.
        const QUuid shown = current >= 0 ? list.at(current).id : QUuid::createUuid();
        QCOMPARE(StageRules::positionText(list, shown), text);
        QCOMPARE(StageRules::previousVersion(list, shown), previous >= 0 ? std::optional<QUuid>(list.at(previous).id) : std::nullopt);
        QCOMPARE(StageRules::nextVersion(list, shown), next >= 0 ? std::optional<QUuid>(list.at(next).id) : std::nullopt);
    }

    void stateTexts()
    {
        const QDateTime t(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC);
        auto queued = [&](int seconds, Job::Kind kind = Job::Kind::image) {
            Job j;
            j.kind = kind;
            j.receivedAt = t.addSecs(seconds);
            return j;
        };
        const Job mine = queued(0);
        // A single queued job with the flag off reads plain waiting.
        QCOMPARE(StageRules::queueText(mine, {mine}, false), QStringLiteral("Wartet …"));
        const Job same = queued(0);
        // Another job received at the same moment adds no count while the flag is off.
        QCOMPARE(StageRules::queueText(mine, {mine, same}, false), QStringLiteral("Wartet …"));
        // With the flag on and four queued jobs, the text counts 3 before this version.
        QCOMPARE(StageRules::queueText(mine, {queued(-20), queued(-10, Job::Kind::speech), mine, queued(10)}, true),
                 QStringLiteral("Wartet – 3 vor dieser Version"));

        Job running;
        running.state = Job::State::running(0, 20);
        // A fresh Job reads as version 1; 0 of 20 steps keeps the version text but makes the bar
        // determinate, since a total is known.
        QCOMPARE(StageRules::runningText(running), QStringLiteral("Version 1 wird erzeugt …"));
        QVERIFY(StageRules::progressDeterminate(running));
        running.state = Job::State::running(4, 0);
        running.version = 3;
        QCOMPARE(StageRules::runningText(running), QStringLiteral("Version 3 wird erzeugt …"));
        // Without a total of steps the bar is indeterminate.
        QVERIFY(!StageRules::progressDeterminate(running));
        running.state = Job::State::running(4, 20);
        // With both a step and a total, the step count replaces the version text.
        QCOMPARE(StageRules::runningText(running), QStringLiteral("Schritt 4 von 20"));
        Job cancelled;
        cancelled.state = Job::State::failed(QStringLiteral("abgebrochen"));
        // The failure reason follows "Gescheitert:".
        QCOMPARE(StageRules::failedText(cancelled), QStringLiteral("Gescheitert: abgebrochen"));
    }

    void blockAndActionTexts()
    {
        // inputHasMore is true only when the second text differs from the first or a third value
        // is present, even an empty one.
        QVERIFY(!StageRules::inputHasMore(QStringLiteral("a"), std::nullopt, std::nullopt));
        QVERIFY(!StageRules::inputHasMore(QStringLiteral("a"), QStringLiteral("a"), std::nullopt));
        QVERIFY(StageRules::inputHasMore(QStringLiteral("a"), QStringLiteral("b"), std::nullopt));
        QVERIFY(StageRules::inputHasMore(QStringLiteral("a"), std::nullopt, QString()));
        QCOMPARE(StageRules::copyHelp(QStringLiteral("Bild"), false), QStringLiteral("Bild kopieren"));
        // Once copied is true, the copy help turns into the copied confirmation.
        QCOMPARE(StageRules::copyHelp(QStringLiteral("Bild"), true), QStringLiteral("In die Zwischenablage kopiert"));
        QCOMPARE(StageRules::saveHelp(QStringLiteral("Musik")), QStringLiteral("Musik speichern …"));
        QCOMPARE(StageRules::revealHelp(), QStringLiteral("Im Dateimanager zeigen"));
    }
};

TESSRO_GERMAN_TEST_MAIN(TestOrderModels, QGuiApplication)
} // namespace tst_ordermodels
#include "tst_ordermodels.moc"
