#pragma once

#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/service/Job.h"
#include "core/service/JobDraft.h"
#include "core/service/JobStoreClock.h"
#include "core/service/LogEntry.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HttpServer;

// The outcome of a wait for a text slot.
enum class TextSlot { granted, timedOut, cancelled };

// The central store of the service, bound to the main thread: owns the HTTP
// server, the jobs, the request log and the text slots. The application makes
// exactly one at launch; code without a handle reaches it through current().
//
// Observable fields have a getter and a change signal. Timers (the delayed log
// save, maximum waits, the throttle wake) run on the injected StoreClock.
class JobStore : public QObject {
    Q_OBJECT
public:
    // running(port), failed(message), stopped.
    struct ServerState {
        enum class Case { running, failed, stopped };
        Case kind = Case::stopped;
        int port = 0;
        QString message;

        static ServerState running(int port) { return {Case::running, port, {}}; }
        static ServerState failed(const QString &message) { return {Case::failed, 0, message}; }
        static ServerState stopped() { return {}; }
        bool operator==(const ServerState &other) const
        {
            return kind == other.kind && port == other.port && message == other.message;
        }
    };

    struct Options {
        std::shared_ptr<StoreClock> clock;  // the system clock when empty
        bool endLeftovers = true;           // end engine processes left from an earlier run
        bool migrateTextModel = true;       // move an old copy of the default text model into place
        bool startServer = true;            // start the HTTP server at construction
        bool listenLocalOnly = false;       // listen on 127.0.0.1 only (tests)
    };

    // What answers one request. The application installs the API dispatcher:
    // store.setRequestHandler(&handleApiRequest) (api/ApiRoutes.h).
    using RequestHandler = std::function<QCoro::Task<HttpResponse>(HttpRequest, JobStore *)>;

    // One text request waiting for a slot.
    struct TextWaiter {
        QUuid id;
        std::optional<QUuid> ticket;
        qint64 priority = 100;
        std::optional<QString> key;  // only for priority 99 or less
        std::optional<QUuid> entry;  // its line in the request log
    };

    // One granted text slot, given back exactly once: by release() or, on
    // any other path (error, client gone), when the lease is destroyed. The
    // work time handed to releaseTextSlot runs from the grant to the release.
    class TextSlotLease {
    public:
        TextSlotLease() = default;
        TextSlotLease(JobStore *store, qint64 priority, std::optional<QString> key);
        TextSlotLease(TextSlotLease &&other) noexcept;
        TextSlotLease &operator=(TextSlotLease &&other) noexcept;
        TextSlotLease(const TextSlotLease &) = delete;
        TextSlotLease &operator=(const TextSlotLease &) = delete;
        ~TextSlotLease() { release(); }

        bool isHeld() const { return m_held; }
        void release();
        // Gives the slot back with the work time measured by the caller.
        void release(double workedSeconds);
        // Seconds since the grant, on the store's clock (0 without a store).
        double workedSeconds() const;

    private:
        QPointer<JobStore> m_store;
        qint64 m_priority = 100;
        std::optional<QString> m_key;
        QDateTime m_grantedAt;
        bool m_held = false;
    };

    static constexpr int maxQueued = 30;
    static constexpr int logLimit = 1000;
    static constexpr int defaultPort = 1235;
    static constexpr int defaultTextConcurrency = 8;
    static constexpr int defaultTextConcurrencyWhileBusy = 4;

    explicit JobStore(QObject *parent = nullptr);
    explicit JobStore(Options options, QObject *parent = nullptr);
    ~JobStore() override;

    // The one store, or null before its construction ended and after it is gone.
    static JobStore *current();

    StoreClock &clock() const { return *m_clock; }

    // ---- Published state ----
    const QList<Job> &jobs() const { return m_jobs; }
    void setJobs(QList<Job> jobs);
    // Changes one job in place (first with that id); false when there is none.
    bool updateJob(const QUuid &id, const std::function<void(Job &)> &change);
    ServerState serverState() const { return m_serverState; }
    bool isModelLoaded() const { return m_isModelLoaded; }
    void setModelLoaded(bool loaded);
    const QImage &lastImage() const { return m_lastImage; }
    void setLastImage(const QImage &image);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);
    const JobDraft &imageDraft() const { return m_imageDraft; }
    void setImageDraft(const JobDraft &draft);
    // A page of the main window the window is asked to show (the page's name).
    const std::optional<QString> &pageRequest() const { return m_pageRequest; }
    void setPageRequest(const std::optional<QString> &page);
    const QList<LogEntry> &log() const { return m_log; }
    int textActive() const { return m_textActive; }
    int textWaiting() const { return m_textWaiting; }
    bool isAudioRunning() const { return m_isAudioRunning; }
    void setAudioRunning(bool running);
    const QHash<QString, QDateTime> &lastSeen() const { return m_lastSeen; }

    // ---- Runner state read by the admission ----
    bool isWorking() const { return m_isWorking; }
    void setWorking(bool working);
    qint64 nextNumber() const { return m_nextNumber; }
    void setNextNumber(qint64 value) { m_nextNumber = value; }
    qint64 nextOrderNumber() const { return m_nextOrderNumber; }
    void setNextOrderNumber(qint64 value) { m_nextOrderNumber = value; }
    QHash<QUuid, QList<QUuid>> &tickets() { return m_tickets; }
    bool isAskingPairing() const { return m_isAskingPairing; }
    void setAskingPairing(bool asking) { m_isAskingPairing = asking; }

    // ---- Server (JobStoreServer.cpp) ----
    // (Re)starts the HTTP server on `server.port` (1235 when missing or out of range).
    void startServer();
    HttpServer *server() const;
    // Installs the request handler; until then (or after an empty one) every
    // request is answered 404 "Unbekannte Adresse: <path>".
    void setRequestHandler(RequestHandler handler);
    // The port `server.port` names, 1235 when missing or outside 1 to 65535.
    static int configuredPort();
    // Appends "<yyyy-MM-dd HH:mm:ss +0000> <event>" to Logs/network.log.
    static void logNetworkEvent(const QString &event, const QDateTime &now = QDateTime::currentDateTimeUtc());
    static QString networkLogPath();
    // Ends engine processes an earlier run left behind (audio service, FLUX,
    // ACE-Step, built-in text engine), each only after checking its command line.
    static void endLeftoverEngines();
    // What the server calls for every request: 503 "Der Dienst wird beendet."
    // when the store is gone, else the installed handler's answer.
    static QCoro::Task<HttpResponse> handleServerRequest(QPointer<JobStore> store, HttpRequest request);

    // ---- Jobs (JobStore.cpp) ----
    static QString jobsFilePath();
    void loadJobs();
    void saveJobs();
    std::optional<Job> findJob(const QUuid &id) const;
    QList<Job> familyJobs(const QUuid &orderID) const;
    std::optional<Job> runningJob() const;
    int queuedCount() const;
    int openJobCount() const;
    void cancelJob(const QUuid &id);
    // The job as it ended; waits while it is open. An id that is not in the
    // store answers at once with nullopt.
    QCoro::Task<std::optional<Job>> result(QUuid id);
    void wakeWaiters(const Job &job);
    int jobWaiterCount(const QUuid &id) const;

    // ---- Request log (JobStoreLog.cpp) ----
    static QString logFilePath();
    // Appends a line; `meta` is the request's metadata (none for the window's own requests).
    QUuid logRequest(const QString &client, const QString &kind, const QString &detail, int status,
                     const std::optional<LogMeta> &meta = std::nullopt);
    void finishRequest(const QUuid &id, int status, const std::optional<QString> &note = std::nullopt);
    void setRequestModel(const QUuid &id, const std::optional<QString> &occasion, const std::optional<QString> &model);
    // Stored only while `log.content` is on and the request's metadata allows content.
    void setRequestContent(const QUuid &id, const std::optional<QString> &system, const std::optional<QString> &input,
                           bool metaAllowsContent = true);
    void setRequestAnswer(const QUuid &id, const QString &answer, bool metaAllowsContent = true);
    void setRequestError(const QUuid &id, const QString &error);
    void recordErrorText(const QString &requestID, const HttpResponse &response);
    void markRequestStarted(const QUuid &id);
    void logRejection(const QString &client, const QString &reason, const QString &requestText,
                      const std::optional<QString> &userAgent);
    void clearLog();
    void scheduleLogSave();
    bool isLogSavePending() const { return bool(m_logSaveTask); }
    void saveLog(bool sync);
    // Blocks until background writes of the log have ended (quit, tests).
    void waitForLogWrites();
    int logWriteCount() const;
    void loadLog();

    // ---- Text slots (JobStoreSlots.cpp) ----
    // Waits for a slot. `ticket` is the background job ticket the request runs
    // under (cancelTextWaiter ends the wait with cancelled).
    // `waiterID`, when given, names the wait for endTextWait (a caller whose
    // client went away ends its own wait with cancelled).
    QCoro::Task<TextSlot> acquireTextSlot(qint64 priority, std::optional<QString> key, std::optional<double> maxWait,
                                          std::optional<QUuid> entry, std::optional<QUuid> ticket = std::nullopt,
                                          QUuid waiterID = {});
    int textConcurrency() const;
    void grantTextSlots();
    void releaseTextSlot(qint64 priority, const std::optional<QString> &key, std::optional<double> duration);
    // The window's own release: one slot back without a pause, then an admission pass.
    void releaseWindowTextSlot();
    void endTextWait(const QUuid &waiterID, TextSlot outcome);
    bool cancelTextWaiter(const QUuid &ticket);
    int retryAfterSeconds(const std::optional<QString> &key) const;
    QList<TextWaiter> orderedTextWaiters() const;
    const QHash<QString, qint64> &throttledRunning() const { return m_throttledRunning; }
    const QHash<QString, QDateTime> &throttledUntil() const { return m_throttledUntil; }
    bool hasThrottleWake() const { return m_throttleWake && m_throttleWake->isPending(); }

Q_SIGNALS:
    void jobsChanged();
    void serverStateChanged();
    void isModelLoadedChanged();
    void lastImageChanged();
    void errorMessageChanged();
    void imageDraftChanged();
    void pageRequestChanged();
    void logChanged();
    void textActiveChanged();
    void textWaitingChanged();
    void isAudioRunningChanged();
    void lastSeenChanged();

private:
    template <typename T>
    struct Waiting;  // a suspended caller and its result
    template <typename T>
    struct Awaiter;
    struct SlotWaiter;
    class LogWriter;

    LogEntry *findLogEntry(const QUuid &id);
    void appendLogEntry(LogEntry entry);
    bool contentLoggingAllowed(bool metaAllowsContent) const;
    void markThrottled(const std::optional<QUuid> &entry);
    static QCoro::Task<HttpResponse> unknownAddress(HttpRequest request, JobStore *store);
    void setTextActive(int value);
    void updateTextWaiting();
    void setAsideUnreadable(const QString &path, const QString &why);

    std::shared_ptr<StoreClock> m_clock;

    QList<Job> m_jobs;
    ServerState m_serverState;
    bool m_isModelLoaded = false;
    QImage m_lastImage;
    std::optional<QString> m_errorMessage;
    JobDraft m_imageDraft;
    std::optional<QString> m_pageRequest;
    QList<LogEntry> m_log;
    int m_textActive = 0;
    int m_textWaiting = 0;
    bool m_isAudioRunning = false;
    QHash<QString, QDateTime> m_lastSeen;

    QHash<QUuid, QList<QUuid>> m_tickets;
    QList<std::shared_ptr<SlotWaiter>> m_textWaiters;
    QHash<QString, qint64> m_throttledRunning;
    QHash<QString, QDateTime> m_throttledUntil;
    StoreClock::TimerHandle m_throttleWake;
    StoreClock::TimerHandle m_logSaveTask;
    bool m_isAskingPairing = false;
    QPointer<HttpServer> m_server;
    qint64 m_nextNumber = 1;
    qint64 m_nextOrderNumber = 1;
    bool m_isWorking = false;
    QHash<QUuid, QList<std::shared_ptr<Waiting<std::optional<Job>>>>> m_waiters;

    RequestHandler m_handler;
    std::shared_ptr<LogWriter> m_logWriter;
    bool m_listenLocalOnly = false;
};
