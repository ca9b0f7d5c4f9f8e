/*
 * Steps a watched run through its phases, before the show, skipping, playing and over, and
 * switches the clock to match. The first key poll or drawn frame starts the skipping, in which a
 * wait only moves a held time on; the first drawn frame at which the clip window has started
 * returns to the inner clock. Phases only move forward.
 */
#include "platform/watched_clip.h"

#include <algorithm>

namespace textdemo {

SkippingClock::SkippingClock(std::unique_ptr<Clock> inner)
    : inner_(std::move(inner)), start_time_of_day_us_(inner_->TimeOfDayUs()),
      start_us_(inner_->ElapsedUs()), held_us_(start_us_)
{
}

uint64_t SkippingClock::TimeOfDayUs()
{
    return (start_time_of_day_us_ + (ElapsedUs() - start_us_)) % kMicrosecondsPerDay;
}

uint64_t SkippingClock::ElapsedUs()
{
    if (skipping_) {
        return held_us_;
    }
    // Set when the skipping ended, so that the clock goes on from there.
    return static_cast<uint64_t>(static_cast<int64_t>(inner_->ElapsedUs()) + ahead_us_);
}

void SkippingClock::SleepUntil(uint64_t deadline_us)
{
    if (skipping_) {
        held_us_ = std::max(held_us_, deadline_us);
        return;
    }
    // The deadline is on this clock's scale. A negative result would become a huge wait once
    // unsigned, hence the floor of 0.
    const int64_t inner_deadline_us = static_cast<int64_t>(deadline_us) - ahead_us_;
    inner_->SleepUntil(static_cast<uint64_t>(std::max<int64_t>(inner_deadline_us, 0)));
}

void SkippingClock::Skip(bool skipping)
{
    if (skipping == skipping_) {
        return;
    }
    if (skipping) {
        held_us_ = ElapsedUs();
    } else {
        // Held at 5,000,000 with the inner clock at 1,200,000 gives 3,800,000, so the next reading
        // goes on from 5,000,000.
        ahead_us_ = static_cast<int64_t>(held_us_) - static_cast<int64_t>(inner_->ElapsedUs());
    }
    skipping_ = skipping;
}

WatchedClip::WatchedClip(std::shared_ptr<ClipWindow> window, SkippingClock& clock)
    : window_(std::move(window)), clock_(clock)
{
}

void WatchedClip::KeyPolled()
{
    if (phase_ == Phase::BeforeTheShow) {
        phase_ = Phase::Skipping;
        clock_.Skip(true);
    }
}

bool WatchedClip::FrameDrawn()
{
    // The show's frames have begun, with a key poll or without one.
    KeyPolled();
    if (phase_ != Phase::Skipping || !window_->Started()) {
        return false;
    }
    phase_ = Phase::Playing;
    clock_.Skip(false);
    return true;
}

bool WatchedClip::FrameEnded(uint64_t show_us)
{
    if (phase_ != Phase::Playing || window_->Frame() < window_->Frames().last) {
        return false;
    }
    phase_ = Phase::Over;
    window_->EndAt(show_us);
    return true;
}

} // namespace textdemo
