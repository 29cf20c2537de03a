// Text slot admission: a limited number of text requests run at once, waiting
// callers go by priority, callers below full priority leave one slot free and
// are paused after each request in proportion to the time it worked.

#include "core/service/TextSlots.h"
#include "core/service/RequestLog.h"
#include "core/service/StoreWait.h"
#include "core/config/Settings.h"

#include <QSet>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Upper bound of the pause releaseTextSlot sets for a key. The pause is (100 / priority − 1) ×
// worked seconds: priority 50 after 10 s gives 10 s, while priority 1 after 60 s would give 5940 s
// and is held to 600.
constexpr double maxPauseSeconds = 600.0;
// Floor of the throttle wake's delay in grantTextSlots: a pause ending in 20 ms, or already ended,
// still schedules the next pass 50 ms out rather than at once.
constexpr double minWakeSeconds = 0.05;


} // namespace

// One queued wait. `place` is its key in every queue map; `deadline` points at its entry in
// m_deadlines so takeWaiter can erase it without a search; `waiting` is shared with the awaiter,
// so the outcome stays readable after the waiter leaves the queue.
struct TextSlots::SlotWaiter {
    TextWaiter info;
    QueueKey place;
    std::optional<std::multimap<qint64, QUuid>::iterator> deadline;
    std::shared_ptr<StoreWait::Waiting<TextSlot>> waiting = std::make_shared<StoreWait::Waiting<TextSlot>>();
};

// A null clock falls back to the system clock, so m_clock is never null for clock() and the
// timers.
TextSlots::TextSlots(std::shared_ptr<StoreClock> clock, RequestLog *log, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : StoreClock::system())
    , m_log(log)
{
}

TextSlots::~TextSlots()
{
    // Timers go first so no pass or time-out runs while the object is torn down; endAllWaits then
    // empties the queue, and resumed callers only run on a later event loop turn.
    if (m_throttleWake)
        m_throttleWake->cancel();
    if (m_deadlineTimer)
        m_deadlineTimer->cancel();
    // Quietly: whoever listens may already be on its way out.
    const QSignalBlocker quiet(this);
    endAllWaits();
}

int TextSlots::textConcurrency() const
{
    // An empty lane callback counts as not busy; the limit is read from the settings on every
    // call.
    const bool busy = m_laneBusy && m_laneBusy();
    return Settings::textConcurrency(busy ? Settings::TextLoad::busy : Settings::TextLoad::normal);
}

void TextSlots::setTextActive(int value)
{
    // Clamped at zero so a release without a matching grant cannot drive the count negative; the
    // signal fires only on a real change.
    value = std::max(0, value);
    if (m_textActive == value)
        return;
    m_textActive = value;
    Q_EMIT textActiveChanged();
}

void TextSlots::updateTextWaiting()
{
    const int waiting = int(m_queue.size());
    if (m_textWaiting == waiting)
        return;
    m_textWaiting = waiting;
    Q_EMIT textWaitingChanged();
}

// Order of steps: the fast path grants without queueing; otherwise the waiter is queued, an
// admission pass runs, and only a wait that pass left open gets a time-out and a coroutine.
Soon<TextSlot> TextSlots::acquireTextSlot(qint64 priority, std::optional<QString> key, std::optional<double> maxWait,
                                          std::optional<QUuid> entry, std::optional<QUuid> ticket, QUuid waiterID,
                                          std::optional<QString> client)
{
    if (takeFreeTextSlot(priority, key, client))
        return TextSlot::granted;
    if (client) {
        // A client's wait ends at the latest after the longest wait, whatever it asked for.
        const double longest = ticket ? longestTicketWaitSeconds : longestWaitSeconds;
        // Example: a client asking 1000 s without a ticket waits at most 300 s, one asking nothing
        // also 300 s, one with a ticket at most 3600 s; the window keeps its maxWait, possibly
        // none.
        maxWait = std::min(maxWait.value_or(longest), longest);
    }
    auto waiter = std::make_shared<SlotWaiter>();
    // A null waiterID gets a fresh id, which is not handed back to the caller.
    waiter->info.id = waiterID.isNull() ? QUuid::createUuid() : waiterID;
    waiter->info.ticket = ticket;
    waiter->info.priority = priority;
    // The key is kept only below full priority, the same rule the lease applies, so a priority-100
    // wait is never paused or held back by a key.
    if (priority <= 99)
        waiter->info.key = key;
    waiter->info.entry = entry;
    waiter->info.client = std::move(client);
    const auto waiting = waiter->waiting;
    waiterID = waiter->info.id;

    // Negating the priority makes higher priorities sort first in the ascending map, and the
    // arrival counter orders equal priorities first come, first served. A second wait under a name
    // already waiting is not queued; the first wait stays.
    if (!m_byID.contains(waiterID)) {
        waiter->place = QueueKey{-priority, ++m_arrivals};
        addWaiter(waiter);
    } else {
        waiting->resume(TextSlot::cancelled);  // one wait per name
    }
    updateTextWaiting();
    // This pass may grant the new waiter or refuse it as shared at once; resume() sets the value
    // before queuing any resumption, so the check below sees it and returns without suspending.
    grantTextSlots();
    if (waiting->value)
        return *waiting->value;
    // Only waits still open after the pass get a time-out; a window wait without maxWait has none.
    if (maxWait)
        boundWait(*waiter, *maxWait);
    return waitForTextSlot(waiting);
}

bool TextSlots::takeFreeTextSlot(qint64 priority, const std::optional<QString> &key,
                                 const std::optional<QString> &client)
{
    // Whoever waits may come first, be marked as held back by its key or be
    // refused beyond its share once the caller counts: that takes the pass.
    if (!m_queue.empty())
        return false;
    // Example: with limit 8 and 7 active the last slot is left to the pass; with limit 1 the
    // single slot is taken here when free, as there is no spare slot to keep.
    const int limit = textConcurrency();
    // The last slot goes by shares and to full priority only: the pass again.
    if (m_textActive >= limit || (limit > 1 && m_textActive >= limit - 1))
        return false;
    // A keyed caller is left to wait when a request of its key runs or the key's pause has not
    // ended, the same conditions heldBackByKey applies in the pass.
    const bool keyed = priority <= 99 && key;
    if (keyed) {
        if (m_throttledRunning.value(*key, 0) > 0)
            return false;
        const auto until = m_throttledUntil.constFind(*key);
        if (until != m_throttledUntil.constEnd() && *until > m_clock->now())
            return false;  // paused: the pass marks the log line and wakes at the pause's end
    }
    // The bookkeeping matches a grant in grantTextSlots; the throttle wake is dropped because the
    // queue is empty and no later pass is needed.
    setTextActive(m_textActive + 1);
    if (keyed)
        m_throttledRunning[*key] = m_throttledRunning.value(*key, 0) + 1;
    if (client)
        ++m_heldBy[*client];
    dropThrottleWake();
    return true;
}

// When the value is already set the coroutine does not suspend; otherwise resume() schedules it on
// a later event loop turn and await_resume moves the outcome out.
QCoro::Task<TextSlot> TextSlots::waitForTextSlot(std::shared_ptr<StoreWait::Waiting<TextSlot>> waiting)
{
    // Named first: see "Named awaits" in docs/decisions/runtime.md.
    StoreWait::Awaiter<TextSlot> awaiter{waiting};
    co_return co_await awaiter;
}

void TextSlots::boundWait(SlotWaiter &waiter, double maxWait)
{
    // The time-out goes when the wait ends (takeWaiter): left behind, every
    // admitted request would keep one until its longest wait passed.
    constexpr double longestSeconds = 1e9;  // some thirty years: "never" without overflowing the milliseconds
    // Negative waits become 0 and time out at the next timer turn; 2.5 s gives a due time 2500
    // steady milliseconds from now.
    const double seconds = std::isfinite(maxWait) ? std::clamp(maxWait, 0.0, longestSeconds) : 0.0;
    const qint64 ms = qint64(std::llround(seconds * 1000.0));
    const qint64 due = m_clock->steadyMs() + ms;
    waiter.deadline = m_deadlines.emplace(due, waiter.info.id);
    // The single timer is rearmed only for a due time earlier than the one it watches; later
    // time-outs are picked up when endDueWaits rearms.
    if (!m_deadlineTimer || due < m_deadlineTimerDue)
        armDeadlineTimer();
}

void TextSlots::armDeadlineTimer()
{
    // The timer is replaced, not adjusted; with no time-outs left none is armed. A due time
    // already past gives a zero delay, and the QPointer keeps a late callback away from a
    // destroyed object.
    if (m_deadlineTimer) {
        m_deadlineTimer->cancel();
        m_deadlineTimer.reset();
    }
    if (m_deadlines.empty())
        return;
    m_deadlineTimerDue = m_deadlines.begin()->first;
    const qint64 left = std::max<qint64>(0, m_deadlineTimerDue - m_clock->steadyMs());
    QPointer<TextSlots> self(this);
    m_deadlineTimer = m_clock->after(double(left) / 1000.0, this, [self] {
        if (self)
            self->endDueWaits();
    });
}

void TextSlots::endDueWaits()
{
    m_deadlineTimer.reset();
    const qint64 now = m_clock->steadyMs();
    // Due together: in the order their time-outs fall, then of arrival.
    QList<QUuid> due;
    // Ids are collected first because endTextWait erases each entry from m_deadlines, which would
    // invalidate the iterator walking it.
    for (auto it = m_deadlines.cbegin(); it != m_deadlines.cend() && it->first <= now; ++it)
        due.append(it->second);
    for (const QUuid &id : std::as_const(due))
        endTextWait(id, TextSlot::timedOut);
    // Rearms for the earliest time-out still left, if any.
    armDeadlineTimer();
}

QList<TextWaiter> TextSlots::orderedTextWaiters() const
{
    QList<TextWaiter> list;
    list.reserve(qsizetype(m_queue.size()));
    for (const auto &[place, waiter] : m_queue)
        list.append(waiter->info);
    return list;
}

TextSlots::ClientQueue &TextSlots::clientQueueOf(const TextWaiter &w)
{
    // operator[] creates an empty queue for a client that has none; addWaiter relies on that, and
    // takeWaiter erases it again once empty.
    return w.client ? m_clientQueues[*w.client] : m_windowQueue;
}

void TextSlots::addWaiter(const std::shared_ptr<SlotWaiter> &waiter)
{
    // Every queued waiter sits in m_queue, m_byID and one client queue; keyed ones below full
    // priority also in m_keyed, ticketed ones in m_byTicket. takeWaiter undoes each of these.
    const TextWaiter &w = waiter->info;
    m_queue.emplace(waiter->place, waiter);
    m_byID.insert(w.id, waiter->place);
    clientQueueOf(w).emplace(waiter->place, waiter.get());
    if (w.priority <= 99 && w.key)
        m_keyed.emplace(waiter->place, waiter.get());
    if (w.ticket)
        m_byTicket[*w.ticket].append(w.id);
}

std::shared_ptr<TextSlots::SlotWaiter> TextSlots::takeWaiter(const QUuid &waiterID)
{
    const auto found = m_byID.constFind(waiterID);
    if (found == m_byID.constEnd())
        return nullptr;
    // An id without a queue node is dropped from m_byID and reported as not waiting.
    const auto node = m_queue.find(*found);
    m_byID.erase(found);
    if (node == m_queue.end())
        return nullptr;
    std::shared_ptr<SlotWaiter> waiter = std::move(node->second);
    m_queue.erase(node);
    // With the last time-out gone the timer is cancelled; otherwise it may stay armed for a
    // removed entry, and endDueWaits then finds nothing due and rearms for the next.
    if (waiter->deadline) {
        m_deadlines.erase(*waiter->deadline);
        if (m_deadlines.empty() && m_deadlineTimer) {
            m_deadlineTimer->cancel();
            m_deadlineTimer.reset();
        }
    }
    m_keyed.erase(waiter->place);
    if (const auto &client = waiter->info.client) {
        const auto queue = m_clientQueues.find(*client);
        if (queue != m_clientQueues.end()) {
            queue->erase(waiter->place);
            // Empty client queues are removed so clientCount and refuseBeyondShares see only
            // clients that still wait.
            if (queue->empty())
                m_clientQueues.erase(queue);
        }
    } else {
        m_windowQueue.erase(waiter->place);
    }
    if (const auto &ticket = waiter->info.ticket) {
        const auto byTicket = m_byTicket.find(*ticket);
        if (byTicket != m_byTicket.end()) {
            byTicket->removeOne(waiterID);
            if (byTicket->isEmpty())
                m_byTicket.erase(byTicket);
        }
    }
    return waiter;
}

bool TextSlots::heldBackByKey(const TextWaiter &w, const QDateTime &now, std::optional<QDateTime> *wake) const
{
    if (w.priority > 99 || !w.key)
        return false;
    const auto until = m_throttledUntil.constFind(*w.key);
    const bool paused = until != m_throttledUntil.constEnd() && *until > now;
    // `wake` keeps the earliest pause end over successive calls, so one pass learns when the first
    // held-back key frees up.
    if (paused && wake && (!*wake || *until < **wake))
        *wake = *until;
    // A running request of the same key holds its other waits back even without a pause, so
    // requests of one key below full priority run one at a time.
    return paused || m_throttledRunning.value(*w.key, 0) > 0;
}

int TextSlots::clientCount() const
{
    // Each client counts once: those holding a slot plus those only waiting. Example: A holds 2, B
    // only waits, C holds 1 and waits: 3. The window's own requests are no client.
    int count = 0;
    for (auto it = m_heldBy.cbegin(); it != m_heldBy.cend(); ++it)
        if (it.value() > 0)
            ++count;
    for (auto it = m_clientQueues.cbegin(); it != m_clientQueues.cend(); ++it)
        if (m_heldBy.value(it.key(), 0) <= 0)
            ++count;
    return count;
}

int TextSlots::shareOf(int limit, int clients)
{
    // Ceiling division: 8 slots for 3 clients gives (8 + 2) / 3 = 3; no clients gives the whole
    // limit.
    return clients > 0 ? (limit + clients - 1) / clients : limit;
}

int TextSlots::heldBy(const std::optional<QString> &client) const
{
    return client ? m_heldBy.value(*client, 0) : 0;
}

TextSlots::SlotWaiter *TextSlots::nextGrant(const QDateTime &now, int limit) const
{
    // Example: limit 8, 7 active, 2 clients counted: lastSlotShare is shareOf(8, 3) = 3, so a
    // client already holding 3 cannot take the eighth slot.
    const bool lastSlot = limit > 1 && m_textActive >= limit - 1;
    // The last slot goes to a client below its share with room for one
    // more client, so that a newcomer finds it free.
    const int lastSlotShare = lastSlot ? shareOf(limit, clientCount() + 1) : limit;
    SlotWaiter *chosen = nullptr;
    int chosenHeld = 0;
    // All waits of one client count the same slots held, so its first wait
    // that may take a slot stands for the client.
    const auto consider = [&](const ClientQueue &queue, int held) {
        if (lastSlot && held >= lastSlotShare)
            return;  // the last slot is kept for another client
        for (const auto &[place, waiter] : queue) {
            // Places sort by negated priority, so a larger first element means a lower priority
            // and nothing further in this queue can win.
            if (chosen && place.first > chosen->place.first)
                return;  // below the chosen priority
            const TextWaiter &w = waiter->info;
            if (w.priority <= 99 && lastSlot)
                continue;  // the last slot stays free for full priority
            if (heldBackByKey(w, now, nullptr))
                continue;
            // Here the priority is at least the chosen one's: a better priority wins outright; at
            // equal priority the client holding fewer slots wins, then the earlier arrival. The
            // window queue counts as holding none.
            if (!chosen || place.first < chosen->place.first || held < chosenHeld
                || (held == chosenHeld && place < chosen->place)) {
                chosen = waiter;
                chosenHeld = held;
            }
            return;
        }
    };
    consider(m_windowQueue, 0);
    for (auto it = m_clientQueues.cbegin(); it != m_clientQueues.cend(); ++it)
        consider(it.value(), m_heldBy.value(it.key(), 0));
    return chosen;
}

void TextSlots::dropThrottleWake()
{
    if (m_throttleWake) {
        m_throttleWake->cancel();
        m_throttleWake.reset();
    }
}

void TextSlots::grantTextSlots()
{
    if (m_queue.empty()) {  // nothing to grant, nobody to mark or refuse
        updateTextWaiting();
        dropThrottleWake();
        return;
    }
    // The whole pass judges every pause against this one instant.
    const QDateTime now = m_clock->now();
    std::optional<QDateTime> earliestWake;
    QList<QUuid> throttled;  // log lines marked after the pass
    QList<std::shared_ptr<SlotWaiter>> granted;
    const int limit = m_queue.empty() ? 0 : textConcurrency();  // the settings are read once per pass
    // One grant per round. Waiters held back by their key before the chosen
    // one are marked and their pauses noted, as a walk in order would.
    while (m_textActive < limit) {
        // nextGrant is asked again each round because the previous grant changed the active count,
        // the client's held slots, and perhaps made this the last slot.
        const SlotWaiter *chosen = nextGrant(now, limit);
        const bool lastSlot = limit > 1 && m_textActive >= limit - 1;
        // Keyed waits are walked in queue order up to the chosen waiter, or all of them when none
        // is chosen, collecting each held-back wait's log entry once and the earliest pause end.
        for (const auto &[place, waiter] : m_keyed) {
            if (lastSlot || (chosen && !(place < chosen->place)))
                break;  // keyed waits are below full priority: the last slot skips them
            std::optional<QDateTime> wake;
            if (!heldBackByKey(waiter->info, now, &wake))
                continue;
            if (waiter->info.entry && !throttled.contains(*waiter->info.entry))
                throttled.append(*waiter->info.entry);
            if (wake && (!earliestWake || *wake < *earliestWake))
                earliestWake = wake;
        }
        if (!chosen)
            break;
        // The chosen waiter leaves the queue before the counts rise, so the next round's nextGrant
        // no longer sees it.
        std::shared_ptr<SlotWaiter> waiter = takeWaiter(chosen->info.id);
        setTextActive(m_textActive + 1);
        if (waiter->info.key)
            m_throttledRunning[*waiter->info.key] = m_throttledRunning.value(*waiter->info.key, 0) + 1;
        if (waiter->info.client)
            ++m_heldBy[*waiter->info.client];
        granted.append(std::move(waiter));
    }
    // Resumptions come after every grant is counted; each only queues its coroutine, so no caller
    // runs inside this pass.
    for (const auto &waiter : std::as_const(granted))
        waiter->waiting->resume(TextSlot::granted);
    if (limit > 0)
        refuseBeyondShares(now, limit);
    updateTextWaiting();
    if (m_log) {
        for (const QUuid &entry : std::as_const(throttled))
            m_log->markThrottled(entry);
    }
    dropThrottleWake();
    // The next pass is set for the earliest pause end among held-back waits; a key held back only
    // by a running request sets no wake and relies on that request's release starting a pass.
    if (earliestWake) {
        const double seconds = std::max(minWakeSeconds, double(now.msecsTo(*earliestWake)) / 1000.0);
        QPointer<TextSlots> self(this);
        m_throttleWake = m_clock->after(seconds, this, [self] {
            if (self)
                self->grantTextSlots();
        });
    }
}

void TextSlots::refuseBeyondShares(const QDateTime &now, int limit)
{
    // The clients that wait for a slot (not for their own key).
    QSet<QString> waitingClients;
    // A client counts as waiting only with at least one wait its key does not hold back.
    for (auto it = m_clientQueues.cbegin(); it != m_clientQueues.cend(); ++it) {
        const ClientQueue &queue = it.value();
        if (std::any_of(queue.cbegin(), queue.cend(),
                        [&](const auto &wait) { return !heldBackByKey(wait.second->info, now, nullptr); }))
            waitingClients.insert(it.key());
    }
    if (waitingClients.isEmpty())
        return;
    // Example: limit 8, A holds 4 and waits twice, B holds none and waits once: two clients, share
    // 4, so A's two waits end shared while B keeps waiting.
    const int share = shareOf(limit, clientCount());
    QList<std::pair<QueueKey, QUuid>> beyond;
    for (auto it = m_clientQueues.cbegin(); it != m_clientQueues.cend(); ++it) {
        // Only when another client waits: a lone waiting client keeps its waits whatever it holds.
        // All unticketed waits of a client at its share go, including those its key holds back.
        const bool othersWait = waitingClients.size() > 1 || !waitingClients.contains(it.key());
        if (!othersWait || m_heldBy.value(it.key(), 0) < share)
            continue;
        for (const auto &[place, waiter] : it.value())
            if (!waiter->info.ticket)
                beyond.append({place, waiter->info.id});
    }
    // In queue order, as they waited.
    std::sort(beyond.begin(), beyond.end());
    for (const auto &[place, id] : std::as_const(beyond))
        if (const std::shared_ptr<SlotWaiter> waiter = takeWaiter(id))
            waiter->waiting->resume(TextSlot::shared);
}

void TextSlots::releaseTextSlot(qint64 priority, const std::optional<QString> &key, std::optional<double> duration,
                                const std::optional<QString> &client)
{
    // Without a client, or for a client with no count, only the active count drops.
    setTextActive(m_textActive - 1);
    if (client) {
        const auto held = m_heldBy.find(*client);
        if (held != m_heldBy.end() && --held.value() <= 0)
            m_heldBy.erase(held);
    }
    // Example: priority 25 after 4 s pauses the key (100 / 25 − 1) × 4 = 12 s; priority 0 or less
    // counts as 1. A non-finite duration sets no pause and leaves any earlier one.
    if (priority < 100 && key) {
        m_throttledRunning[*key] = std::max<qint64>(0, m_throttledRunning.value(*key, 1) - 1);
        if (duration && std::isfinite(*duration)) {
            const double pause =
                std::min(maxPauseSeconds, (100.0 / double(std::max<qint64>(priority, 1)) - 1.0) * *duration);
            m_throttledUntil[*key] = m_clock->now().addMSecs(qint64(std::llround(std::max(0.0, pause) * 1000.0)));
        }
    }
    // The freed slot can go to the next waiter in this very pass.
    grantTextSlots();
}

void TextSlots::releaseWindowTextSlot()
{
    // No client, key or pause bookkeeping: only the active count drops before the pass.
    setTextActive(m_textActive - 1);
    grantTextSlots();
}

void TextSlots::endTextWait(const QUuid &waiterID, TextSlot outcome)
{
    // An unknown id is ignored, so ending a wait already granted or refused changes nothing.
    const std::shared_ptr<SlotWaiter> waiter = takeWaiter(waiterID);
    if (!waiter)
        return;
    updateTextWaiting();
    waiter->waiting->resume(outcome);
}

bool TextSlots::cancelTextWaiter(const QUuid &ticket)
{
    // Only the ticket's earliest wait ends; a ticket with several waits takes one call per wait.
    const auto found = m_byTicket.constFind(ticket);
    if (found == m_byTicket.constEnd() || found->isEmpty())
        return false;
    endTextWait(found->first(), TextSlot::cancelled);
    return true;
}

void TextSlots::endAllWaits()
{
    // The queue is taken out and every index cleared before any resume, so resumed callers find no
    // trace of their waits; active slots and held counts stay as they are.
    const auto queue = std::exchange(m_queue, {});
    m_deadlines.clear();
    if (m_deadlineTimer) {
        m_deadlineTimer->cancel();
        m_deadlineTimer.reset();
    }
    m_byID.clear();
    m_byTicket.clear();
    m_clientQueues.clear();
    m_windowQueue.clear();
    m_keyed.clear();
    for (const auto &[place, waiter] : queue)
        waiter->waiting->resume(TextSlot::cancelled);
    updateTextWaiting();
}

std::shared_ptr<void> TextSlots::noteRelaying(const QString &requestID)
{
    if (requestID.isEmpty())
        return nullptr;
    // Counted per id: the same id noted twice stays relaying until both marks are dropped.
    ++m_relaying[requestID];
    QPointer<TextSlots> self(this);
    // The mark holds no object; dropping its last copy runs the deleter, which lowers the count
    // and does nothing once the slots are gone.
    return std::shared_ptr<void>(nullptr, [self, requestID](void *) {
        if (!self)
            return;
        const auto found = self->m_relaying.find(requestID);
        if (found != self->m_relaying.end() && --found->second <= 0)
            self->m_relaying.erase(found);
    });
}

std::optional<QString> TextSlots::relayedFor(const QString &cameBack) const
{
    const auto exact = m_relaying.find(cameBack);
    if (exact != m_relaying.end())
        return exact->first;
    // Cut on the way back, with or without "…": the ids that begin with the
    // kept text stand together right from it on in the sorted list; the first
    // one there tells.
    const QString kept = cameBack.endsWith(QChar(0x2026)) ? cameBack.chopped(1) : cameBack;
    if (kept.size() < shortestKeptID)
        return std::nullopt;
    // Example: relaying "request-000123-x", back comes "request-0001…": kept is "request-0001", 12
    // characters; lower_bound finds "request-000123-x", which begins with it. With several matches
    // the first in sort order is returned.
    const auto next = m_relaying.lower_bound(kept);
    if (next != m_relaying.end() && next->first.startsWith(kept))
        return next->first;
    return std::nullopt;
}

int TextSlots::retryAfterSeconds(const std::optional<QString> &key) const
{
    double seconds = 0;
    if (key) {
        const auto until = m_throttledUntil.constFind(*key);
        if (until != m_throttledUntil.constEnd())
            seconds = std::ceil(double(m_clock->now().msecsTo(*until)) / 1000.0);
    }
    return int(std::max(2.0, seconds));
}

// The key is dropped above priority 99 as in acquireTextSlot; work time counts from construction,
// and without an owner the lease holds nothing.
TextSlotLease::TextSlotLease(TextSlots *owner, qint64 priority, std::optional<QString> key,
                             std::optional<QString> client)
    : m_slots(owner)
    , m_priority(priority)
    , m_key(priority <= 99 ? std::move(key) : std::nullopt)
    , m_client(std::move(client))
    , m_grantedAt(owner ? owner->clock().now() : QDateTime())
    , m_held(owner != nullptr)
{
}

// The source gives up its hold, so only one lease gives the slot back.
TextSlotLease::TextSlotLease(TextSlotLease &&other) noexcept
    : m_slots(std::move(other.m_slots))
    , m_priority(other.m_priority)
    , m_key(std::move(other.m_key))
    , m_client(std::move(other.m_client))
    , m_grantedAt(std::move(other.m_grantedAt))
    , m_held(std::exchange(other.m_held, false))
{
}

TextSlotLease &TextSlotLease::operator=(TextSlotLease &&other) noexcept
{
    if (this != &other) {
        // The slot this lease held is given back before it takes over the other's.
        release();
        m_slots = std::move(other.m_slots);
        m_priority = other.m_priority;
        m_key = std::move(other.m_key);
        m_client = std::move(other.m_client);
        m_grantedAt = std::move(other.m_grantedAt);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

double TextSlotLease::workedSeconds() const
{
    if (!m_slots)
        return 0.0;
    // A clock stepping back counts as zero seconds.
    return std::max(0.0, double(m_grantedAt.msecsTo(m_slots->clock().now())) / 1000.0);
}

void TextSlotLease::release()
{
    release(workedSeconds());
}

void TextSlotLease::release(double workedSeconds)
{
    // The exchange makes a second release, or the destructor after release, do nothing; with the
    // slots gone nothing is given back.
    if (!std::exchange(m_held, false) || !m_slots)
        return;
    // Negative work times are clamped to 0, so no negative pause reaches releaseTextSlot.
    m_slots->releaseTextSlot(m_priority, m_key, std::max(0.0, workedSeconds), m_client);
}
