/*
 * Both functions return a closure that shares a pending flag with the timer callback it queues,
 * through shared pointers. A call made while a run is queued returns at once, so any number of
 * calls collapse into one run. The flag is cleared just before the action runs, so a call made by
 * the action itself queues the next run.
 */
#include "ui/widgets/OncePerTurn.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>

std::function<void()> oncePerTurn(QObject *context, std::function<void()> action)
{
    auto pending = std::make_shared<bool>(false);
    auto run = std::make_shared<std::function<void()>>(std::move(action));
    return [context, pending, run] {
        if (*pending)
            return;
        *pending = true;
        QTimer::singleShot(0, context, [pending, run] {
            *pending = false;
            (*run)();
        });
    };
}

std::function<void()> atMostEvery(QObject *context, int intervalMs, std::function<void()> action)
{
    struct State {
        bool pending = false;
        QElapsedTimer lastRun;
        std::function<void()> action;
    };
    auto state = std::make_shared<State>();
    state->action = std::move(action);
    return [context, intervalMs, state] {
        if (state->pending)
            return;
        state->pending = true;
        // Before the first run lastRun is invalid, so since counts as a full interval and the wait
        // is 0. With an interval of 100 and a last run 30 ms ago, the wait is 70; after 250 ms it
        // is max(0, -150) = 0.
        const qint64 since = state->lastRun.isValid() ? state->lastRun.elapsed() : intervalMs;
        const int wait = int(std::max<qint64>(0, intervalMs - since));
        QTimer::singleShot(wait, context, [state] {
            state->pending = false;
            state->lastRun.start();
            state->action();
        });
    };
}
