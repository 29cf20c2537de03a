/*
 * Installs an accessibility factory that presents the table's children as one column-header entry
 * per column, followed by its cell widgets. Header entries have no object of their own. They are
 * created lazily in child(), registered in Qt's accessibility cache, and their ids are kept in a
 * shared list. The table's destroyed signal deletes them from the cache. indexOfChild tells a
 * header from a cell by whether the interface has an object. A hidden header counts as zero
 * columns, so cell indices then start at 0.
 */
#include "ui/widgets/CellWidgetTable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPointer>
#include <memory>

namespace {

// One column header: its title, where the header shows it.
class HeaderSectionAccessible : public QAccessibleInterface {
public:
    HeaderSectionAccessible(CellWidgetTable *table, int section) : m_table(table), m_section(section) {}

    // Invalid once the table is gone (the guarded pointer turns null) or once columns are removed
    // below this section.
    bool isValid() const override { return m_table && m_section < m_table->columnCount(); }
    // Having no object is what indexOfChild uses to tell a header entry from a cell widget.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_table ? m_table->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_table ? QAccessible::queryAccessibleInterface(m_table.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return QString();
        const QTableWidgetItem *item = m_table->horizontalHeaderItem(m_section);
        return item ? item->text() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QHeaderView *header = m_table->horizontalHeader();
        // The section's viewport position follows horizontal scrolling; it is mapped to screen
        // coordinates, as accessibility expects.
        const QPoint origin = header->mapToGlobal(QPoint(header->sectionViewportPosition(m_section), 0));
        return QRect(origin, QSize(header->sectionSize(m_section), header->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Hidden when the header is hidden or the table no longer exists.
        state.invisible = !isValid() || m_table->horizontalHeader()->isHidden();
        return state;
    }

private:
    QPointer<CellWidgetTable> m_table;
    int m_section;
};

// The table as accessibility sees it: one header per column, then every cell widget.
class CellWidgetTableAccessible : public QAccessibleWidget {
public:
    explicit CellWidgetTableAccessible(CellWidgetTable *table)
        : QAccessibleWidget(table, QAccessible::Table), m_sections(std::make_shared<QList<QAccessible::Id>>())
    {
        // The headers live in the accessibility cache; they go with the table.
        QObject::connect(table, &QObject::destroyed, [sections = m_sections] {
            for (const QAccessible::Id id : *sections)
                QAccessible::deleteAccessibleInterface(id);
            sections->clear();
        });
    }

    int childCount() const override { return columns() + int(table()->cellWidgets().size()); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0)
            return nullptr;
        if (index < columns()) {
            // Headers up to the requested index are registered in order: asking first for child 3
            // registers sections 0 to 3, each numbered by its position.
            while (m_sections->size() <= index)
                m_sections->append(QAccessible::registerAccessibleInterface(
                    new HeaderSectionAccessible(table(), int(m_sections->size()))));
            // Later calls reuse the stored id and return the same cached interface.
            return QAccessible::accessibleInterface(m_sections->at(index));
        }
        const QList<QWidget *> cells = table()->cellWidgets();
        const int cell = index - columns();
        // The list is rebuilt on each call; an index past the last cell gives null.
        return cell < cells.size() ? QAccessible::queryAccessibleInterface(cells.at(cell)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (!child->object()) {
            // A header is found by its registered id. An unknown id gives -1, and a section at or
            // beyond the current column count also gives -1, as every section does while the
            // header is hidden.
            const int section = int(m_sections->indexOf(QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child))));
            return section < columns() ? section : -1;
        }
        const int cell = int(table()->cellWidgets().indexOf(qobject_cast<QWidget *>(child->object())));
        // With 3 columns showing, the second cell widget is child 4.
        return cell < 0 ? -1 : columns() + cell;
    }

private:
    CellWidgetTable *table() const { return static_cast<CellWidgetTable *>(widget()); }
    int columns() const { return table()->horizontalHeader()->isHidden() ? 0 : table()->columnCount(); }

    std::shared_ptr<QList<QAccessible::Id>> m_sections;
};

QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    // Returning null for any other class leaves those objects to other factories and Qt's
    // defaults.
    if (className == QLatin1String("CellWidgetTable") && object && object->isWidgetType())
        return new CellWidgetTableAccessible(static_cast<CellWidgetTable *>(object));
    return nullptr;
}

}  // namespace

CellWidgetTable::CellWidgetTable(int rows, int columns, QWidget *parent) : QTableWidget(rows, columns, parent)
{
    // The static initializer runs once, so the factory is installed a single time however many
    // tables are built.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

QList<QWidget *> CellWidgetTable::cellWidgets() const
{
    QList<QWidget *> list;
    // Row by row, left to right, skipping cells without a widget: with widgets only at (0,1) and
    // (1,0), the list holds those two in that order.
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column)
            if (QWidget *cell = cellWidget(row, column))
                list.append(cell);
    return list;
}
