#pragma once

#include <QMessageBox>
#include "ui/widgets/Page.h"
#include "ui/pages/orders/OrdersPanelModel.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SymbolButton;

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
    static OrdersPanel *live(Page page, QWidget *parent = nullptr);

    OrdersPanelModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    SymbolButton *plusButton() const { return m_plus; }
    SymbolButton *clearButton() const { return m_clear; }
    QPushButton *overviewButton() const { return m_overview; }
    QMessageBox *confirmation() const { return m_confirmation; }
    // The row widget of an order (null when not shown); the placeholder has a null id.
    QWidget *rowWidget(const QUuid &id) const;
    // The ids of the order rows in the order shown.
    QList<QUuid> shownIDs() const;
    // The trash button of the selected row, or null.
    SymbolButton *rowDeleteButton() const;
    // What the list shows, top to bottom: day headings as "# Heute", rows as
    // their title and second line joined by " | ", the empty text as is.
    QStringList shownLines() const;

    // Rebuilds the lines from the model.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // In a narrow column the search symbol gives its room to the field's hint,
    // then the paddings around the field shrink, and last the font, so that
    // "Aufträge durchsuchen" shows whole.
    void fitSearch();
    void showConfirmation();
    QWidget *makeRow(const OrderRow &row, bool selected, bool placeholder);

    OrdersPanelModel *m_model;
    QLineEdit *m_search = nullptr;
    QWidget *m_searchSymbol = nullptr;
    QVBoxLayout *m_headerLayout = nullptr;
    QHBoxLayout *m_searchRow = nullptr;
    SymbolButton *m_plus = nullptr;
    SymbolButton *m_clear = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_lines = nullptr;
    QPushButton *m_overview = nullptr;
    QPushButton *m_folder = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QStringList m_shown;
    QUuid m_focusTarget;  // the line the arrow keys moved to
};
