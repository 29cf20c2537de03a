#pragma once

#include <QBasicTimer>
#include <QObject>

#include <vector>

class EngineHttpClient;

// The inactivity deadlines of this thread's engine requests, on one timer: a
// request makes no timer of its own, and bytes that move only note the time.
// The timer fires at the earliest deadline; requests that were active
// meanwhile set the next one.
class EngineDeadlines : public QObject {
public:
    static EngineDeadlines &ofThisThread();

    void watch(EngineHttpClient *client);
    void unwatch(EngineHttpClient *client);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    EngineDeadlines() = default;
    void arm(qint64 due, qint64 now);

    std::vector<EngineHttpClient *> m_clients;
    QBasicTimer m_timer;
    qint64 m_armedFor = 0;  // when the timer fires (monotonic milliseconds)
};
