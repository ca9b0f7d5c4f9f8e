/*
 * Steps the pong scene and checks both its global ball state and what it draws in PongLayer. Each
 * test calls PongInit, may then place the ball by hand, and reads the result after PongStep. The
 * ball's position decides the rest of the picture: the ball's label, the paddle and the paddle's
 * label are all placed from it, with the paddle held between the side walls.
 */
#include "effects/pong.h"

#include <gtest/gtest.h>

#include <string>

#include "layers/system_layers.h"

namespace textdemo {
namespace {

// Columns count from 1 and both ends are included, so 1 to 4 gives four characters.
std::string RowText(int16_t y, int16_t first, int16_t last)
{
    std::string text;
    for (int16_t x = first; x <= last; ++x) {
        text += static_cast<char>(PongLayer.Chars[CellIndex(x, y)]);
    }
    return text;
}

int16_t ColourAt(int16_t x, int16_t y)
{
    return PongLayer.Colours[CellIndex(x, y)];
}

TEST(Pong, FirstStepMovesBallUpAndRightWithItsLabelsAndPaddle)
{
    PongInit();
    PongStep();
    EXPECT_EQ(PongBallX, 13);
    EXPECT_EQ(PongBallY, 3);

    // The court: top wall, side walls winning the corners.
    EXPECT_EQ(RowText(1, 1, 4), "|---");
    EXPECT_EQ(RowText(1, 77, 80), "---|");
    EXPECT_EQ(ColourAt(2, 1), 4);
    for (int16_t y = 1; y <= kRows; ++y) {
        ASSERT_EQ(PongLayer.Chars[CellIndex(1, y)], '|') << y;
        ASSERT_EQ(PongLayer.Chars[CellIndex(80, y)], '|') << y;
    }

    // The ball: a cross around its centre (14, 4).
    EXPECT_EQ(RowText(3, 13, 15), " u ");
    // PongBallX and PongBallY name the top left corner of the cross's 3 by 3 box, not its centre:
    // with the ball at (13, 3) the arms reach columns 13 to 15 and rows 3 to 5.
    EXPECT_EQ(RowText(4, 12, 16), " iOi ");
    EXPECT_EQ(RowText(5, 13, 15), " v ");
    EXPECT_EQ(ColourAt(14, 4), 12);
    EXPECT_EQ(ColourAt(14, 5), 12);

    EXPECT_EQ(RowText(2, 14, 20), " Ball2 ");
    EXPECT_EQ(ColourAt(15, 2), 15);
    EXPECT_EQ(RowText(24, 14, 20), " Pong0 ");
    EXPECT_EQ(ColourAt(15, 24), 15);
    // The paddle starts two columns left of PongBallX, here 13 - 2 = 11, which puts its middle
    // under the ball's centre in column 14.
    EXPECT_EQ(RowText(25, 10, 18), " <=====> ");
    EXPECT_EQ(ColourAt(11, 25), 14);
}

TEST(Pong, BallTurnsAtTheTopWallAfterItsLabelCoversIt)
{
    PongInit();
    PongStep();
    PongStep();
    EXPECT_EQ(PongBallX, 14);
    EXPECT_EQ(PongBallY, 2);
    EXPECT_EQ(RowText(1, 15, 21), "-Ball2-");
    EXPECT_EQ(ColourAt(16, 1), 15);
    PongStep();
    EXPECT_EQ(PongBallY, 3);
    EXPECT_EQ(PongBallDY, 1);
}

TEST(Pong, BouncesOnlyWhenItArrivesAtAWall)
{
    struct Case {
        const char* name;
        int16_t x, y, dx, dy;
        int16_t next_x, next_y, next_dx, next_dy;
    };
    // The limits follow from the 3 by 3 ball: at x = 2 it touches the wall in column 1, at x = 77
    // it fills columns 77 to 79 beside the wall in column 80, and at y = 22 its lowest row is 24,
    // just above the paddle. A step from a limit reverses the direction first and then moves, so
    // the ball leaves at once.
    const Case cases[] = {
        {       "left wall",  2, 10, -1,  1,  3, 11,  1,  1},
        {      "right wall", 77, 10,  1, -1, 76,  9, -1, -1},
        {             "top", 30,  2,  1, -1, 31,  3,  1,  1},
        {"above the paddle", 30, 22, -1,  1, 29, 21, -1, -1},
        {          "corner", 77, 22,  1,  1, 76, 21, -1, -1},
        {      "open court", 40, 12, -1, -1, 39, 11, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PongInit();
        PongBallX = c.x;
        PongBallY = c.y;
        PongBallDX = c.dx;
        PongBallDY = c.dy;
        PongStep();
        EXPECT_EQ(PongBallX, c.next_x);
        EXPECT_EQ(PongBallY, c.next_y);
        EXPECT_EQ(PongBallDX, c.next_dx);
        EXPECT_EQ(PongBallDY, c.next_dy);
    }
}

TEST(Pong, PaddleIsClampedAtBothEnds)
{
    struct Case {
        const char* name;
        int16_t x; // PongBallX after the step
        const char* row_24;
        const char* row_25;
        const char* ball_label_row; // columns 73..80 of the label's row
    };
    // The paddle's left end stops at column 73, which keeps its seven cells inside the wall. Its
    // label starts four columns further on and so stops at 77, while the ball's label keeps
    // following the ball: at x = 77 it starts in column 79 and only "Ba" fits.
    const Case cases[] = {
  // "Pong0" from column 77: its "0" falls off and its "g" covers the wall.
        {             "right end", 77, "    Pong", "<=====>|", "      Ba"},
        {  "right, first clamped", 75, "    Pong", "<=====>|", "    Ball"},
        {"right, not yet clamped", 74, "   Pong0", "=====> |", "   Ball2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PongInit();
        PongBallX = static_cast<int16_t>(c.x - 1);
        PongBallY = 10;
        PongBallDX = 1;
        PongBallDY = 1;
        PongStep();
        ASSERT_EQ(PongBallX, c.x);
        EXPECT_EQ(RowText(24, 73, 80), c.row_24);
        EXPECT_EQ(RowText(25, 73, 80), c.row_25);
        EXPECT_EQ(RowText(10, 73, 80), c.ball_label_row);
    }

    // Ball positions 2 and 4 give the same picture: 4 - 2 = 2 is the leftmost paddle column, and 2
    // - 2 = 0 is raised to it.
    for (int16_t x : {int16_t{2}, int16_t{4}}) {
        SCOPED_TRACE(x);
        PongInit();
        PongBallX = static_cast<int16_t>(x + 1);
        PongBallY = 10;
        PongBallDX = -1;
        PongStep();
        ASSERT_EQ(PongBallX, x);
        EXPECT_EQ(RowText(25, 1, 9), "|<=====> ");
        EXPECT_EQ(RowText(24, 1, 11), "|    Pong0 ");
    }
}

TEST(Pong, BallNeverLeavesTheCourtAndThePaddleFollowsIt)
{
    PongInit();
    for (int step = 1; step <= 1321; ++step) {
        PongStep();
        ASSERT_GE(PongBallX, 2) << step;
        ASSERT_LE(PongBallX, 77) << step;
        ASSERT_GE(PongBallY, 2) << step;
        ASSERT_LE(PongBallY, 22) << step;
        // Positions at the clamped ends are left out, since there the paddle need not be centred
        // under the ball.
        if (PongBallX > 4 && PongBallX < 75) {
            ASSERT_EQ(PongLayer.Chars[CellIndex(static_cast<int16_t>(PongBallX + 1), 25)], '=')
                << step;
            ASSERT_EQ(PongLayer.Chars[CellIndex(static_cast<int16_t>(PongBallX - 2), 25)], '<')
                << step;
        }
    }
}

} // namespace
} // namespace textdemo
