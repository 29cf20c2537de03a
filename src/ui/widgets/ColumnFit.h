#pragma once

#include <QList>

class QTableView;

// Column widths that fill a table's width. Each column has a minimum and an
// ideal width: room beyond the ideal widths goes to the columns in proportion
// to their ideal widths, so no free strip is left beside cut texts; with less
// room the columns give way evenly between ideal and minimum, and below the
// minimums the table scrolls.
namespace ColumnFit {

QList<int> widths(const QList<int> &minimum, const QList<int> &ideal, int available);

// Widths for columns that want `wanted` (each at least its minimum): with room
// for all, the room beyond goes by their share; with less, every column keeps
// what it wants up to one common cap, so a short text is never cut while a
// long one leaves room unused; below the minimums, the minimums.
QList<int> fairWidths(const QList<int> &minimum, const QList<int> &wanted, int available);

// Keeps the table's columns fitted to its viewport whenever it changes size; where
// the room allows, each column is at least as wide as its texts.
// With `followModel` false the table's owner calls refit() after it changed
// the texts (a table filled cell by cell would be fitted at every cell).
// `givingWay` names columns, first to go first, that hide while the shown
// columns' texts need more than the width: the others keep room for theirs.
// `whole` names columns of short texts (a time, a number, a status) that
// always show whole: each is at least as wide as its texts, and the long
// columns give way (or the table scrolls) before one of them is cut.
void keepFitted(QTableView *table, QList<int> minimum, QList<int> ideal, bool followModel = true,
                QList<int> givingWay = {}, QList<int> whole = {});
// Fits the columns of a table kept fitted to its texts now.
void refit(QTableView *table);

} // namespace ColumnFit
