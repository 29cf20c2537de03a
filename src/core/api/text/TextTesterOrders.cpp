// The text orders: the history grouped by family, never stored.
#include "core/api/text/TextTester.h"

#include <algorithm>

namespace {

void sortVersions(QList<TextRequest> &versions)
{
    // A stable sort keeps equal version numbers in history order.
    std::stable_sort(versions.begin(), versions.end(), [](const TextRequest &a, const TextRequest &b) {
        return a.versionNumber() < b.versionNumber();
    });
}

} // namespace

QList<TextOrder> TextTester::orders() const
{
    QList<TextOrder> orders;
    // The index maps an order key to its position in orders. An order's first record fixes that
    // position and its first version.
    QHash<QUuid, qsizetype> index;
    for (const TextRequest &record : m_history) {
        const QUuid key = record.orderKey();
        const auto found = index.constFind(key);
        if (found == index.constEnd()) {
            index.insert(key, orders.size());
            orders.append(TextOrder{key, {record}});
        } else {
            orders[*found].versions.append(record);
        }
    }
    for (TextOrder &order : orders)
        sortVersions(order.versions);
    // Orders with the newest date come first. The stable sort keeps ties in the order their first
    // records have in the history.
    std::stable_sort(orders.begin(), orders.end(),
                     [](const TextOrder &a, const TextOrder &b) { return a.newestDate() > b.newestDate(); });
    return orders;
}

std::optional<TextOrder> TextTester::order(const QUuid &id) const
{
    TextOrder order{id, {}};
    for (const TextRequest &record : m_history)
        if (record.orderKey() == id)
            order.versions.append(record);
    // An id with no records gives no order.
    if (order.versions.isEmpty())
        return std::nullopt;
    sortVersions(order.versions);
    return order;
}

std::optional<TextOrder> TextTester::selectedOrder(bool composing, const std::optional<QUuid> &selected) const
{
    // While composing, no order is shown. A selected id that matches no record falls back to the
    // newest order, and an empty history gives none.
    if (composing)
        return std::nullopt;
    if (selected)
        if (auto chosen = order(*selected))
            return chosen;
    const QList<TextOrder> all = orders();
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}
