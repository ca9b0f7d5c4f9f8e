// The GIF capture read back by FFmpeg: each frame's delay on the show's
// clock with the remainder carried, pictures pixel for pixel as the VGA
// draws them in every framing, and the loop.

#include "platform/video/gif_sink.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/raster/framed_picture.h"
#include "platform/video/gif_file.h"
#include "support/files.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

using testing::DecodedGif;
using testing::DecodeGif;

// Video memory that differs from frame to frame: the frame's number in the
// top-left cells, over a screen of a few colours.
std::vector<uint8_t> Screen(int number)
{
    std::vector<uint8_t> video(4000);
    for (int cell = 0; cell < 2000; ++cell) {
        video[static_cast<std::size_t>(2 * cell)] = static_cast<uint8_t>("Wo #"[cell % 4]);
        video[static_cast<std::size_t>(2 * cell + 1)] = static_cast<uint8_t>(0x10 * (cell % 7) + 9);
    }
    const std::string text = std::to_string(number);
    for (std::size_t i = 0; i < text.size(); ++i) {
        video[2 * i] = static_cast<uint8_t>(text[i]);
        video[2 * i + 1] = 0x4E;
    }
    return video;
}

// Draws Screen(n) at each of the instants (n from `numbers`, or the
// instant's index), closes at close_us, and reads the file back.
DecodedGif Capture(const std::vector<uint64_t>& frames_us, uint64_t close_us, int width = 0,
                   int height = 0, PictureAspect aspect = PictureAspect::FourThree,
                   const std::vector<int>& numbers = {}, std::size_t loop_limit = 0)
{
    PlatformOptions options;
    options.headless.on = true;
    options.video.path = testing::TempPath(".gif");
    options.video.aspect = aspect;
    if (width != 0) {
        options.video.width = width;
        options.video.height = height;
        options.video.size_given = true;
    }
    std::unique_ptr<CaptureSink> sink = MakeGifSink(options, testing::DefaultFont());
    EXPECT_NE(sink, nullptr);
    for (std::size_t i = 0; i < frames_us.size(); ++i) {
        const int number = numbers.empty() ? static_cast<int>(i) : numbers[i];
        EXPECT_TRUE(sink->FrameDrawn(Screen(number).data(), frames_us[i]));
    }
    EXPECT_TRUE(sink->Close(close_us));
    DecodedGif gif = DecodeGif(options.video.path, loop_limit);
    std::remove(options.video.path.c_str());
    return gif;
}

std::vector<uint64_t> Every(uint64_t first_us, uint64_t step_us, int count)
{
    std::vector<uint64_t> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(first_us + static_cast<uint64_t>(i) * step_us);
    }
    return times;
}

TEST(GifSink, EachFrameLastsItsTimeOnTheShowsClock)
{
    struct Case {
        const char* name;
        std::vector<uint64_t> frames_us;
        uint64_t close_us;
        std::vector<int> numbers; // the screen drawn at each instant (default: its index)
        std::vector<int64_t> delays_cs;
        std::vector<int> shown; // the screen each frame of the file shows
    };
    const Case cases[] = {
        {                      "50 a second",Every(0,      20'000, 4),80'000,           {},{2, 2, 2, 2}, {0, 1, 2, 3}},
        {"15 ms each: the remainder carried",
         Every(0,      15'000, 6),
         90'000,           {},
         {1, 2, 1, 2, 1, 2},
         {0, 1, 2, 3, 4, 5}},
        {   "a clip whose clock starts late",
         Every(50'000'007,      15'000, 4),
         50'060'007,           {},
         {1, 2, 1, 2},
         {0, 1, 2, 3}},
 // Frames 4 ms apart: those that would last no hundredth give way to
  // the next, and the last, with no next, is left out.
        {                "4 ms each: merged",          Every(0,       4'000, 6),           24'000,           {},       {1, 1}, {2, 4}},
        {     "an unchanged screen lasts on",          Every(0,      20'000, 4),           80'000, {0, 0, 0, 1},       {6, 2}, {0, 1}},
 // Past the 16 bits of a delay, the picture is drawn again for the
  // rest.
        {                  "a wait of 700 s", {0, 700'000'000}, 700'020'000, {}, {65535, 4465, 2},    {0, 0, 1}             },
        {                        "one frame",           {1000},   1'001'000, {},            {100},          {0}             },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedGif gif =
            Capture(c.frames_us, c.close_us, 720, 400, PictureAspect::Square, c.numbers);
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.frames.size(), c.delays_cs.size());
        int64_t pts = 0;
        for (std::size_t i = 0; i < gif.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(gif.frames[i].delay_cs, c.delays_cs[i]);
            EXPECT_EQ(gif.frames[i].pts_cs, pts);
            pts += c.delays_cs[i];
            const testing::Picture expected = testing::ReferencePicture(
                Screen(c.shown[i]).data(), testing::DefaultFont(), true, false);
            EXPECT_TRUE(gif.frames[i].pixels == expected.pixels);
        }
        // The delays add up to the whole run, to the hundredth.
        const uint64_t total_cs = (c.close_us - c.frames_us.front()) / 10'000;
        EXPECT_EQ(static_cast<uint64_t>(pts), total_cs);
    }
}

// Each pixel of the frame is the raster's pixel nearest to it (never a
// blend), the picture placed as the other videos place it, black around.
TEST(GifSink, PicksTheRastersPixelsInEveryFraming)
{
    struct Case {
        const char* name;
        int width;
        int height;
        PictureAspect aspect;
    };
    const Case cases[] = {
        {          "the default: 4:3 at 720x540",    0,   0, PictureAspect::FourThree},
        {                  "the raster unscaled",  720, 400,    PictureAspect::Square},
        {"square pixels on bars above and below",  800, 600,    PictureAspect::Square},
        {             "4:3 on bars at the sides", 1000, 600, PictureAspect::FourThree},
        {              "smaller than the raster",  320, 200, PictureAspect::FourThree},
    };
    const std::vector<uint8_t> video = Screen(1234);
    const testing::Picture raster =
        testing::ReferencePicture(video.data(), testing::DefaultFont(), true, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedGif gif =
            Capture({0, 20'000}, 40'000, c.width, c.height, c.aspect, {1234, 1234});
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.frames.size(), 1u);
        const int width = c.width == 0 ? 720 : c.width;
        const int height = c.height == 0 ? 540 : c.height;
        ASSERT_EQ(gif.width, width);
        ASSERT_EQ(gif.height, height);
        const Rect picture =
            FrameVideo({raster.width, raster.height}, {width, height}, c.aspect).picture;
        std::size_t wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t expected = 0;
                if (x >= picture.x && x < picture.x + picture.width && y >= picture.y &&
                    y < picture.y + picture.height) {
                    // The centre of the frame's pixel, in the raster.
                    const double sx = (x - picture.x + 0.5) * raster.width / picture.width;
                    const double sy = (y - picture.y + 0.5) * raster.height / picture.height;
                    expected = raster.At(static_cast<int>(sx), static_cast<int>(sy));
                }
                wrong += gif.frames[0].pixels[static_cast<std::size_t>(y) * width + x] != expected;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(GifSink, LoopsForever)
{
    const DecodedGif gif =
        Capture(Every(0, 20'000, 3), 60'000, 720, 400, PictureAspect::Square, {}, 10);
    ASSERT_EQ(gif.error, "");
    ASSERT_EQ(gif.frames.size(), 3u);
    // A demuxer that follows the file's loop count reads on past the end.
    EXPECT_EQ(gif.looped_packets, 10u);
}

} // namespace
} // namespace textdemo
