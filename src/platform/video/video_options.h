#pragma once

// The video's options: the file, its picture's size and its quality, checked
// before the show starts.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/raster/picture_shape.h"
#include "platform/video/size_budget.h"

namespace textdemo {

class CommandLine;

struct VideoOptions {
    std::string path;
    // The picture's size.
    int width = 1440;
    int height = 1080;
    // Whether --video-size chose them: a GIF's own default is smaller.
    bool size_given = false;
    // The picture in the frame at 4:3 as a monitor showed it, or in square
    // pixels.
    PictureAspect aspect = PictureAspect::FourThree;
    // The encoder's constant-quality setting (unset: the container's
    // default), or a picture kept exactly.
    std::optional<int> quality;
    bool lossless = false;
    // The most bytes the file may take (--video-max-size), as given and in
    // bytes.
    std::string max_size_text;
    std::optional<uint64_t> max_bytes;
    friend bool operator==(const VideoOptions&, const VideoOptions&) = default;
};

// Reads "WxH": both even (the picture's colour is stored at half
// resolution), from 320x200 up to 7680x4320.
bool ParseVideoSize(const std::string& text, int& width, int& height);

void AddVideoOptions(CommandLine& line, VideoOptions& options);

// With --video-max-size, the picture and rate for a video of `frames` of
// the show (50 a second): unset, with why set to the usage error, when the
// size cannot hold it. Unset, why empty, without the option or for a GIF.
std::optional<SizeBudget> PlanVideoSize(const VideoOptions& options, uint64_t frames,
                                        std::string& why);

} // namespace textdemo
