#include "ui/widgets/PageHost.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

PageHost::PageHost(Factory factory, QWidget *parent) : QWidget(parent), m_factory(std::move(factory))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PageHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_page)
        return;
    m_page = m_factory(this);
    layout()->addWidget(m_page);
    m_page->show();
}

void PageHost::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its page.
    if (event->spontaneous() || !m_page)
        return;
    // Deleted from the event loop: the hide may come from inside the page
    // (a click that switches pages). The next show makes a new page.
    QWidget *page = m_page;
    m_page = nullptr;
    page->hide();
    page->deleteLater();
}
