/*
 * Checks text cells drawn to pixels, the blink clock and the scaling to window size. Blank and Put
 * fill a video buffer of 80 by 25 cells, Raster::Update draws it into palette indices and colour
 * words, and ExpectCell works out the expected pixels on its own. A Raster compares each update
 * with what it drew before, so the order of updates matters in the test of changed rows. The
 * scaler tests compare the output with pixels or proportions worked out from the source picture.
 */
#include "platform/raster/raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/raster/test_font.h"
#include "platform/vga.h"

namespace textdemo {
namespace {

using testing::MakeTestFont;
using testing::TestGlyphRow;

using Video = std::array<uint8_t, 4000>;

// 2000 cells of two bytes each, the character at the even offset and its attribute after it. The
// default 0x07 is light grey on black.
Video Blank(uint8_t attribute = 0x07)
{
    Video video{};
    for (std::size_t i = 0; i < video.size(); i += 2) {
        video[i] = ' ';
        video[i + 1] = attribute;
    }
    return video;
}

// Columns and rows count from 1, so (5, 3) lands at byte (2 * 80 + 4) * 2 = 328. The position is
// not checked: callers must stay within 80 columns and 25 rows.
void Put(Video& video, int column, int row, uint8_t character, uint8_t attribute)
{
    auto at = static_cast<std::size_t>((row - 1) * 80 + (column - 1)) * 2;
    video[at] = character;
    video[at + 1] = attribute;
}

// Packs a palette entry as 0x00RRGGBB, the form in which Pixels() is compared.
uint32_t Word(int colour)
{
    const Rgb& rgb = kVgaPalette[static_cast<std::size_t>(colour)];
    return uint32_t{rgb.r} << 16 | uint32_t{rgb.g} << 8 | rgb.b;
}

// What the cell at (column, row) must look like, pixel by pixel, written out
// from the rules rather than from the raster's code.
void ExpectCell(const Raster& raster, const Font& font, int column, int row, int glyph,
                int foreground, int background, bool ninth_repeats)
{
    for (int y = 0; y < font.height; ++y) {
        const uint8_t bits = TestGlyphRow(glyph, y);
        for (int x = 0; x < 9; ++x) {
            // Bit 7 is the leftmost pixel. The glyph has eight columns, so the ninth is either
            // background or a copy of the eighth, bit 0.
            const bool on = x < 8 ? (bits & (0x80 >> x)) != 0 : ninth_repeats && (bits & 1) != 0;
            const int colour = on ? foreground : background;
            // A line is 80 * 9 = 720 pixels. With 16 rows per cell, (37, 12) starts at 176 * 720 +
            // 324 = 127044.
            const auto at = static_cast<std::size_t>(((row - 1) * font.height + y) * 720 +
                                                     (column - 1) * 9 + x);
            // The index and the colour word are kept in separate buffers, so a mistake in just one
            // of them shows as well.
            ASSERT_EQ(raster.Indices()[at], colour) << "x " << x << " y " << y;
            ASSERT_EQ(raster.Pixels()[at], Word(colour)) << "x " << x << " y " << y;
        }
    }
}

TEST(Raster, DrawsCellsByTheVgaRules)
{
    struct Case {
        const char* name;
        uint8_t character;
        uint8_t attribute;
        bool ice;
        bool blink_visible;
        int foreground, background;
        bool ninth_repeats;
    };
    // The low four bits of the attribute are the foreground. Without ice, bit 7 means blinking and
    // three bits are left for the background: 0xC2 is 2 on 4. With ice the same byte is 2 on 12
    // and stays steady. A hidden blinking cell is drawn with its background as foreground.
    const Case cases[] = {
        {           "before the line graphics", 0xBF, 0x1E, false,  true, 14,  1, false},
        {         "first of the line graphics", 0xC0, 0x1E, false,  true, 14,  1,  true},
        {          "last of the line graphics", 0xDF, 0x1E, false,  true, 14,  1,  true},
        {            "after the line graphics", 0xE0, 0x1E, false,  true, 14,  1, false},
        {                       "plain letter",  'A', 0x4F, false,  true, 15,  4, false},
        {                   "brown background",  'A', 0x60, false,  true,  0,  6, false},
        {         "blinking, foreground shown",  'A', 0xC2, false,  true,  2,  4, false},
        {        "blinking, foreground hidden",  'A', 0xC2, false, false,  4,  4, false},
        {"blinking box line, hidden: no ninth", 0xC4, 0x9A, false, false,  1,  1, false},
        {             "ice: bright background",  'A', 0xC2,  true,  true,  2, 12, false},
        {                  "ice: never blinks",  'A', 0xC2,  true, false,  2, 12, false},
    };
    const Font font = MakeTestFont(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new raster for each case, so nothing drawn for the previous one can remain.
        Raster raster(font, c.ice);
        Video video = Blank();
        // A cell away from the edges has a neighbour on each side, which shows whether its nine
        // columns spill over.
        Put(video, 37, 12, c.character, c.attribute);
        raster.Update(video.data(), c.blink_visible);
        ExpectCell(raster, font, 37, 12, c.character, c.foreground, c.background, c.ninth_repeats);
        // Its neighbours are spaces in light grey on black.
        ExpectCell(raster, font, 36, 12, ' ', 7, 0, false);
        ExpectCell(raster, font, 38, 12, ' ', 7, 0, false);
    }
}

TEST(Raster, HeightFollowsTheFont)
{
    for (int height : {8, 14, 16, 32}) {
        const Font font = MakeTestFont(height);
        Raster raster(font, false);
        EXPECT_EQ(raster.Height(), 25 * height);
        Video video = Blank();
        // The last cell ends at the last pixel of the buffer, so a buffer or line offset sized for
        // another font height would show here. 0x70 is black on light grey.
        Put(video, 80, 25, 'Z', 0x70);
        raster.Update(video.data(), true);
        ExpectCell(raster, font, 80, 25, 'Z', 0, 7, false);
    }
}

TEST(Raster, RedrawsOnlyWhatChanged)
{
    const Font font = MakeTestFont(16);
    Raster raster(font, false);
    Video video = Blank();
    EXPECT_TRUE(raster.Update(video.data(), true)) << "the first picture is drawn whole";
    EXPECT_EQ(raster.ChangedFirstRow(), 0);
    // The last row is exclusive: 25 * 16 = 400. Equal first and last rows therefore mean that
    // nothing changed.
    EXPECT_EQ(raster.ChangedLastRow(), 400);

    EXPECT_FALSE(raster.Update(video.data(), true));
    EXPECT_EQ(raster.ChangedFirstRow(), raster.ChangedLastRow());

    // Changes in text rows 3 and 9 are reported as one span, 32 to 144, which includes the
    // unchanged rows between them.
    Put(video, 5, 3, 'x', 0x07);
    Put(video, 70, 9, 'y', 0x21);
    EXPECT_TRUE(raster.Update(video.data(), true));
    EXPECT_EQ(raster.ChangedFirstRow(), 2 * 16);
    EXPECT_EQ(raster.ChangedLastRow(), 9 * 16);
    ExpectCell(raster, font, 5, 3, 'x', 7, 0, false);
    ExpectCell(raster, font, 70, 9, 'y', 1, 2, false);

    // A change of blink phase touches only the blinking cells.
    EXPECT_FALSE(raster.HasBlinkingCells());
    // Without blinking cells a new phase changes no pixel, so there is nothing to redraw.
    EXPECT_FALSE(raster.Update(video.data(), false));
    // 0x8E is yellow on black with the blink bit set. The phase is hidden at this point, so the
    // new cell is first drawn all black.
    Put(video, 1, 20, 'b', 0x8E);
    EXPECT_TRUE(raster.Update(video.data(), false));
    EXPECT_TRUE(raster.HasBlinkingCells());
    ExpectCell(raster, font, 1, 20, 'b', 0, 0, false);
    // The buffer is the same as before and only the phase differs, so the changed span is exactly
    // text row 20.
    EXPECT_TRUE(raster.Update(video.data(), true));
    EXPECT_EQ(raster.ChangedFirstRow(), 19 * 16);
    EXPECT_EQ(raster.ChangedLastRow(), 20 * 16);
    ExpectCell(raster, font, 1, 20, 'b', 14, 0, false);

    // Clearing bit 7 of the last blinking cell has to clear the flag too; it describes the current
    // picture, not the past.
    Put(video, 1, 20, 'b', 0x0E);
    raster.Update(video.data(), true);
    EXPECT_FALSE(raster.HasBlinkingCells());
}

TEST(BlinkVisible, SixteenRetracesOnSixteenOff)
{
    // A retrace every 900 x 449 / 28.322 MHz = 14268.06 us; 16 of them end
    // at 228288.96 us, 32 at 456577.93 us; an hour is in a hidden half.
    struct Case {
        uint64_t show_us;
        bool visible;
    };
    // The pairs of neighbouring values straddle the two switches, so rounding the retrace time to
    // whole microseconds would fail. The hour is 7884 full periods plus about 0.34 s, which is
    // past the visible 0.228 s.
    const Case cases[] = {
        {            0,  true},
        {       228288,  true},
        {       228289, false},
        {       456577, false},
        {       456578,  true},
        {3'600'000'000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlinkVisible(c.show_us), c.visible) << c.show_us;
    }
}

std::vector<uint32_t> Stripes(int width, int height)
{
    // Vertical and horizontal edges of every kind: a checker of 1-pixel
    // columns in two colours, and rows alternating in pairs.
    std::vector<uint32_t> picture(static_cast<std::size_t>(width) * height);
    // (0, 0) and (0, 1) get colour 15, (1, 0) and (0, 2) colour 1: the colour flips with each
    // column and with every second row.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture[static_cast<std::size_t>(y * width + x)] =
                ((x + y / 2) % 2 == 0) ? Word(15) : Word(1);
        }
    }
    return picture;
}

TEST(SharpScaler, WholeMultiplesAreExactBlocks)
{
    const std::vector<uint32_t> source = Stripes(720, 400);
    SharpScaler scaler(720, 400, 1440, 800);
    std::vector<uint32_t> out(1440 * 800);
    scaler.Scale(source.data(), out.data());
    for (int y = 0; y < 800; ++y) {
        for (int x = 0; x < 1440; ++x) {
            ASSERT_EQ(out[static_cast<std::size_t>(y * 1440 + x)],
                      source[static_cast<std::size_t>((y / 2) * 720 + x / 2)])
                << x << "," << y;
        }
    }
}

TEST(SharpScaler, OnlyTheFractionIsFiltered)
{
    // 400 rows to 1080: blocks of 2 rows, then 800 -> 1080. An output row
    // inside one block copies it; a row across two blocks mixes only those
    // two, in proportion; columns stay whole.
    std::vector<uint32_t> source(720 * 400);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 720; ++x) {
            source[static_cast<std::size_t>(y * 720 + x)] = (y % 2 == 0) ? 0xFFFFFF : 0x000000;
        }
    }
    SharpScaler scaler(720, 400, 1440, 1080);
    std::vector<uint32_t> out(1440 * 1080);
    scaler.Scale(source.data(), out.data());
    for (int y = 0; y < 1080; ++y) {
        const uint32_t first = out[static_cast<std::size_t>(y * 1440)];
        // The source rows are of one colour and the width is exactly doubled, so a difference
        // within a row could only come from filtering across columns.
        for (int x = 1; x < 1440; ++x) {
            ASSERT_EQ(out[static_cast<std::size_t>(y * 1440 + x)], first) << "row " << y;
        }
        // The share of white in output row y: its span is [y, y + 1) * 800 / 1080
        // in block rows, white where the block row's source row is even.
        const double begin = y * 800.0 / 1080;
        const double end = (y + 1) * 800.0 / 1080;
        double white = 0;
        // Adds up the white part of the span. Row 2 covers 1.4815 to 2.2222: 0.5185 of white block
        // 1 and 0.2222 of black block 2, so 70 percent white, a grey of 178.5.
        for (int block = static_cast<int>(begin); block < end; ++block) {
            const double cover = std::min(end, block + 1.0) - std::max(begin, double(block));
            white += ((block / 2) % 2 == 0) ? cover : 0;
        }
        const double expected = 255 * white / (end - begin);
        const int grey = static_cast<int>(first & 0xFF);
        // One step of tolerance leaves room for rounding to whole colour values.
        ASSERT_NEAR(grey, expected, 1.0) << "row " << y;
        ASSERT_EQ(first, uint32_t(grey) * 0x010101) << "grey stays grey, row " << y;
    }
}

// Both sides shrink, so output pixels take in several source pixels. The comparison is exact:
// weights that add up to slightly less than one would darken the flat colour.
TEST(SharpScaler, ShrinkingKeepsAFlatColour)
{
    std::vector<uint32_t> source(720 * 400, Word(6));
    SharpScaler scaler(720, 400, 500, 333);
    std::vector<uint32_t> out(500 * 333);
    scaler.Scale(source.data(), out.data());
    for (uint32_t word : out) {
        ASSERT_EQ(word, Word(6));
    }
}

TEST(SharpScaler, ScalingChangedRowsEqualsScalingAll)
{
    std::vector<uint32_t> source = Stripes(720, 400);
    // Two scalers, because the first call on each one draws everything; the partial one must keep
    // its own state to reach the partial path.
    SharpScaler partial(720, 400, 1440, 1080);
    SharpScaler whole(720, 400, 1440, 1080);
    std::vector<uint32_t> out(1440 * 1080);
    std::vector<uint32_t> expected(1440 * 1080);
    partial.ScaleRows(source.data(), out.data(), 100, 101); // the first call draws all
    whole.Scale(source.data(), expected.data());
    ASSERT_EQ(out, expected);
    for (int x = 0; x < 720; ++x) {
        source[static_cast<std::size_t>(133 * 720 + x)] = Word(12);
        source[static_cast<std::size_t>(134 * 720 + x)] = Word(10);
    }
    // The end is exclusive. Source rows 133 and 134 cover output rows 359.1 to 364.5, so rows 359
    // to 364 must be redrawn, including row 359, which also mixes in source row 132. The other
    // rows keep what the first call drew.
    partial.ScaleRows(source.data(), out.data(), 133, 135);
    whole.Scale(source.data(), expected.data());
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace textdemo
