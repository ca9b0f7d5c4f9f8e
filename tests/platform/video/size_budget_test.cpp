// Sizes read as the services that take files count them, and the picture
// and rate that fit a video under one.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/size_budget.h"

namespace textdemo {
namespace {

TEST(SizeBudget, ReadsSizesInPowersOfAThousand)
{
    const struct {
        const char* text;
        std::optional<uint64_t> bytes;
    } cases[] = {
        {    "8M",     8'000'000},
        {   "25M",    25'000'000},
        {  "1.5G", 1'500'000'000},
        {  "900K",       900'000},
        {  "900k",       900'000},
        {"123456",       123'456},
        {  "0.5M",       500'000},
        {      "",  std::nullopt},
        {     "M",  std::nullopt},
        {   "-1M",  std::nullopt},
        {   "+1M",  std::nullopt},
        {     "0",  std::nullopt},
        {  "1.5X",  std::nullopt},
        {   "8MB",  std::nullopt},
        {    "8m",  std::nullopt}, // a thousandth: not a
  // size anyone means
        {   "1e6",  std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseByteSize(c.text), c.bytes);
    }
}

TEST(SizeBudget, SaysSizesAsTheServicesShowThem)
{
    EXPECT_EQ(ByteSizeText(7'960'000), "7.9 MB");
    EXPECT_EQ(ByteSizeText(24'990'000), "24 MB");
    EXPECT_EQ(ByteSizeText(830'400), "830 kB");
    EXPECT_EQ(ByteSizeText(1'500'000'000), "1.50 GB");
    // A size needed is rounded up, so that giving it back is enough.
    EXPECT_EQ(ByteSizeText(1'210'000, true), "1.3 MB");
    EXPECT_EQ(ByteSizeText(1'200'000, true), "1.2 MB");
    EXPECT_EQ(ByteSizeText(989'001, true), "990 kB");
}

// The largest step of the picture whose rate keeps the glyphs readable, the
// rate rising with the size; too small a size says the least that fits it,
// which then fits at the smallest step, a byte less not.
TEST(SizeBudget, ChoosesThePictureStepThatFitsOrTheLeastSize)
{
    const struct {
        VideoContainer container;
        uint64_t bytes;
        double seconds;
        int width; // 0: it cannot fit
    } cases[] = {
        { VideoContainer::Mp4,  25'000'000,  11, 1440},
        { VideoContainer::Mp4,   2'000'000,  11, 1080},
        { VideoContainer::Mp4,   1'500'000,  11,  720},
        { VideoContainer::Mp4,     100'000,  11,    0},
        { VideoContainer::Mp4,  25'000'000, 211,  720},
        { VideoContainer::Mp4, 100'000'000, 211, 1440},
 // By its rate alone; a headless render steps further down where
  // the busiest stretch does not fit its share (the plasma's here).
        {VideoContainer::Webm,   3'000'000,  11, 1440},
        {VideoContainer::Webm,   2'000'000,  11, 1080},
        { VideoContainer::Mkv,   1'500'000,  11,    0}, // FLAC's share
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.seconds) + " s");
        uint64_t least = 0;
        const std::optional<SizeBudget> plan =
            PlanVideoForSize(c.container, c.bytes, c.seconds, std::nullopt, least);
        if (c.width == 0) {
            ASSERT_FALSE(plan.has_value());
            ASSERT_GT(least, c.bytes);
            uint64_t unused = 0;
            const std::optional<SizeBudget> at_least =
                PlanVideoForSize(c.container, least, c.seconds, std::nullopt, unused);
            ASSERT_TRUE(at_least.has_value());
            EXPECT_EQ(at_least->width, 720);
            EXPECT_FALSE(PlanVideoForSize(c.container, least - 1, c.seconds, std::nullopt, unused)
                             .has_value());
            continue;
        }
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->width, c.width);
        EXPECT_EQ(plan->height, c.width * 3 / 4);
        // The video's rate, for the length, is within the size.
        EXPECT_LT(static_cast<double>(plan->video_bits_per_second) * c.seconds / 8,
                  static_cast<double>(c.bytes));
        uint64_t unused = 0;
        const std::optional<SizeBudget> larger =
            PlanVideoForSize(c.container, c.bytes * 2, c.seconds, std::nullopt, unused);
        ASSERT_TRUE(larger.has_value());
        EXPECT_GT(larger->video_bits_per_second, plan->video_bits_per_second);
    }
    // A size past any the video could use: rates its encoders can be set
    // to (x264 refused a buffer past 2^31 bits), its peak of four times the
    // average among them.
    {
        uint64_t unused = 0;
        const std::optional<SizeBudget> huge =
            PlanVideoForSize(VideoContainer::Mp4, 900'000'000'000, 8, std::nullopt, unused);
        ASSERT_TRUE(huge.has_value());
        EXPECT_EQ(huge->width, 1440);
        EXPECT_LT(huge->average_bits_per_second * 4, int64_t{INT32_MAX});
        EXPECT_LT(huge->video_bits_per_second, int64_t{INT32_MAX});
    }
    // A size the user chose is the only step.
    uint64_t least = 0;
    const std::optional<SizeBudget> fixed =
        PlanVideoForSize(VideoContainer::Mp4, 2'000'000, 11, SizeBudget{1440, 1080, 0}, least);
    EXPECT_FALSE(fixed.has_value());
    EXPECT_GT(least, 2'000'000u);
}

// The picture a clip's bytes keep sharpest goes by the room they leave over
// its quick encoding's, whatever its length or rate: a simple clip (pong
// under 1M, room 1.7) at the largest, a busy one under the same rate at the
// smallest.
TEST(SizeBudget, ChoosesThePictureByTheRoomOverTheClipsComplexity)
{
    const struct {
        double room;
        int width;
    } cases[] = {
        {0.04,  720},
        { 0.2,  720},
        {0.26, 1080},
        {0.29, 1080},
        {0.35, 1440},
        { 1.7, 1440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(StepForRoom(c.room).width, c.width);
        EXPECT_EQ(StepForRoom(c.room).height, c.width * 3 / 4);
    }
    EXPECT_EQ(PictureSteps().front().width, 1440);
    EXPECT_EQ(PictureSteps().back().width, 720);
}

// Encoders of a size's stretches, as a worker runs them: `in_flight` begun
// at once, each done in turn and the next begun, a refused one encoded
// again at once. `makes(index, attempt, asked)` is what an encoder makes of
// the bytes asked. The bytes kept, by stretch.
struct Render {
    std::vector<double> kept;
    int encodings = 0;
};
Render RunShare(uint64_t bytes, const std::vector<double>& weights, std::size_t in_flight,
                const std::function<double(std::size_t, int, double)>& makes, double habit = 1)
{
    SizeShare share(bytes, weights, habit);
    Render render;
    render.kept.assign(weights.size(), 0);
    std::deque<std::size_t> working;
    std::size_t next = 0;
    const double seconds = 2;
    std::vector<int> attempts(weights.size(), 0);
    std::vector<double> asked(weights.size(), 0);
    const auto begin = [&](std::size_t i) {
        asked[i] = static_cast<double>(share.Begin(i, seconds)) * seconds / 8;
    };
    while (next < weights.size() || !working.empty()) {
        while (working.size() < in_flight && next < weights.size()) {
            begin(next);
            working.push_back(next++);
        }
        const std::size_t i = working.front();
        working.pop_front();
        const double made = makes(i, attempts[i]++, asked[i]);
        ++render.encodings;
        if (share.Done(i, static_cast<uint64_t>(made))) {
            render.kept[i] = made;
        } else {
            begin(i);
            working.push_front(i);
        }
    }
    return render;
}

// However the encoders keep to what they are asked, the stretches together
// stay within the size, and come near it; the busier a stretch, the more it
// is given, not in full proportion to its complexity.
TEST(SizeShare, TheStretchesTogetherStayWithinTheSizeAndNearIt)
{
    // A show's mix: still stretches, busy ones, a plasma of 32 times the
    // still ones' complexity.
    std::vector<double> weights;
    for (int i = 0; i < 60; ++i) {
        weights.push_back(i % 10 == 3 ? 32'000 : i % 3 == 0 ? 8'000 : 1'000);
    }
    const uint64_t bytes = 25'000'000;
    // A fixed pattern of errors, within the range the encoders showed.
    const auto wobble = [](std::size_t i) { return ((i * 37) % 11) / 10.0 - 0.5; };
    const struct {
        const char* encoder;
        std::function<double(std::size_t, int, double)> makes;
        double habit;
    } encoders[] = {
        {                                 "exact",[](std::size_t, int,                              double asked) { return asked; },1.0                                                                                                                                     },
        {                         "a tenth under", [](std::size_t, int,                        double asked) { return asked * 0.9; }, 1.0},
        {                        "a quarter over", [](std::size_t, int,                       double asked) { return asked * 1.25; }, 1.0},
        {                 "a quarter over, known", [](std::size_t, int,                       double asked) { return asked * 1.25; },
         1.25                                                                                                                            },
        {                "within 24 % either way",
         [&](std::size_t i, int,     double asked) { return asked * (1 + 0.48 * wobble(i)); }, 1.0                                       },
        {"the plasma's 40 % over, the rest under",
         [&](std::size_t i, int, double asked) { return asked * (i % 10 == 3 ? 1.4 : 0.95); }, 1.0                                       },
    };
    for (const auto& e : encoders) {
        for (const std::size_t in_flight : {std::size_t{1}, std::size_t{12}, weights.size()}) {
            SCOPED_TRACE(std::string(e.encoder) + ", " + std::to_string(in_flight) +
                         " side by side");
            const Render render = RunShare(bytes, weights, in_flight, e.makes, e.habit);
            double total = 0;
            for (double kept : render.kept) {
                total += kept;
            }
            EXPECT_LE(total, static_cast<double>(bytes));
            // Exact or near enough, only the reserve and what the last
            // stretches left go unspent.
            EXPECT_GT(total, static_cast<double>(bytes) * 0.85);
            // A stretch of 32 times the complexity gets about 32^0.6 = 8
            // times the bytes; of 8 times, about 3.5.
            const double still = render.kept[1];
            EXPECT_NEAR(render.kept[3] / still, std::pow(32, 0.6), 2.0);
            EXPECT_NEAR(render.kept[6] / still, std::pow(8, 0.6), 1.0);
            // Once the encoders' habit shows, few are encoded again (all
            // begun at once, it cannot show).
            if (in_flight < weights.size()) {
                EXPECT_LT(render.encodings, static_cast<int>(weights.size()) * 3 / 2);
            }
        }
    }
}

// A stretch over its share by more than it may be is encoded again, at a
// rate lowered by what it overshot; within it, kept.
TEST(SizeShare, AStretchOverItsShareIsEncodedAgainLower)
{
    SizeShare share(1'000'000, {1, 1});
    const int64_t first = share.Begin(0, 2);
    const double share_bytes = (1'000'000 * (1 - SizeShare::kReserve)) / 2;
    EXPECT_NEAR(static_cast<double>(first) * 2 / 8, share_bytes, 1);
    EXPECT_FALSE(share.Done(0, static_cast<uint64_t>(share_bytes * 1.5)));
    const int64_t again = share.Begin(0, 2);
    EXPECT_NEAR(static_cast<double>(again) / static_cast<double>(first), 0.95 / 1.5, 0.01);
    EXPECT_TRUE(share.Done(0, static_cast<uint64_t>(share_bytes * 1.05)));
    EXPECT_EQ(share.Spent(), static_cast<uint64_t>(share_bytes * 1.05));
    // What the first took over its share is the second's less.
    const int64_t second = share.Begin(1, 2);
    EXPECT_LT(static_cast<double>(second) * 2 / 8, share_bytes);
}

} // namespace
} // namespace textdemo
