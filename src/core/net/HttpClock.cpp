/*
 * Supplies the server's default clock: one shared instance, made on first call, that reads the
 * coarse monotonic clock in milliseconds.
 */
#include "core/net/HttpClock.h"

#include <ctime>

namespace {

class SystemHttpClock : public HttpClock {
public:
    qint64 nowMs() const override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        // Nanoseconds are cut to whole milliseconds: 5 s and 2 500 000 ns give 5002.
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
};

} // namespace

std::shared_ptr<HttpClock> HttpClock::system()
{
    static const std::shared_ptr<HttpClock> clock = std::make_shared<SystemHttpClock>();
    return clock;
}
