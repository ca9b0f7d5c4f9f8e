#pragma once

// The 6x9 block font of the big captions: each letter a pattern of cells that
// all hold one fill character.

#include <array>
#include <cstdint>

#include "layers/layer.h"

namespace textdemo {

inline constexpr int16_t kGlyphColumns = 6;
inline constexpr int16_t kGlyphRows = 9;
inline constexpr std::size_t kBlockFontLetters = 26;

// Row-major, row 1 (the top) first; 1 marks a filled cell, 0 an empty one.
using Glyph = std::array<std::array<uint8_t, kGlyphColumns>, kGlyphRows>;

// The letters "a" to "z", in order. There is no glyph for anything else.
extern const std::array<Glyph, kBlockFontLetters> BlockFont;

// Copies the glyph of a letter "a" to "z" into glyph; for any other character
// glyph is left as it was.
void GetGlyph(Glyph& glyph, uint8_t character);

// Draws the shape of glyph_character with its top-left cell at (x, y): every
// filled cell gets fill_character in colour. Empty cells keep what the layer
// held. Cells are only written within columns 1..79 and rows 1..24, one short
// of the screen on the right and at the bottom: a quirk kept on purpose, as
// the captions' pictures depend on it.
void PutBigChar(int16_t x, int16_t y, uint8_t glyph_character, uint8_t fill_character,
                int16_t colour, Grid& chars, Grid& colours);

} // namespace textdemo
