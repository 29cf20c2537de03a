#pragma once

#include "core/platform/Soon.h"
#include "core/service/JobStoreClock.h"
#include "core/service/StoreWait.h"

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

// The outcome of a wait for a text slot. `shared`: refused because the
// caller's client holds its share of the slots while other clients wait.
enum class TextSlot { granted, timedOut, cancelled, shared };

// One text request waiting for a slot.
struct TextWaiter {
    QUuid id;
    std::optional<QUuid> ticket;
    qint64 priority = 100;
    std::optional<QString> key;  // only for priority 99 or less
    std::optional<QUuid> entry;  // its line in the request log
    std::optional<QString> client;  // the client application; none for the window's own requests
};

class TextSlots;

// One granted text slot, given back exactly once: by release() or, on any
// other path (error, client gone), when the lease is destroyed. The work time
// handed to releaseTextSlot runs from the grant to the release.
class TextSlotLease {
public:
    TextSlotLease() = default;
    TextSlotLease(TextSlots *owner, qint64 priority, std::optional<QString> key,
                  std::optional<QString> client = std::nullopt);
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
    std::optional<QString> m_client;
    QDateTime m_grantedAt;
    bool m_held = false;
};

// Text slot admission, bound to the main thread: a limited number of text
// requests run at once, waiting callers go by priority, callers below full
// priority leave one slot free and are paused after each request in
// proportion to the time it worked.
// Among the clients of equal priority the slots are shared: the client that
// holds the fewest goes first, the last free slot only goes to a client below
// its share with room for one more client (one client alone never holds them
// all), and while another client waits a client's requests beyond its share
// end their wait at once (tickets excepted: they wait their turn).
// A client's wait is bounded even when it names no maximum.
class TextSlots : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTextConcurrency = 8;
    static constexpr int defaultTextConcurrencyWhileBusy = 4;
    // The longest wait of a client's request, and of a client's ticket (which
    // holds no connection and is kept an hour).
    static constexpr double longestWaitSeconds = 300.0;
    static constexpr double longestTicketWaitSeconds = 3600.0;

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
    // client went away ends its own wait with cancelled). `client` names the
    // client application the slots are shared between; without it (the
    // window's own requests) the wait is neither shared nor bounded.
    // A slot granted at once (or a wait refused at once) is ready without a wait.
    Soon<TextSlot> acquireTextSlot(qint64 priority, std::optional<QString> key, std::optional<double> maxWait,
                                   std::optional<QUuid> entry, std::optional<QUuid> ticket = std::nullopt,
                                   QUuid waiterID = {}, std::optional<QString> client = std::nullopt);
    // Takes a slot for the caller when one is free and nobody waits: what its
    // wait would be granted in its own admission pass, without a wait. False
    // changes nothing (others wait, the last slot or the caller's key decides:
    // the caller waits and the pass decides).
    bool takeFreeTextSlot(qint64 priority, const std::optional<QString> &key, const std::optional<QString> &client);
    int textConcurrency() const;
    void grantTextSlots();
    void releaseTextSlot(qint64 priority, const std::optional<QString> &key, std::optional<double> duration,
                         const std::optional<QString> &client = std::nullopt);
    // Slots the client holds now.
    int heldBy(const std::optional<QString> &client) const;
    // Request ids being relayed now: a request that arrives with one of them
    // has come back. The id counts until the returned mark is dropped.
    std::shared_ptr<void> noteRelaying(const QString &requestID);
    bool isRelaying(const QString &requestID) const { return m_relaying.contains(requestID); }
    // The id being relayed now that an id which came back stands for: the
    // same id, or, when the way back cut it (a Tessro's metadata keeps the
    // beginning and ends it with "…"; an engine may keep just its first
    // characters), the relayed id that begins with what it kept, when it kept
    // at least shortestKeptID characters. None when no such id is being relayed.
    std::optional<QString> relayedFor(const QString &cameBack) const;
    // The fewest characters a cut id must keep to stand for a relayed one:
    // fewer (a client's common beginning such as "auftrag-") tell nothing.
    // A cut to 64 characters after three marks still keeps 13.
    static constexpr qsizetype shortestKeptID = 12;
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
    // The waits of one client application (or of the window), in queue order.
    using ClientQueue = std::map<QueueKey, SlotWaiter *>;

    void setTextActive(int value);
    void updateTextWaiting();
    // The wait of a waiter that was not answered at once.
    QCoro::Task<TextSlot> waitForTextSlot(std::shared_ptr<StoreWait::Waiting<TextSlot>> waiting);
    // Ends the waiter's wait as timed out `maxWait` seconds from now, unless it ends before.
    void boundWait(SlotWaiter &waiter, double maxWait);
    // Ends the waits whose time is up and sets the timer for the next.
    void endDueWaits();
    // One timer for the earliest time-out of all waits.
    void armDeadlineTimer();
    // Puts the waiter into the queue and its indexes (its name is not waiting yet).
    void addWaiter(const std::shared_ptr<SlotWaiter> &waiter);
    // Takes the waiter out of the queue and its indexes; null when it is not waiting.
    std::shared_ptr<SlotWaiter> takeWaiter(const QUuid &waiterID);
    // The waits of the waiter's client (the window's own for none).
    ClientQueue &clientQueueOf(const TextWaiter &w);
    // The waiter that takes the next slot: the first priority level with a
    // waiter that may take one, there the one whose client holds the fewest,
    // the earlier among equals. Null when none may.
    SlotWaiter *nextGrant(const QDateTime &now, int limit) const;
    // Whether the waiter's key holds it back now (paused or running); notes a
    // pause's end in `wake`.
    bool heldBackByKey(const TextWaiter &w, const QDateTime &now, std::optional<QDateTime> *wake) const;
    // Clients that hold a slot or wait for one.
    int clientCount() const;
    // Slots per client when `clients` share `limit` (rounded up).
    static int shareOf(int limit, int clients);
    // Ends the waits beyond their client's share while another client waits.
    void refuseBeyondShares(const QDateTime &now, int limit);
    // A pass ends the wake of the last pass; nobody waiting, it starts none.
    void dropThrottleWake();

    std::shared_ptr<StoreClock> m_clock;
    QPointer<RequestLog> m_log;
    std::function<bool()> m_laneBusy;
    int m_textActive = 0;
    int m_textWaiting = 0;
    quint64 m_arrivals = 0;
    std::map<QueueKey, std::shared_ptr<SlotWaiter>> m_queue;
    // The same waits by client, and those a key may hold back: an admission
    // pass looks at one waiter per client instead of walking the whole queue,
    // which grew with every client waiting.
    QHash<QString, ClientQueue> m_clientQueues;
    ClientQueue m_windowQueue;
    ClientQueue m_keyed;
    QHash<QUuid, QueueKey> m_byID;
    QHash<QUuid, QList<QUuid>> m_byTicket;  // waiter ids in arrival order
    QHash<QString, qint64> m_throttledRunning;
    QHash<QString, int> m_heldBy;     // slots held per client
    // Request ids being relayed, with their count; sorted, so that the ids
    // beginning with a given text stand together.
    std::map<QString, int> m_relaying;
    QHash<QString, QDateTime> m_throttledUntil;
    StoreClock::TimerHandle m_throttleWake;
    // The waits' time-outs (on the clock's steady milliseconds),
    // the earliest watched by one timer: a timer per wait made a QTimer for
    // nearly every request once requests piled up.
    std::multimap<qint64, QUuid> m_deadlines;
    StoreClock::TimerHandle m_deadlineTimer;
    qint64 m_deadlineTimerDue = 0;
};
