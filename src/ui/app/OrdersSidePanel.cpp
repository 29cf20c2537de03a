#include "ui/app/OrdersSidePanel.h"

#include "ui/app/FrameHooks.h"
#include "ui/app/FrameRules.h"
#include "ui/app/Workspace.h"

#include <QListWidget>
#include <QStackedLayout>

OrdersSidePanel::OrdersSidePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ordersSidePanel"));
    m_faces = new QStackedLayout(this);
    m_faces->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMinimumSize(0, 0);
    m_faces->addWidget(m_list);
    m_empty = new QWidget(this);
    m_faces->addWidget(m_empty);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (m_filling || !item)
            return;
        Workspace::shared().select(m_page, QUuid(item->data(Qt::UserRole).toString()));
    });
    connect(&Workspace::shared(), &Workspace::changed, this, &OrdersSidePanel::refresh);
    connect(&FrameHooks::shared(), &FrameHooks::ordersChanged, this, &OrdersSidePanel::refresh);
}

void OrdersSidePanel::setPage(Page page)
{
    m_page = page;
    refresh();
}

QWidget *OrdersSidePanel::hostedPanel() const { return m_hosted.value(m_page); }

void OrdersSidePanel::refresh()
{
    if (const auto &factory = FrameHooks::shared().ordersPanelFactory) {
        if (!Pages::isOrderPage(m_page)) {
            m_faces->setCurrentWidget(m_empty);
            return;
        }
        QPointer<QWidget> &hosted = m_hosted[m_page];
        if (!hosted) {
            hosted = factory(m_page);
            if (hosted) {
                hosted->setMinimumSize(0, 0);
                m_faces->addWidget(hosted);
            }
        }
        if (hosted) {
            m_faces->setCurrentWidget(hosted);
            return;
        }
    }
    m_faces->setCurrentWidget(m_list);
    const QList<FrameHooks::OrderRow> rows =
        Pages::isOrderPage(m_page) ? FrameHooks::shared().orderRows(m_page) : QList<FrameHooks::OrderRow>();
    QList<QUuid> ids;
    for (const auto &row : rows)
        ids.append(row.id);
    const Workspace &ws = Workspace::shared();
    std::optional<QUuid> held;
    if (ws.order().contains(m_page))
        held = ws.order().value(m_page);
    m_selection = m_page == Page::text && ws.composing().contains(Page::text)
        ? std::nullopt
        : FrameRules::orderSelection(ids, held);
    m_filling = true;
    // The same rows: only the selection moves (this may run inside the list's own signal).
    bool same = m_list->count() == rows.size();
    for (int i = 0; same && i < m_list->count(); ++i)
        same = m_list->item(i)->data(Qt::UserRole).toString() == rows[i].id.toString()
            && m_list->item(i)->text() == rows[i].title;
    if (!same) {
        m_list->clear();
        for (const auto &row : rows) {
            auto *item = new QListWidgetItem(row.title, m_list);
            item->setData(Qt::UserRole, row.id.toString());
        }
    }
    const int at = m_selection ? int(ids.indexOf(*m_selection)) : -1;
    if (m_list->currentRow() != at)
        m_list->setCurrentRow(at);
    m_filling = false;
}

QStringList OrdersSidePanel::titles() const
{
    QStringList list;
    for (int i = 0; i < m_list->count(); ++i)
        list.append(m_list->item(i)->text());
    return list;
}
