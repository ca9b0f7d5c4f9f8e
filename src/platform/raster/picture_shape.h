#pragma once

// How the raster's picture is shown, as the drawing code needs to know it and
// the command line chooses it: kept apart from the options, so that the
// drawing code depends on nothing of the command line's.

#include <cstdint>

namespace textdemo {

// How the 720x400 picture is shown: square pixels, or stretched to 4:3 as a
// VGA monitor showed it.
enum class PictureAspect : uint8_t { Square, FourThree };
// The tube's face in the picture drawn as a monitor showed it (--crt).
enum class CrtShape : uint8_t { Flat, Curved };

} // namespace textdemo
