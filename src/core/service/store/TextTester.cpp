/*
 * Keeps the text orders in one shared instance. deleteOrder refuses while any version of the order
 * is running, reporting through the current job store when there is one; otherwise it removes
 * every order with that id and emits changed only if something went.
 */
#include "core/service/store/TextTester.h"

#include "core/service/JobStore.h"

#include <algorithm>

TextTester &TextTester::shared()
{
    // Allocated once and never deleted, so the reference stays valid for the program's whole run.
    static TextTester *tester = new TextTester;
    return *tester;
}

void TextTester::deleteOrder(const QUuid &order)
{
    for (const TextOrder &each : std::as_const(m_orders)) {
        if (each.id != order)
            continue;
        const bool running = std::any_of(each.versions.cbegin(), each.versions.cend(), [](const TextRequest &r) {
            return r.state == TextRequest::State::running;
        });
        if (running) {
            if (JobStore *store = JobStore::current())
                store->setErrorMessage(QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. "
                                                      "Der Auftrag lässt sich erst danach löschen."));
            return;
        }
    }
    const auto removed = m_orders.removeIf([&order](const TextOrder &each) { return each.id == order; });
    if (removed > 0)
        emit changed();
}
