/*
 * Integer arithmetic that gives a raster its display shape, chooses a first window size and
 * centres the picture in a window. DefaultWindowSize prefers a whole multiple; when none fits, it
 * shares Fit with Letterbox.
 */
#include "platform/raster/layout.h"

#include <algorithm>
#include <cstdint>

namespace textdemo {

namespace {

// The largest size of the picture's shape within `bounds`, at least 1x1.
Size Fit(Size picture, Size bounds)
{
    const int64_t pw = std::max(picture.width, 1);
    const int64_t ph = std::max(picture.height, 1);
    int64_t width = bounds.width;
    int64_t height = width * ph / pw;
    // Full width is tried first. 720x400 in 1000x500 would need a height of 555, so the height
    // becomes 500 and the width 500 * 720 / 400 = 900.
    if (height > bounds.height) {
        height = bounds.height;
        width = height * pw / ph;
    }
    return {static_cast<int>(std::max<int64_t>(width, 1)),
            static_cast<int>(std::max<int64_t>(height, 1))};
}

} // namespace

Size PictureSize(Size raster, PictureAspect aspect)
{
    if (aspect == PictureAspect::FourThree) {
        return {raster.width, raster.width * 3 / 4};
    }
    return raster;
}

Size DefaultWindowSize(Size picture, Size desktop)
{
    const Size usable{desktop.width * 9 / 10, desktop.height * 9 / 10};
    const int multiple = std::min(usable.width / std::max(picture.width, 1),
                                  usable.height / std::max(picture.height, 1));
    if (multiple >= 1) {
        return {picture.width * multiple, picture.height * multiple};
    }
    return Fit(picture, usable);
}

Rect Letterbox(Size picture, Size window)
{
    // Fit returns at least 1x1, so a window without area must be caught here.
    if (window.width <= 0 || window.height <= 0) {
        return {};
    }
    Size fitted = Fit(picture, window);
    return {(window.width - fitted.width) / 2, (window.height - fitted.height) / 2, fitted.width,
            fitted.height};
}

} // namespace textdemo
