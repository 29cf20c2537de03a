#pragma once

#include "ui/app/Page.h"

#include <QMainWindow>

class ContentView;
class QAction;

// The one main window ("main"): the content frame at least 980 × 600 and the
// application menu. Closing it only hides it, so it can be shown again.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 980;
    static constexpr int minimumContentHeight = 600;

    explicit MainWindow(QWidget *parent = nullptr);

    ContentView *content() const { return m_content; }

    // The application menu's items, in menu order (the setup item first).
    QAction *setupAction() const { return m_setup; }
    QList<QAction *> maintenanceActions() const { return m_maintenance; }

signals:
    // The setup item: show the setup page and bring the window up.
    void setupRequested();

private:
    void buildMenus();

    ContentView *m_content = nullptr;
    QAction *m_setup = nullptr;
    QList<QAction *> m_maintenance;
};
