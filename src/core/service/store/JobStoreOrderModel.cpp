// The store's jobs as orders: grouping by family, and deletion of whole
// orders and single versions.
#include "core/service/JobStore.h"
#include "core/service/store/Order.h"

#include <QHash>
#include <algorithm>

QList<Order> JobStore::orders(Job::Kind kind) const
{
    QList<QUuid> keys;
    QHash<QUuid, QList<Job>> groups;
    for (const Job &job : m_jobs) {
        if (job.effectiveKind() != kind || job.client == QStringLiteral("Hörprobe"))
            continue;
        const QUuid key = job.orderID();
        auto found = groups.find(key);
        if (found == groups.end()) {
            keys.append(key);
            groups.insert(key, {job});
        } else {
            found->append(job);
        }
    }
    QList<Order> result;
    result.reserve(keys.size());
    for (const QUuid &key : std::as_const(keys)) {
        if (std::optional<Order> order = Order::make(key, groups.value(key)))
            result.append(std::move(*order));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Order &a, const Order &b) { return a.newestDate() > b.newestDate(); });
    return result;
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
