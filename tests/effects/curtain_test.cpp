/*
 * Checks the curtain, a block of full rows of yellow bars that shrinks towards the top of the
 * screen as CurtainCounter runs down from 250 to 0. CurtainStep lowers the counter and redraws
 * CurtainLayer with a height of counter / 10, halves rounded to even. The second test inverts that
 * layer and lays it over a picture, which turns the shrinking block into a fade to black from the
 * bottom.
 */
#include "effects/curtain.h"

#include <gtest/gtest.h>

#include "layers/system_layers.h"

namespace textdemo {
namespace {

// The number of full rows of yellow bars from the top, after checking that
// the layer holds nothing but those rows.
int CurtainHeight(const Layer& layer)
{
    int height = 0;
    // Column 1 alone gives the height; the bound is tested first so that row 26 is not read. The
    // loops below then hold every cell to that height, so a ragged edge fails.
    while (height < kRows && layer.Chars[CellIndex(1, static_cast<int16_t>(height + 1))] == '|') {
        ++height;
    }
    for (int16_t x = 1; x <= kColumns; ++x) {
        for (int16_t y = 1; y <= kRows; ++y) {
            std::size_t cell = CellIndex(x, y);
            if (y <= height) {
                EXPECT_EQ(layer.Chars[cell], '|') << x << "," << y;
                EXPECT_EQ(layer.Colours[cell], 14) << x << "," << y;
            } else {
                EXPECT_EQ(layer.Chars[cell], kTransparent) << x << "," << y;
                EXPECT_EQ(layer.Colours[cell], kClearColour) << x << "," << y;
            }
        }
    }
    return height;
}

// Ties go to the even height, so even heights last longer than odd ones: 24 covers counters 245
// down to 235 (11 steps), 23 covers 234 down to 226 (9 steps).
TEST(Curtain, HeightRoundsHalvesToEvenAsItRises)
{
    struct Case {
        const char* name;
        int step;
        int16_t counter;
        int height;
    };
    // The steps must stay in ascending order, since one curtain runs on through all the cases and
    // is not restarted.
    const Case cases[] = {
        { "first step, full screen",   1, 249, 25},
        {          "last full step",   4, 246, 25},
        {        "24.5 rounds down",   5, 245, 24},
        {          "23.5 rounds up",  15, 235, 24},
        {        "first odd height",  16, 234, 23},
        {"odd heights hold 9 steps",  24, 226, 23},
        {        "next even height",  25, 225, 22},
        {                "last row", 244,   6,  1},
        {         "0.5 rounds to 0", 245,   5,  0},
        {       "counter reaches 0", 250,   0,  0},
        {         "and stays there", 260,   0,  0},
    };
    CurtainInit();
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (step < c.step) {
            CurtainStep();
            ++step;
        }
        EXPECT_EQ(CurtainCounter, c.counter);
        EXPECT_EQ(CurtainHeight(CurtainLayer), c.height);
    }
}

TEST(Curtain, InvertedItFadesThePictureToBlackFromTheBottom)
{
    Layer picture;
    ClearLayer(picture.Chars, picture.Colours);
    picture.Chars.fill('#');
    picture.Colours.fill(0x1E);

    CurtainInit();
    for (int step = 1; step <= 16; ++step) {
        CurtainStep();
    }
    // Inversion makes the bars transparent and turns the cleared cells into 'X' in colour 0. It
    // works on CurtainLayer in place, so it comes after the last step.
    InvertLayer(CurtainLayer.Chars, CurtainLayer.Colours);
    OverlayLayer(picture.Chars, picture.Colours, CurtainLayer.Chars, CurtainLayer.Colours);
    for (int16_t y = 1; y <= kRows; ++y) {
        SCOPED_TRACE(y);
        const std::size_t cell = CellIndex(40, y);
        // After 16 steps the counter is 234, height 23: rows 1 to 23 keep the picture, rows 24 and
        // 25 go black.
        const bool shown = y <= 23;
        EXPECT_EQ(picture.Chars[cell], shown ? '#' : 'X');
        EXPECT_EQ(picture.Colours[cell], shown ? 0x1E : 0);
    }

    // Re-initialised, the curtain starts from the full screen again; once it
    // has gone the inverted layer covers everything.
    CurtainInit();
    // 245 steps bring the counter to 5, and 0.5 rounds to height 0, so no transparent row is left.
    for (int step = 1; step <= 245; ++step) {
        CurtainStep();
    }
    InvertLayer(CurtainLayer.Chars, CurtainLayer.Colours);
    OverlayLayer(picture.Chars, picture.Colours, CurtainLayer.Chars, CurtainLayer.Colours);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        ASSERT_EQ(picture.Chars[cell], 'X');
        ASSERT_EQ(picture.Colours[cell], 0);
    }
}

} // namespace
} // namespace textdemo
