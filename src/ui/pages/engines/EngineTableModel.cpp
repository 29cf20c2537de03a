/*
 * Serves the page's engine rows to a table view. setRows either resets the model or signals only
 * the rows that differ, and data maps each column and role to text, colour or font. sort does no
 * ordering itself; it emits sortRequested, and the page is expected to hand back reordered rows
 * through setRows. Column positions follow the Column enum, which columnKey and columnOf tie to
 * EngineTableRow::columnKeys for every column except the action column.
 */
#include "ui/pages/engines/EngineTableModel.h"

#include "ui/widgets/ViewStyle.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>

EngineTableModel::EngineTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void EngineTableModel::setRows(const QList<EngineTableRow> &rows)
{
    // Rows count as the same set only when the id lists match pair for pair in order. Any change
    // in count, order or membership forces a full reset, because per-row dataChanged cannot
    // express moved or inserted rows; for example, old [a, b] and new [b, a] reset.
    bool sameIds = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows[i].id == m_rows[i].id;
    if (!sameIds) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // With the same ids in place, each differing row is replaced and reported across all its
    // columns, from 0 through the action column; equal rows emit nothing.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!(rows[i] == m_rows[i])) {
            m_rows[i] = rows[i];
            emit dataChanged(index(int(i), 0), index(int(i), columnCount_ - 1));
        }
}

// Linear search by id that returns -1 when absent; if an id occurs twice, the first row wins.
int EngineTableModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

QString EngineTableModel::columnKey(int column)
{
    // The action column and anything past it or negative has no key; the rest index columnKeys,
    // which lists keys in Column order.
    if (column < 0 || column >= actions)
        return {};
    return EngineTableRow::columnKeys().at(column);
}

int EngineTableModel::columnOf(const QString &key)
{
    const int at = int(EngineTableRow::columnKeys().indexOf(key));
    // An unknown key falls back to the name column, so columnOf("foo") gives 1.
    return at < 0 ? int(name) : at;
}

int EngineTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int EngineTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(columnCount_); }

QColor EngineTableModel::stateColor(EngineTableRow::StateColor color)
{
    switch (color) {
    case EngineTableRow::StateColor::gray: return QColor(142, 142, 147);
    case EngineTableRow::StateColor::green: return QColor(52, 199, 89);
    case EngineTableRow::StateColor::orange: return QColor(255, 149, 0);
    case EngineTableRow::StateColor::blue: return QColor(0, 122, 255);
    }
    return {};
}

QVariant EngineTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const EngineTableRow &row = m_rows[index.row()];
    auto text = [&]() -> QString {
        switch (index.column()) {
        case state: return row.stateText;
        case name: return row.name;
        case location: return row.locationTitle();
        case kind: return row.kind;
        case occasions: return row.occasions;
        case address: return row.address;
        case models: return row.models;
        default: return {};
        }
    };
    switch (role) {
    case Qt::DisplayRole: return text();
    case Qt::AccessibleTextRole:
        if (index.column() == actions)
            return QStringLiteral("Aktionen");
        return text();
    case Qt::ToolTipRole:
        if (index.column() == state)
            return row.note;
        if (index.column() == occasions || index.column() == address)
            return text();
        return {};
    case stateColorRole:
        if (index.column() == state)
            return stateColor(row.stateColor);
        return {};
    // A state that is not gray takes its own colour. A gray state falls through to the muted grey
    // shared with location, kind, address and models, while name and occasions keep the view's
    // default colour.
    case Qt::ForegroundRole:
        if (index.column() == state && row.stateColor != EngineTableRow::StateColor::gray)
            return stateColor(row.stateColor);
        if (index.column() == location || index.column() == kind || index.column() == address || index.column() == models
            || index.column() == state)
            return QColor(128, 128, 133);
        return {};
    case Qt::FontRole: {
        if (index.column() == name) {
            QFont f;
            f.setWeight(QFont::Medium);
            return f;
        }
        if (index.column() == address) {
            QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            f.setPointSizeF(ViewStyle::caption().pointSizeF());
            return f;
        }
        if (index.column() == occasions)
            return ViewStyle::caption();
        if (index.column() == models)
            return ViewStyle::monospacedDigits(QFont());
        return {};
    }
    default: return {};
    }
}

QVariant EngineTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles{QStringLiteral("Zustand"), QStringLiteral("Name"),     QStringLiteral("Ort"),
                                    QStringLiteral("Art"),     QStringLiteral("Aufgaben"), QStringLiteral("Adresse"),
                                    QStringLiteral("Modelle"), QString()};
    return titles.value(section);
}

// Nothing is reordered here; rows only change order when the page answers sortRequested with a new
// list through setRows.
void EngineTableModel::sort(int column, Qt::SortOrder order) { emit sortRequested(column, order); }
