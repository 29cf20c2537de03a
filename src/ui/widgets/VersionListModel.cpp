/*
 * Holds the version table's rows, ticks, selection, pending deletion and table width, and reports
 * every change that matters through one changed() signal. Sort column and direction live in
 * Settings, so sortBy only stores them and sortedRows reads them back on each call; ties fall back
 * to the version number. visibleColumns drops columns in a fixed order until the summed widths fit
 * m_tableWidth. Deleting goes through requestDelete: with the question setting on, ids wait in
 * m_pending until deletePending or cancelPending, otherwise deleteNow calls onDelete for each id
 * and drops their ticks.
 */
#include "ui/widgets/VersionListModel.h"
#include "ui/widgets/WindowFormat.h"

#include "core/platform/LocaleTexts.h"
#include "core/config/Settings.h"
#include "core/service/store/OrderTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// An absent duration (or one that is not a number) counts as endless.
double durationKey(const VersionRow &row)
{
    // Infinity puts rows without a usable duration after every measured one when ascending, e.g.
    // 3.5 s, then 10 s, then none.
    if (!row.duration || std::isnan(*row.duration))
        return std::numeric_limits<double>::infinity();
    return *row.duration;
}

// Three-way result (-1, 0, 1) for one column's key; text columns use locale-aware name comparison,
// and an absent model or settings compares as an empty string.
int compareKeys(const VersionRow &a, const VersionRow &b, VersionColumn column)
{
    // Generic so the same lambda serves version numbers, millisecond stamps and double durations;
    // two infinite durations compare equal and give 0.
    auto numbers = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case VersionColumn::version: return numbers(a.number, b.number);
    case VersionColumn::change: return LocaleTexts::compareNames(a.text, b.text);
    case VersionColumn::model: return LocaleTexts::compareNames(a.model.value_or(QString()), b.model.value_or(QString()));
    case VersionColumn::settings:
        return LocaleTexts::compareNames(a.settings.value_or(QString()), b.settings.value_or(QString()));
    case VersionColumn::state: return LocaleTexts::compareNames(a.state, b.state);
    case VersionColumn::started: {
        // A missing start takes the smallest qint64, so versions not yet started come before all
        // started ones when ascending.
        const qint64 x = a.started ? a.started->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 y = b.started ? b.started->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        return numbers(x, y);
    }
    case VersionColumn::duration: return numbers(durationKey(a), durationKey(b));
    }
    // Reached only for a value outside the enum; such rows count as equal.
    return 0;
}

} // namespace

VersionListModel::VersionListModel(QObject *parent) : QObject(parent) {}

void VersionListModel::setRows(const QList<VersionRow> &rows)
{
    // Identical rows emit nothing, but the first call always emits, even with an empty list,
    // because m_hadRows is still false.
    if (rows == m_rows && m_hadRows)
        return;
    QList<QUuid> before, after;
    for (const VersionRow &row : std::as_const(m_rows))
        before.append(row.id);
    for (const VersionRow &row : rows)
        after.append(row.id);
    m_rows = rows;
    // Ticks are pruned only after an earlier call and only when the ordered id list changed; e.g.
    // ticks {A, B} with rows going from A, B, C to A, C leave {A}. Changes to row content alone
    // keep all ticks.
    if (m_hadRows && before != after) {
        const QSet<QUuid> listed(after.cbegin(), after.cend());
        m_checked.intersect(listed);
    }
    m_hadRows = true;
    emit changed();
}

void VersionListModel::setSelection(const std::optional<QUuid> &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    emit changed();
}

void VersionListModel::select(const QUuid &id)
{
    // Selecting only forwards to the handler; m_selection changes solely through setSelection, and
    // without a handler the call does nothing.
    if (onSelect)
        onSelect(id);
}

const QList<VersionColumn> &VersionListModel::allColumns()
{
    // This order is both the display order and the order sortColumn scans to match a stored value.
    static const QList<VersionColumn> all{VersionColumn::version,  VersionColumn::change,  VersionColumn::model,
                                          VersionColumn::settings, VersionColumn::started, VersionColumn::duration,
                                          VersionColumn::state};
    return all;
}

QString VersionListModel::rawValue(VersionColumn column)
{
    switch (column) {
    // These strings are what Settings stores as the sort column; a stored value matching none of
    // them makes sortColumn fall back to the version column.
    case VersionColumn::version: return QStringLiteral("version");
    case VersionColumn::change: return QStringLiteral("change");
    case VersionColumn::model: return QStringLiteral("model");
    case VersionColumn::settings: return QStringLiteral("settings");
    case VersionColumn::started: return QStringLiteral("started");
    case VersionColumn::duration: return QStringLiteral("duration");
    case VersionColumn::state: return QStringLiteral("state");
    }
    return {};
}

QString VersionListModel::header(VersionColumn column)
{
    switch (column) {
    case VersionColumn::version: return QStringLiteral("Version");
    case VersionColumn::change: return QStringLiteral("Änderung");
    case VersionColumn::model: return QStringLiteral("Engine · Modell");
    case VersionColumn::settings: return QStringLiteral("Einstellungen");
    case VersionColumn::started: return QStringLiteral("Begonnen");
    case VersionColumn::duration: return QStringLiteral("Dauer");
    case VersionColumn::state: return QStringLiteral("Zustand");
    }
    return {};
}

QString VersionListModel::headerHelp(VersionColumn column)
{
    return QStringLiteral("Nach „") + header(column) + QStringLiteral("“ sortieren – noch ein Klick dreht die Reihenfolge um");
}

int VersionListModel::width(VersionColumn column)
{
    switch (column) {
    case VersionColumn::version: return 72;  // "Version" and its sort chevron, with room for larger system fonts
    // The change column has no fixed width: 0 keeps it out of the width sums, where changeRoom
    // stands in for it.
    case VersionColumn::change: return 0;
    case VersionColumn::model: return 190;
    case VersionColumn::settings: return 170;
    case VersionColumn::started: return 84;  // "Begonnen" and its chevron
    case VersionColumn::duration: return 72;
    case VersionColumn::state: return 84;
    }
    return 0;
}

bool VersionListModel::alignsRight(VersionColumn column)
{
    return column == VersionColumn::version || column == VersionColumn::duration;
}

VersionColumn VersionListModel::sortColumn()
{
    const QString stored = Settings::sortChoice(Settings::Table::versions).column;
    for (VersionColumn column : allColumns())
        if (rawValue(column) == stored)
            return column;
    return VersionColumn::version;
}

bool VersionListModel::ascending() { return Settings::sortChoice(Settings::Table::versions).ascending; }

void VersionListModel::sortBy(VersionColumn column)
{
    // Clicking the current sort column flips the direction; a different column always starts
    // ascending.
    if (column == sortColumn()) {
        Settings::setSortAscending(Settings::Table::versions, !ascending());
    } else {
        Settings::setSortColumn(Settings::Table::versions, rawValue(column));
        Settings::setSortAscending(Settings::Table::versions, true);
    }
}

bool VersionListModel::areInOrder(const VersionRow &a, const VersionRow &b, VersionColumn column, bool up)
{
    int order = compareKeys(a, b, column);
    // Equal keys fall back to the version number in the same direction, so two rows in the same
    // state with numbers 4 and 2 show 2 then 4 ascending, 4 then 2 descending.
    if (order == 0)
        order = compareKeys(a, b, VersionColumn::version);
    // Strict comparison keeps the ordering stable_sort needs: equal rows return false both ways.
    return up ? order < 0 : order > 0;
}

QList<VersionRow> VersionListModel::sortedRows() const
{
    QList<VersionRow> sorted = m_rows;
    // Read once, outside the comparator, since each read goes to Settings.
    const VersionColumn column = sortColumn();
    const bool up = ascending();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [column, up](const VersionRow &a, const VersionRow &b) { return areInOrder(a, b, column, up); });
    return sorted;
}

void VersionListModel::setTableWidth(double width)
{
    if (width == m_tableWidth)
        return;
    m_tableWidth = width;
    emit changed();
}

QList<VersionColumn> VersionListModel::visibleColumns() const
{
    // The settings column is offered only when at least one row has settings.
    const bool anySettings = std::any_of(m_rows.cbegin(), m_rows.cend(), [](const VersionRow &r) { return bool(r.settings); });
    QList<VersionColumn> shown;
    for (VersionColumn column : allColumns())
        if (column != VersionColumn::settings || anySettings)
            shown.append(column);
    constexpr int cellGap = 12;
    // Sums lineFrame, changeRoom and each shown column with a 12 px gap. With an image row
    // lineFrame is 16+20+12+36+12+16 = 112, and all seven columns need 672 + 7×12 = 756, so
    // 112+120+756 = 988; at a table width of 900 dropping settings gives 806 and the loop stops.
    auto needed = [&] {
        int sum = lineFrame() + changeRoom;
        for (VersionColumn column : shown)
            sum += width(column) + cellGap;
        return sum;
    };
    // Removing a column already hidden changes nothing and the next pass checks again; version and
    // change are never removed, so the result can still be wider than the table.
    for (VersionColumn column : {VersionColumn::settings, VersionColumn::started, VersionColumn::model, VersionColumn::state,
                                 VersionColumn::duration}) {
        if (needed() <= m_tableWidth)
            break;
        shown.removeAll(column);
    }
    return shown;
}

int VersionListModel::lineFrame() const
{
    constexpr int insets = 8 + 8;
    constexpr int check = 20;
    constexpr int trash = 16;
    // Same gap as in visibleColumns, which adds it once per column on top of this frame.
    constexpr int cellGap = 12;
    return insets + check + cellGap + leadingWidth() + cellGap + trash;
}

int VersionListModel::leadingWidth() const
{
    // The wider cell makes room for a thumbnail; rows without images keep the narrower symbol
    // cell.
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [](const VersionRow &r) { return r.isImage; }) ? 36 : 22;
}

QString VersionListModel::modelText(const VersionRow &row) { return row.model.value_or(QStringLiteral("–")); }

QString VersionListModel::settingsText(const VersionRow &row) { return row.settings.value_or(QStringLiteral("–")); }

QString VersionListModel::startedText(const VersionRow &row)
{
    // A version not yet started shows a dash in its cell and gets an empty help text from
    // startedHelp.
    return row.started ? WindowFormat::skeleton(*row.started, QStringLiteral("jm")) : QStringLiteral("–");
}

QString VersionListModel::startedHelp(const VersionRow &row)
{
    return row.started ? WindowFormat::skeleton(*row.started, QStringLiteral("dMMjms")) : QString();
}

QString VersionListModel::durationText(const VersionRow &row)
{
    return row.duration ? OrderTexts::durationText(*row.duration) : QStringLiteral("–");
}

// The status line stands in only when there is no state text.
QString VersionListModel::stateText(const VersionRow &row) { return row.state.isEmpty() ? row.meta : row.state; }

QString VersionListModel::rowDeleteHelp(const VersionRow &row)
{
    return QStringLiteral("Version ") + QString::number(row.number) + QStringLiteral(" löschen");
}

void VersionListModel::setChecked(const QUuid &id, bool on)
{
    // Setting a tick to the state it already has emits nothing.
    if (on == m_checked.contains(id))
        return;
    if (on)
        m_checked.insert(id);
    else
        m_checked.remove(id);
    emit changed();
}

bool VersionListModel::allChecked() const
{
    // An empty table never counts as all ticked, so the check-all box stays off with no rows.
    if (m_rows.isEmpty())
        return false;
    return std::all_of(m_rows.cbegin(), m_rows.cend(), [this](const VersionRow &r) { return m_checked.contains(r.id); });
}

void VersionListModel::setAllChecked(bool on)
{
    // Cleared first so ticks of ids no longer listed go as well.
    m_checked.clear();
    if (on)
        for (const VersionRow &row : std::as_const(m_rows))
            m_checked.insert(row.id);
    emit changed();
}

QString VersionListModel::deleteButtonTitle() const
{
    if (m_checked.isEmpty())
        return QStringLiteral("Angehakte löschen");
    if (m_checked.size() == 1)
        return QStringLiteral("1 Version löschen");
    return QString::number(m_checked.size()) + QStringLiteral(" Versionen löschen");
}

bool VersionListModel::confirmDelete() { return Settings::confirmDelete(); }

void VersionListModel::setConfirmDelete(bool confirm) { Settings::setConfirmDelete(confirm); }

void VersionListModel::requestDelete(const QList<QUuid> &ids)
{
    // An empty list is ignored, so the toolbar button with no ticks never raises the question.
    if (ids.isEmpty())
        return;
    // The setting is read at request time; with the question off the versions are deleted at once.
    if (confirmDelete()) {
        m_pending = ids;
        emit changed();
    } else {
        deleteNow(ids);
    }
}

// QSet order is unspecified, so the ticked ids reach onDelete in no particular order.
void VersionListModel::requestDeleteChecked() { requestDelete(QList<QUuid>(m_checked.cbegin(), m_checked.cend())); }

QString VersionListModel::confirmTitle() const
{
    if (m_pending.size() == 1) {
        qint64 number = 0;
        // If the pending id is no longer among the rows, the title shows version 0.
        for (const VersionRow &row : m_rows)
            if (row.id == m_pending.first())
                number = row.number;
        return QStringLiteral("Version ") + QString::number(number) + QStringLiteral(" löschen?");
    }
    return QString::number(m_pending.size()) + QStringLiteral(" Versionen löschen?");
}

QString VersionListModel::confirmMessage() { return QStringLiteral("Mit Ergebnis und Vorlagen. Laufende Versionen bleiben stehen."); }

void VersionListModel::deletePending()
{
    // Copied and cleared before deleting so confirming() is already false when deleteNow emits
    // changed; with nothing pending it still emits changed once.
    const QList<QUuid> ids = m_pending;
    m_pending.clear();
    deleteNow(ids);
}

void VersionListModel::cancelPending()
{
    // Cancelling with nothing pending emits nothing.
    if (m_pending.isEmpty())
        return;
    m_pending.clear();
    emit changed();
}

void VersionListModel::deleteNow(const QList<QUuid> &ids)
{
    // Without a delete handler nothing is deleted, but the ids still lose their ticks below.
    for (const QUuid &id : ids)
        if (onDelete)
            onDelete(id);
    for (const QUuid &id : ids)
        m_checked.remove(id);
    emit changed();
}
