/*
 * Hosts one order side list per order page in a stacked layout and switches to an empty widget
 * beside any other page. setPage stores the page, and refresh then shows that page's list,
 * building it on the first visit.
 */
#include "ui/app/OrdersSidePanel.h"

#include "core/api/text/TextTester.h"
#include "core/service/JobActions.h"
#include "ui/pages/orders/OrdersPanel.h"

#include <QStackedLayout>

OrdersSidePanel::OrdersSidePanel(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_store(pieces.store), m_tester(pieces.tester), m_workspace(*pieces.workspace)
{
    setObjectName(QStringLiteral("ordersSidePanel"));
    m_faces = new QStackedLayout(this);
    m_faces->setContentsMargins(0, 0, 0, 0);
    m_empty = new QWidget(this);
    m_faces->addWidget(m_empty);
}

void OrdersSidePanel::setPage(Page page)
{
    m_page = page;
    refresh();
}

OrdersPanel *OrdersSidePanel::hostedPanel() const { return m_hosted.value(m_page); }

void OrdersSidePanel::refresh()
{
    if (!Pages::isOrderPage(m_page)) {
        m_faces->setCurrentWidget(m_empty);
        return;
    }
    // operator[] inserts a null entry on first use; a list destroyed elsewhere also reads as null
    // here, so it is built again.
    QPointer<OrdersPanel> &hosted = m_hosted[m_page];
    if (!hosted) {
        hosted = OrdersPanel::live(m_page, m_workspace, m_store, m_tester);
        hosted->setMinimumSize(0, 0);
        m_faces->addWidget(hosted);
    }
    m_faces->setCurrentWidget(hosted);
}
