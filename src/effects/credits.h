#pragma once

// The end credits: 124 centred lines climbing up the screen one row every 20
// frames, in bright white; the scroller also tells the last scene when to end.
// Draws into CreditsLayer.

#include <array>
#include <cstdint>

#include "layers/short_string.h"

namespace textdemo {

inline constexpr int16_t kCreditsLines = 124;

// Line i (counted from 1) is CreditsText[i - 1]. Single bytes, shown
// unchanged: the few umlauts are ISO 8859-1 codes.
extern const std::array<ShortString, kCreditsLines> CreditsText;

// -25 after CreditsInit, one more every step; 3000 when the text has passed.
extern int16_t CreditsClock;

void CreditsInit();
void CreditsStep();
// True once the clock has reached 3000: the last line has left the top.
bool CreditsDone();

} // namespace textdemo
