#include "ui/app/TessroApp.h"

#include "core/monitor/SystemMonitor.h"
#include "ui/app/ContentView.h"
#include "ui/pages/monitor/MonitorPage.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Without a display the application still runs, on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessro"));
    QApplication::setApplicationVersion(QStringLiteral(TESSRO_VERSION));
    // Closing the last window never quits: the application lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The store starts the HTTP server on `server.port`.
    TessroApp tessro;
    tessro.setWindowBuilder([](MainWindow *window, TessroApp *app) {
        window->content()->setPageWidget(Page::monitor, new MonitorPage(&SystemMonitor::shared(), app->store()));
    });
    tessro.launch();
    return app.exec();
}
