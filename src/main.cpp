#include "ui/app/EventLoopChoice.h"
#include "ui/app/FrameHooks.h"
#include "ui/app/TessroApp.h"
#include "ui/app/UiScript.h"
#include "ui/widgets/VelmMarks.h"

#include "core/monitor/SystemMonitor.h"
#include "ui/app/ContentView.h"
#include "ui/widgets/ApiCallDetail.h"
#include "ui/pages/admin/AdminPages.h"
#include "ui/pages/apidocs/ApiPanel.h"
#include "ui/pages/engines/EngineDetail.h"
#include "ui/pages/engines/EnginesPage.h"
#include "core/engines/control/EngineControl.h"
#include "ui/pages/monitor/MonitorPage.h"
#include "ui/pages/models/ModelChooser.h"
#include "ui/pages/monitor/MonitorPanel.h"
#include "ui/pages/audio/AudioPages.h"
#include "ui/pages/image/ImagePages.h"
#include "ui/pages/orders/OrderPages.h"
#include "ui/pages/text/TextOccasion.h"
#include "ui/setup/MaintenanceActions.h"
#include "ui/setup/SetupWizard.h"
#include "ui/widgets/PageHost.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Without a display the application still runs, on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher where nothing needs glib's (the HTTP server
    // runs on the main loop); decided before the application object exists.
    EventLoopChoice::apply();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessro"));
    QApplication::setApplicationVersion(QStringLiteral(TESSRO_VERSION));
    // Closing the last window never quits: the application lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own dialogs speak German.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    // The frame's marks, pages and panels come from the layers above it.
    FrameHooks &hooks = FrameHooks::shared();
    hooks.brandFactory = [] { return new VelmWordmark(16); };
    OrderPages::install();
    MaintenanceActions::install();
    ImagePages::install();
    AudioPages::install();
    TextOccasion::install();

    // The store starts the HTTP server on `server.port`.
    TessroApp tessro;
    hooks.panelFactory = [&tessro](SidePanel panel) -> QWidget * {
        if (panel == SidePanel::monitor)
            return new MonitorPanel(&SystemMonitor::shared(), tessro.store());
        if (panel == SidePanel::api)
            return new ApiPanel(tessro.store());
        return nullptr;
    };
    // The administration pages, each made anew whenever the window shows it.
    hooks.pageFactory = [&tessro](Page page) -> QWidget * {
        if (page == Page::setup) {
            // The page "Einrichtungsassistent": the wizard without onboarding, made anew on every visit.
            auto *host = new PageHost([&tessro](QWidget *parent) -> QWidget * {
                return new SetupWizard(false, {}, tessro.store(), nullptr, parent);
            });
            host->setObjectName(QStringLiteral("setupHost"));
            return host;
        }
        return AdminPages::make(page, tessro.store());
    };
    // At first launch the wizard stands in for the window's content.
    hooks.wizardFactory = [&tessro](std::function<void()> close) -> QWidget * {
        return new SetupWizard(true, std::move(close), tessro.store());
    };
    tessro.setWindowBuilder([](MainWindow *window, TessroApp *app) {
        window->content()->setPageWidget(Page::monitor, new MonitorPage(&SystemMonitor::shared(), app->store()));
        EngineDetail::setHubSearch([](QWidget *over) { ModelChooser::open(false, over); });
        window->content()->setPageWidget(Page::engines, new EnginesPage(&EngineControl::shared()));
        QTimer::singleShot(0, window, [window] { ModelChooser::openFromEnvironment(window); });
    });
    tessro.launch();
    // Tests drive the window through TESSRO_UI_SCRIPT.
    QTimer::singleShot(0, &app, [] { UiScript::runFromEnvironment(); });
    return app.exec();
}
