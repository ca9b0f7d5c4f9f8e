/*
 * Checks the operations on a layer, a pair of 16-bit arrays holding the characters and colours of
 * an 80 by 25 screen. Clearing fills it with spaces, overlaying copies all but the spaces,
 * inverting turns a figure into a stencil, and PutText writes clipped text. They share one rule: a
 * cell counts as empty by its character alone, whatever its colour.
 */
#include "layers/layer.h"

#include <gtest/gtest.h>

#include <string>

namespace textdemo {
namespace {

Layer Cleared()
{
    Layer layer;
    ClearLayer(layer.Chars, layer.Colours);
    return layer;
}

TEST(Layer, CellsAreColumnMajor)
{
    // The index is (x - 1) * 25 + (y - 1), so neighbours in a column are adjacent and neighbours
    // in a row lie 25 apart: (80, 25) gives 79 * 25 + 24 = 1999.
    EXPECT_EQ(CellIndex(1, 1), 0u);
    EXPECT_EQ(CellIndex(1, 25), 24u);
    EXPECT_EQ(CellIndex(2, 1), 25u);
    EXPECT_EQ(CellIndex(80, 25), 1999u);
}

TEST(ClearLayer, FillsSpacesInColourSeven)
{
    Layer layer;
    layer.Chars.fill(-1);
    layer.Colours.fill(300);
    ClearLayer(layer.Chars, layer.Colours);
    for (std::size_t i = 0; i < kCells; ++i) {
        ASSERT_EQ(layer.Chars[i], 32) << i;
        ASSERT_EQ(layer.Colours[i], 7) << i;
    }
}

TEST(OverlayLayer, OnlySpacesAreTransparent)
{
    Layer target = Cleared();
    target.Chars.fill('t');
    target.Colours.fill(9);
    Layer source = Cleared();
    struct Cell {
        const char* name;
        int16_t x, y, character, colour;
        bool copied;
    };
    // Transparency compares the full 16-bit character with 32. The value 288 is 256 + 32, so its
    // low byte is a space, yet the cell is copied; a comparison of bytes alone would drop it.
    // Character 0 is copied too.
    const Cell cells[] = {
        {           "character 0",  1,  1,   0,  3,  true},
        {         "character 255", 80, 25, 255,  4,  true},
        {                     "X", 40, 12,  88,  0,  true},
        {     "space in colour 0",  2,  1,  32,  0, false},
        {    "space in colour 12",  3,  1,  32, 12, false},
        {"wider than a byte, 288",  4,  1, 288,  5,  true},
    };
    for (const Cell& c : cells) {
        source.Chars[CellIndex(c.x, c.y)] = c.character;
        source.Colours[CellIndex(c.x, c.y)] = c.colour;
    }
    OverlayLayer(target.Chars, target.Colours, source.Chars, source.Colours);
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.name);
        std::size_t i = CellIndex(c.x, c.y);
        EXPECT_EQ(target.Chars[i], c.copied ? c.character : 't');
        EXPECT_EQ(target.Colours[i], c.copied ? c.colour : 9);
    }
    // The source holds a space here, left from Cleared, so the target keeps its cell.
    EXPECT_EQ(target.Chars[CellIndex(5, 5)], 't');
    EXPECT_EQ(target.Colours[CellIndex(5, 5)], 9);
}

TEST(InvertLayer, MakesAStencilThatIsNotItsOwnInverse)
{
    Layer layer = Cleared();
    layer.Chars[CellIndex(10, 10)] = 'W';
    layer.Colours[CellIndex(10, 10)] = 4;
    // Spaces become 88, an 'X', and anything else becomes a space; the colours all turn to 0.
    InvertLayer(layer.Chars, layer.Colours);
    EXPECT_EQ(layer.Chars[CellIndex(10, 10)], 32);
    EXPECT_EQ(layer.Chars[CellIndex(1, 1)], 88);
    for (std::size_t i = 0; i < kCells; ++i) {
        ASSERT_EQ(layer.Colours[i], 0) << i;
    }

    // Overlaid, the stencil blacks out everything but the figure's window.
    Layer target = Cleared();
    target.Chars.fill('p');
    target.Colours.fill(14);
    OverlayLayer(target.Chars, target.Colours, layer.Chars, layer.Colours);
    EXPECT_EQ(target.Chars[CellIndex(10, 10)], 'p');
    EXPECT_EQ(target.Colours[CellIndex(10, 10)], 14);
    EXPECT_EQ(target.Chars[CellIndex(1, 1)], 88);
    EXPECT_EQ(target.Colours[CellIndex(1, 1)], 0);

    InvertLayer(layer.Chars, layer.Colours);
    // The figure's 'W' went to a space and now comes back as 'X', because inverting keeps only
    // whether a cell was empty.
    EXPECT_EQ(layer.Chars[CellIndex(10, 10)], 88);
    EXPECT_EQ(layer.Chars[CellIndex(1, 1)], 32);
}

TEST(PutText, ClipsToTheScreen)
{
    struct Case {
        const char* name;
        int16_t x, y;
        std::string text;
        std::string row;      // the first columns of the row afterwards
        int16_t first_column; // where the first written character lands, 0 = nothing written
        int16_t written;      // cells written
    };
    const std::string hundred(100, 'h');
    // The text begins in column x + 1, while y is the row itself. With x = -3 the letters a, b and
    // c fall on columns -2 to 0 and are cut, so "def" starts in column 1; with x = 79 only the
    // first letter fits, in column 80.
    const Case cases[] = {
        {          "left edge",  0,  1,   "abcd", "abcd",  1,  4},
        {   "one to the right",  2,  3,     "ab", "  ab",  3,  2},
        {   "last column only", 79,  1,   "abcd",     "", 80,  1},
        {     "past the right", 80,  1,   "abcd",     "",  0,  0},
        {  "three cut on left", -3,  1, "abcdef",  "def",  1,  3},
        {              "row 0",  1,  0,   "abcd",     "",  0,  0},
        {             "row 25",  0, 25,   "abcd", "abcd",  1,  4},
        {             "row 26",  1, 26,   "abcd",     "",  0,  0},
        {         "empty text",  5,  5,       "",     "",  0,  0},
        {"100 characters at 0",  0,  1,  hundred,  "hhh",  1, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer = Cleared();
        PutText(c.x, c.y, c.text, 13, layer.Chars, layer.Colours);
        int16_t first = 0;
        int16_t written = 0;
        for (int16_t y = 1; y <= kRows; ++y) {
            for (int16_t x = 1; x <= kColumns; ++x) {
                // Colour 13 marks the cells PutText wrote, since a cleared layer has colour 7
                // throughout.
                if (layer.Colours[CellIndex(x, y)] == 13) {
                    EXPECT_EQ(y, c.y);
                    first = first == 0 ? x : first;
                    ++written;
                }
            }
        }
        EXPECT_EQ(first, c.first_column);
        EXPECT_EQ(written, c.written);
        // For rows 0 and 26 the expected text is empty, which keeps this loop from indexing
        // outside the layer.
        for (std::size_t i = 0; i < c.row.size(); ++i) {
            EXPECT_EQ(layer.Chars[CellIndex(static_cast<int16_t>(i + 1), c.y)], c.row[i]);
        }
    }
}

TEST(PutText, StoresBytesWithoutSignExtensionAndSpacesInTheirColour)
{
    Layer layer = Cleared();
    // Where char is signed, 0xB4 would widen to -76 instead of 180. The space is written like any
    // other character and takes the colour, here a negative one that must be stored unchanged.
    PutText(0, 2, "\xB4 \xE4", -3, layer.Chars, layer.Colours);
    EXPECT_EQ(layer.Chars[CellIndex(1, 2)], 180);
    EXPECT_EQ(layer.Chars[CellIndex(2, 2)], 32);
    EXPECT_EQ(layer.Colours[CellIndex(2, 2)], -3);
    EXPECT_EQ(layer.Chars[CellIndex(3, 2)], 0xE4);
}

} // namespace
} // namespace textdemo
