#include "platform/raster/framed_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace textdemo {
namespace {

TEST(FramedPicture, FramesKeepThePicturesShapeOnEvenBars)
{
    struct Case {
        Size raster;
        Size frame;
        PictureAspect aspect;
        Rect picture;
        int sample_aspect_width;
        int sample_aspect_height;
    };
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
            const uint32_t v = (static_cast<uint32_t>(x / 3 + y / 2) + seed) * 2654435761U;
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
        bool tube;
    };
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
        const auto frame_pixels = [&](const std::vector<uint32_t>& source) {
            const uint32_t* p = framed.Pixels(source.data());
            return std::vector<uint32_t>(p, p + static_cast<std::size_t>(c.frame.width) *
                                                    static_cast<std::size_t>(c.frame.height));
        };
        int frame_first = 0;
        int frame_last = 0;
        framed.Update(before.data(), 0, raster.height, frame_first, frame_last);
        EXPECT_TRUE(frame_pixels(before) == expected(before));
        EXPECT_EQ(frame_first, at.y);
        EXPECT_EQ(frame_last, at.y + at.height);

        const std::vector<uint32_t> old = frame_pixels(before);
        framed.Update(after.data(), first, last, frame_first, frame_last);
        const std::vector<uint32_t> now = frame_pixels(after);
        EXPECT_TRUE(now == expected(after));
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

} // namespace
} // namespace textdemo
