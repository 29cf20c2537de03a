/*
 * Keeps one process-wide clock handle, created on first use, that shared, sharedPointer and
 * install read or replace; null installs restore the system clock.
 */
#include "ui/widgets/ViewClock.h"

namespace {

std::shared_ptr<StoreClock> &current()
{
    static std::shared_ptr<StoreClock> clock = StoreClock::system();
    return clock;
}

} // namespace

namespace ViewClock {

StoreClock &shared() { return *current(); }
std::shared_ptr<StoreClock> sharedPointer() { return current(); }

void install(std::shared_ptr<StoreClock> clock) { current() = clock ? std::move(clock) : StoreClock::system(); }

} // namespace ViewClock
