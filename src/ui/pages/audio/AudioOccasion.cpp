#include "ui/pages/audio/AudioOccasion.h"

#include "core/service/JobStore.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/audio/AudioOrderView.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/widgets/OncePerTurn.h"
#include "ui/widgets/OccasionReady.h"

#include <QDynamicPropertyChangeEvent>
#include <QVBoxLayout>

AudioOccasion::AudioOccasion(JobStore *store, Page page, QWidget *parent)
    : QWidget(parent), m_store(store), m_page(page), m_kind(page == Page::music ? Job::Kind::music : Job::Kind::speech)
{
    setObjectName(QStringLiteral("orderPage-") + (page == Page::music ? QStringLiteral("music") : QStringLiteral("speech")));
    OccasionReady::mark(this, page == Page::music ? Occasion::music : Occasion::speech);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Many changes arrive together (a job's progress, a selection): one refresh per turn.
    const auto later = oncePerTurn(this, [this] { refresh(); });
    if (store)
        connect(store, &JobStore::jobsChanged, this, later);
    connect(&Workspace::shared(), &Workspace::changed, this, later);
    later();
}

void AudioOccasion::refresh()
{
    if (!m_store)
        return;
    const std::optional<Order> order = AudioOrders::currentOrder(*m_store, Workspace::shared(), m_page, m_kind);
    if (!order) {
        if (!m_form) {
            QWidget *form = makeForm();
            showFace(form);
            m_form = form;
        }
        return;
    }
    if (m_orderView && m_orderView->orderID() == order->id) {
        m_orderView->setOrder(*order);
        return;
    }
    // Another order: fresh view state.
    AudioOrderView *view = makeOrderView(*order);
    showFace(view);
    m_orderView = view;
}

void AudioOccasion::showFace(QWidget *face)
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

bool AudioOccasion::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "occasionReady")
        OccasionReady::propagate(this, OccasionReady::of(this));
    return QWidget::event(event);
}
