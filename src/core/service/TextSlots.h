#pragma once

#include "core/service/JobStoreClock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class RequestLog;

// The outcome of a wait for a text slot.
enum class TextSlot { granted, timedOut, cancelled };

// One text request waiting for a slot.
struct TextWaiter {
    QUuid id;
    std::optional<QUuid> ticket;
    qint64 priority = 100;
    std::optional<QString> key;  // only for priority 99 or less
    std::optional<QUuid> entry;  // its line in the request log
};

class TextSlots;

// One granted text slot, given back exactly once: by release() or, on any
// other path (error, client gone), when the lease is destroyed. The work time
// handed to releaseTextSlot runs from the grant to the release.
class TextSlotLease {
public:
    TextSlotLease() = default;
    TextSlotLease(TextSlots *owner, qint64 priority, std::optional<QString> key);
    TextSlotLease(TextSlotLease &&other) noexcept;
    TextSlotLease &operator=(TextSlotLease &&other) noexcept;
    TextSlotLease(const TextSlotLease &) = delete;
    TextSlotLease &operator=(const TextSlotLease &) = delete;
    ~TextSlotLease() { release(); }

    bool isHeld() const { return m_held; }
    void release();
    // Gives the slot back with the work time measured by the caller.
    void release(double workedSeconds);
    // Seconds since the grant, on the slots' clock (0 without slots).
    double workedSeconds() const;

private:
    QPointer<TextSlots> m_slots;
    qint64 m_priority = 100;
    std::optional<QString> m_key;
    QDateTime m_grantedAt;
    bool m_held = false;
};

// Text slot admission, bound to the main thread: a limited number of text
// requests run at once, waiting callers go by priority, callers below full
// priority leave one slot free and are paused after each request in
// proportion to the time it worked.
class TextSlots : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTextConcurrency = 8;
    static constexpr int defaultTextConcurrencyWhileBusy = 4;

    // `log` (may be null) gets the throttled mark of waiting requests' lines.
    explicit TextSlots(std::shared_ptr<StoreClock> clock = {}, RequestLog *log = nullptr, QObject *parent = nullptr);
    // Waits still open end as cancelled.
    ~TextSlots() override;

    StoreClock &clock() const { return *m_clock; }
    // Tells whether the local lane computes a job (fewer slots then); the
    // store installs it. Empty: never busy.
    void setLaneBusy(std::function<bool()> busy) { m_laneBusy = std::move(busy); }

    int textActive() const { return m_textActive; }
    int textWaiting() const { return m_textWaiting; }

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
    // Ends every open wait as cancelled (the service ends).
    void endAllWaits();
    int retryAfterSeconds(const std::optional<QString> &key) const;
    QList<TextWaiter> orderedTextWaiters() const;
    const QHash<QString, qint64> &throttledRunning() const { return m_throttledRunning; }
    const QHash<QString, QDateTime> &throttledUntil() const { return m_throttledUntil; }
    bool hasThrottleWake() const { return m_throttleWake && m_throttleWake->isPending(); }

Q_SIGNALS:
    void textActiveChanged();
    void textWaitingChanged();

private:
    struct SlotWaiter;
    // Higher priority first, then arrival.
    using QueueKey = std::pair<qint64, quint64>;

    void setTextActive(int value);
    void updateTextWaiting();
    // Takes the waiter out of the queue and its indexes; null when it is not waiting.
    std::shared_ptr<SlotWaiter> takeWaiter(const QUuid &waiterID);

    std::shared_ptr<StoreClock> m_clock;
    QPointer<RequestLog> m_log;
    std::function<bool()> m_laneBusy;
    int m_textActive = 0;
    int m_textWaiting = 0;
    quint64 m_arrivals = 0;
    std::map<QueueKey, std::shared_ptr<SlotWaiter>> m_queue;
    QHash<QUuid, QueueKey> m_byID;
    QHash<QUuid, QList<QUuid>> m_byTicket;  // waiter ids in arrival order
    QHash<QString, qint64> m_throttledRunning;
    QHash<QString, QDateTime> m_throttledUntil;
    StoreClock::TimerHandle m_throttleWake;
};
