#include "platform/wait.h"

#include <thread>

#include "platform/backend.h"

namespace textdemo {

namespace {

// Waking from a sleep takes the system a while: a tenth or two of a
// millisecond, more on a busy machine, which at 50 frames a second would
// slow the show by a percent or more. The last stretch before the deadline
// is waited by watching the clock instead.
inline constexpr int64_t kWakeUpUs = 250;

} // namespace

void WaitUntil(Clock& clock, uint64_t deadline_us, const std::function<bool()>& over,
               const std::function<void(int64_t timeout_us)>& step)
{
    for (;;) {
        if (EndRequested() || (over && over())) {
            return;
        }
        const uint64_t now_us = clock.ElapsedUs();
        if (now_us >= deadline_us) {
            return;
        }
        const auto left_us = static_cast<int64_t>(deadline_us - now_us);
        if (left_us > kWakeUpUs) {
            step(left_us - kWakeUpUs);
        } else {
            std::this_thread::yield();
        }
    }
}

} // namespace textdemo
