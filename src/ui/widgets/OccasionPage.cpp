/*
 * Switches a page between the new-order form and one view per order, following the store and the
 * workspace through a refresh coalesced per turn. Each switch goes through showFace, which
 * disposes of the old face and passes the page's readiness down.
 */
#include "ui/widgets/OccasionPage.h"

#include "core/service/JobActions.h"
#include "ui/widgets/MediaOrderView.h"
#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/OncePerTurn.h"
#include "ui/widgets/Workspace.h"

#include <QDynamicPropertyChangeEvent>
#include <QVBoxLayout>

OccasionPage::OccasionPage(const WindowPieces &pieces, Occasion occasion, QWidget *parent)
    : QWidget(parent), m_store(pieces.store), m_workspace(*pieces.workspace), m_pieces(pieces)
{
    OccasionReady::mark(this, occasion);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Many changes arrive together (a job's progress, a selection): one refresh per turn.
    m_later = oncePerTurn(this, [this] { refresh(); });
    if (m_store)
        connect(m_store, &JobSource::jobsChanged, this, m_later);
    connect(&m_workspace, &Workspace::changed, this, m_later);
}

WindowPieces OccasionPage::pieces() const
{
    // The store is the guarded pointer, so it is null once the store is gone.
    WindowPieces handed = m_pieces;
    handed.store = m_store;
    return handed;
}

void OccasionPage::refresh()
{
    if (!m_store)
        return;
    const std::optional<Order> order = currentOrder();
    if (!order) {
        // The form is made once and kept while it lives. showFace clears m_form, so it is set
        // afterwards.
        if (!m_form) {
            QWidget *made = makeForm();
            showFace(made);
            m_form = made;
        }
        return;
    }
    // The same order updates its view in place, while a different id gets a new view.
    if (m_orderView && m_orderView->orderID() == order->id) {
        m_orderView->setOrder(*order);
        return;
    }
    // Another order: fresh view state.
    MediaOrderView *view = makeOrderView(*order);
    showFace(view);
    m_orderView = view;
}

void OccasionPage::showFace(QWidget *face)
{
    if (m_face && m_face != face) {
        m_face->hide();
        m_face->deleteLater();
    }
    m_face = face;
    m_form = nullptr;
    m_orderView = nullptr;
    layout()->addWidget(face);
    face->show();
    OccasionReady::propagate(this, OccasionReady::of(this));
}

bool OccasionPage::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "occasionReady")
        OccasionReady::propagate(this, OccasionReady::of(this));
    return QWidget::event(event);
}
