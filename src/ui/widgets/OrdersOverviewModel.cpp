/*
 * Keeps the table state of one page: rows read from the job store or the text tester, sorted by
 * the column and direction stored in Settings, and the checked order ids with the anchor for Shift
 * ranges. Every change a view must show emits changed. refresh reads the source again, emits
 * nothing when the rows are unchanged after the first read, and drops checks of orders that left
 * the list. Job rows are cached by order id and made again only when the store hands over a
 * different versions list. Deleting runs requestDelete, then either confirm or cancel when a
 * question is asked.
 */
#include "ui/widgets/OrdersOverviewModel.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/WindowFormat.h"

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/platform/LocaleTexts.h"
#include "core/config/Settings.h"
#include "core/service/JobActions.h"
#include "ui/widgets/FrameRules.h"
#include "core/api/text/TextTester.h"
#include "ui/widgets/Workspace.h"

#include <algorithm>

namespace {

// Three-way comparison: -1, 0 or 1.
int compareNumbers(qint64 a, qint64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compareBy(OverviewColumn column, const OverviewRow &a, const OverviewRow &b)
{
    switch (column) {
    // Orders without a number count as 0, so in ascending order they come before every numbered
    // order.
    case OverviewColumn::number: return compareNumbers(a.number.value_or(0), b.number.value_or(0));
    case OverviewColumn::title: return LocaleTexts::compareNames(a.title, b.title);
    case OverviewColumn::versions: return compareNumbers(a.versions, b.versions);
    case OverviewColumn::model: return LocaleTexts::compareNames(a.model, b.model);
    // Compared with < in both directions, so equal start times give 0.
    case OverviewColumn::started: return a.started < b.started ? -1 : (b.started < a.started ? 1 : 0);
    case OverviewColumn::state: return LocaleTexts::compareNames(a.state, b.state);
    case OverviewColumn::client: return LocaleTexts::compareNames(a.client, b.client);
    }
    return 0;
}

bool before(OverviewColumn column, bool up, const OverviewRow &a, const OverviewRow &b)
{
    const int order = compareBy(column, a, b);
    if (order != 0)
        return up ? order < 0 : order > 0;
    // Among equal values the most recently started order is on top, whatever the direction.
    return a.started > b.started;
}

} // namespace

// The Text page reads only the tester and every other page reads only the store; the other source
// stays null.
OrdersOverviewModel::OrdersOverviewModel(Page page, const WindowPieces &pieces, QObject *parent)
    : QObject(parent), m_page(page), m_workspace(*pieces.workspace),
      m_store(page == Page::text ? nullptr : pieces.store), m_tester(page == Page::text ? pieces.tester : nullptr)
{
}

JobActions *OrdersOverviewModel::store() const { return m_store; }

TextTester *OrdersOverviewModel::tester() const { return m_tester; }

const QList<OverviewColumn> &OrdersOverviewModel::columns()
{
    // The display order, which is also the order columnsFor starts from.
    static const QList<OverviewColumn> all{OverviewColumn::number, OverviewColumn::title,   OverviewColumn::versions,
                                           OverviewColumn::model,  OverviewColumn::started, OverviewColumn::state,
                                           OverviewColumn::client};
    return all;
}

// These names are stored in Settings as the sort choice and form the header cells' object names
// ("header-title" and so on).
QString OrdersOverviewModel::rawValue(OverviewColumn column)
{
    switch (column) {
    case OverviewColumn::number: return QStringLiteral("number");
    case OverviewColumn::title: return QStringLiteral("title");
    case OverviewColumn::versions: return QStringLiteral("versions");
    case OverviewColumn::model: return QStringLiteral("model");
    case OverviewColumn::started: return QStringLiteral("started");
    case OverviewColumn::state: return QStringLiteral("state");
    case OverviewColumn::client: return QStringLiteral("client");
    }
    return {};
}

QString OrdersOverviewModel::header(OverviewColumn column)
{
    switch (column) {
    case OverviewColumn::number: return QStringLiteral("Auftrag");
    case OverviewColumn::title: return QStringLiteral("Titel");
    case OverviewColumn::versions: return QStringLiteral("Versionen");
    case OverviewColumn::model: return QStringLiteral("Engine · Modell");
    case OverviewColumn::started: return QStringLiteral("Begonnen");
    case OverviewColumn::state: return QStringLiteral("Zustand");
    case OverviewColumn::client: return QStringLiteral("von");
    }
    return {};
}

QString OrdersOverviewModel::headerHelp(OverviewColumn column)
{
    return QStringLiteral("Nach „") + header(column) + QStringLiteral("“ sortieren – noch ein Klick dreht die Reihenfolge um");
}

// A stored name that matches no column, including none at all, falls back to sorting by start.
OverviewColumn OrdersOverviewModel::sortColumn()
{
    const QString stored = Settings::sortChoice(Settings::Table::overview).column;
    for (OverviewColumn column : columns())
        if (rawValue(column) == stored)
            return column;
    return OverviewColumn::started;
}

bool OrdersOverviewModel::ascending() { return Settings::sortChoice(Settings::Table::overview).ascending; }

void OrdersOverviewModel::sort(QList<OverviewRow> &rows)
{
    const OverviewColumn column = sortColumn();
    const bool up = ascending();
    // stable_sort together with the start time as tie-break keeps the incoming order only for rows
    // equal in both the column and the start.
    std::stable_sort(rows.begin(), rows.end(),
                     [column, up](const OverviewRow &a, const OverviewRow &b) { return before(column, up, a, b); });
}

void OrdersOverviewModel::chooseSortColumn(OverviewColumn column)
{
    // The same column flips the stored direction, and a new column is stored together with
    // ascending.
    if (column == sortColumn()) {
        Settings::setSortAscending(Settings::Table::overview, !ascending());
    } else {
        Settings::setSortColumn(Settings::Table::overview, rawValue(column));
        Settings::setSortAscending(Settings::Table::overview, true);
    }
}

QString OrdersOverviewModel::modelText(const Job &job)
{
    // A job of an engine that cannot exist here names neither it nor its model.
    if (EngineModelChip::isNotHere(job.engine))
        return QStringLiteral("–");
    QString text;
    const std::optional<Engine> engine = Engine::find(job.engine);
    // A cloud engine shows "<engine name> · <model>"; a job without a model then reads "<engine
    // name> · ". Otherwise the catalogue's label is shown for a known model, the raw model name
    // for an unknown one, and "–" when nothing remains.
    if (engine && engine->kind == EngineKind::cloud) {
        text = engine->name + QStringLiteral(" · ") + job.model.value_or(QString());
    } else {
        const QString model = job.model.value_or(QString());
        const std::optional<CatalogModel> known = model.isEmpty() ? std::nullopt : CatalogModel::find(model);
        text = known ? known->label : model;
    }
    return text.isEmpty() ? QStringLiteral("–") : text;
}

OverviewRow OrdersOverviewModel::jobRow(const Order &order)
{
    // Needs at least one version, because first and last are read without a check.
    const Job &first = order.versions.first();
    const Job &newest = order.versions.last();
    OverviewRow row;
    row.id = order.id;
    // Number, title, start and client describe the first version, while model and state come from
    // the newest.
    row.number = first.orderNumber;
    row.title = order.title();
    row.versions = order.versions.size();
    row.started = first.receivedAt;
    row.client = first.client;

    row.model = modelText(newest);

    switch (newest.state.kind) {
    case Job::State::Case::queued: row.state = QStringLiteral("wartet"); break;
    case Job::State::Case::running: row.state = QStringLiteral("läuft"); break;
    case Job::State::Case::finished: row.state = QStringLiteral("fertig"); break;
    case Job::State::Case::failed:
        row.state = QStringLiteral("gescheitert");
        row.isError = true;
        break;
    }
    return row;
}

OverviewRow OrdersOverviewModel::textRow(const TextOrder &order)
{
    const TextRequest &first = order.versions.first();
    const TextRequest &newest = order.versions.last();
    OverviewRow row;
    row.id = order.id;
    row.number = first.orderNumber;
    row.title = order.title();
    row.versions = order.versions.size();
    row.started = first.receivedAt;
    // Text orders always show the same fixed client text.
    row.client = QStringLiteral("Tessro");
    const std::optional<Engine> engine = Engine::find(newest.engine);
    // The not-here test comes first, so such an engine shows "–" even when find knows it.
    if (EngineModelChip::isNotHere(newest.engine))
        row.model = QStringLiteral("–");
    else if (engine)
        row.model = engine->name + QStringLiteral(" · ") + newest.model.value_or(QString());
    else
        row.model = newest.model ? *newest.model : QStringLiteral("–");
    switch (newest.state) {
    case TextRequest::State::running: row.state = QStringLiteral("läuft"); break;
    case TextRequest::State::finished: row.state = QStringLiteral("fertig"); break;
    case TextRequest::State::cancelled: row.state = QStringLiteral("abgebrochen"); break;
    case TextRequest::State::failed:
        row.state = QStringLiteral("gescheitert");
        row.isError = true;
        break;
    }
    return row;
}

// Builds and sorts rows without the cache; refresh uses it for the Text page.
QList<OverviewRow> OrdersOverviewModel::rowsFor(Page page, JobActions *store, const TextTester *tester)
{
    QList<OverviewRow> rows;
    if (page == Page::text) {
        if (tester)
            for (const TextOrder &order : tester->orders())
                rows.append(textRow(order));
    } else if (const auto kind = FrameRules::jobKind(page); kind && store) {
        for (const Order &order : store->orders(*kind))
            rows.append(jobRow(order));
    }
    sort(rows);
    return rows;
}

QList<OverviewRow> OrdersOverviewModel::jobRows(const QList<Order> &orders)
{
    // Rows of orders that are gone go now and then, not on every reading.
    if (m_kept.size() > 2 * orders.size() + 64)
        m_kept.clear();
    QList<OverviewRow> rows;
    rows.reserve(orders.size());
    for (const Order &order : orders) {
        auto kept = m_kept.find(order.id);
        // The store hands an unchanged order over with the very same versions list.
        if (kept == m_kept.end() || kept->order.versions.constData() != order.versions.constData()
            || kept->order.versions.size() != order.versions.size())
            kept = m_kept.insert(order.id, {order, jobRow(order)});
        rows.append(kept->row);
    }
    return rows;
}

void OrdersOverviewModel::refresh()
{
    QList<OverviewRow> rows;
    if (m_page == Page::text) {
        rows = rowsFor(m_page, nullptr, m_tester);
    } else if (const auto kind = FrameRules::jobKind(m_page); kind && m_store) {
        rows = jobRows(m_store->orders(*kind));
        // Cached rows arrive in the store's order, so they are sorted after the lookup.
        sort(rows);
    }
    // After the first read, an unchanged list emits nothing, so the view is not rebuilt for store
    // notices that change nothing it shows.
    if (rows == m_rows && m_read)
        return;
    QList<QUuid> before, after;
    for (const OverviewRow &row : std::as_const(m_rows))
        before.append(row.id);
    for (const OverviewRow &row : std::as_const(rows))
        after.append(row.id);
    m_rows = std::move(rows);
    // Checks are trimmed only when the id list changed. With A and B checked and B gone from the
    // list, only A stays checked; the anchor is kept even when its order left.
    if (m_read && before != after) {
        const QSet<QUuid> listed(after.cbegin(), after.cend());
        m_checked.intersect(listed);
    }
    // The first refresh always emits, even with no rows, so the view is built at once.
    m_read = true;
    emit changed();
}

int OrdersOverviewModel::indexOf(const QUuid &id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id)
            return i;
    return -1;
}

void OrdersOverviewModel::click(const QUuid &id, Qt::KeyboardModifiers modifiers)
{
    const int j = indexOf(id);
    // An anchor whose order is no longer listed gives -1, which disables Shift ranges until the
    // next plain or Ctrl click.
    const int i = m_anchor ? indexOf(*m_anchor) : -1;
    // Shift adds every row from the anchor to the clicked row and unchecks nothing. Anchor row 2
    // and a Shift click on row 5 check rows 2 to 5. The anchor stays, so the next Shift click
    // measures from it again. Without a usable anchor the click falls through to the Ctrl or plain
    // case.
    if ((modifiers & Qt::ShiftModifier) && i >= 0 && j >= 0) {
        for (int k = std::min(i, j); k <= std::max(i, j); ++k)
            m_checked.insert(m_rows.at(k).id);
    } else if (modifiers & Qt::ControlModifier) {
        if (m_checked.contains(id))
            m_checked.remove(id);
        else
            m_checked.insert(id);
        m_anchor = id;
    } else {
        // A plain click on the only checked row unchecks it; any other plain click leaves just the
        // clicked order checked.
        if (m_checked.size() == 1 && m_checked.contains(id))
            m_checked.clear();
        else
            m_checked = {id};
        m_anchor = id;
    }
    emit changed();
}

void OrdersOverviewModel::setChecked(const QUuid &id, bool on)
{
    if (on)
        m_checked.insert(id);
    else
        m_checked.remove(id);
    // A check box click moves the anchor too, so a later Shift click starts from that row.
    m_anchor = id;
    emit changed();
}

bool OrdersOverviewModel::allChecked() const
{
    // An empty list counts as not all checked, so "Alle auswählen" shows unchecked.
    if (m_rows.isEmpty())
        return false;
    return std::all_of(m_rows.cbegin(), m_rows.cend(), [this](const OverviewRow &row) { return m_checked.contains(row.id); });
}

void OrdersOverviewModel::setAllChecked(bool on)
{
    // Select-all replaces every check and leaves the anchor where it was.
    m_checked.clear();
    if (on)
        for (const OverviewRow &row : std::as_const(m_rows))
            m_checked.insert(row.id);
    emit changed();
}

void OrdersOverviewModel::clearSelection()
{
    m_checked.clear();
    m_anchor.reset();
    emit changed();
}

QString OrdersOverviewModel::countText() const
{
    // Only exactly one order takes the singular, and 0 reads "0 Aufträge".
    return m_rows.size() == 1 ? QStringLiteral("1 Auftrag") : QString::number(m_rows.size()) + QStringLiteral(" Aufträge");
}

QString OrdersOverviewModel::deleteButtonTitle() const
{
    return m_checked.isEmpty() ? QStringLiteral("Löschen …") : QString::number(m_checked.size()) + QStringLiteral(" löschen …");
}

QString OrdersOverviewModel::rowHelp()
{
    return QStringLiteral("Klick: auswählen · Strg-Klick: hinzufügen · ⇧-Klick: Bereich · Doppelklick: öffnen");
}

QString OrdersOverviewModel::numberText(const OverviewRow &row)
{
    // Numbers are padded to four digits, so 7 gives "0007" and 12345 stays "12345"; an order
    // without a number shows "–".
    return row.number ? QString::asprintf("%04lld", static_cast<long long>(*row.number)) : QStringLiteral("–");
}

QString OrdersOverviewModel::startedText(const OverviewRow &row)
{
    return WindowFormat::skeleton(row.started, QStringLiteral("ddMMjm"));
}

bool OrdersOverviewModel::askBeforeDelete() { return Settings::confirmDelete(); }

void OrdersOverviewModel::setAskBeforeDelete(bool ask) { Settings::setConfirmDelete(ask); }

void OrdersOverviewModel::requestDelete()
{
    // With nothing checked a request does nothing and emits nothing.
    if (m_checked.isEmpty())
        return;
    if (askBeforeDelete()) {
        // The view reads confirming right after requestDelete returns and opens the dialog from
        // it.
        m_confirming = true;
        emit changed();
    } else {
        deleteChecked();
    }
}

QString OrdersOverviewModel::confirmTitle() const
{
    return m_checked.size() == 1 ? QStringLiteral("1 Auftrag löschen?")
                                 : QString::number(m_checked.size()) + QStringLiteral(" Aufträge löschen?");
}

QString OrdersOverviewModel::confirmMessage()
{
    return QStringLiteral("Mit allen Versionen und Dateien. Laufende Aufträge bleiben stehen.");
}

void OrdersOverviewModel::confirm()
{
    m_confirming = false;
    deleteChecked();
}

void OrdersOverviewModel::cancel()
{
    m_confirming = false;
    emit changed();
}

void OrdersOverviewModel::deleteChecked()
{
    // The ids are copied and the checks cleared and announced before any deletion, so the loop
    // does not depend on m_checked and the view stops showing them as checked.
    const QSet<QUuid> ids = m_checked;
    m_checked.clear();
    emit changed();
    for (const QUuid &id : ids) {
        if (m_page == Page::text) {
            if (m_tester)
                m_tester->deleteOrder(id);
        } else if (m_store) {
            // The page's job kind is passed along as it is, even when the page has none.
            m_store->deleteOrder(id, FrameRules::jobKind(m_page));
        }
    }
    // The list is read again after all deletions, and refresh then emits changed if the rows
    // differ.
    refresh();
}

void OrdersOverviewModel::open(const QUuid &id)
{
    // The overview is switched off before the order is selected, so the page shows that order's
    // own view.
    m_workspace.setOverview(m_page, false);
    m_workspace.select(m_page, id);
}
