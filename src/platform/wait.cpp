#include "platform/wait.h"

#include "platform/backend.h"

namespace textdemo {

namespace {

// Milliseconds from now until the deadline on the clock, rounded up so that a
// wait never ends early.
int MsUntil(Clock& clock, uint64_t deadline_us)
{
    const uint64_t now_us = clock.ElapsedUs();
    if (now_us >= deadline_us) {
        return 0;
    }
    return static_cast<int>((deadline_us - now_us + 999) / 1000);
}

} // namespace

void WaitForDeadline(Clock& clock, uint16_t ms, const std::function<bool()>& over,
                     const std::function<void(int timeout_ms)>& step)
{
    const uint64_t deadline_us = clock.ElapsedUs() + uint64_t{ms} * 1000;
    for (;;) {
        if (EndRequested() || (over && over())) {
            return;
        }
        const int timeout_ms = MsUntil(clock, deadline_us);
        if (timeout_ms == 0) {
            return;
        }
        step(timeout_ms);
    }
}

} // namespace textdemo
