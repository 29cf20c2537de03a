#pragma once

#include "ui/pages/engines/EngineTableRow.h"

#include <QAbstractTableModel>
#include <QList>

// The engine table's cells over the page's rows: state, name, location, kind,
// occasions, address, models and the (unsorted) action column.
class EngineTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The state dot's colour (a QColor) in the state column.
    static constexpr int stateColorRole = Qt::UserRole + 1;
    enum Column { state, name, location, kind, occasions, address, models, actions, columnCount_ };

    explicit EngineTableModel(QObject *parent = nullptr);

    // Replaces the rows (a reset when the ids changed, else changed cells only).
    void setRows(const QList<EngineTableRow> &rows);
    const QList<EngineTableRow> &rows() const { return m_rows; }
    int rowOf(const QString &id) const;

    // The column key of a column; none for the action column.
    static QString columnKey(int column);
    static int columnOf(const QString &key);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Sorting is the page's: a click on a header asks for it.
    void sort(int column, Qt::SortOrder order) override;

    static QColor stateColor(EngineTableRow::StateColor color);

signals:
    void sortRequested(int column, Qt::SortOrder order);

private:
    QList<EngineTableRow> m_rows;
};
