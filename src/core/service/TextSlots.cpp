// Text slot admission: a limited number of text requests run at once, waiting
// callers go by priority, callers below full priority leave one slot free and
// are paused after each request in proportion to the time it worked.

#include "core/service/TextSlots.h"
#include "core/service/RequestLog.h"
#include "core/service/StoreWait.h"
#include "core/config/Settings.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double maxPauseSeconds = 600.0;
constexpr double minWakeSeconds = 0.05;


} // namespace

struct TextSlots::SlotWaiter {
    TextWaiter info;
    std::shared_ptr<StoreWait::Waiting<TextSlot>> waiting = std::make_shared<StoreWait::Waiting<TextSlot>>();
};

TextSlots::TextSlots(std::shared_ptr<StoreClock> clock, RequestLog *log, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : StoreClock::system())
    , m_log(log)
{
}

TextSlots::~TextSlots()
{
    if (m_throttleWake)
        m_throttleWake->cancel();
    // Quietly: whoever listens may already be on its way out.
    const QSignalBlocker quiet(this);
    endAllWaits();
}

int TextSlots::textConcurrency() const
{
    const bool busy = m_laneBusy && m_laneBusy();
    return Settings::textConcurrency(busy ? Settings::TextLoad::busy : Settings::TextLoad::normal);
}

void TextSlots::setTextActive(int value)
{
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

QCoro::Task<TextSlot> TextSlots::acquireTextSlot(qint64 priority, std::optional<QString> key,
                                                 std::optional<double> maxWait, std::optional<QUuid> entry,
                                                 std::optional<QUuid> ticket, QUuid waiterID)
{
    auto waiter = std::make_shared<SlotWaiter>();
    waiter->info.id = waiterID.isNull() ? QUuid::createUuid() : waiterID;
    waiter->info.ticket = ticket;
    waiter->info.priority = priority;
    if (priority <= 99)
        waiter->info.key = key;
    waiter->info.entry = entry;
    const auto waiting = waiter->waiting;
    waiterID = waiter->info.id;

    if (!m_byID.contains(waiterID)) {
        const QueueKey place{-priority, ++m_arrivals};
        m_queue.emplace(place, waiter);
        m_byID.insert(waiterID, place);
        if (ticket)
            m_byTicket[*ticket].append(waiterID);
    } else {
        waiting->resume(TextSlot::cancelled);  // one wait per name
    }
    updateTextWaiting();
    grantTextSlots();

    if (maxWait && !waiting->value) {
        QPointer<TextSlots> self(this);
        m_clock->after(std::max(0.0, *maxWait), this, [self, waiterID] {
            if (self)
                self->endTextWait(waiterID, TextSlot::timedOut);
        });
    }
    // Named first: see "Named awaits" in docs/decisions/runtime.md.
    StoreWait::Awaiter<TextSlot> awaiter{waiting};
    co_return co_await awaiter;
}

QList<TextWaiter> TextSlots::orderedTextWaiters() const
{
    QList<TextWaiter> list;
    list.reserve(qsizetype(m_queue.size()));
    for (const auto &[place, waiter] : m_queue)
        list.append(waiter->info);
    return list;
}

std::shared_ptr<TextSlots::SlotWaiter> TextSlots::takeWaiter(const QUuid &waiterID)
{
    const auto found = m_byID.constFind(waiterID);
    if (found == m_byID.constEnd())
        return nullptr;
    const auto node = m_queue.find(*found);
    m_byID.erase(found);
    if (node == m_queue.end())
        return nullptr;
    std::shared_ptr<SlotWaiter> waiter = std::move(node->second);
    m_queue.erase(node);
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

void TextSlots::grantTextSlots()
{
    const QDateTime now = m_clock->now();
    std::optional<QDateTime> earliestWake;
    QList<QUuid> throttled;  // log lines marked after the pass
    QList<std::shared_ptr<SlotWaiter>> granted;
    const int limit = m_queue.empty() ? 0 : textConcurrency();  // the settings are read once per pass
    for (auto it = m_queue.begin(); it != m_queue.end() && m_textActive < limit;) {
        const TextWaiter &w = it->second->info;
        if (w.priority <= 99) {
            if (limit > 1 && m_textActive >= limit - 1) {
                ++it;
                continue;  // the last slot stays free for full priority
            }
            if (w.key) {
                const auto until = m_throttledUntil.constFind(*w.key);
                const bool paused = until != m_throttledUntil.constEnd() && *until > now;
                if (paused && (!earliestWake || *until < *earliestWake))
                    earliestWake = *until;
                if (paused || m_throttledRunning.value(*w.key, 0) > 0) {
                    if (w.entry)
                        throttled.append(*w.entry);
                    ++it;
                    continue;
                }
            }
        }
        const QUuid id = w.id;
        ++it;  // only the granted node leaves the map
        std::shared_ptr<SlotWaiter> waiter = takeWaiter(id);
        setTextActive(m_textActive + 1);
        if (waiter->info.key)
            m_throttledRunning[*waiter->info.key] = m_throttledRunning.value(*waiter->info.key, 0) + 1;
        granted.append(std::move(waiter));
    }
    for (const auto &waiter : std::as_const(granted))
        waiter->waiting->resume(TextSlot::granted);
    updateTextWaiting();
    if (m_log) {
        for (const QUuid &entry : std::as_const(throttled))
            m_log->markThrottled(entry);
    }
    if (m_throttleWake) {
        m_throttleWake->cancel();
        m_throttleWake.reset();
    }
    if (earliestWake) {
        const double seconds = std::max(minWakeSeconds, double(now.msecsTo(*earliestWake)) / 1000.0);
        QPointer<TextSlots> self(this);
        m_throttleWake = m_clock->after(seconds, this, [self] {
            if (self)
                self->grantTextSlots();
        });
    }
}

void TextSlots::releaseTextSlot(qint64 priority, const std::optional<QString> &key, std::optional<double> duration)
{
    setTextActive(m_textActive - 1);
    if (priority < 100 && key) {
        m_throttledRunning[*key] = std::max<qint64>(0, m_throttledRunning.value(*key, 1) - 1);
        if (duration && std::isfinite(*duration)) {
            const double pause =
                std::min(maxPauseSeconds, (100.0 / double(std::max<qint64>(priority, 1)) - 1.0) * *duration);
            m_throttledUntil[*key] = m_clock->now().addMSecs(qint64(std::llround(std::max(0.0, pause) * 1000.0)));
        }
    }
    grantTextSlots();
}

void TextSlots::releaseWindowTextSlot()
{
    setTextActive(m_textActive - 1);
    grantTextSlots();
}

void TextSlots::endTextWait(const QUuid &waiterID, TextSlot outcome)
{
    const std::shared_ptr<SlotWaiter> waiter = takeWaiter(waiterID);
    if (!waiter)
        return;
    updateTextWaiting();
    waiter->waiting->resume(outcome);
}

bool TextSlots::cancelTextWaiter(const QUuid &ticket)
{
    const auto found = m_byTicket.constFind(ticket);
    if (found == m_byTicket.constEnd() || found->isEmpty())
        return false;
    endTextWait(found->first(), TextSlot::cancelled);
    return true;
}

void TextSlots::endAllWaits()
{
    const auto queue = std::exchange(m_queue, {});
    m_byID.clear();
    m_byTicket.clear();
    for (const auto &[place, waiter] : queue)
        waiter->waiting->resume(TextSlot::cancelled);
    updateTextWaiting();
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

TextSlotLease::TextSlotLease(TextSlots *owner, qint64 priority, std::optional<QString> key)
    : m_slots(owner)
    , m_priority(priority)
    , m_key(priority <= 99 ? std::move(key) : std::nullopt)
    , m_grantedAt(owner ? owner->clock().now() : QDateTime())
    , m_held(owner != nullptr)
{
}

TextSlotLease::TextSlotLease(TextSlotLease &&other) noexcept
    : m_slots(std::move(other.m_slots))
    , m_priority(other.m_priority)
    , m_key(std::move(other.m_key))
    , m_grantedAt(std::move(other.m_grantedAt))
    , m_held(std::exchange(other.m_held, false))
{
}

TextSlotLease &TextSlotLease::operator=(TextSlotLease &&other) noexcept
{
    if (this != &other) {
        release();
        m_slots = std::move(other.m_slots);
        m_priority = other.m_priority;
        m_key = std::move(other.m_key);
        m_grantedAt = std::move(other.m_grantedAt);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

double TextSlotLease::workedSeconds() const
{
    if (!m_slots)
        return 0.0;
    return std::max(0.0, double(m_grantedAt.msecsTo(m_slots->clock().now())) / 1000.0);
}

void TextSlotLease::release()
{
    release(workedSeconds());
}

void TextSlotLease::release(double workedSeconds)
{
    if (!std::exchange(m_held, false) || !m_slots)
        return;
    m_slots->releaseTextSlot(m_priority, m_key, std::max(0.0, workedSeconds));
}
