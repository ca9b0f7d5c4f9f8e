#pragma once

// A video made to fit a size its user can send (--video-max-size): the
// size read as the services count it, and the picture and video rate that
// fit it with the best look, worked out before the render from the clip's
// length.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/video/video_settings.h"

namespace textdemo {

// "8M", "25M", "1.5G", "900K", "123456": bytes, K, M and G in powers of
// 1000. Unset for anything else, or for nothing.
std::optional<uint64_t> ParseByteSize(const std::string& text);

// "7.9 MB", "830 kB", "1.50 GB": the size as the services show it, rounded
// down (a size reached), or up (a size needed).
std::string ByteSizeText(uint64_t bytes, bool up = false);

struct SizeBudget {
    int width = 0;
    int height = 0;
    // The most the video stream may take a second, as one encoder is capped
    // (watched, where nothing of the show is known ahead): with the sound,
    // the container and the encoder's buffer, the file stays under the size.
    int64_t video_bits_per_second = 0;
    // What it may take a second on average.
    int64_t average_bits_per_second = 0;
    // What the video stream's packets may take in all, the sound's and the
    // container's share left out: shared among the stretches of a headless
    // render (see SizeShare).
    uint64_t video_bytes = 0;
};

// The largest of the picture steps (1440x1080, 1080x810, 720x540; only
// `fixed` when the user chose the size) at which a video of `seconds` fits
// in `max_bytes` at a rate that keeps the glyphs readable. Unset when none
// does, `least_bytes` then set to the least size that would do.
std::optional<SizeBudget> PlanVideoForSize(VideoContainer container, uint64_t max_bytes,
                                           double seconds, std::optional<SizeBudget> fixed,
                                           uint64_t& least_bytes);

// The steps of the picture, largest first.
std::vector<SizeBudget> PictureSteps();

// The step that looks best when the video's bytes are `room` times what
// the quick encoding that weighs its stretches made of them (see
// MeasureStretches): the complexity of the clip, not its rate, says how
// large a picture its bytes can keep sharp.
SizeBudget StepForRoom(double room);

// The video's bytes shared among its stretches, encoded side by side, by
// each one's complexity as measured beforehand, so that the busy ones (the
// plasma's) get what they need and the still ones what little they need,
// at about one look throughout; and so that the stretches together never
// take more than the video's bytes, whatever their encoders make of what
// they were asked.
//
// Each stretch, as a worker begins it, is given its share of what is left
// (by its weight among those not yet begun), less a small reserve kept to
// the end. What its encoder makes within its share, or over it by what the
// stretches still to come can spare, is kept; what falls short goes back to
// them. A stretch over that is encoded again, at a rate lowered by what it
// overshot. The encoders' habit of making more or less than asked is
// learnt as the stretches are done, and the rates asked are set by it.
class SizeShare {
  public:
    // `weights`: each stretch's complexity, in order (the bytes of a quick
    // encoding, say); `video_bytes`: what they may take in all; `habit`:
    // what the encoders are known to make of a rate, until they show it.
    SizeShare(uint64_t video_bytes, std::vector<double> weights, double habit = 1.0);

    // The rate for the encoder of stretch `index`, `seconds` long, to aim at:
    // at its first encoding, its share is set aside; after a refusal, lower.
    int64_t Begin(std::size_t index, double seconds);
    // Its encoder made `bytes`: true if they are kept, false if the stretch
    // is to be encoded again (Begin gives the rate).
    bool Done(std::size_t index, uint64_t bytes);
    // What the stretches kept took in all.
    uint64_t Spent() const;

    // Kept to the end for encoders that make more than asked: a share of
    // the whole.
    static constexpr double kReserve = 0.02;
    // The most a stretch may make over its share, if those to come can
    // spare it.
    static constexpr double kTolerance = 0.1;

  private:
    struct Part {
        double weight = 0;
        double share = 0; // bytes set aside, 0 until begun
        double asked = 0; // bytes asked of the encoder last
        double made = 0;  // what it made then
        int encodings = 0;
        bool begun = false;
        bool done = false;
    };

    mutable std::mutex mutex_;
    std::vector<Part> parts_;
    const double reserve_;
    // Set aside for no stretch yet: the shares of those not begun, what the
    // stretches done left over, and the reserve.
    double pool_ = 0;
    // The weights of the stretches not begun.
    double weight_left_ = 0;
    uint64_t spent_ = 0;
    // What the encoders made against what they were asked, of the stretches
    // done.
    double made_ = 0;
    double asked_done_ = 0;
};

} // namespace textdemo
