// A GIF made to fit a size: the frames held and replayed with some left
// out, the timing kept; the choice among the steps, the same on one thread
// or many; and the least a GIF can take, refused before the show.

#include "platform/video/gif_fit.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/gif_timeline.h"
#include "platform/video/video_options.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

// Video memory numbered `n`: a few cells that spell it over a quiet screen.
std::vector<uint8_t> Screen(int n)
{
    std::vector<uint8_t> video(4000, 0);
    for (int cell = 0; cell < 2000; ++cell) {
        video[static_cast<std::size_t>(2 * cell)] = ' ';
        video[static_cast<std::size_t>(2 * cell + 1)] = 0x07;
    }
    const std::string text = std::to_string(n);
    for (std::size_t i = 0; i < text.size(); ++i) {
        video[2 * i] = static_cast<uint8_t>(text[i]);
        video[2 * i + 1] = 0x1E;
    }
    return video;
}

GifDrawing Drawing()
{
    return {testing::DefaultFont(), false, PictureAspect::FourThree};
}

TEST(HeldFrames, AReplayKeepsEveryNthFrameAndTheWholeTime)
{
    struct Case {
        const char* name;
        uint64_t frame_us;
        // Each frame's screen; the same number twice is a frame that changes
        // nothing.
        std::vector<int> screens;
        int every;
        uint64_t end_us;
        std::vector<uint64_t> ends_cs; // the show's time at each record's end
    };
    const Case cases[] = {
        {                                            "every frame",20'000, {0, 1, 2, 3, 4, 5},1, 120'000,{2, 4, 6, 8, 10, 12}                                                                                                           },
        {                                              "every 2nd", 20'000, {0, 1, 2, 3, 4, 5}, 2, 120'000,           {4, 8, 12}},
        {                   "every 5th, the last kept one shorter", 20'000, {0, 1, 2, 3, 4, 5}, 5, 120'000,             {10, 12}},
        {"a change on a frame left out shows at the next one kept",
         20'000, {0, 1, 1, 1, 1, 1},
         2, 120'000,
         {4, 12}                                                                                                                },
        {        "the time of a last change left out still counts", 20'000,       {0, 0, 0, 1}, 2,  80'000,                  {8}},
        {                          "frames 15 ms apart, every 2nd", 15'000, {0, 1, 2, 3, 4, 5}, 2,  90'000,            {3, 6, 9}},
        {                                        "nothing changes", 20'000,    {7, 7, 7, 7, 7}, 1, 100'000,                 {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldFrames held;
        // The show's clock does not start at 0 when a clip is captured.
        const uint64_t origin_us = 5'000'000;
        for (std::size_t i = 0; i < c.screens.size(); ++i) {
            held.Add(Screen(c.screens[i]).data(), true, origin_us + i * c.frame_us);
        }
        EXPECT_EQ(held.Frames(), c.screens.size());
        GifTimeline timeline(testing::DefaultFont(), false, {720, 540}, PictureAspect::FourThree);
        std::vector<uint64_t> ends;
        EXPECT_TRUE(held.Replay(timeline, c.every, origin_us + c.end_us,
                                [&ends](const std::vector<uint8_t>&, uint64_t end_cs) {
                                    ends.push_back(end_cs);
                                    return true;
                                }));
        EXPECT_EQ(ends, c.ends_cs);
    }
}

TEST(GifStepText, SaysTheFrameAndThePicturesASecond)
{
    struct Case {
        GifStep step;
        double frame_us;
        const char* text;
    };
    const Case cases[] = {
        {{{720, 540}, 1},  20'000,   "720x540, 50 pictures a second"},
        {{{720, 540}, 3},  20'000, "720x540, 16.7 pictures a second"},
        {{{640, 480}, 4},  20'000, "640x480, 12.5 pictures a second"},
        {{{480, 360}, 5},  20'000,   "480x360, 10 pictures a second"},
        {{{480, 360}, 2}, 500'000,     "480x360, 1 picture a second"},
        {{{720, 540}, 2},       0,                         "720x540"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GifStepText(c.step, c.frame_us), c.text);
    }
}

// Frames whose GIFs differ in size from step to step: a band of noise that
// moves and changes every frame, so that leaving frames out saves bytes.
HeldFrames NoisyFrames(int count)
{
    HeldFrames held;
    uint32_t seed = 12345;
    for (int frame = 0; frame < count; ++frame) {
        std::vector<uint8_t> video = Screen(frame);
        for (int cell = 0; cell < 240; ++cell) {
            seed = seed * 1664525 + 1013904223;
            const int at = ((frame * 80) + cell) % 2000;
            video[static_cast<std::size_t>(2 * at)] = static_cast<uint8_t>(seed >> 24);
            video[static_cast<std::size_t>(2 * at + 1)] = static_cast<uint8_t>(seed >> 16 & 0x7F);
        }
        held.Add(video.data(), true, static_cast<uint64_t>(frame) * 20'000);
    }
    return held;
}

TEST(FitGif, ChoosesTheFirstStepThatFitsOnOneThreadOrMany)
{
    const HeldFrames held = NoisyFrames(30);
    const uint64_t end_us = 30 * 20'000;
    const std::vector<GifStep> steps = GifSteps(std::nullopt);
    ASSERT_EQ(steps.front(), (GifStep{
                                 {720, 540},
                                 1
    }));
    std::vector<uint64_t> sizes;
    for (const GifStep& step : steps) {
        sizes.push_back(MeasureGif(held, Drawing(), step, end_us, UINT64_MAX));
    }
    // Fewer pictures take fewer bytes here, so that each size below picks
    // a step of its own.
    EXPECT_LT(sizes[1], sizes[0]);
    EXPECT_LT(sizes[4], sizes[3]);
    uint64_t least_smallest = UINT64_MAX;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].frame == steps.back().frame) {
            least_smallest = std::min(least_smallest, sizes[i]);
        }
    }

    // Sizes at a step's own, a byte under one, between steps and under
    // every step of the largest frame.
    const std::vector<uint64_t> caps = {sizes[0],     sizes[0] - 1, sizes[3],
                                        sizes[6] - 1, sizes[4] - 1, least_smallest - 1};
    std::vector<std::size_t> chosen;
    for (const uint64_t cap : caps) {
        std::optional<std::size_t> expected;
        for (std::size_t i = 0; i < steps.size() && !expected; ++i) {
            if (sizes[i] <= cap) {
                expected = i;
            }
        }
        for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
            SCOPED_TRACE("at most " + std::to_string(cap) + " bytes on " + std::to_string(threads) +
                         " threads");
            const GifFit fit = FitGif(held, Drawing(), steps, cap, end_us, threads);
            EXPECT_FALSE(fit.cancelled);
            if (expected) {
                chosen.push_back(*expected);
                ASSERT_TRUE(fit.step.has_value());
                EXPECT_EQ(*fit.step, steps[*expected]);
                EXPECT_EQ(fit.bytes, sizes[*expected]);
            } else {
                EXPECT_FALSE(fit.step.has_value());
                // The least that would do, which then fits.
                EXPECT_EQ(fit.bytes, least_smallest);
            }
        }
    }
    std::sort(chosen.begin(), chosen.end());
    EXPECT_GE(std::unique(chosen.begin(), chosen.end()) - chosen.begin(), 5);
}

TEST(FitGif, ACancelGivesUpWithoutAChoice)
{
    const HeldFrames held = NoisyFrames(10);
    const GifFit fit = FitGif(held, Drawing(), GifSteps(std::nullopt), 1000, 10 * 20'000, 2, {},
                              [] { return true; });
    EXPECT_TRUE(fit.cancelled);
    EXPECT_FALSE(fit.step.has_value());
}

// The least before the show is the GIF of one black picture at the
// smallest frame: exactly what a capture of a black screen takes.
TEST(RefuseGifSize, RefusesOnlyWhatNoGifOfTheSmallestFrameFits)
{
    std::vector<uint8_t> black(4000, 0);
    for (const std::optional<Size> fixed :
         {std::optional<Size>(), std::optional<Size>({720, 400})}) {
        SCOPED_TRACE(fixed ? "720x400" : "default");
        HeldFrames held;
        held.Add(black.data(), true, 0);
        const GifStep smallest = GifSteps(fixed).back();
        const uint64_t least = MeasureGif(held, Drawing(), smallest, 0, UINT64_MAX);

        VideoOptions options;
        options.path = "clip.gif";
        if (fixed) {
            options.width = fixed->width;
            options.height = fixed->height;
            options.size_given = true;
        }
        options.max_size_text = std::to_string(least);
        options.max_bytes = least;
        EXPECT_EQ(RefuseGifSize(options, 560), "");
        options.max_size_text = std::to_string(least - 1);
        options.max_bytes = least - 1;
        EXPECT_EQ(RefuseGifSize(options, 560),
                  std::to_string(least - 1) + " cannot hold the 0:11 of this GIF, even at " +
                      std::to_string(smallest.frame.width) + "x" +
                      std::to_string(smallest.frame.height) + ": it takes at least " +
                      ByteSizeText(least, true));
        // Without a size, nothing to refuse.
        options.max_bytes.reset();
        EXPECT_EQ(RefuseGifSize(options, 560), "");
    }
}

} // namespace
} // namespace textdemo
