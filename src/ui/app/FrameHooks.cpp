#include "ui/app/FrameHooks.h"

#include "core/monitor/SystemMonitor.h"
#include "core/service/JobStore.h"

#include <QFile>
#include <QHash>
#include <algorithm>

FrameHooks::FrameHooks()
{
    reset();
    connect(&SystemMonitor::shared(), &SystemMonitor::changed, this, &FrameHooks::notifyReadings);
}

FrameHooks &FrameHooks::shared()
{
    static FrameHooks *hooks = new FrameHooks;
    return *hooks;
}

void FrameHooks::reset()
{
    pageFactory = nullptr;
    panelFactory = nullptr;
    wizardFactory = nullptr;
    brandFactory = nullptr;
    orderRows = [](Page page) { return storeOrderRows(JobStore::current(), page); };
    deleteOrder = [](Page, QUuid order) { deleteStoreOrder(JobStore::current(), order); };
    readings = [] { return FrameRules::gaugeReadings(SystemMonitor::shared()); };
}

QList<FrameHooks::OrderRow> FrameHooks::storeOrderRows(JobStore *store, Page page)
{
    const auto kind = FrameRules::jobKind(page);
    if (!store || !kind)
        return {};
    QList<OrderRow> rows;
    QHash<QUuid, qsizetype> at;
    for (const Job &job : store->jobs()) {
        if (job.effectiveKind() != *kind || job.client == QStringLiteral("Hörprobe"))
            continue;
        const QUuid order = job.orderID();
        const QString title = job.idea && !job.idea->trimmed().isEmpty() ? job.idea->trimmed() : job.prompt.trimmed();
        auto found = at.constFind(order);
        if (found == at.cend()) {
            at.insert(order, rows.size());
            rows.append({order, title, job.receivedAt});
        } else {
            OrderRow &row = rows[*found];
            // The order reads as its first version and sorts by its newest.
            if (job.receivedAt > row.date)
                row.date = job.receivedAt;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const OrderRow &a, const OrderRow &b) { return a.date > b.date; });
    return rows;
}

void FrameHooks::deleteStoreOrder(JobStore *store, const QUuid &order)
{
    if (!store)
        return;
    const QList<Job> family = store->familyJobs(order);
    for (const Job &job : family) {
        if (job.state.kind == Job::State::Case::running) {
            store->setErrorMessage(QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. "
                                                  "Der Auftrag lässt sich erst danach löschen."));
            return;
        }
    }
    for (const Job &job : family)
        if (job.state.kind == Job::State::Case::queued)
            store->cancelJob(job.id);
    QList<Job> kept;
    for (const Job &job : store->jobs())
        if (job.orderID() != order)
            kept.append(job);
    store->setJobs(kept);
    store->saveJobs();
}
