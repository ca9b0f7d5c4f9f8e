/*
 * Drives the road effect through its globals and checks both the steering and the picture it
 * leaves in RoadLayer. Tests either overwrite RoadColumn and RoadTarget after RoadInit, which
 * makes the next steps predictable, or seed the generator and let RoadStep draw its own targets.
 * Each step moves the column towards the target and adds a slice on row 25, pushing earlier slices
 * up. RoadInit has to come before the overwrites, since it sets the starting state.
 */
#include "effects/road.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers/system_layers.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/setup/setup.h"
#include "support/layer_text.h"

namespace textdemo {
namespace {

using testing::Cat;
using testing::Repeat;
using testing::RowColours;
using testing::RowText;

// Configures a headless platform with a fixed seed and then seeds the generator, in that order. A
// failing ASSERT returns from this helper only, so the calling test would still carry on.
void SeedRandom(uint32_t seed)
{
    PlatformOptions options;
    options.headless.on = true;
    options.show.seed = seed;
    ASSERT_EQ(ConfigurePlatform(options), 0);
    SeedRandomFromClock();
}

TEST(Road, SteersFourColumnsAtATimeThenHalvesTheGap)
{
    struct Case {
        const char* name;
        int16_t column, target;
        std::vector<int16_t> slices;
    };
    // Expected columns follow from the gap. Above 8 the road moves 4; from 8 down it goes to
    // (column + target + 1) / 2 rightwards and (column + target - 1) / 2 leftwards. So 14 to 19
    // gives 17, while 20 to 12 gives 15. The bias towards the target lets a gap of 1 close instead
    // of stalling.
    const Case cases[] = {
        {                   "far to the right",  1, 50,    {5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 48, 49, 50}},
        {                    "far to the left", 60,  3, {56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 5, 3}},
        {"gap 9 right: a stride, then halving", 10, 19,                                          {14, 17, 18, 19}},
        {   "gap 8 right: halving moves 4 too", 10, 18,                                          {14, 16, 17, 18}},
        {                         "gap 9 left", 20, 11,                                              {16, 13, 11}},
        {        "gap 8 left: halving moves 5", 20, 12,                                              {15, 13, 12}},
        {                        "gap 1 right", 69, 70,                                                      {70}},
        {                         "gap 1 left",  2,  1,                                                       {1}},
        {          "gap 2 left closes at once",  3,  1,                                                       {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoadInit();
        RoadColumn = c.column;
        RoadTarget = c.target;
        // Every list ends on the target, so no step here starts with the column already there,
        // which would draw a new target.
        for (std::size_t k = 0; k < c.slices.size(); ++k) {
            RoadStep();
            EXPECT_EQ(RoadColumn, c.slices[k]) << "slice " << k + 1;
            EXPECT_EQ(RoadTarget, c.target) << "slice " << k + 1;
        }
    }
}

TEST(Road, SlicesAreWallSevenCellsOfRoadWall)
{
    struct Case {
        const char* name;
        int16_t column, target; // one step from here lands on the column
        int16_t lands;
        std::string chars, colours;
    };
    // A slice is nine cells wide in an 80-cell row. At column 70 it follows 69 blanks and ends at
    // column 78, leaving two blanks.
    const Case cases[] = {
        { "leftmost",  2,  1,  1,   Cat({"|XXXXXXX|", Repeat(71, ' ')}),
         Cat({"211111112", Repeat(71, '7')})  },
        {"rightmost", 69, 70, 70, Cat({Repeat(69, ' '), "|XXXXXXX|  "}),
         Cat({Repeat(69, '7'), "21111111277"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoadInit();
        RoadColumn = c.column;
        RoadTarget = c.target;
        RoadStep();
        ASSERT_EQ(RoadColumn, c.lands);
        EXPECT_EQ(RowText(RoadLayer.Chars, 25), c.chars);
        EXPECT_EQ(RowColours(RoadLayer.Colours, 25), c.colours);
    }
}

TEST(Road, ScrollsUpOneRowPerStep)
{
    RoadInit();
    RoadColumn = 2;
    RoadTarget = 1;
    RoadStep(); // slice at 1
    // The column has reached 1, so a new target is needed to keep the next step predictable: (1 +
    // 3 + 1) / 2 = 2.
    RoadTarget = 3;
    RoadStep(); // slice at 2
    const std::string blank(80, ' ');
    EXPECT_EQ(RowText(RoadLayer.Chars, 25), Cat({" |XXXXXXX|", Repeat(70, ' ')}));
    EXPECT_EQ(RowText(RoadLayer.Chars, 24), Cat({"|XXXXXXX|", Repeat(71, ' ')}));
    EXPECT_EQ(RowColours(RoadLayer.Colours, 24), Cat({"211111112", Repeat(71, '7')}));
    for (int16_t y = 1; y <= 23; ++y) {
        EXPECT_EQ(RowText(RoadLayer.Chars, y), blank) << "row " << y;
        EXPECT_EQ(RowColours(RoadLayer.Colours, y), std::string(80, '7')) << "row " << y;
    }

    // After 25 steps every row holds a slice, the oldest on row 1.
    SeedRandom(7);
    RoadInit();
    std::vector<int16_t> columns;
    for (int k = 1; k <= 30; ++k) {
        RoadStep();
        columns.push_back(RoadColumn);
    }
    for (int16_t y = 1; y <= 25; ++y) {
        // Row 1 maps to index 5, the sixth step, and row 25 to index 29, the last; the first five
        // slices have scrolled off.
        const int16_t p = columns[static_cast<std::size_t>(30 - 25 + y - 1)];
        const std::string row = RowText(RoadLayer.Chars, y);
        // Columns count from 1 but string positions from 0, so walls at columns p and p + 8 are
        // found at p - 1 and p + 7.
        EXPECT_EQ(row.find('|'), static_cast<std::size_t>(p - 1)) << "row " << y;
        EXPECT_EQ(row.rfind('|'), static_cast<std::size_t>(p + 7)) << "row " << y;
    }
}

TEST(Road, FirstStepAfterInitDrawsATargetOtherThanOneAndMovesOnce)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(seed);
        SeedRandom(seed);
        RoadInit();
        RoadStep();
        ASSERT_GE(RoadTarget, 2);
        ASSERT_LE(RoadTarget, 70);
        // From column 1, a target of 10 or more is at least 9 away and gives a full stride to 5. A
        // nearer one is halved: target 9 gives 11 / 2 = 5, target 2 gives 2.
        EXPECT_EQ(RoadColumn, RoadTarget >= 10 ? 5 : (2 + RoadTarget) / 2);
    }
}

TEST(Road, NeverStandsStillAndStaysWithinColumnsOneTo70)
{
    // Some 1 in 70 of the targets drawn equals the column; a road that kept
    // such a target would stand still for a slice.
    SeedRandom(12345);
    RoadInit();
    int16_t previous = RoadColumn;
    // Indexed by column directly, so entry 0 stays unused and the final count skips it.
    std::vector<bool> seen(71, false);
    for (int k = 1; k <= 20000; ++k) {
        RoadStep();
        ASSERT_NE(RoadColumn, previous) << "step " << k;
        // These range checks end the test on failure, which keeps the index into seen within
        // bounds.
        ASSERT_GE(RoadColumn, 1) << "step " << k;
        ASSERT_LE(RoadColumn, 70) << "step " << k;
        ASSERT_GE(RoadTarget, 1) << "step " << k;
        ASSERT_LE(RoadTarget, 70) << "step " << k;
        seen[static_cast<std::size_t>(RoadColumn)] = true;
        previous = RoadColumn;
    }
    // The whole range is reached, the edges included.
    EXPECT_TRUE(seen[1]);
    EXPECT_TRUE(seen[70]);
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), 70);
}

} // namespace
} // namespace textdemo
