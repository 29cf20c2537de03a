/*
 * Keeps the window's page, side panel, last panel and orders-column width in memory and mirrors
 * each into the user defaults through Settings and Pages. Each setter stores first and emits its
 * signal only when the value in memory really changed, so listeners never see a repeat. Width
 * writes during a drag are throttled: setOrdersWidthLive writes at once when a full interval has
 * passed since the last write and otherwise arms a single-shot timer for the rest of it, while
 * setOrdersWidth and that timer both end in writeWidth. The constructor takes the stored values
 * through reload and then follows outside writes of the page key.
 */
#include "ui/widgets/WindowState.h"

#include "ui/widgets/FrameRules.h"
#include "core/config/Settings.h"
#include "core/platform/UserDefaultsChanges.h"

#include <QTimer>
#include <cmath>

namespace {
// Gives the fallback both when nothing is stored and when the stored name is not one SidePanels
// knows.
SidePanel storedPanelOr(const std::optional<QString> &raw, SidePanel fallback)
{
    if (raw)
        if (auto panel = SidePanels::fromRawValue(*raw))
            return *panel;
    return fallback;
}
} // namespace

WindowState::WindowState(QObject *parent) : QObject(parent)
{
    m_widthTimer = new QTimer(this);
    m_widthTimer->setSingleShot(true);
    connect(m_widthTimer, &QTimer::timeout, this, &WindowState::writeWidth);
    // reload stops the width timer, so the timer has to exist first; the members start at the
    // header's defaults, so only stored values that differ emit here.
    reload();
    // Any view may ask for a page by storing it: the window follows.
    UserDefaultsChanges::watch(this, {QStringLiteral("ui.page")}, [this] {
        // The watch also fires for setPage's own write; comparing with m_page keeps that from
        // emitting pageChanged a second time.
        const Page page = storedPage();
        if (page == m_page)
            return;
        m_page = page;
        emit pageChanged(page);
    });
}

Page WindowState::storedPage() { return Pages::stored(); }
// Without a stored panel the orders panel shows, and without a stored last panel the toggle brings
// back the monitor.
SidePanel WindowState::storedPanel() { return storedPanelOr(Settings::sidePanelName(), SidePanel::orders); }
SidePanel WindowState::storedLastPanel() { return storedPanelOr(Settings::lastSidePanelName(), SidePanel::monitor); }

double WindowState::storedOrdersWidth()
{
    return Settings::ordersWidth().value_or(defaultOrdersWidth);
}

std::optional<QRect> WindowState::storedWindowPlace() { return Settings::windowPlace(); }

void WindowState::storeWindowPlace(const QRect &place)
{
    // Skips the write when the same rectangle is already stored.
    if (Settings::windowPlace() != place)
        Settings::setWindowPlace(place);
}

void WindowState::reload()
{
    // A pending throttled write is dropped, since the width in memory is about to be replaced by
    // the stored one.
    m_widthTimer->stop();
    const Page page = storedPage();
    const SidePanel panel = storedPanel();
    const SidePanel last = storedLastPanel();
    const double width = storedOrdersWidth();
    if (page != m_page) {
        m_page = page;
        emit pageChanged(page);
    }
    // The last panel is set and announced before the panel, so a listener to panelChanged already
    // finds the matching last panel.
    if (last != m_lastPanel) {
        m_lastPanel = last;
        emit lastPanelChanged(last);
    }
    if (panel != m_panel) {
        m_panel = panel;
        emit panelChanged(panel);
    }
    if (width != m_ordersWidth) {
        m_ordersWidth = width;
        emit ordersWidthChanged(width);
    }
}

void WindowState::setPage(Page page)
{
    // Stores even when the page is unchanged, so the stored value always matches the last request.
    Pages::store(page);
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged(page);
}

void WindowState::setPanel(SidePanel panel)
{
    const SidePanel old = m_panel;
    Settings::setSidePanelName(SidePanels::rawValue(panel));
    if (panel == old)
        return;
    m_panel = panel;
    // Whoever closes the panel, the toggle can bring it back.
    if (const auto remembered = FrameRules::rememberPanel(old, panel))
        setLastPanel(*remembered);
    emit panelChanged(panel);
}

void WindowState::setLastPanel(SidePanel panel)
{
    Settings::setLastSidePanelName(SidePanels::rawValue(panel));
    if (panel == m_lastPanel)
        return;
    m_lastPanel = panel;
    emit lastPanelChanged(panel);
}

void WindowState::toggleSidePanel()
{
    SidePanel panel = m_panel;
    SidePanel last = m_lastPanel;
    // Works on copies and applies both through the setters, last panel first, so both get stored
    // and signals fire only for what changed.
    FrameRules::toggleSidePanel(panel, last, ordersAvailable());
    setLastPanel(last);
    setPanel(panel);
}

void WindowState::setOrdersWidthLive(double width)
{
    // A non-finite width is ignored entirely: not shown and not written.
    if (!std::isfinite(width))
        return;
    if (width != m_ordersWidth) {
        m_ordersWidth = width;
        emit ordersWidthChanged(width);
    }
    // Example: a write at 0 ms; a call at 100 ms arms the timer for 150 ms; a call at 180 ms finds
    // it active and only shows the new width; at 250 ms writeWidth stores the latest one.
    if (!m_lastWidthWrite.isValid() || m_lastWidthWrite.elapsed() >= widthWriteIntervalMs) {
        writeWidth();
        return;
    }
    if (!m_widthTimer->isActive())
        m_widthTimer->start(int(widthWriteIntervalMs - m_lastWidthWrite.elapsed()));
}

void WindowState::setOrdersWidth(double width)
{
    if (!std::isfinite(width))
        return;
    if (width != m_ordersWidth) {
        m_ordersWidth = width;
        emit ordersWidthChanged(width);
    }
    writeWidth();
}

void WindowState::writeWidth()
{
    m_widthTimer->stop();
    const std::optional<double> stored = Settings::ordersWidth();
    // The clock restarts even when nothing is written, so the next live call still waits a full
    // interval.
    m_lastWidthWrite.start();
    if (stored && *stored == m_ordersWidth)
        return;
    Settings::setOrdersWidth(m_ordersWidth);
    // Counts only real writes, not the calls skipped because the stored width already matched.
    ++m_widthWrites;
}
