/*
 * Hosts the ContentView as the central widget and sizes its minimum from the toolbar's height. It
 * builds the Datei, Ansicht, Einstellungen and Hilfe menus, keeping named actions in m_commands.
 * It opens where the user left it or centred on the screen. keepOnScreen runs queued after a show,
 * after a change of the frame margins or the screen; it lowers the content's minimum height on
 * short screens and moves or resizes the window by FrameRules::windowPlace. Each move or resize
 * restarts a single-shot timer that stores the place; hiding or quitting stores it at once. Menu
 * titles follow the window state and the engine updates through refreshTitles.
 */
#include "ui/app/MainWindow.h"

#include "ui/app/AboutDialog.h"
#include "ui/app/ContentView.h"
#include "ui/widgets/FrameRules.h"
#include "ui/app/MainToolbar.h"
#include "ui/app/MainView.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"
#include "core/setup/EngineUpdates.h"
#include "ui/setup/FactoryResetAlert.h"
#include "ui/setup/SettingsPanels.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>

MainWindow::MainWindow(const PagePieces &pieces, QWidget *parent)
    : QMainWindow(parent), m_control(pieces.control), m_updates(pieces.updates), m_endApplication(pieces.endApplication),
      m_workspace(pieces.workspace)
{
    // The delegate finds main windows by this identifier prefix.
    setObjectName(QStringLiteral("main"));
    m_content = new ContentView(pieces, this);
    // 980 × 600 of content below the toolbar and its line.
    const int toolbar = m_content->mainView()->toolbar()->height() + 1;
    m_content->setMinimumSize(minimumContentWidth, minimumContentHeight + toolbar);
    setCentralWidget(m_content);
    // Menus must exist before refreshTitles below, which dereferences m_setup and the named
    // commands.
    buildMenus();
    // Runs after setCentralWidget, so minimumSizeHint already includes the content's minimum.
    openWhereLeft();
    // Each move or resize restarts this timer, so only the last place is written,
    // placeWriteDelayMs after the window comes to rest.
    m_placeTimer = new QTimer(this);
    m_placeTimer->setSingleShot(true);
    m_placeTimer->setInterval(placeWriteDelayMs);
    connect(m_placeTimer, &QTimer::timeout, this, &MainWindow::rememberPlace);
    // A quit right after a move still keeps the place.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // Only a pending write is flushed; with the timer idle, the stored place is already
        // current.
        if (m_placeTimer->isActive())
            rememberPlace();
    });
    connect(&state(), &WindowState::pageChanged, this, &MainWindow::refreshWindowTitle);
    connect(&state(), &WindowState::pageChanged, this, &MainWindow::refreshTitles);
    connect(&state(), &WindowState::panelChanged, this, &MainWindow::refreshTitles);
    connect(m_content, &ContentView::onboardingChanged, this, &MainWindow::refreshWindowTitle);
    if (m_updates)
        connect(m_updates, &EngineUpdates::changed, this, &MainWindow::refreshTitles);
    refreshWindowTitle();
    refreshTitles();
}

void MainWindow::openWhereLeft()
{
    // Where the user left the window; it is kept within the screen once shown.
    if (const std::optional<QRect> place = WindowState::storedWindowPlace()) {
        // A stored size below the current minimum is raised to it; the stored top-left is used as
        // is.
        resize(place->size().expandedTo(minimumSizeHint()));
        move(place->topLeft());
        return;
    }
    // A new window opens at 1280 × 800 where the screen has room for it, so
    // the toolbar shows all its items; never below the window's minimum; in the
    // middle of the screen.
    QSize size(1280, 800);
    const QScreen *shown = screen();
    // Without a screen, free stays empty and the window is neither bounded nor moved.
    const QRect free = shown ? shown->availableGeometry() : QRect();
    if (shown)
        size = size.boundedTo(free.size());
    resize(size.expandedTo(minimumSizeHint()));
    if (shown)
        move(free.center() - QPoint(width() / 2, height() / 2));
}

void MainWindow::keepOnScreen()
{
    // Maximized, full-screen and minimized windows are placed by the system and left alone.
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QScreen *where = screen();
    if (!where)
        return;
    const QRect free = where->availableGeometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Remembered so that Move, Resize and Expose queue another fit only when the margins change.
    m_frameSeen = frame;
    // On a screen lower than the window's designed minimum (1024 × 700 with a
    // panel and a title bar) the content gives up height, so the whole window fits.
    const int toolbar = m_content->mainView()->toolbar()->height() + 1;
    // above is the window's height outside the content, such as the menu bar.
    const int above = height() - m_content->height();
    // room is the content height that fits the free area once frame and menu bar are taken off.
    const int room = free.height() - frame.top() - frame.bottom() - above;
    // The minimum never drops below smallestContentHeight and never rises above
    // minimumContentHeight, each with the toolbar added; a very short screen therefore gets the
    // floor.
    m_content->setMinimumHeight(std::clamp(room, smallestContentHeight + toolbar, minimumContentHeight + toolbar));
    // The window's own minimum follows its layout only once the layout runs again, from the
    // event loop; until then it would hold the window at its old height, taller than the free area.
    if (layout())
        layout()->activate();
    const QRect shown = frameGeometry();
    // windowPlace works on the frame rectangle, decorations included; an unchanged result ends
    // here.
    const QRect place = FrameRules::windowPlace(shown, free);
    if (place == shown)
        return;
    // resize takes the client size, so the frame margins come off the placed size; move positions
    // the frame's top-left.
    resize(place.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    move(place.topLeft());
}

void MainWindow::rememberPlace()
{
    // Stopping first lets the calls from Hide and quit cancel the pending write.
    m_placeTimer->stop();
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    // Frame top-left with client size matches how openWhereLeft reads the place back: move to the
    // corner, resize to the size.
    WindowState::storeWindowPlace(QRect(frameGeometry().topLeft(), size()));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window manager tells the frame's size by the time it shows the window.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->frameMargins() != m_frameSeen)
        QTimer::singleShot(0, this, &MainWindow::keepOnScreen);
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Fitted once shown, and again when the window manager's frame becomes
        // known or the window moves to another screen.
        QTimer::singleShot(0, this, &MainWindow::keepOnScreen);
        if (QWindow *handle = windowHandle()) {
            // UniqueConnection keeps repeated shows from connecting the screen change twice.
            connect(handle, &QWindow::screenChanged, this, &MainWindow::keepOnScreen, Qt::UniqueConnection);
            // The filter is removed before it is installed, so repeated shows leave one
            // registration on the handle.
            handle->removeEventFilter(this);
            handle->installEventFilter(this);
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (windowHandle() && windowHandle()->frameMargins() != m_frameSeen)
            QTimer::singleShot(0, this, &MainWindow::keepOnScreen);
        // Only a visible window restarts the write timer; the check on m_placeTimer covers events
        // that arrive before the constructor creates it.
        if (isVisible() && m_placeTimer)
            m_placeTimer->start();
        break;
    case QEvent::Hide:
        // Hiding stores a pending place at once instead of waiting for the timer.
        if (m_placeTimer && m_placeTimer->isActive())
            rememberPlace();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

// The window state belongs to the content view; every menu action reads it through here.
WindowState &MainWindow::state() const { return m_content->state(); }

QAction *MainWindow::addCommand(QMenu *menu, const QString &name, const QString &title, const QKeySequence &keys)
{
    QAction *action = menu->addAction(title);
    action->setObjectName(name);
    action->setShortcut(keys);
    // The window's menus answer their keys wherever the focus is inside it.
    action->setShortcutContext(Qt::WindowShortcut);
    // refreshTitles finds the actions again by these names.
    m_commands.insert(name, action);
    return action;
}

void MainWindow::buildMenus()
{
    // Linux keeps the application's own commands under "Datei" (ending with
    // "Beenden") and its About item under "Hilfe".
    QMenu *file = menuBar()->addMenu(QStringLiteral("Datei"));
    file->setObjectName(QStringLiteral("fileMenu"));
    m_newOrder = addCommand(file, QStringLiteral("newOrder"), QStringLiteral("Neuer Auftrag …"),
                            QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_newOrder, &QAction::triggered, this, &MainWindow::newOrder);
    file->addSeparator();
    m_setup = file->addAction(QStringLiteral("Einrichtungsassistent …"));
    connect(m_setup, &QAction::triggered, this, &MainWindow::setupRequested);
    file->addSeparator();
    // Backup, restore, factory reset and uninstall: the setup's views, shown over the window.
    const QList<std::pair<const char *, std::function<void(QWidget *)>>> items{
        {"Einstellungen sichern …", [](QWidget *window) { SettingsPanels::exportSettings(window); }},
        {"Einstellungen laden …",
         [control = m_control, end = m_endApplication](QWidget *window) { SettingsPanels::importSettings(control, window, end); }},
        {"Auf Werkseinstellungen zurücksetzen …",
         [control = m_control, end = m_endApplication](QWidget *window) { FactoryResetAlert::confirm(control, false, window, end); }},
        {"Tessro deinstallieren …",
         [control = m_control, end = m_endApplication](QWidget *window) { FactoryResetAlert::confirm(control, true, window, end); }}};
    for (const auto &[title, work] : items) {
        QAction *action = file->addAction(QString::fromUtf8(title));
        // Queued, so the work runs from the event loop after the menu's trigger has returned.
        connect(action, &QAction::triggered, this, [this, work] { work(this); }, Qt::QueuedConnection);
        m_maintenance.append(action);
    }
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("Beenden"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so quit runs after the triggered signal has returned.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    QMenu *view = menuBar()->addMenu(QStringLiteral("Ansicht"));
    view->setObjectName(QStringLiteral("viewMenu"));
    const QList<Page> orderPages{Page::text, Page::image, Page::speech, Page::music};
    // Ctrl+1 to Ctrl+4 open text, image, speech and music, in the list's order.
    for (qsizetype i = 0; i < orderPages.size(); ++i) {
        const Page page = orderPages[i];
        QAction *a = addCommand(view, QStringLiteral("page.") + Pages::rawValue(page), Pages::title(page),
                                QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        connect(a, &QAction::triggered, this, [this, page] { state().setPage(page); });
    }
    view->addSeparator();
    // The empty title is filled in by refreshTitles from the current panel.
    QAction *sidebar = addCommand(view, QStringLiteral("panel.sidebar"), QString(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(sidebar, &QAction::triggered, this, [this] { state().toggleSidePanel(); });
    // Ctrl+Alt with R, P and A switch the orders, API and monitor panels.
    const QList<std::pair<SidePanel, Qt::Key>> panels{
        {SidePanel::orders, Qt::Key_R}, {SidePanel::api, Qt::Key_P}, {SidePanel::monitor, Qt::Key_A}};
    for (const auto &[panel, key] : panels) {
        QAction *a = addCommand(view, QStringLiteral("panel.") + SidePanels::rawValue(panel), QString(),
                                QKeySequence(Qt::CTRL | Qt::ALT | key));
        connect(a, &QAction::triggered, this, [this, panel] {
            // panelCommand decides the next panel from the current one and the one asked for.
            state().setPanel(FrameRules::panelCommand(state().panel(), panel));
        });
    }
    view->addSeparator();
    QAction *service = addCommand(view, QStringLiteral("page.service"), QStringLiteral("Dienst (Port, Adressen)"),
                                  QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    connect(service, &QAction::triggered, this, [this] { state().setPage(Page::service); });
    // The whole page of the load, beside the panel that shows it in brief.
    QAction *monitor = addCommand(view, QStringLiteral("page.monitor"), Pages::title(Page::monitor),
                                  QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_U));
    connect(monitor, &QAction::triggered, this, [this] { state().setPage(Page::monitor); });
    // Titles are recomputed each time the menu opens, as well as on state changes.
    connect(view, &QMenu::aboutToShow, this, &MainWindow::refreshTitles);

    QMenu *settings = menuBar()->addMenu(QStringLiteral("Einstellungen"));
    settings->setObjectName(QStringLiteral("settingsMenu"));
    const QList<Page> &pages = FrameRules::settingsPages();
    // Ctrl+Alt with a digit per settings page; the view menu's Ctrl+Alt keys use letters, so the
    // two sets do not overlap.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const Page page = pages[i];
        QAction *a = addCommand(settings, QStringLiteral("settings.") + Pages::rawValue(page), Pages::title(page),
                                QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key(Qt::Key_1 + i)));
        connect(a, &QAction::triggered, this, [this, page] { state().setPage(page); });
    }
    settings->addSeparator();
    QAction *wizard = settings->addAction(QStringLiteral("Einrichtungsassistent …"));
    wizard->setObjectName(QStringLiteral("settings.setup"));
    // Added without addCommand, so it has no shortcut, but it is registered under its name all the
    // same.
    m_commands.insert(wizard->objectName(), wizard);
    connect(wizard, &QAction::triggered, this, [this] { state().setPage(Page::setup); });

    QMenu *help = menuBar()->addMenu(QStringLiteral("Hilfe"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction *about = help->addAction(QStringLiteral("Über Tessro"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { AboutDialog::open(this); }, Qt::QueuedConnection);
}

void MainWindow::refreshTitles()
{
    const WindowState &s = state();
    // Every name looked up here is registered in buildMenus, which runs before the first refresh.
    m_commands.value(QStringLiteral("panel.sidebar"))->setText(FrameRules::sidebarMenuTitle(s.panel(), s.ordersAvailable()));
    for (SidePanel panel : {SidePanel::orders, SidePanel::api, SidePanel::monitor})
        m_commands.value(QStringLiteral("panel.") + SidePanels::rawValue(panel))
            ->setText(FrameRules::panelMenuTitle(panel, s.panel()));
    // Without engine updates, the title is built for zero pending updates.
    m_setup->setText(FrameRules::setupMenuTitle(m_updates ? m_updates->pendingCount() : 0));
}

void MainWindow::refreshWindowTitle()
{
    // During onboarding the window shows the application's name; otherwise it shows the current
    // page's title.
    setWindowTitle(m_content->isOnboarding() ? QStringLiteral("Tessro") : Pages::title(state().page()));
}

void MainWindow::newOrder()
{
    // The window is brought forward first, so the new order opens where the user sees it.
    show();
    raise();
    activateWindow();
    // The target page follows from the current page, and the workspace then composes on that page.
    const Page target = FrameRules::newOrderTarget(state().page());
    state().setPage(target);
    m_workspace->compose(target);
}
