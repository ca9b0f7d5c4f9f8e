#pragma once

// The window's options: the window itself, its picture's shape and full
// screen.

#include "platform/raster/picture_shape.h"

namespace textdemo {

class CommandLine;

struct WindowOptions {
    // The show in a window of its own instead of the terminal.
    bool on = false;
    PictureAspect aspect = PictureAspect::FourThree;
    bool fullscreen = false;
    friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

void AddWindowOptions(CommandLine& line, WindowOptions& options);

} // namespace textdemo
