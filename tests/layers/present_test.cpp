/*
 * Checks how PresentLayer turns a layer into the text screen image in Machine.video and stamps a
 * frame countdown into its first row. The layer is stored column by column in 16-bit values, while
 * the image is row by row with one character byte and one attribute byte per cell. FrameCountdown
 * is global and drops by one with each call, so the fixture resets it before each test.
 */
#include "layers/present.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "platform/setup/setup.h"
#include "support/show_runner.h"

namespace textdemo {
namespace {

class PresentLayerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(ConfigurePlatform(testing::HeadlessOptions()), 0);
        ClearLayer(layer.Chars, layer.Colours);
        FrameCountdown = kCountdownStart;
    }

    static std::string ScreenRow(int16_t row, int16_t columns = 8)
    {
        std::string text;
        for (int16_t x = 1; x <= columns; ++x) {
            // Reads the image and not the layer, so it also sees the countdown.
            text += static_cast<char>(VideoChar(Machine, x, row));
        }
        return text;
    }

    Layer layer;
};

TEST_F(PresentLayerTest, WritesTheLayerRowMajorWithTheLowBytesOnly)
{
    layer.Chars[CellIndex(3, 2)] = 'A';
    layer.Colours[CellIndex(3, 2)] = 0x1E;
    // Values above 255 lose their high byte: 288 - 256 = 32 and 263 - 256 = 7. The cell (80, 25)
    // is the last one, at 24 * 160 + 79 * 2 = 3998.
    layer.Chars[CellIndex(80, 25)] = 288;
    layer.Colours[CellIndex(80, 25)] = 263;
    layer.Chars[CellIndex(1, 25)] = 255;
    layer.Colours[CellIndex(1, 25)] = 0x8F;
    PresentLayer(layer.Chars, layer.Colours);

    // Byte offset (y - 1) x 160 + (x - 1) x 2: character, then attribute.
    EXPECT_EQ(Machine.video[160 + 4], 'A');
    EXPECT_EQ(Machine.video[160 + 5], 0x1E);
    EXPECT_EQ(Machine.video[3998], 32);
    EXPECT_EQ(Machine.video[3999], 7);
    EXPECT_EQ(Machine.video[24 * 160], 255);
    EXPECT_EQ(Machine.video[24 * 160 + 1], 0x8F);
    EXPECT_FALSE(Machine.cursor_visible);
}

// Every cell lands at its own place, whatever its position in the blocks
// the conversion works in: each cell of the layer is distinct, its high bytes
// set, and the image is checked against the layer cell for cell.
TEST_F(PresentLayerTest, EveryCellLandsRowMajorWithItsLowBytes)
{
    for (int16_t x = 1; x <= kColumns; ++x) {
        for (int16_t y = 1; y <= kRows; ++y) {
            const int16_t n = static_cast<int16_t>(x * 31 + y * 7);
            layer.Chars[CellIndex(x, y)] = static_cast<int16_t>(0x5A00 | (n & 0xFF));
            // OR with -0x100 sets the whole high byte and makes the value negative. For cell (1,
            // 1), n is 38, so the colour is -256 + 114 = -142 and the screen must show 114.
            layer.Colours[CellIndex(x, y)] = static_cast<int16_t>(-0x100 | ((n * 3) & 0xFF));
        }
    }
    PresentLayer(layer.Chars, layer.Colours);
    for (int16_t y = 1; y <= kRows; ++y) {
        for (int16_t x = 1; x <= kColumns; ++x) {
            if (y == 1 && x >= 2 && x <= 5) {
                continue; // the countdown
            }
            const int n = x * 31 + y * 7;
            ASSERT_EQ(VideoChar(Machine, x, y), n & 0xFF) << x << "," << y;
            ASSERT_EQ(VideoAttribute(Machine, x, y), (n * 3) & 0xFF) << x << "," << y;
        }
    }
}

TEST_F(PresentLayerTest, StampsTheCountdownOnACopyOnly)
{
    layer.Chars.fill('.');
    layer.Colours.fill(0x4E);
    const Layer before = layer;
    PresentLayer(layer.Chars, layer.Colours);
    EXPECT_EQ(layer.Chars, before.Chars);
    EXPECT_EQ(layer.Colours, before.Colours);
    EXPECT_EQ(FrameCountdown, 10300);
    // The stamp shows the countdown divided by 10, in columns 2 to 5 with attribute 7.
    EXPECT_EQ(ScreenRow(1), ".1030...");
    for (int16_t x = 2; x <= 5; ++x) {
        EXPECT_EQ(VideoAttribute(Machine, x, 1), 7) << x;
    }
    EXPECT_EQ(VideoAttribute(Machine, 1, 1), 0x4E);
    EXPECT_EQ(VideoAttribute(Machine, 6, 1), 0x4E);
}

TEST_F(PresentLayerTest, CountdownRunsFrom1030To1000ThenThreeDigits)
{
    layer.Chars.fill('.');
    struct Shown {
        int frame;
        const char* row;
    };
    // Frame k shows (10301 - k) / 10, so frames 2 to 11 share 1029. From frame 302 the number has
    // three digits, and column 5 shows the layer's own character again. The frames must ascend,
    // because the loop below only presents forwards.
    const Shown expected[] = {
        {  1, ".1030..."},
        {  2, ".1029..."},
        { 11, ".1029..."},
        { 12, ".1028..."},
        {301, ".1000..."},
        {302, ".999...."},
    };
    int frame = 0;
    for (const Shown& shown : expected) {
        while (frame < shown.frame) {
            PresentLayer(layer.Chars, layer.Colours);
            ++frame;
        }
        SCOPED_TRACE(shown.frame);
        EXPECT_EQ(ScreenRow(1), shown.row);
    }
}

TEST_F(PresentLayerTest, CountdownOfZeroAndBelow)
{
    struct Case {
        int16_t countdown_before;
        const char* digits;
    };
    // The count drops before it is shown, and the division rounds towards zero: 10 becomes 9 and
    // shows 0, 0 becomes -1 and still shows 0, and -123 becomes -124 and shows -12.
    const Case cases[] = {
        {  10, " 0  "},
        {   1, " 0  "},
        {   0, " 0  "},
        { -10, " -1 "},
        {-123, " -12"}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countdown_before);
        FrameCountdown = c.countdown_before;
        PresentLayer(layer.Chars, layer.Colours);
        EXPECT_EQ(ScreenRow(1, 4), c.digits);
    }
}

} // namespace
} // namespace textdemo
