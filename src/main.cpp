#include "ui/app/TessroApp.h"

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
    tessro.launch();
    return app.exec();
}
