#pragma once

#include "core/config/Engine.h"
#include "core/engines/control/EngineFacts.h"
#include "ui/pages/engines/EngineTableRow.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class EngineControl;

// The Engines page's state: the engine list as stored (read afresh before
// every change and saved at once, so an engine another writer stored in the
// meantime is never undone; followed while shown), the open engine, the filters and the sort (kept in the
// settings), and what the table, the filter bar and the header show.
class EnginesPageModel : public QObject {
    Q_OBJECT
public:
    explicit EnginesPageModel(EngineControl *control, QObject *parent = nullptr);

    EngineControl *control() const { return m_control; }
    // The engine facts the rows are made from (the controller's, or a test's).
    EngineFacts facts() const;
    void setFactsForTesting(std::function<EngineFacts()> facts) { m_facts = std::move(facts); }

    // ---- The engine list ----
    const QList<Engine> &engines() const { return m_engines; }
    // Replaces the list; a list that differs is saved at once.
    void setEngines(const QList<Engine> &engines);
    // Puts the engine in place of the first one with its id (the detail pane's edits).
    void updateEngine(const Engine &engine);
    // The list as stored (after pairing, which stores engines itself).
    void reloadEngines();

    // ---- The open engine ----
    std::optional<QString> selection() const { return m_selection; }
    // Going back to the list (none) reconciles the list.
    void setSelection(const std::optional<QString> &id);
    // The first engine whose id the selection names.
    std::optional<Engine> openEngine() const;

    // ---- Filters and sort (stored settings) ----
    EngineLocations::Filter filter() const;
    void setFilter(EngineLocations::Filter filter);
    EngineStateFilter stateFilter() const;
    void setStateFilter(EngineStateFilter filter);
    QString sortKey() const;
    bool sortAscending() const;
    // A comparator whose key is no column stores "name".
    void setSort(const EngineTableRow::Comparator &comparator);

    // ---- What the page shows ----
    // The rows: by name, location filter, state filter, sorted (stable).
    QList<EngineTableRow> rows() const;
    QList<EngineTableRow> rows(EngineLocations::Filter filter, EngineStateFilter stateFilter) const;
    int count(EngineLocations::Filter filter) const;
    int count(EngineStateFilter filter) const;
    struct HeaderCounts {
        int total = 0;
        int running = 0;
        int attention = 0;
    };
    HeaderCounts headerCounts() const;
    static QString totalText(int total);

    // ---- Reconciling and refreshing ----
    void reconcile();
    QCoro::Task<void> refreshProviderOccasions();
    // The occasions of the answer's engines copied onto the list's engines of
    // the same id (only the occasions, only when they differ).
    static QList<Engine> withOccasions(QList<Engine> engines, const QList<Engine> &answer);
    // What showing the page does: reconcile, check every engine one after the
    // other, then the remote services' occasions.
    QCoro::Task<void> appear();

    // ---- Adding ----
    // Built-in engines missing from the list, by name.
    QList<Engine> missingBuiltIns() const;
    void addBuiltIn(const QString &id);
    enum class Draft { lmStudio, ollama, tessro, cloud };
    static Engine draft(Draft kind);
    // The example computer of the drafts.
    static QString exampleComputer() { return QStringLiteral("studio"); }
    // Trims name and address, gives it a new id, appends it and opens it;
    // then refreshes the remote services' occasions. Returns the new id.
    QString saveNew(Engine engine);

    // ---- Removing ----
    bool canRemove() const;
    QString removeTitle() const;
    QString removeMessage() const;
    void removeOpen();

signals:
    void changed();

private:
    // The stored list, read now into m_engines.
    const QList<Engine> &fresh();

    EngineControl *m_control;
    std::function<EngineFacts()> m_facts;
    QList<Engine> m_engines;
    std::optional<QString> m_selection;
};
