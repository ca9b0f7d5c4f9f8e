/*
 * Checks that updating part of a YUV frame gives the same bytes as converting the whole picture
 * anew. Seeded noise makes a picture, and a range of its rows is replaced with other noise. One
 * converter takes both pictures in turn into one frame, while a second converts only the changed
 * picture into another. The visible bytes of the two frames are then compared plane by plane.
 */
#include "platform/video/picture_converter.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace textdemo {
namespace {

// The same seed gives the same pixels; the shift by 8 leaves the top byte zero, as in 0x00RRGGBB.
std::vector<uint32_t> Picture(int width, int height, uint32_t seed)
{
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    uint32_t state = seed;
    for (uint32_t& pixel : pixels) {
        state = state * 1'664'525 + 1'013'904'223;
        pixel = state >> 8;
    }
    return pixels;
}

FramePtr Frame(int width, int height, AVPixelFormat format)
{
    std::string why;
    EXPECT_TRUE(LoadFfmpeg(why)) << why;
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

bool SamePlanes(const AVFrame& a, const AVFrame& b, AVPixelFormat format)
{
    const int planes = av_pix_fmt_count_planes(format);
    for (int plane = 0; plane < planes; ++plane) {
        // One number serves as both rounding and shift, which fits 8-bit planar 4:2:0: 1440x1080
        // luma has 720x540 chroma planes.
        const int shift = plane == 0 ? 0 : 1;
        const int rows = plane == 0 ? a.height : (a.height + shift) >> shift;
        const int bytes = plane == 0 ? a.width : (a.width + shift) >> shift;
        for (int y = 0; y < rows; ++y) {
            // Rows are compared one at a time, since linesize may exceed the picture's width and
            // the padding is not picture data.
            if (std::memcmp(a.data[plane] + y * a.linesize[plane],
                            b.data[plane] + y * b.linesize[plane],
                            static_cast<std::size_t>(bytes)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// A picture brought up to date band by band is the same, byte for byte, as
// the same picture converted whole, whatever rows changed.
TEST(PictureConverter, ChangedBandsConvertAsTheWholePictureWould)
{
    const int width = 1440;
    const int height = 1080; // not a whole number of bands
    struct Case {
        const char* name;
        int first;
        int last;
    };
    // The last row is exclusive: 15 to 17 changes rows 15 and 16.
    const Case cases[] = {
        {      "one row",   37,   38},
        {"the last rows", 1070, 1080},
        {  "a band seam",   15,   17},
        {   "most of it",    0, 1000},
    };
    const std::vector<uint32_t> before = Picture(width, height, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> after = before;
        const std::vector<uint32_t> noise = Picture(width, height, 2);
        std::copy(noise.begin() + std::ptrdiff_t{c.first} * width,
                  noise.begin() + std::ptrdiff_t{c.last} * width,
                  after.begin() + std::ptrdiff_t{c.first} * width);

        std::string why;
        PictureConverter banded;
        ASSERT_TRUE(banded.Init(width, height, AV_PIX_FMT_YUV420P, why)) << why;
        FramePtr updated = Frame(width, height, AV_PIX_FMT_YUV420P);
        // The row range is empty, yet this first call has to fill the whole frame, or rows outside
        // the later change would not match.
        banded.Convert(before.data(), 0, 0, *updated);
        banded.Convert(after.data(), c.first, c.last, *updated);

        PictureConverter whole;
        ASSERT_TRUE(whole.Init(width, height, AV_PIX_FMT_YUV420P, why)) << why;
        FramePtr fresh = Frame(width, height, AV_PIX_FMT_YUV420P);
        whole.Convert(after.data(), 0, height, *fresh);

        EXPECT_TRUE(SamePlanes(*updated, *fresh, AV_PIX_FMT_YUV420P));
    }
}

} // namespace
} // namespace textdemo
