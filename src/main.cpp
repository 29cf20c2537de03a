#include "ui/app/FrameHooks.h"
#include "ui/app/TessroApp.h"
#include "ui/widgets/VelmMarks.h"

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

    // The frame's marks and pages come from the layers above it.
    FrameHooks::shared().brandFactory = [] { return new VelmWordmark(16); };

    // The store starts the HTTP server on `server.port`.
    TessroApp tessro;
    tessro.launch();
    return app.exec();
}
