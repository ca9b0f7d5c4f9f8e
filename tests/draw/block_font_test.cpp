/*
 * Checks the big-letter drawing against a hand-drawn picture of the alphabet, so a changed glyph,
 * offset or clipping limit shows up as a differing row of text. Tests that draw start from a
 * freshly filled layer, call PutBigChar with "W" as the fill, and read the result back either as
 * row strings or through FindWritten, which reduces the layer to a cell count and a bounding box.
 * GetGlyph is also tested directly against the BlockFont table. Cell coordinates count from 1,
 * while glyph rows and the expected strings are indexed from 0.
 */
#include "draw/block_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/layer_text.h"

namespace textdemo {
namespace {

using testing::FillLayer;
using testing::RowText;

// The font as it should look, "#" filled and "." empty, top row first.
const char* const kExpectedFont[26][9] = {
    {".####.", "##..##", "##..##", "##..##", "######", "##..##", "##..##", "##..##", "##..##"},
    {"#####.", "##..##", "##..##", "##..##", "#####.", "##..##", "##..##", "##..##", "#####."},
    {".####.", "##...#", "##....", "##....", "##....", "##....", "##....", "##...#", ".####."},
    {"#####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "#####."},
    {"######", "##....", "##....", "##....", "#####.", "##....", "##....", "##....", "######"},
    {"######", "##....", "##....", "##....", "####..", "##....", "##....", "##....", "##...."},
    {".####.", "##...#", "##....", "##....", "##.###", "##..##", "##..##", "##..##", ".####."},
    {"##..##", "##..##", "##..##", "##..##", "######", "##..##", "##..##", "##..##", "##..##"},
    {"..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##.."},
    {"....##", "....##", "....##", "....##", "....##", "##..##", "##..##", "##..##", ".####."},
    {"##...#", "##..##", "##.##.", "####..", "###...", "####..", "##.##.", "##..##", "##...#"},
    {"##....", "##....", "##....", "##....", "##....", "##....", "##....", "######", "######"},
    {"#...##", "##.###", "#.#.##", "#.#.##", "#...##", "#...##", "#...##", "#...##", "#...##"},
    {"#...##", "##..##", "##..##", "#.#.##", "#.#.##", "#.#.##", "#..###", "#..###", "#...##"},
    {".####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."},
    {"#####.", "##...#", "##...#", "##...#", "#####.", "##....", "##....", "##....", "##...."},
    {".####.", "##..##", "##..##", "##..##", "##..##", "##..##", "###.##", "##.###", ".####."},
    {"#####.", "##..##", "##..##", "##..##", "#####.", "##..##", "##..##", "##..##", "##..##"},
    {"..###.", ".##..#", ".##...", ".##...", "..##..", "...##.", "#...##", ".#..##", "..###."},
    {"######", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##.."},
    {"##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."},
    {"##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..#.", "####.."},
    {"#...##", "#...##", "#...##", "#...##", "#...##", "#...##", "#.#.##", "#.#.##", "######"},
    {"##..##", "##..##", "##..##", "##..##", ".####.", "##..##", "##..##", "##..##", "##..##"},
    {"##..##", "##..##", "##..##", "##..##", ".####.", "..##..", "..##..", "..##..", "..##.."},
    {"######", "....##", "....##", "...##.", "..##..", ".##...", "##....", "##....", "######"},
};

// Cells of a layer that hold the fill character "W".
struct Written {
    // Zero means no cell was found; the bounds then keep their zeros, which are not valid
    // coordinates because columns and rows start at 1.
    int count = 0;
    int16_t first_column = 0, last_column = 0, first_row = 0, last_row = 0;
};

// Scans the whole layer, column by column, so a stray cell far from the glyph still widens the
// box.
Written FindWritten(const Layer& layer)
{
    Written written;
    for (int16_t x = 1; x <= kColumns; ++x) {
        for (int16_t y = 1; y <= kRows; ++y) {
            if (layer.Chars[CellIndex(x, y)] != 'W') {
                continue;
            }
            // The first hit seeds the minimum bounds; without this, first_row would stay at its
            // initial 0 through every std::min.
            if (written.count++ == 0) {
                written.first_column = x;
                written.first_row = y;
            }
            // Columns are visited in rising order, so the latest hit is the rightmost. Rows
            // restart at 1 in each column and need the min and max below.
            written.last_column = x;
            written.first_row = std::min(written.first_row, y);
            written.last_row = std::max(written.last_row, y);
        }
    }
    return written;
}

TEST(BlockFont, EveryLetterIsDrawnExactlyAsItsPattern)
{
    Layer layer;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        SCOPED_TRACE(std::string("letter ") + letter);
        const auto& rows = kExpectedFont[letter - 'a'];
        // The layer is shared by all 26 letters, so it is refilled each time to keep the previous
        // letter out of the checks.
        FillLayer(layer);
        PutBigChar(10, 5, static_cast<uint8_t>(letter), 'W', 9, layer.Chars, layer.Colours);
        // Glyph row r lands on screen row 4 + r: with the top at row 5, r = 1 reads row 5 and r =
        // 9 reads row 13.
        for (int16_t r = 1; r <= 9; ++r) {
            std::string expected = rows[r - 1];
            for (char& cell : expected) {
                cell = cell == '#' ? 'W' : '.';
            }
            EXPECT_EQ(RowText(layer.Chars, static_cast<int16_t>(4 + r), 10, 15), expected)
                << "row " << r;
        }
        // Exactly the glyph's box, nothing around it.
        Written written = FindWritten(layer);
        // Inequalities, because a glyph need not reach the sides of its box: "i" fills only
        // columns 12 and 13 here. A letter that drew nothing would fail too, as its first column
        // would be 0.
        EXPECT_GE(written.first_column, 10);
        EXPECT_LE(written.last_column, 15);
        EXPECT_GE(written.first_row, 5);
        EXPECT_LE(written.last_row, 13);
    }
}

TEST(BlockFont, GetGlyphCopiesLettersAndLeavesOtherCharactersAlone)
{
    Glyph glyph{};
    GetGlyph(glyph, 'l');
    EXPECT_EQ(glyph, BlockFont['l' - 'a']);
    // The two full bottom rows of "l".
    EXPECT_EQ(glyph[7], (std::array<uint8_t, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(glyph[8], (std::array<uint8_t, 6>{1, 1, 1, 1, 1, 1}));

    // "`" and "{" are the ASCII neighbours of "a" and "z", so an off-by-one in the range check
    // would show.
    const uint8_t others[] = {'-', '0', ',', ' ', 'A', 'Z', '`', '{', 200};
    for (uint8_t character : others) {
        SCOPED_TRACE(static_cast<int>(character));
        // Starting from a real letter rather than an empty glyph makes clearing it as visible as
        // overwriting it.
        Glyph untouched = BlockFont['v' - 'a'];
        GetGlyph(untouched, character);
        EXPECT_EQ(untouched, BlockFont['v' - 'a']);
    }
}

TEST(PutBigChar, WritesFillAndColourOnlyInFilledCells)
{
    Layer layer;
    FillLayer(layer);
    // Colour 12 reads back as "c" in the row text, and the untouched cells read as "3". Reading
    // seven columns includes one beyond the six-wide box.
    PutBigChar(1, 1, 'i', 'W', 12, layer.Chars, layer.Colours);
    for (int16_t y = 1; y <= 9; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(RowText(layer.Chars, y, 1, 7), "..WW...");
        EXPECT_EQ(testing::RowColours(layer.Colours, y, 1, 7), "33cc333");
    }
    EXPECT_EQ(RowText(layer.Chars, 10, 1, 7), ".......");
}

// Column 80 and row 25 are never written, though column 1 and row 1 are.
TEST(PutBigChar, ClipsOneCellShortOfTheRightAndBottomEdges)
{
    // "h" has both edge columns filled in every row and both corners of its
    // bottom row, so every clipped edge shows; 38 cells in all.
    struct Case {
        const char* name;
        int16_t x, y;
        int count;
        int16_t first_column, last_column, first_row, last_row;
    };
    // The counts follow from the pattern of "h": eight rows of 4 cells and a crossbar of 6 make
    // 38. At x = 75 the sixth glyph column would fall on column 80, losing 9 cells and leaving 29.
    // At y = 17 the ninth row would fall on row 25, losing 4 and leaving 34. With both clipped,
    // seven rows of 3 and a crossbar of 5 give 26.
    const Case cases[] = {
        {                "on the screen", 10,  5, 38, 10, 15,  5, 13},
        {"right edge: column 80 dropped", 75,  1, 29, 75, 79,  1,  9},
        {          "only column 1 at 79", 79,  1,  9, 79, 79,  1,  9},
        {              "column 80 start", 80,  1,  0,  0,  0,  0,  0},
        {   "glyph column 6 in column 1", -4,  1,  9,  1,  1,  1,  9},
        {            "wholly left at -5", -5,  1,  0,  0,  0,  0,  0},
        {       "bottom: row 25 dropped", 10, 17, 34, 10, 15, 17, 24},
        {                 "row 25 start", 10, 25,  0,  0,  0,  0,  0},
        {         "glyph row 9 in row 1", 10, -7,  4, 10, 15,  1,  1},
        {           "wholly above at -8", 10, -8,  0,  0,  0,  0,  0},
        {          "bottom right corner", 75, 17, 26, 75, 79, 17, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        FillLayer(layer);
        PutBigChar(c.x, c.y, 'h', 'W', 4, layer.Chars, layer.Colours);
        Written written = FindWritten(layer);
        EXPECT_EQ(written.count, c.count);
        // With nothing drawn there is no box to compare; the count alone decides.
        if (c.count > 0) {
            EXPECT_EQ(written.first_column, c.first_column);
            EXPECT_EQ(written.last_column, c.last_column);
            EXPECT_EQ(written.first_row, c.first_row);
            EXPECT_EQ(written.last_row, c.last_row);
        }
        // Checked apart from the bounds, so a write into the reserved column is reported with its
        // row.
        for (int16_t y = 1; y <= kRows; ++y) {
            EXPECT_EQ(layer.Chars[CellIndex(80, y)], '.') << "row " << y;
        }
        EXPECT_EQ(RowText(layer.Chars, 25), std::string(80, '.'));
    }
}

TEST(PutBigChar, CharactersWithoutAGlyphDrawNothingEvenAfterALetter)
{
    // A glyph left over from the previous letter must not be drawn again.
    for (uint8_t character : {'-', '0', ',', ' ', 'A'}) {
        SCOPED_TRACE(static_cast<int>(character));
        Layer layer;
        FillLayer(layer);
        PutBigChar(1, 1, 'm', 'W', 4, layer.Chars, layer.Colours);
        // The copy is taken after the "m", so the comparison covers that letter as well as the
        // empty space around it.
        Layer before = layer;
        // The box at column 20, row 10 does not overlap the "m" at columns 1 to 6, rows 1 to 9, so
        // a repeated "m" would change cells instead of landing on itself.
        PutBigChar(20, 10, character, 'W', 4, layer.Chars, layer.Colours);
        EXPECT_EQ(layer.Chars, before.Chars);
        EXPECT_EQ(layer.Colours, before.Colours);
    }
}

} // namespace
} // namespace textdemo
