#include "effects/plasma.h"

#include <array>
#include <cfloat>
#include <cmath>

#include "layers/system_layers.h"
#include "platform/numeric.h"

namespace textdemo {

int16_t PlasmaScale = 0;
int16_t PlasmaScaleStep = 0;

namespace {

inline constexpr int16_t kMaxScale = 255;
inline constexpr int16_t kShades = 15;
inline constexpr int16_t kColumnFactor = 16;
inline constexpr int16_t kRowFactor = 15;
inline constexpr int16_t kFill = 'W';

// RoundHalfEven for 0 <= value < 2^62, without the library call, which
// passes the long double through memory and costs more than the rest of a
// cell. From 2^(p-1) on, a long double of p significand bits steps by
// exactly 1, so adding 2^(p-1) rounds to an integer in the default mode
// (nearest, ties to even; 2^(p-1) is even, so the parity of a tie is
// decided as for the value itself) and taking it away again is exact.
int16_t RoundSmallHalfEven(long double value)
{
    constexpr long double kUnitStep = static_cast<long double>(1ULL << 62) *
                                      static_cast<long double>(1ULL << (LDBL_MANT_DIG - 63));
    const long double rounded = (value + kUnitStep) - kUnitStep;
    // A whole number converts to double exactly, and double to int without
    // switching the x87 rounding mode back and forth.
    return static_cast<int16_t>(static_cast<double>(rounded));
}

// The cell values 0..14 of one scale, column-major as the layer stores them.
void ComputePlasmaValues(int16_t scale, std::array<uint8_t, kCells>& values)
{
    // A cell depends only on its column, its row and the scale, so the 80
    // sines and 25 cosines are taken once per scale instead of once per cell.
    // Each is the very expression the per-cell formula would evaluate, so the
    // cells come out bit for bit the same.
    std::array<long double, kColumns> sine{};
    for (int16_t c = 1; c <= kColumns; ++c) {
        const long double a = static_cast<long double>(kColumnFactor * c) / scale;
        sine[static_cast<std::size_t>(c - 1)] = std::sin(a);
    }
    std::array<long double, kRows> cosine{};
    for (int16_t r = 1; r <= kRows; ++r) {
        const long double b = static_cast<long double>(kRowFactor * r) / scale;
        cosine[static_cast<std::size_t>(r - 1)] = std::cos(b);
    }
    std::size_t cell = 0;
    for (int16_t c = 1; c <= kColumns; ++c) {
        const long double s = sine[static_cast<std::size_t>(c - 1)];
        for (int16_t r = 1; r <= kRows; ++r, ++cell) {
            const long double product = s * cosine[static_cast<std::size_t>(r - 1)];
            const int16_t w = RoundSmallHalfEven(std::fabs(product) * kShades);
            // The brightest cells (w = 15) wrap to 0 and show as holes.
            values[cell] = static_cast<uint8_t>(w % kShades);
        }
    }
}

// The scale walks over the same 255 values again and again (the show takes
// some 2700 steps), so each scale's cells are computed the first time it
// comes up and reused from then on: half a megabyte for the whole cycle.
const std::array<uint8_t, kCells>& PlasmaValues(int16_t scale)
{
    static std::array<std::array<uint8_t, kCells>, kMaxScale> values;
    static std::array<bool, kMaxScale> ready{};
    const auto index = static_cast<std::size_t>(scale - 1);
    if (!ready[index]) {
        ComputePlasmaValues(scale, values[index]);
        ready[index] = true;
    }
    return values[index];
}

} // namespace

void PlasmaInit()
{
    ClearLayer(CompositeLayer.Chars, CompositeLayer.Colours);
    PlasmaScale = 1;
    PlasmaScaleStep = 1;
}

void PlasmaStep()
{
    const std::array<uint8_t, kCells>& values = PlasmaValues(PlasmaScale);
    Layer& layer = CompositeLayer;
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const int16_t v = values[cell];
        layer.Colours[cell] = v;
        layer.Chars[cell] = v > 0 ? kFill : kTransparent;
    }

    PlasmaScale = static_cast<int16_t>(PlasmaScale + PlasmaScaleStep);
    if (PlasmaScale == kMaxScale) {
        PlasmaScaleStep = -1;
    }
    if (PlasmaScale == 1) {
        PlasmaScaleStep = 1;
    }
}

} // namespace textdemo
