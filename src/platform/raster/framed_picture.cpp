/*
 * Places a raster's picture inside a larger frame and draws it there, either through the tube
 * renderer or the sharp scaler. The constructors settle the picture's rectangle and which renderer
 * exists. Update, Redraw and their Into forms then all pass through Draw, which writes at the
 * picture's corner and turns picture rows into frame rows. The indexed form keeps its own path:
 * two lookup tables built at construction, read by UpdateIndices. Updates are incremental, so a
 * frame has to keep its contents from one call to the next.
 */
#include "platform/raster/framed_picture.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace textdemo {

namespace {

// Clears the lowest bit: 171 becomes 170, and an even value stays.
int EvenDown(int value)
{
    return value & ~1;
}

// The rows [first, last) of a picture of `height` rows that source rows
// [source_first, source_last) of `source_height` reach when scaled sharp,
// with one more each side for the filtered fraction.
RowSpan ScaledRows(int source_first, int source_last, int source_height, int height)
{
    // The start rounds down and the end rounds up before the extra row is added. Source rows [16,
    // 32) of 400 scaled to 540 give 21 - 1 = 20 and 44 + 1 = 45, so [20, 45), clamped to the
    // picture.
    return {std::max(0, source_first * height / source_height - 1),
            std::min(height, (source_last * height + source_height - 1) / source_height + 1)};
}

// The source pixel whose centre is nearest to the centre of each of `size`
// pixels spread over `source`.
std::vector<int> NearestMap(int source, int size)
{
    std::vector<int> map(static_cast<std::size_t>(std::max(size, 0)));
    for (int i = 0; i < size; ++i) {
        // The centre (i + 1/2) * source / size, with both sides doubled to stay in whole numbers.
        // For 400 onto 540, pixel 2 gives 5 * 400 / 1080 = 1. The product is taken in 64 bits so
        // that large sizes do not overflow an int.
        const int64_t at = (int64_t{2} * i + 1) * source / (int64_t{2} * size);
        map[static_cast<std::size_t>(i)] = static_cast<int>(std::min<int64_t>(at, source - 1));
    }
    return map;
}

std::size_t Area(Size size)
{
    return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
}

// Whether the tube can draw a picture of `picture`'s size: it needs a row
// or more for each of the raster's lines.
bool TubeFits(Size raster, const Rect& picture, const std::optional<CrtShape>& crt)
{
    // False when crt is unset, so a caller may dereference crt once this holds.
    return crt && picture.height >= raster.height;
}

} // namespace

VideoFraming FrameVideo(Size raster, Size frame, PictureAspect aspect)
{
    VideoFraming framing;
    if (aspect == PictureAspect::FourThree && frame == raster) {
        framing.picture = {0, 0, raster.width, raster.height};
        // 4:3 over the raster's width:height.
        const int width = 4 * raster.height;
        // For 720x400 this is 1600:2160, which the common divisor 80 brings down to 20:27.
        const int height = 3 * raster.width;
        const int common = std::gcd(width, height);
        framing.sample_aspect_width = width / common;
        framing.sample_aspect_height = height / common;
        return framing;
    }
    const Rect fitted = Letterbox(PictureSize(raster, aspect), frame);
    // Rounding down could leave nothing of a very thin picture, so 2, the smallest even size, is
    // the floor.
    const int width = std::max(EvenDown(fitted.width), 2);
    const int height = std::max(EvenDown(fitted.height), 2);
    // Centred, then moved to an even position: 1024 pixels in a frame of 1366 leave 171 on the
    // left, which becomes 170.
    framing.picture = {EvenDown((frame.width - width) / 2), EvenDown((frame.height - height) / 2),
                       width, height};
    return framing;
}

uint64_t FramedPicture::RendererBytes(Size raster, Size frame, PictureAspect aspect,
                                      std::optional<CrtShape> crt)
{
    const Rect picture = FrameVideo(raster, frame, aspect).picture;
    // The same test as the constructor's, so that the estimate counts a tube renderer only where
    // one would be made.
    if (!TubeFits(raster, picture, crt)) {
        return 0;
    }
    return CrtRenderer::Bytes(raster.width, raster.height, picture.width, picture.height, *crt);
}

FramedPicture::FramedPicture(Size raster, Size frame, PictureAspect aspect,
                             std::optional<CrtShape> crt)
    : FramedPicture(raster, frame, FrameVideo(raster, frame, aspect).picture, crt)
{
    // The delegated constructor was given the rectangle alone and left the pixels square; this
    // puts in the sample aspect as well.
    framing_ = FrameVideo(raster, frame, aspect);
    // A video's frame is there from the start, so that a lack of memory for
    // it shows before the show does.
    OwnFrame();
}

// Makes exactly one of crt_ and scaler_, which Draw relies on. The scaler is made even when
// direct_ holds, because UpdateInto and RedrawInto still have to copy the raster into the caller's
// frame.
FramedPicture::FramedPicture(Size raster, Size frame, Rect picture, std::optional<CrtShape> crt)
    : raster_(raster), frame_(frame), framing_{picture},
      direct_(!TubeFits(raster, picture, crt) &&
              picture == Rect{0, 0, raster.width, raster.height} && frame == raster)
{
    if (TubeFits(raster, picture, crt)) {
        crt_ = std::make_unique<CrtRenderer>(raster.width, raster.height, picture.width,
                                             picture.height, *crt);
    } else {
        scaler_ = std::make_unique<SharpScaler>(raster.width, raster.height, picture.width,
                                                picture.height);
    }
}

FramedPicture FramedPicture::Indexed(Size raster, Size frame, PictureAspect aspect)
{
    return FramedPicture(raster, frame, aspect, IndexedTag{});
}

// Makes neither renderer, so such an object is drawn by UpdateIndices alone; Update and Redraw
// need one of them. The nearest maps read framing_, which must therefore stay declared before them
// in the class.
FramedPicture::FramedPicture(Size raster, Size frame, PictureAspect aspect, IndexedTag)
    : raster_(raster), frame_(frame), framing_(FrameVideo(raster, frame, aspect)),
      nearest_columns_(NearestMap(raster.width, framing_.picture.width)),
      nearest_rows_(NearestMap(raster.height, framing_.picture.height)), indices_(Area(frame), 0)
{
}

uint32_t* FramedPicture::OwnFrame()
{
    // Filled with zeros once, which is what keeps the bars black: Draw writes only inside the
    // picture.
    if (!direct_ && pixels_.empty()) {
        pixels_.assign(Area(frame_), 0);
    }
    return pixels_.data();
}

void FramedPicture::Update(const uint32_t* raster, int first, int last, int& frame_first,
                           int& frame_last)
{
    // With direct_ the raster already is the frame, so nothing is copied and the null frame asks
    // only for the rows.
    const RowSpan rows = direct_ ? Draw(raster, first, last, false, nullptr, 0)
                                 : UpdateInto(raster, first, last, OwnFrame(),
                                              static_cast<std::size_t>(frame_.width));
    frame_first = rows.first;
    frame_last = rows.last;
}

void FramedPicture::Redraw(const uint32_t* raster)
{
    if (!direct_) {
        RedrawInto(raster, OwnFrame(), static_cast<std::size_t>(frame_.width));
    }
}

RowSpan FramedPicture::UpdateInto(const uint32_t* raster, int first, int last, uint32_t* frame,
                                  std::size_t stride)
{
    return Draw(raster, first, last, false, frame, stride);
}

RowSpan FramedPicture::RedrawInto(const uint32_t* raster, uint32_t* frame, std::size_t stride)
{
    return Draw(raster, 0, raster_.height, true, frame, stride);
}

// A null frame only works out the rows: the frame is the raster itself.
RowSpan FramedPicture::Draw(const uint32_t* raster, int first, int last, bool everything,
                            uint32_t* frame, std::size_t stride)
{
    const Rect& picture = framing_.picture;
    uint32_t* corner = frame == nullptr ? nullptr
                                        : frame + static_cast<std::size_t>(picture.y) * stride +
                                              static_cast<std::size_t>(picture.x);
    RowSpan rows;
    if (crt_) {
        if (everything) {
            crt_->Render(raster, corner, stride);
            rows = {0, picture.height};
        } else {
            rows = crt_->RenderRows(raster, corner, first, last, stride);
        }
    } else {
        // The range alone decides what is drawn here; a redraw arrives as all of the raster's
        // rows.
        if (corner != nullptr) {
            scaler_->ScaleRows(raster, corner, first, last, stride);
        }
        rows = ScaledRows(first, last, raster_.height, picture.height);
    }
    return {picture.y + rows.first, picture.y + rows.last};
}

RowSpan FramedPicture::UpdateIndices(const uint8_t* raster, int first, int last)
{
    // The indices start as zeros, so the first call must draw every row, whatever range it was
    // given.
    if (!indices_drawn_) {
        first = 0;
        last = raster_.height;
        indices_drawn_ = true;
    }
    const Rect& picture = framing_.picture;
    const auto frame_width = static_cast<std::size_t>(frame_.width);
    const auto raster_width = static_cast<std::size_t>(raster_.width);
    // The rows map in order, so those drawn from [first, last) are one run.
    const auto begin = std::lower_bound(nearest_rows_.begin(), nearest_rows_.end(), first);
    // Searching for `last` from `begin` on gives a half-open run: rows [16, 32) of 400 shown on
    // 540 are picture rows [22, 43). When shrinking, a source row that no picture row maps to
    // gives an empty run, and nothing is written.
    const auto end = std::lower_bound(begin, nearest_rows_.end(), last);
    const bool whole_rows = picture.width == raster_.width;
    for (auto row = begin; row != end; ++row) {
        const uint8_t* source = raster + static_cast<std::size_t>(*row) * raster_width;
        uint8_t* out =
            indices_.data() +
            static_cast<std::size_t>(picture.y + (row - nearest_rows_.begin())) * frame_width +
            static_cast<std::size_t>(picture.x);
        // At equal widths the column map is the identity, so a row can be copied whole.
        if (whole_rows) {
            std::memcpy(out, source, raster_width);
            continue;
        }
        for (std::size_t x = 0; x < nearest_columns_.size(); ++x) {
            out[x] = source[nearest_columns_[x]];
        }
    }
    return {picture.y + static_cast<int>(begin - nearest_rows_.begin()),
            picture.y + static_cast<int>(end - nearest_rows_.begin())};
}

} // namespace textdemo
