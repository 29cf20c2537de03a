// The store's jobs as orders: grouping by family, and deletion of whole
// orders and single versions.
#include "core/service/JobStore.h"
#include "core/service/store/Order.h"
#include "core/service/store/OrderCache.h"

#include <QHash>
#include <algorithm>
#include <utility>

namespace {

bool listed(const Job &job, Job::Kind kind)
{
    return job.effectiveKind() == kind && job.client != QStringLiteral("Hörprobe");
}

// Newest first; among equal dates the order whose first job came first.
bool comesBefore(const QDateTime &a, qsizetype firstA, const QDateTime &b, qsizetype firstB)
{
    return a > b || (a == b && firstA < firstB);
}

} // namespace

void JobStore::OrderCacheDeleter::operator()(OrderCache *cache) const
{
    delete cache;
}

void JobStore::noteJobChange(const Job &job)
{
    m_changeNoted = true;
    if (!m_orderCache)
        return;
    for (OrderCache::Kind &kind : m_orderCache->kinds)
        if (kind.valid)
            kind.dirty.insert(job.orderID());
}

void JobStore::absorbJobChanges()
{
    // A change nobody noted (a new list, removals, moved files) may touch any order.
    if (!std::exchange(m_changeNoted, false) && m_orderCache)
        m_orderCache->invalidate();
}

QList<Order> JobStore::orders(Job::Kind kind) const
{
    awaitLoad();
    if (!m_orderCache)
        m_orderCache.reset(new OrderCache);
    OrderCache::Kind &cache = m_orderCache->kinds[std::size_t(kind)];
    if (cache.valid && cache.dirty.isEmpty())
        return cache.orders;

    // One pass over the list: every order when nothing is kept, else the changed ones.
    const bool all = !cache.valid;
    QList<QUuid> keys;
    QHash<QUuid, std::pair<qsizetype, QList<Job>>> groups;
    for (qsizetype i = 0; i < jobList().size(); ++i) {
        const Job &job = jobList().at(i);
        if (!listed(job, kind))
            continue;
        const QUuid key = job.orderID();
        if (!all && !cache.dirty.contains(key))
            continue;
        auto found = groups.find(key);
        if (found == groups.end()) {
            keys.append(key);
            groups.insert(key, {i, {job}});
        } else {
            found->second.append(job);
        }
    }

    if (all) {
        cache = OrderCache::Kind{};
        QList<std::pair<Order, qsizetype>> made;
        made.reserve(keys.size());
        for (const QUuid &key : std::as_const(keys)) {
            const auto &[first, jobs] = groups.value(key);
            if (std::optional<Order> order = Order::make(key, jobs))
                made.append({std::move(*order), first});
        }
        std::stable_sort(made.begin(), made.end(), [](const auto &a, const auto &b) {
            return a.first.newestDate() > b.first.newestDate();
        });
        cache.orders.reserve(made.size());
        cache.first.reserve(made.size());
        for (auto &[order, first] : made) {
            cache.orders.append(std::move(order));
            cache.first.append(first);
        }
        cache.valid = true;
        return cache.orders;
    }

    for (const QUuid &id : std::as_const(cache.dirty)) {
        for (qsizetype i = 0; i < cache.orders.size(); ++i) {
            if (cache.orders.at(i).id == id) {
                cache.orders.removeAt(i);
                cache.first.removeAt(i);
                break;
            }
        }
        const auto group = groups.constFind(id);
        if (group == groups.cend())
            continue;
        std::optional<Order> order = Order::make(id, group->second);
        if (!order)
            continue;
        const QDateTime date = order->newestDate();
        const qsizetype first = group->first;
        qsizetype low = 0;
        qsizetype high = cache.orders.size();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (comesBefore(cache.orders.at(middle).newestDate(), cache.first.at(middle), date, first))
                low = middle + 1;
            else
                high = middle;
        }
        cache.orders.insert(low, std::move(*order));
        cache.first.insert(low, first);
    }
    cache.dirty.clear();
    return cache.orders;
}

void JobStore::deleteOrder(const QUuid &order, std::optional<Job::Kind> kind)
{
    QList<Job> family = familyJobs(order);
    if (kind)
        family.removeIf([&kind](const Job &job) { return job.effectiveKind() != *kind; });
    for (const Job &job : family) {
        if (job.state.kind == Job::State::Case::running) {
            setErrorMessage(QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. "
                                           "Der Auftrag lässt sich erst danach löschen."));
            return;
        }
    }
    QSet<QUuid> ids;
    for (const Job &job : family) {
        if (job.state.kind == Job::State::Case::queued)
            cancelJob(job.id);
        ids.insert(job.id);
    }
    removeJobs(ids);
}

void JobStore::deleteVersion(const QUuid &version)
{
    const std::optional<Job> job = findJob(version);
    if (!job)
        return;
    if (job->state.kind == Job::State::Case::running) {
        setErrorMessage(job->versionLabel() + QStringLiteral(" wird gerade erzeugt und lässt sich erst danach löschen."));
        return;
    }
    if (job->state.kind == Job::State::Case::queued)
        cancelJob(version);
    removeJobs({version});
}
