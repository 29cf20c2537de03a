/*
 * Image page: decides whether the new-order form or an order view is shown, and builds each widget
 * on request. The static currentOrder returns nothing while the image page composes. Otherwise it
 * returns the order the workspace has selected, if that still forms an order whose first version
 * is an image, else the store's first image order, else nothing. makeForm and makeOrderView create
 * the widgets that OccasionPage places.
 */
#include "ui/pages/image/ImageOccasion.h"

#include "core/service/JobActions.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/image/ImageOrderView.h"
#include "ui/pages/image/NewImageView.h"


ImageOccasion::ImageOccasion(const WindowPieces &pieces, QWidget *parent) : OccasionPage(pieces, Occasion::image, parent)
{
    setObjectName(QStringLiteral("orderPage-image"));
    refresh();
}

std::optional<Order> ImageOccasion::currentOrder(const JobSource &store, const Workspace &workspace)
{
    if (workspace.composing().contains(Page::image))
        return std::nullopt;
    // A selected id that no longer forms an order, or whose first version is not an image, falls
    // through to the store's list of image orders.
    if (const auto id = workspace.order().constFind(Page::image); id != workspace.order().constEnd())
        if (std::optional<Order> order = Order::make(*id, store.familyJobs(*id));
            order && order->versions.first().effectiveKind() == Job::Kind::image)
            return order;
    const QList<Order> orders = store.orders(Job::Kind::image);
    if (orders.isEmpty())
        return std::nullopt;
    // "First" is the first in the store's own order of its image orders.
    return orders.first();
}

std::optional<Order> ImageOccasion::currentOrder() const { return currentOrder(*m_store, m_workspace); }

QWidget *ImageOccasion::makeForm()
{
    return new NewImageView(pieces(), this);
}

MediaOrderView *ImageOccasion::makeOrderView(const Order &order)
{
    return new ImageOrderView(pieces(), order, this);
}
