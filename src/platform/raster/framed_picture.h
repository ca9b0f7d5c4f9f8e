#pragma once

// The raster's picture as it is shown in a frame (a window, a video frame, a
// snapshot): where it goes in the frame, scaled sharp or drawn as the tube
// drew it (or, for a palette, each pixel the nearest of the raster's), and
// which rows of the frame a change of the raster reaches. Every way of
// showing the picture draws through this one, so that they cannot disagree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/raster/crt.h"
#include "platform/raster/layout.h"
#include "platform/raster/picture_shape.h"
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
    // Placed as a video frame places it (FrameVideo). With `crt`, the
    // picture as the tube drew it, where the sharp one would be; a picture
    // with fewer rows than the raster has lines has no room for the beams
    // and stays sharp.
    FramedPicture(Size raster, Size frame, PictureAspect aspect,
                  std::optional<CrtShape> crt = std::nullopt);
    // At `picture` in the frame, in square pixels: as a window letterboxes it
    // to the pixel, or a snapshot fills its whole frame.
    FramedPicture(Size raster, Size frame, Rect picture, std::optional<CrtShape> crt);
    // The raster's colour indices rather than its colours, each pixel of the
    // picture the one of the raster nearest its centre, never blended (a
    // palette holds the raster's colours and no others); placed as a video
    // frame places it.
    static FramedPicture Indexed(Size raster, Size frame, PictureAspect aspect);

    const VideoFraming& Framing() const { return framing_; }
    // Whether the tube draws the picture.
    bool Tube() const { return crt_ != nullptr; }

    // About the memory one holds besides its frame: the tube's renderer.
    static uint64_t RendererBytes(Size raster, Size frame, PictureAspect aspect,
                                  std::optional<CrtShape> crt);

    // Draws the raster's rows [first, last), changed since the last call
    // (all of them are drawn on the first), and says which rows of the frame
    // [frame_first, frame_last) that changed.
    void Update(const uint32_t* raster, int first, int last, int& frame_first, int& frame_last);
    // Draws the whole picture again.
    void Redraw(const uint32_t* raster);

    // The frame, width x height words of 0x00RRGGBB (black where the picture
    // is not), once drawn: the raster itself when the frame is the raster
    // unscaled.
    const uint32_t* Pixels(const uint32_t* raster) const
    {
        return direct_ ? raster : pixels_.data();
    }

    // As Update and Redraw, into a frame that the caller holds (a window's
    // own pixels), its rows `stride` words apart: only the picture's place
    // is written, and for an update it must hold the last call's picture.
    // Returns the frame's rows that were written.
    RowSpan UpdateInto(const uint32_t* raster, int first, int last, uint32_t* frame,
                       std::size_t stride);
    RowSpan RedrawInto(const uint32_t* raster, uint32_t* frame, std::size_t stride);

    // Indexed: as Update, from the raster's colour indices, into the frame
    // of indices (0, black, where the picture is not).
    RowSpan UpdateIndices(const uint8_t* raster, int first, int last);
    const uint8_t* Indices() const { return indices_.data(); }

  private:
    struct IndexedTag {};
    FramedPicture(Size raster, Size frame, PictureAspect aspect, IndexedTag);

    RowSpan Draw(const uint32_t* raster, int first, int last, bool everything, uint32_t* frame,
                 std::size_t stride);
    uint32_t* OwnFrame();

    Size raster_;
    Size frame_;
    VideoFraming framing_;
    bool direct_ = false;
    std::unique_ptr<CrtRenderer> crt_;
    std::unique_ptr<SharpScaler> scaler_; // without the tube
    std::vector<uint32_t> pixels_;        // the frame, made at the first draw into it
    // Indexed: the raster column and row of each of the picture's, and the
    // frame of indices.
    std::vector<int> nearest_columns_;
    std::vector<int> nearest_rows_;
    std::vector<uint8_t> indices_;
    bool indices_drawn_ = false;
};

} // namespace textdemo
