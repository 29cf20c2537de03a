#include "ui/app/TessroApp.h"

#include "core/api/text/TextTester.h"

#include "ui/app/AppDelegate.h"
#include "ui/app/ContentView.h"
#include "ui/app/EngineWorkers.h"
#include "ui/app/MainWindow.h"
#include "ui/app/PairingAlert.h"
#include "ui/app/QuitSignals.h"
#include "ui/widgets/Workspace.h"

#include "core/api/ApiRoutes.h"
#include "core/engines/music/AceStepWorker.h"
#include "core/engines/music/MusicEngines.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/image/FluxWorker.h"
#include "core/engines/text/TextWorker.h"
#include "core/setup/SetupManager.h"
#include "core/config/Settings.h"
#include "ui/pages/engines/EngineDetail.h"
#include "ui/pages/models/ModelChooser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTimer>

TessroApp::TessroApp(JobStore::Options storeOptions, QObject *parent) : QObject(parent)
{
    m_delegate = new AppDelegate(this);
    m_signals = new QuitSignals(this);
    connect(m_signals, &QuitSignals::quitRequested, qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::shutDown);
    AppDelegate::setRememberedOpenWindow([this] { openMainWindow(); });

    // Nothing of an earlier run stays alive: the same stop sequences as at quit,
    // which end only processes that run from our data folder.
    if (storeOptions.endLeftovers) {
        storeOptions.endLeftovers = false;
        m_delegate->stopEngines();
    }
    PairingAlert::install();  // POST /pair asks the person at this computer, from the first request on
    m_store = std::make_unique<JobStore>(std::move(storeOptions));
    m_store->setRequestHandler(handleApiRequest);
    m_textTester = std::make_unique<TextTester>();
    // The store owns its engine workers; the quit work stops them.
    EngineWorkers *workers = EngineWorkers::install(m_store.get());
    m_audio = workers->audio();
    m_flux = workers->flux();
    m_ace = workers->ace();
    m_delegate->setWorkers({m_audio, m_flux, m_ace, workers->text()});
    registerInstallers();
    // An engine's detail searches the model hub through the models room's chooser.
    EngineDetail::setHubSearch([](QWidget *over) { ModelChooser::open(false, over); });
    connect(m_store.get(), &JobStore::errorMessageChanged, this, &TessroApp::showStoreError);
    // A version made again in place is shown where the old one was.
    connect(m_store.get(), &JobStore::versionShown, &Workspace::shared(),
            [](const QUuid &order, const QUuid &version) { Workspace::shared().setVersion(order, version); });
    connect(m_store.get(), &JobStore::pageRequestChanged, this, &TessroApp::followPageRequest);
}

void TessroApp::registerInstallers()
{
    // Engine control reaches its workers through the store; the installers of
    // the other rooms and of the setup are handed to it here.
    EngineControl::Installers installers;
    installers.textEngine = [](EngineControl::Progress progress, EngineControl::Token token) {
        return TextWorker::install(std::move(progress), std::move(token));
    };
    installers.python = [] { return SetupManager::shared().install(SetupManager::Item::python); };
    installers.pythonStatus = []() -> std::optional<SetupTools::ItemStatus> {
        const auto &status = SetupManager::shared().status();
        const auto found = status.find(SetupManager::Item::python);
        if (found == status.end())
            return std::nullopt;
        return *found;
    };
    installers.musicEngine = [](EngineKind kind, EngineControl::Progress progress, EngineControl::Token token) {
        return MusicEngines::installEngine(kind, std::move(progress), std::move(token));
    };
    installers.musicCheckpoints = [](CatalogModel model, EngineControl::Progress progress, EngineControl::Token token) {
        return MusicEngines::downloadCheckpoints(model.id, std::move(progress), std::move(token));
    };
    EngineControl::shared().setInstallers(std::move(installers));
}

TessroApp::~TessroApp()
{
    AppDelegate::setRememberedOpenWindow({});
    EngineDetail::setHubSearch({});
    PairingAlert::uninstall();
    m_delegate->setWorkers({});
    delete m_mainWindow;
}

bool TessroApp::openWindowAtLaunch()
{
    return Settings::openWindowAtLaunch();
}

void TessroApp::launch()
{
    if (openWindowAtLaunch()) {
        openMainWindow();
    } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray there is no other way to reach the window, so it opens
        // after all; but a tray that comes up soon (the panel starting after a
        // login start) keeps the launch windowless.
        auto *poll = new QTimer(this);
        poll->setInterval(qBound(1, m_trayWaitMs / 20, 250));
        QElapsedTimer waited;
        waited.start();
        connect(poll, &QTimer::timeout, this, [this, poll, waited] {
            const bool trayUp = QSystemTrayIcon::isSystemTrayAvailable();
            if (!trayUp && waited.elapsed() < m_trayWaitMs)
                return;
            poll->stop();
            poll->deleteLater();
            if (!trayUp && !m_mainWindow)
                openMainWindow();
        });
        if (m_trayWaitMs <= 0) {
            delete poll;
            openMainWindow();
        } else {
            poll->start();
        }
    }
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
        connect(m_mainWindow->content(), &ContentView::errorDismissed, this, [this] {
            m_store->setErrorMessage(std::nullopt);
        });
        // Tests open the model chooser through the environment.
        QTimer::singleShot(0, m_mainWindow.data(), [window = m_mainWindow] {
            if (window)
                ModelChooser::openFromEnvironment(window);
        });
        // The root view's start-up work: setup check, first-run face, engine versions.
        [[maybe_unused]] auto startUp = m_mainWindow->content()->startUp();
    } else {
        m_mainWindow->content()->followStoredPage();
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    followPageRequest();
    showStoreError();
}

void TessroApp::showStoreError()
{
    const std::optional<QString> message = m_store->errorMessage();
    if (!message)
        return;
    if (m_mainWindow && m_mainWindow->isVisible()) {
        m_mainWindow->content()->showError(*message);
        return;
    }
    // The window shows it when it opens; meanwhile the tray tells the user.
    if (QSystemTrayIcon *item = m_delegate->statusItem(); item && item->isVisible())
        item->showMessage(QStringLiteral("Fehler"), *message, QSystemTrayIcon::Warning);
}

void TessroApp::followPageRequest()
{
    const std::optional<QString> request = m_store->pageRequest();
    if (!request || !m_mainWindow)
        return;
    if (const auto page = Pages::fromRawValue(*request))
        m_mainWindow->content()->setPage(*page);
    m_store->setPageRequest(std::nullopt);
}
