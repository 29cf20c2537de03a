#include "core/api/tickets/AsyncJobs.h"

#include "core/service/JobStore.h"

#include <QPointer>
#include <algorithm>

namespace {

// The ticket rules' view of the job store: what a ticket's jobs and waiting
// text request are doing, and how long they will likely take.
class StoreTicketQueue : public TicketQueue {
public:
    explicit StoreTicketQueue(JobStore *store)
        : m_store(store)
    {
    }

    Report ticketJobs(const QUuid &ticket) override
    {
        Report report;
        if (!m_store)
            return report;
        const QDateTime now = m_store->clock().now();
        const QList<Job> &jobs = m_store->jobs();
        const auto listed = m_store->tickets().constFind(ticket);
        if (listed != m_store->tickets().constEnd()) {
            QList<const Job *> mine;
            for (const Job &job : jobs)
                if (listed->contains(job.id))
                    mine.append(&job);
            const bool anyOpen = std::any_of(mine.begin(), mine.end(), [](const Job *j) { return j->state.isOpen(); });
            if (!anyOpen)
                return report;
            const std::optional<Job> running = m_store->runningJob();
            const Job *myRunning = nullptr;
            for (const Job *job : mine)
                if (job->state.kind == Job::State::Case::running) {
                    myRunning = job;
                    break;
                }
            if (myRunning) {
                report.state = Report::Running;
                report.ahead = 0;
                double estimate = remaining(*myRunning, now);
                for (const Job *job : mine)
                    if (job != myRunning && job->state.isOpen())
                        estimate += estimateOf(*job);
                report.estimate = estimate;
                if (myRunning->state.of >= 1) {
                    report.step = int(myRunning->state.step);
                    report.total = int(myRunning->state.of);
                }
                return report;
            }
            // All queued: queued speech jobs go first, then the others.
            QList<const Job *> order;
            for (const Job &job : jobs)
                if (job.state.kind == Job::State::Case::queued && job.effectiveKind() == Job::Kind::speech)
                    order.append(&job);
            for (const Job &job : jobs)
                if (job.state.kind == Job::State::Case::queued && job.effectiveKind() != Job::Kind::speech)
                    order.append(&job);
            // The ticket's place is that of its first job still waiting: its
            // earlier jobs may have ended while others ran in between.
            qsizetype position = -1;
            for (qsizetype i = 0; i < order.size() && position < 0; ++i)
                if (mine.contains(order.at(i)))
                    position = i;
            if (position < 0)
                return report;
            report.state = Report::Queued;
            report.ahead = int(position) + (running ? 1 : 0);
            double estimate = 0;
            for (qsizetype i = 0; i < position; ++i)
                estimate += estimateOf(*order.at(i));
            for (const Job *job : mine)
                if (job->state.isOpen())
                    estimate += estimateOf(*job);
            if (running)
                estimate += remaining(*running, now);
            report.estimate = estimate;
            return report;
        }
        const QList<JobStore::TextWaiter> waiters = m_store->orderedTextWaiters();
        for (qsizetype j = 0; j < waiters.size(); ++j) {
            if (waiters.at(j).ticket != ticket)
                continue;
            report.state = Report::Queued;
            report.ahead = int(j) + 1;
            if (const std::optional<double> text = textEstimate(now)) {
                const int limit = m_store->textConcurrency();
                report.estimate = double(j + 2) * *text / double(limit < 2 ? 1 : limit);
            }
            return report;
        }
        return report;
    }

    QList<QUuid> ticketJobIDs(const QUuid &ticket) override
    {
        return m_store ? m_store->tickets().value(ticket) : QList<QUuid>();
    }

    void cancelJob(const QUuid &job) override
    {
        if (m_store)
            m_store->cancelJob(job);
    }

    bool cancelTextWaiter(const QUuid &ticket) override
    {
        return m_store && m_store->cancelTextWaiter(ticket);
    }

    void removeTicket(const QUuid &ticket) override
    {
        if (m_store)
            m_store->tickets().remove(ticket);
    }

private:
    static double middle(QList<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    }

    // The typical duration of a job of its kind, from the last 20 finished ones.
    double estimateOf(const Job &job) const
    {
        const Job::Kind kind = job.effectiveKind();
        QList<double> samples;
        const QList<Job> &jobs = m_store->jobs();
        for (auto it = jobs.crbegin(); it != jobs.crend() && samples.size() < 20; ++it) {
            if (it->state.kind != Job::State::Case::finished || it->effectiveKind() != kind || !it->startedAt
                || !it->finishedAt)
                continue;
            double seconds = double(it->startedAt->msecsTo(*it->finishedAt)) / 1000.0;
            if (kind == Job::Kind::music)
                seconds /= it->requestedSeconds ? std::max(*it->requestedSeconds, 1.0) : 60.0;
            samples.append(seconds);
        }
        const double requested = job.requestedSeconds.value_or(60.0);
        switch (kind) {
        case Job::Kind::image:
            return samples.isEmpty() ? 10.0 : middle(samples);
        case Job::Kind::speech:
            return samples.isEmpty() ? 6.0 : middle(samples);
        case Job::Kind::music:
            return (samples.isEmpty() ? 1.5 : middle(samples)) * requested;
        }
        return 10.0;
    }

    double remaining(const Job &job, const QDateTime &now) const
    {
        const double estimate = estimateOf(job);
        double left = estimate;
        if (job.state.of >= 1)
            left = estimate * (1.0 - double(job.state.step) / double(job.state.of));
        else if (job.startedAt)
            left = estimate - double(job.startedAt->msecsTo(now)) / 1000.0;
        return std::max(left, 1.0);
    }

    std::optional<double> textEstimate(const QDateTime &now) const
    {
        QList<double> samples;
        const QList<LogEntry> &log = m_store->log();
        for (auto it = log.crbegin(); it != log.crend() && samples.size() < 20; ++it) {
            if (it->status != 200
                || (it->kind != QLatin1String("Text generieren") && it->kind != QLatin1String("Bild erkennen")))
                continue;
            if (it->startedAt) {
                const QDateTime end = it->duration ? it->time.addMSecs(qint64(*it->duration * 1000.0)) : now;
                samples.append(double(it->startedAt->msecsTo(end)) / 1000.0);
            } else if (it->duration) {
                samples.append(*it->duration);
            }
        }
        if (samples.isEmpty())
            return std::nullopt;
        return middle(samples);
    }

    QPointer<JobStore> m_store;
};

// The store's ticket keeper and its view of the store, owned by the store.
class StoreAsyncJobs : public AsyncJobs {
public:
    explicit StoreAsyncJobs(JobStore *store)
        : AsyncJobs(nullptr, store)
        , m_queue(store)
    {
        setQueue(&m_queue);
        clock = [store = QPointer<JobStore>(store)] {
            return store ? store->clock().now() : QDateTime::currentDateTimeUtc();
        };
        schedule = [this, store](double seconds, std::function<void()> callback) {
            store->clock().after(seconds, this, std::move(callback));
        };
    }

private:
    StoreTicketQueue m_queue;
};

} // namespace

AsyncJobs *AsyncJobs::forStore(JobStore *store)
{
    if (auto *existing = store->findChild<AsyncJobs *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new StoreAsyncJobs(store);
}
