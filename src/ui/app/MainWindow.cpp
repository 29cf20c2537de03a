#include "ui/app/MainWindow.h"

#include "ui/app/ContentView.h"

#include <QCoreApplication>
#include <QMenuBar>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    // The delegate finds main windows by this identifier prefix.
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tessro"));
    m_content = new ContentView(this);
    m_content->setMinimumSize(minimumContentWidth, minimumContentHeight);
    setCentralWidget(m_content);
    buildMenus();
}

void MainWindow::buildMenus()
{
    QMenu *app = menuBar()->addMenu(QStringLiteral("Tessro"));
    app->setObjectName(QStringLiteral("appMenu"));

    m_setup = app->addAction(QStringLiteral("Einrichtungsassistent …"));
    connect(m_setup, &QAction::triggered, this, &MainWindow::setupRequested);
    app->addSeparator();

    // Backup, restore, factory reset and uninstall arrive with the maintenance
    // subsystem; until then their items are shown but cannot be chosen.
    for (const char *title : {"Einstellungen sichern …", "Einstellungen laden …",
                              "Auf Werkseinstellungen zurücksetzen …", "Tessro deinstallieren …"}) {
        QAction *action = app->addAction(QString::fromUtf8(title));
        action->setEnabled(false);
        m_maintenance.append(action);
    }
    app->addSeparator();
    QAction *quit = app->addAction(QStringLiteral("Tessro beenden"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
