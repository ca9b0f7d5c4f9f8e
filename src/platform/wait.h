#pragma once

// The one wait of every screen and clock: until a deadline on the run's
// clock, measured from when the wait starts.

#include <cstdint>
#include <functional>

namespace textdemo {

class Clock;

// Returns once `ms` have passed on `clock` since the call, `over` (when set)
// says the wait is over (a key is waiting), or the run must end
// (EndRequested). Until then `step(timeout_ms)` waits up to timeout_ms
// milliseconds for what the caller waits on and takes what came; it must
// return early when a signal arrives (PollWithSignals does).
void WaitForDeadline(Clock& clock, uint16_t ms, const std::function<bool()>& over,
                     const std::function<void(int timeout_ms)>& step);

} // namespace textdemo
