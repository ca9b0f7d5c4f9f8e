#pragma once

// A clip watched on the screen: the show runs from its start as always, so
// that the clip is what the whole show has at those frames, but unseen and
// unheard, its waits taking no time, until the clip's first frame; from there
// it plays on the real clock, and the run ends after the clip's last frame as
// the show ends.

#include <cstdint>
#include <memory>

#include "platform/backend.h"
#include "platform/clip.h"

namespace textdemo {

// The run's clock, which stands still while the show is skipped: a wait then
// takes no time and moves the clock on by its length, as the virtual clock
// does. Otherwise the time of `inner` (the real clock), moved on by what the
// skipping added, so that it never goes back.
class SkippingClock final : public Clock {
  public:
    explicit SkippingClock(std::unique_ptr<Clock> inner);

    // The time of day runs with this clock, from where `inner` had it.
    uint64_t TimeOfDayUs() override;
    uint64_t ElapsedUs() override;
    void SleepUntil(uint64_t deadline_us) override;

    void Skip(bool skipping);
    bool Skipping() const { return skipping_; }

  private:
    std::unique_ptr<Clock> inner_;
    uint64_t start_time_of_day_us_;
    uint64_t start_us_;
    bool skipping_ = false;
    // While skipping: where the clock stands. Otherwise: what it is ahead of
    // `inner` (behind, when the skipped frames took longer to draw than
    // their waits would have).
    uint64_t held_us_ = 0;
    int64_t ahead_us_ = 0;
};

// Where a watched run stands against its clip: the one place that says
// whether the show is being skipped.
class WatchedClip {
  public:
    WatchedClip(std::shared_ptr<ClipWindow> window, SkippingClock& clock);

    // At every key poll: the first is frame 1's, where the skipping begins
    // (the delay's prompt before it is shown as on any run).
    void KeyPolled();
    // After the window has counted a frame drawn. True when it is the clip's
    // first: from here on the show is seen and heard, on the real clock.
    bool FrameDrawn();
    // After the captures have heard a frame end. True when it was the clip's
    // last: the window ends at show_us, and so must the run.
    bool FrameEnded(uint64_t show_us);

    // Nothing is shown or heard, and waits take no time.
    bool Skipping() const { return phase_ == Phase::Skipping; }

  private:
    enum class Phase : uint8_t { BeforeTheShow, Skipping, Playing, Over };

    std::shared_ptr<ClipWindow> window_;
    SkippingClock& clock_;
    Phase phase_ = Phase::BeforeTheShow;
};

} // namespace textdemo
