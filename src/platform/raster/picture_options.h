#pragma once

// The options of the picture itself, whichever part draws it (the window,
// the snapshots, the video, the page): declared once here, where the picture
// is made, rather than by one of the parts that use them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/raster/picture_shape.h"

namespace textdemo {

class CommandLine;

struct PictureOptions {
    // The font of the pictures; empty: the system's default.
    std::string font_path;
    // Attribute bit 7 as a bright background instead of blinking.
    bool ice = false;
    // The pictures of the window, the snapshots and the video as a monitor's
    // tube drew them; unset: exact.
    std::optional<CrtShape> crt;
    friend bool operator==(const PictureOptions&, const PictureOptions&) = default;
};

// --font, --ice and --crt.
void AddPictureOptions(CommandLine& line, PictureOptions& options);

// The picture's shapes as each part's aspect option names them.
const std::vector<std::pair<std::string, PictureAspect>>& AspectChoices();

} // namespace textdemo
