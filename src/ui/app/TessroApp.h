#pragma once

#include "MainWindow.h"
#include "service/JobStore.h"

#include <QObject>
#include <QPointer>
#include <memory>

class AceStepWorker;
class AppDelegate;
class AudioWorker;
class FluxWorker;
class QuitSignals;

// The application object: the delegate, the one store shared by every window,
// the main window (created when first opened, then kept) and the quit path.
// SIGTERM, SIGINT, the quit items and a session end all leave through
// QCoreApplication::quit and then the delegate's quit work.
class TessroApp : public QObject {
    Q_OBJECT
public:
    // Creates the delegate and the one JobStore (which starts the server).
    explicit TessroApp(JobStore::Options storeOptions = {}, QObject *parent = nullptr);
    ~TessroApp() override;

    // "ui.openWindowAtLaunch"; true when missing or not a Bool.
    static bool openWindowAtLaunch();

    // Opens the main window when asked to, then runs the delegate's launch work.
    void launch();

    AppDelegate *delegate() const { return m_delegate; }
    JobStore *store() const { return m_store.get(); }
    MainWindow *mainWindow() const { return m_mainWindow; }
    // The open-window action: creates the main window when there is none and shows it.
    void openMainWindow();

    AudioWorker *audio() const { return m_audio.get(); }
    FluxWorker *flux() const { return m_flux.get(); }
    AceStepWorker *ace() const { return m_ace.get(); }

private:
    void showStoreError();
    void followPageRequest();

    AppDelegate *m_delegate = nullptr;
    QuitSignals *m_signals = nullptr;
    // Until the store owns the engine workers, the application keeps the one instance of each.
    std::unique_ptr<AudioWorker> m_audio;
    std::unique_ptr<FluxWorker> m_flux;
    std::unique_ptr<AceStepWorker> m_ace;
    std::unique_ptr<JobStore> m_store;
    QPointer<MainWindow> m_mainWindow;
};
