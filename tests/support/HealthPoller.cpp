/*
 * Polls the health route from a thread started in the constructor and shares the results through
 * atomics. stop sets the done flag and joins, so a poll in flight (up to 10 s) finishes first.
 */
#include "HealthPoller.h"

#include "TessroProcess.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

HealthPoller::HealthPoller(quint16 port)
    : m_thread([this, port] {
          while (!m_done) {
              QElapsedTimer timer;
              timer.start();
              const int status = httpRequest(port, "GET", "/health", {}, {}, 10000).status;
              m_slowest = std::max<qint64>(m_slowest, timer.elapsed());
              ++m_asked;
              m_answered += status == 200 ? 1 : 0;
              QThread::msleep(20);
          }
      })
{
}

HealthPoller::~HealthPoller()
{
    stop();
}

void HealthPoller::stop()
{
    m_done = true;
    if (m_thread.joinable())
        m_thread.join();
}
