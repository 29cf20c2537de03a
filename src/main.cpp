#include "core/platform/DataFolder.h"
#include "ui/app/EventLoopChoice.h"
#include "ui/app/AppDelegate.h"
#include "ui/app/TessroApp.h"
#include "ui/app/UiScript.h"
#include "ui/widgets/BrandColors.h"
#include "ui/widgets/ButtonGaps.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPalette>
#include <QTimer>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // Without a display the application still runs, on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher where nothing needs glib's (the HTTP server
    // runs on the main loop); decided before the application object exists.
    EventLoopChoice::apply();
    // What Tessro keeps and writes is the user's alone, from the first file on.
    DataFolder::makePrivate();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessro"));
    QApplication::setApplicationVersion(QStringLiteral(TESSRO_VERSION));
    // Symbols beside button texts keep their gap; menu arrows keep clear of texts.
    QApplication::setStyle(new ButtonGaps(QApplication::style()->name()));
    // Links are drawn in the brand blue on every page, not the platform's own blue.
    QPalette palette = QApplication::palette();
    for (QPalette::ColorRole role : {QPalette::Link, QPalette::LinkVisited})
        palette.setColor(role, BrandColors::brand(palette));
    QApplication::setPalette(palette);
    // Closing the last window never quits: the application lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own dialogs speak German.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    // The whole application, assembled in one place; its core starts the HTTP server on `server.port`.
    TessroApp tessro;
    tessro.launch();
    // Tests drive the window through TESSRO_UI_SCRIPT.
    QTimer::singleShot(0, &app, [&tessro] {
        UiScript::runFromEnvironment([&tessro]() -> QSystemTrayIcon * { return tessro.delegate()->statusItem(); });
    });
    return app.exec();
}
