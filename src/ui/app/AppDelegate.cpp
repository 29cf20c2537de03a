#include "ui/app/AppDelegate.h"

#include "core/setup/FactoryReset.h"

#include "core/app/AppCore.h"
#include "core/app/EngineWorkers.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/Autostart.h"
#include "core/service/JobActions.h"
#include "core/service/RequestLog.h"
#include "ui/app/MenuBarLabel.h"

#include <QApplication>
#include <QMenu>

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {}

AppDelegate::~AppDelegate() { delete m_trayMenu; }

void AppDelegate::finishLaunching()
{
    setupStatusItem();

    // Bring the stored engine list up to date with what is installed; write it only when it changed.
    if (const EngineControl *control = m_core ? m_core->engineControl() : nullptr) {
        const QList<Engine> engines = Settings::engines();
        const QList<Engine> reconciled = control->reconcileEngines(engines, {});
        if (reconciled != engines)
            Settings::saveEngines(reconciled);
    }

    // Not awaited: the remote services answer while the application runs.
    [[maybe_unused]] auto task = EngineControl::prepareAtLaunch();
}

void AppDelegate::setupStatusItem()
{
    delete m_statusItem;
    delete m_label;
    m_label = new MenuBarLabel(store(), this);
    auto *item = new QSystemTrayIcon(m_label->icon(), this);
    connect(m_label, &MenuBarLabel::changed, item, [this, item] { item->setIcon(m_label->icon()); });
    item->setToolTip(QStringLiteral("Tessro – Klick öffnet das Fenster, Rechtsklick das Menü"));
    // The tray shows the context menu on right click; its items are rebuilt
    // each time it opens so that titles and check marks are current.
    if (!m_trayMenu) {
        m_trayMenu = new QMenu;
        connect(m_trayMenu, &QMenu::aboutToShow, this, &AppDelegate::refreshStatusMenu);
        refreshStatusMenu();
    }
    item->setContextMenu(m_trayMenu);
    connect(item, &QSystemTrayIcon::activated, this, &AppDelegate::handleStatusItemClick);
    // Shown also while no tray is there yet (a login start before the panel is
    // up): the icon then appears as soon as a tray becomes available.
    item->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qInfo("No system tray available yet: the status item appears when one comes up");
    m_statusItem = item;
}

void AppDelegate::refreshStatusMenu()
{
    // Rebuild in place: the tray keeps a pointer to this menu.
    m_trayMenu->clear();
    QMenu *fresh = statusMenu();
    for (QAction *action : fresh->actions()) {
        action->setParent(m_trayMenu);
        m_trayMenu->addAction(action);
    }
    delete fresh;
}

QString AppDelegate::quitTitle(int openJobCount)
{
    if (openJobCount >= 1)
        return QStringLiteral("Beenden (%1 offene Aufträge verwerfen)").arg(openJobCount);
    return QStringLiteral("Tessro beenden");
}

QMenu *AppDelegate::statusMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("statusMenu"));

    QAction *open = menu->addAction(QStringLiteral("Tessro öffnen"));
    connect(open, &QAction::triggered, this, &AppDelegate::windowWanted);
    menu->addSeparator();

    QAction *login = menu->addAction(QStringLiteral("Beim Anmelden starten"));
    login->setCheckable(true);
    login->setChecked(Autostart::isEnabled());
    connect(login, &QAction::triggered, this, &AppDelegate::flipLoginItem);

    QAction *atLaunch = menu->addAction(QStringLiteral("Fenster beim Start"));
    atLaunch->setCheckable(true);
    atLaunch->setChecked(Settings::openWindowAtLaunch());
    connect(atLaunch, &QAction::triggered, this, &AppDelegate::flipWindowAtLaunch);
    menu->addSeparator();

    const JobActions *jobs = store();
    QAction *quit = menu->addAction(quitTitle(jobs ? jobs->openJobCount() : 0));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence::Quit);
    // Queued: the menu closes before the application starts to quit.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return menu;
}

void AppDelegate::handleStatusItemClick(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu (right click) is shown by the tray itself.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        emit windowWanted();
}

void AppDelegate::flipWindowAtLaunch()
{
    // A missing key (or one of another type) counts as on, so the first flip turns it off.
    Settings::setOpenWindowAtLaunch(!Settings::openWindowAtLaunch());
}

void AppDelegate::flipLoginItem()
{
    QString error;
    const bool ok = Autostart::isEnabled()
        ? Autostart::disable(&error)
        : Autostart::enable(QCoreApplication::applicationFilePath(), &error);
    if (!ok)
        reportError(QStringLiteral("Login-Eintrag fehlgeschlagen: ") + error);
}

void AppDelegate::reportError(const QString &message)
{
    if (JobActions *jobs = store())
        jobs->setErrorMessage(message);
    emit errorRaised(message);
}

void AppDelegate::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;

    // A factory reset under way skips the log: its file is about to go.
    if (RequestLog *log = m_core ? m_core->requestLog() : nullptr; log && !FactoryReset::inProgress()) {
        log->saveLog(true);
        log->waitForLogWrites();
    }
    if (m_core)
        m_core->stopEnginesNow();
    else
        EngineWorkers::stopAllNow(nullptr);
}

void AppDelegate::setCore(AppCore *core) { m_core = core; }

JobActions *AppDelegate::store() const { return m_core ? m_core->store() : nullptr; }
