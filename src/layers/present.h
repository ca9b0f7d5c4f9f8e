#pragma once

// Putting a layer on the text screen, stamped with the frame countdown.

#include <array>
#include <cstdint>

#include "layers/layer.h"

namespace textdemo {

// The text image of one frame in the layout of colour text video memory:
// row-major, each cell the character byte then the attribute byte.
struct VideoImage {
    std::array<uint8_t, kVideoBytes> bytes;
};
static_assert(sizeof(VideoImage) == 4000);

inline constexpr int16_t kCountdownStart = 10301;

extern int16_t FrameCountdown;

// Presents a copy of the layer with the countdown in its top-left corner; the
// layer itself is never changed.
void PresentLayer(const Grid& chars, const Grid& colours);

// Counts the countdown down and writes its tenth into row 1 from column 2.
void DrawCountdown(Grid& chars, Grid& colours);

void PutVideoCell(VideoImage& image, int16_t x, int16_t y, uint8_t character, uint8_t attribute);

} // namespace textdemo
