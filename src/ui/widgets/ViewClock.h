#pragma once

#include "core/service/JobStoreClock.h"

#include <memory>

// The clock of the window's views: "now" for day groups and date texts, and
// the monotonic timers of short confirmations. The system clock by default;
// tests install a ManualClock.
namespace ViewClock {

StoreClock &shared();
std::shared_ptr<StoreClock> sharedPointer();
// Replaces the views' clock (tests); null brings back the system clock.
void install(std::shared_ptr<StoreClock> clock);

} // namespace ViewClock
