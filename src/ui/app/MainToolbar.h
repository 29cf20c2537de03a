#pragma once

#include "ui/app/PagePieces.h"
#include "ui/widgets/FrameRules.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class EngineUpdates;
class RequestLog;
class ServiceHost;
class QMenu;
class SegmentBar;
class SetupRunner;
class SidebarToggle;
class SystemMonitor;
class TextButton;
class TitleBarBrand;
class WindowState;

// The main window's toolbar: brand and occasion tabs on the left; setup
// progress, service status, settings menu, panel switch (with the load gauge
// and the API count) and sidebar toggle on the right. It keeps no state: every
// control reads and changes the window state, and redraws when the request
// log, the service host, the setup runner, the engine updates or the load
// readings change. Trailing items
// that do not fit move, from the trailing end, into the menu of an overflow
// button at the right edge, so the toolbar never raises the window's minimum.
class MainToolbar : public QWidget {
    Q_OBJECT
public:
    // The API badge counts the log's open requests, the status reads the host,
    // the gauge the load readings, the progress the setup runner, the menu the
    // engine updates, the tabs and buttons the window state; any of the other
    // pieces may be null.
    explicit MainToolbar(const WindowPieces &pieces, QWidget *parent = nullptr);

    SegmentBar *occasionTabs() const { return m_tabs; }
    TextButton *setupProgress() const { return m_progress; }
    TextButton *serviceStatus() const { return m_status; }
    TextButton *serviceMenuButton() const { return m_menuButton; }
    QMenu *serviceMenu() const { return m_menu; }
    SegmentBar *panelSwitch() const { return m_panels; }
    SidebarToggle *sidebarToggle() const { return m_toggle; }
    // The overflow button ("»") and its menu, rebuilt each time it opens.
    TextButton *overflowButton() const { return m_overflow; }
    QMenu *overflowMenu() const { return m_overflowMenu; }
    // How many of the four trailing items (progress, status, settings menu,
    // panel switch with the sidebar toggle) stand in the toolbar now.
    int trailingItemsShown() const { return m_shown; }

    // Recomputes every control from the current state.
    void refresh();

    // Where the load gauge reads from: the handed system monitor, or fixed
    // readings put in place (a test's; null: the monitor again).
    using Readings = std::function<FrameRules::GaugeReadings()>;
    void setReadings(Readings readings);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Readings m_readings;
    void refreshTabs();
    void refreshProgress();
    void refreshStatus();
    void refreshMenu();
    void refreshPanels();
    void placeItems();
    void fillOverflowMenu();

    WindowState &m_state;
    QPointer<RequestLog> m_log;
    QPointer<ServiceHost> m_host;
    QPointer<SystemMonitor> m_monitor;
    QPointer<SetupRunner> m_runner;
    QPointer<EngineUpdates> m_updates;
    TitleBarBrand *m_brand = nullptr;
    SegmentBar *m_tabs = nullptr;
    TextButton *m_progress = nullptr;
    TextButton *m_status = nullptr;
    TextButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    SegmentBar *m_panels = nullptr;
    SidebarToggle *m_toggle = nullptr;
    QWidget *m_leading = nullptr;     // brand, divider, occasion tabs
    QWidget *m_panelGroup = nullptr;  // panel switch and sidebar toggle
    TextButton *m_overflow = nullptr;
    QMenu *m_overflowMenu = nullptr;
    bool m_hasProgress = false;
    int m_shown = 4;
};
