#pragma once

// A caption in block-font letters that crosses the screen from right to left,
// one column per frame, bobbing up and down as a whole on a sine wave. Draws
// CaptionLayer.

#include <cstdint>
#include <string_view>

#include "layers/short_string.h"

namespace textdemo {

extern ShortString CaptionText;
// Left column of the first glyph; falls by one every step.
extern int16_t CaptionX;
// Top row of the glyphs before the bob.
extern int16_t CaptionRow;
extern int16_t CaptionColour;
// Height of the bob in rows; 0 keeps the caption on CaptionRow.
extern int16_t CaptionAmplitude;

// Starts a new caption at the right edge; a text longer than 255 characters
// is cut to 255.
void CaptionInit(std::string_view text, int16_t row, int16_t colour, int16_t amplitude);

// Moves one column left and redraws the whole layer.
void CaptionStep();

} // namespace textdemo
