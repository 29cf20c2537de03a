#pragma once

#include <QPointer>
#include <QWidget>

class JobStore;
class QMenu;
class SegmentBar;
class SidebarToggle;
class TextButton;
class TitleBarBrand;
class WindowState;

// The main window's toolbar: brand and occasion tabs on the left; setup
// progress, service status, settings menu, panel switch (with the load gauge
// and the API count) and sidebar toggle on the right. It keeps no state: every
// control reads and changes the window state, and redraws when the store, the
// setup runner, the engine updates or the load readings change.
class MainToolbar : public QWidget {
    Q_OBJECT
public:
    explicit MainToolbar(WindowState &state, QWidget *parent = nullptr);

    SegmentBar *occasionTabs() const { return m_tabs; }
    TextButton *setupProgress() const { return m_progress; }
    TextButton *serviceStatus() const { return m_status; }
    TextButton *serviceMenuButton() const { return m_menuButton; }
    QMenu *serviceMenu() const { return m_menu; }
    SegmentBar *panelSwitch() const { return m_panels; }
    SidebarToggle *sidebarToggle() const { return m_toggle; }

    // Recomputes every control from the current state.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshTabs();
    void refreshProgress();
    void refreshStatus();
    void refreshMenu();
    void refreshPanels();
    void followStore();

    WindowState &m_state;
    QPointer<JobStore> m_store;
    TitleBarBrand *m_brand = nullptr;
    SegmentBar *m_tabs = nullptr;
    TextButton *m_progress = nullptr;
    TextButton *m_status = nullptr;
    TextButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    SegmentBar *m_panels = nullptr;
    SidebarToggle *m_toggle = nullptr;
};
