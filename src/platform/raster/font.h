#pragma once

// Console fonts: 256 glyphs 8 pixels wide and 8 to 32 rows high, in code
// page 437 order, read from PSF files.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace textdemo {

inline constexpr int kFontWidth = 8;
inline constexpr int kMinFontHeight = 8;
inline constexpr int kMaxFontHeight = 32;
inline constexpr int kFontGlyphs = 256;

struct Font {
    int height = 16;
    // glyphs[code][row], rows 0 .. height - 1; bit 7 is the leftmost pixel.
    std::array<std::array<uint8_t, kMaxFontHeight>, kFontGlyphs> glyphs{};
};

// The font used when none is given: Debian's console-data, in CP437 order.
inline constexpr char kDefaultFontPath[] = "/usr/share/consolefonts/default8x16.psf.gz";

// Reads a PSF version 1 or 2 font, gzip-compressed or not. A PSF2 font with a
// Unicode table is mapped through it (CP437 code -> Unicode -> glyph); a font
// without one is taken to be in CP437 order. On failure, unset, and `error`
// says what is wrong in a few words (no file name, no prefix).
std::optional<Font> ParseFont(std::span<const uint8_t> bytes, std::string& error);

} // namespace textdemo
