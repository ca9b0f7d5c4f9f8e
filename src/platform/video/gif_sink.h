#pragma once

// The video as an animated GIF: the screen in the 16 VGA colours exactly,
// each frame for its time on the show's clock, looping; no sound.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/options.h"
#include "platform/raster/font.h"
#include "platform/raster/layout.h"

namespace textdemo {

// A frame with no --video-size: the 4:3 picture at the raster's width, small
// enough for a page, its pixels all the raster's own.
inline constexpr Size kGifDefaultSize{720, 540};

// Whether a video's file name asks for a GIF (by its extension, any case).
bool IsGifPath(const std::string& path);

// Null, after a message on stderr, if the file cannot be created.
std::unique_ptr<CaptureSink> MakeGifSink(const PlatformOptions& options, const Font& font);

} // namespace textdemo
