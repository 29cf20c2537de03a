#pragma once

#include "core/service/Job.h"
#include "core/service/JobList.h"
#include "core/service/JobActions.h"
#include "core/service/JobStoreClock.h"
#include "core/service/RemoteClient.h"
#include "core/service/ResultFileOwner.h"
#include "core/service/VersionOrigin.h"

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

struct Engine;
struct JobDraft;
class LocalEngines;
class RequestLog;
class TextSlots;
struct Order;
struct Voice;
namespace StoreWait {
template <typename T>
struct Waiting;
}

// How a started job ended: its result file, or the text of the error that ended it.
struct JobOutcome {
    std::optional<QUrl> file;  // success
    QString error;             // failure: the error's description

    static JobOutcome success(const QUrl &file) { return {file, {}}; }
    static JobOutcome failure(const QString &error) { return {std::nullopt, error}; }
    bool isSuccess() const { return file.has_value(); }
};

// The central store of the service, bound to the main thread: owns the jobs,
// the orders and the runner. It works with the request log, the text slots and
// the local engines whoever makes it hands it (Options: the application core,
// a test's fixture); the HTTP server is ServiceHost's.
// The application makes exactly one at launch.
//
// Observable fields have a getter and a change signal. Timers (the delayed log
// save, maximum waits, the throttle wake) run on the injected StoreClock.
class JobStore : public JobActions {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<StoreClock> clock;  // the system clock when empty
        bool migrateTextModel = true;       // move an old copy of the default text model into place
        // The pieces the store works with, owned by whoever made them (the
        // application core, a test's fixture) and living longer than the
        // store; all three are required.
        RequestLog *requestLog = nullptr;
        TextSlots *textSlots = nullptr;
        LocalEngines *engines = nullptr;
        // The client of remote services that remote jobs go to; without one
        // they fail with "Entfernte Dienste sind nicht verfügbar.".
        ::RemoteClient remote;
    };

    // The body of a local job: carries the job out on the local engines and
    // always ends in exactly one finishJob(id, outcome, true).
    using LocalJobBody = std::function<QCoro::Task<void>(QPointer<JobStore>, Job, QUrl)>;

    // The remote service client, handed in the options.
    using RemoteClient = ::RemoteClient;

    // What a ticket poll learns of the ticket's work.
    struct TicketStatus {
        bool running = false;
        int ahead = 0;
        std::optional<double> estimate;
        std::optional<qint64> step;
        std::optional<qint64> of;
        bool operator==(const TicketStatus &) const = default;
    };

    explicit JobStore(Options options, QObject *parent = nullptr);
    ~JobStore() override;

    StoreClock &clock() const { return *m_clock; }

    // ---- Published state ----
    // What the store holds now: empty (and the numbers at 1) until the job
    // file is taken in (isLoaded, whenLoaded, loadTakenIn). No getter waits.
    const JobList &jobs() const override { return m_jobs; }
    void setJobs(QList<Job> jobs);
    // Changes one job in place (first with that id); false when there is none.
    bool updateJob(const QUuid &id, const std::function<void(Job &)> &change);
    bool isModelLoaded() const override { return m_isModelLoaded; }
    void setModelLoaded(bool loaded) override;
    const QImage &lastImage() const { return m_lastImage; }
    void setLastImage(const QImage &image);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message) override;
    // Whether the audio service's process runs, as the local engines report
    // it: the one value every view of the service shows. The owner of the
    // engines calls refreshAudioRunning whenever that process starts or ends;
    // the store itself after its own starts and stops.
    bool isAudioRunning() const override { return m_isAudioRunning; }
    void refreshAudioRunning();

    // ---- Runner state read by the admission ----
    // Whether the local lane computes a job now; `isWorkingChanged` tells every change.
    bool isWorking() const override { return m_isWorking; }
    void setWorking(bool working);
    qint64 nextNumber() const override { return m_nextNumber; }
    qint64 nextOrderNumber() const { return m_nextOrderNumber; }
    void setNextOrderNumber(qint64 value);
    bool isAskingPairing() const { return m_isAskingPairing; }
    void setAskingPairing(bool asking) { m_isAskingPairing = asking; }

    // ---- Jobs (JobStore.cpp) ----
    static QString jobsFilePath();
    // Whether the job file has been read and taken in. Loading is a phase of
    // its own: whoever shows or serves the jobs awaits it (whenLoaded) or
    // observes it (loadTakenIn); a change made before it first takes the
    // file in (see loadBeforeChange).
    bool isLoaded() const { return !m_pendingLoad; }
    // Waits for that without holding the event loop (at once when it is done).
    QCoro::Task<void> whenLoaded();
    // The size of the job file while it is being read; 0 once it is taken in.
    qint64 bytesBeingRead() const;
    // Hands the ended jobs to the writer of jobs.json (off the main thread).
    void saveJobs();
    // Waits, without holding the event loop, until every save asked for so far
    // has ended (written, or failed with errorMessage set): what a client is
    // told about a job is in the file before the answer leaves. Saves asked
    // while one is being written go together in the next write.
    QCoro::Task<void> whenJobsSaved();
    // The writer's word that the saves up to `generation` have ended, and
    // why the last of them failed (none when it was written).
    void noteJobsSaved(quint64 generation, const std::optional<QString> &failure = std::nullopt);
    // Why the newest write of jobs.json failed ("Der Verlauf ließ sich nicht
    // speichern: " and the disk's reason); none once a write succeeds.
    // A failure, and the first success after it, is logged to jobFileLogPath.
    const std::optional<QString> &jobFileProblem() const { return m_jobFileProblem; }
    // Why one of these jobs is not in the job file yet: its end was handed to
    // the writer but no write since then succeeded (the disk refused them).
    // An answer that tells of such a job fails instead: the file would lose
    // it at a crash. None when every one of them is written (or never ended).
    std::optional<QString> unsavedReason(const QList<QUuid> &ids) const;
    // unsavedReason once no write asked for so far is under way: a write
    // that took a job before its answer was decided may still succeed, and
    // a job taken back now is in no write to come. Waits a bounded number of
    // writes while others keep asking for saves.
    QCoro::Task<std::optional<QString>> unsavedReasonOnceWritten(QList<QUuid> ids);
    static QString jobFileLogPath();
    std::optional<Job> findJob(const QUuid &id) const override;
    QList<Job> familyJobs(const QUuid &orderID) const override;
    std::optional<Job> runningJob() const override;
    int queuedCount() const override;
    int openJobCount() const override;
    void cancelJob(const QUuid &id);
    // The job as it ended, once the job file holds it; waits while it is
    // open. An id that is not in the store answers at once with nullopt.
    QCoro::Task<std::optional<Job>> result(QUuid id) override;
    void wakeWaiters(const Job &job);
    int jobWaiterCount(const QUuid &id) const;

    // ---- Orders (JobStoreOrders.cpp) ----
    // Takes a job into the queue: its version, order number and folder, its
    // reference copies; files it under the request's ticket; runs the queue.
    QUuid enqueue(Job job, const VersionOrigin &origin, const std::optional<QUuid> &ticket = std::nullopt) override;
    // Image folder / role folder, or audio folder / Speech|Music / role folder.
    static QString outputFolder(Job::Kind kind, const std::optional<QString> &role);
    // The next order number, shared by job and text orders: the larger of the
    // store's counter (past every order folder on disk at start) and
    // "orders.nextNumber", skipping a number whose folder for `date` already
    // stands in `parent`; both then hold one more (the setting is written
    // once per turn of the event loop, however many orders came).
    qint64 takeOrderNumber(const QDateTime &date, const QString &parent);
    // "yyyy-MM-dd Auftrag 0007".
    static QString orderFolderName(const QDateTime &date, qint64 number);
    // Order folder / "Version <n>"; none without a usable order folder (one
    // path component, not "." or "..").
    static std::optional<QString> versionFolder(const Job &job);
    QStringList copyReferences(const QStringList &paths, const QString &folder, bool shared = false);
    // Copies one reference as "Vorlage <index+1>.<ext>"; in a `shared` folder
    // another job's copy is never replaced (a free name is taken).
    QString copyReference(int index, const QString &path, const QString &folder, bool shared = false);
    void removeJobs(const QSet<QUuid> &ids) override;
    void removeEndedJobs();
    // Takes back the jobs of an answer refused because the job file could
    // not hold them: queued ones are cancelled, ended ones leave the list at
    // once, running ones as soon as they end. The client was told they
    // failed, so nothing of them stays: their files and folders go at once
    // when no write of the job file is under way, else once a write without
    // them succeeded (one under way may still hold them; until then a crash
    // keeps both).
    void discardRefused(const QList<QUuid> &ids);
    // Moves result files that lie directly in the image or audio folder into
    // their role's folder; whether any moved.
    bool relocateResultFiles();
    // The result file's extension: the lower-cased format when it is 1 to 8
    // letters or digits, "png" without format; none for any other format.
    static std::optional<QString> fileExtension(const Job &job);
    // Whether a path read from the job file lies inside the image or the audio folder.
    static bool isInsideResultFolders(const QString &path);
    // The folders whose role folders hold order folders: the image folder and
    // the audio folder's "Speech" and "Music".
    static QStringList orderRoots();
    // The folders whose role folders hold numbered order folders of any kind:
    // orderRoots and the Text page's folder.
    static QStringList numberedRoots();

    // ---- Result files (ResultFileOwner owns them; JobStoreStaging.cpp) ----
    // Where a job's engine writes its result: the store's mark of the result
    // name (ResultFileOwner::stagingPath).
    static QUrl stagingURL(const Job &job);
    // The owner of the result files, for those who look at them (tests).
    const ResultFileOwner &resultFiles() const { return m_results; }

    // ---- Order model (store/JobStoreOrderModel.cpp; include store/Order.h) ----
    // The orders of one kind (voice samples left out), newest first. Kept
    // from call to call: after a change of one job only its order is derived
    // again, and an order that did not change keeps its shared versions list.
    QList<Order> orders(Job::Kind kind) const override;
    // Cancels the order's queued versions and removes all its jobs with their
    // files; refused (errorMessage) while one of them runs. With a kind, only
    // jobs of that kind count: a stored job of another kind naming the order
    // as its family belongs to another page's order and stays.
    void deleteOrder(const QUuid &order, std::optional<Job::Kind> kind = std::nullopt) override;
    // Removes one version with its files (cancelled first when queued);
    // refused (errorMessage) while it runs; an unknown id does nothing.
    void deleteVersion(const QUuid &version) override;

    // ---- Runner (JobStoreRunner.cpp) ----
    void processQueue();
    void startRemoteJobs();
    // The log line of the call waiting for a job that starts now turns to computing.
    void noteRequestStarted(const Job &job);
    static QUrl outputURL(const Job &job);
    QCoro::Task<void> runLocalJob(Job job, std::optional<Job::Kind> previousKind, QUrl output);
    QCoro::Task<void> prepareEngines(Job::Kind kind, std::optional<Job::Kind> previousKind);
    void armModelIdleTimer();
    // Keeps the pending unload of the FLUX program from happening.
    void cancelModelIdleTimer() override;
    void armAudioIdleTimer();
    // Whether stopAudio would act now: the local lane is idle, or busy with an
    // image job (a job without kind counts as one). The audio service section's
    // "Beenden" follows it.
    bool canStopAudio() const override;
    void stopAudio() override;
    std::optional<Job::Kind> lastKind() const { return m_lastKind; }
    bool hasModelIdleTimer() const { return m_idleTask && m_idleTask->isPending(); }
    bool hasAudioIdleTimer() const { return m_audioIdleTask && m_audioIdleTask->isPending(); }
    // The job the local lane started and has not finished yet.
    std::optional<QUuid> localJobID() const { return m_localJob; }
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
    // The store keeps which jobs each background ticket queued; only its own
    // members change that list.
    std::optional<TicketStatus> ticketJobs(const QUuid &ticket) const;
    QList<QUuid> ticketJobIDs(const QUuid &ticket) const;
    // Files a job under a ticket (enqueue does it for a job it takes with one).
    void fileUnderTicket(const QUuid &ticket, const QUuid &job);
    // Forgets the ticket's list of jobs; the jobs stay.
    void forgetTicket(const QUuid &ticket);

    // ---- Window submission (JobStoreSubmit.cpp) ----
    // The ids of the image jobs queued for the draft; none when the queue
    // cannot take the whole count; empty for a count of 0 or less.
    std::optional<QList<QUuid>> submitImage(const JobDraft &draft, const std::optional<QUuid> &family = std::nullopt) override;

Q_SIGNALS:
    // The job file has been taken in; sent on the next turn of the event loop,
    // after jobsChanged (and errorMessageChanged, lastImageChanged when the
    // file brought them).
    void loadTakenIn();
    // jobsChanged is the source's (JobSource); isModelLoadedChanged,
    // isAudioRunningChanged and isWorkingChanged the window's side's (JobActions).
    void lastImageChanged();
    void errorMessageChanged();
    // The order pages should show `version` for the order `order`.
    void versionShown(const QUuid &order, const QUuid &version);

private:
    friend void waitForJobWrites(JobStore &store);
    // The job file is read and decoded on a worker thread from the store's
    // construction on, so start-up (the server's first answer) does not wait
    // for a large store. The event loop takes it in as soon as it is read
    // (loadTakenIn follows). Getters answer what is there; only a change of
    // the jobs, the numbers, the last image or the error message that comes
    // before that takes the file in first (loadBeforeChange), so that nothing
    // written is lost and numbers follow the stored ones.
    struct LoadedJobs;
    struct PendingLoad;
    // Reads and decodes the job file; once it was read (or found unreadable),
    // settles the result folders under `roots` (ResultFileOwner::settleAtStart),
    // logging each file it puts back or removes as it does.
    static LoadedJobs readJobFile(const QString &path, const QStringList &roots);
    void startLoading();
    void loadBeforeChange()
    {
        if (m_pendingLoad) [[unlikely]]
            finishLoading();
    }
    void finishLoading();
    void takeIn(LoadedJobs loaded);
    // The list to change: taken in first.
    JobList &jobList()
    {
        loadBeforeChange();
        return m_jobs;
    }
    const JobList &jobList() const { return m_jobs; }
    struct OrderCache;
    // The kept orders live in the store room; so does their deleter.
    struct OrderCacheDeleter {
        void operator()(OrderCache *cache) const;
    };
    // Every order of the kind from the list, kept in `into` (any thread).
    static void deriveOrders(const JobList &list, Job::Kind kind, OrderCache &into);
    static std::shared_ptr<OrderCache> deriveAllOrders(const JobList &list);
    // Takes orders derived from the current list as the kept ones.
    void keepOrders(std::shared_ptr<OrderCache> derived);
    // Tells the kept orders that this job (already in the list) changed; the
    // next jobsChanged then derives only its order again. A jobsChanged
    // without a note before it derives every order again.
    void noteJobChange(const Job &job);
    void absorbJobChanges();
    void setAsideUnreadable(const QString &path, const QString &why);
    // Ends a job that never started (cancelled while queued, or a bad stored
    // format) as failed with `message`: its record, waiters and the job file.
    void endUnstarted(Job &job, const QString &message);
    bool failIfUnstartable(Job &job);
    QCoro::Task<void> runImageJob(Job job, QUrl output);
    QCoro::Task<void> runSpeechJob(Job job, QUrl output);
    QCoro::Task<void> runMusicJob(Job job, QUrl output);
    static QCoro::Task<void> startLocalJob(QPointer<JobStore> store, Job job, std::optional<Job::Kind> previous,
                                           QUrl output);
    void refreshLastImage();
    // The store's own follow-ups of a write of the job file: the result
    // files settle what a save up to `generation` allows, and ends up to it
    // count as written. Runs once the write succeeded (on its word, or when
    // the writer is waited for).
    void settleWritten(quint64 generation);
    // Marks what waits for the next save with the generation of that save.
    void stampForSave(quint64 generation);
    // What goes of ended jobs that leave the list: the result files and the
    // version and order folders that hold nothing else of a job left.
    QStringList removalsFor(const QList<Job> &leaving) const;
    // Takes ended jobs out of the list. Their files go once a save without
    // them is written, or at once with `removeFilesNow` (only for jobs no
    // job file on disk can hold). Asks for that save unless `save` is false
    // (the caller asks once its change is whole).
    void dropJobs(const QSet<QUuid> &ids, bool removeFilesNow, bool save = true);
    // What the jobs of the list name (results, references) and live in
    // (version and order folders), as clean paths.
    QSet<QString> namedPaths() const;
    void noteEnded(const Job &job);
    void writeOrderNumberSoon();

    std::shared_ptr<StoreClock> m_clock;
    RequestLog *m_requestLog = nullptr;
    TextSlots *m_textSlots = nullptr;

    std::unique_ptr<PendingLoad> m_pendingLoad;
    // Changed through jobList() only.
    JobList m_jobs;
    bool m_isModelLoaded = false;
    QImage m_lastImage;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_jobFileProblem;
    bool m_isAudioRunning = false;

    QHash<QUuid, QList<QUuid>> m_tickets;
    // Running jobs of refused answers: removed with their files when they end.
    QSet<QUuid> m_discardWhenEnded;
    bool m_isAskingPairing = false;
    qint64 m_nextNumber = 1;
    qint64 m_nextOrderNumber = 1;
    bool m_isWorking = false;
    std::optional<Job::Kind> m_lastKind;
    std::optional<QUuid> m_localJob;
    StoreClock::TimerHandle m_idleTask;
    StoreClock::TimerHandle m_audioIdleTask;
    LocalEngines *m_engines = nullptr;
    LocalJobBody m_localBody;
    RemoteClient m_remote;
    QHash<QUuid, QList<std::shared_ptr<StoreWait::Waiting<std::optional<Job>>>>> m_waiters;
    // Saves of the job file: the writer's generation of the newest one asked
    // for, the newest one ended, and who waits for which.
    quint64 m_savesAsked = 0;
    quint64 m_savesDone = 0;
    QList<QPair<quint64, std::shared_ptr<StoreWait::Waiting<bool>>>> m_saveWaiters;
    // The result files: placement, marks, removals after saves.
    ResultFileOwner m_results;
    // Jobs whose end no successful write holds yet, with the save that will.
    QHash<QUuid, quint64> m_unsavedEnds;
    bool m_orderNumberWritePending = false;
    mutable std::unique_ptr<OrderCache, OrderCacheDeleter> m_orderCache;
    bool m_changeNoted = false;

};
