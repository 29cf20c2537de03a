#include "ui/app/TessroApp.h"

#include "core/service/JobStore.h"

#include "ui/app/AppDelegate.h"
#include "ui/app/ContentView.h"
#include "ui/app/MainWindow.h"
#include "ui/app/PageTable.h"
#include "ui/app/PairingAlert.h"
#include "ui/app/QuitSignals.h"
#include "ui/app/WindowToFront.h"
#include "ui/pages/audio/AudioTextService.h"
#include "ui/pages/audio/VoicePreview.h"
#include "ui/pages/image/ImageTextService.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"

#include "core/app/EngineWorkers.h"
#include "core/config/Settings.h"
#include "core/engines/control/ModelChoices.h"
#include "core/platform/InstanceListener.h"
#include "ui/pages/models/ModelChooser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTimer>

TessroApp::TessroApp(AppCore::Options options, QObject *parent) : QObject(parent)
{
    m_delegate = new AppDelegate(this);
    m_signals = new QuitSignals(this);
    connect(m_signals, &QuitSignals::quitRequested, qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::shutDown);
    connect(m_delegate, &AppDelegate::windowWanted, this, [this] { showMainWindow(); });

    PairingAlert::announceSwitch();
    m_core = std::make_unique<AppCore>(std::move(options));
    m_voicePreview = std::make_unique<VoicePreview>();
    m_workspace = std::make_unique<Workspace>();
    m_modelChoices = std::make_unique<ModelChoiceLists>();
    m_audioText = AudioTextService::roleService(m_core->engineControl());
    m_imageText = ImageTextService::roleService(m_core->engineControl());
    // POST /pair asks the person at this computer, from the first request on
    // (the server answers none before the event loop runs).
    PairingAlert::install(m_core->dispatcher());
    m_delegate->setCore(m_core.get());
    JobStore *store = m_core->store();
    connect(store, &JobStore::errorMessageChanged, this, &TessroApp::showStoreError);
    // A version made again in place is shown where the old one was.
    connect(store, &JobStore::versionShown, m_workspace.get(), &Workspace::setVersion);
    connect(m_workspace.get(), &Workspace::pageRequested, this, [this](Page page) {
        if (m_mainWindow)
            m_mainWindow->content()->setPage(page);
    });
}

TessroApp::TessroApp(InstanceListener &launches, AppCore::Options options, QObject *parent)
    : TessroApp(std::move(options), parent)
{
    // The launcher's token (a Wayland activation token or an X startup id) lets the window come to the front.
    connect(&launches, &InstanceListener::showRequested, this, &TessroApp::showMainWindow);
    // Launches that came while the application was being made are answered from the event loop on.
    launches.answer();
}

AudioWorker *TessroApp::audio() const
{
    const EngineWorkers *workers = m_core->workers();
    return workers ? workers->audio() : nullptr;
}

FluxWorker *TessroApp::flux() const
{
    const EngineWorkers *workers = m_core->workers();
    return workers ? workers->flux() : nullptr;
}

AceStepWorker *TessroApp::ace() const
{
    const EngineWorkers *workers = m_core->workers();
    return workers ? workers->ace() : nullptr;
}

TessroApp::~TessroApp()
{
    PairingAlert::uninstall(m_core->dispatcher());
    m_delegate->setCore(nullptr);
    delete m_mainWindow;
}

bool TessroApp::openWindowAtLaunch()
{
    return Settings::openWindowAtLaunch();
}

void TessroApp::launch()
{
    if (openWindowAtLaunch()) {
        openMainWindowAtLaunch();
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

void TessroApp::openMainWindowAtLaunch()
{
    JobStore *store = m_core->store();
    if (store->bytesBeingRead() <= largeJobFile) {
        openMainWindow();
        return;
    }
    connect(store, &JobStore::loadTakenIn, this, [this] {
        if (!m_mainWindow)
            openMainWindow();
    }, Qt::SingleShotConnection);
}

PagePieces TessroApp::windowPieces() const
{
    PagePieces pieces;
    pieces.store = m_core->store();
    pieces.requestLog = m_core->requestLog();
    pieces.textSlots = m_core->textSlots();
    pieces.engines = m_core->engines();
    pieces.host = m_core->host();
    pieces.monitor = m_core->monitor();
    pieces.recommendations = m_core->recommendations();
    pieces.setup = m_core->setupManager();
    pieces.runner = m_core->setupRunner();
    pieces.control = m_core->engineControl();
    pieces.updates = m_core->engineUpdates();
    pieces.tester = m_core->textTester();
    pieces.voicePreview = m_voicePreview.get();
    pieces.endApplication = m_endApplication;
    pieces.workspace = m_workspace.get();
    pieces.windowState = m_windowState.get();
    pieces.modelChoices = m_modelChoices.get();
    pieces.audioText = m_audioText;
    pieces.imageText = m_imageText;
    return pieces;
}

void TessroApp::openMainWindow()
{
    if (!m_mainWindow) {
        // Made with the first window (it watches the stored page from then on), kept for the next one.
        if (!m_windowState)
            m_windowState = std::make_unique<WindowState>();
        const PagePieces pieces = windowPieces();
        m_mainWindow = new MainWindow(pieces);
        connect(m_mainWindow, &MainWindow::setupRequested, this, [this] {
            m_mainWindow->content()->setPage(Page::setup);
            openMainWindow();
        });
        connect(m_mainWindow->content(), &ContentView::errorDismissed, this, [this] {
            m_core->store()->setErrorMessage(std::nullopt);
        });
        // Tests open the model chooser through the environment.
        QTimer::singleShot(0, m_mainWindow.data(), [window = m_mainWindow, sources = PageTable::chooserSources(pieces)] {
            if (window)
                ModelChooser::openFromEnvironment(window, sources);
        });
        // The root view's start-up work: setup check, first-run face, engine versions.
        [[maybe_unused]] auto startUp = m_mainWindow->content()->startUp();
    } else {
        m_mainWindow->content()->followStoredPage();
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    showStoreError();
}

void TessroApp::showMainWindow(const QByteArray &activationToken)
{
    if (!m_mainWindow)
        openMainWindow();
    // Wherever it was: closed to the tray, minimised, on another desktop.
    WindowToFront::bring(m_mainWindow, activationToken);
}

void TessroApp::showStoreError()
{
    const std::optional<QString> message = m_core->store()->errorMessage();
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

