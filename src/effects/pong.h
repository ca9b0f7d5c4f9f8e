#pragma once

// A one-player Pong game that plays itself: the paddle follows the ball
// exactly, so the ball never leaves the court. Draws into PongLayer.

#include <cstdint>

namespace textdemo {

// The ball's reference cell; its centre is one cell right of and below it.
extern int16_t PongBallX;
extern int16_t PongBallY;
// The ball's step per frame, +1 or -1 each.
extern int16_t PongBallDX;
extern int16_t PongBallDY;

// Resets the ball; the layer is left alone (the first step draws it).
void PongInit();
// Clears PongLayer and draws the walls at the top, left and right.
void PongDrawCourt();
void PongStep();

} // namespace textdemo
