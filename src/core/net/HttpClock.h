#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

// The HTTP server's sense of time for its deadlines (head, body rate, silence,
// drain): monotonic milliseconds. The system clock reads the coarse monotonic
// clock; tests install a ManualHttpClock and move time on themselves, so no
// test sleeps through a deadline.
class HttpClock {
public:
    virtual ~HttpClock() = default;
    virtual qint64 nowMs() const = 0;

    static std::shared_ptr<HttpClock> system();
};

// A clock that stands still until advance() moves it. The server notices the
// new time on its next deadline check (HttpServer::checkDeadlines() at once).
class ManualHttpClock : public HttpClock {
public:
    qint64 nowMs() const override { return m_now.load(); }
    void advance(qint64 ms) { m_now += ms; }

private:
    std::atomic<qint64> m_now{1'000'000};
};
