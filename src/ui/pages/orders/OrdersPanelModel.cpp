/*
 * Holds the side list's state for one page: the inputs (rows, selection, composing flag, folder)
 * and the search text, and emits changed whenever either, the pending delete or the workspace
 * changes. The view reads derived values such as dayGroups, emptyText and the button texts on each
 * change. Selection and deletion go out through the onSelect and onDelete callbacks, and a
 * deletion is first held as a pending row until confirmDelete or cancelDelete. inputsFor builds
 * the inputs from the workspace, the job store or the text tester, with RowCache reusing rows of
 * unchanged orders.
 */
#include "ui/pages/orders/OrdersPanelModel.h"
#include "ui/widgets/Quote.h"
#include "ui/widgets/WindowFormat.h"

#include "core/platform/LocaleTexts.h"
#include "core/service/JobSource.h"
#include "core/service/store/Order.h"
#include "ui/widgets/FrameRules.h"
#include "ui/widgets/Workspace.h"
#include "ui/widgets/OrderSources.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/ViewClock.h"

#include <QDir>
#include <QUrl>
#include <algorithm>

OrdersPanelModel::OrdersPanelModel(Page page, Workspace &workspace, QObject *parent)
    : QObject(parent), m_page(page), m_workspace(workspace)
{
    // The overview button texts read the workspace directly, so its changes must reach the view
    // even when the inputs stay equal.
    connect(&workspace, &Workspace::changed, this, &OrdersPanelModel::changed);
}

void OrdersPanelModel::setInputs(const Inputs &inputs)
{
    // Equal inputs emit nothing, so periodic refreshes rebuild only when something moved.
    if (inputs == m_inputs)
        return;
    m_inputs = inputs;
    emit changed();
}

void OrdersPanelModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit changed();
}

// The trimmed search is matched case-insensitively against titles only: "  Katze\t" looks for
// "Katze", while a search of only spaces shows every row.
QList<OrderRow> OrdersPanelModel::filteredRows() const
{
    // Spaces and tabs go from both ends, line breaks stay.
    qsizetype start = 0;
    qsizetype end = m_search.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(m_search.at(start)))
        ++start;
    while (end > start && blank(m_search.at(end - 1)))
        --end;
    const QString needle = m_search.mid(start, end - start);
    if (needle.isEmpty())
        return m_inputs.rows;
    QList<OrderRow> found;
    for (const OrderRow &row : m_inputs.rows) {
        if (LocaleTexts::containsIgnoringCase(row.title, needle))
            found.append(row);
    }
    return found;
}

QList<OrdersPanelModel::DayGroup> OrdersPanelModel::dayGroups() const
{
    QList<OrderRow> rows = filteredRows();
    const auto newer = [](const OrderRow &a, const OrderRow &b) { return a.date > b.date; };
    // Job orders come newest first already.
    if (!std::is_sorted(rows.cbegin(), rows.cend(), newer))
        std::stable_sort(rows.begin(), rows.end(), newer);
    QList<DayGroup> groups;
    // Newest first, each local day is one run of rows: its end is found by
    // the day's start, so only one date per day is converted to local time.
    qsizetype at = 0;
    while (at < rows.size()) {
        const QDate day = rows.at(at).date.toLocalTime().date();
        const QDateTime start(day, QTime(0, 0));
        const auto end = std::partition_point(rows.cbegin() + at, rows.cend(),
                                              [&start](const OrderRow &row) { return row.date >= start; });
        const qsizetype count = std::max<qsizetype>(1, end - (rows.cbegin() + at));
        // A day met again after another day joins its earlier group instead of making a second
        // one.
        auto found = std::find_if(groups.begin(), groups.end(), [&day](const DayGroup &g) { return g.day == day; });
        if (found == groups.end())
            groups.append({day, rows.mid(at, count)});
        else
            found->rows.append(rows.mid(at, count));
        at += count;
    }
    // A date that reads as an earlier local day after a later one (a time zone change) still sorts.
    std::stable_sort(groups.begin(), groups.end(), [](const DayGroup &a, const DayGroup &b) { return a.day > b.day; });
    return groups;
}

QString OrdersPanelModel::dayTitle(const QDate &day) const
{
    const QDate today = ViewClock::shared().now().toLocalTime().date();
    if (day == today)
        return QStringLiteral("Heute");
    if (day == today.addDays(-1))
        return QStringLiteral("Gestern");
    return WindowFormat::dayMonth(day);
}

// "Noch keine Aufträge." shows only with no rows and no placeholder; "Nichts gefunden." when a
// non-empty search leaves no group; otherwise nothing.
QString OrdersPanelModel::emptyText() const
{
    if (m_inputs.rows.isEmpty() && !m_inputs.composing)
        return QStringLiteral("Noch keine Aufträge.");
    if (!m_search.isEmpty() && dayGroups().isEmpty())
        return QStringLiteral("Nichts gefunden.");
    return {};
}

bool OrdersPanelModel::isSelected(const QUuid &id) const
{
    // While composing, no order counts as selected, so the placeholder is the only marked line.
    return !m_inputs.composing && m_inputs.selection == id;
}

void OrdersPanelModel::select(const QUuid &id)
{
    if (onSelect)
        onSelect(id);
}

void OrdersPanelModel::askDelete(const OrderRow &row)
{
    // The row is copied, so its title stays for the question even if the list changes meanwhile.
    m_pending = row;
    emit changed();
}

QString OrdersPanelModel::deleteTitle() const
{
    // With nothing pending the quotes enclose an empty title.
    return QStringLiteral("Auftrag „") + Quote::inLine(m_pending ? m_pending->title : QString()) + QStringLiteral("“ löschen?");
}

QString OrdersPanelModel::deleteMessage()
{
    return QStringLiteral("Alle Versionen und ihre Dateien werden gelöscht. Das lässt sich nicht rückgängig machen.");
}

QString OrdersPanelModel::deleteAction() { return QStringLiteral("Auftrag und alle Versionen löschen"); }

void OrdersPanelModel::confirmDelete()
{
    // A second confirmation, or one after cancelling, does nothing.
    if (!m_pending)
        return;
    const QUuid id = m_pending->id;
    // The pending row is cleared and announced before deleting, so the state is settled before the
    // deletion's own changes arrive.
    m_pending.reset();
    emit changed();
    if (onDelete)
        onDelete(id);
}

void OrdersPanelModel::cancelDelete()
{
    if (!m_pending)
        return;
    m_pending.reset();
    emit changed();
}

void OrdersPanelModel::compose() { m_workspace.compose(m_page); }

bool OrdersPanelModel::inOverview() const { return m_workspace.overview().contains(m_page); }

QString OrdersPanelModel::overviewButtonTitle() const
{
    return inOverview() ? QStringLiteral("Einzelansicht") : QStringLiteral("Übersicht");
}

QString OrdersPanelModel::overviewButtonHelp() const
{
    return inOverview() ? QStringLiteral("Zurück zum einzelnen Auftrag")
                        : QStringLiteral("Alle Aufträge als Tabelle – zum Vergleichen, Sortieren und Löschen");
}

void OrdersPanelModel::toggleOverview() { m_workspace.setOverview(m_page, !inOverview()); }

void OrdersPanelModel::openFolder()
{
    QString path = m_inputs.folder;
    // Only a leading "~" or "~/" is expanded: "~/Aufträge" becomes the home path plus "/Aufträge".
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // The folder is made first, so opening works for a page with no orders yet.
    QDir().mkpath(path);
    Desktop::shared().open(QUrl::fromLocalFile(path));
}

struct OrdersPanelModel::RowCache::Kept {
    Order order;
    OrderRow row;
};

QList<OrderRow> OrdersPanelModel::RowCache::rows(const QList<Order> &orders, const QDateTime &now)
{
    // Date texts read "today" differently once the day changed.
    if (const QDate today = now.toLocalTime().date(); today != m_today) {
        m_kept.clear();
        m_today = today;
    }
    // Rows of orders that are gone go now and then, not on every reading.
    if (m_kept.size() > 2 * orders.size() + 64)
        m_kept.clear();
    QList<OrderRow> rows;
    rows.reserve(orders.size());
    for (const Order &order : orders) {
        // A new id gets an empty entry here, which the check below fills.
        std::shared_ptr<Kept> &kept = m_kept[order.id];
        // The store hands an unchanged order over with the very same versions list.
        if (!kept || kept->order.versions.constData() != order.versions.constData()
            || kept->order.versions.size() != order.versions.size() || kept->order.regenerating != order.regenerating) {
            kept = std::make_shared<Kept>(Kept{order, order.orderRow(now)});
            ++m_made;
        }
        rows.append(kept->row);
    }
    return rows;
}

OrdersPanelModel::Inputs OrdersPanelModel::inputsFor(Page page, const Workspace &workspace, JobSource *store, RowCache *cache,
                                                     const TextTester *tester)
{
    Inputs inputs;
    inputs.composing = workspace.composing().contains(page);
    inputs.folder = FrameRules::ordersFolder(page);
    const QDateTime now = ViewClock::shared().now();
    // Text rows come from the tester; job pages read their kind's orders from the store, and a
    // page without a kind or without a store has no rows.
    if (page == Page::text) {
        inputs.rows = OrderSources::textRows(tester);
    } else if (const auto kind = FrameRules::jobKind(page); kind && store) {
        const QList<Order> orders = store->orders(*kind);
        if (cache) {
            inputs.rows = cache->rows(orders, now);
        } else {
            // Without a cache every row is made anew from the same now.
            inputs.rows.reserve(orders.size());
            for (const Order &order : orders)
                inputs.rows.append(order.orderRow(now));
        }
    }
    QList<QUuid> ids;
    ids.reserve(inputs.rows.size());
    for (const OrderRow &row : std::as_const(inputs.rows))
        ids.append(row.id);
    const QHash<Page, QUuid> &held = workspace.order();
    // The chosen order counts only when the workspace holds an entry for this page.
    const std::optional<QUuid> chosen = held.contains(page) ? std::optional<QUuid>(held.value(page)) : std::nullopt;
    // The Text page shows no order while it composes; the job pages keep the mark's input.
    if (!(page == Page::text && inputs.composing))
        inputs.selection = FrameRules::orderSelection(ids, chosen);
    return inputs;
}
