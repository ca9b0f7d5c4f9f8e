/*
 * Checks the size arithmetic between raster and screen: PictureSize corrects the raster's shape,
 * DefaultWindowSize picks a window for that picture, and Letterbox places the picture inside a
 * window of another shape.
 */
#include "platform/raster/layout.h"

#include <gtest/gtest.h>

namespace textdemo {
namespace {

TEST(Layout, PictureIsStretchedToFourThreeOrKeptSquare)
{
    EXPECT_EQ(PictureSize({720, 400}, PictureAspect::FourThree), (Size{720, 540}));
    EXPECT_EQ(PictureSize({720, 400}, PictureAspect::Square), (Size{720, 400}));
    // An 8-row font makes a flatter raster; the monitor still shows 4:3.
    EXPECT_EQ(PictureSize({720, 200}, PictureAspect::FourThree), (Size{720, 540}));
}

TEST(Layout, DefaultWindowIsTheLargestWholeMultipleIn90PercentOfTheDesktop)
{
    struct Case {
        const char* name;
        Size picture;
        Size desktop;
        Size window;
    };
    // On 1920x1080 the 90 percent are 1728x972: twice 720x540 is 1080 high and too tall, so the
    // window stays at 1x. On 1920x1200 they are 1728x1080, and 2x fits exactly, so the limit is
    // inclusive. Where not even 1x fits, the picture shrinks: 640x480 leaves 576x432.
    const Case cases[] = {
        {          "4:3 on 1920x1200", {720, 540}, {1920, 1200}, {1440, 1080}},
        {          "4:3 on 1920x1080", {720, 540}, {1920, 1080},   {720, 540}},
        {          "4:3 on 3840x2160", {720, 540}, {3840, 2160}, {2160, 1620}},
        {          "1:1 on 1920x1080", {720, 400}, {1920, 1080},  {1440, 800}},
        {"4:3 on a desktop too small", {720, 540},   {800, 600},   {720, 540}},
        {     "4:3 on a tiny desktop", {720, 540},   {640, 480},   {576, 432}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultWindowSize(c.picture, c.desktop), c.window);
    }
}

TEST(Layout, LetterboxKeepsTheShapeCentred)
{
    struct Case {
        const char* name;
        Size window;
        Rect picture;
    };
    // In the 1001 wide window 201 columns are left over; 100 go to the left and the odd one to the
    // right. An empty window must give an empty picture.
    const Case cases[] = {
        {        "exact", {1440, 1080},   {0, 0, 1440, 1080}},
        {         "wide", {1920, 1080}, {240, 0, 1440, 1080}},
        {         "tall",  {800, 1000},   {0, 200, 800, 600}},
        {"odd remainder",  {1001, 600},   {100, 0, 800, 600}},
        {    "one pixel",       {1, 1},         {0, 0, 1, 1}},
        {        "empty",       {0, 0},         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Letterbox({720, 540}, c.window), c.picture);
    }
}

} // namespace
} // namespace textdemo
