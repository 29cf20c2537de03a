/*
 * Gathers the window-chrome rules as stateless free functions. They decide how the orders column,
 * centre and side panel share the width, how the side panel toggles and remembers its last choice,
 * and the texts of menus, gauges, badges and banners. They also pick which face the app starts
 * with, the selected order and folders, and where a window may stand on a screen. Each takes plain
 * values and returns a result, so callers pass in their current state and apply the answer.
 */
#include "ui/widgets/FrameRules.h"

#include "core/config/Settings.h"
#include "core/platform/DataFolder.h"
#include "core/service/LogEntry.h"

#include <algorithm>
#include <cmath>

namespace FrameRules {

SidePanel visiblePanel(SidePanel panel)
{
    // The orders panel never counts as a visible right-hand panel.
    return panel == SidePanel::orders || panel == SidePanel::none ? SidePanel::none : panel;
}

ColumnLayout columnLayout(double available, Page page, SidePanel panel, double ordersWidth)
{
    ColumnLayout layout;
    const bool orderPage = Pages::isOrderPage(page);
    layout.right = visiblePanel(panel);
    const double rightReserve = layout.right == SidePanel::none ? 0 : 340;
    const double minCentre = orderPage ? 640 : 400;
    // Orders get what is left after the right reserve and the minimum centre, never below
    // `minOrdersWidth` and never above the requested width. Example: 1400 available, a right panel
    // and an order page leave 1400 − 340 − 640 = 420.
    layout.orders = std::min(std::max(available - rightReserve - minCentre, minOrdersWidth), ordersWidth);
    layout.ordersShown = orderPage;
    if (layout.right != SidePanel::none)
        layout.side = std::min(std::max(available - layout.orders - minCentre, 280.0), 340.0);
    return layout;
}

double dragWidth(double start, double translation)
{
    const double width = start + translation;
    // An infinite or NaN drag result falls back to the minimum width.
    if (!std::isfinite(width))
        return minOrdersWidth;
    return std::clamp(width, minOrdersWidth, maxOrdersWidth);
}

bool isPanelShown(SidePanel panel, bool ordersAvailable)
{
    // The orders panel counts as hidden while no orders are available.
    return panel != SidePanel::none && !(panel == SidePanel::orders && !ordersAvailable);
}

void toggleSidePanel(SidePanel &panel, SidePanel &lastPanel, bool ordersAvailable)
{
    if (isPanelShown(panel, ordersAvailable)) {
        lastPanel = panel;
        panel = SidePanel::none;
        return;
    }
    // Reopening restores the last panel unless there was none or it was orders without orders
    // available; then the monitor opens.
    if (lastPanel == SidePanel::none || (lastPanel == SidePanel::orders && !ordersAvailable))
        panel = SidePanel::monitor;
    else
        panel = lastPanel;
}

std::optional<SidePanel> rememberPanel(SidePanel oldPanel, SidePanel newPanel)
{
    // A panel is remembered only at the moment the panel closes.
    if (newPanel == SidePanel::none && oldPanel != SidePanel::none)
        return oldPanel;
    return std::nullopt;
}

QList<SidePanel> panelSwitchItems(bool ordersAvailable)
{
    if (ordersAvailable)
        return {SidePanel::orders, SidePanel::api, SidePanel::monitor};
    return {SidePanel::api, SidePanel::monitor};
}

std::optional<SidePanel> panelSwitchSelection(SidePanel panel, bool ordersAvailable)
{
    if (!isPanelShown(panel, ordersAvailable))
        return std::nullopt;
    return panel;
}

SidePanel panelSwitchSelect(SidePanel current, SidePanel clicked)
{
    // Clicking the open item closes it; any other item switches to that item.
    return clicked == current ? SidePanel::none : clicked;
}

SidePanel panelCommand(SidePanel current, SidePanel item) { return panelSwitchSelect(current, item); }

QString sidebarToggleHelp(bool shown)
{
    return shown ? QStringLiteral("Seitenleiste ausblenden (Strg+Alt+S)")
                 : QStringLiteral("Seitenleiste einblenden (Strg+Alt+S)");
}

QString sidebarMenuTitle(SidePanel panel, bool ordersAvailable)
{
    return isPanelShown(panel, ordersAvailable) ? QStringLiteral("Seitenleiste ausblenden")
                                                : QStringLiteral("Seitenleiste einblenden");
}

QString panelMenuTitle(SidePanel item, SidePanel panel)
{
    const bool open = item == panel;
    switch (item) {
    case SidePanel::orders:
        return open ? QStringLiteral("Parameter ausblenden") : QStringLiteral("Parameter einblenden");
    case SidePanel::api: return open ? QStringLiteral("API ausblenden") : QStringLiteral("API einblenden");
    case SidePanel::monitor:
        return open ? QStringLiteral("Auslastung ausblenden") : QStringLiteral("Auslastung einblenden");
    case SidePanel::none: break;
    }
    return {};
}

GaugeReadings gaugeReadings(const SystemMonitor &monitor)
{
    GaugeReadings r;
    r.gpu = monitor.gpu();
    r.gpuAvailable = monitor.gpuAvailable();
    r.recentGPUAverage = monitor.recentGPUAverage();
    r.memoryPercent = monitor.memoryPercent();
    r.memoryLevel = monitor.memoryLevel();
    return r;
}

SystemMonitor::Level gaugeLevel(const GaugeReadings &r)
{
    return r.memoryLevel;
}

std::optional<long long> roundedPercent(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Example: 49.5 gives 50.
    return std::llround(value);  // halves away from zero
}

std::optional<long long> truncatedPercent(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Truncation shows 100 only at a full 100; 99.9 reads 99.
    return static_cast<long long>(std::trunc(value));
}

namespace {
QString number(std::optional<long long> value)
{
    // A missing value, which comes from a non-finite input, prints as a dash.
    return value ? QString::number(*value) : QStringLiteral("–");
}
} // namespace

// Where no graphics load can be read the gauge names the memory alone.
QString gaugeText(const GaugeReadings &r)
{
    const QString memory = QStringLiteral("Speicher %1 %").arg(number(truncatedPercent(r.memoryPercent)));
    if (!r.gpuAvailable)
        return memory;
    // Example: an average of 37.5 and memory at 62.9 read "GPU Ø 38 % · Speicher 62 %".
    return QStringLiteral("GPU Ø %1 % · ").arg(number(roundedPercent(r.recentGPUAverage))) + memory;
}

QString gaugeHelp(const GaugeReadings &r)
{
    const QString toggle = QStringLiteral("Auslastung ein- und ausblenden (Strg+Alt+A)");
    if (!r.gpuAvailable)
        return toggle;
    return QStringLiteral("Grafikeinheit im Mittel der letzten Minute (gerade: %1 %). ")
               .arg(number(truncatedPercent(r.gpu)))
        + toggle;
}

int openRequestCount(const QList<LogEntry> &log)
{
    // A log entry whose status is still 0 counts as an open request.
    return int(std::count_if(log.cbegin(), log.cend(), [](const LogEntry &e) { return e.status == 0; }));
}

// Zero or fewer requests leave the badge empty.
QString apiBadgeText(int count) { return count >= 1 ? QString::number(count) : QString(); }
QString apiHelp() { return QStringLiteral("Anfragen von außen ein- und ausblenden (Strg+Alt+P)"); }
QString parameterHelp() { return QStringLiteral("Parameter ein- und ausblenden (Strg+Alt+R)"); }

QString serviceStatusText(const ServiceHost::ServerState &state)
{
    switch (state.kind) {
    case ServiceHost::ServerState::Case::running: return QStringLiteral("Dienst läuft auf Port %1").arg(state.port);
    case ServiceHost::ServerState::Case::failed: return QStringLiteral("Dienst läuft nicht: ") + state.message;
    case ServiceHost::ServerState::Case::stopped: break;
    }
    return QStringLiteral("Dienst angehalten");
}

QString serviceStatusHelp(const ServiceHost::ServerState &state)
{
    return serviceStatusText(state) + QStringLiteral(" – Port, Adressen, Adresse von außen");
}

const QList<Page> &settingsPages()
{
    static const QList<Page> pages{Page::engines, Page::roles, Page::generator, Page::apps, Page::log};
    return pages;
}

QString serviceMenuLabel(Page current)
{
    // The setup page also shows its own title instead of the generic label.
    if (settingsPages().contains(current) || current == Page::setup)
        return Pages::title(current);
    return QStringLiteral("Einstellungen");
}

QString serviceMenuItemTitle(Page page, int pendingUpdates)
{
    if (page == Page::engines && pendingUpdates >= 1)
        return QStringLiteral("Engines (%1 Updates)").arg(pendingUpdates);
    return Pages::title(page);
}

QString wizardItemTitle(int pendingUpdates)
{
    if (pendingUpdates < 1)
        return QStringLiteral("Einrichtungsassistent …");
    return QStringLiteral("Einrichtungsassistent … (%1 Updates)").arg(pendingUpdates);
}

QString setupMenuTitle(int pendingUpdates)
{
    if (pendingUpdates < 1)
        return QStringLiteral("Einrichtungsassistent …");
    // One update takes no plural "s"; every other count does.
    return QStringLiteral("Einrichtungsassistent … (%1 Update%2)")
        .arg(pendingUpdates)
        .arg(pendingUpdates == 1 ? QString() : QStringLiteral("s"));
}

int toolbarItemsShown(double available, double leading, const QList<double> &trailing, double overflowButton)
{
    double total = leading;
    for (double w : trailing)
        total += w;
    // When everything fits, no overflow button is needed and all trailing items show.
    if (total <= available)
        return int(trailing.size());
    // Otherwise the overflow button is reserved first and items are taken in order until one does
    // not fit. Example: 500 available, leading 100, items 150, 150, 150 and overflow 40: 140, 290,
    // 440, then 590 is too much, so 2 show.
    double used = leading + overflowButton;
    int shown = 0;
    for (double w : trailing) {
        if (used + w > available)
            break;
        used += w;
        ++shown;
    }
    return shown;
}

double clampProgress(double value)
{
    // Infinite or NaN progress counts as none.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

QString progressText(int open, double fraction)
{
    const QString models = open == 1 ? QStringLiteral("Lädt 1 Modell") : QStringLiteral("Lädt %1 Modelle").arg(open);
    // Truncated, so 0.999 shows 99 % rather than 100 %.
    const long long percent = static_cast<long long>(std::trunc(clampProgress(fraction) * 100));
    return models + QStringLiteral(" · %1 %").arg(percent);
}

QString progressHelp()
{
    return QStringLiteral("Die Einrichtung lädt im Hintergrund – Klick zeigt, was noch kommt.");
}

std::optional<Occasion> occasionFor(Page page)
{
    switch (page) {
    case Page::text: return Occasion::text;
    case Page::image: return Occasion::image;
    case Page::speech: return Occasion::speech;
    case Page::music: return Occasion::music;
    default: return std::nullopt;
    }
}

QString occasionLabel(Occasion occasion) { return Occasions::title(occasion); }

Banner bannerChoice(bool ready, bool hasPendingRow)
{
    // A loading row wins over readiness: the loading banner shows even when the occasion is ready.
    if (hasPendingRow)
        return Banner::loading;
    return ready ? Banner::none : Banner::missing;
}

QString missingBannerText(Occasion occasion)
{
    return QStringLiteral("Für „%1“ ist noch kein Modell eingerichtet.").arg(occasionLabel(occasion));
}

Page missingBannerTarget(bool engineRunsHere) { return engineRunsHere ? Page::roles : Page::engines; }

QString missingBannerLink(Page target)
{
    return target == Page::engines ? QStringLiteral("Engines …") : QStringLiteral("Anlässe …");
}

QString loadingBannerText(const QString &rowTitle, double progress, Occasion occasion)
{
    const long long percent = static_cast<long long>(std::trunc(clampProgress(progress) * 100));
    return QStringLiteral("„%1“ lädt noch (%2 %) – bis es da ist, geht „%3“ noch nicht.")
        .arg(rowTitle)
        .arg(percent)
        .arg(occasionLabel(occasion));
}

StartFace startDecision(const StartInputs &in)
{
    if (in.hasSavedRoles || in.onboardingDone) {
        // The setup page comes only while no runner started, the wizard was not left and no page
        // was picked meanwhile, and either no roles are saved or setup is needed.
        if (!in.runnerStarted && !in.wizardLeft && (!in.hasSavedRoles || in.needsSetup) && !in.pageChosenMeanwhile)
            return StartFace::setupPage;
        return StartFace::keep;
    }
    // Neither saved roles nor finished onboarding: the wizard opens.
    return StartFace::wizard;
}

// From a page that takes no orders, a new order goes to the image page.
Page newOrderTarget(Page current) { return Pages::isOrderPage(current) ? current : Page::image; }

std::optional<QUuid> orderSelection(const QList<QUuid> &ids, const std::optional<QUuid> &held)
{
    // The held selection stays while its id is still listed; otherwise the first id is selected,
    // or none for an empty list.
    if (held && ids.contains(*held))
        return held;
    if (ids.isEmpty())
        return std::nullopt;
    return ids.first();
}

QString ordersFolder(Page page)
{
    switch (page) {
    case Page::text: return DataFolder::root() + QStringLiteral("/Text");
    case Page::image: return Settings::imageFolder();
    case Page::speech: return Settings::audioFolder() + QStringLiteral("/Speech");
    case Page::music: return Settings::audioFolder() + QStringLiteral("/Music");
    // Pages without orders have no folder: an empty string.
    default: return {};
    }
}

std::optional<Job::Kind> jobKind(Page page)
{
    switch (page) {
    case Page::image: return Job::Kind::image;
    case Page::speech: return Job::Kind::speech;
    case Page::music: return Job::Kind::music;
    default: return std::nullopt;
    }
}

QRect windowPlace(const QRect &frame, const QRect &free)
{
    // Without a free area, the frame keeps its place and size.
    if (free.isEmpty())
        return frame;
    // The size is bounded first, so each clamp's upper bound never falls below its lower bound.
    // Example: free area at 0 and 1920 wide, frame at x 1800 and 400 wide: left becomes 1920 − 400
    // = 1520.
    QRect place(frame.topLeft(), frame.size().boundedTo(free.size()));
    place.moveLeft(std::clamp(place.left(), free.left(), free.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), free.top(), free.bottom() + 1 - place.height()));
    return place;
}

QRect placeOver(const QSize &frame, const QRect &owner, const QRect &free)
{
    // An invalid owner rectangle centres the window on the free area instead.
    const QRect over = owner.isValid() ? owner : free;
    QRect place(QPoint(), frame);
    place.moveCenter(over.center());
    return windowPlace(place, free);
}

} // namespace FrameRules
