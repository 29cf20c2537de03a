/*
 * Builds the window's root view: the toolbar, a one-pixel line, and a columns area whose children
 * are all placed by hand in layoutColumns from FrameRules::columnLayout. The page area holds the
 * loading banner above a stacked widget with one page per Page. refresh runs whenever the page,
 * the panel, the setup runner, the engine control or the setup manager changes. It shows the page,
 * recomputes readiness (emitting occasionReadyChanged only on a change), updates the banner and
 * the orders list, and then lays out the columns. Resizes of the columns and the page area arrive
 * through the event filter, and pages and panels are built from pieces().
 */
#include "ui/app/MainView.h"

#include "ui/widgets/ColumnResizer.h"
#include "ui/app/LoadingBanner.h"
#include "ui/app/MainToolbar.h"
#include "ui/app/OrdersSidePanel.h"
#include "ui/app/PageTable.h"
#include "ui/app/Readiness.h"
#include "ui/widgets/WindowState.h"
#include "core/engines/control/EngineControl.h"
#include "core/service/JobActions.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include <QEvent>
#include <QFrame>
#include <QStackedWidget>
#include <QVBoxLayout>

// Handed readiness wins; without it, readiness comes from the system source over the engine
// control.
MainView::MainView(const PagePieces &pieces, QWidget *parent)
    : QWidget(parent)
    , m_state(*pieces.windowState)
    , m_handed(pieces)
    , m_readiness(pieces.readiness ? *pieces.readiness : Readiness::systemSource(pieces.control))
    , m_store(pieces.store)
    , m_host(pieces.host)
    , m_requestLog(pieces.requestLog)
    , m_textSlots(pieces.textSlots)
    , m_engines(pieces.engines)
{
    setObjectName(QStringLiteral("mainView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new MainToolbar(pieces, this);
    layout->addWidget(m_toolbar);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    layout->addWidget(line);

    // The columns are placed by hand, so no child's minimum reaches the window.
    m_columns = new QWidget(this);
    m_columns->setObjectName(QStringLiteral("columns"));
    // Ignored lets the layout give the columns any size, whatever the children ask for.
    m_columns->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Resizes of the columns reach eventFilter, which lays them out again.
    m_columns->installEventFilter(this);
    layout->addWidget(m_columns, 1);

    m_orders = new OrdersSidePanel(pieces, m_columns);
    m_resizer = new ColumnResizer(m_state, m_columns);
    m_pageArea = new QWidget(m_columns);
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    m_pageArea->installEventFilter(this);
    m_banner = new LoadingBanner(pieces, m_pageArea);
    connect(m_banner, &LoadingBanner::clicked, this, [this] { m_state.setPage(m_banner->target()); });
    m_stack = new QStackedWidget(m_pageArea);
    // Every page is built once here; m_pages and the stack hold the same widgets.
    for (Page page : Pages::all()) {
        QWidget *w = makePage(page);
        m_pages.insert(page, w);
        m_stack->addWidget(w);
    }
    m_divider = new QFrame(m_columns);
    static_cast<QFrame *>(m_divider)->setFrameShape(QFrame::VLine);
    m_side = new QStackedWidget(m_columns);
    m_side->setObjectName(QStringLiteral("sidePanel"));

    connect(&m_state, &WindowState::pageChanged, this, &MainView::refresh);
    connect(&m_state, &WindowState::panelChanged, this, &MainView::refresh);
    // A width drag only moves the columns; readiness and banner stay as they are.
    connect(&m_state, &WindowState::ordersWidthChanged, this, &MainView::layoutColumns);
    if (pieces.runner)
        connect(pieces.runner, &SetupRunner::changed, this, &MainView::refresh);
    if (pieces.control)
        connect(pieces.control, &EngineControl::changed, this, &MainView::refresh);
    if (pieces.setup)
        connect(pieces.setup, &SetupManager::changed, this, &MainView::refresh);
    // The first refresh makes page, banner and columns match the state before the view shows.
    refresh();
}

QWidget *MainView::makePage(Page page)
{
    return PageTable::page(page, pieces());
}

PagePieces MainView::pieces() const
{
    // The QPointer members read null once their objects are gone, so copying them over the handed
    // raw pointers drops destroyed pieces.
    PagePieces pieces = m_handed;
    pieces.store = m_store;
    pieces.requestLog = m_requestLog;
    pieces.textSlots = m_textSlots;
    pieces.engines = m_store ? m_engines : nullptr;
    pieces.host = m_host;
    return pieces;
}

void MainView::setPageWidget(Page page, QWidget *widget)
{
    QWidget *old = m_pages.value(page);
    const bool current = m_stack->currentWidget() == old;
    // The new widget takes the old one's index before the old one leaves, so the stack's order is
    // kept.
    m_stack->insertWidget(m_stack->indexOf(old), widget);
    m_stack->removeWidget(old);
    old->deleteLater();
    m_pages.insert(page, widget);
    if (current)
        m_stack->setCurrentWidget(widget);
    // The new widget starts with the current page's readiness flag.
    widget->setProperty("occasionReady", m_ready);
}

QWidget *MainView::pageWidget(Page page) const { return m_pages.value(page); }

QWidget *MainView::panelWidget(SidePanel panel)
{
    // operator[] adds an empty entry on first use; the QPointer clears when the widget is
    // destroyed, so the panel is built again on the next call.
    QPointer<QWidget> &w = m_panels[panel];
    if (!w) {
        QWidget *made = PageTable::panel(panel, pieces());
        // When the table has no panel, an empty QWidget fills the slot so the stack still has
        // something to show.
        w = made ? made : new QWidget;
        static_cast<QStackedWidget *>(m_side)->addWidget(w);
    }
    return w;
}

void MainView::refresh()
{
    const Page page = m_state.page();
    showPage(page);
    const auto occasion = FrameRules::occasionFor(page);
    const bool ready = Readiness::isOccasionReady(occasion, m_readiness);
    // The property is written on every refresh; the signal fires only when readiness flips.
    m_pages.value(page)->setProperty("occasionReady", ready);
    if (ready != m_ready) {
        m_ready = ready;
        emit occasionReadyChanged(ready);
    }
    m_banner->refresh(occasion, ready);
    m_orders->setPage(page);
    layoutColumns();
}

void MainView::showPage(Page page) { m_stack->setCurrentWidget(m_pages.value(page)); }

void MainView::layoutColumns()
{
    const int w = m_columns->width();
    const int h = m_columns->height();
    // Example: w 1000, orders 240, side 300: orders at 0–240, the handle at 240, the page area
    // starts at 240 + handleWidth, the divider sits at 699, the side panel spans 700–999, and the
    // page area ends at 699.
    m_layout = FrameRules::columnLayout(w, m_state.page(), m_state.panel(), m_state.ordersWidth());
    int x = 0;
    m_orders->setVisible(m_layout.ordersShown);
    m_resizer->setVisible(m_layout.ordersShown);
    if (m_layout.ordersShown) {
        const int orders = qRound(m_layout.orders);
        m_orders->setGeometry(0, 0, orders, h);
        m_resizer->setGeometry(orders, 0, int(FrameRules::handleWidth), h);
        x = orders + int(FrameRules::handleWidth);
    }
    int right = w;
    const bool side = m_layout.right != SidePanel::none;
    m_divider->setVisible(side);
    m_side->setVisible(side);
    if (side) {
        const int sideWidth = qRound(m_layout.side);
        right = w - sideWidth - 1;
        m_divider->setGeometry(right, 0, 1, h);
        m_side->setGeometry(right + 1, 0, sideWidth, h);
        static_cast<QStackedWidget *>(m_side)->setCurrentWidget(panelWidget(m_layout.right));
    }
    // max keeps the width at zero rather than negative when the columns are too narrow.
    m_pageArea->setGeometry(x, 0, std::max(0, right - x), h);
    layoutPageArea();
}

void MainView::layoutPageArea()
{
    int top = 0;
    // isVisibleTo checks against the page area, so it holds before the window itself is shown.
    if (m_banner->isVisibleTo(m_pageArea)) {
        const int w = m_pageArea->width();
        // Height for width lets a wrapping banner grow with a narrow page area.
        const int bh = m_banner->hasHeightForWidth() ? m_banner->heightForWidth(w) : m_banner->sizeHint().height();
        m_banner->setGeometry(0, 0, w, bh);
        top = bh;
    }
    m_stack->setGeometry(0, top, m_pageArea->width(), std::max(0, m_pageArea->height() - top));
}

bool MainView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_columns)
            layoutColumns();
        else if (watched == m_pageArea)
            layoutPageArea();
    }
    return QWidget::eventFilter(watched, event);
}
