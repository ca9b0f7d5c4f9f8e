#include "platform/backend.h"

#include <algorithm>
#include <ctime>

#include "platform/signals.h"
#include "platform/wait.h"

namespace textdemo {

void Screen::Wait(Clock& clock, uint64_t deadline_us, const TextScreen&)
{
    clock.SleepUntil(deadline_us);
}

namespace {

uint64_t SteadyNowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<uint64_t>(now.tv_nsec) / 1000;
}

uint64_t LocalTimeOfDayUs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    uint64_t seconds = static_cast<uint64_t>(local.tm_hour) * 3600 +
                       static_cast<uint64_t>(local.tm_min) * 60 +
                       static_cast<uint64_t>(local.tm_sec % 60);
    return seconds * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

class RealClock final : public Clock {
  public:
    RealClock() : start_tod_us_(LocalTimeOfDayUs()), start_steady_us_(SteadyNowUs()) {}

    // The time of day runs on from one reading of the wall clock, so that a
    // change of the system time during the show cannot make it jump.
    uint64_t TimeOfDayUs() override { return (start_tod_us_ + ElapsedUs()) % kMicrosecondsPerDay; }
    uint64_t ElapsedUs() override { return SteadyNowUs() - start_steady_us_; }

    // A signal is seen to at once (a resize repainted); one that ends the
    // program cuts the sleep short.
    void SleepUntil(uint64_t deadline_us) override
    {
        WaitUntil(*this, deadline_us, {},
                  [](int64_t timeout_us) { PollWithSignals({}, timeout_us); });
    }

  private:
    uint64_t start_tod_us_;
    uint64_t start_steady_us_;
};

// The virtual clock jumps straight to the end of a wait: a whole show runs in
// milliseconds and every run sees exactly the same timeline.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(uint64_t start_tod_us) : start_tod_us_(start_tod_us) {}

    uint64_t TimeOfDayUs() override { return (start_tod_us_ + now_us_) % kMicrosecondsPerDay; }
    uint64_t ElapsedUs() override { return now_us_; }
    void SleepUntil(uint64_t deadline_us) override { now_us_ = std::max(now_us_, deadline_us); }

  private:
    uint64_t start_tod_us_;
    uint64_t now_us_ = 0;
};

} // namespace

std::unique_ptr<Clock> MakeRealClock()
{
    return std::make_unique<RealClock>();
}

std::unique_ptr<Clock> MakeVirtualClock(uint64_t start_time_of_day_us)
{
    return std::make_unique<VirtualClock>(start_time_of_day_us % kMicrosecondsPerDay);
}

uint64_t RealTimeOfDayUs()
{
    return LocalTimeOfDayUs();
}

} // namespace textdemo
