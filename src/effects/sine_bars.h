#pragma once

// Four coloured bars, four rows tall and as wide as the screen, swinging up
// and down on sine curves a fixed phase apart. Draws into SineBarsLayer.

#include <array>
#include <cstdint>

namespace textdemo {

// One counter per bar, each one more every step; 1/15 radian a step.
extern std::array<int16_t, 4> BarPhase;

void SineBarsInit();
void SineBarsStep();

} // namespace textdemo
