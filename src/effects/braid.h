#pragma once

// Two texts creeping right to left along mirrored sine waves through a black
// band (rows 6..10), crossing every ten columns and taking turns in front.
// Draws into BraidLayer.

#include <cstdint>
#include <string_view>

#include "layers/short_string.h"

namespace textdemo {

extern ShortString BraidTextA;
extern ShortString BraidTextB;
// 400 after BraidInit, one less every step; goes negative in the show.
extern int16_t BraidCounter;

// Each text is cut to 255 characters.
void BraidInit(std::string_view text_a, std::string_view text_b);
void BraidStep();

} // namespace textdemo
