#pragma once

// The raster in a video frame: the picture at 4:3 as a VGA monitor showed it
// (or in square pixels), as large as fits the frame, centred on black, and
// what shape the frame's pixels are for a player to show it so.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/options.h"
#include "platform/raster/crt.h"
#include "platform/raster/layout.h"
#include "platform/raster/raster.h"

namespace textdemo {

struct VideoFraming {
    Rect picture; // where the raster's picture goes in the frame
    // The shape of a pixel, width to height.
    int sample_aspect_width = 1;
    int sample_aspect_height = 1;
};

// A frame of the raster's own size at 4:3 holds the raster unscaled, its
// pixels 20:27 (720x400) so that it shows at 4:3; every other frame holds the
// picture's shape letterboxed in square pixels. The picture's position and
// size are even, so that no chroma sample of 4:2:0 straddles a bar's edge.
VideoFraming FrameVideo(Size raster, Size frame, PictureAspect aspect);

class FramedPicture {
  public:
    // With `crt`, the picture as the tube drew it, where the sharp one would
    // be; a picture with fewer rows than the raster has lines has no room for
    // the beams and stays sharp.
    FramedPicture(Size raster, Size frame, PictureAspect aspect,
                  std::optional<CrtShape> crt = std::nullopt);

    const VideoFraming& Framing() const { return framing_; }

    // About the memory one holds besides its frame: the tube's renderer.
    static uint64_t RendererBytes(Size raster, Size frame, PictureAspect aspect,
                                  std::optional<CrtShape> crt);

    // Draws the raster's rows [first, last), changed since the last call
    // (all of them are drawn on the first), and says which rows of the frame
    // [frame_first, frame_last) that changed.
    void Update(const uint32_t* raster, int first, int last, int& frame_first, int& frame_last);

    // The frame, width x height words of 0x00RRGGBB: the raster itself when
    // the frame is the raster unscaled.
    const uint32_t* Pixels(const uint32_t* raster) const
    {
        return direct_ ? raster : pixels_.data();
    }

  private:
    Size raster_;
    Size frame_;
    VideoFraming framing_;
    bool direct_;
    SharpScaler scaler_;
    std::unique_ptr<CrtRenderer> crt_;
    std::vector<uint32_t> pixels_; // black where the picture is not
};

} // namespace textdemo
