#pragma once

#include "ui/widgets/Page.h"
#include "ui/widgets/SidePanel.h"
#include "core/config/Occasion.h"
#include "core/monitor/SystemMonitor.h"
#include "core/service/Job.h"
#include "core/service/ServiceHost.h"

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

struct LogEntry;

// The main window's rules as plain functions: column layout, side-panel
// toggles, the texts of toolbar and menus, the loading banner's choice and the
// start-up decision. The widgets only draw what these answer.
namespace FrameRules {

// ---- Columns ----
constexpr double minOrdersWidth = 180;
constexpr double maxOrdersWidth = 420;
constexpr double handleWidth = 6;

struct ColumnLayout {
    bool ordersShown = false;  // order pages only
    double orders = 0;         // width of the orders column (also computed where it is not shown)
    SidePanel right = SidePanel::none;
    double side = 0;           // width of the right panel; 0 without one
};
// The right column's panel: `none` for `orders` and `none`.
SidePanel visiblePanel(SidePanel panel);
ColumnLayout columnLayout(double available, Page page, SidePanel panel, double ordersWidth);
// A drag's width: start + translation, clamped to 180 … 420.
double dragWidth(double start, double translation);

// ---- Side panel ----
// Shown unless `none`, or `orders` on a page without orders.
bool isPanelShown(SidePanel panel, bool ordersAvailable);
// Hides a shown panel (remembering it) or brings back the last one.
void toggleSidePanel(SidePanel &panel, SidePanel &lastPanel, bool ordersAvailable);
// What a panel change records as the last panel: the old one when the panel closes.
std::optional<SidePanel> rememberPanel(SidePanel oldPanel, SidePanel newPanel);
QList<SidePanel> panelSwitchItems(bool ordersAvailable);
std::optional<SidePanel> panelSwitchSelection(SidePanel panel, bool ordersAvailable);
// A click on a segment: closes the panel when it is the open one, else opens it.
SidePanel panelSwitchSelect(SidePanel current, SidePanel clicked);
// The panel commands of the View menu (⌥⌘R, ⌥⌘P, ⌥⌘L): same rule as a segment click.
SidePanel panelCommand(SidePanel current, SidePanel item);

QString sidebarToggleHelp(bool shown);
// The View menu's sidebar item reads what choosing it does.
QString sidebarMenuTitle(SidePanel panel, bool ordersAvailable);
QString panelMenuTitle(SidePanel item, SidePanel panel);

// ---- Gauge ----
// What the toolbar's load gauge shows of the system monitor, taken at one moment.
struct GaugeReadings {
    double gpu = 0;               // now, percent
    bool gpuAvailable = true;     // false where the graphics load cannot be read
    double recentGPUAverage = 0;  // mean over the last minute
    double memoryPercent = 0;
    SystemMonitor::Level memoryLevel = SystemMonitor::Level::ok;
};
GaugeReadings gaugeReadings(const SystemMonitor &monitor);
// The level of the memory the gauge's text names; the processor and the heat,
// which it does not name, have their own colours on the load page and panel.
SystemMonitor::Level gaugeLevel(const GaugeReadings &readings);
// Halves away from zero; none for a value that is not finite.
std::optional<long long> roundedPercent(double value);
std::optional<long long> truncatedPercent(double value);
QString gaugeText(const GaugeReadings &readings);
QString gaugeHelp(const GaugeReadings &readings);

// ---- API badge ----
int openRequestCount(const QList<LogEntry> &log);
// Empty when nothing is under way.
QString apiBadgeText(int count);
QString apiHelp();
QString parameterHelp();

// ---- Service status ----
QString serviceStatusText(const ServiceHost::ServerState &state);
QString serviceStatusHelp(const ServiceHost::ServerState &state);

// ---- Settings menu ----
const QList<Page> &settingsPages();
QString serviceMenuLabel(Page current);
QString serviceMenuItemTitle(Page page, int pendingUpdates);
// The settings menu's wizard item: "Einrichtungsassistent … (n Updates)".
QString wizardItemTitle(int pendingUpdates);
// The application menu's setup item: "Update" for one, "Updates" otherwise.
QString setupMenuTitle(int pendingUpdates);

// ---- Window place ----
// Where a window whose frame is `frame` (its outer rectangle, title bar
// included) stands on a screen whose free area (without panels and docks) is
// `free`: shrunk to the free area where it is larger, then moved in where it
// runs past an edge; a frame that lies within stays as it is.
QRect windowPlace(const QRect &frame, const QRect &free);
// Where a new window with a frame of `frame` size opens over its owner's
// frame `owner`: centred on it, then brought within the free area as above
// (a window larger than the screen's free area is shrunk to it).
QRect placeOver(const QSize &frame, const QRect &owner, const QRect &free);

// ---- Toolbar overflow ----
// How many of the toolbar's trailing items (widths in toolbar order, each with
// its spacing; 0 for an absent item) stand in a toolbar of `available` width
// after the leading group: all of them when they fit, else as many from the
// start as fit beside the overflow button. The others go into its menu, so the
// trailing end overflows first.
int toolbarItemsShown(double available, double leading, const QList<double> &trailing, double overflowButton);

// ---- Setup progress ----
// 0 … 1; a value that is not finite counts as 0.
double clampProgress(double value);
QString progressText(int open, double fraction);
QString progressHelp();

// ---- Readiness and banner ----
std::optional<Occasion> occasionFor(Page page);
QString occasionLabel(Occasion occasion);
enum class Banner { none, missing, loading };
Banner bannerChoice(bool ready, bool hasPendingRow);
QString missingBannerText(Occasion occasion);
// Where the missing banner leads: the Engines page when the occasion's engine
// cannot run on this system (an engine is what is missing), else the occasions
// page (a model is); never back into the wizard. Its link's text.
Page missingBannerTarget(bool engineRunsHere);
QString missingBannerLink(Page target);
QString loadingBannerText(const QString &rowTitle, double progress, Occasion occasion);

// ---- Start-up ----
enum class StartFace { keep, setupPage, wizard };
struct StartInputs {
    bool hasSavedRoles = false;
    bool onboardingDone = false;
    bool runnerStarted = false;
    bool needsSetup = false;
    bool pageChosenMeanwhile = false;  // the user picked a page while the check ran
    bool wizardLeft = false;  // the first-run wizard just closed: the page it left stays
};
StartFace startDecision(const StartInputs &inputs);

// ---- New order ----
// The page "Neuer Auftrag …" composes on: the current page when it has orders, else image.
Page newOrderTarget(Page current);

// ---- Order side list ----
// The shown order: the held id when the list has it, else the first (newest); none for an empty list.
std::optional<QUuid> orderSelection(const QList<QUuid> &ids, const std::optional<QUuid> &held);
// The folder of a page's orders; empty for pages without orders.
QString ordersFolder(Page page);
std::optional<Job::Kind> jobKind(Page page);

} // namespace FrameRules
