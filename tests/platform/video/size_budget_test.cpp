// Sizes read as the services that take files count them, and the picture
// and rate that fit a video under one.

#include <cstdint>
#include <optional>
#include <string>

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
        {VideoContainer::Webm,   3'000'000,  11, 1080},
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
    // A size the user chose is the only step.
    uint64_t least = 0;
    const std::optional<SizeBudget> fixed =
        PlanVideoForSize(VideoContainer::Mp4, 2'000'000, 11, SizeBudget{1440, 1080, 0}, least);
    EXPECT_FALSE(fixed.has_value());
    EXPECT_GT(least, 2'000'000u);
}

} // namespace
} // namespace textdemo
