#pragma once

// A video made to fit a size its user can send (--video-max-size): the
// size read as the services count it, and the picture and video rate that
// fit it with the best look, worked out before the render from the clip's
// length.

#include <cstdint>
#include <optional>
#include <string>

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
    // The most the video stream may take a second, as its encoders are
    // capped: with the sound, the container and the encoders' buffers, the
    // file stays under the size.
    int64_t video_bits_per_second = 0;
};

// The largest of the picture steps (1440x1080, 1080x810, 720x540; only
// `fixed` when the user chose the size) at which a video of `seconds` fits
// in `max_bytes` at a rate that keeps the glyphs readable. Unset when none
// does, `least_bytes` then set to the least size that would do.
std::optional<SizeBudget> PlanVideoForSize(VideoContainer container, uint64_t max_bytes,
                                           double seconds, std::optional<SizeBudget> fixed,
                                           uint64_t& least_bytes);

} // namespace textdemo
