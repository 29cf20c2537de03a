/*
 * Builds the main window's 44-pixel toolbar. It holds the brand and order-page tabs on the left
 * and, on the right, setup progress, service status, the settings menu and the side-panel switch
 * with its toggle. Every control writes to the window state, and the state's signals, along with
 * those of the runner, engine control, setup, updates, monitor, host and request log, lead to the
 * refresh methods. Each refresh rebuilds its part and ends in placeItems, which measures the
 * trailing items and moves the ones that do not fit into the » overflow menu. The overflow menu is
 * filled fresh from the current controls each time it opens.
 */
#include "ui/app/MainToolbar.h"
#include "ui/widgets/OncePerTurn.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/FrameRules.h"
#include "ui/widgets/SegmentBar.h"
#include "ui/widgets/SidebarToggle.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/TextButton.h"
#include "ui/app/TitleBarBrand.h"
#include "ui/widgets/WindowState.h"
#include "core/engines/control/EngineControl.h"
#include "core/monitor/SystemMonitor.h"
#include "core/service/RequestLog.h"
#include "core/service/ServiceHost.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace {
// The order of this list sets the order of the tabs.
const QList<Page> kOrderPages{Page::text, Page::image, Page::speech, Page::music};
constexpr int kLeftMargin = 12;
constexpr int kRightMargin = 10;
// These gaps are also added into the panel group's width in placeItems, so they must match the
// layout's margin and spacing.
constexpr int kGroupGap = 6;  // before the panel switch
constexpr int kToggleGap = 10;

QIcon dotIcon(const QColor &color)
{
    // The dot is a 7-pixel circle centred in a 14-pixel transparent square, the same size as the
    // other menu icons.
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(3.5, 3.5, 7, 7));
    return QIcon(pm);
}

// Without a monitor the gauge reads as an unstarted one: nothing measured yet.
FrameRules::GaugeReadings unmeasured()
{
    FrameRules::GaugeReadings readings;
    readings.gpuAvailable = false;
    return readings;
}
} // namespace

// A readings hook set here takes precedence over the monitor in refreshPanels. The panels are
// redrawn at once.
void MainToolbar::setReadings(Readings readings)
{
    m_readings = std::move(readings);
    refreshPanels();
}

MainToolbar::MainToolbar(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_state(*pieces.windowState), m_log(pieces.requestLog), m_host(pieces.host), m_monitor(pieces.monitor), m_runner(pieces.runner), m_updates(pieces.updates)
{
    setObjectName(QStringLiteral("toolbar"));
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kLeftMargin, 0, kRightMargin, 0);
    row->setSpacing(0);
    // Never raises the window's minimum width: what does not fit overflows.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    // The Ignored horizontal policy together with a minimum of 0 lets the window shrink the
    // toolbar to any width, and placeItems then decides what stays visible.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);

    m_leading = new QWidget(this);
    auto *lead = new QHBoxLayout(m_leading);
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setSpacing(14);
    m_brand = new TitleBarBrand(m_leading);
    lead->addWidget(m_brand);
    auto *divider = new QFrame(m_leading);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(20);
    lead->addWidget(divider);
    m_tabs = new SegmentBar(m_leading);
    m_tabs->setObjectName(QStringLiteral("occasionTabs"));
    m_tabs->setToolTip(QStringLiteral("Anlass wählen (Strg+1 bis Strg+4)"));
    QList<SegmentBar::Segment> tabs;
    for (Page page : kOrderPages)
        tabs.append({Pages::rawValue(page), Pages::icon(page), Pages::title(page), {}, {}, {}, 13});
    m_tabs->setSegments(tabs);
    connect(m_tabs, &SegmentBar::selected, this, [this](const QString &key) {
        if (auto page = Pages::fromRawValue(key))
            m_state.setPage(*page);
    });
    lead->addWidget(m_tabs);
    row->addWidget(m_leading);
    row->addStretch(1);

    m_progress = new TextButton(this);
    m_progress->setObjectName(QStringLiteral("setupProgress"));
    m_progress->setCursor(Qt::PointingHandCursor);
    m_progress->setToolTip(FrameRules::progressHelp());
    connect(m_progress, &QAbstractButton::clicked, this, [this] { m_state.setPage(Page::setup); });
    row->addWidget(m_progress);

    m_status = new TextButton(this);
    m_status->setObjectName(QStringLiteral("serviceStatus"));
    m_status->setText(QStringLiteral("Dienst"));
    m_status->setCursor(Qt::PointingHandCursor);
    connect(m_status, &QAbstractButton::clicked, this, [this] { m_state.setPage(Page::service); });
    row->addWidget(m_status);

    m_menuButton = new TextButton(this);
    m_menuButton->setObjectName(QStringLiteral("serviceMenu"));
    m_menuButton->setChevron(true);
    m_menuButton->setToolTip(QStringLiteral("Einstellungen: Engines, Anlässe, Anwendungen, Protokoll"));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("serviceMenuItems"));
    m_menuButton->setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &MainToolbar::refreshMenu);
    row->addWidget(m_menuButton);

    m_panelGroup = new QWidget(this);
    auto *group = new QHBoxLayout(m_panelGroup);
    group->setContentsMargins(kGroupGap, 0, 0, 0);
    group->setSpacing(kToggleGap);
    m_panels = new SegmentBar(m_panelGroup);
    // The filter watches the panel switch's layout requests so the items can be placed again when
    // it changes width.
    m_panels->installEventFilter(this);
    m_panels->setObjectName(QStringLiteral("panelSwitch"));
    m_panels->setAccessibleName(QStringLiteral("Seitenleisten"));
    connect(m_panels, &SegmentBar::selected, this, [this](const QString &key) {
        if (auto panel = SidePanels::fromRawValue(key))
            m_state.setPanel(FrameRules::panelSwitchSelect(m_state.panel(), *panel));
    });
    group->addWidget(m_panels);
    m_toggle = new SidebarToggle(m_panelGroup);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { m_state.toggleSidePanel(); });
    group->addWidget(m_toggle);
    row->addWidget(m_panelGroup);

    m_overflow = new TextButton(this);
    m_overflow->setObjectName(QStringLiteral("toolbarOverflow"));
    m_overflow->setText(QStringLiteral("»"));
    m_overflow->setToolTip(QStringLiteral("Weitere Bedienelemente der Symbolleiste"));
    m_overflowMenu = new QMenu(this);
    m_overflowMenu->setObjectName(QStringLiteral("toolbarOverflowItems"));
    m_overflowMenu->setToolTipsVisible(true);
    m_overflow->setMenu(m_overflowMenu);
    connect(m_overflowMenu, &QMenu::aboutToShow, this, &MainToolbar::fillOverflowMenu);
    // Hidden until placeItems finds that something does not fit.
    m_overflow->hide();
    row->addWidget(m_overflow);

    connect(&m_state, &WindowState::pageChanged, this, &MainToolbar::refresh);
    connect(&m_state, &WindowState::panelChanged, this, &MainToolbar::refresh);
    if (m_runner)
        connect(m_runner, &SetupRunner::changed, this, &MainToolbar::refreshProgress);
    if (pieces.control)
        connect(pieces.control, &EngineControl::changed, this, &MainToolbar::refreshProgress);
    if (pieces.setup)
        connect(pieces.setup, &SetupManager::changed, this, &MainToolbar::refreshProgress);
    if (m_updates)
        connect(m_updates, &EngineUpdates::changed, this, &MainToolbar::refreshMenu);
    if (m_monitor)
        connect(m_monitor, &SystemMonitor::changed, this, &MainToolbar::refreshPanels);
    if (m_host)
        connect(m_host, &ServiceHost::serverStateChanged, this, &MainToolbar::refreshStatus);
    // The log changes several times per request: the badge follows at most every liveRefreshMs.
    if (m_log)
        connect(m_log, &RequestLog::logChanged, this, atMostEvery(this, liveRefreshMs, [this] { refreshPanels(); }));
    // The first full refresh runs here, so the toolbar is correct before any signal arrives.
    refresh();
}

void MainToolbar::refresh()
{
    refreshTabs();
    refreshProgress();
    refreshStatus();
    refreshMenu();
    refreshPanels();
}

void MainToolbar::refreshTabs()
{
    const Page page = m_state.page();
    // On a settings or setup page no tab is selected.
    m_tabs->setSelection(Pages::isOrderPage(page) ? std::optional<QString>(Pages::rawValue(page)) : std::nullopt);
}

void MainToolbar::refreshProgress()
{
    const auto progress = m_runner ? m_runner->overallProgress() : std::nullopt;
    m_hasProgress = progress.has_value();
    if (progress) {
        m_progress->setRing(FrameRules::clampProgress(progress->fraction));
        m_progress->setText(FrameRules::progressText(progress->open, progress->fraction));
        // The ring text changes width, so the size hint is updated before placeItems measures it.
        m_progress->updateGeometry();
    }
    placeItems();
}

void MainToolbar::refreshStatus()
{
    const ServiceHost::ServerState state = m_host ? m_host->serverState() : ServiceHost::ServerState::stopped();
    switch (state.kind) {
    case ServiceHost::ServerState::Case::running: m_status->setDot(BrandColors::levelColor(0)); break;
    case ServiceHost::ServerState::Case::failed: m_status->setDot(BrandColors::levelColor(2)); break;
    // An invalid colour is given for the stopped case, marking it apart from the running and
    // failed colours.
    case ServiceHost::ServerState::Case::stopped: m_status->setDot(QColor()); break;
    }
    m_status->setEmphasis(m_state.page() == Page::service);
    m_status->setToolTip(FrameRules::serviceStatusHelp(state));
    placeItems();
}

void MainToolbar::refreshMenu()
{
    m_menuButton->setText(FrameRules::serviceMenuLabel(m_state.page()));
    m_menuButton->updateGeometry();
    // The menu's title copies the button label so it reads the same when shown as a submenu of the
    // overflow menu.
    m_menu->setTitle(m_menuButton->text());
    const int updates = m_updates ? m_updates->pendingCount() : 0;
    // The menu is rebuilt from scratch on each call, and the old actions with their connections go
    // with it.
    m_menu->clear();
    const QColor fg = palette().color(QPalette::WindowText);
    for (Page page : FrameRules::settingsPages()) {
        QAction *item = m_menu->addAction(Symbols::icon(Pages::icon(page), fg),
                                          FrameRules::serviceMenuItemTitle(page, updates));
        item->setObjectName(QStringLiteral("menu.") + Pages::rawValue(page));
        connect(item, &QAction::triggered, this, [this, page] { m_state.setPage(page); });
    }
    m_menu->addSeparator();
    QAction *wizard = m_menu->addAction(Symbols::icon(QStringLiteral("box-seam"), fg), FrameRules::wizardItemTitle(updates));
    wizard->setObjectName(QStringLiteral("menu.setup"));
    connect(wizard, &QAction::triggered, this, [this] { m_state.setPage(Page::setup); });
    placeItems();
}

void MainToolbar::refreshPanels()
{
    const bool ordersAvailable = m_state.ordersAvailable();
    // The readings come from the setReadings hook if set, then from the monitor, then from
    // unmeasured readings with no GPU.
    const FrameRules::GaugeReadings readings = m_readings ? m_readings() : m_monitor ? FrameRules::gaugeReadings(*m_monitor) : unmeasured();
    const int open = m_log ? FrameRules::openRequestCount(m_log->log()) : 0;
    QList<SegmentBar::Segment> segments;
    // The segment list depends on whether orders are available, so the Parameter segment comes and
    // goes with the page.
    for (SidePanel panel : FrameRules::panelSwitchItems(ordersAvailable)) {
        SegmentBar::Segment s;
        s.key = SidePanels::rawValue(panel);
        switch (panel) {
        case SidePanel::orders:
            s.symbol = QStringLiteral("card-list");
            s.text = QStringLiteral("Parameter");
            s.help = FrameRules::parameterHelp();
            break;
        case SidePanel::api:
            s.symbol = QStringLiteral("arrow-left-right");
            s.text = QStringLiteral("API");
            s.badge = FrameRules::apiBadgeText(open);
            s.help = FrameRules::apiHelp();
            break;
        case SidePanel::monitor:
            s.text = FrameRules::gaugeText(readings);
            s.dotLevel = int(FrameRules::gaugeLevel(readings));
            s.help = FrameRules::gaugeHelp(readings);
            s.fontPixels = 12;
            break;
        case SidePanel::none: break;
        }
        segments.append(s);
    }
    m_panels->setSegments(segments);
    // The selection may be none when the stored panel is not among the segments now offered.
    const auto selection = FrameRules::panelSwitchSelection(m_state.panel(), ordersAvailable);
    m_panels->setSelection(selection ? std::optional<QString>(SidePanels::rawValue(*selection)) : std::nullopt);
    m_toggle->setShown(FrameRules::isPanelShown(m_state.panel(), ordersAvailable));
    placeItems();
}

void MainToolbar::placeItems()
{
    // The trailing widths are in the fixed order progress, status, menu, panel group. A missing
    // progress counts as 0 wide, and the group's width includes both of its gaps.
    const QList<double> trailing{
        m_hasProgress ? double(m_progress->sizeHint().width()) : 0.0,
        double(m_status->sizeHint().width()),
        double(m_menuButton->sizeHint().width()),
        double(kGroupGap + m_panels->sizeHint().width() + kToggleGap + m_toggle->sizeHint().width()),
    };
    const double available = width() - kLeftMargin - kRightMargin;
    // m_shown is read as the number of leading trailing items that stay visible. With m_shown = 2
    // the progress and status stay, while the menu and the panel group move to the overflow.
    m_shown = FrameRules::toolbarItemsShown(available, m_leading->sizeHint().width(), trailing,
                                            m_overflow->sizeHint().width());
    m_progress->setVisible(m_hasProgress && m_shown > 0);
    m_status->setVisible(m_shown > 1);
    m_menuButton->setVisible(m_shown > 2);
    m_panelGroup->setVisible(m_shown > 3);
    // The overflow button appears whenever fewer than all four items are visible.
    m_overflow->setVisible(m_shown < 4);  // the last item, at least, is in the menu
}

void MainToolbar::fillOverflowMenu()
{
    m_overflowMenu->clear();
    const QColor fg = palette().color(QPalette::WindowText);
    // Each block mirrors a threshold in placeItems: an item gets an overflow entry exactly when
    // placeItems hid it for lack of room.
    if (m_hasProgress && m_shown < 1) {
        QAction *a = m_overflowMenu->addAction(m_progress->text());
        a->setObjectName(QStringLiteral("overflow.setupProgress"));
        a->setToolTip(m_progress->toolTip());
        connect(a, &QAction::triggered, this, [this] { m_state.setPage(Page::setup); });
    }
    if (m_shown < 2) {
        QAction *a = m_overflowMenu->addAction(m_status->text());
        a->setObjectName(QStringLiteral("overflow.serviceStatus"));
        a->setToolTip(m_status->toolTip());
        const ServiceHost::ServerState state = m_host ? m_host->serverState() : ServiceHost::ServerState::stopped();
        QColor dot = state.kind == ServiceHost::ServerState::Case::running  ? BrandColors::levelColor(0)
                     : state.kind == ServiceHost::ServerState::Case::failed ? BrandColors::levelColor(2)
                                                                         : QColor(fg.red(), fg.green(), fg.blue(), 140);
        a->setIcon(dotIcon(dot));
        connect(a, &QAction::triggered, this, [this] { m_state.setPage(Page::service); });
    }
    if (m_shown < 3) {
        // The settings menu is rebuilt before it is nested, so its items and update counts are
        // current.
        refreshMenu();
        m_overflowMenu->addMenu(m_menu);
    }
    if (m_shown < 4) {
        // The separator goes in only when entries come before it, so the menu never opens with
        // one.
        if (!m_overflowMenu->isEmpty())
            m_overflowMenu->addSeparator();
        const std::optional<QString> selection = m_panels->selection();
        for (const SegmentBar::Segment &segment : m_panels->segments()) {
            QString title = segment.text;
            if (!segment.badge.isEmpty())
                title += QStringLiteral(" (") + segment.badge + u')';
            QAction *a = m_overflowMenu->addAction(title);
            a->setObjectName(QStringLiteral("overflow.panel.") + segment.key);
            a->setToolTip(segment.help);
            a->setCheckable(true);
            // The entry that is ticked follows the panel switch's current selection.
            a->setChecked(selection == segment.key);
            if (!segment.symbol.isEmpty())
                a->setIcon(Symbols::icon(segment.symbol, fg));
            else if (segment.dotLevel)
                a->setIcon(dotIcon(BrandColors::levelColor(*segment.dotLevel)));
            // The key is copied out of the segment before the lambda captures it, since the
            // segment list is replaced on the next refresh.
            const QString key = segment.key;
            connect(a, &QAction::triggered, this, [this, key] {
                if (auto panel = SidePanels::fromRawValue(key))
                    m_state.setPanel(FrameRules::panelSwitchSelect(m_state.panel(), *panel));
            });
        }
        QAction *toggle = m_overflowMenu->addAction(
            FrameRules::sidebarMenuTitle(m_state.panel(), m_state.ordersAvailable()));
        toggle->setObjectName(QStringLiteral("overflow.sidebar"));
        toggle->setToolTip(m_toggle->toolTip());
        toggle->setIcon(Symbols::icon(QStringLiteral("layout-sidebar-reverse"), fg));
        connect(toggle, &QAction::triggered, this, [this] { m_state.toggleSidePanel(); });
    }
}

bool MainToolbar::eventFilter(QObject *watched, QEvent *event)
{
    // A segment added to the panel switch (the Parameter panel on an order
    // page) or a longer gauge text widens it once its layout is redone: the
    // items are placed again then, so none is squeezed.
    if (event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &MainToolbar::placeItems, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void MainToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The base resize runs first so width() is the new width when the items are placed.
    placeItems();
}

void MainToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Filled with the window colour so the toolbar stays opaque whatever lies behind it.
    p.fillRect(rect(), palette().color(QPalette::Window));
}
