#pragma once

// Code page 437 as the terminal shows it: each of the 256 character codes of
// the text screen as the UTF-8 of its glyph.

#include <cstdint>
#include <string_view>

#include "platform/code_page.h"

namespace textdemo {

// The glyph of a character code. Codes 1..31 and 127 are the graphic glyphs of
// the code page, not control characters; 0 and 255 are blanks. No glyph
// contains a byte below 0x20 or the byte 0x7F, so a cell can never send a
// control code to the terminal.
std::string_view Cp437Glyph(uint8_t code);

} // namespace textdemo
