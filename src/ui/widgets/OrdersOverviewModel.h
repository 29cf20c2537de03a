#pragma once

#include "core/service/store/Order.h"
#include "core/api/text/TextOrder.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/WindowPieces.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

class JobActions;
class TextTester;
class Workspace;

// One line of the orders overview: job orders and text orders alike.
struct OverviewRow {
    QUuid id;
    std::optional<qint64> number;  // the first version's order number
    QString title;
    qint64 versions = 0;
    QString model;                 // engine and model of the newest version
    QDateTime started;             // receipt of the first version
    QString state;                 // German state word of the newest version
    bool isError = false;
    QString client;

    bool operator==(const OverviewRow &) const = default;
};

// The columns of the overview, in display order; their raw values are stored
// under "ui.overview.sortColumn".
enum class OverviewColumn { number, title, versions, model, started, state, client };

// The rules of the orders overview: rows of a page and their sorting (a
// setting shared by the overviews of all pages), and the table's own state:
// checked orders with click, Strg-click and Shift-click, the check-all box,
// deletion of many orders after an optional question, opening an order.
class OrdersOverviewModel : public QObject {
    Q_OBJECT
public:
    // The text page lists the pieces' tester's orders, the others the
    // store's (none without one). Opening an order selects it in the workspace.
    OrdersOverviewModel(Page page, const WindowPieces &pieces, QObject *parent = nullptr);
    // Where the orders come from: the store of a job page, the Text page's tester.
    JobActions *store() const;
    TextTester *tester() const;

    // ---- Rows and sorting ----
    // Engine and model of a job version: a remote service's name and model,
    // else the catalogue label or the model id; "–" when empty.
    static QString modelText(const Job &job);
    static OverviewRow jobRow(const Order &order);
    static OverviewRow textRow(const TextOrder &order);
    static QString rawValue(OverviewColumn column);
    static QString header(OverviewColumn column);
    static QString headerHelp(OverviewColumn column);
    static const QList<OverviewColumn> &columns();
    // The stored column ("started" when it names none) and direction.
    static OverviewColumn sortColumn();
    static bool ascending();
    static void sort(QList<OverviewRow> &rows);
    // A header click: the current column flips its direction, another one
    // is stored and starts ascending.
    static void chooseSortColumn(OverviewColumn column);
    // The page's rows, sorted: the store's orders of its kind, or the text orders.
    static QList<OverviewRow> rowsFor(Page page, JobActions *store, const TextTester *tester);

    Page page() const { return m_page; }
    const QList<OverviewRow> &rows() const { return m_rows; }
    // Reads the rows again; when their ids in displayed order changed (not at
    // the first reading) the checks keep only listed orders.
    void refresh();

    // ---- Selection ----
    const QSet<QUuid> &checked() const { return m_checked; }
    const std::optional<QUuid> &anchor() const { return m_anchor; }
    bool isChecked(const QUuid &id) const { return m_checked.contains(id); }
    void click(const QUuid &id, Qt::KeyboardModifiers modifiers);
    void setChecked(const QUuid &id, bool on);
    bool allChecked() const;
    bool allEnabled() const { return !m_rows.isEmpty(); }
    void setAllChecked(bool on);
    void clearSelection();

    // ---- Texts ----
    QString countText() const;
    QString deleteButtonTitle() const;
    bool deleteEnabled() const { return !m_checked.isEmpty(); }
    static QString rowHelp();
    static QString numberText(const OverviewRow &row);
    static QString startedText(const OverviewRow &row);

    // ---- Deleting and opening ----
    static bool askBeforeDelete();
    static void setAskBeforeDelete(bool ask);
    // The delete button: asks first when the switch is on, else deletes.
    void requestDelete();
    bool confirming() const { return m_confirming; }
    QString confirmTitle() const;
    static QString confirmMessage();
    void confirm();
    void cancel();
    // Each checked order goes to its owner, which may refuse; nothing stays checked.
    void deleteChecked();
    // A double click: leaves the overview and shows the order.
    void open(const QUuid &id);

signals:
    void changed();

private:
    int indexOf(const QUuid &id) const;
    // The rows of job orders, kept per order: an order whose versions are
    // still the same shared list keeps its row.
    QList<OverviewRow> jobRows(const QList<Order> &orders);

    struct Kept {
        Order order;
        OverviewRow row;
    };
    Page m_page;
    Workspace &m_workspace;
    QPointer<JobActions> m_store;
    QPointer<TextTester> m_tester;
    QHash<QUuid, Kept> m_kept;
    QList<OverviewRow> m_rows;
    bool m_read = false;
    QSet<QUuid> m_checked;
    std::optional<QUuid> m_anchor;
    bool m_confirming = false;
};
