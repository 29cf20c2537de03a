/*
 * Keeps the page's engine list as a copy of the stored settings list and saves back only when a
 * change differs from what is stored. It emits `changed` whenever the shown list, selection,
 * filter or sort moves. Table rows are built from that copy with facts from the engine control,
 * then filtered by location and state and ordered by the stored sort choice. Closing the detail
 * view reconciles the list with the engines installed here. `appear()` reconciles, refreshes every
 * engine, then refreshes provider occasions, checking through a `QPointer` after each await that
 * the model still exists.
 */
#include "ui/pages/engines/EnginesPageModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/UserDefaultsChanges.h"
#include "ui/widgets/Quote.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

EnginesPageModel::EnginesPageModel(EngineControl *control, QObject *parent)
    : QObject(parent), m_control(control), m_engines(Settings::engines())
{
    // Control changes such as running or reachability reach the page through the model's own
    // `changed` signal.
    if (m_control)
        connect(m_control, &EngineControl::changed, this, &EnginesPageModel::changed);
    // Pairing in the wizard or a settings restore writes the list too: the page shows what is stored.
    UserDefaultsChanges::watch(this, {QStringLiteral("engines")}, [this] {
        // Comparing with the stored list means that a write leaving the list as shown, such as
        // this model's own save, emits nothing.
        if (Settings::engines() != m_engines) {
            m_engines = Settings::engines();
            emit changed();
        }
    });
}

// Rereads the stored list into `m_engines`, so edits that start from it keep writes made
// elsewhere.
const QList<Engine> &EnginesPageModel::fresh()
{
    m_engines = Settings::engines();
    return m_engines;
}

EngineFacts EnginesPageModel::facts() const
{
    // When `m_facts` is set, it supplies the facts in place of the control.
    if (m_facts)
        return m_facts();
    return EngineFacts::of(*m_control);
}

void EnginesPageModel::setEngines(const QList<Engine> &engines)
{
    // The shown list is copied before `fresh()` overwrites it. If the requested list equals the
    // stored one, nothing is saved, but `changed` still fires when the page had shown something
    // else.
    const QList<Engine> shown = m_engines;
    if (engines == fresh()) {
        if (shown != m_engines)
            emit changed();
        return;
    }
    m_engines = engines;
    Settings::saveEngines(m_engines);
    emit changed();
}

void EnginesPageModel::updateEngine(const Engine &engine)
{
    // With no engine of that id, the list stays as stored and `setEngines` only syncs the shown
    // copy.
    QList<Engine> list = fresh();
    for (Engine &e : list)
        if (e.id == engine.id) {
            e = engine;
            break;
        }
    setEngines(list);
}

// Saves nothing, because the stored list equals itself; it emits only when the shown copy was
// stale.
void EnginesPageModel::reloadEngines() { setEngines(Settings::engines()); }

void EnginesPageModel::setSelection(const std::optional<QString> &id)
{
    if (id == m_selection)
        return;
    m_selection = id;
    // Clearing the selection (leaving the detail pane) reconciles, so the engine that was open is
    // no longer protected.
    if (!m_selection)
        reconcile();
    emit changed();
}

std::optional<Engine> EnginesPageModel::openEngine() const
{
    // A selected id whose kind cannot exist on this system opens nothing.
    if (!m_selection)
        return std::nullopt;
    for (const Engine &e : m_engines)
        if (e.id == *m_selection && EngineKinds::existsHere(e))
            return e;
    return std::nullopt;
}

EngineLocations::Filter EnginesPageModel::filter() const
{
    return EngineLocations::filterFromRaw(Settings::enginesLocationName());
}

void EnginesPageModel::setFilter(EngineLocations::Filter filter)
{
    Settings::setEnginesLocationName(EngineLocations::rawValue(filter));
    emit changed();
}

EngineStateFilter EnginesPageModel::stateFilter() const
{
    return EngineStateFilters::fromRaw(Settings::enginesStateName());
}

void EnginesPageModel::setStateFilter(EngineStateFilter filter)
{
    Settings::setEnginesStateName(EngineStateFilters::rawValue(filter));
    emit changed();
}

QString EnginesPageModel::sortKey() const
{
    return Settings::sortChoice(Settings::Table::engines).column;
}

bool EnginesPageModel::sortAscending() const { return Settings::sortChoice(Settings::Table::engines).ascending; }

void EnginesPageModel::setSort(const EngineTableRow::Comparator &comparator)
{
    // A comparator without a known key is stored as the "name" column.
    Settings::setSortColumn(Settings::Table::engines, EngineTableRow::sortKey(comparator).value_or(QStringLiteral("name")));
    Settings::setSortAscending(Settings::Table::engines, comparator.ascending);
    emit changed();
}

QList<EngineTableRow> EnginesPageModel::rows() const { return rows(filter(), stateFilter()); }

QList<EngineTableRow> EnginesPageModel::rows(EngineLocations::Filter filter, EngineStateFilter stateFilter) const
{
    const EngineFacts now = facts();
    QList<EngineTableRow> result;
    // Sorting by name first means the stable sort below keeps name order among ties.
    for (const Engine &engine : EngineOrder::sortEnginesByName(m_engines)) {
        // Kept in the list (stored settings from another computer load), never shown.
        if (!EngineKinds::existsHere(engine) || !EngineLocations::admits(filter, EngineLocations::of(engine)))
            continue;
        EngineTableRow row = EngineTableRow::make(engine, now);
        if (EngineStateFilters::admits(stateFilter, row))
            result << row;
    }
    const EngineTableRow::Comparator order = EngineTableRow::comparator(sortKey(), sortAscending());
    std::stable_sort(result.begin(), result.end(), order);
    return result;
}

// Holds the stored state filter and varies only the location, so each location segment shows its
// own count.
int EnginesPageModel::count(EngineLocations::Filter filter) const { return int(rows(filter, stateFilter()).size()); }

int EnginesPageModel::count(EngineStateFilter filter) const { return int(rows(this->filter(), filter).size()); }

EnginesPageModel::HeaderCounts EnginesPageModel::headerCounts() const
{
    const EngineFacts now = facts();
    HeaderCounts counts;
    for (const Engine &engine : m_engines) {
        // A kind that cannot be on this system is neither counted nor attended to.
        if (!EngineKinds::existsHere(engine))
            continue;
        ++counts.total;
        // Example: an offered engine that is not installed and has no error is skipped; with an
        // install error, it counts as missing and needs attention.
        if (now.isRunning && now.isRunning(engine))
            ++counts.running;
        // Only a reachability equal to true counts as answering; for a URL engine, a reachability
        // equal to false makes it silent below.
        const bool answers = (now.isRunning && now.isRunning(engine))
                             || (EngineKinds::isReachedByURL(engine.kind) && now.reachability(engine.id) == true);
        const bool missing = now.isInstalled && now.isInstalled(engine) == false && !answers;
        // One offered from the first start may be absent or at rest: nothing
        // to attend to, unless its install failed.
        if (!answers && EngineTableRow::offered(engine) && !(missing && now.errors.contains(engine.id)))
            continue;
        const bool silent = EngineKinds::isReachedByURL(engine.kind) && now.reachability(engine.id) == false;
        if (missing || silent)
            ++counts.attention;
    }
    return counts;
}

QString EnginesPageModel::totalText(int total)
{
    // For example, 1 gives "1 Engine" and 3 gives "3 Engines".
    return total == 1 ? QStringLiteral("1 Engine") : QString::number(total) + QStringLiteral(" Engines");
}

void EnginesPageModel::reconcile()
{
    QSet<QString> keep;
    // The open engine is kept through reconciliation so the detail pane does not lose it.
    if (m_selection)
        keep.insert(*m_selection);
    setEngines(m_control->reconcileEngines(fresh(), keep));
}

// Copies only `occasions` from the answer. Engines missing from the list are ignored, and every
// other field keeps its current value.
QList<Engine> EnginesPageModel::withOccasions(QList<Engine> engines, const QList<Engine> &answer)
{
    for (const Engine &fresh : answer) {
        const auto found = std::find_if(engines.begin(), engines.end(), [&](const Engine &e) { return e.id == fresh.id; });
        if (found != engines.end() && found->occasions != fresh.occasions)
            found->occasions = fresh.occasions;
    }
    return engines;
}

QCoro::Task<void> EnginesPageModel::refreshProviderOccasions()
{
    QPointer<EnginesPageModel> self(this);
    const QList<Engine> answer = co_await EngineControl::refreshCloudModels(fresh());
    if (!self)
        co_return;
    // The list is reread after the await so that edits made during the request survive; only
    // occasions are merged in.
    setEngines(withOccasions(self->fresh(), answer));
}

QCoro::Task<void> EnginesPageModel::appear()
{
    QPointer<EnginesPageModel> self(this);
    // Reconciles before the first await, so the table is corrected before the slower checks run.
    reconcile();
    co_await m_control->refreshAll();
    if (!self)
        co_return;
    co_await refreshProviderOccasions();
}

QList<Engine> EnginesPageModel::missingBuiltIns() const
{
    return EngineOrder::sortEnginesByName(EngineControl::missingDefaultEngines(m_engines));
}

void EnginesPageModel::addBuiltIn(const QString &id)
{
    // An id that is not a built-in changes nothing.
    for (const Engine &e : Engine::builtIns())
        if (e.id == id) {
            QList<Engine> list = fresh();
            list << e;
            setEngines(list);
            setSelection(e.id);
            return;
        }
}

Engine EnginesPageModel::draft(Draft kind)
{
    Engine e;
    switch (kind) {
    case Draft::lmStudio: e.kind = EngineKind::lmStudio; break;
    case Draft::ollama: e.kind = EngineKind::ollama; break;
    case Draft::tessro: e.kind = EngineKind::tessro; break;
    case Draft::cloud: e.kind = EngineKind::cloud; break;
    }
    // A cloud draft gets no name or address, only an empty key and `provider` set to false.
    if (kind == Draft::cloud) {
        e.key = QString();
        e.provider = false;
        return e;
    }
    e.name = EngineKinds::title(e.kind) + QStringLiteral(" (") + exampleComputer() + u')';
    // The kind's default URL has its "localhost" host replaced by the example computer name with
    // ".local" appended.
    e.baseURL = EngineKinds::defaultBaseURL(e.kind).replace(QStringLiteral("localhost"), exampleComputer() + QStringLiteral(".local"));
    if (kind == Draft::tessro)
        e.key = QString();
    return e;
}

QString EnginesPageModel::saveNew(Engine engine)
{
    engine.name = Settings::trimBlanks(engine.name);
    engine.baseURL = Settings::trimBlanks(engine.baseURL);
    // Names are trimmed first so the id derives from the trimmed name. It is made against the
    // freshly read list, so it is unique among the stored engines.
    engine.id = Engine::makeID(engine.name, fresh());
    QList<Engine> list = m_engines;
    list << engine;
    setEngines(list);
    setSelection(engine.id);
    // Started here, it runs on by itself; the page model outlives nothing it needs.
    [](QPointer<EnginesPageModel> self) -> QCoro::Task<void> {
        if (self)
            co_await self->refreshProviderOccasions();
    }(this);
    return engine.id;
}

bool EnginesPageModel::canRemove() const
{
    if (!m_selection)
        return false;
    const auto &builtIns = Engine::builtIns();
    // Built-ins and any engine that a role uses cannot be removed.
    if (std::any_of(builtIns.begin(), builtIns.end(), [&](const Engine &e) { return e.id == *m_selection; }))
        return false;
    const QList<Role> roles = Settings::roles();
    return std::none_of(roles.begin(), roles.end(), [&](const Role &r) { return r.engine == *m_selection; });
}

QString EnginesPageModel::removeTitle() const
{
    const auto open = openEngine();
    // The quoted name is empty when no engine is open.
    return QStringLiteral("„") + Quote::inLine(open ? open->name : QString()) + QStringLiteral("“ entfernen?");
}

QString EnginesPageModel::removeMessage() const
{
    QString text = QStringLiteral("Tessro trägt die Engine aus. Auf dem Rechner bzw. beim Anbieter selbst ändert sich nichts – "
                                  "wieder eintragen geht jederzeit über „Engine hinzufügen“.");
    const auto open = openEngine();
    // The sentence about losing the key is added only when the open engine has a non-empty key.
    if (open && open->key && !open->key->isEmpty())
        text += QStringLiteral(" Der eingetragene Schlüssel geht dabei verloren.");
    return text;
}

void EnginesPageModel::removeOpen()
{
    QList<Engine> list = fresh();
    if (m_selection)
        list.removeIf([&](const Engine &e) { return e.id == *m_selection; });
    setEngines(list);
    // Clearing the selection also reconciles the list and emits `changed`.
    setSelection(std::nullopt);
}
