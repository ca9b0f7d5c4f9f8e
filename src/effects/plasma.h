#pragma once

// The interference plasma: every cell of the composite layer coloured by the
// product of a sine across the columns and a cosine down the rows, with a
// scale that swells from 1 to 255 and shrinks back, a cycle of 508 steps.
// Draws CompositeLayer.

#include <cstdint>

namespace textdemo {

// Divides both trigonometric arguments; always 1..255.
extern int16_t PlasmaScale;
// +1 or -1, applied after every step.
extern int16_t PlasmaScaleStep;

// Clears the composite layer and restarts the cycle at scale 1.
void PlasmaInit();

// Rewrites all 2000 cells of the composite layer, then moves the scale on.
void PlasmaStep();

} // namespace textdemo
