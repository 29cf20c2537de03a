/*
 * Supplies the store's real clock and the ManualClock used in its place. The system clock reads
 * UTC wall time and steady_clock milliseconds, and runs each timer as a single-shot QTimer owned
 * by the given context. A wait longer than one QTimer interval is split into legs. ManualClock
 * keeps its timers as entries in a vector and fires nothing until advance() walks through them.
 * system() hands every caller the same shared instance.
 */
#include "core/service/JobStoreClock.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Caps each start() call, because a QTimer interval is an int.
constexpr double longestLeg = 2147483647.0;  // milliseconds, the most one QTimer holds

class SystemTimer : public StoreClock::Timer {
public:
    QPointer<QTimer> timer;
    // The QPointer becomes null once the QTimer is deleted, so cancelling after the timer fired,
    // or after its context was destroyed, does nothing.
    void cancel() override
    {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    bool isPending() const override { return timer && timer->isActive(); }
};

class SystemClock : public StoreClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 steadyMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    TimerHandle after(double seconds, QObject *context, std::function<void()> callback) override
    {
        auto handle = std::make_shared<SystemTimer>();
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // A QTimer holds at most about 24.8 days; a longer wait runs in legs,
        // so it is never cut short.
        auto left = std::make_shared<double>(std::isfinite(seconds) ? std::max(0.0, std::ceil(seconds * 1000.0)) : 0.0);
        // Returns the milliseconds still to wait, capped at one leg. For example, 30 days is
        // 2,592,000,000 ms: the first leg runs 2,147,483,647 ms and the second runs the remaining
        // 444,516,353 ms.
        const auto leg = [left] { return int(std::min(*left, longestLeg)); };
        QObject::connect(timer, &QTimer::timeout, timer, [timer, left, leg, callback = std::move(callback)] {
            *left -= double(timer->interval());
            // The interval just finished has already been subtracted, so any positive remainder
            // starts another leg and the callback waits.
            if (*left > 0) {
                timer->start(leg());
                return;
            }
            // The timer is stopped as single-shot and only scheduled for deletion, so isPending()
            // already reports false while the callback runs.
            timer->deleteLater();
            callback();
        });
        handle->timer = timer;
        timer->start(leg());
        return handle;
    }
};

} // namespace

std::shared_ptr<StoreClock> StoreClock::system()
{
    // The local static is built once, on the first call, and every later call returns that same
    // clock.
    static const std::shared_ptr<StoreClock> clock = std::make_shared<SystemClock>();
    return clock;
}

// cancel() only clears the flag; advance() removes the entry later, and pendingTimers() skips it
// until then.
struct ManualClock::Entry : StoreClock::Timer {
    QDateTime due;
    quint64 sequence = 0;
    QPointer<QObject> context;
    std::function<void()> callback;
    bool pending = true;
    void cancel() override { pending = false; }
    bool isPending() const override { return pending; }
};

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

StoreClock::TimerHandle ManualClock::after(double seconds, QObject *context, std::function<void()> callback)
{
    auto entry = std::make_shared<Entry>();
    // Negative or non-finite delays fall due at the current time. Unlike the system clock, the
    // delay is rounded to the nearest millisecond: 0.0004 s becomes 0.4 ms and rounds to 0.
    const double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000.0) : 0.0;
    entry->due = m_now.addMSecs(qint64(std::llround(ms)));
    // Breaks ties between entries that share a due time, so they fire in the order they were set.
    entry->sequence = ++m_sequence;
    entry->context = context;
    entry->callback = std::move(callback);
    m_entries.push_back(entry);
    return entry;
}

void ManualClock::advance(double seconds)
{
    const QDateTime target = m_now.addMSecs(qint64(std::llround(seconds * 1000.0)));
    for (;;) {
        // This runs again on every pass because a callback may cancel timers, add new ones or
        // destroy a context.
        std::erase_if(m_entries, [](const auto &e) { return !e->pending || !e->context; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        // A timer that a callback sets within the target time still fires during this same
        // advance().
        if (next == m_entries.end() || (*next)->due > target)
            break;
        auto entry = *next;
        m_entries.erase(next);
        // The clock never moves backward. An entry set with zero delay keeps the current time.
        if (entry->due > m_now)
            m_now = entry->due;
        // The flag is cleared before the callback, so isPending() is false inside it and a
        // cancel() there is harmless.
        entry->pending = false;
        entry->callback();
    }
    // With timers at +3 and +7, advance(10) moves now to +3, then to +7, and ends at +10.
    if (target > m_now)
        m_now = target;
}

int ManualClock::pendingTimers() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const auto &e) { return e->pending && e->context; }));
}
