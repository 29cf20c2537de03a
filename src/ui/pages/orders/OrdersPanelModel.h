#pragma once

#include "core/service/store/OrderRow.h"
#include "ui/widgets/Page.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

// The rules of the order side list: its inputs (rows prepared by the caller),
// the search, the day groups and their headings, the empty state, the
// selection mark, the delete confirmation, the overview switch and the
// folder button. Works on the shared Workspace for compose and overview.
class JobSource;
class TextTester;
class Workspace;
struct Order;

class OrdersPanelModel : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        QList<OrderRow> rows;
        std::optional<QUuid> selection;
        bool composing = false;
        QString folder;  // may begin with "~"
        bool operator==(const Inputs &) const = default;
    };
    struct DayGroup {
        QDate day;
        QList<OrderRow> rows;
    };
    // The side-list rows of job orders, kept from reading to reading: an
    // order whose versions are still the same shared list keeps its row, so
    // a change of one job makes one row again.
    class RowCache {
    public:
        QList<OrderRow> rows(const QList<Order> &orders, const QDateTime &now);
        // Rows made (not kept) so far.
        int made() const { return m_made; }

    private:
        struct Kept;
        QHash<QUuid, std::shared_ptr<Kept>> m_kept;
        QDate m_today;
        int m_made = 0;
    };

    // The list of `page` in `workspace` (which order shows, compose and overview mode).
    OrdersPanelModel(Page page, Workspace &workspace, QObject *parent = nullptr);

    Page page() const { return m_page; }
    const Inputs &inputs() const { return m_inputs; }
    void setInputs(const Inputs &inputs);
    std::function<void(QUuid)> onSelect;
    std::function<void(QUuid)> onDelete;

    QString search() const { return m_search; }
    void setSearch(const QString &search);
    bool showsClearButton() const { return !m_search.isEmpty(); }

    // The rows whose title contains the search (spaces and tabs trimmed).
    QList<OrderRow> filteredRows() const;
    // The filtered rows by local day, newest day first, newest first inside.
    QList<DayGroup> dayGroups() const;
    // "Heute", "Gestern", else day and full month ("3. März").
    QString dayTitle(const QDate &day) const;
    // "Noch keine Aufträge.", "Nichts gefunden." or empty.
    QString emptyText() const;
    bool isSelected(const QUuid &id) const;

    void select(const QUuid &id);
    // The confirmation for a row: its title as it was when asked.
    void askDelete(const OrderRow &row);
    const std::optional<OrderRow> &pendingDelete() const { return m_pending; }
    QString deleteTitle() const;
    static QString deleteMessage();
    static QString deleteAction();
    void confirmDelete();
    void cancelDelete();

    // The plus button: the page composes a new order.
    void compose();
    bool inOverview() const;
    QString overviewButtonTitle() const;
    QString overviewButtonHelp() const;
    void toggleOverview();
    // Creates the folder (with its parents; a failure is ignored) and opens it.
    void openFolder();

    // What the main window passes for a page: its rows (newest order first),
    // the shown order and compose mode of `workspace`, and the output folder.
    // Job pages read the store's orders (none without a store), through
    // `cache` when given.
    static Inputs inputsFor(Page page, const Workspace &workspace, JobSource *store, RowCache *cache = nullptr,
                            const TextTester *tester = nullptr);

signals:
    void changed();

private:
    Page m_page;
    Workspace &m_workspace;
    Inputs m_inputs;
    QString m_search;
    std::optional<OrderRow> m_pending;
};
