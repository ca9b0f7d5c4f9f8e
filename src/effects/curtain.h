#pragma once

// A curtain of yellow bars over the top rows that rises about one row every
// ten frames. Draws into CurtainLayer.

#include <cstdint>

namespace textdemo {

// 250 after CurtainInit, one less every step, never below 0.
extern int16_t CurtainCounter;

void CurtainInit();
void CurtainStep();

} // namespace textdemo
