#pragma once

// A five-pointed star inscribed in a circle, turning clockwise about column
// 40, row 12, with a label riding on every point and "Mitte" at the centre.
// Draws into PentagramLayer. Its step is also the calibration's workload.

#include <cstdint>

namespace textdemo {

// The rotation in units of 3.1415 / 100 radian: 0..200, 200 units a turn.
extern int16_t PentagramAngle;

void PentagramInit();
// The cell of the point at `offset` units past the current angle; reads
// PentagramAngle and changes nothing.
void PentagramVertex(int16_t offset, int16_t& x, int16_t& y);
// Turns the star one unit and redraws the whole layer from scratch.
void PentagramStep();

} // namespace textdemo
