#pragma once

#include "core/service/Job.h"
#include "core/service/store/Order.h"
#include "core/service/store/OrderRow.h"
#include "ui/widgets/Page.h"

#include <QList>
#include <optional>

class JobSource;
class TextTester;

// Where an order page finds what it shows: the job store's orders of its
// kind and the text tester's orders.
namespace OrderSources {

// The side-list rows of the tester's text orders, newest first; none without a tester.
QList<OrderRow> textRows(const TextTester *tester);
// The store's orders of a job page, newest first; none for other pages or without a store.
QList<Order> jobOrders(Page page, const JobSource *store);

} // namespace OrderSources
