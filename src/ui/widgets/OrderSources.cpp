/*
 * Reads what an order page lists. Text rows are all dated against one reading of the shared clock.
 * Job orders are looked up by the job kind of the page, and a page without a kind or without a
 * store gets an empty list.
 */
#include "ui/widgets/OrderSources.h"

#include "core/api/text/TextTester.h"
#include "core/service/JobSource.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/FrameRules.h"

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

} // namespace OrderSources
