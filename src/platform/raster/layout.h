#pragma once

// Where a picture goes in a window or a video frame: pure arithmetic on
// sizes.

#include "platform/raster/picture_shape.h"

namespace textdemo {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The picture at its natural size: the raster's, or with FourThree its
// height stretched to three quarters of its width (720x400 to 720x540).
Size PictureSize(Size raster, PictureAspect aspect);

// The largest whole multiple of the picture that fits 90 % of the desktop;
// on a desktop too small for one, the largest picture of its shape that does.
Size DefaultWindowSize(Size picture, Size desktop);

// The picture's shape, as large as fits the window, centred: the rest of the
// window is border.
Rect Letterbox(Size picture, Size window);

} // namespace textdemo
