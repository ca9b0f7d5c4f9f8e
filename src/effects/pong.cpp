/*
 * Moves a ball diagonally between fixed turning points and places the paddle from the ball's
 * column, so there is no input and no miss. The position and direction persist between frames,
 * while PongStep redraws everything else from them. PongInit has to come first: with all four
 * variables at zero the ball would stand still, partly in column 0.
 */
#include "effects/pong.h"

#include "layers/system_layers.h"

namespace textdemo {

int16_t PongBallX = 0;
int16_t PongBallY = 0;
int16_t PongBallDX = 0;
int16_t PongBallDY = 0;

namespace {

constexpr int16_t kWallColour = 4;
constexpr int16_t kBallColour = 12;
constexpr int16_t kLabelColour = 15;
constexpr int16_t kPaddleColour = 14;

// Does no range check, unlike PutText; it relies on the ball staying within its turning points.
void PutCell(int16_t x, int16_t y, int16_t character, int16_t colour)
{
    std::size_t cell = CellIndex(x, y);
    PongLayer.Chars[cell] = character;
    PongLayer.Colours[cell] = colour;
}

} // namespace

void PongInit()
{
    // The start must lie within columns 2 to 77 and rows 2 to 22, or the equality tests in
    // PongStep could miss.
    PongBallX = 12;
    PongBallY = 4;
    PongBallDX = 1;
    PongBallDY = -1;
}

void PongDrawCourt()
{
    ClearLayer(PongLayer.Chars, PongLayer.Colours);
    for (int16_t x = 1; x <= kColumns; ++x) {
        PutCell(x, 1, '-', kWallColour);
    }
    // The side walls come second, so the top corners show a bar.
    for (int16_t y = 1; y <= kRows; ++y) {
        PutCell(1, y, '|', kWallColour);
        PutCell(kColumns, y, '|', kWallColour);
    }
}

void PongStep()
{
    PongDrawCourt();

    // Equality tests, not range tests: the ball only ever arrives at a wall
    // one cell at a time.
    if (PongBallX == 2) {
        PongBallDX = 1;
    }
    if (PongBallX == 77) {
        PongBallDX = -1;
    }
    if (PongBallY == 2) {
        PongBallDY = 1;
    }
    if (PongBallY == 22) {
        PongBallDY = -1;
    }
    // Turning comes before moving: from row 4 going up, two steps reach row 2, and the third flips
    // the direction and moves to 3.
    PongBallY = static_cast<int16_t>(PongBallY + PongBallDY);
    PongBallX = static_cast<int16_t>(PongBallX + PongBallDX);

    const auto x = PongBallX;
    const auto y = PongBallY;
    PutCell(static_cast<int16_t>(x + 1), y, 'u', kBallColour);
    PutCell(x, static_cast<int16_t>(y + 1), 'i', kBallColour);
    PutCell(static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), 'O', kBallColour);
    PutCell(static_cast<int16_t>(x + 2), static_cast<int16_t>(y + 1), 'i', kBallColour);
    PutCell(static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 2), 'v', kBallColour);

    PutText(static_cast<int16_t>(x + 1), static_cast<int16_t>(y - 1), "Ball2", kLabelColour,
            PongLayer.Chars, PongLayer.Colours);

    // The seven paddle characters fill paddle + 1 to paddle + 7, so x - 3 centres them under the
    // ball's middle at x + 1. The limits 1 and 72 keep them within columns 2 to 79, clear of the
    // side walls.
    int16_t paddle = static_cast<int16_t>(x - 3);
    if (paddle < 1) {
        paddle = 1;
    }
    if (paddle > 72) {
        paddle = 72;
    }
    PutText(static_cast<int16_t>(paddle + 4), 24, "Pong0", kLabelColour, PongLayer.Chars,
            PongLayer.Colours);
    PutText(paddle, 25, "<=====>", kPaddleColour, PongLayer.Chars, PongLayer.Colours);
}

} // namespace textdemo
