#pragma once

// Lines and ellipses drawn with one character and one colour, every point two
// cells thick. The points are computed in extended precision and rounded to
// cells halves to even; the exact cells of some lines depend on that.

#include <cstdint>

#include "layers/layer.h"

namespace textdemo {

// Writes (x, y) and the cell diagonally below and to the right of it, each
// only where it lies on the screen.
void PlotThick(int32_t x, int32_t y, int16_t character, int16_t colour, Grid& chars, Grid& colours);

// From (x1, y1) to (x2, y2), both ends included: a pass over the columns and,
// unless the line is horizontal, a pass over the rows, so that neither a steep
// nor a shallow line has gaps.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t character, int16_t colour,
              Grid& chars, Grid& colours);

// Point i (0..200) of DrawEllipse: at angle i x 3.1415 / 100, from the
// right-hand end through the bottom, the left and the top.
void EllipsePoint(int16_t cx, int16_t cy, int16_t r, int16_t i, int16_t& x, int16_t& y);

// 201 points around (cx, cy), horizontal radius 2r and vertical radius r, so
// that it looks round on the text screen.
void DrawEllipse(int16_t cx, int16_t cy, int16_t r, int16_t character, int16_t colour, Grid& chars,
                 Grid& colours);

} // namespace textdemo
