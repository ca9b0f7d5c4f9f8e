#pragma once

// The VGA's picture of text video memory, computed the plain way (pixel by
// pixel from the glyph bits), to check the fast paths against; and PNG files
// read back.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster/font.h"

namespace textdemo::testing {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, row-major
    uint32_t At(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// 720 x 25 * font.height pixels of the 4000 bytes at `video`.
Picture ReferencePicture(const uint8_t* video, const Font& font, bool blink_visible, bool ice);

// The PNG at `path` as 8-bit RGB; width 0 if it cannot be read.
Picture ReadPng(const std::string& path);

// The font the program uses by default.
Font DefaultFont();

// Whether `scaled` is `source` stretched with every source pixel a sharp
// block: each scaled pixel's channels lie within those of the source pixels
// its area covers. Says where it is not in `where`.
bool IsSharpScaleOf(const Picture& scaled, const Picture& source, std::string& where);

bool IsVgaColour(uint32_t pixel);

} // namespace textdemo::testing
