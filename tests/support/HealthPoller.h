#pragma once

#include <QtGlobal>
#include <atomic>
#include <thread>

// Asks /health on 127.0.0.1:`port` every 20 ms on a thread of its own; notes
// the slowest answer (a failed one counts as the time it took), how many were
// asked and how many came with 200 (each within 10 s). Stops when destroyed or
// on stop().
class HealthPoller {
public:
    explicit HealthPoller(quint16 port);
    ~HealthPoller();
    HealthPoller(const HealthPoller &) = delete;
    HealthPoller &operator=(const HealthPoller &) = delete;

    void stop();
    qint64 slowest() const { return m_slowest; }
    int asked() const { return m_asked; }
    int answered() const { return m_answered; }

private:
    std::atomic<bool> m_done = false;
    std::atomic<qint64> m_slowest = 0;
    std::atomic<int> m_asked = 0;
    std::atomic<int> m_answered = 0;
    std::thread m_thread;
};
