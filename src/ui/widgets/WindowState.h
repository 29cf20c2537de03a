#pragma once

#include "ui/widgets/Page.h"
#include "ui/widgets/SidePanel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <optional>

class QTimer;

// The main window's state: the page ("ui.page"), the side panel ("ui.panel"),
// the last shown panel ("ui.panel.last") and the orders column's width
// ("ui.orders.width"). Menus, toolbar and columns change only this object; it
// writes every change to the user defaults at once (the width during a drag at
// most every 250 ms and at the drag's end) and records the last panel whenever
// the panel is closed.
class WindowState : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultOrdersWidth = 250;
    static constexpr int widthWriteIntervalMs = 250;

    explicit WindowState(QObject *parent = nullptr);

    // Stored values, read with their defaults (unknown or wrong-typed values read as the default).
    static Page storedPage();
    static SidePanel storedPanel();
    static SidePanel storedLastPanel();
    static double storedOrdersWidth();
    // Where the user left the main window ("ui.window"): the frame's top-left
    // corner and the size inside the frame. None when nothing usable is stored.
    static std::optional<QRect> storedWindowPlace();
    static void storeWindowPlace(const QRect &place);

    Page page() const { return m_page; }
    SidePanel panel() const { return m_panel; }
    SidePanel lastPanel() const { return m_lastPanel; }
    double ordersWidth() const { return m_ordersWidth; }
    bool ordersAvailable() const { return Pages::isOrderPage(m_page); }

    void setPage(Page page);
    // Changes the panel; closing it (to `none`) records the old one as last panel.
    void setPanel(SidePanel panel);
    void setLastPanel(SidePanel panel);
    // A width during a drag: shown at once, written at most every 250 ms.
    void setOrdersWidthLive(double width);
    // The drag's end, or any other change: written now.
    void setOrdersWidth(double width);
    // The sidebar command: hides a shown panel, brings back the last one.
    void toggleSidePanel();
    // Reads the four values from the user defaults again.
    void reload();

    // How often the width was written (tests count the writes of a drag).
    int widthWrites() const { return m_widthWrites; }

signals:
    void pageChanged(Page page);
    void panelChanged(SidePanel panel);
    void lastPanelChanged(SidePanel panel);
    void ordersWidthChanged(double width);

private:
    void writeWidth();

    Page m_page = Page::image;
    SidePanel m_panel = SidePanel::orders;
    SidePanel m_lastPanel = SidePanel::monitor;
    double m_ordersWidth = defaultOrdersWidth;
    QTimer *m_widthTimer = nullptr;
    QElapsedTimer m_lastWidthWrite;
    int m_widthWrites = 0;
};
