/*
 * Turns the code page into a table of UTF-8 glyphs at compile time, so that looking one up only
 * returns a view into static storage, valid for the whole run.
 */
#include "platform/terminal/cp437.h"

#include <array>

namespace textdemo {

namespace {

struct Utf8 {
    char bytes[4];
    uint8_t length;
};

// Handles code points up to 0xFFFF in one to three bytes: 0x2588 becomes E2 96 88.
constexpr Utf8 EncodeUtf8(char32_t c)
{
    Utf8 out{};
    if (c < 0x80) {
        out.bytes[0] = static_cast<char>(c);
        out.length = 1;
    } else if (c < 0x800) {
        out.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        out.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        out.length = 2;
    } else {
        out.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        out.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        out.length = 3;
    }
    return out;
}

constexpr std::array<Utf8, 256> MakeGlyphs()
{
    std::array<Utf8, 256> glyphs{};
    // The code page's own order is kept, so a character code is directly its index.
    for (std::size_t i = 0; i < 256; ++i) {
        glyphs[i] = EncodeUtf8(kCp437CodePoints[i]);
    }
    return glyphs;
}

constexpr std::array<Utf8, 256> kGlyphs = MakeGlyphs();

} // namespace

std::string_view Cp437Glyph(uint8_t code)
{
    return {kGlyphs[code].bytes, kGlyphs[code].length};
}

} // namespace textdemo
