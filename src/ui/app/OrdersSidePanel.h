#pragma once

#include "ui/widgets/Page.h"
#include "ui/widgets/WindowPieces.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class JobActions;
class OrdersPanel;
class QStackedLayout;
class TextTester;
class Workspace;

// The orders column left of an order page: the page's order side list, made
// when the page is first shown and kept while the window lives; empty beside
// any other page.
class OrdersSidePanel : public QWidget {
    Q_OBJECT
public:
    // Lists the pieces' store's orders of a job page, the tester's of the Text page.
    explicit OrdersSidePanel(const WindowPieces &pieces, QWidget *parent = nullptr);

    void setPage(Page page);
    Page page() const { return m_page; }
    void refresh();

    // The side list of the current page, or null beside a page without orders.
    OrdersPanel *hostedPanel() const;

private:
    QPointer<JobActions> m_store;
    QPointer<TextTester> m_tester;
    Workspace &m_workspace;
    Page m_page = Page::image;
    QStackedLayout *m_faces = nullptr;
    QWidget *m_empty = nullptr;
    QHash<Page, QPointer<OrdersPanel>> m_hosted;
};
