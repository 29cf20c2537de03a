// The store's jobs as orders: grouping by family, and deletion of whole
// orders and single versions.
#include "core/service/JobStore.h"
#include "core/service/store/Order.h"
#include "core/service/store/OrderCache.h"

#include <QHash>
#include <algorithm>
#include <utility>

namespace {

// A job counts toward a kind's orders only if its effective kind matches and its client is not the
// one literal excluded here; any other job never shapes an order's versions or dates.
bool listed(const Job &job, Job::Kind kind)
{
    return job.effectiveKind() == kind && job.client != QStringLiteral("Hörprobe");
}

// Newest first; among equal dates the order whose first job came first.
bool comesBefore(const QDateTime &a, qsizetype firstA, const QDateTime &b, qsizetype firstB)
{
    // This is the order deriveOrders gets from its stable sort over groups kept in
    // first-appearance order, so inserting with it in orders() keeps a patched list equal to a
    // full derivation.
    return a > b || (a == b && firstA < firstB);
}

} // namespace

// Deleting needs the complete OrderCache type, which OrderCache.h gives this file.
void JobStore::OrderCacheDeleter::operator()(OrderCache *cache) const
{
    delete cache;
}

// The job's kind is not looked at, so its order is marked dirty in every valid kind; in a kind
// that doesn't list that order, the patch removes nothing and adds nothing. Invalid kinds are
// skipped because their next reading derives everything anyway.
void JobStore::noteJobChange(const Job &job)
{
    m_changeNoted = true;
    if (!m_orderCache)
        return;
    for (OrderCache::Kind &kind : m_orderCache->kinds)
        if (kind.valid)
            kind.dirty.insert(job.orderID());
}

// The flag is cleared either way, so each noteJobChange covers only the next call; a change must
// be noted before this runs, or the whole cache is dropped.
void JobStore::absorbJobChanges()
{
    // A change nobody noted (a new list, removals, moved files) may touch any order.
    if (!std::exchange(m_changeNoted, false) && m_orderCache)
        m_orderCache->invalidate();
}

namespace {

// The jobs of one kind grouped by order, in list order of each order's first
// job; with `only`, just the orders it names.
struct Groups {
    QList<QUuid> keys;
    QHash<QUuid, std::pair<qsizetype, QList<Job>>> jobs;
};

// Each order keeps the list index of its first matching job next to its jobs in list order; keys
// records first appearance, which QHash iteration would not give.
Groups group(const JobList &list, Job::Kind kind, const QSet<QUuid> *only)
{
    Groups groups;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Job &job = list.at(i);
        if (!listed(job, kind))
            continue;
        const QUuid key = job.orderID();
        if (only && !only->contains(key))
            continue;
        auto found = groups.jobs.find(key);
        if (found == groups.jobs.end()) {
            groups.keys.append(key);
            groups.jobs.insert(key, {i, {job}});
        } else {
            found->second.append(job);
        }
    }
    return groups;
}

} // namespace

// Families whose jobs are all replacement jobs yield no Order and drop out; the kind's slot is
// replaced whole, so its dirty set is emptied too.
void JobStore::deriveOrders(const JobList &list, Job::Kind kind, OrderCache &into)
{
    const Groups groups = group(list, kind, nullptr);
    QList<std::pair<Order, qsizetype>> made;
    made.reserve(groups.keys.size());
    for (const QUuid &key : groups.keys) {
        const auto &[first, jobs] = groups.jobs.value(key);
        if (std::optional<Order> order = Order::make(key, jobs))
            made.append({std::move(*order), first});
    }
    std::stable_sort(made.begin(), made.end(), [](const auto &a, const auto &b) {
        return a.first.newestDate() > b.first.newestDate();
    });
    OrderCache::Kind &cache = into.kinds[std::size_t(kind)];
    cache = OrderCache::Kind{};
    cache.orders.reserve(made.size());
    cache.first.reserve(made.size());
    for (auto &[order, first] : made) {
        cache.orders.append(std::move(order));
        cache.first.append(first);
    }
    cache.valid = true;
}

// Builds a fresh cache apart from the store's, reading only the given list; keepOrders then takes
// it over.
std::shared_ptr<JobStore::OrderCache> JobStore::deriveAllOrders(const JobList &list)
{
    auto cache = std::make_shared<OrderCache>();
    for (Job::Kind kind : {Job::Kind::image, Job::Kind::speech, Job::Kind::music})
        deriveOrders(list, kind, *cache);
    return cache;
}

void JobStore::keepOrders(std::shared_ptr<OrderCache> derived)
{
    // The contents are moved out, leaving derived in a moved-from state for any other holder of
    // the pointer.
    m_orderCache.reset(new OrderCache(std::move(*derived)));
}

QList<Order> JobStore::orders(Job::Kind kind) const
{
    // The cache is made lazily, even in this const reader.
    if (!m_orderCache)
        m_orderCache.reset(new OrderCache);
    OrderCache::Kind &cache = m_orderCache->kinds[std::size_t(kind)];
    if (cache.valid && cache.dirty.isEmpty())
        return cache.orders;
    if (!cache.valid) {
        deriveOrders(jobList(), kind, *m_orderCache);
        return cache.orders;
    }

    // One pass over the list for the changed orders.
    const Groups changed = group(jobList(), kind, &cache.dirty);
    const auto &groups = changed.jobs;

    // Example: cached dates 10:00 and 09:00 (first index 3); a changed order dated 09:00 with
    // first index 1 passes the 10:00 entry and stops before the other, since equal dates put the
    // lower index first.
    for (const QUuid &id : std::as_const(cache.dirty)) {
        for (qsizetype i = 0; i < cache.orders.size(); ++i) {
            if (cache.orders.at(i).id == id) {
                cache.orders.removeAt(i);
                cache.first.removeAt(i);
                break;
            }
        }
        const auto group = groups.constFind(id);
        // The order has no listed job of this kind left, so it stays removed.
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
    // With a kind given, only that kind's jobs of the family go. One running job makes the whole
    // deletion refused with nothing removed; queued jobs are cancelled before the single
    // removeJobs call.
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
    // An unknown id is ignored without a message.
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
