#include "layers/layer.h"

#include "layers/short_string.h"

namespace textdemo {

void ClearLayer(Grid& chars, Grid& colours)
{
    chars.fill(kTransparent);
    colours.fill(kClearColour);
}

void OverlayLayer(Grid& target_chars, Grid& target_colours, const Grid& source_chars,
                  const Grid& source_colours)
{
    // Every cell is stored, the old value where the source is transparent,
    // chosen by a mask rather than a branch: with each cell read and written
    // only at its own index, the compiler does eight cells at a time.
#pragma GCC ivdep
    for (std::size_t i = 0; i < kCells; ++i) {
        const auto opaque = static_cast<int16_t>(-int16_t{source_chars[i] != kTransparent});
        target_chars[i] = static_cast<int16_t>((source_chars[i] & opaque) |
                                               (target_chars[i] & static_cast<int16_t>(~opaque)));
        target_colours[i] = static_cast<int16_t>(
            (source_colours[i] & opaque) | (target_colours[i] & static_cast<int16_t>(~opaque)));
    }
}

void InvertLayer(Grid& chars, Grid& colours)
{
    for (std::size_t i = 0; i < kCells; ++i) {
        chars[i] = chars[i] == kTransparent ? int16_t{'X'} : kTransparent;
        colours[i] = 0;
    }
}

void PutText(int16_t x, int16_t y, std::string_view text, int16_t colour, Grid& chars,
             Grid& colours)
{
    if (y < 1 || y > kRows) {
        return;
    }
    text = text.substr(0, kMaxShortString);
    for (std::size_t i = 1; i <= text.size(); ++i) {
        int32_t column = int32_t{x} + static_cast<int32_t>(i);
        if (column >= 1 && column <= kColumns) {
            std::size_t cell = CellIndex(static_cast<int16_t>(column), y);
            chars[cell] = static_cast<uint8_t>(text[i - 1]);
            colours[cell] = colour;
        }
    }
}

} // namespace textdemo
