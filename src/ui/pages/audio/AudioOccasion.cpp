/*
 * The Speech or Music page. Its occasion and job kind follow from the Page it is built for, and
 * the order it shows is chosen by AudioOrders::currentOrder.
 */
#include "ui/pages/audio/AudioOccasion.h"

#include "core/service/JobActions.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/widgets/Workspace.h"


AudioOccasion::AudioOccasion(const WindowPieces &pieces, Page page, QWidget *parent)
    : OccasionPage(pieces, page == Page::music ? Occasion::music : Occasion::speech, parent), m_page(page),
      m_kind(page == Page::music ? Job::Kind::music : Job::Kind::speech)
{
    // The name is "orderPage-music" for the Music page and "orderPage-speech" for every other page
    // value.
    setObjectName(QStringLiteral("orderPage-") + (page == Page::music ? QStringLiteral("music") : QStringLiteral("speech")));
    // The kind's form or view is made once its constructor ran.
    refreshLater();
}

std::optional<Order> AudioOccasion::currentOrder() const
{
    return AudioOrders::currentOrder(*m_store, m_workspace, m_page, m_kind);
}
