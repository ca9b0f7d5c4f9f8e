#pragma once

// Reading a layer back as text, so a test can state a picture as strings.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "layers/layer.h"

namespace textdemo::testing {

// Columns first..last of one row of the character grid, one char per cell.
inline std::string RowText(const Grid& chars, int16_t row, int16_t first = 1,
                           int16_t last = kColumns)
{
    std::string text;
    for (int16_t x = first; x <= last; ++x) {
        text += static_cast<char>(chars[CellIndex(x, row)]);
    }
    return text;
}

// The same row of the colour grid as hexadecimal digits (colours 0..15).
inline std::string RowColours(const Grid& colours, int16_t row, int16_t first = 1,
                              int16_t last = kColumns)
{
    std::string text;
    for (int16_t x = first; x <= last; ++x) {
        text += "0123456789abcdef"[colours[CellIndex(x, row)] & 15];
    }
    return text;
}

// Pieces of an expected row joined up: Cat({"|", Repeat(67, ' '), "|"}).
// (Appending, rather than operator+ on literals, keeps GCC 12's -O3
// overflow warnings quiet.)
inline std::string Repeat(std::size_t count, char cell)
{
    return std::string(count, cell);
}

inline std::string Cat(std::initializer_list<std::string_view> pieces)
{
    std::string text;
    for (std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

// Fills a layer with a character and colour that no drawing uses, so that
// cells a drawing leaves alone stand out.
inline void FillLayer(Layer& layer, int16_t character = '.', int16_t colour = 3)
{
    layer.Chars.fill(character);
    layer.Colours.fill(colour);
}

} // namespace textdemo::testing
