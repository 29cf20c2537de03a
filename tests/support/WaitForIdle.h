#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>

// Runs this thread's event loop until a pass finds nothing to do: every posted
// event, due timer and ready socket, and whatever they start in turn, has run.
// Timers that are not due yet stay pending. This is the event a "nothing more
// happens" check waits for when the work that could have happened is all on
// this thread. False when the loop was still busy after `timeoutMs` (something
// keeps it running, such as a flood of socket reads).
inline bool waitForIdle(int timeoutMs = 5000)
{
    // Counts every event delivered on this thread (an application's event
    // filter sees them all), so a pass that delivered none is idle.
    class Counter : public QObject {
    public:
        int delivered = 0;
        bool eventFilter(QObject *, QEvent *) override
        {
            ++delivered;
            return false;
        }
    } counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const QDeadlineTimer deadline(timeoutMs);
    bool idle = false;
    while (!idle && !deadline.hasExpired()) {
        counter.delivered = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool processed = dispatcher->processEvents(QEventLoop::AllEvents);
        idle = !processed && counter.delivered == 0;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    return idle;
}
