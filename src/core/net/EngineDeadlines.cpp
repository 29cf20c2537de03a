#include "core/net/EngineDeadlines.h"

#include "core/net/EngineHttpClient.h"

#include <QTimerEvent>
#include <algorithm>
#include <limits>

EngineDeadlines &EngineDeadlines::ofThisThread()
{
    // Made once per thread and kept for its life, as the thread's network access manager.
    static thread_local EngineDeadlines *deadlines = new EngineDeadlines;
    return *deadlines;
}

void EngineDeadlines::watch(EngineHttpClient *client)
{
    m_clients.push_back(client);
    arm(client->inactiveAt(), EngineHttpClient::now());
}

void EngineDeadlines::unwatch(EngineHttpClient *client)
{
    // Left running without requests: it fires once more and stops, instead of
    // being stopped and started again for each request in a row.
    const auto it = std::find(m_clients.begin(), m_clients.end(), client);
    if (it == m_clients.end())
        return;
    *it = m_clients.back();
    m_clients.pop_back();
}

void EngineDeadlines::arm(qint64 due, qint64 now)
{
    if (m_timer.isActive() && m_armedFor <= due)
        return;
    m_armedFor = due;
    m_timer.start(int(std::clamp<qint64>(due - now, 0, std::numeric_limits<int>::max())), Qt::CoarseTimer, this);
}

void EngineDeadlines::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QObject::timerEvent(event);
    m_timer.stop();
    // An ended request may end or start others: the list is looked at afresh after each.
    for (;;) {
        const qint64 now = EngineHttpClient::now();
        qint64 next = std::numeric_limits<qint64>::max();
        EngineHttpClient *quiet = nullptr;
        for (EngineHttpClient *client : m_clients) {
            const qint64 due = client->inactiveAt();
            if (due <= now) {
                quiet = client;
                break;
            }
            next = std::min(next, due);
        }
        if (!quiet) {
            if (!m_clients.empty())
                arm(next, now);
            return;
        }
        quiet->timedOut();
    }
}
