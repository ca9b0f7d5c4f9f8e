#pragma once

// The show's arithmetic: extended precision (the x87 80-bit format of
// x86-64's long double) and rounding to the nearest integer, halves to even.

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace textdemo {

static_assert(LDBL_MANT_DIG == 64, "the show's figures need the 64-bit significand of long double");

inline constexpr long double kPi = 3.1415L;

// Rounds in the default rounding mode, to nearest with ties to even: 2.5 -> 2,
// 3.5 -> 4, -1.5 -> -2.
inline int64_t RoundHalfEven(long double value)
{
    return std::llrintl(value);
}

} // namespace textdemo
