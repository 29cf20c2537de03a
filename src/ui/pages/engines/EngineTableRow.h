#pragma once

#include "core/config/Engine.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct EngineFacts;

// Where an engine runs.
enum class EngineLocation { thisMac, otherComputer, provider };

namespace EngineLocations {
// A remote service marked as provider (or unmarked) is a provider; every other
// engine is on this computer when its address names it, else on another one.
EngineLocation of(const Engine &engine);

// The location filter; stored by its raw value (the case name).
enum class Filter { all, thisMac, otherComputer, provider };
const QList<Filter> &filters();
QString rawValue(Filter filter);
// A text that names no case reads as `all`.
Filter filterFromRaw(const QString &raw);
bool admits(Filter filter, EngineLocation location);
QString segmentTitle(Filter filter);
} // namespace EngineLocations

// One row of the engine table, derived from an engine and the controller's
// state every time the table is drawn.
struct EngineTableRow {
    enum class StateColor { gray, green, orange, blue };
    enum class Action { busy, install, start, stop, check };

    QString id;
    QString name;
    QString kind;
    EngineLocation location = EngineLocation::thisMac;
    QString address;
    QString occasions;
    QString models;
    int modelCount = -1;
    QString stateText;
    StateColor stateColor = StateColor::gray;
    bool availableHere = true;  // false for a kind whose program does not exist for this system, or is offered uninstalled
    QString note;
    Action action = Action::check;

    bool operator==(const EngineTableRow &) const = default;

    static EngineTableRow make(const Engine &engine, const EngineFacts &facts);
    // A built-in engine listed from the first start (Ollama, LM Studio,
    // ACE-Step here): not installed, it is on offer, nothing to attend to.
    static bool offered(const Engine &engine);
    // The state of an engine not installed whose last operation failed (an install).
    static QString installFailedText();
    static QString locationTitle(EngineLocation location);
    QString locationTitle() const { return locationTitle(location); }

    // A sort over rows by one column: the column's key and direction.
    struct Comparator {
        QString key;  // one of the seven column keys; anything else compares names
        bool ascending = true;
        // Whether a goes before b.
        bool operator()(const EngineTableRow &a, const EngineTableRow &b) const;
        // Negative, zero or positive, as a goes before, with or after b ascending.
        int compare(const EngineTableRow &a, const EngineTableRow &b) const;
    };
    static const QStringList &columnKeys();
    static Comparator comparator(const QString &key, bool ascending);
    // The column key of a comparator; none for a key that is no column.
    static std::optional<QString> sortKey(const Comparator &comparator);
};

// The state filter; stored by its raw value (the case name).
enum class EngineStateFilter { all, running, ready, problems };

namespace EngineStateFilters {
const QList<EngineStateFilter> &filters();
QString rawValue(EngineStateFilter filter);
// A text that names no case reads as `all`.
EngineStateFilter fromRaw(const QString &raw);
bool admits(EngineStateFilter filter, const EngineTableRow &row);
QString segmentTitle(EngineStateFilter filter);
} // namespace EngineStateFilters

namespace EngineOrder {
// The engines by name (a person's order of names, numbers by value), stable.
QList<Engine> sortEnginesByName(QList<Engine> engines);
// The address column's text of an engine.
QString addressText(const Engine &engine);
// The occasion titles of what the engine serves, joined by ", ".
QString occasionsText(const Engine &engine);
} // namespace EngineOrder
