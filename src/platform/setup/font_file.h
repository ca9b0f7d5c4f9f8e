#pragma once

// The font that the run's pictures are drawn with, read from a file.

#include <optional>
#include <string>

#include "platform/raster/font.h"

namespace textdemo {

// Reads the font at `path`, or the system's default font when `path` is
// empty. Unset after one line on stderr saying what is wrong and what to
// install or pass.
std::optional<Font> LoadPictureFont(const std::string& path);

} // namespace textdemo
