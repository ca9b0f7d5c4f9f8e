#pragma once

// The opening scene's mock loading bar: a rounded box in the lower half of
// the screen with a two-row bar of "X" that follows a fixed table of lengths,
// stalling and jumping back and forth before it fills. Draws LoadingBarLayer.

#include <array>
#include <cstdint>

namespace textdemo {

// Steps since LoadingBarInit.
extern int16_t LoadingBarFrame;

// Frames per entry of the length table.
inline constexpr int16_t LoadingBarStepFrames = 15;

// Bar lengths in cells, entries 1..76 stored from index 0.
inline constexpr std::array<int16_t, 76> LoadingBarLengths = {
    0,  2,  3,  5,  6,  8,  9,  9,  9,  9,  9,  9,  9,  10, 12, 14, 18, 18, 18,
    18, 18, 24, 28, 28, 28, 30, 33, 35, 38, 40, 42, 44, 48, 48, 48, 48, 48, 48,
    48, 48, 0,  18, 48, 0,  18, 48, 0,  18, 48, 0,  18, 48, 0,  18, 48, 0,  18,
    48, 48, 50, 51, 53, 54, 56, 57, 59, 60, 62, 63, 63, 63, 63, 64, 64, 64, 64,
};

// Clears the layer, draws the box and restarts the bar.
void LoadingBarInit();

// Advances one frame and redraws the bar.
void LoadingBarStep();

} // namespace textdemo
