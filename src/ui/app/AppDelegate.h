#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class AppCore;
class JobActions;
class MenuBarLabel;
class QMenu;

// What the desktop lifecycle does not do by itself: the launch work, the status
// item in the system tray (left click opens the main window, right click shows
// the menu), the login item, the window-at-launch choice and the quit work that
// writes the request log and stops every engine process in a fixed order.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch work: status item, engine list, start-up task.
    void finishLaunching();
    void setupStatusItem();
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    MenuBarLabel *menuBarLabel() const { return m_label; }

    // A new status menu, built from the current state (the caller owns it).
    QMenu *statusMenu(QWidget *parent = nullptr);
    // The quit item's title for this many open orders.
    static QString quitTitle(int openJobCount);

    // A left click (or double click) asks for the main window (windowWanted).
    void handleStatusItemClick(QSystemTrayIcon::ActivationReason reason);

    void flipWindowAtLaunch();
    void flipLoginItem();

    // The core whose store the status item and the menu read, whose request
    // log and engine programs the quit work writes and stops.
    void setCore(AppCore *core);

    // The quit work; runs once, synchronously, on the main thread: the request
    // log is written, then the core stops the audio service, the FLUX program,
    // the ACE-Step server and the built-in text engine, in this order, each with
    // its leftovers (whatever state the workers are in; without a core only the
    // leftovers of ours are ended).
    void shutDown();

signals:
    // A message for the user (also put into the store's errorMessage).
    void errorRaised(const QString &message);
    // The person asked for the main window through the tray; the
    // application shows it, making it when needed.
    void windowWanted();

private:
    JobActions *store() const;
    void reportError(const QString &message);
    void refreshStatusMenu();

    QPointer<AppCore> m_core;
    QPointer<QSystemTrayIcon> m_statusItem;
    MenuBarLabel *m_label = nullptr;  // a child of the delegate
    QMenu *m_trayMenu = nullptr;
    bool m_shutDown = false;
};
