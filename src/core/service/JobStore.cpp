#include "core/service/JobStore.h"
#include "core/service/JobFileWrites.h"
#include "core/platform/JsonList.h"
#include "core/platform/UnreadableFile.h"

#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/service/JobStore_p.h"
#include "core/service/LocalEngines.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QSaveFile>
#include <QThreadPool>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>
#include <qcoro/qcorosignal.h>

using json = nlohmann::ordered_json;

namespace {

// The one serial writer of jobs.json: takes a snapshot of the list (its runs
// shared, not copied) and encodes and writes it on its own thread. A snapshot
// that a newer one of the same store overtook is skipped, so a burst of
// changes costs one write. Every write, done or failed, tells its store the
// generation it ended with, which wakes the answers waiting for it.
void appendJobFileLog(const QString &event);

class JobFileWriter {
public:
    JobFileWriter() { m_pool.setMaxThreadCount(1); }

    quint64 write(JobList snapshot, QString folder, QString path, QPointer<JobStore> store)
    {
        quint64 generation;
        const quintptr owner = quintptr(store.data());
        {
            QMutexLocker lock(&m_mutex);
            generation = ++m_generation;
            m_newest[owner] = generation;
        }
        m_pool.start([this, snapshot = std::move(snapshot), folder = std::move(folder), path = std::move(path),
                      store = std::move(store), generation, owner] {
            {
                QMutexLocker lock(&m_mutex);
                if (m_newest.value(owner) != generation)
                    return;  // a newer snapshot of the same store follows
                m_newest.remove(owner);
            }
            const std::optional<QString> failure = writeNow(snapshot, folder, path);
            {
                QMutexLocker lock(&m_mutex);
                if (failure)
                    m_failure = failure;
                else
                    m_written[owner] = std::max(m_written.value(owner), generation);
            }
            logChange(path, failure);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this, store, generation, failure] {
                if (!store)
                    return;
                if (failure)
                    takeFailure();
                store->noteJobsSaved(generation, failure);
            }, Qt::QueuedConnection);
        });
        return generation;
    }

    void waitForDone() { m_pool.waitForDone(); }

    // The newest generation of the store's that was written whole.
    quint64 written(const JobStore *store)
    {
        QMutexLocker lock(&m_mutex);
        return m_written.value(quintptr(store));
    }
    void forget(const JobStore *store)
    {
        QMutexLocker lock(&m_mutex);
        m_written.remove(quintptr(store));
    }

    std::optional<QString> takeFailure()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_failure, std::nullopt);
    }

private:
    // A write that fails after one that succeeded (or fails for another
    // reason), and the first that succeeds again, leave one line in
    // Logs/jobs.log: a disk that stays full adds no line per write. Runs only
    // on the writer thread.
    void logChange(const QString &path, const std::optional<QString> &failure)
    {
        const auto last = m_logged.constFind(path);
        if (failure ? (last != m_logged.cend() && *last == *failure) : last == m_logged.cend())
            return;
        if (failure)
            m_logged.insert(path, *failure);
        else
            m_logged.remove(path);
        appendJobFileLog(failure ? *failure : QStringLiteral("Der Verlauf ist wieder gespeichert."));
    }

    // The ended jobs as one pretty-printed array, written atomically; the
    // message for errorMessage on a failure. Runs only on the writer thread.
    std::optional<QString> writeNow(const JobList &jobs, const QString &folder, const QString &path)
    {
        const QString prefix = QStringLiteral("Der Verlauf ließ sich nicht speichern: ");
        if (!QDir().mkpath(folder))
            return prefix + DataFolder::folderNotMade(folder);
        encode(jobs);
        // Written piece by piece: one string of the whole file would cost more
        // in fresh memory than the disk costs.
        // Unbuffered, so a write the disk refuses (no space left) fails at
        // once with the disk's reason: the commit after it would only know
        // that some write failed.
        QSaveFile file(path);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        QString reason = written ? QString() : file.errorString();
        const auto put = [&file, &written, &reason](const std::string &piece) {
            // A short write is tried on: the write that takes no byte tells why.
            for (qsizetype at = 0; written && at < qsizetype(piece.size());) {
                const qint64 taken = file.write(piece.data() + at, qint64(piece.size()) - at);
                written = taken > 0;
                at += qsizetype(taken);
            }
            if (!written && reason.isEmpty())
                reason = file.errorString();
        };
        bool any = false;
        for (const RunText &run : std::as_const(m_runTexts)) {
            if (run.text.empty())
                continue;
            put(any ? std::string(",\n") : std::string("[\n"));
            put(run.text);
            any = true;
        }
        put(any ? std::string("\n]") : std::string("[]"));
        if (!written)
            return prefix + reason;
        if (!file.commit())
            return prefix + file.errorString();
        return std::nullopt;
    }

    // The text of the ended jobs of one run, each job as an element of the
    // pretty-printed array, joined by ",\n".
    struct RunText {
        const Job *first = nullptr;  // where the run's jobs live
        qsizetype count = 0;
        std::string text;
    };

    // Brings m_runTexts up to the snapshot: together they are the text of
    // the whole array pretty-printed at once. A run that the previous
    // snapshot shared (the same jobs at the same place: any change to a
    // shared run copies it elsewhere) keeps its text, so a write encodes only
    // the runs that changed since the one before, and an answer that waits
    // for the write waits for little more than the disk.
    void encode(const JobList &jobs)
    {
        QList<RunText> texts;
        for (qsizetype begin = 0; begin < jobs.size(); begin += JobList::runLength) {
            RunText run{&jobs.at(begin), std::min(JobList::runLength, jobs.size() - begin), {}};
            const qsizetype index = texts.size();
            if (index < m_runTexts.size() && m_runTexts.at(index).first == run.first
                && m_runTexts.at(index).count == run.count) {
                run.text = std::move(m_runTexts[index].text);
            } else {
                for (qsizetype i = begin; i < begin + run.count; ++i) {
                    if (!jobs.at(i).state.isEnded())
                        continue;
                    std::string element =
                        jobs.at(i).toJson().dump(2, ' ', false, json::error_handler_t::replace);
                    if (!run.text.empty())
                        run.text += ",\n";
                    run.text += "  ";
                    for (const char c : element) {
                        run.text += c;
                        if (c == '\n')
                            run.text += "  ";
                    }
                }
            }
            texts.append(std::move(run));
        }
        m_runTexts = std::move(texts);
        m_encoded = jobs;  // keeps the runs where they are while their texts are kept
    }

    QMutex m_mutex;
    quint64 m_generation = 0;            // guarded by m_mutex
    QHash<quintptr, quint64> m_newest;   // per store, guarded by m_mutex
    QHash<quintptr, quint64> m_written;  // per store, guarded by m_mutex
    QList<RunText> m_runTexts;           // the writer thread's own
    JobList m_encoded;                   // the writer thread's own
    std::optional<QString> m_failure;    // guarded by m_mutex
    QHash<QString, QString> m_logged;    // the writer thread's own: the failure last logged per file
    QThreadPool m_pool;
};

// Appends "<yyyy-MM-dd HH:mm:ss +0000> <event>" to Logs/jobs.log. A log that
// cannot be written (the disk that refused the job file may refuse it too)
// loses the line; the window and the answers still tell of the failure.
void appendJobFileLog(const QString &event)
{
    const QString line = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                         + QStringLiteral(" +0000 ") + event + u'\n';
    QDir().mkpath(DataFolder::logs());
    QFile file(JobStore::jobFileLogPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8());
}

JobFileWriter &jobFileWriter()
{
    static JobFileWriter writer;
    return writer;
}
} // namespace

// What the worker thread made of the job file.
struct JobStore::LoadedJobs {
    QString path;
    // Why the file could not be read or decoded (it is then kept aside); empty when it was.
    QString problem;
    JobList jobs;
    // Their orders, derived beside the start-up as well.
    std::shared_ptr<OrderCache> orders;
    qint64 highestNumber = 0;
    std::optional<qint64> highestOrder;
    // The highest order number of a folder on disk.
    qint64 highestOrderOnDisk = 0;
    QImage lastImage;
};

struct JobStore::PendingLoad {
    QFuture<LoadedJobs> reading;
    qint64 bytes = 0;  // the job file's size when the reading began
};

JobStore::JobStore(Options options, QObject *parent)
    : JobActions(parent)
    , m_clock(options.clock ? options.clock : StoreClock::system())
    , m_requestLog(options.requestLog)
    , m_textSlots(options.textSlots)
    , m_engines(options.engines)
    , m_remote(std::move(options.remote))
{
    if (!m_requestLog || !m_textSlots || !m_engines)
        qFatal("JobStore: the request log, the text slots and the local engines are handed in");
    m_textSlots->setLaneBusy([this] { return m_isWorking; });
    // First of all receivers, so that every later one reads current orders.
    connect(this, &JobStore::jobsChanged, this, &JobStore::absorbJobChanges);
    startLoading();
    if (options.migrateTextModel)
        migrateDefaultTextModel();
}

JobStore::~JobStore()
{
    if (m_pendingLoad)
        m_pendingLoad->reading.waitForFinished();
    if (m_orderNumberWritePending)
        Settings::setNextOrderNumber(m_nextOrderNumber);
    if (m_idleTask)
        m_idleTask->cancel();
    if (m_audioIdleTask)
        m_audioIdleTask->cancel();
    // Nobody is left waiting for ever: job waits end without a job (text
    // waits end as cancelled when the slots go, right after the store).
    m_textSlots->setLaneBusy({});
    for (const auto &[generation, waiting] : std::exchange(m_saveWaiters, {}))
        waiting->resume(false);
    const auto waiters = std::exchange(m_waiters, {});
    for (const auto &list : waiters) {
        for (const auto &waiting : list)
            waiting->resume(std::nullopt);
    }
    m_requestLog->waitForLogWrites();
    jobFileWriter().waitForDone();
    // The writes the event loop will not hear of: their results take their names now.
    settleWritten(jobFileWriter().written(this));
    jobFileWriter().forget(this);
}

void JobStore::setJobs(QList<Job> jobs)
{
    jobList() = JobList::fromList(std::move(jobs));
    Q_EMIT jobsChanged();
}

bool JobStore::updateJob(const QUuid &id, const std::function<void(Job &)> &change)
{
    for (qsizetype i = 0; i < jobList().size(); ++i) {
        if (jobList().at(i).id == id) {
            Job &job = jobList().edit(i);
            change(job);
            noteJobChange(job);
            Q_EMIT jobsChanged();
            return true;
        }
    }
    return false;
}

void JobStore::setModelLoaded(bool loaded)
{
    if (m_isModelLoaded == loaded)
        return;
    m_isModelLoaded = loaded;
    Q_EMIT isModelLoadedChanged();
}

void JobStore::setLastImage(const QImage &image)
{
    loadBeforeChange();
    m_lastImage = image;
    Q_EMIT lastImageChanged();
}

void JobStore::setErrorMessage(const std::optional<QString> &message)
{
    loadBeforeChange();
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void JobStore::refreshAudioRunning()
{
    const bool running = m_engines && m_engines->isAudioServiceRunning();
    if (m_isAudioRunning == running)
        return;
    m_isAudioRunning = running;
    Q_EMIT isAudioRunningChanged();
}

void JobStore::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}

void JobStore::setAsideUnreadable(const QString &path, const QString &why)
{
    UnreadableFile::setAside(path, m_clock->now(), why);
}

// ---- Jobs ----

QString JobStore::jobsFilePath() { return DataFolder::path(QStringLiteral("jobs.json")); }

JobStore::LoadedJobs JobStore::readJobFile(const QString &path, const QStringList &roots)
{
    LoadedJobs loaded;
    loaded.path = path;
    // Only once the job file was read whole (or found unreadable): what a
    // run left under staging names is settled against it. No job of this run
    // exists yet, so none is being written.
    // Each file put back or removed is logged as it happens: a start ended
    // midway leaves the record of what it did.
    const auto sweep = [&loaded, &roots](const JobList *jobs) {
        loaded.highestOrderOnDisk = ResultFileOwner::settleAtStart(jobs, roots, appendJobFileLog).highestOrder;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // There but not readable (rights, a folder in its place): kept aside as
        // well, since the next save would replace it.
        if (file.exists())
            loaded.problem = file.errorString();
        if (loaded.problem.isEmpty()) {
            const JobList none;
            sweep(&none);
        } else {
            sweep(nullptr);
        }
        return loaded;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QString problem;
    QList<Job> jobs =
        JsonList::decodeInParallel<Job>(
            bytes, [](const json &item, QString *error) { return Job::fromJson(item, error); }, problem);
    if (!problem.isEmpty()) {
        loaded.problem = problem;
        sweep(nullptr);
        return loaded;
    }
    for (Job &job : jobs) {
        if (job.state.isOpen())
            job.state = Job::State::failed(QStringLiteral("Anwendung wurde beendet"));
        if (job.client == QLatin1String("Fenster"))
            job.client = QStringLiteral("Tessro");
        loaded.highestNumber = std::max(loaded.highestNumber, job.number);
        if (job.orderNumber)
            loaded.highestOrder = std::max(loaded.highestOrder.value_or(*job.orderNumber), *job.orderNumber);
    }
    loaded.jobs = JobList::fromList(std::move(jobs));
    sweep(&loaded.jobs);
    // The newest finished image decides the preview, even without a file.
    for (auto it = loaded.jobs.crbegin(); it != loaded.jobs.crend(); ++it) {
        if (it->state.kind != Job::State::Case::finished || it->effectiveKind() != Job::Kind::image)
            continue;
        if (it->fileURL) {
            QImageReader reader(it->fileURL->toLocalFile());
            loaded.lastImage = reader.read();
        }
        break;
    }
    loaded.orders = deriveAllOrders(loaded.jobs);
    return loaded;
}

void JobStore::startLoading()
{
    // A store made again in this process reads what the one before it wrote.
    jobFileWriter().waitForDone();
    m_pendingLoad = std::make_unique<PendingLoad>();
    m_pendingLoad->bytes = QFileInfo(jobsFilePath()).size();
    m_pendingLoad->reading = QtConcurrent::run(readJobFile, jobsFilePath(), numberedRoots());
    // Taken in on the event loop once read, if nothing asked for the jobs before.
    auto *watcher = new QFutureWatcher<LoadedJobs>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        loadBeforeChange();
    });
    watcher->setFuture(m_pendingLoad->reading);
}

void JobStore::finishLoading()
{
    // Taken out first: what takeIn changes of the store must not load again.
    // Done at once when the event loop takes it in; only a change that comes
    // before the reading ended waits for it here.
    const std::unique_ptr<PendingLoad> pending = std::move(m_pendingLoad);
    pending->reading.waitForFinished();
    takeIn(pending->reading.takeResult());
}

void JobStore::setNextOrderNumber(qint64 value)
{
    loadBeforeChange();
    m_nextOrderNumber = value;
}

qint64 JobStore::bytesBeingRead() const { return m_pendingLoad ? m_pendingLoad->bytes : 0; }

QCoro::Task<void> JobStore::whenLoaded()
{
    if (isLoaded())
        co_return;
    co_await qCoro(this, &JobStore::loadTakenIn);
}

void JobStore::takeIn(LoadedJobs loaded)
{
    // Those who observe the store and those who wait without blocking go on
    // once the caller that took the jobs in has finished.
    QMetaObject::invokeMethod(this, [this, problem = !loaded.problem.isEmpty()] {
        // The kept orders are those of the list taken in: nothing to derive again.
        m_changeNoted = true;
        Q_EMIT jobsChanged();
        if (problem)
            Q_EMIT errorMessageChanged();
        if (!m_lastImage.isNull())
            Q_EMIT lastImageChanged();
        Q_EMIT loadTakenIn();
    }, Qt::QueuedConnection);
    // A new order goes past every order the file names and every order folder on disk.
    m_nextOrderNumber = std::max({m_nextOrderNumber, loaded.highestOrder.value_or(0) + 1, loaded.highestOrderOnDisk + 1});
    if (!loaded.problem.isEmpty()) {
        // Kept aside, so the next save cannot write over the only copy.
        setAsideUnreadable(loaded.path, loaded.problem);
        m_errorMessage = QStringLiteral("Der Verlauf ließ sich nicht lesen: ") + loaded.problem;
        return;
    }
    const bool none = loaded.jobs.isEmpty();
    m_jobs = std::move(loaded.jobs);
    m_nextNumber = none ? 1 : loaded.highestNumber + 1;
    m_lastImage = std::move(loaded.lastImage);
    const bool moved = relocateResultFiles();
    // The kept orders are derived from the new list: those derived beside
    // the reading, unless result files moved since.
    absorbJobChanges();
    if (!moved && loaded.orders)
        keepOrders(std::move(loaded.orders));
    if (moved)
        saveJobs();
}

void JobStore::saveJobs()
{
    // The list is shared with the writer, not copied: encoding and writing run
    // off the main thread, so a large store never holds up requests.
    m_savesAsked = jobFileWriter().write(jobList(), DataFolder::root(), jobsFilePath(), QPointer<JobStore>(this));
    stampForSave(m_savesAsked);
}

QCoro::Task<void> JobStore::whenJobsSaved()
{
    const quint64 target = m_savesAsked;
    if (m_savesDone >= target)
        co_return;
    auto waiting = std::make_shared<StoreWait::Waiting<bool>>();
    m_saveWaiters.append({target, waiting});
    StoreWait::Awaiter<bool> awaiter{waiting};
    co_await awaiter;
}

QString JobStore::jobFileLogPath() { return DataFolder::logs() + QStringLiteral("/jobs.log"); }

void JobStore::noteJobsSaved(quint64 generation, const std::optional<QString> &failure)
{
    if (failure)
        setErrorMessage(*failure);
    else if (m_jobFileProblem && m_errorMessage == m_jobFileProblem)
        setErrorMessage(std::nullopt);  // the window's notice goes with the problem
    m_jobFileProblem = failure;
    if (!failure)
        settleWritten(generation);
    m_savesDone = std::max(m_savesDone, generation);
    m_saveWaiters.removeIf([this](const auto &entry) {
        if (entry.first > m_savesDone)
            return false;
        entry.second->resume(true);
        return true;
    });
}

void waitForJobFileWrites() { jobFileWriter().waitForDone(); }

void waitForJobWrites(JobStore &store)
{
    jobFileWriter().waitForDone();
    if (const std::optional<QString> failure = jobFileWriter().takeFailure())
        store.setErrorMessage(*failure);
    store.settleWritten(jobFileWriter().written(&store));
}

std::optional<Job> JobStore::findJob(const QUuid &id) const
{
    for (const Job &job : jobList()) {
        if (job.id == id)
            return job;
    }
    return std::nullopt;
}

QList<Job> JobStore::familyJobs(const QUuid &orderID) const
{
    QList<Job> found;
    for (const Job &job : jobList()) {
        if (job.orderID() == orderID)
            found.append(job);
    }
    return found;
}

// Jobs read from the file are never open, and a new job is added only after
// they were taken in: before that, the empty list rightly says none is open.
std::optional<Job> JobStore::runningJob() const
{
    for (const Job &job : jobList()) {
        if (job.state.kind == Job::State::Case::running)
            return job;
    }
    return std::nullopt;
}

int JobStore::queuedCount() const
{
    return int(std::count_if(jobList().begin(), jobList().end(),
                             [](const Job &j) { return j.state.kind == Job::State::Case::queued; }));
}

int JobStore::openJobCount() const
{
    return int(std::count_if(jobList().begin(), jobList().end(), [](const Job &j) { return j.state.isOpen(); }));
}

void JobStore::cancelJob(const QUuid &id)
{
    for (qsizetype i = 0; i < jobList().size(); ++i) {
        if (jobList().at(i).id != id)
            continue;
        if (jobList().at(i).state.kind != Job::State::Case::queued)
            return;
        endUnstarted(jobList().edit(i), QStringLiteral("abgebrochen"));
        return;
    }
}

QCoro::Task<std::optional<Job>> JobStore::result(QUuid id)
{
    const auto job = findJob(id);
    if (!job)
        co_return std::nullopt;  // nothing would ever wake the caller
    std::optional<Job> ended = job;
    if (!job->state.isEnded()) {
        auto waiting = std::make_shared<StoreWait::Waiting<std::optional<Job>>>();
        m_waiters[id].append(waiting);
        // Named first: see "Named awaits" in docs/decisions/runtime.md.
        StoreWait::Awaiter<std::optional<Job>> awaiter{waiting};
        ended = co_await awaiter;
    }
    // Every end of a job asks for a save in the same turn: the newest save
    // asked for by now holds it.
    if (ended) {
        const QPointer<JobStore> self(this);
        QCoro::Task<void> saving = whenJobsSaved();
        co_await std::move(saving);
        // As it stands once written: a version that replaced another meanwhile moved its file.
        if (self)
            if (std::optional<Job> now = findJob(id); now && now->state.isEnded())
                ended = std::move(now);
    }
    co_return ended;
}

void JobStore::wakeWaiters(const Job &job)
{
    const auto list = m_waiters.take(job.id);
    for (const auto &waiting : list)
        waiting->resume(job);
}

int JobStore::jobWaiterCount(const QUuid &id) const { return int(m_waiters.value(id).size()); }
