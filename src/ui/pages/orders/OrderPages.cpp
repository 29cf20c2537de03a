/*
 * Wraps the shared hooks' page factory so order pages become an OrderPage and all other pages fall
 * through to the earlier factory (null if none), and sets the orders-panel factory to the live
 * side list.
 */
#include "ui/pages/orders/OrderPages.h"

#include "ui/app/FrameHooks.h"
#include "ui/pages/orders/OrderPage.h"
#include "ui/pages/orders/OrdersPanel.h"

namespace OrderPages {

void install()
{
    FrameHooks &hooks = FrameHooks::shared();
    FrameHooks::PageFactory previous = hooks.pageFactory;
    hooks.pageFactory = [previous](Page page) -> QWidget * {
        if (Pages::isOrderPage(page))
            return new OrderPage(page);
        return previous ? previous(page) : nullptr;
    };
    hooks.ordersPanelFactory = [](Page page) -> QWidget * { return OrdersPanel::live(page); };
}

} // namespace OrderPages
