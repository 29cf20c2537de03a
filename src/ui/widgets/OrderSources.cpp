#include "ui/widgets/OrderSources.h"

#include "core/api/text/TextTester.h"
#include "core/service/JobSource.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/FrameRules.h"
#include "ui/widgets/Workspace.h"

namespace OrderSources {

QList<OrderRow> textRows(const TextTester *tester)
{
    if (!tester)
        return {};
    const QDateTime now = ViewClock::shared().now();
    QList<OrderRow> rows;
    for (const TextOrder &order : tester->orders())
        rows.append(order.orderRow(now));
    return rows;
}

QList<Order> jobOrders(Page page, const JobSource *store)
{
    const auto kind = FrameRules::jobKind(page);
    if (!kind || !store)
        return {};
    return store->orders(*kind);
}

Job shownVersion(const Order &order)
{
    const QHash<QUuid, QUuid> &versions = Workspace::shared().version();
    if (versions.contains(order.id)) {
        const QUuid chosen = versions.value(order.id);
        for (const Job &job : order.versions)
            if (job.id == chosen)
                return job;
    }
    return order.versions.last();
}

} // namespace OrderSources
