#pragma once

#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/service/Job.h"
#include "core/service/JobDraft.h"
#include "core/service/JobStoreClock.h"
#include "core/service/LocalEngines.h"
#include "core/service/LogEntry.h"
#include "core/service/VersionOrigin.h"
#include "core/config/Engine.h"
#include "core/config/Voice.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

struct Order;

// How a started job ended: its result file, or the text of the error that ended it.
struct JobOutcome {
    std::optional<QUrl> file;  // success
    QString error;             // failure: the error's description

    static JobOutcome success(const QUrl &file) { return {file, {}}; }
    static JobOutcome failure(const QString &error) { return {std::nullopt, error}; }
    bool isSuccess() const { return file.has_value(); }
};

// The outcome of a wait for a text slot.
enum class TextSlot { granted, timedOut, cancelled };

// The central store of the service, bound to the main thread: owns the jobs,
// the request log and the text slots (the HTTP server is ServiceHost's). The application makes
// exactly one at launch; code without a handle reaches it through current().
//
// Observable fields have a getter and a change signal. Timers (the delayed log
// save, maximum waits, the throttle wake) run on the injected StoreClock.
class JobStore : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<StoreClock> clock;  // the system clock when empty
        bool migrateTextModel = true;       // move an old copy of the default text model into place
    };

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

    // The body of a local job: carries the job out on the local engines and
    // always ends in exactly one finishJob(id, outcome, true).
    using LocalJobBody = std::function<QCoro::Task<void>(QPointer<JobStore>, Job, QUrl)>;

    // The remote service client, registered at start-up (the store cannot
    // reach the engine clients itself). Failures are thrown; what() is the
    // message text (UTF-8).
    struct RemoteClient {
        // One picture in the engine's dialect (references only via chat); the bytes as delivered.
        std::function<QCoro::Task<QByteArray>(Engine, QString model, QString prompt, qint64 width, qint64 height,
                                              QList<QUrl> references)>
            generateImage;
        // Decodes the bytes and writes them as PNG (its folder created).
        std::function<void(QByteArray, QUrl)> saveImage;
        // Has the text spoken into the target file; the audio's seconds (0 when unknown).
        std::function<QCoro::Task<double>(Engine, QString model, QString text, std::optional<QString> voice, QUrl target)>
            speak;
    };

    // What a ticket poll learns of the ticket's work.
    struct TicketStatus {
        bool running = false;
        int ahead = 0;
        std::optional<double> estimate;
        std::optional<qint64> step;
        std::optional<qint64> of;
        bool operator==(const TicketStatus &) const = default;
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
    // Whether the local lane computes a job now; `isWorkingChanged` tells every change.
    bool isWorking() const { return m_isWorking; }
    void setWorking(bool working);
    qint64 nextNumber() const { return m_nextNumber; }
    void setNextNumber(qint64 value) { m_nextNumber = value; }
    qint64 nextOrderNumber() const { return m_nextOrderNumber; }
    void setNextOrderNumber(qint64 value) { m_nextOrderNumber = value; }
    QHash<QUuid, QList<QUuid>> &tickets() { return m_tickets; }
    bool isAskingPairing() const { return m_isAskingPairing; }
    void setAskingPairing(bool asking) { m_isAskingPairing = asking; }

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
    // Appends a line a route filled as a value (client, kind, detail, metadata,
    // role and model, texts): the one "started" change the live panel sees. The
    // line gets a fresh id and the store's time; its texts stay only while
    // `log.content` is on and `allowsContent`.
    QUuid beginRequest(LogEntry line, bool allowsContent = true);
    // Ends a line in one change: status, duration, the note after its detail,
    // the answer (under the content rule) and the error text.
    void commitRequest(const QUuid &id, int status, const std::optional<QString> &note,
                       const std::optional<QString> &answer, const std::optional<QString> &error,
                       bool allowsContent = true);
    // commitRequest with the status and note only.
    void finishRequest(const QUuid &id, int status, const std::optional<QString> &note = std::nullopt);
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

    // ---- Orders (JobStoreOrders.cpp) ----
    // Takes a job into the queue: its version, order number and folder, its
    // reference copies; files it under the request's ticket; runs the queue.
    QUuid enqueue(Job job, const VersionOrigin &origin, const std::optional<QUuid> &ticket = std::nullopt);
    // Image folder / role folder, or audio folder / Speech|Music / role folder.
    static QString outputFolder(Job::Kind kind, const std::optional<QString> &role);
    // The next order number, shared by job and text orders: the larger of the
    // store's counter and "orders.nextNumber"; both then hold one more.
    qint64 takeOrderNumber();
    // "yyyy-MM-dd Auftrag 0007".
    static QString orderFolderName(const QDateTime &date, qint64 number);
    // Order folder / "Version <n>"; none without a usable order folder (one
    // path component, not "." or "..").
    static std::optional<QString> versionFolder(const Job &job);
    QStringList copyReferences(const QStringList &paths, const QString &folder, bool shared = false);
    // Copies one reference as "Vorlage <index+1>.<ext>"; in a `shared` folder
    // another job's copy is never replaced (a free name is taken).
    QString copyReference(int index, const QString &path, const QString &folder, bool shared = false);
    void removeJobs(const QSet<QUuid> &ids);
    void removeEndedJobs();
    void relocateResultFiles();
    static std::optional<QString> builtinEngineID(const std::optional<QString> &model);
    // The result file's extension: the lower-cased format when it is 1 to 8
    // letters or digits, "png" without format; none for any other format.
    static std::optional<QString> fileExtension(const Job &job);
    // Whether a path read from the job file lies inside the image or the audio folder.
    static bool isInsideResultFolders(const QString &path);

    // ---- Order model (store/JobStoreOrderModel.cpp; include store/Order.h) ----
    // The orders of one kind (voice samples left out), newest first.
    QList<Order> orders(Job::Kind kind) const;
    // Cancels the order's queued versions and removes all its jobs with their
    // files; refused (errorMessage) while one of them runs. With a kind, only
    // jobs of that kind count: a stored job of another kind naming the order
    // as its family belongs to another page's order and stays.
    void deleteOrder(const QUuid &order, std::optional<Job::Kind> kind = std::nullopt);
    // Removes one version with its files (cancelled first when queued);
    // refused (errorMessage) while it runs; an unknown id does nothing.
    void deleteVersion(const QUuid &version);

    // ---- Runner (JobStoreRunner.cpp) ----
    void processQueue();
    void startRemoteJobs();
    static QUrl outputURL(const Job &job);
    QCoro::Task<void> runLocalJob(Job job, std::optional<Job::Kind> previousKind, QUrl output);
    QCoro::Task<void> prepareEngines(Job::Kind kind, std::optional<Job::Kind> previousKind);
    void armModelIdleTimer();
    // Keeps the pending unload of the FLUX program from happening.
    void cancelModelIdleTimer();
    void armAudioIdleTimer();
    // Whether stopAudio would act now: the local lane is idle, or busy with an
    // image job (a job without kind counts as one). The audio service section's
    // "Beenden" follows it.
    bool canStopAudio() const;
    void stopAudio();
    std::optional<Job::Kind> lastKind() const { return m_lastKind; }
    bool hasModelIdleTimer() const { return m_idleTask && m_idleTask->isPending(); }
    bool hasAudioIdleTimer() const { return m_audioIdleTask && m_audioIdleTask->isPending(); }
    // The job the local lane started and has not finished yet.
    std::optional<QUuid> localJobID() const { return m_localJob; }
    // Takes over the local engine workers (the store owns them from now on).
    void setLocalEngines(std::unique_ptr<LocalEngines> engines);
    LocalEngines &localEngines() const { return *m_engines; }
    // Replaces what carries out a local job (empty: localJobBody on the local engines).
    void setLocalJobBody(LocalJobBody body);

    // ---- Local jobs (JobStoreLocal.cpp) ----
    // Carries a local job out on the local engines by its kind and ends it
    // with finishJob: finished with the output only when the engine wrote a
    // non-empty file there, else failed with the error's text.
    static QCoro::Task<void> localJobBody(QPointer<JobStore> store, Job job, QUrl output);
    // Progress of a running local job (dropped once it ended).
    void updateProgress(const QUuid &id, qint64 step, qint64 of);
    // The voice of the voice list a speech job names: by name (any case), by
    // the OpenAI alias, else the default voice, else the first voice.
    static std::optional<Voice> resolveVoice(const QString &name);

    // ---- Remote jobs (JobStoreRemote.cpp) ----
    void setRemoteClient(RemoteClient client);
    QCoro::Task<void> runRemoteJob(Job job, Engine engine, QUrl output);

    // ---- Completion (JobStoreCompletion.cpp) ----
    void finishJob(const QUuid &id, const JobOutcome &outcome, bool releasesLane);
    void setAudioSeconds(const QUuid &id, double seconds);
    void replaceVersion(const QUuid &oldID, const QUuid &newID);

    // ---- Estimates (JobStoreEstimates.cpp) ----
    double typicalSeconds(const Job &job) const;
    double remainingSeconds(const Job &job) const;
    std::optional<double> typicalTextSeconds() const;

    // ---- Tickets (JobStoreTickets.cpp) ----
    std::optional<TicketStatus> ticketJobs(const QUuid &ticket) const;
    QList<QUuid> ticketJobIDs(const QUuid &ticket) const;

    // ---- Window submission (JobStoreSubmit.cpp) ----
    // The ids of the image jobs queued for the draft; none when the queue
    // cannot take the whole count; empty for a count of 0 or less.
    std::optional<QList<QUuid>> submitImage(const JobDraft &draft, const std::optional<QUuid> &family = std::nullopt);

Q_SIGNALS:
    void jobsChanged();
    void isModelLoadedChanged();
    void lastImageChanged();
    void errorMessageChanged();
    void imageDraftChanged();
    void pageRequestChanged();
    void logChanged();
    void textActiveChanged();
    void textWaitingChanged();
    void isAudioRunningChanged();
    void isWorkingChanged();
    void lastSeenChanged();
    // The order pages should show `version` for the order `order`.
    void versionShown(const QUuid &order, const QUuid &version);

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
    void setTextActive(int value);
    void updateTextWaiting();
    void setAsideUnreadable(const QString &path, const QString &why);
    // Ends a job that cannot start (bad stored format) without running it.
    void failAtStart(Job &job, const QString &message);
    bool failIfUnstartable(Job &job);
    QCoro::Task<void> runImageJob(Job job, QUrl output);
    QCoro::Task<void> runSpeechJob(Job job, QUrl output);
    QCoro::Task<void> runMusicJob(Job job, QUrl output);
    static QCoro::Task<void> startLocalJob(QPointer<JobStore> store, Job job, std::optional<Job::Kind> previous,
                                           QUrl output);
    void refreshLastImage();

    std::shared_ptr<StoreClock> m_clock;

    QList<Job> m_jobs;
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
    qint64 m_nextNumber = 1;
    qint64 m_nextOrderNumber = 1;
    bool m_isWorking = false;
    std::optional<Job::Kind> m_lastKind;
    std::optional<QUuid> m_localJob;
    StoreClock::TimerHandle m_idleTask;
    StoreClock::TimerHandle m_audioIdleTask;
    std::unique_ptr<LocalEngines> m_engines = std::make_unique<LocalEngines>();
    LocalJobBody m_localBody;
    RemoteClient m_remote;
    QHash<QUuid, QList<std::shared_ptr<Waiting<std::optional<Job>>>>> m_waiters;

    std::shared_ptr<LogWriter> m_logWriter;
};
