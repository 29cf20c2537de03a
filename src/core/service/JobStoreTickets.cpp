// What a ticket poll learns: whether the ticket's work runs, what is ahead of
// it, the expected seconds and the progress of its running job.
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"

QList<QUuid> JobStore::ticketJobIDs(const QUuid &ticket) const { return m_tickets.value(ticket); }

// Appends without a duplicate check.
void JobStore::fileUnderTicket(const QUuid &ticket, const QUuid &job) { m_tickets[ticket].append(job); }

void JobStore::forgetTicket(const QUuid &ticket) { m_tickets.remove(ticket); }

// nullopt when the ticket is neither filed nor waiting for a text slot, or when it has no open
// jobs or none of them queued.
std::optional<JobStore::TicketStatus> JobStore::ticketJobs(const QUuid &ticket) const
{
    const auto listed = m_tickets.constFind(ticket);
    if (listed == m_tickets.constEnd()) {
        // Not in the store: maybe a text request waiting for a slot.
        const QList<TextWaiter> waiters = m_textSlots->orderedTextWaiters();
        for (qsizetype p = 0; p < waiters.size(); ++p) {
            if (waiters.at(p).ticket != ticket)
                continue;
            TicketStatus status;
            status.ahead = int(p) + 1;
            if (const std::optional<double> text = typicalTextSeconds())
                status.estimate = double(p + 2) * *text / double(std::max(m_textSlots->textConcurrency(), 1));
            return status;
        }
        return std::nullopt;
    }

    QList<const Job *> open;
    for (const Job &job : jobList()) {
        if (listed->contains(job.id) && job.state.isOpen())
            open.append(&job);
    }
    if (open.isEmpty())
        return std::nullopt;

    for (const Job *running : std::as_const(open)) {
        // The first running job of the ticket answers; step and total are given only when the
        // total is known.
        if (running->state.kind != Job::State::Case::running)
            continue;
        TicketStatus status;
        status.running = true;
        if (running->state.of >= 1) {
            status.step = running->state.step;
            status.of = running->state.of;
        }
        // Remaining time of the running job plus the typical time of each other open job of the
        // ticket.
        double estimate = remainingSeconds(*running);
        for (const Job *other : std::as_const(open)) {
            if (other->id != running->id)
                estimate += typicalSeconds(*other);
        }
        status.estimate = estimate;
        return status;
    }

    // The order in which the local lane takes queued jobs: speech first.
    QList<const Job *> waiting;
    for (const Job &job : jobList()) {
        if (job.state.kind == Job::State::Case::queued && job.effectiveKind() == Job::Kind::speech)
            waiting.append(&job);
    }
    for (const Job &job : jobList()) {
        if (job.state.kind == Job::State::Case::queued && job.effectiveKind() != Job::Kind::speech)
            waiting.append(&job);
    }
    qsizetype position = -1;
    // The position of the ticket's first queued job in that order.
    for (qsizetype i = 0; i < waiting.size() && position < 0; ++i) {
        if (listed->contains(waiting.at(i)->id))
            position = i;
    }
    if (position < 0)
        return std::nullopt;

    const std::optional<Job> running = runningJob();
    TicketStatus status;
    // The running job of the lane counts as one more ahead.
    status.ahead = int(position) + (running ? 1 : 0);
    double estimate = 0;
    for (qsizetype i = 0; i < position; ++i)
        estimate += typicalSeconds(*waiting.at(i));
    // The open jobs include the ticket's own queued ones, so their typical times count too.
    for (const Job *job : std::as_const(open))
        estimate += typicalSeconds(*job);
    if (running)
        estimate += remainingSeconds(*running);
    status.estimate = estimate;
    return status;
}
