#pragma once

#include "ui/app/MainWindow.h"
#include "core/service/JobStore.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AceStepWorker;
class AppDelegate;
class AudioWorker;
class FluxWorker;
class QuitSignals;
class TextTester;

// The application object and the one place that assembles it: the delegate,
// the one store shared by every window, the engine workers, the calls upward
// that lower rooms take (set once here), the main window (created when first
// opened, then kept; it builds its pages, panels and wizard from PageTable)
// and the quit path. The program entry and the window's end-to-end tests make
// it the same way.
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
    // With the option off and no tray yet, the window opens only when no tray
    // has come up within `trayWaitMs` (a login start may come before the panel).
    void launch();
    void setTrayWait(int ms) { m_trayWaitMs = ms; }

    AppDelegate *delegate() const { return m_delegate; }
    JobStore *store() const { return m_store.get(); }
    RequestLog *requestLog() const { return m_requestLog.get(); }
    TextSlots *textSlots() const { return m_textSlots.get(); }
    MainWindow *mainWindow() const { return m_mainWindow; }
    // The open-window action: creates the main window when there is none and shows it.
    void openMainWindow();

    AudioWorker *audio() const { return m_audio; }
    FluxWorker *flux() const { return m_flux; }
    AceStepWorker *ace() const { return m_ace; }

private:
    void registerInstallers();
    void showStoreError();
    void followPageRequest();

    AppDelegate *m_delegate = nullptr;
    QuitSignals *m_signals = nullptr;
    // The service's pieces; the store goes first, then the slots, then the log.
    std::unique_ptr<RequestLog> m_requestLog;
    std::unique_ptr<TextSlots> m_textSlots;
    std::unique_ptr<JobStore> m_store;
    // The Text page's tester; goes before the store, ending a request that still runs.
    std::unique_ptr<TextTester> m_textTester;
    // The store's engine workers (the store owns them).
    AudioWorker *m_audio = nullptr;
    FluxWorker *m_flux = nullptr;
    AceStepWorker *m_ace = nullptr;
    QPointer<MainWindow> m_mainWindow;
    int m_trayWaitMs = 10000;
};
