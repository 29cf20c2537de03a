#pragma once

#include <QMessageBox>
#include "ui/widgets/OrdersOverviewModel.h"

#include <QPointer>
#include <QWidget>

class JobActions;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TextTester;
class Workspace;

// All orders of a page as one table: the tool row ("Alle auswählen", the
// count, the question switch, the delete button), a header that sorts, and
// one line per order; a click checks (Strg adds, Shift a range), a double
// click opens the order, a click below the lines clears the checks.
class OrdersOverview : public QWidget {
    Q_OBJECT
public:
    // A job page lists the orders of the pieces' store (none without one), the Text page its tester's.
    OrdersOverview(Page page, const WindowPieces &pieces, QWidget *parent = nullptr);

    OrdersOverviewModel *model() const { return m_model; }
    QCheckBox *selectAll() const { return m_selectAll; }
    QLabel *countLabel() const { return m_count; }
    QCheckBox *confirmSwitch() const { return m_confirmSwitch; }
    QPushButton *deleteButton() const { return m_delete; }
    QWidget *emptyArea() const { return m_emptyArea; }
    QMessageBox *confirmation() const { return m_confirmation; }
    QWidget *headerCell(OverviewColumn column) const;
    QWidget *line(const QUuid &id) const;
    // Each line's cells joined by " | ", in display order (checked lines marked "[x] ").
    QStringList shownLines() const { return m_shownLines; }

    void rebuild();
    // The columns shown in a table `width` wide, each with its width (0 for the
    // title, which takes the rest): all where the title keeps some twenty
    // characters, fewer and a narrower model column where it would not.
    static QList<std::pair<OverviewColumn, int>> columnsFor(int width);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showConfirmation();
    // The sorting header, one order's line and its cells.
    QWidget *headerLine();
    QWidget *orderLine(const OverviewRow &row);
    static QString cellText(const OverviewRow &row, OverviewColumn column);
    static QLabel *cellLabel(const OverviewRow &row, OverviewColumn column, int width, const QString &text, QWidget *line);

    OrdersOverviewModel *m_model;
    QCheckBox *m_selectAll = nullptr;
    QLabel *m_count = nullptr;
    QCheckBox *m_confirmSwitch = nullptr;
    QPushButton *m_delete = nullptr;
    QBoxLayout *m_tools = nullptr;
    QWidget *m_table = nullptr;
    QVBoxLayout *m_lines = nullptr;
    QWidget *m_emptyArea = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QStringList m_shownLines;
    QList<std::pair<OverviewColumn, int>> m_columns;
    int m_laidOutWidth = 100000;  // all columns until the first layout
};
