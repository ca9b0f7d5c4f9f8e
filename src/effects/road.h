#pragma once

// A road nine cells wide scrolling up the screen, steering at random: it
// heads for a random target column, four columns a row while far, then
// halving the gap, and picks a new target on arrival. Draws RoadLayer.

#include <cstdint>

namespace textdemo {

// Left wall of the newest slice, 1..70.
extern int16_t RoadColumn;
// Where the road is heading, 1..70.
extern int16_t RoadTarget;

// Clears the layer; column and target 1.
void RoadInit();

// Scrolls the layer up a row, steers and draws the new slice on row 25.
void RoadStep();

} // namespace textdemo
