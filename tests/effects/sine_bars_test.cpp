/*
 * Checks the four horizontal bars that SineBarsStep draws into SineBarsLayer from the phases in
 * BarPhase. A step moves each phase on by one and draws the bars in order, so a later bar covers
 * an earlier one where they meet. Cells without a bar stay transparent.
 */
#include "effects/sine_bars.h"

#include <gtest/gtest.h>

#include "layers/system_layers.h"

namespace textdemo {
namespace {

TEST(SineBars, FirstStepDrawsLaterBarsOverEarlierOnes)
{
    SineBarsInit();
    SineBarsStep();
    // The phases lie 200 apart and keep that distance, since they all advance together; after 3025
    // steps the first is 3025.
    EXPECT_EQ(BarPhase, (std::array<int16_t, 4>{1, 201, 401, 601}));

    // Top rows 12, 18, 21 and 18: bar 4 hides bar 2 and its bottom row covers
    // the top row of bar 3.
    struct Row {
        int16_t row;
        int16_t character;
        int16_t colour;
    };
    const Row rows[] = {
        {11, ' ', 7},
        {12, '.', 4},
        {13, 'X', 4},
        {14, 'X', 4},
        {15, '.', 4},
        {16, ' ', 7},
        {17, ' ', 7},
        {18, '.', 6},
        {19, 'X', 6},
        {20, 'X', 6},
        {21, '.', 6},
        {22, 'X', 1},
        {23, 'X', 1},
        {24, '.', 1},
        {25, ' ', 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        for (int16_t x = 1; x <= kColumns; ++x) {
            ASSERT_EQ(SineBarsLayer.Chars[CellIndex(x, r.row)], r.character) << x;
            ASSERT_EQ(SineBarsLayer.Colours[CellIndex(x, r.row)], r.colour) << x;
        }
    }
    for (int16_t y = 1; y <= 10; ++y) {
        EXPECT_EQ(SineBarsLayer.Chars[CellIndex(40, y)], kTransparent) << y;
    }
}

TEST(SineBars, BarsStayWithinRows1To24ForTheWholeScene)
{
    SineBarsInit();
    bool reached_row_1 = false;
    bool reached_row_24 = false;
    for (int step = 1; step <= 3025; ++step) {
        SineBarsStep();
        for (int16_t x = 1; x <= kColumns; ++x) {
            ASSERT_EQ(SineBarsLayer.Chars[CellIndex(x, 25)], kTransparent) << step;
        }
        // Column 1 stands for the whole row because a bar spans the full width. A bar is four rows
        // high, so its top row must stay between 1 and 21.
        reached_row_1 |= SineBarsLayer.Chars[CellIndex(1, 1)] != kTransparent;
        reached_row_24 |= SineBarsLayer.Chars[CellIndex(1, 24)] != kTransparent;
    }
    EXPECT_EQ(BarPhase, (std::array<int16_t, 4>{3025, 3225, 3425, 3625}));
    EXPECT_TRUE(reached_row_1);
    EXPECT_TRUE(reached_row_24);
}

} // namespace
} // namespace textdemo
