#include "effects/road.h"

#include <algorithm>

#include "layers/system_layers.h"
#include "platform/platform.h"

namespace textdemo {

int16_t RoadColumn = 0;
int16_t RoadTarget = 0;

namespace {

inline constexpr int16_t kLastColumn = 70;
inline constexpr int16_t kFarGap = 8;
inline constexpr int16_t kFarStride = 4;
inline constexpr int16_t kWallChar = '|';
inline constexpr int16_t kWallColour = 2;
inline constexpr int16_t kSurfaceChar = 'X';
inline constexpr int16_t kSurfaceColour = 1;
inline constexpr int16_t kSurfaceWidth = 7;

void ScrollUp()
{
    // Row r takes row r + 1's cells; in column-major storage that is one
    // contiguous shift of 24 cells per column.
    for (Grid* grid : {&RoadLayer.Chars, &RoadLayer.Colours}) {
        for (std::size_t column = 0; column < std::size_t{kColumns}; ++column) {
            auto first = grid->begin() + static_cast<std::ptrdiff_t>(column * kRows);
            std::copy(first + 1, first + kRows, first);
        }
    }
}

void Steer()
{
    while (RoadTarget == RoadColumn) {
        RoadTarget = static_cast<int16_t>(RandomBelow(kLastColumn) + 1);
    }
    if (RoadColumn < RoadTarget) {
        if (RoadTarget - RoadColumn > kFarGap) {
            RoadColumn = static_cast<int16_t>(RoadColumn + kFarStride);
        } else {
            RoadColumn = static_cast<int16_t>((RoadColumn + 1 + RoadTarget) / 2);
        }
    }
    // Tested anew: the rule above never overshoots, so at most one applies.
    // Halving rounds towards the lower column, so the approach from the right
    // is the quicker one.
    if (RoadColumn > RoadTarget) {
        if (RoadColumn - RoadTarget > kFarGap) {
            RoadColumn = static_cast<int16_t>(RoadColumn - kFarStride);
        } else {
            RoadColumn = static_cast<int16_t>((RoadColumn - 1 + RoadTarget) / 2);
        }
    }
}

void SetBottomCell(int16_t x, int16_t character, int16_t colour)
{
    RoadLayer.Chars[CellIndex(x, kRows)] = character;
    RoadLayer.Colours[CellIndex(x, kRows)] = colour;
}

void DrawSlice(int16_t p)
{
    for (int16_t x = 1; x <= kColumns; ++x) {
        SetBottomCell(x, kTransparent, kClearColour);
    }
    SetBottomCell(p, kWallChar, kWallColour);
    for (int16_t x = p + 1; x <= p + kSurfaceWidth; ++x) {
        SetBottomCell(x, kSurfaceChar, kSurfaceColour);
    }
    SetBottomCell(static_cast<int16_t>(p + kSurfaceWidth + 1), kWallChar, kWallColour);
}

} // namespace

void RoadInit()
{
    ClearLayer(RoadLayer.Chars, RoadLayer.Colours);
    RoadColumn = 1;
    RoadTarget = 1;
}

void RoadStep()
{
    ScrollUp();
    Steer();
    DrawSlice(RoadColumn);
}

} // namespace textdemo
