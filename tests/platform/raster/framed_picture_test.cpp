/*
 * Checks where a raster's picture is placed in a larger or smaller frame and what is drawn there,
 * by the sharp scaler, the tube or the nearest palette index. FrameVideo's geometry is tested
 * alone first, then three ways of drawing: into the object's own frame, into a frame the caller
 * holds, and as palette indices. Each drawing test follows one path: draw a first raster whole,
 * change a band of its lines, update by that band, and compare with a picture built from scratch.
 * The row span an update returns must cover every row that changed, yet stay under half the
 * picture's height.
 */
#include "platform/raster/framed_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace textdemo {
namespace {

// FrameVideo answers with the picture's rectangle in the frame and the shape of one pixel. Sizes
// and offsets are expected to be even, rounded down, so that chroma samples shared by two pixels
// are not split between picture and bar.
TEST(FramedPicture, FramesKeepThePicturesShapeOnEvenBars)
{
    struct Case {
        Size raster;
        Size frame;
        PictureAspect aspect;
        Rect picture;
        // The width to height ratio of one pixel as a player should show it. It differs from 1:1
        // only where the raster goes out unscaled at 4:3: 720 x 20 to 400 x 27 is 14400 to 10800,
        // which is 4:3.
        int sample_aspect_width;
        int sample_aspect_height;
    };
    // Two rows traced: 4:3 at 400 rows wants 533 columns, rounded down to 532, which leaves 188
    // for the bars, 94 on each side. Square pixels in a 320-wide frame want 177 rows, rounded down
    // to 176, which leaves 224, 112 above and 112 below.
    const Case cases[] = {
  // The picture of 4:3, as large as fits.
        {{720, 400}, {1440, 1080}, PictureAspect::FourThree,   {0, 0, 1440, 1080},  1,   1},
        {{720, 400}, {1920, 1080}, PictureAspect::FourThree, {240, 0, 1440, 1080},  1,   1},
        {{720, 400},   {800, 600}, PictureAspect::FourThree,     {0, 0, 800, 600},  1,   1},
 // 125-pixel bars would split chroma samples: 124 above, 126 below.
        {{720, 400}, {1000, 1000}, PictureAspect::FourThree,  {0, 124, 1000, 750},  1,   1},
 // 751 rows of picture round down to an even 750.
        {{720, 400}, {1002, 1000}, PictureAspect::FourThree,  {0, 124, 1002, 750},  1,   1},
 // The raster's own size: unscaled, its pixels shaped for 4:3.
        {{720, 400},   {720, 400}, PictureAspect::FourThree,     {0, 0, 720, 400}, 20,  27},
        {{720, 224},   {720, 224}, PictureAspect::FourThree,     {0, 0, 720, 224}, 56, 135},
 // A frame of 720x400 for a raster of another font is just a size.
        {{720, 350},   {720, 400}, PictureAspect::FourThree,    {94, 0, 532, 400},  1,   1},
 // Square pixels: the raster's own shape.
        {{720, 400},   {720, 400},    PictureAspect::Square,     {0, 0, 720, 400},  1,   1},
        {{720, 400}, {1440, 1080},    PictureAspect::Square,  {0, 140, 1440, 800},  1,   1},
        {{720, 400}, {1000, 1000},    PictureAspect::Square,  {0, 222, 1000, 554},  1,   1},
        {{720, 400},   {320, 400},    PictureAspect::Square,   {0, 112, 320, 176},  1,   1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.raster.height) + " rows in " + std::to_string(c.frame.width) +
                     "x" + std::to_string(c.frame.height) +
                     (c.aspect == PictureAspect::Square ? " 1:1" : " 4:3"));
        const VideoFraming framing = FrameVideo(c.raster, c.frame, c.aspect);
        EXPECT_EQ(framing.picture, c.picture);
        EXPECT_EQ(framing.sample_aspect_width, c.sample_aspect_width);
        EXPECT_EQ(framing.sample_aspect_height, c.sample_aspect_height);
    }
}

// A raster of coloured stripes and a checker, to tell rows and columns apart.
std::vector<uint32_t> Stripes(int width, int height, uint32_t seed)
{
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels share a colour where x / 3 + y / 2 is equal, so (3, 0) matches (0, 2) and the
            // bands step diagonally. The unsigned product wraps round by design and scatters
            // neighbouring sums into unlike colours; another seed shifts the pattern, which gives
            // a different raster of the same kind.
            const uint32_t v = (static_cast<uint32_t>(x / 3 + y / 2) + seed) * 2654435761U;
            // Keeps 24 bits of colour and leaves the top byte zero, as in the black that Framed
            // puts around a picture.
            pixels[static_cast<std::size_t>(y) * width + x] = (v >> 8) & 0xFFFFFF;
        }
    }
    return pixels;
}

// The frame as it should be: `picture` at its place, black around it.
std::vector<uint32_t> Framed(const std::vector<uint32_t>& picture, Size frame, const Rect& at)
{
    std::vector<uint32_t> pixels(static_cast<std::size_t>(frame.width) * frame.height, 0);
    for (int y = 0; y < at.height; ++y) {
        for (int x = 0; x < at.width; ++x) {
            pixels[static_cast<std::size_t>(at.y + y) * frame.width + at.x + x] =
                picture[static_cast<std::size_t>(y) * at.width + x];
        }
    }
    return pixels;
}

// With the tube, the frame holds the tube's picture of the raster where the
// sharp picture would be, on black, and a band of changed rows brings it up
// to the new raster's picture; a frame too small for the beams keeps the
// sharp picture.
TEST(FramedPicture, TheTubesPictureTakesThePicturesPlace)
{
    const Size raster{720, 400};
    struct Case {
        const char* name;
        Size frame;
        CrtShape shape;
        // Whether the tube is expected to draw; false means the sharp picture must come out even
        // though a tube shape was asked for.
        bool tube;
    };
    // The last frame leaves 360 rows for 400 lines, less than a row for each line, while the case
    // before it has exactly one row per line and must still get the tube.
    const Case cases[] = {
        {   "flat, bars left and right", {1920, 1080},   CrtShape::Flat,  true},
        {"curved, bars above and below", {1000, 1000}, CrtShape::Curved,  true},
        {       "the raster's own size",   {720, 400},   CrtShape::Flat,  true},
        {      "too few rows for beams",   {640, 360},   CrtShape::Flat, false},
    };
    const std::vector<uint32_t> before = Stripes(raster.width, raster.height, 1);
    std::vector<uint32_t> after = before;
    const int first = 150;
    const int last = 190;
    const std::vector<uint32_t> other = Stripes(raster.width, raster.height, 7);
    std::copy(other.begin() + first * raster.width, other.begin() + last * raster.width,
              after.begin() + first * raster.width);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramedPicture framed(raster, c.frame, PictureAspect::FourThree, c.shape);
        const Rect at = framed.Framing().picture;
        // Builds the frame with a fresh renderer each time, so nothing left over from an earlier
        // raster can reach the expected picture.
        auto expected = [&](const std::vector<uint32_t>& source) {
            std::vector<uint32_t> picture(static_cast<std::size_t>(at.width) * at.height);
            if (c.tube) {
                CrtRenderer(raster.width, raster.height, at.width, at.height, c.shape)
                    .Render(source.data(), picture.data());
            } else {
                SharpScaler(raster.width, raster.height, at.width, at.height)
                    .Scale(source.data(), picture.data());
            }
            return Framed(picture, c.frame, at);
        };
        // Copies the pixels out, because the next Update changes the frame and the old rows are
        // still needed for comparison. Pixels is given the same raster as the Update before it.
        const auto frame_pixels = [&](const std::vector<uint32_t>& source) {
            const uint32_t* p = framed.Pixels(source.data());
            return std::vector<uint32_t>(p, p + static_cast<std::size_t>(c.frame.width) *
                                                    static_cast<std::size_t>(c.frame.height));
        };
        int frame_first = 0;
        int frame_last = 0;
        // The first update names every line, so the rows it reports are the whole picture. They
        // count in the frame, bars included, not in the raster: for the 1000x1000 frame they start
        // at 124.
        framed.Update(before.data(), 0, raster.height, frame_first, frame_last);
        EXPECT_TRUE(frame_pixels(before) == expected(before));
        EXPECT_EQ(frame_first, at.y);
        EXPECT_EQ(frame_last, at.y + at.height);

        const std::vector<uint32_t> old = frame_pixels(before);
        framed.Update(after.data(), first, last, frame_first, frame_last);
        const std::vector<uint32_t> now = frame_pixels(after);
        EXPECT_TRUE(now == expected(after));
        // The reported span may be wider than the change but never narrower, as a caller that
        // passes on only those rows would otherwise show stale ones.
        for (int y = 0; y < c.frame.height; ++y) {
            const auto row = static_cast<std::ptrdiff_t>(y) * c.frame.width;
            if (!std::equal(old.begin() + row, old.begin() + row + c.frame.width,
                            now.begin() + row)) {
                ASSERT_GE(y, frame_first);
                ASSERT_LT(y, frame_last);
            }
        }
        EXPECT_LT(frame_last - frame_first, at.height / 2);
    }
}

// Drawn into a frame the caller holds, wider than the frame it was made for
// (a window's surface with its padding): the picture goes at its place,
// nothing else is written, and an update leaves it the picture of the new
// raster.
TEST(FramedPicture, DrawsIntoTheCallersFrameAtThePicturesPlaceAlone)
{
    const Size raster{720, 400};
    struct Case {
        const char* name;
        Size frame;
        Rect picture;
        // Empty asks for the sharp picture, a value for the tube of that shape.
        std::optional<CrtShape> crt;
    };
    // The rectangles come from the caller and are taken as they are: odd frame widths, unequal
    // bars (60 left and 140 right) and a picture of 800x540 that is not 4:3 must all be kept.
    const Case cases[] = {
        {      "sharp, bars at the sides", {1001, 600}, {100, 0, 800, 600},     std::nullopt},
        {        "flat tube, bars around", {1000, 700}, {60, 80, 800, 540},   CrtShape::Flat},
        {"curved tube, bars at the sides", {1001, 600}, {100, 0, 800, 600}, CrtShape::Curved},
        {           "the raster unscaled",  {720, 400},   {0, 0, 720, 400},     std::nullopt},
    };
    // Not black, so bars painted black would show up as writes outside the picture.
    const uint32_t untouched = 0xABCDEF;
    const std::vector<uint32_t> before = Stripes(raster.width, raster.height, 3);
    std::vector<uint32_t> after = before;
    const std::vector<uint32_t> other = Stripes(raster.width, raster.height, 9);
    std::copy(other.begin() + 200 * raster.width, other.begin() + 230 * raster.width,
              after.begin() + 200 * raster.width);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramedPicture framed(raster, c.frame, c.picture, c.crt);
        EXPECT_EQ(framed.Tube(), c.crt.has_value());
        // The stride counts pixels, not bytes. With 13 extra per row, code that stepped by the
        // frame's width would slant the picture and write into the padding.
        const std::size_t stride = static_cast<std::size_t>(c.frame.width) + 13;
        std::vector<uint32_t> frame(stride * static_cast<std::size_t>(c.frame.height), untouched);
        auto expected = [&](const std::vector<uint32_t>& source) {
            std::vector<uint32_t> picture(static_cast<std::size_t>(c.picture.width) *
                                          c.picture.height);
            if (c.crt) {
                CrtRenderer(raster.width, raster.height, c.picture.width, c.picture.height, *c.crt)
                    .Render(source.data(), picture.data());
            } else {
                SharpScaler(raster.width, raster.height, c.picture.width, c.picture.height)
                    .Scale(source.data(), picture.data());
            }
            // Bars and padding start as `untouched` and stay so, which makes the comparison of
            // whole buffers also prove that nothing outside the picture was written.
            std::vector<uint32_t> pixels(frame.size(), untouched);
            for (int y = 0; y < c.picture.height; ++y) {
                std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(y) * c.picture.width,
                            c.picture.width,
                            pixels.begin() +
                                static_cast<std::ptrdiff_t>(c.picture.y + y) *
                                    static_cast<std::ptrdiff_t>(stride) +
                                c.picture.x);
            }
            return pixels;
        };
        const RowSpan whole = framed.RedrawInto(before.data(), frame.data(), stride);
        EXPECT_TRUE(frame == expected(before));
        EXPECT_EQ(whole.first, c.picture.y);
        EXPECT_EQ(whole.last, c.picture.y + c.picture.height);

        const std::vector<uint32_t> old = frame;
        const RowSpan rows = framed.UpdateInto(after.data(), 200, 230, frame.data(), stride);
        EXPECT_TRUE(frame == expected(after));
        for (int y = 0; y < c.frame.height; ++y) {
            const auto row = static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(stride);
            // Compares the frame's width only; the padding behind it is covered by the full
            // comparison above.
            if (!std::equal(old.begin() + row, old.begin() + row + c.frame.width,
                            frame.begin() + row)) {
                ASSERT_GE(y, rows.first);
                ASSERT_LT(y, rows.last);
            }
        }
        // In a picture 600 rows high, 30 lines take 45 rows, well under the limit of 300.
        EXPECT_LT(rows.last - rows.first, c.picture.height / 2);
    }
}

// The palette's picture: each pixel the raster's nearest, black around, and
// the rows an update names hold every one it changed.
TEST(FramedPicture, TheIndexedPictureTakesTheNearestIndexAndNamesItsRows)
{
    const Size raster{720, 400};
    struct Case {
        Size frame;
        PictureAspect aspect;
    };
    const Case cases[] = {
        { {720, 540}, PictureAspect::FourThree},
        { {720, 400},    PictureAspect::Square},
        {{1000, 600}, PictureAspect::FourThree},
        { {320, 200}, PictureAspect::FourThree},
    };
    // Keeps the low four bits of each striped pixel, giving palette indices from 0 to 15.
    const auto indices = [&](uint32_t seed) {
        std::vector<uint8_t> out;
        for (uint32_t word : Stripes(raster.width, raster.height, seed)) {
            out.push_back(static_cast<uint8_t>(word & 15));
        }
        return out;
    };
    const std::vector<uint8_t> before = indices(2);
    std::vector<uint8_t> after = before;
    const std::vector<uint8_t> other = indices(5);
    std::copy(other.begin() + 100 * raster.width, other.begin() + 117 * raster.width,
              after.begin() + 100 * raster.width);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height));
        FramedPicture framed = FramedPicture::Indexed(raster, c.frame, c.aspect);
        const Rect at = framed.Framing().picture;
        // The indexed picture must sit exactly where FrameVideo puts the coloured one for the same
        // frame and aspect.
        EXPECT_EQ(at, FrameVideo(raster, c.frame, c.aspect).picture);
        const auto expected = [&](const std::vector<uint8_t>& source) {
            // Index 0 fills the frame first and remains in the bars.
            std::vector<uint8_t> pixels(static_cast<std::size_t>(c.frame.width) * c.frame.height);
            for (int y = 0; y < at.height; ++y) {
                for (int x = 0; x < at.width; ++x) {
                    // The centre of the picture's pixel, in the raster.
                    const int sx = static_cast<int>((x + 0.5) * raster.width / at.width);
                    const int sy = static_cast<int>((y + 0.5) * raster.height / at.height);
                    pixels[static_cast<std::size_t>(at.y + y) * c.frame.width + at.x + x] =
                        source[static_cast<std::size_t>(sy) * raster.width + sx];
                }
            }
            return pixels;
        };
        // A copy, since the next update writes into the same indices.
        const auto shown = [&] {
            return std::vector<uint8_t>(
                framed.Indices(), framed.Indices() + static_cast<std::size_t>(c.frame.width) *
                                                         static_cast<std::size_t>(c.frame.height));
        };
        // The first update draws everything, whatever rows it is given.
        const RowSpan whole = framed.UpdateIndices(before.data(), 100, 117);
        EXPECT_TRUE(shown() == expected(before));
        EXPECT_EQ(whole.first, at.y);
        EXPECT_EQ(whole.last, at.y + at.height);

        const std::vector<uint8_t> old = shown();
        // The same lines as in the first call, but now they limit the work, because the frame
        // already holds a picture.
        const RowSpan rows = framed.UpdateIndices(after.data(), 100, 117);
        const std::vector<uint8_t> now = shown();
        EXPECT_TRUE(now == expected(after));
        for (int y = 0; y < c.frame.height; ++y) {
            const auto row = static_cast<std::ptrdiff_t>(y) * c.frame.width;
            if (!std::equal(old.begin() + row, old.begin() + row + c.frame.width,
                            now.begin() + row)) {
                ASSERT_GE(y, rows.first);
                ASSERT_LT(y, rows.last);
            }
        }
        EXPECT_LT(rows.last - rows.first, at.height / 2);
    }
}

} // namespace
} // namespace textdemo
