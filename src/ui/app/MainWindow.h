#pragma once

#include "ui/app/PagePieces.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/SidePanel.h"

#include <QHash>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>

class ContentView;
class EngineUpdates;
class JobStore;
class QAction;
class QTimer;
class ServiceHost;
class WindowState;
class Workspace;

// The one main window ("main"): the content at least 980 × 600 below the
// toolbar (less height on a screen that has no room for it, down to 1024 × 700),
// opened where the user left it and kept within the screen's free area, titled after its page ("Tessro" while the first-run wizard shows),
// and the menus "Tessro", "Datei", "Ansicht" and "Einstellungen". Every menu
// command changes only the window state. Closing it only hides it. Its pages
// work with the pieces the core made, its toolbar shows the host's state; any may be null.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 980;
    static constexpr int minimumContentHeight = 600;
    // The least content height below the toolbar on a low screen.
    static constexpr int smallestContentHeight = 480;
    // A move or resize is written this long after it stopped.
    static constexpr int placeWriteDelayMs = 250;

    explicit MainWindow(const PagePieces &pieces, QWidget *parent = nullptr);

    ContentView *content() const { return m_content; }
    WindowState &state() const;

    // The application menu's items, in menu order (the setup item first).
    QAction *setupAction() const { return m_setup; }
    QList<QAction *> maintenanceActions() const { return m_maintenance; }
    // The View menu's page and panel items and the settings menu's items, by name
    // ("page.text", "panel.sidebar", "panel.orders", "settings.engines", ...).
    QAction *command(const QString &name) const { return m_commands.value(name); }

signals:
    // The setup item: show the setup page and bring the window up.
    void setupRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    // The place the window opens at: where it was left, else 1280 × 800 in the screen's middle.
    void openWhereLeft();
    // Shrinks and moves the window, frame included, into its screen's free area.
    void keepOnScreen();
    // Writes the frame's place and the inside size to the window state.
    void rememberPlace();
    void refreshTitles();
    void refreshWindowTitle();
    void newOrder();
    QAction *addCommand(QMenu *menu, const QString &name, const QString &title, const QKeySequence &keys);

    ContentView *m_content = nullptr;
    QAction *m_setup = nullptr;
    QAction *m_newOrder = nullptr;
    QList<QAction *> m_maintenance;
    QHash<QString, QAction *> m_commands;
    QTimer *m_placeTimer = nullptr;
    QMargins m_frameSeen;  // the frame the window was last fitted with
    EngineControl *m_control;  // for the maintenance items
    QPointer<EngineUpdates> m_updates;  // the setup item's count of updates
    std::function<void()> m_endApplication;  // for the maintenance items
    Workspace *m_workspace;  // a new order's form
};
