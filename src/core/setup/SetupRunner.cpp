#include "core/setup/SetupRunner.h"

#include <algorithm>
#include <cmath>

double SetupRunner::ItemState::share() const
{
    double value = 0;
    if (kind == Case::done)
        value = 1;
    else if (kind == Case::working)
        value = progress.value_or(0);
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

SetupRunner::SetupRunner(QObject *parent) : QObject(parent) {}

SetupRunner &SetupRunner::shared()
{
    static SetupRunner *runner = new SetupRunner;
    return *runner;
}

void SetupRunner::setStarted(bool started)
{
    if (m_started == started)
        return;
    m_started = started;
    emit changed();
}

void SetupRunner::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

QList<SetupRunner::Item> SetupRunner::items() const { return m_source ? m_source() : m_items; }

void SetupRunner::setItems(const QList<Item> &items)
{
    m_items = items;
    emit changed();
}

void SetupRunner::setRowSource(RowSource source)
{
    m_source = std::move(source);
    emit changed();
}

std::optional<SetupRunner::Progress> SetupRunner::overallProgress() const
{
    if (!m_started || !m_busy)
        return std::nullopt;
    const QList<Item> rows = items();
    double total = 0;
    double done = 0;
    int open = 0;
    for (const Item &row : rows) {
        if (row.occasions.isEmpty())
            continue;
        // A size that is not a finite positive number weighs nothing.
        const double gb = std::isfinite(row.gb) && row.gb > 0 ? row.gb : 0;
        total += gb;
        done += gb * row.state.share();
        if (row.state.isOpen())
            ++open;
    }
    if (total > 0)
        return Progress{open, std::clamp(done / total, 0.0, 1.0)};
    open = 0;
    for (const Item &row : rows)
        if (row.state.isOpen())
            ++open;
    return Progress{open, 0};
}

std::optional<SetupRunner::Item> SetupRunner::pendingItem(Occasion occasion) const
{
    if (!m_started)
        return std::nullopt;
    for (const Item &row : items())
        if (row.occasions.contains(occasion) && row.state.isOpen())
            return row;
    return std::nullopt;
}

bool SetupRunner::hasExtra(const QString &repo) const
{
    return std::any_of(m_extras.begin(), m_extras.end(), [&repo](const ExtraModel &m) { return m.repo == repo; });
}

void SetupRunner::removeExtras(const QString &repo)
{
    if (m_extras.removeIf([&repo](const ExtraModel &m) { return m.repo == repo; }) > 0)
        emit changed();
}

void SetupRunner::appendExtra(const ExtraModel &model)
{
    m_extras.append(model);
    emit changed();
}

void SetupRunner::setModelChosen(const QString &id, bool chosen)
{
    const bool changedNow = chosen ? !m_modelChoice.contains(id) : m_modelChoice.contains(id);
    if (chosen)
        m_modelChoice.insert(id);
    else
        m_modelChoice.remove(id);
    if (changedNow)
        emit changed();
}

// ---- not yet filled in: the choices, queries and jobs ----

void SetupRunner::setEngineChosen(const QString &id, bool chosen)
{
    const bool changedNow = chosen ? !m_engineChoice.contains(id) : m_engineChoice.contains(id);
    if (chosen)
        m_engineChoice.insert(id);
    else
        m_engineChoice.remove(id);
    if (changedNow)
        emit changed();
}

void SetupRunner::setStartedEngines(const QList<Engine> &engines)
{
    m_startedEngines = engines;
    emit changed();
}

void SetupRunner::setStartedText(bool startedText)
{
    m_startedText = startedText;
    emit changed();
}

bool SetupRunner::willHaveEngine(EngineKind) const { return false; }
QList<Engine> SetupRunner::chosenEngines() const { return {}; }
bool SetupRunner::textModelChosen() const { return false; }
bool SetupRunner::textModelPresent() const { return false; }
QList<CatalogModel> SetupRunner::recommendedModels() const { return {}; }
QList<CatalogModel> SetupRunner::otherChosenModels() const { return {}; }
QList<CatalogModel> SetupRunner::chosenModels() const { return {}; }
bool SetupRunner::hasWork() const { return false; }
double SetupRunner::selectedGB() const { return 0; }
QList<CatalogModel> SetupRunner::recommendedExtras() { return {}; }
SetupRunner::ItemState SetupRunner::jobState(const QString &, bool done) const
{
    return done ? ItemState::done() : ItemState::pending();
}
void SetupRunner::prepare() { m_prepared = true; }
void SetupRunner::queueEngines() {}
void SetupRunner::start() {}
void SetupRunner::cancelAll() {}
void SetupRunner::cancel(const QString &) {}
void SetupRunner::retry(const QString &) {}
