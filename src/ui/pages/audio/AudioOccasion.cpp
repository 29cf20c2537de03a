#include "ui/pages/audio/AudioOccasion.h"

#include "core/service/JobActions.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/widgets/Workspace.h"


AudioOccasion::AudioOccasion(JobActions *store, Workspace &workspace, WindowState &windowState, EngineControl *control, ModelChoiceLists &choices,
                             std::shared_ptr<AudioTextService> text, Page page, QWidget *parent)
    : OccasionPage(store, workspace, page == Page::music ? Occasion::music : Occasion::speech, parent),
      m_windowState(windowState), m_control(control), m_choices(choices), m_text(std::move(text)), m_page(page),
      m_kind(page == Page::music ? Job::Kind::music : Job::Kind::speech)
{
    setObjectName(QStringLiteral("orderPage-") + (page == Page::music ? QStringLiteral("music") : QStringLiteral("speech")));
    // The kind's form or view is made once its constructor ran.
    refreshLater();
}

std::optional<Order> AudioOccasion::currentOrder() const
{
    return AudioOrders::currentOrder(*m_store, m_workspace, m_page, m_kind);
}
