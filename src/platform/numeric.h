#pragma once

// The show's arithmetic: extended precision (x86-64's long double, the x87
// 80-bit format; WebAssembly's is IEEE quad, 113 bits) and rounding to the
// nearest integer, halves to even.

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace textdemo {

// At least the x87's 64 bits is enough, and more changes no cell: the
// lines' column pass is exact in either format, and elsewhere no value comes
// near a rounding tie (the pentagram's by 0.0001, the captions' by 0.01), so
// the extra bits of a wider format cannot tip a rounding either way.
static_assert(LDBL_MANT_DIG >= 64, "the show's figures need a significand of at least 64 bits");

inline constexpr long double kPi = 3.1415L;

// Rounds in the default rounding mode, to nearest with ties to even: 2.5 -> 2,
// 3.5 -> 4, -1.5 -> -2.
inline int64_t RoundHalfEven(long double value)
{
    return std::llrintl(value);
}

} // namespace textdemo
