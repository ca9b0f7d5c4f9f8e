#pragma once

// The 16 text colours of the VGA and how a terminal shows them at each colour
// depth, and how the depth of the user's terminal is found.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/options.h"
#include "platform/vga.h"

namespace textdemo {

// The VGA numbers blue 1 and red 4; ANSI the other way round. The map is its
// own inverse.
inline constexpr std::array<uint8_t, 16> kVgaToAnsi = {0, 4,  2,  6,  1, 5,  3,  7,
                                                       8, 12, 10, 14, 9, 13, 11, 15};

// The nearest colour of the 256-colour palette's cube and grey ramp (16..255;
// the first 16 are left out because users re-theme them).
uint8_t NearestPalette256(Rgb colour);

// What the terminal description says about colour.
struct TerminfoColours {
    int32_t colours = -1; // the "colors" number, -1 if unknown
    bool direct = false;  // the RGB or Tc flag
};

// Reads the compiled terminal description of `term` from the usual places
// ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS, the system directories).
TerminfoColours ReadTerminfoColours(std::string_view term);

// Parses a compiled terminal description (legacy or 32-bit number format,
// with the extended capabilities where RGB and Tc live).
TerminfoColours ParseTerminfoColours(std::string_view file);

// The depth to use when the user has not chosen one.
ColourDepth ChooseColourDepth(std::string_view colorterm, std::string_view term,
                              const TerminfoColours& terminfo);

// Resolves Auto from the environment and the terminal description.
ColourDepth DetectColourDepth(ColourDepth requested);

} // namespace textdemo
