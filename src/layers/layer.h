#pragma once

// An 80x25 text plane: a grid of character codes and a grid of text
// attributes, each column-major ([column 1..80, row 1..25]) and always handed
// on as a pair, characters first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace textdemo {

inline constexpr std::size_t kCells = std::size_t{kColumns} * kRows;
inline constexpr int16_t kTransparent = 32;
inline constexpr int16_t kClearColour = 7;

using Grid = std::array<int16_t, kCells>;
static_assert(sizeof(Grid) == 4000);

struct Layer {
    Grid Chars;
    Grid Colours;
};

// Cell (x, y) of a grid, 1-based; the 25 rows of column 1 come first.
constexpr std::size_t CellIndex(int16_t x, int16_t y)
{
    return static_cast<std::size_t>((x - 1) * kRows + (y - 1));
}

// Every character a space, every colour 7.
void ClearLayer(Grid& chars, Grid& colours);

// Copies every source cell whose character is not a space, with its colour.
void OverlayLayer(Grid& target_chars, Grid& target_colours, const Grid& source_chars,
                  const Grid& source_colours);

// Spaces become "X" and everything else a space, all in colour 0: a figure
// becomes a window in a black stencil.
void InvertLayer(Grid& chars, Grid& colours);

// Character i of the text goes to column x + i of row y, where that lies on
// the screen. Only the first 255 characters of a text count.
void PutText(int16_t x, int16_t y, std::string_view text, int16_t colour, Grid& chars,
             Grid& colours);

} // namespace textdemo
