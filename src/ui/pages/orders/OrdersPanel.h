#pragma once

#include <QMessageBox>
#include "ui/widgets/Page.h"
#include "ui/pages/orders/OrdersPanelModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class JobActions;
class SymbolButton;
class TextTester;
class Workspace;

// The order side list beside an order page: "Aufträge" with the plus
// button and the search, the orders grouped by day (a placeholder row while
// the page composes), and the footer with the overview switch and "Ordner
// öffnen". A row opens its order with a click (or Return, Space and the
// arrow keys); the selected row and the context menu delete after a question.
class OrdersPanel : public QWidget {
    Q_OBJECT
public:
    // A list over the model (which it takes over).
    explicit OrdersPanel(OrdersPanelModel *model, QWidget *parent = nullptr);
    // A list for the page that follows the job store, the text orders and
    // the workspace, as the main window shows it.
    static OrdersPanel *live(Page page, Workspace &workspace, JobActions *store, TextTester *tester, QWidget *parent = nullptr);

    // Lines are made a slice at a time: the first ones at once, more as the
    // list scrolls towards its end (or the arrow keys go there).
    static constexpr int slice = 80;

    OrdersPanelModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    SymbolButton *plusButton() const { return m_plus; }
    SymbolButton *clearButton() const { return m_clear; }
    QPushButton *overviewButton() const { return m_overview; }
    QMessageBox *confirmation() const { return m_confirmation; }
    // The row widget of an order (null when not made yet); the placeholder has a null id.
    QWidget *rowWidget(const QUuid &id) const;
    // The ids of the order rows in the order shown (also of lines not made yet).
    QList<QUuid> shownIDs() const { return m_ids; }
    // Order lines made so far (a line whose row and mark stayed is kept).
    int rowsMade() const { return m_rowsMade; }
    // Order lines there now.
    int rowsBuilt() const { return m_built.size(); }
    // The trash button of the selected row, or null.
    SymbolButton *rowDeleteButton() const;
    // What the list shows, top to bottom: day headings as "# Heute", rows as
    // their title and second line joined by " | ", the empty text as is
    // (also the lines not made yet).
    QStringList shownLines() const;

    // Brings the lines up to the model: keeps the lines whose row and mark
    // stayed, makes the others.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // In a narrow column the search symbol gives its room to the field's hint,
    // then the paddings around the field shrink, and last the font, so that
    // "Aufträge durchsuchen" shows whole.
    void fitSearch();
    // The footer's buttons side by side where they fit, else one above the other.
    void fitFooter();
    void showConfirmation();
    QWidget *makeRow(const OrderRow &row, bool selected, bool placeholder);
    // One more slice of lines once the list is scrolled near its end.
    void growNearEnd();
    struct Built {
        QWidget *line = nullptr;
        OrderRow row;
        bool selected = false;
    };

    OrdersPanelModel *m_model;
    QLineEdit *m_search = nullptr;
    QWidget *m_searchSymbol = nullptr;
    QVBoxLayout *m_headerLayout = nullptr;
    QHBoxLayout *m_searchRow = nullptr;
    QBoxLayout *m_footerRow = nullptr;
    SymbolButton *m_plus = nullptr;
    SymbolButton *m_clear = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_lines = nullptr;
    QPushButton *m_overview = nullptr;
    QPushButton *m_folder = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QHash<QUuid, Built> m_built;
    QList<QUuid> m_ids;
    int m_limit = slice;  // order lines to make at most
    int m_rowsMade = 0;
    QUuid m_focusTarget;  // the line the arrow keys moved to
};
