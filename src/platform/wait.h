#pragma once

// The one wait of every screen and clock: until a deadline on the run's
// clock.

#include <cstdint>
#include <functional>

namespace textdemo {

class Clock;

// Returns once `clock` reaches `deadline_us`, `over` (when set) says the wait
// is over (a key is waiting), or the run must end (EndRequested). Until then
// `step(timeout_us)` waits up to timeout_us microseconds for what the caller
// waits on and takes what came; it must return early when a signal arrives
// (PollWithSignals does).
void WaitUntil(Clock& clock, uint64_t deadline_us, const std::function<bool()>& over,
               const std::function<void(int64_t timeout_us)>& step);

} // namespace textdemo
