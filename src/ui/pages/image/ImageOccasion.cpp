#include "ui/pages/image/ImageOccasion.h"

#include "core/service/JobStore.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/image/ImageOrderView.h"
#include "ui/pages/image/NewImageView.h"
#include "ui/widgets/OncePerTurn.h"
#include "ui/widgets/OccasionReady.h"

#include <QDynamicPropertyChangeEvent>
#include <QVBoxLayout>

ImageOccasion::ImageOccasion(JobStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("orderPage-image"));
    OccasionReady::mark(this, Occasion::image);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Many changes arrive together (a job's progress, a selection): one refresh per turn.
    const auto later = oncePerTurn(this, [this] { refresh(); });
    if (store)
        connect(store, &JobStore::jobsChanged, this, later);
    connect(&Workspace::shared(), &Workspace::changed, this, later);
    refresh();
}

std::optional<Order> ImageOccasion::currentOrder(const JobStore &store)
{
    const Workspace &workspace = Workspace::shared();
    if (workspace.composing().contains(Page::image))
        return std::nullopt;
    if (const auto id = workspace.order().constFind(Page::image); id != workspace.order().constEnd())
        if (std::optional<Order> order = Order::make(*id, store.familyJobs(*id));
            order && order->versions.first().effectiveKind() == Job::Kind::image)
            return order;
    const QList<Order> orders = store.orders(Job::Kind::image);
    if (orders.isEmpty())
        return std::nullopt;
    return orders.first();
}

void ImageOccasion::refresh()
{
    if (!m_store)
        return;
    const std::optional<Order> order = currentOrder(*m_store);
    if (!order) {
        if (!m_form)
            showFace(m_form = new NewImageView(m_store, this));
        return;
    }
    if (m_orderView && m_orderView->orderID() == order->id) {
        m_orderView->setOrder(*order);
        return;
    }
    // Another order: fresh view state.
    showFace(m_orderView = new ImageOrderView(m_store, *order, this));
}

void ImageOccasion::showFace(QWidget *face)
{
    if (m_face && m_face != face) {
        m_face->hide();
        m_face->deleteLater();
    }
    m_face = face;
    if (face != m_form.data())
        m_form = nullptr;
    if (face != m_orderView.data())
        m_orderView = nullptr;
    layout()->addWidget(face);
    face->show();
    OccasionReady::propagate(this, OccasionReady::of(this));
}

bool ImageOccasion::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "occasionReady")
        OccasionReady::propagate(this, OccasionReady::of(this));
    return QWidget::event(event);
}
