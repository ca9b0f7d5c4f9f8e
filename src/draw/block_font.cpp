/*
 * Turns letter shapes written as strings into a constant table of cell patterns and stamps them
 * into a layer's character and colour grids. MakeGlyph builds the table's entries at compile time,
 * GetGlyph copies one out by letter, and PutBigChar walks that copy and writes the filled cells
 * that fall inside its drawing limits. The table is never written, so calls share no changing
 * state and need no set-up.
 */
#include "draw/block_font.h"

#include <string_view>

namespace textdemo {

namespace {

inline constexpr int16_t kLastColumn = kColumns - 1;
inline constexpr int16_t kLastRow = kRows - 1;

// A glyph drawn as nine rows of "#" (filled) and "." (empty).
consteval Glyph MakeGlyph(std::array<std::string_view, kGlyphRows> rows)
{
    Glyph glyph{};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // A throw reached during constant evaluation stops the build, so a mistyped row is caught
        // there. A row left out is an empty string_view of size 0 and fails here as well.
        if (rows[r].size() != kGlyphColumns) {
            throw "a glyph row is six cells wide";
        }
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Only '#' fills a cell; every other character, not just '.', becomes 0.
            glyph[r][c] = rows[r][c] == '#' ? 1 : 0;
        }
    }
    return glyph;
}

} // namespace

// clang-format off
const std::array<Glyph, kBlockFontLetters> BlockFont = {
    MakeGlyph({".####.", "##..##", "##..##", "##..##", "######", "##..##", "##..##", "##..##", "##..##"}),
    MakeGlyph({"#####.", "##..##", "##..##", "##..##", "#####.", "##..##", "##..##", "##..##", "#####."}),
    MakeGlyph({".####.", "##...#", "##....", "##....", "##....", "##....", "##....", "##...#", ".####."}),
    MakeGlyph({"#####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "#####."}),
    MakeGlyph({"######", "##....", "##....", "##....", "#####.", "##....", "##....", "##....", "######"}),
    MakeGlyph({"######", "##....", "##....", "##....", "####..", "##....", "##....", "##....", "##...."}),
    MakeGlyph({".####.", "##...#", "##....", "##....", "##.###", "##..##", "##..##", "##..##", ".####."}),
    MakeGlyph({"##..##", "##..##", "##..##", "##..##", "######", "##..##", "##..##", "##..##", "##..##"}),
    MakeGlyph({"..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##.."}),
    MakeGlyph({"....##", "....##", "....##", "....##", "....##", "##..##", "##..##", "##..##", ".####."}),
    MakeGlyph({"##...#", "##..##", "##.##.", "####..", "###...", "####..", "##.##.", "##..##", "##...#"}),
    MakeGlyph({"##....", "##....", "##....", "##....", "##....", "##....", "##....", "######", "######"}),
    MakeGlyph({"#...##", "##.###", "#.#.##", "#.#.##", "#...##", "#...##", "#...##", "#...##", "#...##"}),
    MakeGlyph({"#...##", "##..##", "##..##", "#.#.##", "#.#.##", "#.#.##", "#..###", "#..###", "#...##"}),
    MakeGlyph({".####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."}),
    MakeGlyph({"#####.", "##...#", "##...#", "##...#", "#####.", "##....", "##....", "##....", "##...."}),
    MakeGlyph({".####.", "##..##", "##..##", "##..##", "##..##", "##..##", "###.##", "##.###", ".####."}),
    MakeGlyph({"#####.", "##..##", "##..##", "##..##", "#####.", "##..##", "##..##", "##..##", "##..##"}),
    MakeGlyph({"..###.", ".##..#", ".##...", ".##...", "..##..", "...##.", "#...##", ".#..##", "..###."}),
    MakeGlyph({"######", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##.."}),
    MakeGlyph({"##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."}),
    MakeGlyph({"##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..#.", "####.."}),
    MakeGlyph({"#...##", "#...##", "#...##", "#...##", "#...##", "#...##", "#.#.##", "#.#.##", "######"}),
    MakeGlyph({"##..##", "##..##", "##..##", "##..##", ".####.", "##..##", "##..##", "##..##", "##..##"}),
    MakeGlyph({"##..##", "##..##", "##..##", "##..##", ".####.", "..##..", "..##..", "..##..", "..##.."}),
    MakeGlyph({"######", "....##", "....##", "...##.", "..##..", ".##...", "##....", "##....", "######"}),
};
// clang-format on

void GetGlyph(Glyph& glyph, uint8_t character)
{
    // The table is in alphabetical order, so the distance from 'a' is the index: 'c' gives 2, the
    // third entry. Capitals, digits and spaces fail the test.
    if (character >= 'a' && character <= 'z') {
        glyph = BlockFont[static_cast<std::size_t>(character - 'a')];
    }
}

void PutBigChar(int16_t x, int16_t y, uint8_t glyph_character, uint8_t fill_character,
                int16_t colour, Grid& chars, Grid& colours)
{
    // Starting from an empty glyph makes a character without a shape draw
    // nothing, since the lookup leaves it untouched.
    Glyph glyph{};
    GetGlyph(glyph, glyph_character);
    for (int16_t c = 1; c <= kGlyphColumns; ++c) {
        // The sum is taken in 32 bits, so an x near the int16_t limit can't wrap back onto the
        // screen. With x = -2 the first three glyph columns land on -2 to 0 and are skipped, and
        // the fourth lands on column 1.
        const int32_t column = int32_t{x} + c - 1;
        if (column < 1 || column > kLastColumn) {
            continue;
        }
        for (int16_t r = 1; r <= kGlyphRows; ++r) {
            const int32_t row = int32_t{y} + r - 1;
            // The counters run from 1 like screen positions, while the glyph's arrays start at 0.
            // With y = 20, glyph rows 1 to 5 land on 20 to 24 and the rest are cut off.
            if (glyph[r - 1][c - 1] == 1 && row >= 1 && row <= kLastRow) {
                // The range checks make both narrowing casts lossless, and one index serves both
                // grids, so character and colour change together.
                const std::size_t cell =
                    CellIndex(static_cast<int16_t>(column), static_cast<int16_t>(row));
                chars[cell] = fill_character;
                colours[cell] = colour;
            }
        }
    }
}

} // namespace textdemo
