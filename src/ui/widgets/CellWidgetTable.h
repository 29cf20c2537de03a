#pragma once

#include <QTableWidget>

// A table whose cells show widgets (`setCellWidget`). Qt's accessibility
// presents a table as its cells and never reaches the widgets placed in them,
// so a screen reader (or a test from outside) could neither read them nor
// press them. This table presents itself as its column headers followed by its
// cell widgets, row by row, each with the widget's own accessible interface:
// give every cell a widget that carries its text.
class CellWidgetTable : public QTableWidget {
    Q_OBJECT
public:
    CellWidgetTable(int rows, int columns, QWidget *parent = nullptr);

    // The cell widgets in the order accessibility lists them.
    QList<QWidget *> cellWidgets() const;
};
