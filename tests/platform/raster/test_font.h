#pragma once

// Small fonts made by the tests: every glyph's rows are a pattern of its
// code, so a pixel tells which glyph drew it.

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/raster/font.h"

namespace textdemo::testing {

// Row r of glyph g: bit 7 (the leftmost pixel) set on even rows, the rest
// the glyph's number mixed with the row, and bit 0 (the eighth column) set
// on odd rows, so both edges of a cell show in every glyph.
inline uint8_t TestGlyphRow(int glyph, int row)
{
    auto bits = static_cast<uint8_t>((glyph * 7 + row * 13) & 0x7E);
    bits |= (row % 2 == 0) ? 0x80 : 0x01;
    return bits;
}

inline Font MakeTestFont(int height)
{
    Font font;
    font.height = height;
    for (int glyph = 0; glyph < kFontGlyphs; ++glyph) {
        for (int row = 0; row < height; ++row) {
            font.glyphs[static_cast<std::size_t>(glyph)][static_cast<std::size_t>(row)] =
                TestGlyphRow(glyph, row);
        }
    }
    return font;
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A PSF1 file: `glyphs` glyphs of `height` rows in the pattern above.
inline std::vector<uint8_t> Psf1File(int height, int glyphs = 256, uint8_t mode = 0)
{
    std::vector<uint8_t> out = {0x36, 0x04, mode, static_cast<uint8_t>(height)};
    for (int glyph = 0; glyph < glyphs; ++glyph) {
        for (int row = 0; row < height; ++row) {
            out.push_back(TestGlyphRow(glyph, row));
        }
    }
    return out;
}

// A PSF2 file; with a table when `table` is not empty (appended as given).
inline std::vector<uint8_t> Psf2File(uint32_t glyphs, uint32_t height, uint32_t width = 8,
                                     const std::vector<uint8_t>& table = {})
{
    std::vector<uint8_t> out;
    PutLe32(out, 0x864AB572);
    PutLe32(out, 0);
    PutLe32(out, 32);
    PutLe32(out, table.empty() ? 0 : 1);
    PutLe32(out, glyphs);
    PutLe32(out, height * ((width + 7) / 8));
    PutLe32(out, height);
    PutLe32(out, width);
    for (uint32_t glyph = 0; glyph < glyphs; ++glyph) {
        for (uint32_t row = 0; row < height * ((width + 7) / 8); ++row) {
            out.push_back(TestGlyphRow(static_cast<int>(glyph), static_cast<int>(row)));
        }
    }
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

inline std::vector<uint8_t> Gzip(const std::vector<uint8_t>& bytes)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace textdemo::testing
