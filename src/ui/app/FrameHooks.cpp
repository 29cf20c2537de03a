/*
 * Holds the process-wide hooks through which the window frame gets pages, panels, order rows and
 * load readings. The default hooks read the current job store and the shared system monitor. The
 * monitor's change signal is relayed as readingsChanged.
 */
#include "ui/app/FrameHooks.h"

#include "core/monitor/SystemMonitor.h"
#include "core/service/JobStore.h"
#include "core/service/store/Order.h"

FrameHooks::FrameHooks()
{
    // Defaults are set before the connection, so a readings signal never finds an empty readings
    // hook.
    reset();
    connect(&SystemMonitor::shared(), &SystemMonitor::changed, this, &FrameHooks::notifyReadings);
}

FrameHooks &FrameHooks::shared()
{
    // Created on first use and never deleted, so it lives until the process ends.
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
    ordersPanelFactory = nullptr;
    deleteOrder = [](Page page, QUuid order) { deleteStoreOrder(JobStore::current(), page, order); };
    readings = [] { return FrameRules::gaugeReadings(SystemMonitor::shared()); };
    saveSettings = nullptr;
    loadSettings = nullptr;
    factoryReset = nullptr;
    uninstall = nullptr;
}

QList<FrameHooks::OrderRow> FrameHooks::storeOrderRows(JobStore *store, Page page)
{
    const auto kind = FrameRules::jobKind(page);
    // No rows are returned without a store or when the page maps to no job kind.
    if (!store || !kind)
        return {};
    QList<OrderRow> rows;
    for (const Order &order : store->orders(*kind))
        rows.append({order.id, order.title(), order.newestDate()});
    return rows;
}

void FrameHooks::deleteStoreOrder(JobStore *store, Page page, const QUuid &order)
{
    if (store)
        store->deleteOrder(order, FrameRules::jobKind(page));
}
