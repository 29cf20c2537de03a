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

// Keeps the table's columns fitted to its viewport whenever it changes size; where
// the room allows, each column is at least as wide as its texts.
void keepFitted(QTableView *table, QList<int> minimum, QList<int> ideal);

} // namespace ColumnFit
