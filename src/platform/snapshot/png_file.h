#pragma once

// Pictures as PNG files, through libpng.

#include <cstdint>
#include <string>

namespace textdemo {

// Writes width x height words of 0x00RRGGBB, row-major, as an 8-bit PNG:
// with a palette when the picture has at most 256 colours (a text screen
// usually has a handful), as RGB otherwise. A regular file is written
// beside `path` and renamed onto it, a device or a pipe written through. On
// failure nothing is left at `path`, and `error` says what went wrong (no
// file name).
bool WritePng(const std::string& path, int width, int height, const uint32_t* pixels,
              std::string& error);

} // namespace textdemo
