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

// Picks the raster's pixels for each pixel of a frame of `frame` (nearest,
// never blended), with the picture placed as the other videos place it and
// black around it.
class GifPicture {
  public:
    GifPicture(Size raster, Size frame, PictureAspect aspect);

    // Draws the raster's rows [first, last) of colour indices (all of them
    // on the first call).
    void Update(const uint8_t* raster, int first, int last);
    const uint8_t* Indices() const { return pixels_.data(); }

  private:
    Size raster_;
    Size frame_;
    Rect picture_;
    std::vector<int> columns_; // the raster column of each of the picture's
    std::vector<int> rows_;    // the raster row of each of the picture's
    std::vector<uint8_t> pixels_;
    bool drawn_ = false;
};

// Null, after a message on stderr, if the file cannot be created.
std::unique_ptr<CaptureSink> MakeGifSink(const PlatformOptions& options, const Font& font);

} // namespace textdemo
