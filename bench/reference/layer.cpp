// The layer operations, the overlay with a branch per cell: the unit
// as the show had it before it was made faster, kept as the reference that
// show_bench times the show against.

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
    for (std::size_t i = 0; i < kCells; ++i) {
        if (source_chars[i] != kTransparent) {
            target_chars[i] = source_chars[i];
            target_colours[i] = source_colours[i];
        }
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
