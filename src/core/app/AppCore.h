#pragma once

#include "core/service/JobStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include <qcoro/qcorotask.h>

class EngineWorkers;
class RequestLog;
class TextSlots;
class ServiceHost;
class TextTester;

// The core of the application, without widgets: the one store, its engine
// workers, the Text page's tester, the service host with the API dispatcher,
// and the installers engine control runs. Its start-up ends what an earlier run
// left of our engine programs (this data folder's only), then starts the
// server; its quit work stops every engine program. A window, or none, sits on
// top and asks it for what it needs.
class AppCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        JobStore::Options store;
        bool endLeftovers = true;      // end engine processes an earlier run left in this data folder
        bool startServer = true;       // start the HTTP server once the leftovers are gone
        bool listenLocalOnly = false;  // listen on 127.0.0.1 only (tests)
    };

    explicit AppCore(QObject *parent = nullptr);
    explicit AppCore(Options options, QObject *parent = nullptr);
    ~AppCore() override;

    JobStore *store() const { return m_store.get(); }
    RequestLog *requestLog() const { return m_requestLog.get(); }
    TextSlots *textSlots() const { return m_textSlots.get(); }
    ServiceHost *host() const { return m_host.get(); }
    // The store's engine workers; null once another set took their place.
    EngineWorkers *workers() const;
    // Whether the start-up work (leftovers, server) has ended.
    bool isStarted() const { return m_started; }

    // The quit work's engine part: every engine program stopped with its
    // leftovers, in a fixed order, waiting blocking (the event loop has ended).
    void stopEnginesNow();

Q_SIGNALS:
    void started();

private:
    static QCoro::Task<void> startUp(QPointer<AppCore> self, bool endLeftovers, bool startServer);
    static void registerInstallers();
    // Keeps found engines and moves occasions to engines that run here
    // whenever engine control reports a change.
    void followEngines();

    // The store goes first, then the slots, then the log.
    std::unique_ptr<RequestLog> m_requestLog;
    std::unique_ptr<TextSlots> m_textSlots;
    std::unique_ptr<JobStore> m_store;
    // Both go before the store: the server stops taking requests, the tester ends one that still runs.
    std::unique_ptr<ServiceHost> m_host;
    std::unique_ptr<TextTester> m_textTester;
    bool m_started = false;
    QTimer m_follow;
};
