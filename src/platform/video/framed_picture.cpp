/*
 * Places a raster inside a video frame and keeps that frame's pixels up to date. The framing is
 * computed once, at construction, and decides which of three paths each update takes: the tube
 * renderer, the sharp scaler, or no drawing at all when the raster itself can serve as the frame.
 * Updates redraw only the part that changed and report it in frame rows.
 */
#include "platform/video/framed_picture.h"

#include <algorithm>
#include <numeric>

namespace textdemo {

namespace {

int EvenDown(int value)
{
    return value & ~1;
}

// The rows [first, last) of a picture of `height` rows that source rows
// [source_first, source_last) of `source_height` reach when scaled, with one
// more each side for the filtered fraction.
void ScaledRows(int source_first, int source_last, int source_height, int height, int& first,
                int& last)
{
    // Rounds down at the start and up at the end: source rows [16, 32) of 400 scaled to 540 give
    // 21 and 44, widened to [20, 45).
    first = std::max(0, source_first * height / source_height - 1);
    last = std::min(height, (source_last * height + source_height - 1) / source_height + 1);
}

} // namespace

VideoFraming FrameVideo(Size raster, Size frame, PictureAspect aspect)
{
    VideoFraming framing;
    if (aspect == PictureAspect::FourThree && frame == raster) {
        framing.picture = {0, 0, raster.width, raster.height};
        // 4:3 over the raster's width:height.
        const int width = 4 * raster.height;
        const int height = 3 * raster.width;
        // For 720x400 this is 1600:2160, whose divisor 80 leaves 20:27.
        const int common = std::gcd(width, height);
        framing.sample_aspect_width = width / common;
        framing.sample_aspect_height = height / common;
        return framing;
    }
    const Rect fitted = Letterbox(PictureSize(raster, aspect), frame);
    // At least 2, since a sliver one pixel wide would round down to nothing.
    const int width = std::max(EvenDown(fitted.width), 2);
    const int height = std::max(EvenDown(fitted.height), 2);
    // Rounding the offset can leave uneven bars: a width of 640 in 854 starts at 106, not 107,
    // with 108 to its right.
    framing.picture = {EvenDown((frame.width - width) / 2), EvenDown((frame.height - height) / 2),
                       width, height};
    return framing;
}

uint64_t FramedPicture::RendererBytes(Size raster, Size frame, PictureAspect aspect,
                                      std::optional<CrtShape> crt)
{
    const Rect picture = FrameVideo(raster, frame, aspect).picture;
    // The same condition as in the constructor, so that memory is counted only when a renderer is
    // made; the two must change together.
    if (!crt || picture.height < raster.height) {
        return 0;
    }
    return CrtRenderer::Bytes(raster.width, raster.height, picture.width, picture.height, *crt);
}

// The initialisers depend on the members' declaration order: direct_ reads framing_, and pixels_
// reads direct_ to stay empty when the raster is used as it is.
FramedPicture::FramedPicture(Size raster, Size frame, PictureAspect aspect,
                             std::optional<CrtShape> crt)
    : raster_(raster), frame_(frame), framing_(FrameVideo(raster, frame, aspect)),
      direct_(!(crt && framing_.picture.height >= raster.height) &&
              framing_.picture == Rect{0, 0, raster.width, raster.height} && frame == raster),
      scaler_(raster.width, raster.height, framing_.picture.width, framing_.picture.height),
      pixels_(direct_ ? 0 : static_cast<std::size_t>(frame.width) * frame.height)
{
    if (crt && framing_.picture.height >= raster.height) {
        crt_ = std::make_unique<CrtRenderer>(raster.width, raster.height, framing_.picture.width,
                                             framing_.picture.height, *crt);
    }
}

void FramedPicture::Update(const uint32_t* raster, int first, int last, int& frame_first,
                           int& frame_last)
{
    const Rect& picture = framing_.picture;
    if (crt_) {
        uint32_t* corner =
            pixels_.data() + static_cast<std::size_t>(picture.y) * frame_.width + picture.x;
        const RowSpan span =
            crt_->RenderRows(raster, corner, first, last, static_cast<std::size_t>(frame_.width));
        // The renderer's span counts from the picture's top, the caller's rows from the frame's.
        frame_first = picture.y + span.first;
        frame_last = picture.y + span.last;
        return;
    }
    if (!direct_) {
        uint32_t* corner =
            pixels_.data() + static_cast<std::size_t>(picture.y) * frame_.width + picture.x;
        scaler_.ScaleRows(raster, corner, first, last, static_cast<std::size_t>(frame_.width));
    }
    // Also runs when nothing was drawn, as the caller still needs the changed rows.
    ScaledRows(first, last, raster_.height, picture.height, frame_first, frame_last);
    frame_first += picture.y;
    frame_last += picture.y;
}

} // namespace textdemo
