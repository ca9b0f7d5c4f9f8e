#pragma once

// Reading a layer back as text, so a test can state a picture as strings.

#include <cstdint>
#include <string>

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

// Fills a layer with a character and colour that no drawing uses, so that
// cells a drawing leaves alone stand out.
inline void FillLayer(Layer& layer, int16_t character = '.', int16_t colour = 3)
{
    layer.Chars.fill(character);
    layer.Colours.fill(colour);
}

} // namespace textdemo::testing
