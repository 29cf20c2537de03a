#include "TessroApp.h"

#include "AppDelegate.h"
#include "ContentView.h"
#include "MainWindow.h"
#include "QuitSignals.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QSystemTrayIcon>

TessroApp::TessroApp(QObject *parent) : QObject(parent)
{
    m_delegate = new AppDelegate(this);
    m_signals = new QuitSignals(this);
    connect(m_signals, &QuitSignals::quitRequested, qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::shutDown);
    connect(m_delegate, &AppDelegate::errorRaised, this, &TessroApp::showError);
    AppDelegate::setRememberedOpenWindow([this] { openMainWindow(); });
}

TessroApp::~TessroApp()
{
    AppDelegate::setRememberedOpenWindow({});
    delete m_mainWindow;
}

bool TessroApp::openWindowAtLaunch()
{
    return UserDefaults::boolValue(QStringLiteral("ui.openWindowAtLaunch")).value_or(true);
}

void TessroApp::launch()
{
    // Without a system tray there is no other way to reach the window, so it opens anyway.
    if (openWindowAtLaunch() || !QSystemTrayIcon::isSystemTrayAvailable())
        openMainWindow();
    m_delegate->finishLaunching();
}

void TessroApp::openMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = new MainWindow;
        connect(m_mainWindow, &MainWindow::setupRequested, this, [this] {
            m_mainWindow->content()->setPage(Page::setup);
            AppDelegate::openMainWindow([this] { openMainWindow(); });
        });
    } else {
        m_mainWindow->content()->followStoredPage();
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void TessroApp::showError(const QString &message)
{
    openMainWindow();
    m_mainWindow->content()->showError(message);
}
