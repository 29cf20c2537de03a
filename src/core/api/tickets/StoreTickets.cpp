#include "core/api/tickets/AsyncJobs.h"

#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"

#include <QPointer>

namespace {

// The ticket rules' view of the job store: what a ticket's jobs and waiting
// text request are doing, and how long they will likely take (the store's own
// status and estimates).
class StoreTicketQueue : public TicketQueue {
public:
    StoreTicketQueue(JobStore *store, TextSlots *textSlots)
        : m_store(store)
        , m_slots(textSlots)
    {
    }

    Report ticketJobs(const QUuid &ticket) override
    {
        Report report;
        if (!m_store)
            return report;
        const std::optional<JobStore::TicketStatus> status = m_store->ticketJobs(ticket);
        if (!status)
            return report;
        report.state = status->running ? Report::Running : Report::Queued;
        report.ahead = status->ahead;
        report.estimate = status->estimate;
        report.step = status->step;
        report.total = status->of;
        return report;
    }

    QList<QUuid> ticketJobIDs(const QUuid &ticket) override
    {
        return m_store ? m_store->ticketJobIDs(ticket) : QList<QUuid>();
    }

    void cancelJob(const QUuid &job) override
    {
        if (m_store)
            m_store->cancelJob(job);
    }

    bool cancelTextWaiter(const QUuid &ticket) override
    {
        return m_store && m_slots && m_slots->cancelTextWaiter(ticket);
    }

    void removeTicket(const QUuid &ticket) override
    {
        if (m_store)
            m_store->forgetTicket(ticket);
    }

private:
    QPointer<JobStore> m_store;
    QPointer<TextSlots> m_slots;
};

// A ticket keeper and its view of the store, owned by whoever made the store.
class StoreAsyncJobs : public AsyncJobs {
public:
    StoreAsyncJobs(JobStore *store, TextSlots *textSlots)
        : AsyncJobs(nullptr)
        , m_queue(store, textSlots)
    {
        setQueue(&m_queue);
        clock = [store = QPointer<JobStore>(store)] {
            return store ? store->clock().now() : QDateTime::currentDateTimeUtc();
        };
        schedule = [this, store = QPointer<JobStore>(store)](double seconds, std::function<void()> callback) {
            if (store)
                store->clock().after(seconds, this, std::move(callback));
        };
    }

private:
    StoreTicketQueue m_queue;
};

} // namespace

std::unique_ptr<AsyncJobs> AsyncJobs::forStore(JobStore *store, TextSlots *textSlots)
{
    return std::make_unique<StoreAsyncJobs>(store, textSlots);
}
