#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

// The store's sense of time: the current date, and one-shot timers that run
// a callback on the store's thread after a number of seconds. The system
// clock uses QTimer (monotonic); tests install a ManualClock and move time on
// themselves, so nothing sleeps.
class StoreClock {
public:
    // A pending timer; cancel() makes sure its callback never runs.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void cancel() = 0;
        virtual bool isPending() const = 0;
    };
    using TimerHandle = std::shared_ptr<Timer>;

    virtual ~StoreClock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that only moves forward at the pace of the
    // timers (the system's monotonic time; a manual clock's own time), for
    // due times that must not follow changes of the date.
    virtual qint64 steadyMs() const { return now().toMSecsSinceEpoch(); }
    // Runs `callback` after `seconds` unless cancelled or `context` is gone.
    virtual TimerHandle after(double seconds, QObject *context, std::function<void()> callback) = 0;

    static std::shared_ptr<StoreClock> system();
};

// A clock that stands still until advance() moves it; due timers then fire in
// the order of their due time (equal times in the order they were set).
class ManualClock : public StoreClock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    TimerHandle after(double seconds, QObject *context, std::function<void()> callback) override;

    // Moves the clock on by `seconds`, firing every timer that falls due on
    // the way (each sees now() at its own due time).
    void advance(double seconds);
    int pendingTimers() const;

private:
    struct Entry;
    QDateTime m_now;
    quint64 m_sequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
