#pragma once

#include "core/api/ApiDispatcher.h"
#include "core/service/JobStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include <qcoro/qcorotask.h>

class AsyncJobs;
class EngineControl;
class EngineUpdates;
class EngineWorkers;
class LocalEngines;
class Recommendations;
class RequestLog;
class TextSlots;
class ServiceHost;
class SetupManager;
class SetupRunner;
class SystemMonitor;
class TextTester;

// The core of the application, without widgets: the request log, the text
// slots, the local engine workers, the one store, the Text page's tester, the
// service host with the API dispatcher, the load readings, the recommendation
// list, the setup manager, the setup runner, the engines' version table, and the installers
// engine control runs. It makes each once and hands each user the pieces it works with. Its
// start-up ends what an earlier run left of our engine programs (this data
// folder's only), then starts the server; its quit work stops every engine
// program. A window, or none, sits on top and asks it for what it needs.
class AppCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        JobStore::Options store;
        bool endLeftovers = true;      // end engine processes an earlier run left in this data folder
        bool startServer = true;       // start the HTTP server once the leftovers are gone
        bool listenLocalOnly = false;  // listen on 127.0.0.1 only (tests)
        // The local engines to work with in place of the real workers (tests).
        std::shared_ptr<LocalEngines> engines;
    };

    explicit AppCore(QObject *parent = nullptr);
    explicit AppCore(Options options, QObject *parent = nullptr);
    ~AppCore() override;

    JobStore *store() const { return m_store.get(); }
    RequestLog *requestLog() const { return m_requestLog.get(); }
    TextSlots *textSlots() const { return m_textSlots.get(); }
    ServiceHost *host() const { return m_host.get(); }
    // The host's request dispatcher; the window sets its pairing prompt.
    ApiDispatcher &dispatcher() { return *m_dispatcher; }
    LocalEngines *engines() const { return m_engines.get(); }
    // The Text page's tester, which sends through the store's pieces.
    TextTester *textTester() const { return m_textTester.get(); }
    // The load readings; the window starts them when it first shows.
    SystemMonitor *monitor() const { return m_monitor.get(); }
    // The recommendation list the setup plans from and the wizard and the model chooser show.
    Recommendations *recommendations() const { return m_recommendations.get(); }
    // The setup manager: the plan, the setup items and their installs; the
    // runner, the engines' updates, the installers and the window work with it.
    SetupManager *setupManager() const { return m_setupManager.get(); }
    // The setup run's jobs; the window's toolbar, banner and wizard follow it.
    SetupRunner *setupRunner() const { return m_setupRunner.get(); }
    // The one controller of the engines' activities, checks and installs.
    EngineControl *engineControl() const { return m_control.get(); }
    // The built-in engines' installed and latest versions.
    EngineUpdates *engineUpdates() const { return m_engineUpdates.get(); }
    // The real engine workers; null when the options named other engines.
    EngineWorkers *workers() const { return m_workers; }
    // Whether the start-up work (leftovers, server) has ended.
    bool isStarted() const { return m_started; }

    // The quit work's engine part: every engine program stopped with its
    // leftovers, in a fixed order, waiting blocking (the event loop has ended).
    void stopEnginesNow();

Q_SIGNALS:
    void started();

private:
    static QCoro::Task<void> startUp(QPointer<AppCore> self, bool endLeftovers, bool startServer);
    // Keeps found engines and moves occasions to engines that run here
    // whenever engine control reports a change.
    void followEngines();

    // Made in this order, each with the pieces it works with, and gone in the
    // reverse: whoever works with a piece goes before it.
    std::unique_ptr<RequestLog> m_requestLog;
    std::unique_ptr<TextSlots> m_textSlots;
    std::shared_ptr<LocalEngines> m_engines;
    EngineWorkers *m_workers = nullptr;  // m_engines, when they are the real workers
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<AsyncJobs> m_tickets;  // the store's ticket keeper, gone before the store
    std::unique_ptr<ApiDispatcher> m_dispatcher;  // serves with the log, the slots, the engines and the tickets
    // Both go before the store: the server stops taking requests, the tester ends one that still runs.
    std::unique_ptr<ServiceHost> m_host;
    std::unique_ptr<TextTester> m_textTester;
    std::unique_ptr<SystemMonitor> m_monitor;  // asks the engines and the FLUX worker
    std::unique_ptr<Recommendations> m_recommendations;
    // Engine control starts, stops and asks the engines while the store lives;
    // the setup manager, the runner, the version table and the installers'
    // running activities work with it and go before it.
    std::unique_ptr<EngineControl> m_control;
    std::unique_ptr<SetupManager> m_setupManager;  // before its users: the runner and the updates go first
    std::unique_ptr<SetupRunner> m_setupRunner;
    std::unique_ptr<EngineUpdates> m_engineUpdates;
    bool m_started = false;
    QTimer m_follow;
};
