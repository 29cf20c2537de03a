#pragma once

#include "ui/app/PagePieces.h"
#include "ui/widgets/FrameRules.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/SidePanel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class ColumnResizer;
class JobActions;
class LoadingBanner;
class MainToolbar;
class OrdersSidePanel;
class QStackedWidget;
class RequestLog;
class ServiceHost;
class TextSlots;
class WindowState;

// The root view below the window's title: the toolbar, then up to three
// columns: the orders list with its handle (order pages), the page area (the
// page under its loading banner, clipped, never raising the window's minimum)
// and the API or monitor panel at the right. The pages and panels get the
// pieces they read (PageTable), the toolbar the request log and the host.
class MainView : public QWidget {
    Q_OBJECT
public:
    // The pieces' window state says which page and panel show.
    explicit MainView(const PagePieces &pieces, QWidget *parent = nullptr);

    MainToolbar *toolbar() const { return m_toolbar; }
    QWidget *columns() const { return m_columns; }
    OrdersSidePanel *ordersPanel() const { return m_orders; }
    ColumnResizer *resizer() const { return m_resizer; }
    QWidget *pageArea() const { return m_pageArea; }
    LoadingBanner *banner() const { return m_banner; }
    QWidget *sidePanel() const { return m_side; }

    void setPageWidget(Page page, QWidget *widget);
    QWidget *pageWidget(Page page) const;
    // The page widget of a panel (built on first use).
    QWidget *panelWidget(SidePanel panel);

    // Whether the current page's occasion is ready (true for pages without one);
    // also set on the page widget as the property "occasionReady".
    bool occasionReady() const { return m_ready; }
    // Recomputes readiness, banner, orders and columns.
    void refresh();

signals:
    void occasionReadyChanged(bool ready);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPage(Page page);
    void layoutColumns();
    void layoutPageArea();
    QWidget *makePage(Page page);
    // The pieces that are still there (the local engines while the store is).
    PagePieces pieces() const;

    WindowState &m_state;
    PagePieces m_handed;  // as the core handed them; the ones below may go first
    Readiness::Source m_readiness;
    QPointer<JobActions> m_store;
    QPointer<ServiceHost> m_host;
    QPointer<RequestLog> m_requestLog;
    QPointer<TextSlots> m_textSlots;
    LocalEngines *m_engines = nullptr;  // they outlive the store
    MainToolbar *m_toolbar = nullptr;
    QWidget *m_columns = nullptr;
    OrdersSidePanel *m_orders = nullptr;
    ColumnResizer *m_resizer = nullptr;
    QWidget *m_pageArea = nullptr;
    LoadingBanner *m_banner = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_side = nullptr;
    QHash<Page, QWidget *> m_pages;
    QHash<SidePanel, QPointer<QWidget>> m_panels;
    FrameRules::ColumnLayout m_layout;
    bool m_ready = true;
};
