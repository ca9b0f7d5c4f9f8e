#include "platform/video/framed_picture.h"

#include <gtest/gtest.h>

namespace textdemo {
namespace {

TEST(FramedPicture, FramesKeepThePicturesShapeOnEvenBars)
{
    struct Case {
        Size raster;
        Size frame;
        PictureAspect aspect;
        Rect picture;
        int sample_aspect_width;
        int sample_aspect_height;
    };
    const Case cases[] = {
  // The picture of 4:3, as large as fits.
        {{720, 400}, {1440, 1080}, PictureAspect::FourThree,   {0, 0, 1440, 1080},  1,   1},
        {{720, 400}, {1920, 1080}, PictureAspect::FourThree, {240, 0, 1440, 1080},  1,   1},
        {{720, 400},   {800, 600}, PictureAspect::FourThree,     {0, 0, 800, 600},  1,   1},
 // 125-pixel bars would split chroma samples: 124 above, 126 below.
        {{720, 400}, {1000, 1000}, PictureAspect::FourThree,  {0, 124, 1000, 750},  1,   1},
 // 751 rows of picture round down to an even 750.
        {{720, 400}, {1002, 1000}, PictureAspect::FourThree,  {0, 124, 1002, 750},  1,   1},
 // The raster's own size: unscaled, its pixels shaped for 4:3.
        {{720, 400},   {720, 400}, PictureAspect::FourThree,     {0, 0, 720, 400}, 20,  27},
        {{720, 224},   {720, 224}, PictureAspect::FourThree,     {0, 0, 720, 224}, 56, 135},
 // A frame of 720x400 for a raster of another font is just a size.
        {{720, 350},   {720, 400}, PictureAspect::FourThree,    {94, 0, 532, 400},  1,   1},
 // Square pixels: the raster's own shape.
        {{720, 400},   {720, 400},    PictureAspect::Square,     {0, 0, 720, 400},  1,   1},
        {{720, 400}, {1440, 1080},    PictureAspect::Square,  {0, 140, 1440, 800},  1,   1},
        {{720, 400}, {1000, 1000},    PictureAspect::Square,  {0, 222, 1000, 554},  1,   1},
        {{720, 400},   {320, 400},    PictureAspect::Square,   {0, 112, 320, 176},  1,   1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.raster.height) + " rows in " + std::to_string(c.frame.width) +
                     "x" + std::to_string(c.frame.height) +
                     (c.aspect == PictureAspect::Square ? " 1:1" : " 4:3"));
        const VideoFraming framing = FrameVideo(c.raster, c.frame, c.aspect);
        EXPECT_EQ(framing.picture, c.picture);
        EXPECT_EQ(framing.sample_aspect_width, c.sample_aspect_width);
        EXPECT_EQ(framing.sample_aspect_height, c.sample_aspect_height);
    }
}

} // namespace
} // namespace textdemo
