#pragma once

#include "ui/app/MainWindow.h"
#include "core/app/AppCore.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AceStepWorker;
class AppDelegate;
class AudioTextService;
class AudioWorker;
class FluxWorker;
class ImageTextService;
class InstanceListener;
struct ModelChoiceLists;
class QuitSignals;
class VoicePreview;
class WindowState;
class Workspace;

// The application object and the one place that assembles it: the delegate,
// the core (store, engine workers, service host; AppCore), the window's
// answers to what lower rooms ask for (the delegate's windowWanted, the
// Workspace's page requests), the main window (created when first opened,
// then kept; it builds its pages, panels and wizard from PageTable) and the
// quit path. The program entry and the window's end-to-end tests make
// it the same way.
// SIGTERM, SIGINT, the quit items and a session end all leave through
// QCoreApplication::quit and then the delegate's quit work.
class TessroApp : public QObject {
    Q_OBJECT
public:
    // Creates the delegate and the core (which starts the server).
    explicit TessroApp(AppCore::Options options = {}, QObject *parent = nullptr);
    // The program's: a later launch over the same data folder asks `launches`
    // for the window, which is then shown as a click on the tray shows it.
    explicit TessroApp(InstanceListener &launches, AppCore::Options options = {}, QObject *parent = nullptr);
    ~TessroApp() override;

    // "ui.openWindowAtLaunch"; true when missing or not a Bool.
    static bool openWindowAtLaunch();

    // Opens the main window when asked to, then runs the delegate's launch work.
    // With the option off and no tray yet, the window opens only when no tray
    // has come up within `trayWaitMs` (a login start may come before the panel).
    // A job file of more than `largeJobFile` bytes is taken in first, so that
    // the window opens with its orders (the server answers meanwhile); the
    // pages follow a smaller one as the store takes it in (loadTakenIn).
    void launch();
    static constexpr qint64 largeJobFile = 4 * 1024 * 1024;
    void setTrayWait(int ms) { m_trayWaitMs = ms; }
    // How a reset, an uninstall or loaded settings end this run, for a window
    // made afterwards (QCoreApplication::quit when none; tests count it).
    void setEndApplication(std::function<void()> end) { m_endApplication = std::move(end); }

    AppDelegate *delegate() const { return m_delegate; }
    AppCore *core() const { return m_core.get(); }
    JobStore *store() const { return m_core->store(); }
    RequestLog *requestLog() const { return m_core->requestLog(); }
    TextSlots *textSlots() const { return m_core->textSlots(); }
    // The window's workspace: its page requests switch the main window's page.
    Workspace *workspace() const { return m_workspace.get(); }
    MainWindow *mainWindow() const { return m_mainWindow; }
    // The open-window action: creates the main window when there is none and shows it.
    void openMainWindow();
    // Brings the main window to the user (WindowToFront::bring: on the current
    // desktop, out of its minimised state, active), made when there is none:
    // what a click on the tray and a second launch (with the launcher's
    // token) ask for.
    void showMainWindow(const QByteArray &activationToken = {});

    AudioWorker *audio() const;
    FluxWorker *flux() const;
    AceStepWorker *ace() const;

private:
    // What the core made for the window's pages, panels, toolbar and wizard.
    PagePieces windowPieces() const;
    // Opens the window at launch, once a large job file has been read.
    void openMainWindowAtLaunch();
    void showStoreError();

    AppDelegate *m_delegate = nullptr;
    QuitSignals *m_signals = nullptr;
    std::unique_ptr<AppCore> m_core;
    std::unique_ptr<VoicePreview> m_voicePreview;  // the Speech page's sample player, outlives the window
    // The window's state objects (the window state made with the first window): outlive every window, so a
    // window made again finds the pages' choices.
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<WindowState> m_windowState;
    // The order pages' model lists and the writing aids' text services: outlive every window.
    std::unique_ptr<ModelChoiceLists> m_modelChoices;
    std::shared_ptr<AudioTextService> m_audioText;
    std::shared_ptr<ImageTextService> m_imageText;
    QPointer<MainWindow> m_mainWindow;
    int m_trayWaitMs = 10000;
    std::function<void()> m_endApplication;
};
