#include "effects/caption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layers/system_layers.h"
#include "support/layer_text.h"

namespace textdemo {
namespace {

using testing::RowText;

// Columns that hold a glyph cell in some row, as a string of "W" and ".".
std::string ColumnsUsed()
{
    std::string used(80, '.');
    for (int16_t x = 1; x <= kColumns; ++x) {
        for (int16_t y = 1; y <= kRows; ++y) {
            if (CaptionLayer.Chars[CellIndex(x, y)] == 'W') {
                used[static_cast<size_t>(x - 1)] = 'W';
            }
        }
    }
    return used;
}

// What ColumnsUsed should give for "h" glyphs at these left columns: "h"
// has a cell in each of its six columns (its row 5 is full), cut at 79.
std::string ColumnsOfGlyphs(const std::vector<int>& lefts)
{
    char used[80];
    std::fill(std::begin(used), std::end(used), '.');
    for (int x : lefts) {
        for (int column = std::max(x, 1); column <= std::min(x + 5, 79); ++column) {
            used[column - 1] = 'W';
        }
    }
    return std::string(used, sizeof used);
}

// The topmost row holding a glyph cell, 0 for none.
int16_t TopRow()
{
    for (int16_t y = 1; y <= kRows; ++y) {
        if (RowText(CaptionLayer.Chars, y).find('W') != std::string::npos) {
            return y;
        }
    }
    return 0;
}

bool LayerIsBlank()
{
    for (std::size_t i = 0; i < kCells; ++i) {
        if (CaptionLayer.Chars[i] != ' ' || CaptionLayer.Colours[i] != 7) {
            return false;
        }
    }
    return true;
}

void Steps(int count)
{
    for (int i = 0; i < count; ++i) {
        CaptionStep();
    }
}

TEST(Caption, InitClearsTheLayerAndStartsAtTheRightEdge)
{
    testing::FillLayer(CaptionLayer);
    CaptionInit("abc", 12, 4, 5);
    EXPECT_TRUE(LayerIsBlank());
    EXPECT_EQ(CaptionText.View(), "abc");
    EXPECT_EQ(CaptionX, 80);
    EXPECT_EQ(CaptionRow, 12);
    EXPECT_EQ(CaptionColour, 4);
    EXPECT_EQ(CaptionAmplitude, 5);

    const std::string long_text(300, 'q');
    CaptionInit(long_text, 1, 1, 0);
    EXPECT_EQ(CaptionText.length, 255);
    EXPECT_EQ(CaptionText.View(), long_text.substr(0, 255));
}

TEST(Caption, BobsOnASineWaveWithAPeriodOfThirtySteps)
{
    struct Case {
        const char* name;
        int16_t row, amplitude;
        std::vector<int16_t> offsets; // per step from the first
    };
    const Case cases[] = {
        {          "amplitude 5", 12, 5, {-4, -3, -2, -1, 0, 1, 2}},
        {"amplitude 0 stays put", 15, 0,     {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "h" fills its left column in every row, so the glyph's top row
        // shows as soon as the glyph enters at column 79.
        CaptionInit("h", c.row, 4, c.amplitude);
        for (std::size_t step = 1; step <= c.offsets.size(); ++step) {
            CaptionStep();
            EXPECT_EQ(TopRow(), c.row + c.offsets[step - 1]) << "step " << step;
        }
    }
    // The whole cycle for amplitude 5: -5..5, back at the start after 30.
    CaptionInit("h", 12, 4, 5);
    std::vector<int16_t> tops;
    for (int step = 1; step <= 60; ++step) {
        CaptionStep();
        tops.push_back(TopRow());
    }
    EXPECT_EQ(*std::min_element(tops.begin(), tops.end()), 7);
    EXPECT_EQ(*std::max_element(tops.begin(), tops.end()), 17);
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(tops[i], tops[i + 30]) << "step " << i + 1;
    }
}

TEST(Caption, GlyphsStandNineColumnsApartAndSpacesOnlyAdvance)
{
    struct Case {
        const char* name;
        const char* text;
        int steps;
        std::vector<int> glyphs_at; // left columns of the glyphs on screen
    };
    const Case cases[] = {
        {"first step: first glyph at 79, clipped",    "hh",  1,     {79}},
        {      "second glyph still at 80 after 9",    "hh",  9,     {71}},
        {        "second glyph enters at step 10",    "hh", 10, {70, 79}},
        {         "one space leaves nine columns",   "h h", 40, {40, 58}},
        {                          "three spaces", "h   h", 50, {30, 66}},
        {      "signs without glyphs advance too", "h-0,h", 50, {30, 66}},
        {    "x = -4 shows the last glyph column",     "h", 84,     {-4}},
        {                        "x = -5 is gone",     "h", 85,       {}},
        {                            "empty text",      "", 40,       {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionInit(c.text, 5, 4, 0);
        Steps(c.steps);
        EXPECT_EQ(CaptionX, 80 - c.steps);
        EXPECT_EQ(ColumnsUsed(), ColumnsOfGlyphs(c.glyphs_at));
    }
}

TEST(Caption, EveryStepRedrawsFromAClearedLayer)
{
    CaptionInit("w", 3, 13, 0);
    Steps(30);
    // Something overlaid onto the layer in the last frame.
    CaptionLayer.Chars[CellIndex(1, 25)] = '#';
    CaptionLayer.Colours[CellIndex(1, 25)] = 2;
    CaptionStep();
    EXPECT_EQ(CaptionLayer.Chars[CellIndex(1, 25)], ' ');
    EXPECT_EQ(CaptionLayer.Colours[CellIndex(1, 25)], 7);
    // "w" at x = 49, rows 3..11, in its colour; its last row is full.
    EXPECT_EQ(RowText(CaptionLayer.Chars, 11, 48, 55), " WWWWWW ");
    EXPECT_EQ(testing::RowColours(CaptionLayer.Colours, 11, 48, 55), "7dddddd7");
    EXPECT_EQ(TopRow(), 3);

    // Long after the caption has left, the layer stays blank.
    Steps(200);
    EXPECT_TRUE(LayerIsBlank());
}

} // namespace
} // namespace textdemo
