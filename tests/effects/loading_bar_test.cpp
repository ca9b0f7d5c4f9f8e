/*
 * Checks the loading bar: a box drawn once by LoadingBarInit and a two-row bar that LoadingBarStep
 * redraws inside it. Each step advances LoadingBarFrame, and the frame picks an entry of
 * LoadingBarLengths: frame div 15, held between 1 and 76. The tests read the bar back from
 * LoadingBarLayer through BarEnd and compare it with known frames. The lengths also fall, so a
 * step has to blank old cells as well as add new ones.
 */
#include "effects/loading_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers/system_layers.h"
#include "support/layer_text.h"

namespace textdemo {
namespace {

using testing::Cat;
using testing::FillLayer;
using testing::Repeat;
using testing::RowColours;
using testing::RowText;

// The last column of the bar in row 17, 6 when the bar is empty. Checks on
// the way that row 18 is the same and that the bar is one unbroken run of "X"
// from column 7.
int16_t BarEnd()
{
    const Layer& layer = LoadingBarLayer;
    // Column 6 is the one left of the bar, so an empty bar returns 6 and a bar of n unbroken cells
    // returns 6 + n.
    int16_t end = 6;
    while (end < 72 && layer.Chars[CellIndex(static_cast<int16_t>(end + 1), 17)] == 'X') {
        ++end;
    }
    EXPECT_EQ(RowText(layer.Chars, 17, 7, 72), RowText(layer.Chars, 18, 7, 72));
    // Index 0 of the text is column 7, so end - 6 is the index of column end + 1: the search
    // covers what lies right of the run.
    EXPECT_EQ(RowText(layer.Chars, 17, 7, 72).find_first_of('X', static_cast<size_t>(end - 6)),
              std::string::npos)
        << RowText(layer.Chars, 17, 7, 72);
    return end;
}

// Moves forward only; a frame already reached takes no step, so going back needs LoadingBarInit
// first.
void StepTo(int16_t frame)
{
    while (LoadingBarFrame < frame) {
        LoadingBarStep();
    }
}

TEST(LoadingBar, InitDrawsTheBoxWithItsShortTopEdge)
{
    // Leftover cells and a stale frame number go in first, so the test fails if init relies on a
    // clean start.
    FillLayer(LoadingBarLayer);
    LoadingBarFrame = 99;
    LoadingBarInit();
    EXPECT_EQ(LoadingBarFrame, 0);
    const Grid& chars = LoadingBarLayer.Chars;
    const Grid& colours = LoadingBarLayer.Colours;
    const std::string dashes65(65, '-');
    // The text starts at column 4: the comma is at column 6, the dashes run from 7 to 71 and the
    // full stop is at 72, one column short of the right wall at 73.
    EXPECT_EQ(RowText(chars, 16, 4, 74), Cat({"  ,", dashes65, ".  "}));
    EXPECT_EQ(RowText(chars, 17, 4, 74), Cat({" |", Repeat(67, ' '), "| "}));
    EXPECT_EQ(RowText(chars, 18, 4, 74), Cat({" |", Repeat(67, ' '), "| "}));
    EXPECT_EQ(RowText(chars, 19, 4, 74), Cat({"  `", Repeat(66, '-'), "\xB4 "}));
    // Every written character is bright white, spaces included; the rest of
    // the layer is cleared.
    EXPECT_EQ(RowColours(colours, 16, 4, 74), Cat({"7", Repeat(68, 'f'), "77"}));
    for (int16_t y : {17, 18, 19}) {
        EXPECT_EQ(RowColours(colours, y, 4, 74), Cat({"7", Repeat(69, 'f'), "7"})) << y;
    }
    for (int16_t y : {1, 15, 20, 25}) {
        EXPECT_EQ(RowText(chars, y), std::string(80, ' ')) << y;
        EXPECT_EQ(RowColours(colours, y), std::string(80, '7')) << y;
    }
}

TEST(LoadingBar, FirstStepClearsTheBarAreaToColourSeven)
{
    LoadingBarInit();
    LoadingBarStep();
    EXPECT_EQ(LoadingBarFrame, 1);
    for (int16_t y : {17, 18}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(RowText(LoadingBarLayer.Chars, y, 5, 73), Cat({"|", Repeat(67, ' '), "|"}));
        // Columns 7..66 are the step's; 67..72 keep the box's own spaces.
        EXPECT_EQ(RowColours(LoadingBarLayer.Colours, y, 5, 73),
                  Cat({"ff", Repeat(60, '7'), Repeat(7, 'f')}));
    }
}

// With v = length + 7 the bar ends at v - 1 as long as v is at most 66, and at v beyond that.
// Length 59 gives v = 66 and ends at 65; length 60 gives v = 67 and ends at 67, so column 66 is
// never the end.
TEST(LoadingBar, BarLengthsLeaveTheCellAtVBlankUntilItPassesColumn66)
{
    struct Case {
        const char* name;
        int16_t frame;
        int16_t entry;
        int16_t bar_end; // last "X" column, 6 for none
    };
    const Case cases[] = {
        {            "length 0 is empty",   14,  1,  6},
        {              "length 2, v = 9",   30,  2,  8},
        {"length 59 (v = 66) ends at 65",  990, 66, 65},
        {"length 60 (v = 67) ends at 67", 1005, 67, 67},
        {               "full length 64", 1140, 76, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingBarInit();
        StepTo(c.frame);
        EXPECT_EQ(BarEnd(), c.bar_end);
        // Entries count from 1, hence the - 1 on the index.
        const int16_t v = static_cast<int16_t>(LoadingBarLengths[c.entry - 1] + 7);
        if (v <= 66) {
            EXPECT_EQ(LoadingBarLayer.Chars[CellIndex(v, 17)], ' ');
            EXPECT_EQ(LoadingBarLayer.Colours[CellIndex(v, 17)], 7);
        }
        EXPECT_EQ(LoadingBarLayer.Colours[CellIndex(7, 17)], c.bar_end > 6 ? 15 : 7);
    }
}

TEST(LoadingBar, FollowsTheTimelineOfTheOpeningScene)
{
    LoadingBarInit();
    const Layer after_init = LoadingBarLayer;
    // A dummy for frame 0, so that the index into the vector equals the frame number.
    std::vector<int16_t> end_at_frame{0};
    for (int frame = 1; frame <= 1200; ++frame) {
        LoadingBarStep();
        // BarEnd also runs its own checks, so the bar's shape is verified on all 1200 frames.
        end_at_frame.push_back(BarEnd());
    }
    struct Point {
        const char* name;
        int frame;
        int16_t bar_end;
    };
    const Point points[] = {
        { "entry 1 for frames 1..29",    1,  6},
        {"still entry 1 at frame 29",   29,  6},
        {      "entry 2 at frame 30",   30,  8},
        {       "entry 32, 44 cells",  494, 50},
        {  "48 cells from frame 495",  495, 54},
        {             "still at 614",  614, 54},
        {      "dropped to 0 at 615",  615,  6},
        {          "18 cells at 630",  630, 24},
        {          "48 cells at 645",  645, 54},
        {           "0 again at 660",  660,  6},
        {   "last 48 of the stretch",  884, 54},
        {           "48 through 899",  899, 54},
        {    "climbing again at 900",  900, 56},
        {         "63 cells at 1094", 1094, 70},
        {           "full from 1095", 1095, 71},
        {         "held at entry 76", 1200, 71},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.frame);
        SCOPED_TRACE(p.name);
        EXPECT_EQ(end_at_frame[static_cast<size_t>(p.frame)], p.bar_end);
    }
    // The box and everything outside the bar's cells stand as drawn by init.
    Layer expected = after_init;
    // The bar's cells, columns 7 to 71 of both rows, are copied from the final layer and so drop
    // out of the comparison. Column 72 and the walls stay in it.
    for (int16_t x = 7; x <= 71; ++x) {
        for (int16_t y : {17, 18}) {
            expected.Chars[CellIndex(x, y)] = LoadingBarLayer.Chars[CellIndex(x, y)];
            expected.Colours[CellIndex(x, y)] = LoadingBarLayer.Colours[CellIndex(x, y)];
        }
    }
    EXPECT_EQ(LoadingBarLayer.Chars, expected.Chars);
    EXPECT_EQ(LoadingBarLayer.Colours, expected.Colours);
}

} // namespace
} // namespace textdemo
