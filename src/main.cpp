#include "core/platform/DataFolder.h"
#include "core/platform/InstanceListener.h"
#include "core/platform/InstanceLock.h"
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

#include <csignal>

namespace {
void ignoreBrokenPipe(int) {}
} // namespace

int main(int argc, char *argv[])
{
    // A pipe whose reader went (the output a relaunched Tessro inherits, an
    // engine's input) fails the write instead of ending Tessro, from the
    // first line on (Qt ignores the signal only once its first socket is
    // made, and then for the programs Tessro starts too). A handler, not
    // SIG_IGN: a handler goes back to the default at exec, so the programs
    // Tessro starts keep their own.
    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = ignoreBrokenPipe;
    ::sigemptyset(&brokenPipe.sa_mask);
    ::sigaction(SIGPIPE, &brokenPipe, nullptr);
    // Without a display the application still runs, on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // One Tessro per data folder. A launch while another runs over the same
    // folder has that one show its window and ends here, before anything is
    // written. Never deleted: the kernel lets go of the lock once this process
    // has ended, after the last write of any of its threads. The launcher's
    // token for bringing a window to the front goes along: Wayland's, else
    // the X startup id.
    QByteArray activationToken = qgetenv("XDG_ACTIVATION_TOKEN");
    if (activationToken.isEmpty())
        activationToken = qgetenv("DESKTOP_STARTUP_ID");
    const InstanceLock &lock = *new InstanceLock(DataFolder::root(), activationToken);
    switch (lock.outcome()) {
    case InstanceLock::Outcome::handedOver:
        qInfo("Tessro läuft bereits: das Fenster kommt nach vorn.");
        return 0;
    case InstanceLock::Outcome::unanswered:
        qWarning("Tessro läuft bereits über %s, antwortet aber nicht.", qPrintable(DataFolder::root()));
        return 1;
    case InstanceLock::Outcome::refused:
        qWarning("%s. Ob Tessro bereits über %s läuft, ist nicht zu erkennen: Tessro startet nicht, damit nicht zwei "
                 "über denselben Ordner laufen.",
                 qPrintable(lock.problem()), qPrintable(DataFolder::root()));
        return 1;
    case InstanceLock::Outcome::held:
        if (!lock.problem().isEmpty())
            qInfo("%s; die Sperre liegt unter %s.", qPrintable(lock.problem()), qPrintable(lock.heldPath()));
        break;
    }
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

    // A launch from now on waits in the socket's queue until the window can be shown.
    InstanceListener launches(lock);
    // The whole application, assembled in one place; its core starts the HTTP server on `server.port`.
    TessroApp tessro(launches);
    tessro.launch();
    // Tests drive the window through TESSRO_UI_SCRIPT.
    QTimer::singleShot(0, &app, [&tessro] {
        UiScript::runFromEnvironment([&tessro]() -> QSystemTrayIcon * { return tessro.delegate()->statusItem(); });
    });
    return app.exec();
}
