// Text slot admission: a limited number of text requests run at once, waiting
// callers go by priority, callers below full priority leave one slot free and
// are paused after each request in proportion to the time it worked.

#include "core/service/JobStore.h"
#include "core/service/JobStore_p.h"
#include "core/platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

// Upper bound on the pause after a throttled request: priority 1 after 10 seconds of work gives
// (100/1 − 1) × 10 = 990 seconds, cut to 600.
constexpr double maxPauseSeconds = 600.0;
// Shortest delay for the throttle wake timer, so a wake time already reached or past still
// schedules a later pass rather than a zero or negative delay.
constexpr double minWakeSeconds = 0.05;

// A setting that is missing, not a number or below 1 gives the default.
int slotSetting(const QString &key, int fallback)
{
    if (!UserDefaults::contains(key))
        return fallback;
    // The fallback 0 is below 1, so a value that integerOr cannot read also ends in the default.
    const qint64 value = UserDefaults::integerOr(key, 0);
    if (value < 1)
        return fallback;
    // Values above the int range are clamped before narrowing instead of wrapping.
    return int(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

int JobStore::textConcurrency() const
{
    // While the store is working a separate setting gives the limit; both go through slotSetting,
    // so a bad value falls back to its default.
    return m_isWorking ? slotSetting(QStringLiteral("text.concurrencyWhileBusy"), defaultTextConcurrencyWhileBusy)
                       : slotSetting(QStringLiteral("text.concurrency"), defaultTextConcurrency);
}

void JobStore::setTextActive(int value)
{
    // Clamped at zero so an extra release cannot drive the count negative; the signal fires only
    // on a real change.
    value = std::max(0, value);
    if (m_textActive == value)
        return;
    m_textActive = value;
    Q_EMIT textActiveChanged();
}

void JobStore::updateTextWaiting()
{
    // The published count follows the list size and is signalled only when it changes.
    const int waiting = int(m_textWaiters.size());
    if (m_textWaiting == waiting)
        return;
    m_textWaiting = waiting;
    Q_EMIT textWaitingChanged();
}

// Files a waiter, runs a grant pass at once and suspends until the waiter is resumed with granted,
// timedOut or cancelled.
QCoro::Task<TextSlot> JobStore::acquireTextSlot(qint64 priority, std::optional<QString> key,
                                                std::optional<double> maxWait, std::optional<QUuid> entry,
                                                std::optional<QUuid> ticket, QUuid waiterID)
{
    auto waiter = std::make_shared<SlotWaiter>();
    waiter->info.id = waiterID.isNull() ? QUuid::createUuid() : waiterID;
    waiter->info.ticket = ticket;
    waiter->info.priority = priority;
    // Only priorities up to 99 keep their key: higher ones are never throttled, never counted per
    // key and may take the reserved last slot.
    if (priority <= 99)
        waiter->info.key = key;
    waiter->info.entry = entry;
    // A shared handle to the wait state, kept because the grant pass below may take the waiter out
    // of the list and resume it.
    const auto waiting = waiter->waiting;
    // Written back so the timeout lambda uses the id that was generated when none was given.
    waiterID = waiter->info.id;

    // Kept in admission order (priority from highest, then arrival), so a pass
    // never sorts: a waiter goes behind every waiter of its priority or higher.
    auto at = m_textWaiters.end();
    // Walks back past lower priorities only: for priorities [100, 50, 50, 10] a new 50 goes before
    // the 10 and after both 50s.
    while (at != m_textWaiters.begin() && (*(at - 1))->info.priority < priority)
        --at;
    m_textWaiters.insert(at, waiter);
    updateTextWaiting();
    grantTextSlots();

    // No timer when the grant pass above already admitted the waiter.
    if (maxWait && !waiting->value) {
        QPointer<JobStore> self(this);
        // A negative maxWait counts as zero; a timeout for a waiter already granted or ended finds
        // nothing in endTextWait and does nothing.
        m_clock->after(std::max(0.0, *maxWait), this, [self, waiterID] {
            if (self)
                self->endTextWait(waiterID, TextSlot::timedOut);
        });
    }
    // Named first: g++ 12 miscompiles co_await on an aggregate temporary.
    Awaiter<TextSlot> awaiter{waiting};
    co_return co_await awaiter;
}

QList<JobStore::TextWaiter> JobStore::orderedTextWaiters() const
{
    QList<TextWaiter> list;
    list.reserve(m_textWaiters.size());
    for (const auto &waiter : m_textWaiters)
        list.append(waiter->info);  // already in admission order
    return list;
}

// Called on every pass a waiter is held back, so a waiting entry is flagged, signalled and queued
// for saving again each time.
void JobStore::markThrottled(const std::optional<QUuid> &entry)
{
    if (!entry)
        return;
    LogEntry *line = findLogEntry(*entry);
    if (!line)
        return;
    line->throttled = true;
    Q_EMIT logChanged();
    scheduleLogSave();
}

void JobStore::grantTextSlots()
{
    // One instant for the whole pass, so every throttle comparison and the wake delay agree.
    const QDateTime now = m_clock->now();
    std::optional<QDateTime> earliestWake;
    // An empty list gives limit 0, so the loop does not run, but an old wake timer is still
    // cancelled below.
    const int limit = m_textWaiters.isEmpty() ? 0 : textConcurrency();  // the settings are read once per pass
    // In admission order; a pass ends at the limit, so granting one slot looks
    // at the waiters up to the one it admits, not at all of them.
    for (qsizetype i = 0; i < m_textWaiters.size() && m_textActive < limit;) {
        const std::shared_ptr<SlotWaiter> waiter = m_textWaiters.at(i);
        const TextWaiter &w = waiter->info;
        if (w.priority <= 99) {
            // With limit 3 such a waiter gets in only while fewer than 2 slots are active; with
            // limit 1 nothing is reserved, or these waiters could never run.
            if (limit > 1 && m_textActive >= limit - 1) {
                ++i;
                continue;  // the last slot stays free for full priority
            }
            if (w.key) {
                const auto until = m_throttledUntil.constFind(*w.key);
                // A key still pausing is skipped, and its end time is a candidate for the next
                // wake.
                if (until != m_throttledUntil.constEnd() && *until > now) {
                    if (!earliestWake || *until < *earliestWake)
                        earliestWake = *until;
                    markThrottled(w.entry);
                    ++i;
                    continue;
                }
                // At most one request per key below full priority runs at a time.
                if (m_throttledRunning.value(*w.key, 0) > 0) {
                    markThrottled(w.entry);
                    ++i;
                    continue;
                }
            }
        }
        // Removing instead of advancing puts the next waiter at index i.
        m_textWaiters.removeAt(i);
        setTextActive(m_textActive + 1);
        if (w.key)
            m_throttledRunning[*w.key] = m_throttledRunning.value(*w.key, 0) + 1;
        waiter->waiting->resume(TextSlot::granted);
    }
    updateTextWaiting();
    // The old wake goes; a new one is set only for the earliest pause seen in this pass, so a pass
    // that stops at the limit before a throttled waiter sets none.
    if (m_throttleWake) {
        m_throttleWake->cancel();
        m_throttleWake.reset();
    }
    if (earliestWake) {
        // A wake 1500 ms away gives 1.5 seconds; one already past gives 0.05.
        const double seconds = std::max(minWakeSeconds, double(now.msecsTo(*earliestWake)) / 1000.0);
        QPointer<JobStore> self(this);
        m_throttleWake = m_clock->after(seconds, this, [self] {
            if (self)
                self->grantTextSlots();
        });
    }
}

void JobStore::releaseTextSlot(qint64 priority, const std::optional<QString> &key, std::optional<double> duration)
{
    setTextActive(m_textActive - 1);
    if (priority < 100 && key) {
        // A key with no count reads as 1 and becomes 0; the count never goes below zero.
        m_throttledRunning[*key] = std::max<qint64>(0, m_throttledRunning.value(*key, 1) - 1);
        if (duration && std::isfinite(*duration)) {
            // pause = (100 / priority − 1) × duration: priority 50 after 4 s pauses 4 s, priority
            // 25 pauses 12 s, priority 99 about 0.04 s; priority 0 or below counts as 1.
            const double pause =
                std::min(maxPauseSeconds, (100.0 / double(std::max<qint64>(priority, 1)) - 1.0) * *duration);
            m_throttledUntil[*key] = m_clock->now().addMSecs(qint64(std::llround(std::max(0.0, pause) * 1000.0)));
        }
    }
    // The freed slot goes to the next admissible waiter at once.
    grantTextSlots();
}

// Frees a slot without touching per-key counts or pauses.
void JobStore::releaseWindowTextSlot()
{
    setTextActive(m_textActive - 1);
    grantTextSlots();
}

// Does nothing when the waiter has already been granted or ended, which makes a late timeout or
// cancel harmless.
void JobStore::endTextWait(const QUuid &waiterID, TextSlot outcome)
{
    const auto it = std::find_if(m_textWaiters.begin(), m_textWaiters.end(),
                                 [&](const auto &s) { return s->info.id == waiterID; });
    if (it == m_textWaiters.end())
        return;
    const auto waiter = *it;
    m_textWaiters.erase(it);
    updateTextWaiting();
    // Resumed only after it is out of the list and the count is updated.
    waiter->waiting->resume(outcome);
}

// Ends only the first waiter with this ticket; false when none with it is waiting.
bool JobStore::cancelTextWaiter(const QUuid &ticket)
{
    for (const auto &waiter : std::as_const(m_textWaiters)) {
        if (waiter->info.ticket == ticket) {
            endTextWait(waiter->info.id, TextSlot::cancelled);
            return true;
        }
    }
    return false;
}

// Rounds the remaining pause up, 3.2 s giving 4; with no key, no pause or one already over, the
// answer is 2.
int JobStore::retryAfterSeconds(const std::optional<QString> &key) const
{
    double seconds = 0;
    if (key) {
        const auto until = m_throttledUntil.constFind(*key);
        if (until != m_throttledUntil.constEnd())
            seconds = std::ceil(double(m_clock->now().msecsTo(*until)) / 1000.0);
    }
    return int(std::max(2.0, seconds));
}

// Work time counts from construction; a null store gives a lease that holds nothing. The key is
// dropped above priority 99, as for waiters.
JobStore::TextSlotLease::TextSlotLease(JobStore *store, qint64 priority, std::optional<QString> key)
    : m_store(store)
    , m_priority(priority)
    , m_key(priority <= 99 ? std::move(key) : std::nullopt)
    , m_grantedAt(store ? store->clock().now() : QDateTime())
    , m_held(store != nullptr)
{
}

// The moved-from lease no longer holds, so only this one releases the slot.
JobStore::TextSlotLease::TextSlotLease(TextSlotLease &&other) noexcept
    : m_store(std::move(other.m_store))
    , m_priority(other.m_priority)
    , m_key(std::move(other.m_key))
    , m_grantedAt(std::move(other.m_grantedAt))
    , m_held(std::exchange(other.m_held, false))
{
}

// Frees the slot this lease holds before taking over the other's.
JobStore::TextSlotLease &JobStore::TextSlotLease::operator=(TextSlotLease &&other) noexcept
{
    if (this != &other) {
        release();
        m_store = std::move(other.m_store);
        m_priority = other.m_priority;
        m_key = std::move(other.m_key);
        m_grantedAt = std::move(other.m_grantedAt);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

double JobStore::TextSlotLease::workedSeconds() const
{
    if (!m_store)
        return 0.0;
    // Clamped at zero if the clock goes back.
    return std::max(0.0, double(m_grantedAt.msecsTo(m_store->clock().now())) / 1000.0);
}

void JobStore::TextSlotLease::release()
{
    release(workedSeconds());
}

void JobStore::TextSlotLease::release(double workedSeconds)
{
    // The exchange makes release happen at most once; later calls return at once.
    if (!std::exchange(m_held, false) || !m_store)
        return;
    m_store->releaseTextSlot(m_priority, m_key, std::max(0.0, workedSeconds));
}
