#include "ui/app/MainToolbar.h"

#include "ui/app/BrandColors.h"
#include "ui/app/FrameHooks.h"
#include "ui/app/FrameRules.h"
#include "ui/app/SegmentBar.h"
#include "ui/app/SidebarToggle.h"
#include "ui/app/Symbols.h"
#include "ui/app/TextButton.h"
#include "ui/app/TitleBarBrand.h"
#include "ui/app/WindowState.h"
#include "core/engines/control/EngineControl.h"
#include "core/service/JobStore.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace {
const QList<Page> kOrderPages{Page::text, Page::image, Page::speech, Page::music};
} // namespace

MainToolbar::MainToolbar(WindowState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("toolbar"));
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 10, 0);
    row->setSpacing(0);
    // Never raises the window's minimum width: what does not fit is cut at the right.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);

    m_brand = new TitleBarBrand(this);
    row->addWidget(m_brand);
    row->addSpacing(14);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(20);
    row->addWidget(divider);
    row->addSpacing(14);

    m_tabs = new SegmentBar(this);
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
    row->addWidget(m_tabs);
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
    row->addSpacing(6);

    m_panels = new SegmentBar(this);
    m_panels->setObjectName(QStringLiteral("panelSwitch"));
    connect(m_panels, &SegmentBar::selected, this, [this](const QString &key) {
        if (auto panel = SidePanels::fromRawValue(key))
            m_state.setPanel(FrameRules::panelSwitchSelect(m_state.panel(), *panel));
    });
    row->addWidget(m_panels);
    row->addSpacing(10);
    m_toggle = new SidebarToggle(this);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { m_state.toggleSidePanel(); });
    row->addWidget(m_toggle);

    connect(&m_state, &WindowState::pageChanged, this, &MainToolbar::refresh);
    connect(&m_state, &WindowState::panelChanged, this, &MainToolbar::refresh);
    connect(&SetupRunner::shared(), &SetupRunner::changed, this, &MainToolbar::refreshProgress);
    connect(&EngineControl::shared(), &EngineControl::changed, this, &MainToolbar::refreshProgress);
    connect(&SetupManager::shared(), &SetupManager::changed, this, &MainToolbar::refreshProgress);
    connect(&EngineUpdates::shared(), &EngineUpdates::changed, this, &MainToolbar::refreshMenu);
    connect(&FrameHooks::shared(), &FrameHooks::readingsChanged, this, &MainToolbar::refreshPanels);
    followStore();
    refresh();
}

void MainToolbar::followStore()
{
    JobStore *store = JobStore::current();
    if (store == m_store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &JobStore::serverStateChanged, this, &MainToolbar::refreshStatus);
        connect(store, &JobStore::logChanged, this, &MainToolbar::refreshPanels);
    }
}

void MainToolbar::refresh()
{
    followStore();
    refreshTabs();
    refreshProgress();
    refreshStatus();
    refreshMenu();
    refreshPanels();
}

void MainToolbar::refreshTabs()
{
    const Page page = m_state.page();
    m_tabs->setSelection(Pages::isOrderPage(page) ? std::optional<QString>(Pages::rawValue(page)) : std::nullopt);
}

void MainToolbar::refreshProgress()
{
    const auto progress = SetupRunner::shared().overallProgress();
    m_progress->setVisible(progress.has_value());
    if (!progress)
        return;
    m_progress->setRing(FrameRules::clampProgress(progress->fraction));
    m_progress->setText(FrameRules::progressText(progress->open, progress->fraction));
    m_progress->updateGeometry();
}

void MainToolbar::refreshStatus()
{
    const JobStore::ServerState state = m_store ? m_store->serverState() : JobStore::ServerState::stopped();
    switch (state.kind) {
    case JobStore::ServerState::Case::running: m_status->setDot(BrandColors::levelColor(0)); break;
    case JobStore::ServerState::Case::failed: m_status->setDot(BrandColors::levelColor(2)); break;
    case JobStore::ServerState::Case::stopped: m_status->setDot(QColor()); break;
    }
    m_status->setEmphasis(m_state.page() == Page::service);
    m_status->setToolTip(FrameRules::serviceStatusHelp(state));
}

void MainToolbar::refreshMenu()
{
    m_menuButton->setText(FrameRules::serviceMenuLabel(m_state.page()));
    m_menuButton->updateGeometry();
    const int updates = EngineUpdates::shared().pendingCount();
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
}

void MainToolbar::refreshPanels()
{
    followStore();
    const bool ordersAvailable = m_state.ordersAvailable();
    const FrameRules::GaugeReadings readings = FrameHooks::shared().readings();
    const int open = m_store ? FrameRules::openRequestCount(m_store->log()) : 0;
    QList<SegmentBar::Segment> segments;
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
    const auto selection = FrameRules::panelSwitchSelection(m_state.panel(), ordersAvailable);
    m_panels->setSelection(selection ? std::optional<QString>(SidePanels::rawValue(*selection)) : std::nullopt);
    m_toggle->setShown(FrameRules::isPanelShown(m_state.panel(), ordersAvailable));
}

void MainToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}
