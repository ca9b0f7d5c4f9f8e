#pragma once

// The plasma computed the plain way, a sine and a cosine for every one of the
// 2000 cells: the reference the fast step must match bit for bit.

#include <cmath>

#include "layers/layer.h"
#include "platform/numeric.h"

namespace textdemo::testing {

inline void PerCellPlasma(int16_t scale, Layer& layer)
{
    for (int16_t c = 1; c <= kColumns; ++c) {
        for (int16_t r = 1; r <= kRows; ++r) {
            const long double a = static_cast<long double>(16 * c) / scale;
            const long double b = static_cast<long double>(15 * r) / scale;
            const int64_t w = RoundHalfEven(std::fabs(std::sin(a) * std::cos(b)) * 15);
            const int16_t v = static_cast<int16_t>(w % 15);
            layer.Colours[CellIndex(c, r)] = v;
            layer.Chars[CellIndex(c, r)] = v > 0 ? 'W' : ' ';
        }
    }
}

} // namespace textdemo::testing
